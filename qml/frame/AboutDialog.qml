import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// The about box: logo, name and version, the terms of service and the
// privacy policy, the copyright line. The legal pages lie under the update
// page the version document names, the service's public web address.
Dialog {
    id: aboutDialog

    readonly property string legalBaseUrl: normalizedBaseUrl(versionChecker.updateUrl)
    // The English pages, whatever the interface language.
    readonly property string termsUrl: legalBaseUrl !== "" ? legalBaseUrl + "/en/docs/terms-of-service" : ""
    readonly property string privacyUrl: legalBaseUrl !== "" ? legalBaseUrl + "/en/docs/privacy-policy" : ""
    // A legal page that nothing on the system opened, shown to copy.
    property string unopenedUrl: ""

    // The address without its trailing slashes; nothing else is touched.
    function normalizedBaseUrl(url) {
        let text = url === undefined || url === null ? "" : String(url)
        while (text.length > 0 && text.charAt(text.length - 1) === "/")
            text = text.substring(0, text.length - 1)
        return text
    }

    // Only a web page reaches the browser: the address comes from a
    // downloaded document, and any other scheme would start whatever the
    // system has registered for it.
    modal: true
    // Takes the keys while open, so Escape closes it.
    focus: true
    anchors.centerIn: parent
    width: 360
    padding: 0

    onClosed: unopenedUrl = ""

    KeyedPopup {
        target: aboutDialog
        layer: aboutDialog.Overlay.overlay
        firstOnOpen: false
    }

    background: Rectangle {
        color: Theme.elevatedSurfaceColor
        radius: 14
        border.width: 1
        border.color: Theme.hairlineColor
    }

    // A link row: its text and a chevron, the hover fill only.
    component LegalRow: ItemDelegate {
        id: legalRow

        property string title
        property string url

        Layout.fillWidth: true
        Layout.preferredHeight: 44
        hoverEnabled: true

        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }

        background: Rectangle {
            radius: 8
            color: legalRow.hovered ? Theme.hoverBackgroundColor : "transparent"
        }

        contentItem: RowLayout {
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                text: legalRow.title
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: Theme.bodyFontSize
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }

            AppIcon {
                Layout.rightMargin: 8
                implicitWidth: 16
                implicitHeight: 16
                source: "qrc:/icons/chevron-right.svg"
                tint: Theme.mutedTextColor
            }
        }

        onClicked: aboutDialog.unopenedUrl = WebLinks.openWebUrl(url) === WebLinks.Failed ? url : ""

        KeyedControl {
            controlRadius: 8
        }
    }

    contentItem: Item {
        implicitHeight: aboutColumn.implicitHeight + 48

        Button {
            id: closeXButton
            objectName: "closeXButton"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.topMargin: 12
            anchors.leftMargin: 12
            width: 36
            height: 36
            padding: 0
            hoverEnabled: true

            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }

            background: Rectangle {
                radius: 12
                color: closeXButton.down ? Theme.activeBackgroundColor
                     : closeXButton.hovered ? Theme.hoverBackgroundColor : "transparent"
            }

            contentItem: Item {
                AppIcon {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    source: "qrc:/icons/close.svg"
                    tint: Theme.iconColor
                }
            }

            onClicked: aboutDialog.close()

            FocusRing {
                controlRadius: 12
            }
        }

        ColumnLayout {
            id: aboutColumn
            objectName: "aboutColumn"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 24
            spacing: 18

            Image {
                objectName: "aboutLogo"
                Layout.alignment: Qt.AlignHCenter
                source: "qrc:/branding/logo.svg"
                sourceSize.width: 64
                sourceSize.height: 64
                smooth: true
            }

            Text {
                objectName: "aboutName"
                Layout.fillWidth: true
                text: appInfo.name
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                color: Theme.textColor
                font.pixelSize: 20
                font.weight: Theme.emphasisFontWeight
            }

            Text {
                objectName: "aboutVersion"
                Layout.fillWidth: true
                Layout.topMargin: -8
                text: Translations.t("version_label") + " " + appInfo.version
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                color: Theme.textColor
                font.pixelSize: 14
                font.weight: Font.Normal
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 0

                LegalRow {
                    id: termsRow
                    objectName: "termsRow"
                    title: Translations.t("view_terms")
                    url: aboutDialog.termsUrl
                }

                LegalRow {
                    id: privacyRow
                    objectName: "privacyRow"
                    title: Translations.t("view_privacy")
                    url: aboutDialog.privacyUrl
                }

                LinkAddressBox {
                    objectName: "aboutUnopenedLink"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    note: Translations.t("link_not_opened_message")
                    address: aboutDialog.unopenedUrl
                }
            }

            Text {
                objectName: "aboutCopyright"
                Layout.fillWidth: true
                Layout.topMargin: 4
                text: Translations.t("copyright_template").arg(new Date().getFullYear()).arg(appInfo.name)
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                color: Theme.mutedTextColor
                font.pixelSize: 12
            }
        }
    }
}
