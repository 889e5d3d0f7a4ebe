import QtQuick
import QtTest
import appclient
import "../harness/signIn.js" as SignIn

// The window behind its gate, with the real version check and session
// against the stand-in: the loading overlay, the frame, the blocker in its
// two states, and one session set-up at most.
TestCase {
    id: testCase
    name: "StartupGate"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    SignalSpy {
        id: sessionSpy
        target: auth
        signalName: "isInitializingChanged"
    }

    // A check asked for again while the session set-up waits in its nested
    // loop for the renewal the stand-in holds, which goes once that check
    // is over.
    Timer {
        id: recheckTimer
        interval: 5
        repeat: true
        property bool overlayDuringSetUp: false
        property bool rechecked: false
        onTriggered: {
            if (!rechecked) {
                if (panel.heldAnswerCount() === 0)
                    return
                overlayDuringSetUp = auth.isInitializing && testCase.overlay(testCase.window).visible
                rechecked = true
                versionChecker.checkMinimumSupportedVersion()
                return
            }
            if (versionChecker.isChecking)
                return
            stop()
            panel.releaseHeldAnswers()
        }
    }

    Connections {
        id: recheckDuringSetUp
        target: auth
        enabled: false
        function onIsInitializingChanged() {
            if (auth.isInitializing)
                recheckTimer.start()
        }
    }

    property var window: null

    function item(name) {
        return findChild(window, name)
    }

    function shown(name) {
        const found = item(name)
        return found !== null && found.visible
    }

    function overlay(target) {
        return findChild(findChild(target, "loadingOverlay"), "overlayLayer")
    }

    // Session set-ups started since the last clear: each signals twice.
    function sessions() {
        return sessionSpy.count / 2
    }

    function createWindow() {
        sessionSpy.clear()
        window = createTemporaryObject(mainComponent, testCase)
        verify(window)
        return window
    }

    // The check over, and the window's frame and layers, built after its
    // first frame, there.
    function waitForCheck() {
        tryVerify(() => versionChecker.checked && !versionChecker.isChecking, 20000)
        tryVerify(() => ["mainContentLoader", "windowLayersLoader"].every(
                      name => item(name) !== null && item(name).status === Loader.Ready))
    }

    function init() {
        panel.reset()
        urlRecorder.clear()
    }

    function cleanup() {
        window = null
        auth.logout()
        panel.setTokenLifetime(7 * 24 * 3600)
        recheckTimer.stop()
        recheckTimer.rechecked = false
        recheckDuringSetUp.enabled = false
        urlRecorder.failing = false
    }

    function test_coveredFromTheFirstFrameUntilGateAndMinimumTime() {
        createWindow()
        // Before the answer: the overlay over a hidden, disabled frame (or
        // one still being built).
        verify(versionChecker.isChecking)
        verify(overlay(window).visible)
        verify(!shown("mainContent"))
        verify(!item("mainContent") || !item("mainContent").enabled)
        verify(!shown("versionBlocker"))
        compare(sessions(), 0)

        waitForCheck()
        verify(versionChecker.canUseApp)
        verify(shown("mainContent"))
        verify(item("mainContent").enabled)
        compare(sessions(), 1)
        verify(window.sessionInitializationRequested)
        // The overlay stays for the minimum time, then goes for good.
        compare(overlay(window).visible, !window.startupLoadingDelayElapsed)
        tryVerify(() => window.startupLoadingDelayElapsed, 5000)
        verify(!overlay(window).visible)
        verify(!shown("versionBlocker"))
    }

    function test_slowCheckKeepsTheOverlayPastTheMinimum() {
        panel.injectFault("/client/version.json", {status: 200, body: {min_version: "1.0.0",
                          update_url: "https://nuvrel.com/download"}, held: true, times: 1})
        createWindow()
        tryVerify(() => window.startupLoadingDelayElapsed, 5000)
        verify(versionChecker.isChecking)
        verify(overlay(window).visible)
        panel.releaseHeldAnswers()
        waitForCheck()
        verify(!overlay(window).visible)
        verify(item("mainContent").visible)
        compare(sessions(), 1)
    }

    function test_theSessionIsSetUpOnceThroughANestedLoop() {
        // A stored sign-in whose token has expired: the set-up renews it
        // with the saved password, waiting for the slow panel in a nested
        // event loop, while the check is asked for again.
        panel.setTokenLifetime(-60)
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        panel.setTokenLifetime(7 * 24 * 3600)
        panel.injectFault("/v1/auth/login", {status: 200, body: {msg: "success", data: {token: "renewed"}},
                          held: true, times: 1})
        recheckDuringSetUp.enabled = true
        createWindow()
        waitForCheck()
        tryVerify(() => !auth.isInitializing && sessions() >= 1, 10000)
        verify(recheckTimer.overlayDuringSetUp)
        // The second canUseAppChanged came inside the set-up: no second one.
        tryVerify(() => versionChecker.canUseApp && !versionChecker.isChecking, 10000)
        verify(panel.passAMoment())
        compare(sessions(), 1)
        compare(panel.requestCount("/v1/auth/login"), 2)
        verify(auth.isLoggedIn)
    }

    // A start that restores the stored session: the connection page is
    // made and asked to load as the session comes back (no page missing
    // for the call), covers the window until its first read has ended,
    // never says the plans could not be loaded meanwhile, and shows the
    // cards.
    function test_restoredSessionLoadsTheListBehindItsOverlay() {
        const listPath = "/v1/public/user/subscribe"
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        panel.injectFault(listPath, {held: true, times: 1})
        createWindow()
        waitForCheck()
        tryVerify(() => !auth.isInitializing && sessions() === 1, 10000)
        verify(auth.isLoggedIn)
        const page = item("subscriptionsPage")
        verify(page)
        tryVerify(() => panel.requestCount(listPath) === 1, 5000)
        verify(!subscribeHandler.hasFetchedNodes)
        verify(page.showingSubscriptionLoadingState)
        verify(!page.subscriptionListUnavailable)
        verify(item("emptyStatusText").text !== "Your plans could not be loaded")
        verify(item("emptyNodeSelectorLabel").text !== "Try Again")

        panel.releaseHeldAnswers()
        tryVerify(() => subscribeHandler.hasFetchedNodes, 10000)
        tryVerify(() => shown("subscriptionCardsList"), 5000)
        verify(!page.showingSubscriptionLoadingState)
        compare(panel.requestCount(listPath), 1)
    }

    function test_tooOldBuildIsBlocked() {
        panel.setVersionDocument(JSON.stringify({min_version: "2.0.0", update_url: "https://nuvrel.com/get"}))
        createWindow()
        waitForCheck()
        verify(item("versionBlocker").visible)
        verify(!item("versionBlocker").checkFailed)
        verify(!item("mainContent").visible)
        verify(!item("mainContent").enabled)
        compare(item("versionBlockerTitle").text, "Update Required")
        compare(item("versionBlockerMessage").text, "An update is required to continue using the app.")
        compare(item("versionBlockerDetails").text, "Current version: 1.0.0\nMinimum supported: 2.0.0")
        verify(item("downloadButton").visible)
        verify(item("downloadButton").enabled)
        verify(item("exitButton").visible)
        compare(item("versionBlocker").z, 1000)

        // The page opens each time; the blocker stays.
        mouseClick(item("downloadButton"))
        mouseClick(item("downloadButton"))
        compare(urlRecorder.urls, ["https://nuvrel.com/get", "https://nuvrel.com/get"])
        verify(item("versionBlocker").visible)
        // Where nothing opens it, the notice over the blocker shows the page.
        urlRecorder.failing = true
        mouseClick(item("downloadButton"))
        tryCompare(item("messageDialog"), "opened", true)
        compare(findChild(item("messageAddress"), "linkAddressText").text, "https://nuvrel.com/get")
        item("messageDialog").close()
        // Past the overlay's minimum time, when a session would have begun.
        tryVerify(() => window.startupLoadingDelayElapsed, 5000)
        verify(panel.passAMoment())
        compare(sessions(), 0)
        verify(!window.sessionInitializationRequested)
        verify(!auth.isLoggedIn)
    }

    function test_failedCheckOffersNoUpdatePage_data() {
        return [
            {tag: "not json", body: "<html>down</html>", status: 200},
            {tag: "server error", body: "{}", status: 503},
            {tag: "no minimum", body: JSON.stringify({update_url: "https://nuvrel.com"}), status: 200},
            {tag: "relative page", body: JSON.stringify({min_version: "1.0", update_url: "/get"}), status: 200}
        ]
    }
    function test_failedCheckOffersNoUpdatePage(data) {
        panel.setVersionDocument(data.body, data.status)
        createWindow()
        waitForCheck()
        verify(item("versionBlocker").visible)
        verify(item("versionBlocker").checkFailed)
        compare(item("versionBlockerTitle").text, "Version Check Failed")
        compare(item("versionBlockerMessage").text,
                "Unable to verify this app version. Please check your connection and reopen the app.")
        compare(item("versionBlockerDetails").text, "Current version: 1.0.0")
        verify(!item("downloadButton").visible)
        verify(item("exitButton").visible)
        compare(sessions(), 0)
    }

    function test_blockerCardFitsTheWindow_data() {
        return [{tag: "default", width: 400, card: 340}, {tag: "narrowest", width: 360, card: 324}]
    }
    function test_blockerCardFitsTheWindow(data) {
        panel.setVersionDocument(JSON.stringify({min_version: "2.0.0", update_url: "https://nuvrel.com/get"}))
        createWindow()
        waitForCheck()
        window.width = data.width
        const card = item("versionBlockerCard")
        tryCompare(card, "width", data.card)
        compare(card.x, (data.width - data.card) / 2)
        // Presses outside the card reach nothing beneath.
        const spy = Qt.createQmlObject("import QtTest; SignalSpy { signalName: \"clicked\" }", testCase)
        const beneath = Qt.createQmlObject("import QtQuick; MouseArea { anchors.fill: parent }", item("mainContent"))
        item("mainContent").visible = true
        item("mainContent").enabled = true
        spy.target = beneath
        mouseClick(window.contentItem, 10, 10)
        compare(spy.count, 0)
        beneath.destroy()
        spy.destroy()
    }
}
