import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Registration, reduced to its way back until the full registration view
// replaces this one.
Item {
    id: registerView

    signal navigateToLogin()

    readonly property int resendCooldownSeconds: 60
    readonly property int minPasswordLength: 8
    readonly property int maxPasswordLength: 64
    property int resendCooldown: 0

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 24
        spacing: 12

        Text {
            Layout.fillWidth: true
            text: Translations.t("password_requirement_length").arg(registerView.minPasswordLength)
                                                                .arg(registerView.maxPasswordLength)
            textFormat: Text.PlainText
            color: Theme.mutedTextColor
            font.pixelSize: Theme.bodyFontSize
            wrapMode: Text.Wrap
        }

        Button {
            objectName: "haveAccountLink"
            Layout.fillWidth: true
            flat: true
            text: Translations.t("have_account")
            onClicked: {
                auth.resetRegistrationState()
                registerView.navigateToLogin()
            }
        }
    }
}
