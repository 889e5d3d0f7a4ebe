import QtQuick
import QtTest
import appclient
import "../signIn.js" as SignIn

// The harness itself: the objects start-up publishes are the real ones and
// reach the panel stand-in; the stand-in's handle and the URL recorder work.
TestCase {
    id: testCase
    name: "PublishedObjects"

    SignalSpy {
        id: loginSpy
        target: auth
        signalName: "loginSucceeded"
    }

    function init() {
        loginSpy.clear()
    }

    function cleanup() {
        auth.logout()
        panel.reset()
        urlRecorder.clear()
    }

    function test_everyObjectOfStartUpIsPublished() {
        for (const object of [auth, service, subscription, subscribeHandler, store, ticket, announcement,
                              versionChecker, trayHandler])
            verify(object !== null && object !== undefined)
        compare(appInfo.name, "Nuvrel VPN")
        compare(appInfo.version, "1.0.0")
        verify(appInfo.settingsFilePath.endsWith("nuvrelworks.ini"))
        compare(String(appInfo.settingsFileUrl), "file://" + appInfo.settingsFilePath)
        compare(trayHandler.available, false)
    }

    function test_versionGateReadsTheStandInsDocument() {
        panel.setVersionDocument(JSON.stringify({min_version: "9.0.0", update_url: "https://nuvrel.com/get"}))
        versionChecker.checkMinimumSupportedVersion()
        tryCompare(versionChecker, "checked", true)
        verify(versionChecker.updateRequired)
        compare(versionChecker.updateUrl, "https://nuvrel.com/get")

        panel.reset()
        versionChecker.checkMinimumSupportedVersion()
        tryCompare(versionChecker, "canUseApp", true)
    }

    function test_signInWithTheDemoAccount() {
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        compare(loginSpy.count, 1)
        verify(auth.isLoggedIn)
        compare(auth.userEmail, panel.demoEmail)
        compare(panel.requestCount("/v1/auth/login"), 1)
    }

    function test_faultsReachTheHandlers() {
        panel.injectFault("/v1/auth/login", {status: 200, body: {msg: "Panel is resting", data: null}, times: 1})
        verify(!SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        verify(!auth.isLoggedIn)
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
    }

    function test_issuedCodesCanBeRead() {
        compare(panel.resetCode(panel.demoEmail), "")
        auth.sendPasswordResetCode(panel.demoEmail)
        tryCompare(auth, "isLoading", false)
        verify(/^[0-9]{6}$/.test(panel.resetCode(panel.demoEmail)))
    }

    function test_openedUrlsAreRecordedNotOpened_data() {
        return [
            {tag: "https", url: "https://nuvrel.com/download"},
            {tag: "http", url: "http://127.0.0.1/pay?order=1"},
            {tag: "file", url: "file:///etc/hosts"},
            {tag: "mailto", url: "mailto:help@nuvrel.com"}
        ]
    }
    function test_openedUrlsAreRecordedNotOpened(data) {
        Qt.openUrlExternally(data.url)
        compare(urlRecorder.count, 1)
        compare(urlRecorder.last, data.url)
    }

    function test_anotherSchemeCanBeCaptured() {
        urlRecorder.capture("nuvrel")
        Qt.openUrlExternally("nuvrel://connect")
        compare(urlRecorder.urls, ["nuvrel://connect"])
    }
}
