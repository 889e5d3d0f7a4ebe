import QtQuick
import QtQuick.Layouts
import appclient

// What a page shows where its data would be when the data could not be
// loaded: a short note, never the panel's reply, the reason when the page
// keeps one, and the button that asks again. What asking again does is the
// page's.
ColumnLayout {
    id: loadFailedNote

    property alias text: noteText.text
    // Why, in the user's words: stays after the failure's flash has gone.
    property alias reason: reasonText.text

    signal retryRequested()

    spacing: 16

    Text {
        id: noteText
        objectName: "noteText"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        color: Theme.mutedTextColor
        font.pixelSize: Theme.bodyFontSize
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    Text {
        id: reasonText
        objectName: "reasonText"
        Layout.fillWidth: true
        Layout.topMargin: -8
        visible: text !== ""
        textFormat: Text.PlainText
        color: Theme.mutedTextColor
        font.pixelSize: Theme.metaFontSize
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    FilledButton {
        objectName: "retryButton"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 180
        Layout.maximumWidth: 180
        Layout.preferredHeight: 44
        text: Translations.t("try_again")
        onClicked: loadFailedNote.retryRequested()
    }
}
