import QtQuick
import QtQuick.Layouts
import appclient

// A message of an account view in a rounded box, as tall as its wrapped
// text: the error box, the success box, the password-mismatch notice. It
// shows while it holds text unless its user says otherwise.
Rectangle {
    id: box

    property alias text: label.text
    property alias textColor: label.color
    // The text's own name: the views' tests and readers look for the text.
    property alias textObjectName: label.objectName

    Layout.fillWidth: true
    implicitHeight: label.implicitHeight + 22
    visible: text !== ""
    radius: 16
    border.width: 1

    Text {
        id: label
        anchors.fill: parent
        anchors.margins: 11
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
    }
}
