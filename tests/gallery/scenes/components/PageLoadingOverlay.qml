import QtQuick
import appclient
import "../parts"

// The page loading overlay covering the window, and the page without it.
MockPage {
    readonly property var sceneStates: ["inactive", "active"]

    function showState(state) {
        overlay.active = state === "active"
    }

    title: "Loading overlay"

    PageLoadingOverlay {
        id: overlay
    }
}
