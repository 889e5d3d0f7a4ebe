import QtQuick
import QtQuick.Layouts
import appclient

// The password reset in three steps over auth.passwordResetState: a code
// for an address, the code, then the new password twice. A completed reset
// shows its notice until the footer link starts the flow again.
CodeFlowView {
    id: resetView

    readonly property int stateResetting: 5
    // The new password's answer was lost: it may have changed.
    readonly property int stateUnknown: 7
    readonly property bool isMobile: Qt.platform.os === "android" || Qt.platform.os === "ios"

    readonly property color successBackgroundColor: Theme.authSuccessBackgroundColor
    readonly property color successBorderColor: Theme.authSuccessBorderColor
    readonly property color successTextColor: Theme.authSuccessTextColor

    flowState: auth.passwordResetState
    emailField: emailStep.emailField
    codeField: codeStep.codeField
    passwordField: passwordStep.passwordField
    confirmPasswordField: passwordStep.confirmPasswordField
    userFields: [emailStep.emailField, codeStep.codeField]

    function clearErrors() {
        errorText.text = ""
    }

    function sendCode() {
        pendingEmail = emailStep.emailField.text
        clearErrors()
        auth.sendPasswordResetCode(emailStep.emailField.text)
    }

    function verify() {
        clearErrors()
        auth.verifyPasswordResetCode(pendingEmail, codeStep.codeField.text)
    }

    function resetPassword() {
        clearErrors()
        auth.resetPassword(pendingEmail, passwordField.text)
    }

    function restartFlowInAuth() {
        auth.resetPasswordResetState()
    }

    // Failures are assigned once and keep the language they arrived in.
    Connections {
        target: auth
        function onPasswordResetCodeFailed(error) { errorText.text = Translations.translateError(error) }
        function onPasswordResetCodeVerificationFailed(error) { errorText.text = Translations.translateError(error) }
        function onPasswordResetFailed(error) { errorText.text = Translations.translateError(error) }
        // Nothing can be read to tell whether it changed: the reset is not
        // offered again, the next sign-in tells.
        function onPasswordResetOutcomeUnknown() { resetView.clearErrors() }
        function onPasswordResetCodeSent() {
            resetView.clearErrors()
            resetView.startResendCooldown()
        }
        function onPasswordResetCodeVerified() { resetView.clearErrors() }
        function onPasswordResetSucceeded() {
            resetView.clearErrors()
            resetView.forgetPasswords()
        }
    }

    AuthCard {
        id: shell
        objectName: "shell"
        view: resetView
        mobile: resetView.isMobile

        EmailStep {
            id: emailStep
            view: resetView
            visible: resetView.showingEmailStep
            onSendRequested: resetView.sendCode()
        }

        VerificationCodeStep {
            id: codeStep
            view: resetView
            visible: resetView.showingCodeStep
            onVerifyRequested: resetView.verify()
            onResendRequested: auth.sendPasswordResetCode(resetView.pendingEmail)
        }

        NewPasswordStep {
            id: passwordStep
            view: resetView
            visible: resetView.showingPasswordStep
            passwordKey: "new_password"
            submitObjectName: "resetButton"
            submitText: Translations.t("reset_password")
            submitBusyText: Translations.t("resetting_password")
            onSubmitRequested: resetView.resetPassword()
        }

        AuthMessageBox {
            id: successText
            objectName: "successTextBox"
            textObjectName: "successText"
            visible: resetView.flowState === resetView.stateCompleted
            text: Translations.t("password_reset_success")
            color: resetView.successBackgroundColor
            border.color: resetView.successBorderColor
            textColor: resetView.successTextColor
        }

        // In the notice look: the password may have changed, no failure.
        AuthMessageBox {
            id: unknownText
            objectName: "unknownTextBox"
            textObjectName: "unknownText"
            visible: resetView.flowState === resetView.stateUnknown
            text: Translations.t("password_reset_outcome_unknown")
            color: Theme.noticeBackgroundColor
            border.color: Theme.noticeBorderColor
            textColor: Theme.textColor
        }

        AuthMessageBox {
            id: errorText
            objectName: "errorTextBox"
            textObjectName: "errorText"
            color: resetView.errorBackgroundColor
            border.color: resetView.errorBorderColor
            textColor: resetView.errorTextColor
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: resetView.dividerColor
        }

        AuthFooterLink {
            id: loginLink
            objectName: "loginLink"
            view: resetView
            text: Translations.t("back_to_login")
            onActivated: {
                auth.resetPasswordResetState()
                resetView.navigateToLogin()
            }
        }
    }
}
