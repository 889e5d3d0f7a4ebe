import QtQuick
import appclient

// The window's dialogs, update blocker and close choice, built by the
// window's layers loader behind the start-up overlay. Each is made the
// first time it is needed (the update blocker once the build may not be
// used, the others through make()) and kept from then on; until then its
// property is null.
Item {
    id: windowLayers

    readonly property var messageDialog: messageLoader.item
    readonly property var announcementDialog: announcementLoader.item
    readonly property var versionBlocker: versionBlockerLoader.item
    readonly property var closeChoiceOverlay: closeChoiceLoader.item
    readonly property var rememberCloseChoice: closeChoiceOverlay ? closeChoiceOverlay.rememberCloseChoice : null

    // The loader places this item in the window before its bindings run.
    readonly property Window mainWindow: Window.window

    // The layer of that name ("messageDialog", "announcementDialog",
    // "closeChoiceOverlay"), made now if it is not yet.
    function make(name) {
        const loader = name === "messageDialog" ? messageLoader
                     : name === "announcementDialog" ? announcementLoader
                     : name === "closeChoiceOverlay" ? closeChoiceLoader : null
        loader.active = true
        return loader.item
    }

    // Hands a link of the window's own (announcements, the update page) on;
    // what the window then says, as a message key: "" for nothing, the notice
    // when nothing on the system took it, when it does not read as a link or
    // when it would mislead.
    function openLink(url, fromAnnouncement) {
        const result = fromAnnouncement ? WebLinks.openAnnouncementUrl(url) : WebLinks.openWebUrl(url)
        return result === WebLinks.Failed ? "link_not_opened_message"
             : result === WebLinks.Malformed ? "link_malformed_message"
             : result === WebLinks.Misleading ? "link_misleading_message" : ""
    }

    // The dialogs lie in the window's pop-up layer; they are placed over
    // this item, as when it held them itself.
    Loader {
        id: messageLoader
        active: false
        sourceComponent: MessageDialog {
            parent: windowLayers
            mainWindow: windowLayers.mainWindow
        }
    }

    Loader {
        id: announcementLoader
        active: false
        sourceComponent: AnnouncementDialog {
            parent: windowLayers
            mainWindow: windowLayers.mainWindow
        }
    }

    // Kept once made: a check that passes later hides it.
    Loader {
        id: versionBlockerLoader
        anchors.fill: parent
        active: false
        sourceComponent: VersionBlocker {
            mainWindow: windowLayers.mainWindow
        }

        function follow() {
            if (versionChecker.updateRequired)
                active = true
        }

        Component.onCompleted: follow()

        Connections {
            target: versionChecker
            function onUpdateRequiredChanged() { versionBlockerLoader.follow() }
        }
    }

    Loader {
        id: closeChoiceLoader
        active: false
        sourceComponent: CloseChoiceOverlay {
            parent: windowLayers
            mainWindow: windowLayers.mainWindow
        }
    }
}
