import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import appclient

// The window's one general message box.
Controls.Dialog {
    id: messageDialog
    objectName: "messageDialog"

    // The window it belongs to.
    required property Window mainWindow

    property string messageTitle: Translations.t("notice")
    property string messageText: ""
    property string messageAddress: ""

    modal: true
    focus: true
    // It opens with the focus on its button, not on the control used when
    // it was last open.
    KeyedPopup {
        target: messageDialog
        layer: messageDialog.Controls.Overlay.overlay
        first: messageOkButton
    }
    // Level with the side menu: whichever opened last is on top.
    z: 1
    closePolicy: Controls.Popup.CloseOnEscape | Controls.Popup.CloseOnPressOutside
    // On whole pixels, as the announcement dialog: a second
    // message changes its height in place. No parent while the window is
    // taken apart.
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: Math.min(mainWindow.width - 36, 340)
    implicitHeight: messageLayout.implicitHeight
    padding: 0
    background: WindowCard {}

    contentItem: ColumnLayout {
        id: messageLayout
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 16
            Layout.bottomMargin: 14
            spacing: 10

            Text {
                objectName: "messageTitle"
                Layout.fillWidth: true
                text: messageDialog.messageTitle
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: Theme.emphasisFontSize
                font.weight: Theme.emphasisFontWeight
                elide: Text.ElideRight
                maximumLineCount: 1
                verticalAlignment: Text.AlignVCenter
            }

            CardCloseButton {
                id: messageCloseX
                objectName: "messageCloseX"
                areaName: "messageCloseMouseArea"
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                onClicked: messageDialog.close()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.dividerColor
        }

        Text {
            objectName: "messageText"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 18
            Layout.bottomMargin: 18
            text: messageDialog.messageText
            textFormat: Text.PlainText
            color: Theme.mutedTextColor
            font.pixelSize: Theme.bodyFontSize
            lineHeight: 1.25
            wrapMode: Text.WordWrap
        }

        LinkAddressBox {
            objectName: "messageAddress"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 18
            address: messageDialog.messageAddress
        }

        FilledButton {
            id: messageOkButton
            objectName: "messageOkButton"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 18
            Layout.preferredHeight: 44
            text: Translations.t("ok")
            onClicked: messageDialog.close()
        }
    }
}
