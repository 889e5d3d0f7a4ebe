import QtQuick
import appclient

// The close button of a card: a tinted cross on a fill that follows the
// pointer; a Tab stop that Space and Return press.
Item {
    id: closeButton

    property alias areaName: closeArea.objectName
    property int iconSize: 22
    property bool animated: false
    readonly property bool hovered: closeArea.containsMouse
    readonly property bool down: closeArea.pressed

    signal clicked()

    Rectangle {
        anchors.fill: parent
        radius: Theme.menuItemRadius
        color: closeButton.down ? Theme.activeBackgroundColor
             : closeButton.hovered ? Theme.hoverBackgroundColor : "transparent"
        Behavior on color {
            enabled: closeButton.animated
            ColorAnimation { duration: 120 }
        }
    }

    AppIcon {
        anchors.centerIn: parent
        width: closeButton.iconSize
        height: closeButton.iconSize
        source: "qrc:/icons/close.svg"
        tint: Theme.iconColor
    }

    MouseArea {
        id: closeArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: closeButton.clicked()
    }

    KeyedControl {
        onActivated: closeButton.clicked()
    }
}
