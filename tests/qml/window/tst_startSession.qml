import QtQuick
import QtTest
import Qt.labs.settings
import appclient
import "../harness/windowKit.js" as WindowKit
import "../harness/signIn.js" as SignIn

// The window's start with a stored session whose token has expired, behind
// a version gate that has passed already: the session set-up runs as the
// window is made, before its section frame, which is built afterwards. A
// start that ends signed out says why, on the sign-in view; one that keeps
// the session never looks signed out.
TestCase {
    id: testCase
    name: "StartSession"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    // The session's group of the settings file, as the next start reads it.
    Settings {
        id: storedAuth
        category: "Auth"
        fileName: appInfo.settingsFilePath
    }

    readonly property string listPath: "/v1/public/user/subscribe"

    // Calls check() in every turn of the event loop while running.
    Timer {
        id: everyTurn
        property var check: null
        interval: 0
        repeat: true
        onTriggered: check()
    }

    function init() {
        auth.logout()
        panel.reset()
        panel.setAnnouncements([])
        Translations.setLanguagePreference("en")
    }

    function cleanup() {
        auth.logout()
        everyTurn.stop()
        panel.setTokenLifetime(7 * 24 * 3600)
        panel.reset()
    }

    // What the last run left: the demo account with a token that has
    // expired, and its password or none.
    function storeExpiredSession(withPassword) {
        panel.setTokenLifetime(-60)
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        panel.setTokenLifetime(7 * 24 * 3600)
        if (!withPassword) {
            storedAuth.setValue("password", "")
            storedAuth.sync()
        }
    }

    function openWindow() {
        const window = createTemporaryObject(mainComponent, testCase)
        verify(window)
        return window
    }

    // Once the frame and the window's layers, built after the first frame,
    // are there.
    function frameOf(window) {
        tryVerify(() => ["mainContentLoader", "windowLayersLoader"].every(
                      name => findChild(window, name).status === Loader.Ready), 10000)
        return findChild(window, "mainContent")
    }

    function test_aStartThatEndsSignedOutSaysWhy_data() {
        return [
            {tag: "nothing to renew with", password: false, shown: "Please log in to continue"},
            {tag: "the saved password refused", password: true, shown: "Invalid email or password"}
        ]
    }

    function test_aStartThatEndsSignedOutSaysWhy(data) {
        storeExpiredSession(data.password)
        panel.injectFault("/v1/auth/login", {body: {msg: "User password error"}})
        const window = openWindow()
        if (!data.password) {
            verify(!auth.isLoggedIn, "the set-up has ended")
            verify(findChild(window, "mainContentLoader").status !== Loader.Ready, "before the frame was made")
        }
        const frame = frameOf(window)
        tryCompare(frame, "authPage", "login")
        compare(frame.currentSection, 0)
        verify(!auth.isLoggedIn)
        const errorText = findChild(findChild(frame, "loginView"), "errorText")
        compare(errorText.text, data.shown)
        tryVerify(() => errorText.visible)
        compare(panel.requestCount("/v1/auth/login"), data.password ? 2 : 1)
    }

    // The panel cannot be reached to renew the token: the session and its
    // password are kept, and the connection page says its list could not be
    // loaded and offers to try again, which renews the session once the
    // panel answers.
    function test_aKeptSessionNeverLooksSignedOut() {
        storeExpiredSession(true)
        panel.injectFault("/v1/auth/login", {drop: true})
        const window = openWindow()
        const frame = frameOf(window)
        verify(auth.isLoggedIn)
        compare(frame.authPage, "")
        const page = findChild(frame, "subscriptionsPage")
        tryCompare(page, "fetchErrorMessage", "Unable to connect to server", 10000)
        compare(findChild(page, "emptyStatusText").text, "Your plans could not be loaded")
        compare(findChild(page, "emptyNodeSelectorLabel").text, "Try Again")
        verify(storedAuth.value("password", "") !== "", "the saved password stays")

        panel.clearFaults()
        tryVerify(() => window.startupLoadingDelayElapsed)
        WindowKit.waitUntilNoPageLoads(testCase, window)
        mouseClick(findChild(page, "emptyNodeSelectorArea"))
        tryCompare(subscribeHandler, "subscriptionCount", 2, 10000)
        verify(auth.isLoggedIn)
        compare(page.fetchErrorMessage, "")
    }

    // A start that restores the session of a user with plans, whose list is
    // slow to come: until it has been read, no frame and no turn of the
    // event loop shows the connection page claiming anything about the
    // account's plans, not even through its loading scrim.
    function test_aRestoredStartClaimsNothingBeforeTheList() {
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        panel.injectFault(listPath, {held: true, times: 1})
        const claims = []
        // Turns of the event loop in which the page was there to be read.
        let samples = 0
        let window = null
        let parts = null
        const shown = item => item.visible && item.opacity > 0
        const sample = function() {
            if (subscribeHandler.hasFetchedNodes)
                return
            // Found once the frame has made the page and its parts.
            const page = parts ? null : window ? findChild(window, "subscriptionsPage") : null
            if (page) {
                const found = ["emptyStatusText", "freeTimeLabel", "emptyNodeSelectorLabel", "freeTimeButton",
                               "emptyNodeSelectorButton"].map(name => findChild(page, name))
                if (found.every(part => part !== null))
                    parts = found
            }
            if (!parts)
                return
            ++samples
            const [status, freeLabel, storeLabel, freeButton, storeButton] = parts
            if (shown(status) && status.text !== "Loading...")
                claims.push(status.text)
            if (shown(freeButton))
                claims.push(freeLabel.text)
            if (shown(storeButton))
                claims.push(storeLabel.text)
        }
        everyTurn.check = sample
        everyTurn.start()
        window = openWindow()
        window.frameSwapped.connect(sample)
        // The list goes once the page has been read a few times meanwhile.
        tryVerify(() => samples >= 5 && panel.heldAnswerCount() === 1, 15000)
        panel.releaseHeldAnswers()
        tryVerify(() => subscribeHandler.hasFetchedNodes, 15000)
        window.frameSwapped.disconnect(sample)
        everyTurn.stop()
        verify(samples > 0)
        compare(claims.filter((claim, index) => claims.indexOf(claim) === index), [])
        const page = findChild(frameOf(window), "subscriptionsPage")
        tryVerify(() => findChild(page, "subscriptionCardsList").visible)
        compare(subscribeHandler.subscriptionCount, 2)
    }
}
