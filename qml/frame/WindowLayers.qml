import QtQuick
import appclient

// The window's dialogs, update blocker and close choice, built by the
// window's layers loader behind the start-up overlay. The window reaches
// them through the aliases.
Item {
    id: windowLayers

    readonly property alias messageDialog: messageDialog
    readonly property alias announcementDialog: announcementDialog
    readonly property alias versionBlocker: versionBlocker
    readonly property alias closeChoiceOverlay: closeChoiceOverlay
    readonly property alias rememberCloseChoice: closeChoiceOverlay.rememberCloseChoice

    // The loader places this item in the window before its bindings run.
    readonly property Window mainWindow: Window.window

    MessageDialog {
        id: messageDialog
        mainWindow: windowLayers.mainWindow
    }

    AnnouncementDialog {
        id: announcementDialog
        mainWindow: windowLayers.mainWindow
    }

    VersionBlocker {
        id: versionBlocker
        mainWindow: windowLayers.mainWindow
    }

    CloseChoiceOverlay {
        id: closeChoiceOverlay
        mainWindow: windowLayers.mainWindow
    }
}
