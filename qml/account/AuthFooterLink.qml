import QtQuick
import QtQuick.Layouts
import appclient

// The link at the foot of an account view, centred in a row 12 taller than
// its text; the whole row takes clicks.
AuthLinkText {
    Layout.fillWidth: true
    Layout.preferredHeight: implicitHeight + 12
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    elide: Text.ElideRight
}
