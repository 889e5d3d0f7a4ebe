import QtQuick
import QtQuick.Controls
import QtTest
import appclient

// The page loading overlay: where its layer goes, what it covers, stacking
// by z, the input it swallows and its busy indicator.
TestCase {
    id: testCase
    name: "PageLoadingOverlay"
    when: windowShown
    visible: true
    width: 400
    height: 500

    // A page with something to click and hover, the overlay declared deep
    // inside it.
    Component {
        id: page
        Item {
            property alias overlay: overlay
            property alias button: button
            property alias inner: inner
            width: 200
            height: 200

            MouseArea {
                id: button
                anchors.fill: parent
                hoverEnabled: true
            }

            Item {
                id: inner
                width: 10
                height: 10
                Item {
                    PageLoadingOverlay { id: overlay }
                }
            }
        }
    }

    Component {
        id: container
        Item {
            property alias overlay: overlay
            width: 120
            height: 80
            PageLoadingOverlay { id: overlay }
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    Component {
        id: popupComponent
        Popup {
            property alias button: popupButton
            x: 20
            y: 300
            width: 160
            height: 80
            closePolicy: Popup.NoAutoClose
            Button { id: popupButton; anchors.fill: parent; text: "Still works" }
        }
    }

    function init() {
        Theme.darkMode = false
    }

    function layerOf(overlay) {
        return findChild(overlay, "overlayLayer")
    }

    function test_coversTheWindowContent() {
        const p = createTemporaryObject(page, testCase)
        const layer = layerOf(p.overlay)
        const content = testCase.Window.window.contentItem
        compare(p.overlay.overlayParent, content)
        compare(layer.parent, content)
        compare(layer.width, content.width)
        compare(layer.height, content.height)
        compare(layer.z, 95)
        compare(layer.visible, false)
        p.overlay.active = true
        compare(layer.visible, true)
    }

    function test_withoutCoverWindowItFillsItsParent() {
        const c = createTemporaryObject(container, testCase)
        c.overlay.coverWindow = false
        const layer = layerOf(c.overlay)
        compare(layer.parent, c)
        compare(layer.width, 120)
        c.overlay.active = true
        verify(layer.visible)
        c.visible = false
        verify(!layer.visible)
        verify(!findChild(c.overlay, "overlayBusyIndicator").running)
    }

    function test_movesToTheWindowOnceShownThere() {
        const c = createTemporaryObject(container, null)
        const layer = layerOf(c.overlay)
        compare(layer.parent, c)
        c.parent = testCase
        compare(layer.parent, testCase.Window.window.contentItem)
    }

    function test_swallowsInputWhileActive() {
        const p = createTemporaryObject(page, testCase)
        const clicks = createTemporaryObject(spyComponent, testCase, {target: p.button, signalName: "clicked"})
        p.overlay.active = true
        mouseClick(p.button, 100, 100)
        mouseClick(p.button, 100, 100, Qt.RightButton)
        mouseMove(p.button, 110, 110)
        compare(clicks.count, 0)
        verify(!p.button.containsMouse)

        p.overlay.active = false
        mouseMove(p.button, 100, 100)
        mouseClick(p.button, 100, 100)
        compare(clicks.count, 1)
        verify(p.button.containsMouse)
    }

    function test_popupsStayAboveAndUsable() {
        const p = createTemporaryObject(page, testCase)
        p.overlay.active = true
        const popup = createTemporaryObject(popupComponent, testCase)
        popup.open()
        tryCompare(popup, "opened", true)
        const clicks = createTemporaryObject(spyComponent, testCase, {target: popup.button, signalName: "clicked"})
        mouseClick(popup.button)
        compare(clicks.count, 1)
    }

    function test_busyIndicatorRunsWhileActive() {
        const p = createTemporaryObject(page, testCase)
        const indicator = findChild(p.overlay, "overlayBusyIndicator")
        compare(indicator.running, false)
        p.overlay.active = true
        compare(indicator.running, true)
        compare(indicator.implicitWidth, 72)
        compare(indicator.implicitHeight, 72)
        p.overlay.active = false
        compare(indicator.running, false)
    }

    // Hidden and shown again while the indicator is still fading out (a
    // check ending just before the session starts): it must be drawn.
    function test_busyIndicatorSurvivesAQuickRestart_data() {
        return [{tag: "same turn", gapMs: 0}, {tag: "mid fade", gapMs: 100}, {tag: "late in the fade", gapMs: 220}]
    }

    function test_busyIndicatorSurvivesAQuickRestart(data) {
        const p = createTemporaryObject(page, testCase)
        const indicator = findChild(p.overlay, "overlayBusyIndicator")
        p.overlay.active = true
        waitForRendering(testCase)
        wait(400)
        p.overlay.active = false
        if (data.gapMs > 0)
            wait(data.gapMs)
        p.overlay.active = true
        // Long enough for a stray end of the fade-out to land; the fade-in
        // itself may take longer on a slow machine.
        wait(600)
        const rings = findChild(p.overlay, "overlayBusyRings")
        tryCompare(rings, "opacity", 1)
        verify(indicator.running)
        verify(rings.visible, "indicator hidden while running")
    }

    function test_scrimFollowsTheMode() {
        const p = createTemporaryObject(page, testCase)
        const scrim = findChild(p.overlay, "overlayScrim")
        p.overlay.active = true
        compare(scrim.opacity, 0.62)
        compare(scrim.color, Theme.contentBackgroundColor)
        Theme.darkMode = true
        compare(scrim.opacity, 0.56)
        compare(scrim.color, Qt.color("#181818"))
        p.overlay.backgroundColor = "#eef2f8"
        compare(scrim.color, Qt.color("#eef2f8"))
    }

    function test_overlaysStackByZ() {
        const pageOverlay = createTemporaryObject(page, testCase)
        const startup = createTemporaryObject(page, testCase)
        startup.overlay.z = 100
        startup.overlay.backgroundColor = "#ff0000"
        pageOverlay.overlay.backgroundColor = "#0000ff"
        pageOverlay.overlay.active = true
        startup.overlay.active = true
        compare(layerOf(startup.overlay).z, 100)
        compare(layerOf(pageOverlay.overlay).z, 95)
        waitForRendering(testCase)
        // Both scrims are drawn, the red one over the blue one over the
        // white window: red 0.62 + 0.38 x 0.38, blue 0.38 x 1.
        const pixel = grabImage(testCase).pixel(300, 400)
        verify(Math.abs(pixel.r - 0.764) < 0.04 && Math.abs(pixel.b - 0.38) < 0.04, "" + pixel)
    }
}
