import QtQuick
import appclient

// The section frame with the page stand-ins, signed out and in, with the
// side menu closed and open, and the sign-in view.
Item {
    id: scene

    readonly property var sceneStates: ["signedOut", "signedOutMenu", "login", "signedIn", "signedInMenu"]
    readonly property int settleMs: 500
    property bool sceneReady: false

    function showState(state) {
        const signedIn = state.indexOf("signedIn") === 0
        if (signedIn && !auth.isLoggedIn)
            auth.login(panel.demoEmail, panel.demoPassword)
        else if (!signedIn)
            auth.logout()
        if (state !== "login")
            frame.clearAuthPage()
        if (state.indexOf("Menu") > 0)
            Qt.callLater(frame.showMenuPage)
        readyCheck.signedIn = signedIn
        readyCheck.start()
    }

    Timer {
        id: readyCheck
        property bool signedIn: false
        interval: 50
        repeat: true
        onTriggered: {
            if (!signedIn || (subscribeHandler.hasFetchedNodes && !subscribeHandler.isLoading)) {
                stop()
                scene.sceneReady = true
            }
        }
    }

    MainView {
        id: frame
        anchors.fill: parent
    }
}
