import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import appclient

// Over everything while this build may not be used: too old, or the
// check failed.
Item {
    id: versionBlocker
    objectName: "versionBlocker"

    // The window it belongs to.
    required property Window mainWindow

    anchors.fill: parent
    z: 1000
    visible: versionChecker.updateRequired

    property string downloadUrl: versionChecker.updateUrl
    readonly property bool checkFailed: versionChecker.failure.isFailure

    Rectangle {
        anchors.fill: parent
        color: Theme.appBackgroundColor
    }

    KeyLayer {}

    MouseArea {
        anchors.fill: parent
        enabled: versionBlocker.visible
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
    }

    WindowCard {
        objectName: "versionBlockerCard"
        anchors.centerIn: parent
        width: Math.min(parent.width - 36, 340)
        height: implicitHeight
        implicitHeight: versionBlockerLayout.implicitHeight + 36

        ColumnLayout {
            id: versionBlockerLayout
            anchors.fill: parent
            anchors.margins: 18
            spacing: 14

            Text {
                objectName: "versionBlockerTitle"
                Layout.fillWidth: true
                text: versionBlocker.checkFailed ? Translations.t("version_check_failed_title")
                                                 : Translations.t("update_required_title")
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: Theme.emphasisFontSize
                font.weight: Theme.emphasisFontWeight
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            Text {
                objectName: "versionBlockerMessage"
                Layout.fillWidth: true
                text: versionBlocker.checkFailed ? Translations.t("version_check_failed_message")
                                                 : Translations.t("update_required_message")
                textFormat: Text.PlainText
                color: Theme.mutedTextColor
                font.pixelSize: Theme.bodyFontSize
                lineHeight: 1.25
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            Text {
                objectName: "versionBlockerDetails"
                Layout.fillWidth: true
                text: {
                    let details = Translations.t("current_version_label") + ": " + versionChecker.currentVersion
                    if (versionChecker.minimumVersion !== "")
                        details += "\n" + Translations.t("minimum_version_label") + ": "
                                   + versionChecker.minimumVersion
                    return details
                }
                textFormat: Text.PlainText
                color: Theme.mutedTextColor
                font.pixelSize: Theme.captionFontSize
                lineHeight: 1.25
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            Controls.Button {
                id: downloadButton
                objectName: "downloadButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 42
                visible: versionBlocker.downloadUrl !== ""
                enabled: visible
                text: Translations.t("update_download_link")
                hoverEnabled: true

                property bool pointerHovered: false
                readonly property bool filled: down || pointerHovered
                readonly property color onAccentColor: Theme.darkMode ? "#0b1322" : "white"

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                    onHoveredChanged: downloadButton.pointerHovered = hovered
                }

                background: Rectangle {
                    radius: Theme.menuItemRadius
                    border.width: 1
                    color: downloadButton.down ? Theme.accentStrongColor
                                               : downloadButton.pointerHovered ? Theme.accentColor
                                                                               : Theme.hoverBackgroundColor
                    border.color: downloadButton.filled ? Theme.accentColor : Theme.dividerColor
                    Behavior on color { ColorAnimation { duration: 120 } }
                    Behavior on border.color { ColorAnimation { duration: 120 } }
                }

                contentItem: Text {
                    text: downloadButton.text
                    textFormat: Text.PlainText
                    color: downloadButton.filled ? downloadButton.onAccentColor : Theme.accentColor
                    font.pixelSize: Theme.bodyFontSize
                    font.weight: Theme.emphasisFontWeight
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    Behavior on color { ColorAnimation { duration: 120 } }
                }

                onClicked: mainWindow.openLink(versionBlocker.downloadUrl, false)

                FocusRing {}
            }

            FilledButton {
                id: exitButton
                objectName: "exitButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 44
                text: Translations.t("ok")
                labelElide: Text.ElideNone
                onClicked: {
                    if (trayHandler.available)
                        trayHandler.exitApplication()
                    else
                        versionChecker.exitApplication()
                }
            }
        }
    }
}
