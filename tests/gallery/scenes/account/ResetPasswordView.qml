import QtQuick
import appclient
import "../parts"
import "../parts/SceneItems.js" as SceneItems

// The password-reset view in its steps, walked with the real session object
// against the stand-in: the e-mail step, the code step after a wrong code,
// the new-password step with the passwords shown, the completed reset, and
// one whose answer was lost (the password may have changed).
AccountPage {
    id: scene

    readonly property var sceneStates: ["email", "wrongCode", "password", "completed", "unknown"]

    function findChild(name) {
        return SceneItems.named(view, name)
    }

    // The account requests settle later: each next step waits for the
    // answer before it, and the picture for the last.
    property bool sceneReady: true
    property var nextStep: null

    function afterAnswer(step) {
        sceneReady = false
        nextStep = step
    }

    Connections {
        target: auth
        function onIsLoadingChanged() {
            if (auth.isLoading || !scene.nextStep)
                return
            const step = scene.nextStep
            scene.nextStep = null
            step()
            if (!scene.nextStep)
                scene.sceneReady = true
        }
    }

    function showState(state) {
        nextStep = null
        sceneReady = true
        auth.resetPasswordResetState()
        panel.reset()
        findChild("emailField").text = panel.demoEmail
        if (state === "email")
            return
        findChild("sendCodeButton").clicked()
        afterAnswer(function() {
            if (state === "wrongCode") {
                findChild("codeField").text = "000000"
                findChild("verifyButton").clicked()
                afterAnswer(function() {})
                return
            }
            findChild("codeField").text = panel.resetCode(panel.demoEmail)
            findChild("verifyButton").clicked()
            afterAnswer(function() {
                findChild("passwordField").text = "Nuvrel-2026"
                findChild("confirmPasswordField").text = state === "password" ? "Nuvrel-20" : "Nuvrel-2026"
                view.passwordsVisible = state === "password"
                if (state === "unknown")
                    panel.dropAfterActing("/v1/auth/reset", 1)
                if (state === "completed" || state === "unknown") {
                    findChild("resetButton").clicked()
                    afterAnswer(function() {})
                }
            })
        })
    }

    title: Translations.t("reset_password")

    ResetPasswordView {
        id: view
        anchors.fill: parent
    }
}
