import QtQuick
import QtTest
import Qt.labs.settings
import appclient
import "../harness/windowKit.js" as WindowKit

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

    function init() {
        auth.logout()
        panel.reset()
        panel.setAnnouncements([])
        Translations.setLanguagePreference("en")
    }

    function cleanup() {
        auth.logout()
        panel.setTokenLifetime(7 * 24 * 3600)
        panel.reset()
    }

    // What the last run left: the demo account with a token that has
    // expired, and its password or none.
    function storeExpiredSession(withPassword) {
        panel.setTokenLifetime(-60)
        verify(auth.login(panel.demoEmail, panel.demoPassword))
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
}
