import QtQuick
import QtQuick.Layouts
import appclient

// The second step of a code flow: where the code went, the code, the
// resend link behind its cooldown and the confirm button. Nothing here ever
// sets the code field: it keeps what the user typed for the view's life.
AuthStep {
    id: step

    readonly property alias codeField: codeField
    readonly property alias resendLink: resendLink
    readonly property alias verifyButton: verifyButton

    signal verifyRequested()
    signal resendRequested()

    spacing: 14

    Text {
        objectName: "codePrompt"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignLeft
        text: Translations.t("enter_code_sent_to") + " " + step.view.pendingEmail
        color: step.view.mutedTextColor
        font.pixelSize: step.view.labelFontSize
    }

    // Any six characters go: the panel decides what a code is.
    AuthTextField {
        id: codeField
        objectName: "codeField"
        view: step.view
        placeholderText: Translations.t("verification_code")
        inputMethodHints: Qt.ImhDigitsOnly
        maximumLength: 6
        submitButton: verifyButton
        onTextEdited: step.view.clearErrors()
    }

    Item {
        objectName: "resendRow"
        Layout.fillWidth: true
        implicitHeight: resendLink.implicitHeight

        AuthLinkText {
            id: resendLink
            objectName: "resendLink"
            view: step.view
            anchors.right: parent.right
            anchors.top: parent.top
            active: step.view.resendCooldown === 0 && !auth.isLoading
            text: step.view.resendCooldown > 0 ? Translations.t("resend_in").arg(step.view.resendCooldown)
                                               : Translations.t("resend_code")
            onActivated: step.resendRequested()
        }
    }

    AuthButton {
        id: verifyButton
        objectName: "verifyButton"
        view: step.view
        ready: codeField.text !== ""
        idleText: Translations.t("confirm")
        busyText: Translations.t("verifying")
        onClicked: step.verifyRequested()
    }
}
