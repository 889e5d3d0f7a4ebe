import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Window
import QtTest
import appclient

// Closing the window with a system tray: the stored behaviour decides, and
// "ask" opens the close-choice popup, afresh each time. The choices that
// end the program are covered by the native window tests.
TestCase {
    id: testCase
    name: "CloseChoice"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    property var window: null

    function item(name) {
        return findChild(window, name)
    }

    function popup() {
        return item("closeChoiceOverlay")
    }

    function createWindow(behavior) {
        trayHandler.closeBehavior = behavior
        window = createTemporaryObject(mainComponent, testCase)
        verify(window)
        tryVerify(() => window.startupLoadingDelayElapsed && versionChecker.canUseApp, 20000)
        return window
    }

    function cleanup() {
        window = null
        trayHandler.closeBehavior = "ask"
        Theme.darkMode = false
    }

    function test_askOpensThePopupAfresh() {
        verify(trayHandler.available)
        createWindow("ask")
        window.close()
        verify(window.visible)
        tryCompare(popup(), "opened", true)
        compare(window.selectedCloseBehavior, "tray")
        verify(item("minimizeToTrayOption").checked)
        verify(!item("rememberCloseChoice").checked)

        mouseClick(item("exitAppOption"))
        compare(window.selectedCloseBehavior, "exit")
        verify(item("exitAppOption").checked)
        verify(!item("minimizeToTrayOption").checked)
        mouseClick(item("rememberCloseChoice"))
        verify(item("rememberCloseChoice").checked)

        // Presses outside the card leave it open and reach nothing.
        mouseClick(window.contentItem, 5, 5)
        verify(popup().opened)
        compare(popup().closePolicy, Controls.Popup.CloseOnEscape)

        // Asked again: back at "tray", the tick cleared.
        window.close()
        verify(popup().opened)
        compare(window.selectedCloseBehavior, "tray")
        verify(item("minimizeToTrayOption").checked)
        verify(!item("exitAppOption").checked)
        verify(!item("rememberCloseChoice").checked)

        // Dismissed: open window, nothing stored.
        mouseClick(item("closeChoiceDismissButton"))
        tryCompare(popup(), "visible", false)
        verify(window.visible)
        compare(trayHandler.closeBehavior, "ask")
    }

    function test_okWithoutTheTickHidesAndStoresNothing() {
        createWindow("ask")
        window.close()
        tryCompare(popup(), "opened", true)
        mouseClick(item("closeChoiceOkButton"))
        tryCompare(window, "visible", false)
        verify(!popup().visible)
        compare(trayHandler.closeBehavior, "ask")
        verify(!trayHandler.exitRequested)

        // The tray brings it back, plainly windowed.
        trayHandler.requestShowWindow()
        tryCompare(window, "visible", true)
        compare(window.visibility, Window.Windowed)
    }

    function test_rememberedTrayHidesFromNowOn() {
        createWindow("ask")
        window.close()
        tryCompare(popup(), "opened", true)
        mouseClick(item("rememberCloseChoice"))
        mouseClick(item("closeChoiceOkButton"))
        tryCompare(window, "visible", false)
        compare(trayHandler.closeBehavior, "tray")

        trayHandler.requestShowWindow()
        tryCompare(window, "visible", true)
        window.close()
        tryCompare(window, "visible", false)
        verify(!popup().visible)
    }

    function test_showRequestClosesThePopupUnapplied() {
        createWindow("ask")
        window.close()
        tryCompare(popup(), "opened", true)
        mouseClick(item("exitAppOption"))
        trayHandler.requestShowWindow()
        tryCompare(popup(), "visible", false)
        verify(window.visible)
        compare(window.visibility, Window.Windowed)
        verify(!trayHandler.exitRequested)
        compare(trayHandler.closeBehavior, "ask")

        window.showMaximized()
        trayHandler.requestShowWindow()
        tryCompare(window, "visibility", Window.Windowed)
    }

    // Tab until `name` has the focus.
    function tabTo(name) {
        for (let i = 0; i < 10 && !(window.activeFocusItem && window.activeFocusItem.objectName === name); ++i)
            keyClick(Qt.Key_Tab)
        verify(window.activeFocusItem && window.activeFocusItem.objectName === name, "Tab reaches " + name)
    }

    // By keys alone, in both themes: Escape closes the choice unapplied, as
    // it closes every dialog; Return and Space press its choices, its tick
    // and its OK.
    function test_theChoiceByKeys_data() {
        return [
            {tag: "Escape", key: Qt.Key_Escape, dark: false},
            {tag: "Escape, dark", key: Qt.Key_Escape, dark: true},
            {tag: "Return", key: Qt.Key_Return, dark: false},
            {tag: "Space, dark", key: Qt.Key_Space, dark: true}
        ]
    }
    function test_theChoiceByKeys(data) {
        Theme.darkMode = data.dark
        createWindow("ask")
        window.requestActivate()
        tryVerify(() => window.active)
        window.close()
        tryCompare(popup(), "opened", true)
        if (data.key === Qt.Key_Escape) {
            keyClick(Qt.Key_Escape)
            tryCompare(popup(), "visible", false)
            verify(window.visible)
            compare(trayHandler.closeBehavior, "ask")
            return
        }
        tabTo("exitAppOption")
        keyClick(data.key)
        compare(window.selectedCloseBehavior, "exit")
        tabTo("minimizeToTrayOption")
        keyClick(data.key)
        compare(window.selectedCloseBehavior, "tray")
        // The key on the option already chosen keeps it chosen, as shown:
        // it neither unticks it nor leaves the two unmarked.
        keyClick(data.key)
        compare(window.selectedCloseBehavior, "tray", "a chosen option stays chosen")
        verify(item("minimizeToTrayOption").checked, "the chosen option shows chosen")
        verify(!item("exitAppOption").checked)
        // Its mark still follows the choice.
        window.selectedCloseBehavior = "exit"
        verify(!item("minimizeToTrayOption").checked)
        window.selectedCloseBehavior = "tray"
        verify(item("minimizeToTrayOption").checked)
        tabTo("rememberCloseChoice")
        keyClick(data.key)
        verify(item("rememberCloseChoice").checked)
        tabTo("closeChoiceOkButton")
        keyClick(data.key)
        tryCompare(window, "visible", false)
        compare(trayHandler.closeBehavior, "tray")
    }

    function test_cardFitsTheWindow_data() {
        return [{tag: "default", width: 400, card: 344}, {tag: "narrowest", width: 360, card: 324}]
    }
    function test_cardFitsTheWindow(data) {
        createWindow("ask")
        window.width = data.width
        window.close()
        tryCompare(popup(), "opened", true)
        tryCompare(item("closeChoiceCard"), "width", data.card)
        compare(popup().width, window.width)
        compare(popup().height, window.height)
        compare(popup().z, 100000)
    }
}
