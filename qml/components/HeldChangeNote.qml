import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// An earlier change whose outcome is not known yet, named where the action
// that would repeat it is offered: a card in the notice look (never the
// failure look) with what was asked and when, what the last check found,
// and Check Again, which reads what the panel holds and never sends the
// change again. The button keeps the keyboard focus through each press,
// also while its check runs; when the note goes (the change is settled) the
// focus goes on to `successor`, the action offered again. The page says
// what a check found once it settles the change. A change that ended as not
// made while the page was not shown is named the same way, in the failure
// look and without Check Again (`notMade`): the action is offered again
// beside it.
Rectangle {
    id: note

    // What the earlier attempt was ("an order of ... placed at ...").
    property string text: ""
    // What the last check found, while the change stays unknown.
    property string detail: ""
    // A check is on its way: presses are taken and ignored meanwhile.
    property bool checking: false
    // It ended as not made: nothing to check.
    property bool notMade: false
    // Takes the keys once the note goes, when its button had them.
    property Item successor: null
    property string buttonText: Translations.t("payment_check_again")
    readonly property alias button: checkButton

    signal checkRequested()

    function requestCheck() {
        if (!checking)
            checkRequested()
    }

    implicitHeight: noteContent.implicitHeight + 24
    radius: Theme.menuItemRadius
    color: notMade ? Theme.failureBackgroundColor : Theme.noticeBackgroundColor
    border.width: 1
    border.color: notMade ? Theme.failureBorderColor : Theme.noticeBorderColor

    // Whether the button had the keys when the note last changed; kept
    // through a hide, when the focus is already gone.
    property bool keysOnButton: false

    // The button goes (with the note, or once it ended as not made): the
    // keys it had go on to the action offered again.
    function handOn() {
        if (!keysOnButton)
            return
        keysOnButton = false
        // After the ring of the button has passed the focus on as it went.
        Qt.callLater(function() {
            const next = note.successor
            if (next && next.visible && next.enabled)
                KeyPolicy.give(next, true)
        })
    }

    onVisibleChanged: {
        if (!visible)
            handOn()
    }
    onNotMadeChanged: {
        if (notMade)
            handOn()
    }

    ColumnLayout {
        id: noteContent
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Rectangle {
                objectName: "heldChangeBadge"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                radius: 12
                color: note.notMade ? Theme.dangerColor : Theme.accentColor

                AppIcon {
                    anchors.centerIn: parent
                    implicitWidth: 14
                    implicitHeight: 14
                    source: note.notMade ? "qrc:/icons/close.svg" : "qrc:/icons/refresh.svg"
                    tint: Theme.darkMode ? "#0b1322" : "#ffffff"
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                Text {
                    objectName: "heldChangeText"
                    Layout.fillWidth: true
                    text: note.text
                    textFormat: Text.PlainText
                    color: Theme.textColor
                    font.pixelSize: Theme.metaFontSize
                    font.weight: Theme.emphasisFontWeight
                    lineHeightMode: Text.ProportionalHeight
                    lineHeight: 1.25
                    wrapMode: Text.WordWrap
                }

                Text {
                    objectName: "heldChangeDetail"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: note.detail
                    textFormat: Text.PlainText
                    color: Theme.mutedTextColor
                    font.pixelSize: Theme.metaFontSize
                    lineHeightMode: Text.ProportionalHeight
                    lineHeight: 1.25
                    wrapMode: Text.WordWrap
                }
            }
        }

        // Never disabled while its check runs: the keys stay on it, and the
        // next press checks again once this one has ended.
        Button {
            id: checkButton
            objectName: "heldChangeCheckButton"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            visible: !note.notMade
            hoverEnabled: true

            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }

            background: Rectangle {
                radius: Theme.menuItemRadius
                color: checkButton.down ? Theme.activeBackgroundColor
                     : checkButton.hovered ? Theme.hoverBackgroundColor
                     : Theme.contentBackgroundColor
                border.width: 1
                border.color: Theme.noticeBorderColor
            }

            contentItem: Text {
                text: note.buttonText
                textFormat: Text.PlainText
                color: Theme.accentColor
                font.pixelSize: Theme.bodyFontSize
                font.weight: Theme.emphasisFontWeight
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                opacity: note.checking ? 0 : 1
            }

            BusyIndicator {
                objectName: "heldChangeBusy"
                anchors.centerIn: parent
                width: 20
                height: 20
                padding: 0
                visible: note.checking
                running: note.checking
                palette.dark: Theme.accentColor
            }

            onActiveFocusChanged: {
                if (activeFocus)
                    note.keysOnButton = KeyPolicy.showsFocus(checkButton)
                else if (note.visible)
                    note.keysOnButton = false
            }
            onClicked: note.requestCheck()

            FocusRing {}
        }
    }
}
