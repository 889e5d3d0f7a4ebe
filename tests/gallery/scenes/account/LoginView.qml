import QtQuick
import appclient
import "../parts"
import "../parts/SceneItems.js" as SceneItems

// The sign-in view: empty, filled in with the password shown, after a
// refused sign-in, after the panel refused the saved password of a session,
// which ended it, and with the focus from the keys on "Forgot Password?" and
// on the password's eye.
AccountPage {
    id: scene

    readonly property var sceneStates: ["empty", "filled", "refused", "sessionEnded", "focusedLink",
                                        "focusedEye"]

    // The ended session is told after the renewal's answer, the refusal
    // after the sign-in's.
    property bool sceneReady: true

    Connections {
        target: auth
        function onSessionExpired() { scene.sceneReady = true }
        function onLoginFailed() { scene.sceneReady = true }
    }

    function showState(state) {
        sceneReady = true
        auth.logout()
        panel.reset()
        if (state === "empty")
            return
        if (state === "focusedLink") {
            findChild("forgotLink").forceActiveFocus(Qt.TabFocusReason)
            return
        }
        if (state === "sessionEnded") {
            sceneReady = false
            SceneItems.signIn(auth, panel.demoEmail, panel.demoPassword, () => {
                panel.injectFault("/v1/auth/login", {body: {msg: "User password error"}, times: 1})
                // A refused user-facts read renews, and the refusal ends the session.
                panel.injectFault("/v1/public/user/info", {status: 401, times: 1})
                auth.refreshUserInfo()
            })
            return
        }
        findChild("emailField").text = panel.demoEmail
        findChild("passwordField").text = "nuvrel-demo"
        if (state === "focusedEye") {
            findChild("visibilityKey").forceActiveFocus(Qt.TabFocusReason)
            return
        }
        if (state === "filled") {
            view.passwordVisible = true
        } else {
            panel.injectFault("/v1/auth/login", {status: 401, body: {code: 401, msg: ""}, times: 1})
            sceneReady = false
            findChild("loginButton").clicked()
        }
    }

    function findChild(name) {
        return SceneItems.named(view, name)
    }

    title: Translations.t("login")

    LoginView {
        id: view
        anchors.fill: parent
    }
}
