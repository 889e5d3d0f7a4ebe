import QtQuick
import QtQuick.Controls

// The about box in a plain form until the full one replaces it: the
// product's name and version.
Dialog {
    id: aboutDialog

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 36 : 320, 320)
    padding: 20
    standardButtons: Dialog.Ok

    background: Rectangle {
        radius: Theme.menuItemRadius
        color: Theme.elevatedSurfaceColor
        border.width: 1
        border.color: Theme.hairlineColor
    }

    contentItem: Column {
        spacing: 8

        Text {
            width: parent.width
            text: appInfo.name
            textFormat: Text.PlainText
            color: Theme.textColor
            font.pixelSize: Theme.emphasisFontSize
            font.weight: Theme.emphasisFontWeight
            horizontalAlignment: Text.AlignHCenter
        }

        Text {
            width: parent.width
            text: Translations.t("version_label") + " " + appInfo.version
            textFormat: Text.PlainText
            color: Theme.mutedTextColor
            font.pixelSize: Theme.bodyFontSize
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
