import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The language section in a plain form until the full language page
// replaces this one: the three languages, the current one checked.
Item {
    id: languagePage

    property bool active: false

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 4

        Repeater {
            model: Translations.supportedLanguages

            RadioButton {
                required property var modelData
                Layout.fillWidth: true
                text: modelData.nativeLabel
                checked: Translations.currentLanguage === modelData.code
                onClicked: Translations.setLanguagePreference(modelData.code)
            }
        }
    }
}
