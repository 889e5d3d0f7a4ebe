import QtQuick
import QtTest
import appclient

// The privilege check where the platform collects the password in the window
// or relaunches the program for the rights, and a core that will not stop: a
// fake service (none of them happens on Linux on demand) records the page's
// calls.
TestCase {
    id: testCase
    name: "Elevation"

    property Item page: null
    property var actions: []

    visible: true
    when: windowShown
    width: 400
    height: 720

    Component {
        id: pageComponent
        SubscriptionsPage {
            width: testCase.width
            height: testCase.height
            active: true
        }
    }

    function init() {
        service.reset()
        actions = []
        page = createTemporaryObject(pageComponent, testCase)
    }

    function action() {
        const taken = actions
        taken.push("connect")
        actions = taken
    }

    function dialog() {
        return findChild(page, "elevationDialog")
    }

    function field() {
        return findChild(page, "elevationPasswordField")
    }

    function submitButton() {
        return findChild(page, "elevationSubmitButton")
    }

    function test_withRightsTunComesBeforeTheAction() {
        verify(service.requestPrivilegesWithPassword("secret"))
        tryVerify(() => service.hasPrivileges)
        const before = service.calls.length
        page.connectWithPrivilegeCheck("https://p/sub?token=a", action)
        compare(service.calls.slice(before), ["clearPendingConnection", "tunEnabled=true"])
        compare(actions, ["connect"])
        verify(!dialog().opened)
    }

    function test_passwordDialogFlow() {
        page.connectWithPrivilegeCheck("https://p/sub?token=a", action)
        tryCompare(dialog(), "opened", true)
        compare(dialog().title, "Administrator Privileges Required")
        compare(page.pendingConnectSubscriptionUrl, "https://p/sub?token=a")
        compare(service.calls, [])
        compare(field().text, "")
        verify(field().activeFocus)
        verify(!submitButton().enabled)
        // Enter in an empty field does nothing.
        keyClick(Qt.Key_Return)
        compare(service.calls, [])

        // A wrong password: the error under the field, the field emptied.
        keyClick(Qt.Key_W)
        keyClick(Qt.Key_X)
        verify(submitButton().enabled)
        keyClick(Qt.Key_Return)
        compare(service.calls, ["preparePendingConnection https://p/sub?token=a", "requestPrivilegesWithPassword"])
        // The answer comes from the event loop.
        tryCompare(findChild(page, "elevationErrorText"), "text", "Authentication failed. Please check your password.")
        verify(!dialog().submitting)
        verify(findChild(page, "elevationErrorText").visible)
        compare(field().text, "")
        verify(dialog().opened)
        compare(actions, [])

        // The right one: closed, pending dropped, TUN on, then the action.
        field().text = "secret"
        mouseClick(submitButton())
        tryCompare(dialog(), "visible", false)
        compare(service.calls.slice(-2), ["clearPendingConnection", "tunEnabled=true"])
        compare(actions, ["connect"])
        compare(page.pendingConnectSubscriptionUrl, "")
        compare(page.pendingConnectAction, null)
        compare(field().text, "")
    }

    function test_cancelForgetsTheAttempt() {
        page.connectWithPrivilegeCheck("https://p/sub?token=a", action)
        tryCompare(dialog(), "opened", true)
        field().text = "typed"
        mouseClick(findChild(page, "elevationCancelButton"))
        tryCompare(dialog(), "visible", false)
        compare(service.calls, ["clearPendingConnection"])
        compare(page.pendingConnectSubscriptionUrl, "")
        compare(page.pendingConnectAction, null)
        // The password does not stay in the hidden field.
        compare(field().text, "")
        compare(actions, [])
    }

    function test_relaunchTakesOver() {
        service.requiresPasswordInput = false
        service.grantsInPlace = false
        page.connectWithPrivilegeCheck("https://p/sub?token=b", action)
        compare(service.calls, ["preparePendingConnection https://p/sub?token=b", "requestPrivileges"])
        tryCompare(page, "privilegeRequestInProgress", false)
        compare(service.calls.length, 2)
        compare(service.pendingConnection, "https://p/sub?token=b")
        compare(actions, [])
        verify(!dialog().opened)
    }

    function test_refusedPromptClearsThePending() {
        service.requiresPasswordInput = false
        service.requestAnswer = false
        page.connectWithPrivilegeCheck("https://p/sub?token=b", action)
        tryCompare(page, "privilegeRequestInProgress", false)
        compare(service.calls, ["preparePendingConnection https://p/sub?token=b", "requestPrivileges",
                                "clearPendingConnection"])
        compare(service.pendingConnection, "")
        compare(page.pendingConnectSubscriptionUrl, "")
        compare(actions, [])
    }

    // Only a stop that fails is titled as a failed disconnect; a request for
    // the rights that fails while connected is a failed connection.
    function test_failureTitles_data() {
        return [
            {tag: "stop", rights: true, title: "Disconnect failed"},
            {tag: "rights while connected", rights: false, title: "Connection failed"}
        ]
    }
    function test_failureTitles(data) {
        service.requiresPasswordInput = false
        service.requestAnswer = false
        service.ToggleConnection()
        verify(service.isConnected)
        service.failureCode = "CoreStopFailed"
        if (data.rights)
            service.ToggleConnection()
        else
            page.connectWithPrivilegeCheck("https://p/sub?token=b", action)
        tryCompare(page, "privilegeRequestInProgress", false)
        verify(service.isConnected)
        const flash = findChild(page, "claimFlash")
        verify(flash.active)
        compare(flash.title, data.title)
        compare(flash.message, Translations.t("core_error_stop_failed"))
        verify(!page.privilegeRequestInProgress)
    }
}
