import QtQuick
import appclient
import "../parts"

// The flash message over a page, in its looks, and with one of the window's
// longest messages in each language.
MockPage {
    id: scene

    readonly property var sceneStates: ["success", "failure", "titleOnly", "long", "replyNotShown"]

    function showState(state) {
        if (state === "success")
            flash.showSuccess("Plan claimed", "Your free plan is active for 24 hours.")
        else if (state === "failure")
            flash.showError("Session expired", "Please sign in again to continue.")
        else if (state === "replyNotShown")
            flash.showError(Translations.t("reply_to_ticket_title").arg(12),
                            Translations.t("error_reply_not_shown"))
        else if (state === "titleOnly")
            flash.showSuccess("Copied to the clipboard", "")
        else
            flash.showError("Something took far longer than it should have, and the title goes on to a second line and beyond",
                            "The message under it goes on as well: it wraps, and wraps again, and however many lines it takes it is shown whole, as the panel's words come bounded and the window's own are written to be read.")
    }

    title: "Flash message"

    FlashMessage {
        id: flash
        anchors.horizontalCenter: parent.horizontalCenter
        z: 80
        displayDuration: 60000
    }
}
