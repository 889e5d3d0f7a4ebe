import QtQuick
import appclient

// A password field of an account view: masked unless revealed, with the eye
// at its right end that asks for the other state. The eye shows the present
// state (open while the text shows) and ignores clicks and keys while the
// field is disabled. It takes clicks here; its keys are an AuthEyeKey that
// the form puts after its last field.
AuthTextField {
    id: field

    property bool revealed: false
    readonly property alias eye: visibilityToggle
    signal revealToggled()

    rightPadding: 48
    echoMode: revealed ? TextInput.Normal : TextInput.Password

    AppIcon {
        objectName: "visibilityIcon"
        implicitWidth: 18
        implicitHeight: 18
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        source: field.revealed ? "qrc:/icons/eye.svg" : "qrc:/icons/eye-off.svg"
        tint: field.view.placeholderColor
    }

    MouseArea {
        id: visibilityToggle
        objectName: "visibilityToggle"
        width: 32
        height: 32
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        cursorShape: Qt.PointingHandCursor
        enabled: field.enabled
        onClicked: field.revealToggled()
    }
}
