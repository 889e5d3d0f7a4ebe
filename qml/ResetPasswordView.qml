import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The password reset, reduced to its way back until the full reset view
// replaces this one.
Item {
    id: resetPasswordView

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
            text: Translations.t("reset_password")
            textFormat: Text.PlainText
            color: Theme.mutedTextColor
            font.pixelSize: Theme.bodyFontSize
            wrapMode: Text.Wrap
        }

        Button {
            objectName: "backToLoginLink"
            Layout.fillWidth: true
            flat: true
            text: Translations.t("back_to_login")
            onClicked: {
                auth.resetPasswordResetState()
                resetPasswordView.navigateToLogin()
            }
        }
    }
}
