import QtQuick
import appclient

// The root of an account view: transparent over the window's content panel,
// carrying the colour roles and type sizes its pieces read. Every role is a
// binding on its Theme token, so a theme switch recolours the view at once.
// A hidden view keeps no keyboard focus: keys typed elsewhere never reach it.
// One opened by keys gives the focus to its first field.
Rectangle {
    id: authView

    color: "transparent"

    readonly property color shellColor: Theme.authShellColor
    readonly property color accentColor: Theme.authAccentColor
    readonly property color accentDarkColor: Theme.authAccentStrongColor
    readonly property color accentHoverColor: Theme.authAccentHoverColor
    readonly property color accentPressedColor: Theme.authAccentPressedColor
    readonly property color textColor: Theme.authTextColor
    readonly property color fieldBorderColor: Theme.authFieldBorderColor
    readonly property color fieldFillColor: Theme.authFieldFillColor
    readonly property color fieldDisabledFillColor: Theme.authFieldDisabledFillColor
    readonly property color placeholderColor: Theme.authPlaceholderColor
    readonly property color dividerColor: Theme.authDividerColor
    readonly property color errorBackgroundColor: Theme.authErrorBackgroundColor
    readonly property color errorBorderColor: Theme.authErrorBorderColor
    readonly property color errorTextColor: Theme.authErrorTextColor
    readonly property color disabledButtonColor: Theme.authButtonDisabledColor
    readonly property color buttonTextColor: Theme.authButtonTextColor

    readonly property int labelFontSize: 13
    readonly property int bodyFontSize: 15

    // The field the focus goes to when the view opens by keys: the view's
    // first, or in a flow of steps the first of the step shown.
    property Item firstField: null

    function focusFirstField(viaKeys) {
        if (firstField)
            KeyPolicy.give(firstField, viaKeys)
    }

    function opened() {
        if (KeyPolicy.pressingByKeys)
            focusFirstField(true)
    }

    // A piece that hides while the view stays (a step of a flow) hands its
    // focus to the view: keys then reach nothing hidden, and Tab leads on
    // into what the view shows now.
    function takeFocusFrom(piece) {
        if (KeyPolicy.release(piece) && visible)
            forceActiveFocus()
    }

    onVisibleChanged: {
        if (visible)
            opened()
        else
            KeyPolicy.release(authView)
    }

    // Made when first shown.
    Component.onCompleted: {
        if (visible)
            opened()
    }
}
