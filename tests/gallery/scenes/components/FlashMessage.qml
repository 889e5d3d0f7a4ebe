import QtQuick
import appclient
import "../parts"

// The flash message over a page, in its looks.
MockPage {
    id: scene

    readonly property var sceneStates: ["success", "failure", "titleOnly", "long"]

    function showState(state) {
        if (state === "success")
            flash.showSuccess("Plan claimed", "Your free plan is active for 24 hours.")
        else if (state === "failure")
            flash.showError("Session expired", "Please sign in again to continue.")
        else if (state === "titleOnly")
            flash.showSuccess("Copied to the clipboard", "")
        else
            flash.showError("Something took far longer than it should have, and the title goes on to a second line and beyond",
                            "The message under it goes on as well: it wraps, and wraps again, and once it reaches its third line it stops with an ellipsis however much more there is to say.")
    }

    title: "Flash message"

    FlashMessage {
        id: flash
        anchors.horizontalCenter: parent.horizontalCenter
        z: 80
        displayDuration: 60000
    }
}
