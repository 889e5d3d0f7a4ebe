import QtQuick
import QtQuick.Layouts
import appclient

// An account view as the window's frame shows it: the content panel, the
// header with the menu icon and the view's title, the divider, and the view
// filling the rest.
Rectangle {
    id: accountPage

    property string title
    default property alias page: pageHost.data

    color: Theme.contentBackgroundColor

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            spacing: 12

            Item {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                AppIcon {
                    anchors.centerIn: parent
                    source: "qrc:/icons/menu.svg"
                }
            }

            Text {
                Layout.fillWidth: true
                text: accountPage.title
                textFormat: Text.PlainText
                font.pixelSize: 24
                font.weight: Theme.emphasisFontWeight
                color: Theme.textColor
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.dividerColor
        }

        Item {
            id: pageHost
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
