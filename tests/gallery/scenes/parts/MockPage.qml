import QtQuick
import QtQuick.Layouts
import appclient

// A stand-in page behind a component in the gallery: the window's
// background, a header with the menu icon and a title, and a few cards.
Rectangle {
    id: mockPage

    property string title: "Page"
    property int cards: 6
    default property alias overlays: overlayHost.data

    color: Theme.appBackgroundColor

    Rectangle {
        id: panel
        anchors.fill: parent
        anchors.margins: 12
        radius: Theme.menuItemRadius
        color: Theme.contentBackgroundColor

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12

            RowLayout {
                spacing: 10
                AppIcon {
                    source: "qrc:/icons/menu.svg"
                    tint: Theme.iconColor
                }
                Text {
                    text: mockPage.title
                    textFormat: Text.PlainText
                    color: Theme.textColor
                    font.pixelSize: 24
                    font.weight: Theme.strongFontWeight
                }
            }

            Rectangle {
                Layout.fillWidth: true
                height: 1
                color: Theme.dividerColor
            }

            Repeater {
                model: mockPage.cards
                Rectangle {
                    required property int index
                    Layout.fillWidth: true
                    Layout.preferredHeight: 64
                    radius: Theme.menuItemRadius
                    color: Theme.surfaceColor
                    border.width: 1
                    border.color: Theme.hairlineColor
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 14
                        spacing: 4
                        Text {
                            text: "Item " + (index + 1)
                            textFormat: Text.PlainText
                            color: Theme.textColor
                            font.pixelSize: Theme.bodyFontSize
                            font.weight: Theme.emphasisFontWeight
                        }
                        Text {
                            text: "Details of the item"
                            textFormat: Text.PlainText
                            color: Theme.mutedTextColor
                            font.pixelSize: Theme.metaFontSize
                        }
                    }
                }
            }

            Item { Layout.fillHeight: true }
        }
    }

    // What the scene lays over the page.
    Item {
        id: overlayHost
        anchors.fill: parent
    }
}
