import QtQuick
import appclient
import "../parts"
import "../parts/SceneItems.js" as SceneItems

// The registration view in its steps, walked with the real session object
// against the stand-in: the e-mail step, a refused address, the code step
// with its countdown, the password step half done, with a character it
// does not take, ready, ready with the focus from the keys on the first
// password's eye, and a registration whose answer was lost and whose
// account could not be checked.
AccountPage {
    id: scene

    readonly property var sceneStates: ["email", "refused", "code", "password", "refusedCharacter", "ready",
                                        "focusedEye", "unknown"]
    readonly property string newcomer: "newcomer@nuvrel.dev"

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

    // The first password's eye takes the keys as the password step shows,
    // after the step has given them to its first field.
    property bool eyeFocused: false

    Connections {
        target: view
        function onFirstFieldChanged() {
            if (scene.eyeFocused && view.firstField === scene.findChild("passwordField"))
                scene.findChild("visibilityKey").forceActiveFocus(Qt.TabFocusReason)
        }
    }

    function showState(state) {
        eyeFocused = state === "focusedEye"
        nextStep = null
        sceneReady = true
        auth.logout()
        auth.resetRegistrationState()
        panel.reset()
        if (state === "email") {
            findChild("emailField").text = newcomer
            return
        }
        if (state === "refused") {
            findChild("emailField").text = panel.demoEmail
            findChild("sendCodeButton").clicked()
            afterAnswer(function() {})
            return
        }
        findChild("emailField").text = newcomer
        findChild("sendCodeButton").clicked()
        afterAnswer(function() {
            if (state === "code") {
                findChild("codeField").text = "3141"
                return
            }
            findChild("codeField").text = panel.registrationCode(newcomer)
            findChild("verifyButton").clicked()
            afterAnswer(function() {
                if (state === "password") {
                    findChild("passwordField").text = "nuvrelvpn"
                    findChild("confirmPasswordField").text = "nuvrel"
                } else if (state === "refusedCharacter") {
                    findChild("passwordField").text = "Nuvrel 2026"
                    findChild("confirmPasswordField").text = "Nuvrel 2026"
                } else {
                    findChild("passwordField").text = "Nuvrel-2026"
                    findChild("confirmPasswordField").text = "Nuvrel-2026"
                    findChild("inviteCodeField").text = "NUVDEMO8"
                    if (state === "unknown") {
                        panel.dropAfterActing("/v1/auth/register", 1)
                        panel.injectFault("/v1/auth/login", {status: 502, body: "<html>bad gateway</html>",
                                                             contentType: "text/html"})
                        findChild("createButton").clicked()
                        afterAnswer(function() {})
                    }
                }
            })
        })
    }

    title: Translations.t("create_account")

    RegisterView {
        id: view
        anchors.fill: parent
    }
}
