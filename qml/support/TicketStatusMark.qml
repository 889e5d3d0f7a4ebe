import QtQuick
import appclient

// A ticket's status: a dot with its text, both in the status's tone.
Row {
    property string label: ""
    property color tone: Theme.mutedTextColor

    spacing: 6

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 8
        height: 8
        radius: 4
        color: parent.tone
    }

    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: parent.label
        textFormat: Text.PlainText
        color: parent.tone
        font.pixelSize: Theme.metaFontSize
        font.weight: Theme.emphasisFontWeight
    }
}
