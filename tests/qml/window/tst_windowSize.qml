import QtQuick
import QtTest
import Qt.labs.settings
import appclient

// The window's size rules and the saved size in the settings file's
// "Window" group, on the test display (1280 by 900).
TestCase {
    id: testCase
    name: "WindowSize"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    // The settings file as another reader sees it.
    Settings {
        id: stored
        category: "Window"
        fileName: appInfo.settingsFilePath
    }

    function store(width, height) {
        stored.setValue("width", width)
        stored.setValue("height", height)
        stored.sync()
    }

    function storedSize() {
        stored.sync()
        return [Number(stored.value("width", 0)), Number(stored.value("height", 0))]
    }

    function init() {
        store(0, 0)
    }

    function test_fittedSize_data() {
        return [
            {tag: "preferred fits", preferred: 400, minimum: 360, maximum: 480, result: 400},
            {tag: "capped", preferred: 500, minimum: 360, maximum: 480, result: 480},
            {tag: "raised", preferred: 300, minimum: 360, maximum: 480, result: 360},
            {tag: "minimum over maximum", preferred: 400, minimum: 500, maximum: 450, result: 500}
        ]
    }
    function test_fittedSize(data) {
        const window = createTemporaryObject(mainComponent, testCase)
        compare(window.fittedWindowSize(data.preferred, data.minimum, data.maximum), data.result)
    }

    function test_sanitizedSize_data() {
        return [
            {tag: "text", value: "abc", result: 400},
            {tag: "number as text", value: "450", result: 450},
            {tag: "not a number", value: NaN, result: 400},
            {tag: "infinite", value: Infinity, result: 400},
            {tag: "below", value: 359, result: 400},
            {tag: "lower bound", value: 360, result: 360},
            {tag: "upper bound", value: 480, result: 480},
            {tag: "above", value: 481, result: 400},
            {tag: "rounded", value: 420.6, result: 421}
        ]
    }
    function test_sanitizedSize(data) {
        const window = createTemporaryObject(mainComponent, testCase)
        compare(window.sanitizedWindowSize(data.value, 400, 360, 480), data.result)
    }

    function test_boundsComeFromTheScreen() {
        const window = createTemporaryObject(mainComponent, testCase)
        compare(window.desktopMinWidth, 360)
        compare(window.desktopMinHeight, 560)
        compare(window.desktopMaxWidth, 480)
        // The screen's full height, never below the preferred height.
        compare(window.desktopMaxHeight, Math.max(window.Screen.height, 760))
        compare(window.minimumWidth, 360)
        compare(window.maximumWidth, 480)
    }

    function test_openingSize_data() {
        return [
            {tag: "nothing stored", stored: [0, 0], size: [400, 760]},
            {tag: "stored and fitting", stored: [450, 880], size: [450, 880]},
            {tag: "width too narrow", stored: [300, 880], size: [400, 880]},
            {tag: "width too wide", stored: [500, 600], size: [400, 600]},
            {tag: "height too tall", stored: [450, 2000], size: [450, 760]},
            {tag: "height at the screen's", stored: [360, 900], size: [360, 900]},
            {tag: "not numbers", stored: ["wide", "tall"], size: [400, 760]}
        ]
    }
    function test_openingSize(data) {
        store(data.stored[0], data.stored[1])
        const window = createTemporaryObject(mainComponent, testCase)
        compare(window.savedDesktopWidth, data.size[0])
        compare(window.savedDesktopHeight, data.size[1])
        tryCompare(window, "width", data.size[0])
        tryCompare(window, "height", data.size[1])
        // Opening is no change of the user's: a bad value stays until a save.
        verify(!findChild(window, "windowSizeSaveTimer").running)
        stored.sync()
        compare(String(stored.value("width")), String(data.stored[0]))
        compare(String(stored.value("height")), String(data.stored[1]))
    }

    function test_resizeIsSavedOnce250msAfterTheLastChange() {
        const window = createTemporaryObject(mainComponent, testCase)
        tryCompare(window, "width", 400)
        verify(window.windowSizeInitialized)
        const timer = findChild(window, "windowSizeSaveTimer")
        window.width = 410
        wait(150)
        window.width = 420
        wait(150)
        window.height = 700
        // Each change starts the wait again: the last size is not saved yet.
        verify(timer.running)
        verify(storedSize()[1] !== 700)
        tryVerify(() => storedSize()[1] === 700, 1000 * testTimeFactor)
        compare(storedSize(), [420, 700])
        // A busy display server may echo an earlier size late, which the
        // window takes back at once; the wait ends on the last size.
        tryVerify(() => !timer.running, 1000 * testTimeFactor)
        compare(storedSize(), [420, 700])
        // The bindings settle on what was saved: nothing moves.
        compare(window.savedDesktopWidth, 420)
        compare(window.width, 420)
    }

    // A close that comes before the wait is over keeps the last size: the
    // program it ends would never save it.
    function test_closeRightAfterAResizeKeepsTheSize() {
        const window = createTemporaryObject(mainComponent, testCase)
        tryCompare(window, "width", 400)
        verify(window.windowSizeInitialized)
        // The wait outlasts the test, whatever the machine's speed.
        const timer = findChild(window, "windowSizeSaveTimer")
        timer.interval = 3600 * 1000
        window.width = 430
        window.height = 720
        // The display server's answer starts the wait.
        tryVerify(() => timer.running && window.width === 430 && window.height === 720)
        window.close()
        compare(storedSize(), [430, 720])
    }
}
