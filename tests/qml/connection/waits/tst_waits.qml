import QtQuick
import QtTest
import appclient
import "../page"
import "../../harness/signIn.js" as SignIn

// What happens while the service waits for a connect (the fake core slow to
// listen), started from a card, a picker row or the resume after a restart,
// or while a node switch's answer is out (the fake core holds it): an end of
// the session, a reload and a picker reset meanwhile leave the process
// running and the state right; a second click during a connect, on the same
// control or on another subscription, is refused where the user sees it and
// reaches neither the service nor the core.
SubscriptionsCase {
    id: testCase
    name: "WaitingService"

    // Runs action once, from inside the service's wait, as soon as
    // condition holds. Checks come after the wait: a failure inside a
    // nested event loop would not end the case.
    Component {
        id: watcherComponent
        Timer {
            property var condition
            property var action
            property bool done: false
            interval: 20
            repeat: true
            running: true
            onTriggered: {
                if (done || !condition())
                    return
                done = true
                stop()
                action()
            }
        }
    }

    SignalSpy {
        id: connectionChanges
        target: service
        signalName: "isConnectedChanged"
    }

    function whileWaiting(condition, action) {
        return createTemporaryObject(watcherComponent, testCase, {condition: condition, action: action})
    }

    // The core of this subscription is starting: selected, not connected
    // (the other one was selected before the click).
    function starting(url) {
        return () => !service.isConnected && String(service.selectedSubscription) === url
    }

    function selectOtherThan(index) {
        service.selectSubscription(subscriptionUrl(1 - index))
    }

    // A switch to a node of this country from the open picker, whose
    // answer the core holds (FAKECORE_HOLD_AFTER): the page is done with it
    // at once.
    function switchOut(cluster) {
        mouseClick(pickerRow(cluster))
        tryVerify(() => machine.coreSelections().length === 3, 10000, "the switch reached the core")
        verify(machine.coreSelections()[2].indexOf(cluster + "-") === 0)
    }

    function pickerRow(cluster) {
        const list = child(page, "nodePickerList")
        list.forceLayout()
        for (let i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain)
            const item = list.itemAtIndex(i)
            if (item && item.clusterName === cluster)
                return child(item, "nodePickerMouseArea")
        }
        return null
    }

    // The menu is made when first shown.
    function signOutFromMenu() {
        frame.showMenuPage()
        child(frame, "menuPage").logoutRequested()
    }

    // A list reply of these demo subscriptions, in this order.
    function listOf(subscriptions) {
        return {msg: "success", data: {list: subscriptions.map(kept => ({
            id: kept.id, subscribe_id: kept.subscribe_id, token: kept.token, expire_time: kept.expire_time,
            subscribe: {id: kept.subscribe_id, name: kept.name}}))}}
    }

    function reloadWith(subscriptions) {
        panel.injectFault("/v1/public/user/subscribe", {times: 1, body: listOf(subscriptions)})
        subscribeHandler.fetchNodes()
    }

    function busyFlashShown() {
        // Also asked by a watcher that outlives its case's page.
        const shown = page ? flash() : null
        return shown !== null && shown.active && shown.title === "Please wait"
    }

    // Connected to the first subscription with the automatic choice (so no
    // country row is marked), the core's two pushes of its node done.
    function connectFirst() {
        service.selectSubscription(subscriptionUrl(0))
        verify(service.selectProxyAuto(subscribeHandler.randomTagForSubscription(0)))
        clickPower(card(0))
        verify(service.isConnected)
        tryCompare(card(0), "connectInProgress", false, 3000 * testTimeFactor)
        tryVerify(() => machine.coreSelections().length === 2, 10000, "both pushes after connecting")
    }

    // Every change of sign-in, and whether the core was up then.
    property var signInChangesWhileConnected: []

    Connections {
        target: auth
        function onIsLoggedInChanged() {
            testCase.signInChangesWhileConnected = testCase.signInChangesWhileConnected.concat([service.isConnected])
        }
    }

    readonly property string otherEmail: "second-user@nuvrel.dev"
    readonly property string otherPassword: "second-user-1"

    // What ends the session (or, last, begins one) while the core starts.
    readonly property var sessionChanges: ({
        "the menu's sign-out": () => signOutFromMenu(),
        // The user facts refused for the token, then the saved password
        // refused, as after a password changed on the web.
        "the panel's refusal": () => {
            panel.injectFault("/v1/public/user/info", {status: 401, body: {msg: "Invalid access token"}})
            panel.injectFault("/v1/auth/login", {body: {msg: "User password error"}})
            auth.refreshUserInfo()
        },
        "a sign-out, then another account": () => {
            signOutFromMenu()
            verify(SignIn.signIn(testCase, auth, otherEmail, otherPassword))
        },
        "another account over the session": () => verify(SignIn.signIn(testCase, auth, otherEmail, otherPassword)),
        "a sign-in while nobody was signed in": () => signIn()
    })

    function test_everyEndOfASessionEndsTheConnectionOnItsWay_data() {
        const rows = []
        for (const road of ["a card", "the resumed pending connection"]) {
            for (const change of ["the menu's sign-out", "the panel's refusal", "a sign-out, then another account",
                                  "another account over the session"]) {
                rows.push({tag: road + ", " + change, road: road, change: change, ends: true,
                           user: change.indexOf("another account") >= 0 ? otherEmail : ""})
            }
        }
        // A connection resumed at start, before the stored session is back,
        // belongs to the session that follows.
        rows.push({tag: "the resumed pending connection, a sign-in while nobody was signed in",
                   road: "the resumed pending connection", change: "a sign-in while nobody was signed in",
                   ends: false, user: panel.demoEmail})
        return rows
    }

    // Whatever ends the session while the core starts ends the connection
    // that comes up, whoever is signed in by then; whichever road started it.
    function test_everyEndOfASessionEndsTheConnectionOnItsWay(data) {
        panel.addAccount(otherEmail, otherPassword)
        machine.setCoreEnvironment("FAKECORE_LISTEN_DELAY_MS", "3000")
        makeFrame()
        signInWithList()
        const premium = subscriptionUrl(0)
        selectOtherThan(0)
        const resumed = data.road !== "a card"
        if (data.change === "a sign-in while nobody was signed in")
            auth.logout()
        signInChangesWhileConnected = []
        const watcher = whileWaiting(starting(premium), sessionChanges[data.change])
        if (resumed) {
            service.preparePendingConnection(premium)
            service.tunEnabled = true
            service.resumePendingConnection()
            settle()
        } else {
            mouseClick(child(card(0), "powerMouseArea"))
            settle()
        }
        verify(watcher.done)
        tryVerify(() => signInChangesWhileConnected.length > 0, 10000, "the sign-in changed")
        verify(signInChangesWhileConnected.every(connected => !connected), "changed before the core was up")
        compare(auth.isLoggedIn, data.user !== "")
        compare(auth.userEmail, data.user)
        if (!data.user)
            compare(frame.authPage, "login")
        if (data.ends)
            tryVerify(() => !service.isConnected, 10000, "the connection ended")
        // Nothing changes it afterwards: what the change queued has run, and
        // a start or stop it began has ended.
        verify(panel.passAMoment())
        settle()
        compare(service.isConnected, !data.ends)
        if (!data.ends)
            compare(service.selectedSubscription, premium)
        compare(page.fetchErrorMessage, "")
    }

    function test_signOutWhileAPickerRowConnects() {
        machine.setCoreEnvironment("FAKECORE_LISTEN_DELAY_MS", "4000")
        makeFrame()
        signInWithList()
        const basic = subscriptionUrl(1)
        selectOtherThan(1)
        page.openNodePicker(1, basic)
        const watcher = whileWaiting(starting(basic), signOutFromMenu)
        mouseClick(pickerRow("KR"))
        settle()
        verify(watcher.done)
        verify(!auth.isLoggedIn)
        // The connection that came up after the sign-out is taken down.
        tryVerify(() => !service.isConnected, 10000)
        verify(!page.nodePickerOpen)
        compare(page.nodePickerNodes.length, 0)
    }

    // The sign-out stops the core under a switch whose answer it holds and
    // resets the picker; the answer, lost with the core, is not told to the
    // signed-out page.
    function test_signOutWhileAPickerRowSwitches() {
        machine.setCoreEnvironment("FAKECORE_HOLD_AFTER", "2")
        makeFrame()
        signInWithList()
        connectFirst()
        page.openNodePicker(0, subscriptionUrl(0))
        switchOut("SG")
        signOutFromMenu()
        verify(!auth.isLoggedIn)
        tryVerify(() => !service.isConnected, 10000, "the core stopped")
        verify(!page.nodePickerOpen)
        compare(flashRequests.count, 1)
        verify(panel.passAMoment())
        // No switch failure told to the signed-out page.
        verify(!flash().active)
    }

    // The list changes its length under a card's connect: every card is
    // made anew.
    function test_reloadWhileACardConnects() {
        machine.setCoreEnvironment("FAKECORE_LISTEN_DELAY_MS", "3000")
        makeFrame()
        signInWithList()
        const premium = subscriptionUrl(0)
        const kept = subscribeHandler.getSubscription(0)
        selectOtherThan(0)
        const watcher = whileWaiting(starting(premium), () => reloadWith([kept]))
        mouseClick(child(card(0), "powerMouseArea"))
        settle()
        verify(watcher.done)
        verify(auth.isLoggedIn)
        tryCompare(subscribeHandler, "subscriptionCount", 1, 10000)
        verify(service.isConnected)
        compare(service.selectedSubscription, premium)
        compare(card(0).subscriptionUrl, premium)
        tryCompare(card(0), "displayedConnected", true, 3000 * testTimeFactor)
    }

    // The card flashes as the switch goes out; a reload that moves its
    // subscription to the second card while the core holds the answer leaves
    // the switch as it is.
    function test_aReloadWhileASwitchIsOut() {
        machine.setCoreEnvironment("FAKECORE_HOLD_AFTER", "2")
        makeFrame()
        signInWithList()
        connectFirst()
        const premium = subscriptionUrl(0)
        const order = [subscribeHandler.getSubscription(1), subscribeHandler.getSubscription(0)]
        page.openNodePicker(0, premium)
        switchOut("SG")
        compare(flashRequests.count, 1)
        compare(flashRequests.signalArguments[0][0], 0)
        verify(card(0).reconnectInProgress)
        verify(!page.nodePickerOpen)
        reloadWith(order)
        tryVerify(() => subscriptionUrl(1) === premium, 10000, "the list reloaded")
        verify(machine.releaseCoreAnswers())
        verify(panel.passAMoment())
        verify(String(service.selectedProxy).indexOf("SG-") === 0)
        compare(service.selectedSubscription, premium)
        compare(flashRequests.count, 1)
        verify(!flash().active)
    }

    // The switched subscription leaves the list while the core holds the
    // answer: the picker resets, the switch stays.
    function test_pickerResetWhileARowSwitches() {
        machine.setCoreEnvironment("FAKECORE_HOLD_AFTER", "2")
        makeFrame()
        signInWithList()
        connectFirst()
        const other = subscribeHandler.getSubscription(1)
        page.openNodePicker(0, subscriptionUrl(0))
        switchOut("SG")
        reloadWith([other])
        tryCompare(subscribeHandler, "subscriptionCount", 1, 10000)
        verify(!page.nodePickerOpen)
        compare(page.nodePickerSubscriptionUrl, "")
        verify(machine.releaseCoreAnswers())
        verify(panel.passAMoment())
        compare(flashRequests.count, 1)
        verify(String(service.selectedProxy).indexOf("SG-") === 0)
    }

    // Once the sweep has ended the core may still be starting: a second
    // click there, or on the other card, is refused visibly; the start
    // goes on and ends connected.
    function test_powerClicksWhileACoreStarts() {
        machine.setCoreEnvironment("FAKECORE_LISTEN_DELAY_MS", "5000")
        makeFrame()
        signInWithList()
        const first = card(0)
        selectOtherThan(0)
        let secondClickBusy = false
        let otherClickBusy = false
        const watcher = whileWaiting(() => starting(subscriptionUrl(0))() && !first.connectInProgress, () => {
            mouseClick(child(first, "powerMouseArea"))
            secondClickBusy = busyFlashShown()
            flash().active = false
            list().positionViewAtIndex(1, ListView.Beginning)
            const second = list().itemAtIndex(1)
            mouseClick(child(second, "powerMouseArea"))
            otherClickBusy = busyFlashShown() && !second.connectInProgress
            list().positionViewAtIndex(0, ListView.Beginning)
        })
        mouseClick(child(first, "powerMouseArea"))
        settle()
        verify(watcher.done)
        verify(secondClickBusy)
        verify(otherClickBusy)
        verify(service.isConnected)
        compare(service.selectedSubscription, subscriptionUrl(0))
    }

    function list() {
        return child(page, "subscriptionCardsList")
    }

    // A second choice while the first switch's answer is out goes to the
    // core as well, and the last one made is the selection once both
    // answers are in.
    function test_aSecondChoiceWhileASwitchIsOut() {
        machine.setCoreEnvironment("FAKECORE_HOLD_AFTER", "2")
        makeFrame()
        signInWithList()
        connectFirst()
        page.openNodePicker(0, subscriptionUrl(0))
        switchOut("SG")
        page.openNodePicker(0, subscriptionUrl(0))
        mouseClick(pickerRow("GB"))
        tryVerify(() => machine.coreSelections().length === 4, 10000, "the second switch reached the core")
        verify(machine.coreSelections()[2].indexOf("SG-") === 0)
        verify(machine.coreSelections()[3].indexOf("GB-") === 0)
        verify(machine.releaseCoreAnswers())
        verify(panel.passAMoment())
        verify(String(service.selectedProxy).indexOf("GB-") === 0)
        compare(flashRequests.count, 2)
        verify(!flash().active)
    }

    function test_choiceWhileAConnectionStarts_data() {
        const rows = []
        for (const road of ["a card", "the resumed pending connection"]) {
            for (const picker of ["the other plan's", "its own"])
                rows.push({tag: road + ", " + picker + " picker", road: road, picker: picker})
        }
        return rows
    }

    // Both plans carry the same node names: a country chosen in any picker
    // while the first's core starts is refused, never remembered for the
    // first, whose connection keeps its own choice. The resumed connection
    // was not started by the page, which does not wait for it itself.
    function test_choiceWhileAConnectionStarts(data) {
        makeFrame()
        signInWithList()
        const premium = subscriptionUrl(0)
        const basic = subscriptionUrl(1)
        let content = ""
        const request = new XMLHttpRequest()
        request.onreadystatechange = () => {
            if (request.readyState === XMLHttpRequest.DONE)
                content = request.responseText
        }
        request.open("GET", premium)
        request.send()
        tryVerify(() => content !== "", 5000)
        panel.injectFault("/api/subscribe", {body: content, contentType: "text/plain"})
        page.manualRefreshSubscriptions()
        tryCompare(page, "manualRefreshInProgress", false, 10000)
        verify(subscribeHandler.randomTagForCluster(1, "JP") !== "")
        for (const index of [0, 1]) {
            service.selectSubscription(subscriptionUrl(index))
            verify(service.selectProxyAuto(subscribeHandler.randomTagForSubscription(index)))
        }
        const revision = subscribeHandler.rememberedSelectionRevision
        const pickerIndex = data.picker === "its own" ? 0 : 1

        machine.setCoreEnvironment("FAKECORE_LISTEN_DELAY_MS", "4000")
        let refused = false
        const watcher = whileWaiting(starting(premium), () => {
            page.openNodePicker(pickerIndex, subscriptionUrl(pickerIndex))
            mouseClick(pickerRow("JP"))
            // The page may answer once the click's handler has returned.
            whileWaiting(busyFlashShown, () => refused = true)
        })
        if (data.road === "a card") {
            mouseClick(child(card(0), "powerMouseArea"))
            settle()
        } else {
            service.preparePendingConnection(premium)
            service.tunEnabled = true
            verify(service.resumePendingConnection())
            settle()
        }
        verify(watcher.done)
        tryVerify(() => refused, 5000, "the choice was refused visibly")
        compare(subscribeHandler.rememberedSelectionRevision, revision)
        verify(subscribeHandler.rememberedAutoForSubscription(premium))
        verify(subscribeHandler.rememberedAutoForSubscription(basic))
        verify(service.isConnected)
        compare(service.selectedSubscription, premium)
        verify(service.autoRoute)
    }

    // A sign-out while connected ends the session at once; the connection
    // goes down after it, waiting for a core slow to stop, once, however
    // often the user signs out meanwhile.
    function test_secondSignOutWhileTheCoreStops() {
        machine.setCoreEnvironment("FAKECORE_IGNORE_TERM", "1")
        makeFrame()
        signInWithList()
        clickPower(card(0))
        verify(service.isConnected)
        connectionChanges.clear()
        let connectedMeanwhile = false
        const watcher = whileWaiting(() => !auth.isLoggedIn && service.isConnected, () => {
            connectedMeanwhile = true
            signOutFromMenu()
        })
        signOutFromMenu()
        verify(!auth.isLoggedIn)
        compare(frame.authPage, "login")
        tryVerify(() => watcher.done && !service.isConnected, 20000)
        verify(connectedMeanwhile)
        verify(panel.passAMoment())
        settle()
        compare(connectionChanges.count, 1)
    }

    // The relaunched process resumes a connection that then fails: the URL
    // parked for its card is dropped, so no later load sweeps it.
    function test_failedResumeForgetsItsCard() {
        makePage(true)
        signInWithList()
        const premium = subscriptionUrl(0)
        auth.logout()
        signIn()
        compare(subscribeHandler.subscriptionCount, 0)
        machine.setCoreEnvironment("FAKECORE_FAIL_START", "1")
        service.preparePendingConnection(premium)
        service.tunEnabled = true
        // Under way, then failed.
        verify(service.resumePendingConnection())
        settle()
        verify(!service.isConnected)
        compare(page.pendingResumeProgressSubscriptionUrl, "")
        verify(flash().active)
        compare(flash().title, "Connection failed")

        page.ensureSubscriptionsLoaded()
        tryVerify(() => subscribeHandler.hasFetchedNodes, 10000)
        tryCompare(page, "showingSubscriptionLoadingState", false)
        compare(progressRequests.count, 0)
        verify(!card(0).connectInProgress)
    }

    // A free plan the panel grants only after the user has signed out:
    // the signed-out page shows no error line for the load that follows.
    function test_claimGrantedAfterSignOut() {
        makeFrame()
        panel.addAccount("late-claim@nuvrel.dev", "late-claim-1")
        signIn("late-claim@nuvrel.dev", "late-claim-1")
        page.ensureSubscriptionsLoaded()
        tryVerify(() => subscribeHandler.hasFetchedNodes, 10000)
        tryCompare(page, "showingSubscriptionLoadingState", false)
        compare(subscribeHandler.subscriptionCount, 0)
        panel.injectFault("/v1/public/subscribe/claim_free",
                          {held: true, times: 1, body: {msg: "success", data: {success: true}}})
        const watcher = whileWaiting(() => page.claimFreeInProgress && panel.heldAnswerCount() === 1, () => {
            signOutFromMenu()
            panel.releaseHeldAnswers()
        })
        mouseClick(child(page, "freeTimeButton"))
        tryVerify(() => watcher.done, 10000)
        verify(!auth.isLoggedIn)
        // The answer belongs to the session that ended: the signed-out page
        // is not busy, and is told nothing of it.
        verify(!page.claimFreeInProgress)
        tryCompare(subscribeHandler, "isLoading", false)
        verify(!flash().active || flash().title !== "Free plan claimed")
        compare(page.fetchErrorMessage, "")
        verify(!child(page, "fetchErrorText").visible)
    }
}
