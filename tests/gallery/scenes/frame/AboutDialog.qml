import QtQuick
import appclient

// The about box over the open side menu, as the version label opens it;
// also with a legal page that nothing opened.
Rectangle {
    id: scene

    readonly property var sceneStates: ["overMenu", "unopenedLink"]

    color: Theme.contentBackgroundColor

    function showState(state) {
        auth.logout()
        if (state === "unopenedLink")
            about.unopenedUrl = "https://nuvrel.com/en/docs/privacy-policy"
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
