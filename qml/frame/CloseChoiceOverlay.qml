import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import appclient

// Asks whether closing hides the window to the tray or ends the program.
Controls.Popup {
    id: closeChoiceOverlay
    objectName: "closeChoiceOverlay"

    // The window it belongs to.
    required property Window mainWindow
    readonly property alias rememberCloseChoice: rememberCloseChoice

    // A choice of the close-choice popup: a ring with a dot when chosen.
    component CloseOption: Controls.RadioButton {
        id: option

        Layout.fillWidth: true
        Layout.preferredHeight: 44
        hoverEnabled: true

        background: Rectangle {
            radius: Theme.menuItemRadius
            color: option.down || option.hovered ? Theme.hoverBackgroundColor : "transparent"
            Behavior on color {
                ColorAnimation { duration: 120 }
            }
        }

        indicator: Item {
            implicitWidth: 0
            implicitHeight: 0
        }

        contentItem: Item {
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    radius: width / 2
                    color: Theme.contentBackgroundColor
                    border.width: 2
                    border.color: option.checked ? Theme.accentColor : Theme.dividerColor

                    Rectangle {
                        anchors.centerIn: parent
                        width: 10
                        height: 10
                        radius: width / 2
                        color: Theme.accentColor
                        visible: option.checked
                    }
                }

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 30
                    text: option.text
                    textFormat: Text.PlainText
                    color: option.checked ? Theme.accentColor : Theme.textColor
                    font.pixelSize: Theme.bodyFontSize
                    font.weight: option.checked ? Theme.emphasisFontWeight : Theme.bodyFontWeight
                    elide: Text.ElideRight
                }
            }
        }

        FocusRing {}
    }

    // The keys start on the choice itself.
    KeyedPopup {
        target: closeChoiceOverlay
        layer: closeChoiceOverlay.Controls.Overlay.overlay
        firstOnOpen: false
    }

    parent: Controls.Overlay.overlay
    x: 0
    y: 0
    width: mainWindow.width
    height: mainWindow.height
    modal: true
    focus: true
    padding: 0
    // Escape closes it as it closes every other dialog.
    closePolicy: Controls.Popup.CloseOnEscape
    z: 100000
    enter: null
    exit: null
    background: Rectangle { color: Theme.appBackgroundColor }

    contentItem: Item {
        // Keeps every press and hover away from what lies beneath.
        MouseArea {
            anchors.fill: parent
            enabled: closeChoiceOverlay.visible
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            preventStealing: true
        }

        WindowCard {
            objectName: "closeChoiceCard"
            anchors.centerIn: parent
            width: Math.min(parent.width - 36, 344)
            height: implicitHeight
            implicitHeight: closeChoiceLayout.implicitHeight + 36

            ColumnLayout {
                id: closeChoiceLayout
                anchors.fill: parent
                anchors.margins: 18
                spacing: 14

                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(36, closeChoiceTitle.implicitHeight)

                    Text {
                        id: closeChoiceTitle
                        objectName: "closeChoiceTitle"
                        anchors.centerIn: parent
                        width: parent.width - 80
                        text: Translations.t("close_behavior")
                        textFormat: Text.PlainText
                        color: Theme.textColor
                        font.pixelSize: Theme.emphasisFontSize
                        font.weight: Theme.emphasisFontWeight
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                    }

                    CardCloseButton {
                        id: closeChoiceDismissButton
                        objectName: "closeChoiceDismissButton"
                        areaName: "closeChoiceDismissMouseArea"
                        width: 36
                        height: 36
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        iconSize: 18
                        animated: true
                        onClicked: mainWindow.dismissCloseChoiceOverlay()
                    }
                }

                CloseOption {
                    id: minimizeToTrayOption
                    objectName: "minimizeToTrayOption"
                    checked: mainWindow.selectedCloseBehavior === "tray"
                    onClicked: mainWindow.selectedCloseBehavior = "tray"
                    text: Translations.t("minimize_to_tray")
                }

                CloseOption {
                    id: exitAppOption
                    objectName: "exitAppOption"
                    checked: mainWindow.selectedCloseBehavior === "exit"
                    onClicked: mainWindow.selectedCloseBehavior = "exit"
                    text: Translations.t("exit_application")
                }

                Controls.CheckBox {
                    id: rememberCloseChoice
                    objectName: "rememberCloseChoice"
                    Layout.fillWidth: true
                    Layout.topMargin: 2
                    text: Translations.t("remember_close_choice")
                    checked: false
                    hoverEnabled: true

                    indicator: Rectangle {
                        implicitWidth: 20
                        implicitHeight: 20
                        x: 18
                        y: (rememberCloseChoice.height - height) / 2
                        radius: 5
                        color: rememberCloseChoice.checked ? Theme.accentColor : Theme.contentBackgroundColor
                        border.width: 1
                        border.color: rememberCloseChoice.checked ? Theme.accentColor : Theme.dividerColor

                        AppIcon {
                            anchors.centerIn: parent
                            width: 14
                            height: 14
                            source: "qrc:/icons/check.svg"
                            tint: Theme.darkMode ? "#0b1322" : "white"
                            visible: rememberCloseChoice.checked
                        }
                    }

                    contentItem: Text {
                        text: rememberCloseChoice.text
                        textFormat: Text.PlainText
                        leftPadding: rememberCloseChoice.indicator.implicitWidth + 22
                        color: Theme.mutedTextColor
                        font.pixelSize: Theme.bodyFontSize
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.WordWrap
                    }

                    FocusRing {}
                }

                FilledButton {
                    id: closeChoiceOkButton
                    objectName: "closeChoiceOkButton"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 44
                    text: Translations.t("ok")
                    onClicked: mainWindow.applyCloseChoice()
                }
            }
        }
    }
}
