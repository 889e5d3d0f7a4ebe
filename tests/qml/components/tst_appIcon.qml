import QtQuick
import QtTest
import appclient

// The tinted icon as drawn: its raster size, the tint by pixels (this file
// also runs under the software scene graph), the aspect ratio, and every
// icon of the resources.
TestCase {
    id: testCase
    name: "AppIcon"
    when: windowShown
    visible: true
    width: 200
    height: 200

    readonly property var iconNames: [
        "announcement", "arrow-left", "check", "chevron-right", "close", "connect", "eye", "eye-off",
        "globe", "language", "lock", "logout", "menu", "moon", "pin", "plus", "reward", "shuffle",
        "store", "sun", "ticket"
    ]

    // A white field with an icon on it.
    Component {
        id: iconOnWhite
        Rectangle {
            property alias icon: icon
            width: 120
            height: 120
            color: "white"
            AppIcon { id: icon }
        }
    }

    Component {
        id: bareIcon
        AppIcon {}
    }

    function init() {
        Theme.darkMode = false
    }

    function image(icon) {
        return findChild(icon, "tintedImage")
    }

    function showIcon(properties) {
        const field = createTemporaryObject(iconOnWhite, testCase)
        for (const key in properties)
            field.icon[key] = properties[key]
        waitForRendering(field)
        return field
    }

    function pixelIs(grab, x, y, expected) {
        const actual = grab.pixel(x, y)
        const e = Qt.color(expected)
        return Math.abs(actual.r - e.r) < 0.02 && Math.abs(actual.g - e.g) < 0.02
               && Math.abs(actual.b - e.b) < 0.02
    }

    // The file runs in two programs: the one named for the software scene
    // graph draws with it, the other with the hardware one, so the pixels
    // above are checked under both.
    function test_sceneGraph() {
        const software = Qt.application.arguments[0].endsWith("Software")
        compare(GraphicsInfo.api === GraphicsInfo.Software, software, Qt.application.arguments[0])
    }

    function test_defaultSizeAndRaster() {
        const icon = createTemporaryObject(bareIcon, testCase, {source: "qrc:/icons/check.svg"})
        compare(icon.width, 22)
        compare(icon.height, 22)
        compare(image(icon).sourceSize, Qt.size(44, 44))
        tryCompare(image(icon), "status", Image.Ready)
        compare(icon.tint, Theme.iconColor)
    }

    function test_rasterIsTwiceTheSizeCut_data() {
        return [
            {tag: "13", width: 13, height: 13, raster: Qt.size(26, 26)},
            {tag: "18.3", width: 18.3, height: 18.3, raster: Qt.size(36, 36)},
            {tag: "20.75", width: 20.75, height: 20.75, raster: Qt.size(41, 41)},
            {tag: "64", width: 64, height: 64, raster: Qt.size(128, 128)},
            {tag: "40 by 22", width: 40, height: 22, raster: Qt.size(80, 44)}
        ]
    }
    function test_rasterIsTwiceTheSizeCut(data) {
        const icon = createTemporaryObject(bareIcon, testCase,
                                           {source: "qrc:/icons/check.svg", width: data.width, height: data.height})
        compare(image(icon).sourceSize, data.raster)
    }

    function test_tintIsDrawnAndFollowsChanges() {
        const field = showIcon({source: Qt.resolvedUrl("square.svg"), width: 48, height: 48, tint: "#ff0000"})
        let grab = grabImage(field)
        verify(pixelIs(grab, 24, 24, "#ff0000"), "centre " + grab.pixel(24, 24))
        verify(pixelIs(grab, 2, 2, "white"), "corner " + grab.pixel(2, 2))

        field.icon.tint = "#00a000"
        waitForRendering(field)
        grab = grabImage(field)
        verify(pixelIs(grab, 24, 24, "#00a000"), "centre after the tint changed " + grab.pixel(24, 24))
    }

    function test_tintBoundToAThemeTokenFollowsTheMode() {
        const field = showIcon({source: Qt.resolvedUrl("square.svg"), width: 48, height: 48})
        field.icon.tint = Qt.binding(() => Theme.accentColor)
        waitForRendering(field)
        verify(pixelIs(grabImage(field), 24, 24, "#1565c0"))
        Theme.darkMode = true
        waitForRendering(field)
        verify(pixelIs(grabImage(field), 24, 24, "#7cb6ff"))
    }

    function test_aspectRatioKeptAndCentred() {
        const field = showIcon({source: Qt.resolvedUrl("square.svg"), width: 96, height: 48, tint: "#0000ff"})
        const grab = grabImage(field)
        // A 48 wide box centred in 96 (24..72); the square spans 8..40 of it.
        for (const x of [34, 48, 62])
            verify(pixelIs(grab, x, 24, "#0000ff"), x + ": " + grab.pixel(x, 24))
        for (const x of [4, 28, 68, 92])
            verify(pixelIs(grab, x, 24, "white"), x + ": " + grab.pixel(x, 24))
    }

    function test_emptySourceDrawsNothing() {
        const field = showIcon({width: 48, height: 48, tint: "#ff0000"})
        const grab = grabImage(field)
        for (let y = 0; y < 48; y += 4) {
            for (let x = 0; x < 48; x += 4)
                verify(pixelIs(grab, x, y, "white"), x + "," + y + " " + grab.pixel(x, y))
        }
    }

    function test_everyIconDrawsInItsTint_data() {
        return iconNames.map(name => ({tag: name, name: name}))
    }
    function test_everyIconDrawsInItsTint(data) {
        const field = showIcon({source: "qrc:/icons/" + data.name + ".svg", width: 48, height: 48,
                                tint: "#d01010"})
        compare(image(field.icon).status, Image.Ready)
        const grab = grabImage(field)
        let inked = 0
        let other = 0
        for (let y = 0; y < 48; ++y) {
            for (let x = 0; x < 48; ++x) {
                const p = grab.pixel(x, y)
                if (pixelIs(grab, x, y, "#d01010"))
                    ++inked
                // Else only white or a blend of white and the tint (soft edges).
                else if (!(p.r >= 0.8 && Math.abs(p.g - p.b) < 0.03 && p.g <= p.r + 0.01))
                    ++other
            }
        }
        verify(inked > 20, data.name + ": " + inked + " pixels in the tint")
        compare(other, 0, data.name + ": pixels in another colour")
    }

    function test_languageIsTheGlobe() {
        const globe = showIcon({source: "qrc:/icons/globe.svg", width: 48, height: 48, tint: "#000000"})
        const language = showIcon({source: "qrc:/icons/language.svg", width: 48, height: 48, tint: "#000000"})
        const a = grabImage(globe)
        const b = grabImage(language)
        for (let y = 0; y < 48; y += 3) {
            for (let x = 0; x < 48; x += 3)
                compare(String(a.pixel(x, y)), String(b.pixel(x, y)), x + "," + y)
        }
    }
}
