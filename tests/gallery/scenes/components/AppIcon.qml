import QtQuick
import QtQuick.Layouts
import appclient

// Every icon of the resources in the default tint, then in the accent,
// success and danger tints at the sizes the window uses.
Rectangle {
    id: scene

    readonly property var sceneStates: ["icons", "tints"]
    property string state_: "icons"
    readonly property var names: [
        "announcement", "arrow-left", "check", "chevron-right", "close", "connect", "eye", "eye-off",
        "globe", "language", "lock", "logout", "menu", "moon", "pin", "plus", "reward", "shuffle",
        "store", "sun", "ticket"
    ]

    function showState(state) {
        state_ = state
    }

    color: Theme.contentBackgroundColor

    GridLayout {
        visible: scene.state_ === "icons"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        columns: 3
        rowSpacing: 14
        columnSpacing: 8

        Repeater {
            model: scene.names
            RowLayout {
                required property string modelData
                Layout.fillWidth: true
                spacing: 8
                AppIcon {
                    source: "qrc:/icons/" + modelData + ".svg"
                    tint: Theme.iconColor
                }
                Text {
                    Layout.fillWidth: true
                    text: modelData
                    textFormat: Text.PlainText
                    color: Theme.mutedTextColor
                    font.pixelSize: Theme.metaFontSize
                    elide: Text.ElideRight
                }
            }
        }
    }

    Column {
        visible: scene.state_ === "tints"
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        Repeater {
            model: [
                {label: "iconColor", tint: Theme.iconColor},
                {label: "accentColor", tint: Theme.accentColor},
                {label: "successColor", tint: Theme.successColor},
                {label: "dangerColor", tint: Theme.dangerColor},
                {label: "iconDisabledColor", tint: Theme.iconDisabledColor}
            ]
            Column {
                required property var modelData
                spacing: 4
                Text {
                    text: modelData.label
                    textFormat: Text.PlainText
                    color: Theme.mutedTextColor
                    font.pixelSize: Theme.metaFontSize
                }
                Row {
                    spacing: 10
                    Repeater {
                        model: [13, 18, 22, 32, 48, 64]
                        AppIcon {
                            required property int modelData
                            width: modelData
                            height: modelData
                            anchors.verticalCenter: parent.verticalCenter
                            source: "qrc:/icons/connect.svg"
                            tint: parent.parent.modelData.tint
                        }
                    }
                }
            }
        }
    }
}
