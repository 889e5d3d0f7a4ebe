import QtQuick
import appclient
import "../parts"

// Pull to refresh over a list: at rest, half-way to the trigger, and armed.
Item {
    id: scene

    readonly property var sceneStates: ["resting", "halfway", "armed"]

    function showState(state) {
        const pull = state === "armed" ? refresh.triggerDistance * 1.2
                   : state === "halfway" ? refresh.triggerDistance / 2 : 0
        list.contentY = list.originY - pull
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.contentBackgroundColor
    }

    ListView {
        id: list
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        model: 12
        delegate: Rectangle {
            required property int index
            width: ListView.view.width
            height: 64
            radius: Theme.menuItemRadius
            color: Theme.surfaceColor
            border.width: 1
            border.color: Theme.hairlineColor
            Text {
                anchors.verticalCenter: parent.verticalCenter
                x: 14
                text: "Row " + (index + 1)
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: Theme.bodyFontSize
            }
        }
    }

    PullToRefresh {
        id: refresh
        targetFlickable: list
    }
}
