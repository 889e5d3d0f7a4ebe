import QtQuick
import QtTest
import appclient

// The menu's sign-out disconnects first when connected, and signs out
// either way.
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

    function test_disconnectsBeforeSigningOut() {
        auth.login(panel.demoEmail, panel.demoPassword)
        verify(auth.isLoggedIn)
        service.ToggleConnection()
        verify(service.isConnected)
        compare(service.toggles, 1)

        const frame = createTemporaryObject(frameComponent, testCase)
        frame.showMenuPage()
        findChild(frame, "menuPage").logoutRequested()
        compare(service.toggles, 2)
        verify(service.signedInAtToggle)
        verify(!service.isConnected)
        verify(!auth.isLoggedIn)
        compare(frame.authPage, "login")

        // Not connected: no disconnect, the sign-out all the same.
        auth.login(panel.demoEmail, panel.demoPassword)
        findChild(frame, "menuPage").logoutRequested()
        compare(service.toggles, 2)
        verify(!auth.isLoggedIn)
    }
}
