import QtQuick
import QtQuick.Layouts
import appclient

// A passing notice near the top of a page: a card with a success, failure or
// notice badge (a change whose outcome is not known yet: no failure), a title
// and an optional message, each shown whole (the panel's words are bounded
// before they come here). show() slides it down and fades it in; it hides
// itself once it could be read: after displayDuration, or longer for a long
// text. It never takes input.
Item {
    id: flashMessage

    property string title: ""
    property string message: ""
    property bool success: true
    property bool notice: false
    // The least time it shows.
    property int displayDuration: 2800
    property bool active: false

    readonly property color successBackground: Theme.darkMode ? "#15301f" : "#eaf7ee"
    readonly property color successBorder: Theme.darkMode ? "#3b6f4d" : "#bee0c8"
    readonly property color failureBackground: Theme.failureBackgroundColor
    readonly property color failureBorder: Theme.failureBorderColor
    readonly property color noticeBackground: Theme.noticeBackgroundColor
    readonly property color noticeBorder: Theme.noticeBorderColor

    // About 20 characters a second, an ideogram counting twice.
    function readingTime(text) {
        let units = 0
        for (const character of text)
            units += character.codePointAt(0) >= 0x2e80 ? 2 : 1
        return units * 50
    }

    function show(isSuccess, titleText, messageText) {
        success = isSuccess
        notice = false
        title = titleText ? titleText : ""
        message = messageText ? messageText : ""
        active = true
        hideTimer.restart()
    }

    function showSuccess(titleText, messageText) {
        show(true, titleText, messageText)
    }

    function showError(titleText, messageText) {
        show(false, titleText, messageText)
    }

    function showNotice(titleText, messageText) {
        show(false, titleText, messageText)
        notice = true
    }

    width: parent ? Math.min(parent.width - 32, 440) : 440
    height: flashCard.implicitHeight
    y: active ? 16 : -height - 12
    opacity: active ? 1 : 0
    visible: opacity > 0.01
    enabled: false

    Behavior on opacity {
        NumberAnimation { duration: 160; easing.type: Easing.OutCubic }
    }

    Behavior on y {
        NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
    }

    Timer {
        id: hideTimer
        interval: Math.max(flashMessage.displayDuration,
                           flashMessage.readingTime(flashMessage.title + flashMessage.message))
        repeat: false
        onTriggered: flashMessage.active = false
    }

    Rectangle {
        id: flashCard
        objectName: "flashCard"
        width: flashMessage.width
        implicitHeight: flashContent.implicitHeight + 22
        height: implicitHeight
        radius: Theme.menuItemRadius
        color: flashMessage.notice ? flashMessage.noticeBackground
             : flashMessage.success ? flashMessage.successBackground : flashMessage.failureBackground
        border.width: 1
        border.color: flashMessage.notice ? flashMessage.noticeBorder
                    : flashMessage.success ? flashMessage.successBorder : flashMessage.failureBorder

        RowLayout {
            id: flashContent
            objectName: "flashContent"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10

            Rectangle {
                id: flashBadge
                objectName: "flashBadge"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                radius: 12
                color: flashMessage.notice ? Theme.accentColor : flashMessage.success ? Theme.successColor : Theme.dangerColor

                AppIcon {
                    id: flashBadgeIcon
                    objectName: "flashBadgeIcon"
                    anchors.centerIn: parent
                    implicitWidth: 14
                    implicitHeight: 14
                    source: flashMessage.notice ? "qrc:/icons/refresh.svg"
                          : flashMessage.success ? "qrc:/icons/check.svg" : "qrc:/icons/close.svg"
                    tint: Theme.darkMode ? "#0b1322" : "#ffffff"
                }
            }

            ColumnLayout {
                id: flashTexts
                objectName: "flashTexts"
                Layout.fillWidth: true
                spacing: 2

                // Titles and messages may carry the panel's words: never markup.
                Text {
                    id: flashTitle
                    objectName: "flashTitle"
                    Layout.fillWidth: true
                    text: flashMessage.title
                    textFormat: Text.PlainText
                    color: Theme.textColor
                    font.pixelSize: Theme.bodyFontSize
                    font.weight: Theme.emphasisFontWeight
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }

                Text {
                    id: flashText
                    objectName: "flashText"
                    Layout.fillWidth: true
                    visible: flashMessage.message !== ""
                    text: flashMessage.message
                    textFormat: Text.PlainText
                    color: Theme.mutedTextColor
                    font.pixelSize: Theme.metaFontSize
                    lineHeightMode: Text.ProportionalHeight
                    lineHeight: 1.25
                    // A word longer than the line (an address) breaks.
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
