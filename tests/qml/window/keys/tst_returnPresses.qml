import QtQuick
import QtTest
import appclient
import "../../harness"

// Return and Enter press the focused control as Space does, on the buttons
// of Qt Quick Controls too: the menu button, a side menu row, the node
// picker's back button, Apply Coupon, Purchase, the update blocker's
// Download, the about box's close button. Each road by each key, in both
// themes.
WindowKeysCase {
    id: testCase
    name: "ReturnPresses"

    readonly property string previewPath: "/v1/public/order/pre"

    function keys_data() {
        return [
            {tag: "Return", key: Qt.Key_Return, modifiers: Qt.NoModifier, dark: false},
            {tag: "Space, dark", key: Qt.Key_Space, modifiers: Qt.NoModifier, dark: true}
        ]
    }

    // The keypad's Enter too, on the roads where a slip would cost most.
    function allKeys_data() {
        return keys_data().concat([{tag: "Enter, dark", key: Qt.Key_Enter, modifiers: Qt.KeypadModifier, dark: true}])
    }

    function press(data) {
        keyClick(data.key, data.modifiers)
    }

    function start(data) {
        Theme.darkMode = data.dark
        openWindow()
    }

    function test_theMenuButton_data() { return allKeys_data() }
    function test_theMenuButton(data) {
        start(data)
        tabTo("menuButton")
        press(data)
        verify(frame().showingMenu, "the menu opens")
        tryCompare(part("menuOverlay"), "x", 0)
        verify(part("closeButton").activeFocus, "the menu opens on its close button")
    }

    function test_aSideMenuRow_data() { return keys_data() }
    function test_aSideMenuRow(data) {
        start(data)
        tabTo("menuButton")
        keyClick(Qt.Key_Space)
        tryCompare(part("menuOverlay"), "x", 0)
        tabTo("languageButton")
        press(data)
        verify(!frame().showingMenu, "the menu closes")
        tryCompare(frame(), "currentSection", 4)
    }

    function test_theNodePickersBackButton_data() { return keys_data() }
    function test_theNodePickersBackButton(data) {
        start(data)
        signIn()
        const button = tabTo("nodeSelectorButton")
        keyClick(Qt.Key_Space)
        const page = part("subscriptionsPage")
        verify(page.nodePickerOpen)
        compare(nameOf(window.activeFocusItem), "nodePickerBackButton")
        press(data)
        verify(!page.nodePickerOpen, "the picker closes")
        verify(button.activeFocus, "the node button has the focus back")
    }

    function test_applyCoupon_data() { return keys_data() }
    function test_applyCoupon(data) {
        start(data)
        openCheckoutDrawer()
        tabTo("couponField")
        keyClick(Qt.Key_X)
        tabTo("applyCouponButton")
        panel.clearRequests()
        press(data)
        tryVerify(() => panel.requests(previewPath).some(request => String(request.body).indexOf("\"coupon\":\"x\"") >= 0),
                  10000, "the coupon goes to the panel")
    }

    function test_purchase_data() { return allKeys_data() }
    function test_purchase(data) {
        start(data)
        openCheckoutDrawer()
        tabTo("submitButton")
        press(data)
        tryCompare(part("storePage"), "paymentState", "waiting", 10000)
        verify(part("paymentOverlayLayer").visible)
    }

    function test_theUpdateBlockersDownload_data() { return keys_data() }
    function test_theUpdateBlockersDownload(data) {
        Theme.darkMode = data.dark
        openBlockedWindow()
        tabTo("downloadButton")
        press(data)
        compare(urlRecorder.last, "https://nuvrel.com/get")
    }

    function test_theAboutBoxCloseButton_data() { return keys_data() }
    function test_theAboutBoxCloseButton(data) {
        start(data)
        tabTo("menuButton")
        keyClick(Qt.Key_Space)
        tryCompare(part("menuOverlay"), "x", 0)
        tabTo("versionLabel")
        keyClick(Qt.Key_Space)
        const about = part("aboutDialog")
        tryCompare(about, "opened", true)
        tabTo("closeXButton")
        press(data)
        tryCompare(about, "visible", false)
    }
}
