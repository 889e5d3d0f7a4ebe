import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// The dialog that opens a new ticket: a subject, a message, Cancel and
// Submit. The page sends what was typed and tells what came of it; a new
// ticket of unknown outcome is named at the top with Check Again in place
// of Submit, and its texts stay until the panel shows what came of it. One
// that ended as not made while the page was not shown is named there too,
// with Submit offered again.
Dialog {
    id: createTicketDialog

    // The handler's new ticket, as the page reads it: on its way, or of
    // unknown outcome (and being checked), with the note naming it and what
    // its last check found.
    property bool creating: false
    property bool unchecked: false
    property bool checking: false
    property bool notMade: false
    property string heldText: ""
    property string checkDetail: ""

    property alias subjectText: subjectInput.text
    property alias contentText: contentInput.text
    readonly property bool canSubmit: subjectInput.text.trim() !== "" && contentInput.text.trim() !== ""

    signal submitRequested()
    signal checkRequested()

    function forget() {
        subjectInput.text = ""
        contentInput.text = ""
    }

    // What the handler kept of the held ticket, into fields left empty (a
    // sign-in or a start since it was typed).
    function restore(change) {
        if (change.textKept !== true || subjectInput.text !== "" || contentInput.text !== "")
            return
        subjectInput.text = String(change.subject || "")
        contentInput.text = String(change.content || "")
    }

    anchors.centerIn: parent
    width: Math.min((parent ? parent.width : 0) * 0.92, 440)
    modal: true
    focus: true
    padding: 20

    background: Rectangle {
        color: Theme.surfaceColor
        radius: 16
    }

    header: Item {
        implicitHeight: 56

        Text {
            x: 20
            width: parent.width - 40
            anchors.verticalCenter: parent.verticalCenter
            text: Translations.t("create_ticket")
            textFormat: Text.PlainText
            color: Theme.textColor
            font.pixelSize: Theme.emphasisFontSize
            font.weight: Theme.emphasisFontWeight
            elide: Text.ElideRight
        }

        Rectangle {
            x: 20
            width: parent.width - 40
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.dividerColor
        }
    }

    contentItem: ColumnLayout {
        spacing: 12

        HeldChangeNote {
            objectName: "dialogHeldTicketNote"
            Layout.fillWidth: true
            visible: createTicketDialog.unchecked || createTicketDialog.notMade
            text: createTicketDialog.heldText
            detail: createTicketDialog.checkDetail
            checking: createTicketDialog.checking
            notMade: createTicketDialog.notMade
            buttonText: Translations.t("ticket_check_again")
            successor: subjectInput
            onCheckRequested: createTicketDialog.checkRequested()
        }

        Text {
            Layout.fillWidth: true
            text: Translations.t("ticket_subject")
            textFormat: Text.PlainText
            color: Theme.textColor
            font.pixelSize: Theme.bodyFontSize
            font.weight: Theme.emphasisFontWeight
        }

        TicketTextField {
            id: subjectInput
            objectName: "subjectInput"
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            placeholderText: Translations.t("ticket_subject")
            readOnly: createTicketDialog.creating || createTicketDialog.unchecked
        }

        Text {
            Layout.fillWidth: true
            text: Translations.t("ticket_content")
            textFormat: Text.PlainText
            color: Theme.textColor
            font.pixelSize: Theme.bodyFontSize
            font.weight: Theme.emphasisFontWeight
        }

        TicketFieldFill {
            id: contentFill
            Layout.fillWidth: true
            Layout.preferredHeight: 110
            focused: contentInput.activeFocus

            // Round the whole box, not the text inside it.
            FocusRing {
                control: contentInput
                areaWidth: contentFill.width
                areaHeight: contentFill.height
            }

            ScrollView {
                anchors.fill: parent
                anchors.margins: 4
                clip: true

                TextArea {
                    id: contentInput
                    objectName: "contentInput"
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 8
                    bottomPadding: 8
                    wrapMode: TextEdit.Wrap
                    selectByMouse: true
                    placeholderText: Translations.t("ticket_content")
                    placeholderTextColor: Theme.mutedTextColor
                    readOnly: createTicketDialog.creating || createTicketDialog.unchecked
                    color: Theme.textColor
                    font.pixelSize: Theme.bodyFontSize
                    background: null
                    // Tab leads on to Cancel and Submit, not into the text.
                    Keys.priority: Keys.BeforeItem
                    Keys.onPressed: event => KeyPolicy.passTab(event, contentInput)
                }
            }
        }
    }

    footer: Item {
        implicitHeight: 40 + 32

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            Button {
                id: cancelButton
                objectName: "cancelButton"
                width: 96
                height: 40
                hoverEnabled: true

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }

                background: Rectangle {
                    radius: Theme.menuItemRadius
                    color: cancelButton.down || cancelButton.hovered ? Theme.hoverBackgroundColor
                                                                     : Theme.hoverBackgroundTransparentColor
                }

                contentItem: Text {
                    text: Translations.t("cancel")
                    textFormat: Text.PlainText
                    color: Theme.textColor
                    font.pixelSize: Theme.bodyFontSize
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }

                onClicked: createTicketDialog.reject()

                FocusRing {
                    controlRadius: Theme.menuItemRadius
                }
            }

            FilledButton {
                id: okButton
                objectName: "okButton"
                width: 96
                height: 40
                visible: !createTicketDialog.unchecked
                enabled: createTicketDialog.canSubmit && !createTicketDialog.creating
                busy: createTicketDialog.creating
                text: Translations.t("submit")
                onClicked: createTicketDialog.submitRequested()
            }
        }
    }

    // It opens with the focus on the subject, whatever had it last time.
    KeyedPopup {
        target: createTicketDialog
        layer: createTicketDialog.Overlay.overlay
        first: subjectInput
    }

    // Cancel, Escape and a press outside all reject. What is being sent
    // stays until the panel has answered.
    onRejected: {
        if (!creating && !unchecked && !notMade)
            forget()
    }
}
