import QtQuick
import QtQuick.Layouts
import appclient

// Sign-in: e-mail and password, the panel's refusal, and the ways to the
// registration and password-reset views. A signed-out user always finds the
// form empty: the e-mail of an earlier sign-in is never filled in again; a
// session that ended without the user's asking says why under it.
AuthView {
    id: loginView

    property bool passwordVisible: false

    firstField: emailField

    signal navigateToRegister()
    signal navigateToResetPassword()

    function resetForm(clearEmail) {
        if (clearEmail)
            emailField.text = ""
        passwordField.text = ""
        passwordVisible = false
        errorText.text = !auth.isLoggedIn && auth.signOutReason.isFailure
                         ? Translations.translateError(auth.signOutReason) : ""
    }

    function signIn() {
        errorText.text = ""
        // Exactly as typed: the panel decides what an address is.
        auth.login(emailField.text, passwordField.text)
    }

    function forgetShownError() {
        if (errorText.text !== "")
            errorText.text = ""
    }

    onVisibleChanged: {
        if (visible && !auth.isLoggedIn)
            resetForm(true)
    }

    // Made when first shown, maybe right after the session ended.
    Component.onCompleted: {
        if (!auth.isLoggedIn)
            resetForm(true)
    }

    // Runs while the view is hidden too: a sign-in started here may end
    // after the user has gone to another view.
    Connections {
        target: auth
        function onIsLoggedInChanged() {
            if (!auth.isLoggedIn)
                loginView.resetForm(true)
        }
        function onLoginSucceeded() {
            loginView.resetForm(false)
        }
        function onLoginFailed(error) {
            // Assigned once: it keeps the language it arrived in.
            errorText.text = Translations.translateError(error)
        }
    }

    AuthCard {
        id: shell
        objectName: "shell"
        view: loginView

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8

            AuthFieldLabel {
                view: loginView
                text: Translations.t("email")
            }

            AuthTextField {
                id: emailField
                objectName: "emailField"
                view: loginView
                placeholderText: Translations.t("email")
                inputMethodHints: Qt.ImhEmailCharactersOnly
                onTextEdited: loginView.forgetShownError()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8

            AuthFieldLabel {
                view: loginView
                text: Translations.t("password")
            }

            AuthPasswordField {
                id: passwordField
                objectName: "passwordField"
                view: loginView
                placeholderText: Translations.t("password")
                revealed: loginView.passwordVisible
                submitButton: loginButton
                onRevealToggled: loginView.passwordVisible = !loginView.passwordVisible
                onTextEdited: loginView.forgetShownError()

                // The form's last field: its eye's keys come right after it.
                AuthEyeKey {
                    field: passwordField
                }
            }

            AuthLinkText {
                id: forgotLink
                objectName: "forgotLink"
                view: loginView
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideLeft
                text: Translations.t("forgot_password")
                onActivated: loginView.navigateToResetPassword()
            }
        }

        AuthMessageBox {
            id: errorText
            objectName: "errorTextBox"
            textObjectName: "errorText"
            color: loginView.errorBackgroundColor
            border.color: loginView.errorBorderColor
            textColor: loginView.errorTextColor
        }

        AuthButton {
            id: loginButton
            objectName: "loginButton"
            view: loginView
            ready: emailField.text !== "" && passwordField.text !== ""
            idleText: Translations.t("login")
            busyText: Translations.t("logging_in")
            onClicked: loginView.signIn()
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: loginView.dividerColor
        }

        AuthFooterLink {
            id: registerLink
            objectName: "registerLink"
            view: loginView
            text: Translations.t("no_account")
            onActivated: loginView.navigateToRegister()
        }
    }
}
