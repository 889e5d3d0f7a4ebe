import QtQuick
import QtTest
import Qt.labs.settings
import appclient

// The design tokens in both modes, the tokens that never change with the
// mode, and where the switch is kept.
TestCase {
    id: testCase
    name: "Theme"

    // Token: [dark, light]. Tokens that name another token are checked
    // against that token's value.
    readonly property var twoValued: ({
        accentColor: ["#7cb6ff", "#1565c0"],
        accentStrongColor: ["#9cc8ff", "#0d4ea0"],
        textColor: ["#f3f7ff", "#171717"],
        mutedTextColor: ["#8fa1bd", "#6f7886"],
        subtleTextColor: ["#5d6f8d", "#9aa6b5"],
        iconColor: ["#f3f7ff", "#3a4555"],
        iconDisabledColor: ["#4f617c", "#b2bcc8"],
        appBackgroundColor: ["#181818", "#eef2f8"],
        contentBackgroundColor: ["#181818", "#ffffff"],
        surfaceColor: ["#222222", "#ffffff"],
        elevatedSurfaceColor: ["#2b2b2b", "#ffffff"],
        dividerColor: ["#343434", "#d0d0d0"],
        hairlineColor: [Qt.rgba(1, 1, 1, 0.18), Qt.rgba(0, 0, 0, 0.12)],
        activeBackgroundColor: ["#2a394d", "#e3edf8"],
        hoverBackgroundColor: ["#202833", "#eef4fb"],
        hoverBackgroundTransparentColor: [Qt.rgba(32 / 255, 40 / 255, 51 / 255, 0),
                                          Qt.rgba(238 / 255, 244 / 255, 251 / 255, 0)],
        authShellColor: ["#181818", "#ffffff"],
        authTextColor: ["#f3f7ff", "#162132"],
        authMutedTextColor: ["#a3a3a3", "#66768f"],
        authPlaceholderColor: ["#8c8c8c", "#8ea0ba"],
        authFieldFillColor: ["#2b2b2b", "#f7faff"],
        authFieldDisabledFillColor: ["#1f1f1f", "#f0f3f8"],
        authFieldBorderColor: ["#4a4a4a", "#d7e0ee"],
        authDividerColor: ["#343434", "#e5ebf4"],
        authAccentColor: ["#327dff", "#327dff"],
        authAccentStrongColor: ["#1f5fd5", "#1f5fd5"],
        authAccentHoverColor: ["#286ef1", "#286ef1"],
        authAccentPressedColor: ["#1a57c6", "#1a57c6"],
        authButtonDisabledColor: ["#3a3a3a", "#b9c7de"],
        authButtonTextColor: ["#ffffff", "#ffffff"],
        authErrorBackgroundColor: ["#35191c", "#fff3f2"],
        authErrorBorderColor: ["#7a3b43", "#f1c5c0"],
        authErrorTextColor: ["#ffb0ad", "#bf4b41"],
        authSuccessBackgroundColor: ["#15301f", "#eaf7ee"],
        authSuccessBorderColor: ["#3b6f4d", "#bee0c8"],
        authSuccessTextColor: ["#9ad9af", "#2c7a3f"],
        ownBubbleColor: ["#3eb575", "#95ec69"],
        otherBubbleColor: ["#2c2c2c", "#ededed"],
        dangerColor: ["#ff8a8a", "#d23030"],
        successColor: ["#5fd3a0", "#0aa388"],
        noticeBackgroundColor: ["#172338", "#eaf2fc"],
        noticeBorderColor: ["#36507a", "#bcd3f0"],
        failureBackgroundColor: ["#351b1f", "#fdecec"],
        failureBorderColor: ["#7a3a43", "#f1b8b8"],
        focusRingColor: ["#a9d1ff", "#1d6fe0"]
    })

    readonly property var fixed: ({
        menuItemRadius: 14, menuItemHeight: 52, metaFontSize: 12, bodyFontSize: 15,
        emphasisFontSize: 16, sectionFontSize: 15, captionFontSize: 12,
        bodyFontWeight: Font.Normal, emphasisFontWeight: Font.Medium, strongFontWeight: Font.DemiBold
    })

    Component {
        id: storeReader
        // No declared properties: reading writes nothing.
        Settings {}
    }

    Component {
        id: boundRectangle
        Rectangle { color: Theme.surfaceColor }
    }

    function init() {
        Theme.darkMode = false
    }

    function sameColor(actual, expected) {
        const e = Qt.color(expected)
        return Math.abs(actual.r - e.r) < 0.002 && Math.abs(actual.g - e.g) < 0.002
               && Math.abs(actual.b - e.b) < 0.002 && Math.abs(actual.a - e.a) < 0.002
    }

    function test_colourTokens_data() {
        const rows = []
        for (const name in twoValued) {
            rows.push({tag: name + " dark", name: name, dark: true, value: twoValued[name][0]})
            rows.push({tag: name + " light", name: name, dark: false, value: twoValued[name][1]})
        }
        return rows
    }
    function test_colourTokens(data) {
        Theme.darkMode = data.dark
        verify(sameColor(Theme[data.name], data.value),
               data.name + " is " + Theme[data.name] + ", not " + data.value)
    }

    // The singleton as an object, whose properties can be listed.
    readonly property QtObject theme: Theme

    // The table holds every colour the theme has, no more, no fewer.
    function test_everyColourTokenIsChecked() {
        const tokens = []
        for (const name in theme) {
            const value = theme[name]
            if (value !== null && typeof value === "object" && value.hslLightness !== undefined)
                tokens.push(name)
        }
        compare(tokens.sort(), Object.keys(twoValued).sort())
    }

    function test_transparentHoverIsTheHoverColourAtAlphaZero() {
        for (const dark of [true, false]) {
            Theme.darkMode = dark
            const hover = Theme.hoverBackgroundColor
            const clear = Theme.hoverBackgroundTransparentColor
            compare(clear.a, 0)
            verify(sameColor(Qt.rgba(clear.r, clear.g, clear.b, 1), hover))
        }
    }

    function test_metricsAndWeightsStayWithTheMode() {
        for (const dark of [false, true]) {
            Theme.darkMode = dark
            for (const name in fixed)
                compare(Theme[name], fixed[name], name)
        }
        compare(Theme.emphasisFontWeight, 500)
        compare(Theme.strongFontWeight, 600)
    }

    function test_bindingsFollowTheSwitch() {
        const rectangle = createTemporaryObject(boundRectangle, testCase)
        verify(sameColor(rectangle.color, "#ffffff"))
        Theme.darkMode = true
        verify(sameColor(rectangle.color, "#222222"))
    }

    function test_switchIsKeptInTheNativeStoreOnly() {
        const nativeStore = createTemporaryObject(storeReader, testCase, {category: "Theme"})
        const fileStore = createTemporaryObject(storeReader, testCase,
                                           {category: "Theme", fileName: appInfo.settingsFilePath})
        Theme.darkMode = true
        compare(String(nativeStore.value("darkMode")), "true")
        Theme.darkMode = false
        Theme.darkMode = true
        Theme.darkMode = false
        compare(String(nativeStore.value("darkMode")), "false")
        compare(fileStore.value("darkMode"), undefined)
    }
}
