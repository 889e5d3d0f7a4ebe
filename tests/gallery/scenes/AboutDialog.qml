import QtQuick
import appclient

// The about box over the open side menu, as the version label opens it.
Rectangle {
    id: scene

    readonly property var sceneStates: ["overMenu"]
    readonly property int settleMs: 450

    color: Theme.contentBackgroundColor

    function showState(state) {
        auth.logout()
        about.open()
    }

    MenuPage {
        anchors.fill: parent
        anchors.margins: 12
        isLoggedIn: auth.isLoggedIn
        userEmail: auth.userEmail
    }

    AboutDialog {
        id: about
    }
}
