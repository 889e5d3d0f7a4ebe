import QtQuick
import appclient
import "../parts"
import "../parts/SceneItems.js" as SceneItems

// The password-reset view in its steps, walked with the real session object
// against the stand-in: the e-mail step, the code step after a wrong code,
// the new-password step with the passwords shown, and the completed reset.
AccountPage {
    id: scene

    readonly property var sceneStates: ["email", "wrongCode", "password", "completed"]

    function findChild(name) {
        return SceneItems.named(view, name)
    }

    function showState(state) {
        auth.resetPasswordResetState()
        panel.reset()
        findChild("emailField").text = panel.demoEmail
        if (state === "email")
            return
        findChild("sendCodeButton").clicked()
        if (state === "wrongCode") {
            findChild("codeField").text = "000000"
            findChild("verifyButton").clicked()
            return
        }
        findChild("codeField").text = panel.resetCode(panel.demoEmail)
        findChild("verifyButton").clicked()
        findChild("passwordField").text = "Nuvrel-2026"
        findChild("confirmPasswordField").text = state === "password" ? "Nuvrel-20" : "Nuvrel-2026"
        view.passwordsVisible = state === "password"
        if (state === "completed")
            findChild("resetButton").clicked()
    }

    title: Translations.t("reset_password")

    ResetPasswordView {
        id: view
        anchors.fill: parent
    }
}
