import QtQuick
import QtQuick.Layouts
import appclient

// The label over a text field of an account view.
Text {
    property AuthView view

    Layout.fillWidth: true
    horizontalAlignment: Text.AlignLeft
    textFormat: Text.PlainText
    elide: Text.ElideRight
    color: view.textColor
    font.pixelSize: view.labelFontSize
    font.weight: Theme.bodyFontWeight
}
