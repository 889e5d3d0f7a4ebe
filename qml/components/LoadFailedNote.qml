import QtQuick
import QtQuick.Layouts
import appclient

// What a page shows where its data would be when the data could not be
// loaded: a short note, never the panel's reply, and the button that asks
// again. The user asked: the retry may renew the session with the saved
// password once more.
ColumnLayout {
    id: loadFailedNote

    property alias text: noteText.text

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

    FilledButton {
        objectName: "retryButton"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 180
        Layout.maximumWidth: 180
        Layout.preferredHeight: 44
        text: Translations.t("try_again")
        onClicked: {
            auth.allowSilentRenewal()
            loadFailedNote.retryRequested()
        }
    }
}
