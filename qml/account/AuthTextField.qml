import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// A text field of an account view. It takes no input while an account
// request runs. Enter clicks submitButton when there is one and it is
// enabled; otherwise it does nothing.
TextField {
    id: field

    property AuthView view
    property Item submitButton: null

    Layout.fillWidth: true
    implicitHeight: 54
    leftPadding: 16
    rightPadding: 16
    topPadding: 16
    bottomPadding: 16
    enabled: !auth.isLoading

    font.pixelSize: view.bodyFontSize
    color: view.textColor
    placeholderTextColor: view.placeholderColor
    selectionColor: view.accentColor
    selectedTextColor: Theme.authButtonTextColor

    background: Rectangle {
        radius: 16
        color: field.enabled ? field.view.fieldFillColor : field.view.fieldDisabledFillColor
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? field.view.accentColor : field.view.fieldBorderColor
    }

    onAccepted: {
        if (submitButton && submitButton.enabled)
            submitButton.clicked()
    }
}
