import QtQuick
import appclient
import "../parts/SceneItems.js" as SceneItems

// The side menu as it slides over the window: signed out with its locked
// rows; signed in with the subscription's expiry on the connection page
// and on the language page, and before the list is read (on its way, or
// failed); an address too long for the menu; a row with the focus from the
// keys.
Rectangle {
    id: scene

    readonly property var sceneStates: ["signedOut", "signedIn", "signedInLanguage", "listLoading", "listFailed",
                                        "longAddress", "focusedRow"]
    property bool sceneReady: false
    property string addressShown: auth.userEmail

    color: Theme.contentBackgroundColor

    function showState(state) {
        // A list held back for the picture before goes now.
        panel.releaseHeldAnswers()
        if (state === "signedOut") {
            auth.logout()
            sceneReady = true
            return
        }
        sceneReady = false
        if (state === "listLoading" || state === "listFailed") {
            auth.logout()
            panel.injectFault("/v1/public/user/subscribe", state === "listLoading" ? {held: true, times: 1}
                                                                                  : {status: 500, times: 1})
            SceneItems.signIn(auth, panel.demoEmail, panel.demoPassword, () => {
                subscribeHandler.fetchNodes()
                sceneReady = state === "listLoading"
            })
            return
        }
        SceneItems.signIn(auth, panel.demoEmail, panel.demoPassword, () => arrange(state))
    }

    function arrange(state) {
        if (state === "signedInLanguage")
            menu.currentSection = 4
        if (state === "longAddress")
            addressShown = "a.rather.long.address.of.someone@subscribers.nuvrel.example"
        if (state === "focusedRow")
            SceneItems.named(menu, "storeButton").forceActiveFocus(Qt.TabFocusReason)
        if (subscribeHandler.subscriptionCount > 0)
            sceneReady = true
        else
            subscribeHandler.fetchNodes()
    }

    Connections {
        target: subscribeHandler
        function onNodesFetched() { scene.sceneReady = true }
        function onFetchFailed() { scene.sceneReady = true }
    }

    MenuPage {
        id: menu
        anchors.fill: parent
        anchors.margins: 12
        isLoggedIn: auth.isLoggedIn
        userEmail: scene.addressShown
    }
}
