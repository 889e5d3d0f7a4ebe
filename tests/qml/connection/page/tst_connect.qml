import QtQuick
import QtTest
import appclient

// Connecting from a card through the privilege check, with the real service
// and the fake core: with rights, with rights granted on asking, refused; the
// card's look held through the sweep; a failed connection reported; the
// parked resume of a relaunch.
SubscriptionsCase {
    id: testCase
    name: "SubscriptionsConnect"


    function test_withRightsOneClickConnects() {
        signInWithList()
        service.preparePendingConnection("https://stale.example/sub")
        verify(pendingKeyStored())
        const first = card(0)
        const clicked = Date.now()
        clickPower(first)
        verify(!pendingKeyStored())
        // The engine is up before the click returns; the card holds the
        // not-connected look until the ring has closed (unless starting the
        // core alone took that long).
        verify(service.isConnected)
        compare(service.selectedSubscription, subscriptionUrl(0))
        verify(service.tunEnabled)
        if (Date.now() - clicked < 1300) {
            verify(first.connectInProgress)
            verify(!first.displayedConnected)
            compare(first.statusText, "Connecting...")
            verify(child(first, "powerProgressRing").visible)
        }
        tryCompare(first, "connectInProgress", false, 3000 * testTimeFactor)
        verify(first.displayedConnected)
        compare(first.statusText, "Connected")
        tryCompare(child(first, "powerProgressRing"), "sweepDeg", 0, 2000 * testTimeFactor)
        verify(!child(first, "powerProgressRing").visible)
        compare(machine.prompts, 0)

        // Another card takes the connection over: A turns blue at once.
        clickPower(card(1))
        compare(service.selectedSubscription, subscriptionUrl(1))
        verify(service.isConnected)
        verify(!card(0).displayedConnected)
        const second = card(1)
        tryCompare(second, "displayedConnected", true, 3000 * testTimeFactor)

        // The connected card's click disconnects, with no sweep.
        tryCompare(child(second, "powerProgressRing"), "visible", false, 2000 * testTimeFactor)
        clickPower(second)
        verify(!service.isConnected)
        verify(!second.connectInProgress)
        compare(second.statusText, "Click Connect")
    }

    function test_clicksDuringTheSweepAreIgnored() {
        signInWithList()
        const first = card(0)
        clickPower(first)
        verify(service.isConnected)
        const pulse = child(first, "powerPulse")
        tryCompare(pulse, "running", false, 2000 * testTimeFactor)
        // In the forward phase a click on the connected card neither
        // disconnects nor pulses.
        page.showConnectProgress(0)
        verify(first.connectInProgress)
        clickPower(first)
        verify(service.isConnected)
        verify(!pulse.running)
        tryCompare(first, "connectInProgress", false, 3000 * testTimeFactor)
        clickPower(first)
        verify(!service.isConnected)
    }

    // The prompt is answered later: meanwhile the window answers, the card
    // says what it waits for, and another click is turned away; once
    // granted, the connection is made in place.
    function test_rightsGrantedOnAskingConnectInPlace() {
        machine.granted = false
        machine.holdPrompt = true
        signInWithList()
        const first = card(0)
        clickPower(first)
        compare(machine.prompts, 1)
        verify(service.requestingPrivileges)
        verify(page.privilegeRequestInProgress)
        verify(!service.isConnected)
        compare(first.statusText, "Waiting for authorization...")
        compare(card(1).statusText, "Click Connect")
        verify(pendingKeyStored())
        // The sweep ends; the wait goes on, shown.
        tryCompare(first, "connectInProgress", false, 3000 * testTimeFactor)
        compare(first.statusText, "Waiting for authorization...")
        clickPower(card(1))
        verify(flash().active)
        compare(flash().title, "Please wait")
        compare(machine.prompts, 1)

        verify(machine.answerPrompt())
        tryCompare(service, "isConnected", true, 5000 * testTimeFactor)
        verify(service.hasPrivileges)
        verify(service.tunEnabled)
        compare(service.selectedSubscription, subscriptionUrl(0))
        verify(!page.privilegeRequestInProgress)
        compare(page.pendingConnectSubscriptionUrl, "")
        // Connected in place: nothing is left for a relaunch to resume.
        verify(!pendingKeyStored())
        tryCompare(first, "displayedConnected", true, 3000 * testTimeFactor)
        compare(first.statusText, "Connected")
    }

    // A sign-out while the prompt is up: the rights may come, but no
    // connection is made for the next user, and nothing is left pending.
    function test_signOutWhileAskingConnectsNothing() {
        machine.granted = false
        machine.holdPrompt = true
        signInWithList()
        clickPower(card(0))
        verify(service.requestingPrivileges)
        verify(pendingKeyStored())
        auth.logout()
        tryCompare(auth, "isLoggedIn", false)
        verify(!pendingKeyStored())
        compare(page.pendingConnectAction, null)
        signInWithList()
        verify(machine.answerPrompt())
        tryCompare(service, "requestingPrivileges", false)
        verify(service.hasPrivileges)
        verify(!page.privilegeRequestInProgress)
        verify(!service.isConnected)
        verify(!service.busy)
        verify(!pendingKeyStored())
        // The next click connects at once.
        clickPower(card(0))
        verify(service.isConnected)
    }

    // Signed out and in while the earlier session's prompt is up: the cards
    // follow the service, waiting while the prompt runs (a press is told
    // to wait), and as the service is once it is answered.
    function test_thePromptOfAnEarlierSessionIsShownUntilAnswered_data() {
        return [{tag: "granted", accepted: true}, {tag: "turned down", accepted: false}]
    }
    function test_thePromptOfAnEarlierSessionIsShownUntilAnswered(data) {
        machine.granted = false
        machine.holdPrompt = true
        machine.promptAccepted = data.accepted
        signInWithList()
        clickPower(card(0))
        verify(service.requestingPrivileges)
        auth.logout()
        tryCompare(auth, "isLoggedIn", false)
        signInWithList()
        verify(service.requestingPrivileges)
        for (const index of [0, 1]) {
            tryCompare(card(index), "connectInProgress", false, 3000 * testTimeFactor)
            compare(card(index).statusText, "Waiting for authorization...")
        }
        clickPower(card(1))
        verify(flash().active)
        compare(flash().title, "Please wait")
        compare(machine.prompts, 1)

        verify(machine.answerPrompt())
        tryCompare(service, "requestingPrivileges", false)
        compare(service.hasPrivileges, data.accepted)
        verify(!service.isConnected)
        for (const index of [0, 1])
            compare(card(index).statusText, "Click Connect")
        if (!data.accepted)
            return
        clickPower(card(1))
        verify(service.isConnected)
        compare(service.selectedSubscription, subscriptionUrl(1))
        compare(machine.prompts, 1)
    }

    function test_refusedPromptLeavesNothingBehind() {
        machine.granted = false
        machine.promptAccepted = false
        signInWithList()
        const first = card(0)
        clickPower(first)
        compare(machine.prompts, 1)
        tryCompare(page, "privilegeRequestInProgress", false)
        verify(!service.isConnected)
        compare(page.pendingConnectSubscriptionUrl, "")
        verify(!pendingKeyStored())
        verify(!flash().active)
        tryCompare(first, "connectInProgress", false, 3000 * testTimeFactor)
        compare(first.statusText, "Click Connect")
    }

    // A grant that did not take: the service says why; the sweep ends at once.
    function test_failedGrantEndsTheSweepWithTheReason() {
        machine.granted = false
        machine.grantOnAccept = false
        signInWithList()
        const first = card(0)
        clickPower(first)
        tryVerify(() => flash().active)
        verify(!service.isConnected)
        verify(!first.connectInProgress)
        compare(first.statusText, "Click Connect")
        verify(!flash().success)
        compare(flash().title, "Connection failed")
        compare(flash().message, Translations.t("rights_error_not_held").replace("%1", machine.fixedCorePath))
        tryCompare(child(first, "powerProgressRing"), "visible", false, 1000 * testTimeFactor)

        // A sweep started while the ring still unwinds has it to itself.
        clickPower(first)
        const settle = child(first, "powerSettleAnim")
        tryVerify(() => settle.running)
        page.showConnectProgress(0)
        verify(first.connectInProgress)
        verify(!settle.running)
        tryVerify(() => child(first, "powerProgressRing").sweepDeg > 180, 3000 * testTimeFactor)
        tryCompare(first, "connectInProgress", false, 3000 * testTimeFactor)
    }

    SignalSpy { id: failures; target: service; signalName: "connectionFailed" }

    // The service tells the code and the core's own words; the page shows
    // the code's text in the window's language, the words in its place.
    function test_coreThatEndsByItselfIsReported_data() {
        return [{tag: "en"}, {tag: "zh"}, {tag: "zh-Hant"}]
    }
    function test_coreThatEndsByItselfIsReported(data) {
        Translations.setLanguagePreference(data.tag)
        signInWithList()
        const first = card(0)
        clickPower(first)
        verify(service.isConnected)
        tryCompare(first, "displayedConnected", true, 3000 * testTimeFactor)
        failures.clear()
        verify(machine.endCore())
        tryCompare(service, "isConnected", false, 5000)
        verify(!first.displayedConnected)
        compare(failures.count, 1)
        const failure = failures.signalArguments[0][0]
        compare(failure.key, "core_error_stopped_saying")
        compare(failure.args.length, 1)
        compare(failure.args[0], "fakecore: ending as asked")
        verify(flash().active)
        compare(flash().title, Translations.t("connection_failed_title"))
        const text = Translations.t("core_error_stopped_saying")
        verify(text !== "core_error_stopped_saying")
        compare(flash().message, text.replace("%1", "fakecore: ending as asked"))
        compare(child(flash(), "flashTitle").textFormat, Text.PlainText)
    }

    // A refresh of the list that hangs covers the page with its loading
    // overlay; the connected card's power button alone still takes a press
    // through it, so the connection can be ended.
    function test_connectedCardDisconnectsThroughAHangingRefresh() {
        signInWithList()
        const first = card(0)
        clickPower(first)
        verify(service.isConnected)
        tryCompare(first, "connectInProgress", false, 3000 * testTimeFactor)

        const listPath = "/v1/public/user/subscribe"
        const reads = panel.requestCount(listPath)
        panel.injectFault(listPath, {stall: true})
        page.manualRefreshSubscriptions()
        tryVerify(() => panel.requestCount(listPath) === reads + 1, 5000)
        verify(child(page, "subscriptionsLoadingOverlay").active)
        // Everything else under the overlay stays out of reach.
        mouseClick(child(first, "nodeSelectorArea"))
        verify(!page.nodePickerOpen)

        clickPower(first)
        verify(!service.isConnected)
        verify(page.manualRefreshInProgress)
        verify(child(page, "subscriptionsLoadingOverlay").active)
        // No longer connected: its button is covered like the rest.
        tryCompare(first, "displayedConnected", false, 3000 * testTimeFactor)
        clickPower(first)
        verify(!service.isConnected)
        verify(!first.connectInProgress)
    }

    // The relaunched process resumes before its list is loaded: the card
    // animates once the list arrives.
    function test_resumedConnectionAnimatesAfterTheFirstLoad() {
        signInWithList()
        const premium = subscriptionUrl(0)
        auth.logout()
        signIn()
        compare(subscribeHandler.subscriptionCount, 0)
        service.preparePendingConnection(premium)
        service.tunEnabled = true
        verify(service.resumePendingConnection())
        compare(page.pendingResumeProgressSubscriptionUrl, premium)
        compare(progressRequests.count, 0)
        verify(!page.showConnectProgressForSubscriptionUrl(""))
        compare(page.pendingResumeProgressSubscriptionUrl, premium)

        page.ensureSubscriptionsLoaded()
        tryCompare(progressRequests, "count", 1, 10000)
        compare(progressRequests.signalArguments[0][0], 0)
        compare(page.pendingResumeProgressSubscriptionUrl, "")
        const first = card(0)
        verify(first.connectInProgress || first.displayedConnected)
        tryCompare(first, "displayedConnected", true, 3000 * testTimeFactor)
    }
}
