import QtQuick
import QtTest
import appclient
import "../../harness/signIn.js" as SignIn

// Whatever ends the session takes the connection down, the same way: the
// user's sign-out from the side menu, and the panel ending it (the user facts
// refused for the token, then the saved password refused, as after a
// password changed on the web). Real objects, the stand-in, the fake core.
TestCase {
    id: testCase
    name: "SignOutWhileConnected"
    when: windowShown

    Component {
        id: frameComponent
        MainView {
            width: 400
            height: 760
        }
    }

    SignalSpy {
        id: connectionChanges
        target: service
        signalName: "isConnectedChanged"
    }

    function init() {
        panel.reset()
    }

    function cleanup() {
        tryCompare(service, "busy", false, 20000)
        if (service.isConnected)
            service.ToggleConnection()
        tryCompare(service, "busy", false, 20000)
        auth.logout()
        panel.reset()
    }

    // The demo account signed in and connected through its first subscription.
    function connectDemo() {
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        verify(subscribeHandler.fetchNodes())
        tryVerify(() => subscribeHandler.hasFetchedNodes, 10000)
        verify(service.selectSubscription(subscribeHandler.getSubscription(0).url))
        service.ToggleConnection()
        tryCompare(service, "busy", false, 20000)
        verify(service.isConnected)
        verify(service.proxyTags.length > 0)
        connectionChanges.clear()
    }

    function test_everyEndOfTheSessionDisconnects_data() {
        return [
            {tag: "the menu's sign-out", byPanel: false, reason: "", signIns: 1},
            {tag: "the panel ends the session", byPanel: true, reason: "User password error", signIns: 2}
        ]
    }

    function test_everyEndOfTheSessionDisconnects(data) {
        const frame = createTemporaryObject(frameComponent, testCase)
        connectDemo()
        if (data.byPanel) {
            panel.injectFault("/v1/public/user/info", {status: 401, body: {msg: "Invalid access token"}})
            panel.injectFault("/v1/auth/login", {body: {msg: "User password error"}})
            auth.refreshUserInfo()
        } else {
            frame.showMenuPage()
            findChild(frame, "menuPage").logoutRequested()
        }
        tryVerify(() => !auth.isLoggedIn, 10000)
        tryVerify(() => !service.isConnected, 10000)
        compare(connectionChanges.count, 1)
        compare(service.proxyTags.length, 0)
        compare(service.selectedProxy, "")
        verify(!service.autoRoute)
        compare(frame.authPage, "login")
        compare(frame.currentSection, 0)
        compare(auth.signOutReason.panelText, data.reason)
        compare(auth.signOutReason.isFailure, data.byPanel)
        compare(panel.requestCount("/v1/auth/login"), data.signIns)
    }
}
