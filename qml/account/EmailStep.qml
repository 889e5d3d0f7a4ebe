import QtQuick
import QtQuick.Layouts
import appclient

// The first step of a code flow: the address to send a code to. Enter in
// the field sends it when the button would.
AuthStep {
    id: step

    readonly property alias emailField: emailField
    readonly property alias sendCodeButton: sendCodeButton

    signal sendRequested()

    spacing: 8

    AuthFieldLabel {
        view: step.view
        text: Translations.t("email")
    }

    AuthTextField {
        id: emailField
        objectName: "emailField"
        view: step.view
        placeholderText: Translations.t("email")
        inputMethodHints: Qt.ImhEmailCharactersOnly
        submitButton: sendCodeButton
        onTextEdited: step.view.clearErrors()
    }

    AuthButton {
        id: sendCodeButton
        objectName: "sendCodeButton"
        view: step.view
        Layout.topMargin: 10
        ready: emailField.text !== ""
        idleText: Translations.t("send_verification_code")
        busyText: Translations.t("sending")
        onClicked: step.sendRequested()
    }
}
