import QtQuick
import appclient

// The window's own layers over the frame: the start-up overlay, the update
// blocker in its two states, the notice dialog (also with a link nothing
// opened), the demo account's pop-up announcement and the close-choice popup.
Main {
    id: scene

    readonly property var sceneStates: ["loading", "updateRequired", "checkFailed", "notice", "linkNotOpened",
                                        "announcement", "closeChoice"]
    property bool sceneReady: false
    property string shownState: ""

    readonly property var versionDocuments: ({
        "updateRequired": [JSON.stringify({min_version: "2.1.0", update_url: "https://nuvrel.com/download"}), 200],
        "checkFailed": ["<html>Service Unavailable</html>", 503]
    })

    // The window's section frame (its id is the window's own), in the
    // loader that builds it after the first frame.
    function frame() {
        for (let i = 0; i < contentItem.children.length; ++i) {
            const loaded = contentItem.children[i].item
            if (loaded && loaded.objectName === "mainContent")
                return loaded
        }
        return null
    }

    // The start-up overlay still up: the version check, the minimum time or
    // the window's layers still being built.
    function overlayActive() {
        for (let i = 0; i < contentItem.children.length; ++i) {
            if (contentItem.children[i].objectName === "loadingOverlay")
                return contentItem.children[i].active
        }
        return false
    }

    // The start-up overlay's busy indicator, drawn once it has faded in.
    function busyIndicatorShown() {
        for (let i = 0; i < contentItem.children.length; ++i) {
            const layer = contentItem.children[i]
            if (layer.objectName !== "overlayLayer" || !layer.visible)
                continue
            for (let j = 0; j < layer.children.length; ++j) {
                const child = layer.children[j]
                if (child.objectName !== "overlayBusyIndicator")
                    continue
                for (let k = 0; k < child.children.length; ++k) {
                    if (child.children[k].objectName === "overlayBusyRings")
                        return child.children[k].opacity >= 1
                }
            }
        }
        return false
    }

    function showState(state) {
        shownState = state
        panel.reset()
        // Only the announcement state shows the demo account's pop-up; the
        // others show the frame signed out.
        if (state === "announcement" && !auth.isLoggedIn) {
            auth.login(panel.demoEmail, panel.demoPassword)
        } else if (state !== "announcement") {
            lastPopupAnnouncementId = 1
            auth.logout()
            if (frame())
                frame().clearAuthPage()
        }
        if (versionDocuments[state])
            panel.setVersionDocument(versionDocuments[state][0], versionDocuments[state][1])
        if (state === "loading")
            panel.injectFault("/client/version.json", {status: 200, body: {}, delayMs: 4000, times: 2})
        sceneStep.start()
    }

    // Checks again with the state's version document once any check in
    // flight is over, then waits for what the state shows.
    Timer {
        id: sceneStep
        property bool rechecked: false
        property int checkingTicks: 0
        interval: 50
        repeat: true
        onTriggered: {
            const state = scene.shownState
            if (!rechecked) {
                if (versionChecker.isChecking)
                    return
                rechecked = true
                versionChecker.checkMinimumSupportedVersion()
                return
            }
            if (state === "loading") {
                // Long enough for the busy indicator to have faded in.
                checkingTicks = versionChecker.isChecking ? checkingTicks + 1 : 0
                scene.sceneReady = checkingTicks >= 12 && scene.busyIndicatorShown()
            } else if (versionChecker.isChecking || !versionChecker.checked) {
                return
            } else if (scene.versionDocuments[state]) {
                scene.sceneReady = !scene.overlayActive()
            } else if (scene.startupLoadingDelayElapsed && !auth.isInitializing) {
                if (state === "notice")
                    scene.showMessage(Translations.t("different_subscription"),
                                      Translations.t("different_subscription_msg"))
                else if (state === "linkNotOpened")
                    scene.showMessage(Translations.t("link_not_opened_title"), Translations.t("link_not_opened_message"),
                                      "https://help.nuvrel.com/articles/getting-started-with-nuvrel-vpn")
                else if (state === "closeChoice")
                    scene.openCloseChoiceOverlay()
                scene.sceneReady = state !== "announcement" || announcement.popupAnnouncementCount > 0
            }
            if (scene.sceneReady)
                stop()
        }
    }
}
