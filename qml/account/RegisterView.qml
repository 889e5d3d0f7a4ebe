import QtQuick
import QtQuick.Layouts
import appclient

// Registration in three steps over auth.registrationState: a code for an
// address, the code, then the password and an optional invite code. The
// accepted registration signs the new user in, and the frame leaves the
// view by itself.
CodeFlowView {
    id: registerView

    readonly property int stateRegistering: 5
    // The registration's answer was lost and the account could not be
    // checked: "Check again" reads it, never registers again.
    readonly property int stateUnknown: 7

    flowState: auth.registrationState
    emailField: emailStep.emailField
    codeField: codeStep.codeField
    passwordField: passwordStep.passwordField
    confirmPasswordField: passwordStep.confirmPasswordField
    userFields: [emailStep.emailField, codeStep.codeField, inviteCodeField]

    function clearErrors() {
        errorText.text = ""
    }

    function sendCode() {
        pendingEmail = emailStep.emailField.text
        clearErrors()
        auth.sendVerificationCode(emailStep.emailField.text)
    }

    function verify() {
        clearErrors()
        auth.verifyCode(pendingEmail, codeStep.codeField.text)
    }

    function restartFlowInAuth() {
        auth.resetRegistrationState()
    }

    function createAccount() {
        clearErrors()
        // The invite code as typed; auth leaves an empty one out.
        auth.registerAccount(pendingEmail, passwordField.text, inviteCodeField.text)
    }

    // Failures are assigned once and keep the language they arrived in.
    Connections {
        target: auth
        function onVerificationCodeFailed(error) { errorText.text = Translations.translateError(error) }
        function onCodeVerificationFailed(error) { errorText.text = Translations.translateError(error) }
        function onRegistrationFailed(error) { errorText.text = Translations.translateError(error) }
        function onVerificationCodeSent() {
            registerView.clearErrors()
            registerView.startResendCooldown()
        }
        function onCodeVerified() { registerView.clearErrors() }
        function onRegistrationSucceeded() { registerView.forgetPasswords() }
        // Told by the note in the notice look, never beside a failure.
        function onRegistrationOutcomeUnknown() { registerView.clearErrors() }
    }

    AuthCard {
        id: shell
        objectName: "shell"
        view: registerView

        EmailStep {
            id: emailStep
            view: registerView
            visible: registerView.showingEmailStep
            onSendRequested: registerView.sendCode()
        }

        VerificationCodeStep {
            id: codeStep
            view: registerView
            visible: registerView.showingCodeStep
            onVerifyRequested: registerView.verify()
            onResendRequested: auth.sendVerificationCode(registerView.pendingEmail)
        }

        NewPasswordStep {
            id: passwordStep
            view: registerView
            visible: registerView.showingPasswordStep
            passwordKey: "password"
            submitObjectName: "createButton"
            submitText: Translations.t("create_account")
            submitBusyText: Translations.t("creating_account")
            onSubmitRequested: registerView.createAccount()

            AuthFieldLabel {
                view: registerView
                text: Translations.t("invite_code_optional")
            }

            AuthTextField {
                id: inviteCodeField
                objectName: "inviteCodeField"
                view: registerView
                placeholderText: Translations.t("invite_code_optional")
                submitButton: passwordStep.submitButton
                onTextEdited: registerView.clearErrors()
            }
        }

        // The account may have been made: Check Again signs in with what
        // was sent, never registers again, and keeps the keys while it runs.
        HeldChangeNote {
            id: heldRegistrationNote
            objectName: "heldRegistrationNote"
            Layout.fillWidth: true
            visible: registerView.flowState === registerView.stateUnknown
            text: Translations.t("registration_outcome_unknown")
            checking: auth.isLoading
            buttonText: Translations.t("registration_check_again")
            successor: passwordStep.submitButton
            onCheckRequested: {
                registerView.clearErrors()
                auth.checkRegistration()
            }
        }

        AuthMessageBox {
            id: errorText
            objectName: "errorTextBox"
            textObjectName: "errorText"
            color: registerView.errorBackgroundColor
            border.color: registerView.errorBorderColor
            textColor: registerView.errorTextColor
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: registerView.dividerColor
        }

        AuthFooterLink {
            id: loginLink
            objectName: "loginLink"
            view: registerView
            text: Translations.t("have_account")
            onActivated: {
                auth.resetRegistrationState()
                registerView.navigateToLogin()
            }
        }
    }
}
