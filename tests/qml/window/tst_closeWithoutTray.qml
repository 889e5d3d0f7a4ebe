import QtQuick
import QtTest
import appclient

// Without a system tray a close request closes the window, whatever is
// stored and even while an update is required; the popup never opens.
TestCase {
    id: testCase
    name: "CloseWithoutTray"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    SignalSpy {
        id: closingSpy
        signalName: "closing"
    }

    function cleanup() {
        trayHandler.closeBehavior = "ask"
        panel.reset()
    }

    function test_closeClosesTheWindow_data() {
        return [
            {tag: "ask", behavior: "ask", document: ""},
            {tag: "tray", behavior: "tray", document: ""},
            {tag: "update required", behavior: "tray",
             document: JSON.stringify({min_version: "2.0.0", update_url: "https://nuvrel.com/get"})}
        ]
    }
    function test_closeClosesTheWindow(data) {
        verify(!trayHandler.available)
        trayHandler.closeBehavior = data.behavior
        if (data.document !== "")
            panel.setVersionDocument(data.document)
        const window = createTemporaryObject(mainComponent, testCase)
        tryVerify(() => versionChecker.checked && !versionChecker.isChecking, 20000)
        compare(versionChecker.updateRequired, data.document !== "")
        closingSpy.target = window
        closingSpy.clear()
        window.close()
        compare(closingSpy.count, 1)
        tryCompare(window, "visible", false)
        const choice = findChild(window, "closeChoiceOverlay")
        verify(!choice || !choice.visible)
        verify(!trayHandler.exitRequested)
    }
}
