import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Sign-in, in a plain form until the full sign-in view replaces this one:
// e-mail, password, the panel's refusal, and links to registration and the
// password reset.
Item {
    id: loginView

    signal navigateToRegister()
    signal navigateToResetPassword()

    property string errorText: ""

    function clearFields() {
        emailField.text = ""
        passwordField.text = ""
        errorText = ""
    }

    function signIn() {
        if (auth.isLoading || emailField.text.trim() === "" || passwordField.text === "")
            return
        errorText = ""
        auth.login(emailField.text.trim(), passwordField.text)
    }

    onVisibleChanged: {
        if (visible && !auth.isLoggedIn)
            clearFields()
    }

    Connections {
        target: auth
        function onLoginFailed(error) { loginView.errorText = Translations.translateError(error) }
        function onLoginSucceeded() { passwordField.text = "" }
        function onIsLoggedInChanged() {
            if (!auth.isLoggedIn)
                loginView.clearFields()
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 24
        spacing: 12

        TextField {
            id: emailField
            objectName: "emailField"
            Layout.fillWidth: true
            placeholderText: Translations.t("email")
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            enabled: !auth.isLoading
            onAccepted: passwordField.forceActiveFocus()
        }

        TextField {
            id: passwordField
            objectName: "passwordField"
            Layout.fillWidth: true
            placeholderText: Translations.t("password")
            echoMode: TextInput.Password
            enabled: !auth.isLoading
            onAccepted: loginView.signIn()
        }

        Text {
            objectName: "loginError"
            Layout.fillWidth: true
            visible: text !== ""
            text: loginView.errorText
            textFormat: Text.PlainText
            color: Theme.dangerColor
            font.pixelSize: Theme.bodyFontSize
            wrapMode: Text.Wrap
        }

        Button {
            objectName: "loginButton"
            Layout.fillWidth: true
            text: auth.isLoading ? Translations.t("logging_in") : Translations.t("login")
            enabled: !auth.isLoading && emailField.text.trim() !== "" && passwordField.text !== ""
            onClicked: loginView.signIn()
        }

        Button {
            objectName: "registerLink"
            Layout.fillWidth: true
            flat: true
            text: Translations.t("no_account")
            onClicked: loginView.navigateToRegister()
        }

        Button {
            objectName: "forgotPasswordLink"
            Layout.fillWidth: true
            flat: true
            text: Translations.t("forgot_password")
            onClicked: loginView.navigateToResetPassword()
        }
    }
}
