import QtQuick
import QtQuick.Controls
import appclient

// A one-line text field of the tickets page's look.
TextField {
    id: plainField

    implicitHeight: 44
    leftPadding: 14
    rightPadding: 14
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true
    color: Theme.textColor
    placeholderTextColor: Theme.mutedTextColor
    font.pixelSize: Theme.bodyFontSize
    background: TicketFieldFill {
        focused: plainField.activeFocus
    }

    FocusRing {}
}
