import QtQuick
import QtQuick.Controls
import appclient

// A full-strength action of a page: filled with the accent colour (stronger
// while pressed or under the pointer), quiet while disabled. A marked button
// shows markColor instead, for a passing state such as "copied". A busy one
// turns an indicator in place of its label while its action runs; its user
// disables it meanwhile.
Button {
    id: filledButton

    property bool busy: false
    property bool marked: false
    property color markColor: Theme.accentColor
    property bool pointerHovered: false
    property int labelElide: Text.ElideRight

    hoverEnabled: true
    padding: 0

    HoverHandler {
        enabled: filledButton.enabled
        cursorShape: Qt.PointingHandCursor
        onHoveredChanged: filledButton.pointerHovered = hovered
    }

    background: Rectangle {
        radius: Theme.menuItemRadius
        color: !filledButton.enabled ? Theme.hoverBackgroundColor
             : filledButton.marked ? filledButton.markColor
             : filledButton.down || filledButton.pointerHovered ? Theme.accentStrongColor
             : Theme.accentColor
        Behavior on color {
            ColorAnimation { duration: 120 }
        }
    }

    contentItem: Text {
        text: filledButton.text
        textFormat: Text.PlainText
        color: !filledButton.enabled ? Theme.subtleTextColor : Theme.darkMode ? "#0b1322" : "white"
        font.pixelSize: Theme.bodyFontSize
        font.weight: Theme.emphasisFontWeight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: filledButton.labelElide
        opacity: filledButton.busy ? 0 : 1
    }

    BusyIndicator {
        objectName: "busyIndicator"
        anchors.centerIn: parent
        width: 20
        height: 20
        padding: 0
        visible: filledButton.busy
        running: filledButton.busy
        palette.dark: Theme.accentColor
    }

    FocusRing {}
}
