pragma Singleton
import QtQuick
import Qt.labs.settings

// The look of the window in one place: colours (most with a dark and a light
// value), the corner radius, row height, font sizes and weights. Every token
// is a binding, so flipping darkMode recolours the window at once.
QtObject {
    id: theme

    // Kept in the platform's native settings store ("Theme/darkMode"), not in
    // the settings file the window size and the language use.
    property bool darkMode: themeSettings.darkMode

    property Settings themeSettings: Settings {
        category: "Theme"
        property bool darkMode: false
    }

    // Written through at once, so a crash right after the switch keeps it
    // (a property write alone waits in the settings object's cache).
    onDarkModeChanged: {
        themeSettings.darkMode = darkMode
        themeSettings.setValue("darkMode", darkMode)
        themeSettings.sync()
    }

    // Accent
    readonly property color accentColor: darkMode ? "#7cb6ff" : "#1565c0"
    readonly property color accentStrongColor: darkMode ? "#9cc8ff" : "#0d4ea0"

    // Text
    readonly property color textColor: darkMode ? "#f3f7ff" : "#171717"
    readonly property color mutedTextColor: darkMode ? "#8fa1bd" : "#6f7886"
    readonly property color subtleTextColor: darkMode ? "#5d6f8d" : "#9aa6b5"

    // Icons
    readonly property color iconColor: darkMode ? "#f3f7ff" : "#3a4555"
    readonly property color iconDisabledColor: darkMode ? "#4f617c" : "#b2bcc8"

    // Surfaces and dividers
    readonly property color appBackgroundColor: darkMode ? "#181818" : "#eef2f8"
    readonly property color contentBackgroundColor: darkMode ? "#181818" : "#ffffff"
    readonly property color surfaceColor: darkMode ? "#222222" : "#ffffff"
    readonly property color elevatedSurfaceColor: darkMode ? "#2b2b2b" : "#ffffff"
    readonly property color dividerColor: darkMode ? "#343434" : "#d0d0d0"
    readonly property color hairlineColor: darkMode ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(0, 0, 0, 0.12)

    // Interaction backgrounds. The transparent hover is fixed numbers, the
    // hover colour at alpha 0, so an animation between them fades only.
    readonly property color activeBackgroundColor: darkMode ? "#2a394d" : "#e3edf8"
    readonly property color hoverBackgroundColor: darkMode ? "#202833" : "#eef4fb"
    readonly property color hoverBackgroundTransparentColor: darkMode ? Qt.rgba(32 / 255, 40 / 255, 51 / 255, 0)
                                                                      : Qt.rgba(238 / 255, 244 / 255, 251 / 255, 0)

    // Sign-in views
    readonly property color authShellColor: contentBackgroundColor
    readonly property color authTextColor: darkMode ? textColor : "#162132"
    readonly property color authMutedTextColor: darkMode ? "#a3a3a3" : "#66768f"
    readonly property color authPlaceholderColor: darkMode ? "#8c8c8c" : "#8ea0ba"
    readonly property color authFieldFillColor: darkMode ? elevatedSurfaceColor : "#f7faff"
    readonly property color authFieldDisabledFillColor: darkMode ? "#1f1f1f" : "#f0f3f8"
    readonly property color authFieldBorderColor: darkMode ? "#4a4a4a" : "#d7e0ee"
    readonly property color authDividerColor: darkMode ? dividerColor : "#e5ebf4"
    readonly property color authAccentColor: "#327dff"
    readonly property color authAccentStrongColor: "#1f5fd5"
    readonly property color authAccentHoverColor: "#286ef1"
    readonly property color authAccentPressedColor: "#1a57c6"
    readonly property color authButtonDisabledColor: darkMode ? "#3a3a3a" : "#b9c7de"
    readonly property color authButtonTextColor: "#ffffff"
    readonly property color authErrorBackgroundColor: darkMode ? "#35191c" : "#fff3f2"
    readonly property color authErrorBorderColor: darkMode ? "#7a3b43" : "#f1c5c0"
    readonly property color authErrorTextColor: darkMode ? "#ffb0ad" : "#bf4b41"
    readonly property color authSuccessBackgroundColor: darkMode ? "#15301f" : "#eaf7ee"
    readonly property color authSuccessBorderColor: darkMode ? "#3b6f4d" : "#bee0c8"
    readonly property color authSuccessTextColor: darkMode ? "#9ad9af" : "#2c7a3f"

    // Ticket conversation
    readonly property color ownBubbleColor: darkMode ? "#3eb575" : "#95ec69"
    readonly property color otherBubbleColor: darkMode ? "#2c2c2c" : "#ededed"

    // The ring round the control that has the keyboard focus
    readonly property color focusRingColor: darkMode ? "#a9d1ff" : "#1d6fe0"

    // Status
    readonly property color dangerColor: darkMode ? "#ff8a8a" : "#d23030"
    readonly property color successColor: darkMode ? "#5fd3a0" : "#0aa388"
    // A change whose outcome is not known yet: told, never as a failure.
    readonly property color noticeBackgroundColor: darkMode ? "#172338" : "#eaf2fc"
    readonly property color noticeBorderColor: darkMode ? "#36507a" : "#bcd3f0"
    // A change known not to have gone through.
    readonly property color failureBackgroundColor: darkMode ? "#351b1f" : "#fdecec"
    readonly property color failureBorderColor: darkMode ? "#7a3a43" : "#f1b8b8"

    // Metrics, the same in both modes
    readonly property int menuItemRadius: 14
    readonly property int menuItemHeight: 52
    readonly property int metaFontSize: 12
    readonly property int bodyFontSize: 15
    readonly property int emphasisFontSize: 16
    readonly property int sectionFontSize: 15
    readonly property int captionFontSize: 12

    // Font weights
    readonly property int bodyFontWeight: Font.Normal
    readonly property int emphasisFontWeight: Font.Medium
    readonly property int strongFontWeight: Font.DemiBold
}
