import QtQuick
import QtQuick.Window
import Qt.labs.settings

// The one application window. It keeps itself behind the start-up gate (the
// minimum-version check, then the session set-up), hosts the section frame,
// and owns the window-wide layers: the start-up loading overlay, the update
// blocker, the notice and announcement dialogs and the close-choice popup.
Window {
    id: mainWindow
    objectName: "mainWindow"

    visible: true
    title: appInfo.name
    color: Theme.appBackgroundColor

    width: savedDesktopWidth
    height: savedDesktopHeight
    minimumWidth: desktopMinWidth
    minimumHeight: desktopMinHeight
    maximumWidth: desktopMaxWidth
    maximumHeight: desktopMaxHeight

    readonly property bool isMobile: Qt.platform.os === "android" || Qt.platform.os === "ios"

    // Size: a narrow, tall window within bounds taken from its screen.
    readonly property int desktopPreferredWidth: 400
    readonly property int desktopPreferredHeight: 760
    readonly property int desktopMinimumWidth: 360
    readonly property int desktopMinimumHeight: 560
    readonly property int desktopMaximumWidth: 480
    readonly property int availableScreenWidth: Math.max(Screen.desktopAvailableWidth || 0, Screen.width || 0,
                                                         desktopPreferredWidth)
    readonly property int availableScreenHeight: Math.max(Screen.desktopAvailableHeight || 0, Screen.height || 0,
                                                          desktopPreferredHeight)
    readonly property int desktopMaxWidth: Math.max(1, Math.min(desktopMaximumWidth, availableScreenWidth))
    readonly property int desktopMaxHeight: Math.max(1, availableScreenHeight)
    readonly property int desktopMinWidth: Math.min(desktopMinimumWidth, desktopMaxWidth)
    readonly property int desktopMinHeight: Math.min(desktopMinimumHeight, desktopMaxHeight)
    readonly property int desktopWidth: fittedWindowSize(desktopPreferredWidth, desktopMinWidth, desktopMaxWidth)
    readonly property int desktopHeight: fittedWindowSize(desktopPreferredHeight, desktopMinHeight, desktopMaxHeight)
    readonly property int savedDesktopWidth: sanitizedWindowSize(windowSettings.width, desktopWidth,
                                                                 desktopMinWidth, desktopMaxWidth)
    readonly property int savedDesktopHeight: sanitizedWindowSize(windowSettings.height, desktopHeight,
                                                                  desktopMinHeight, desktopMaxHeight)

    // Start-up gate.
    readonly property int minimumStartupLoadingMs: 800
    property bool startupLoadingDelayElapsed: false
    property bool sessionInitializationRequested: false

    // The automatic pop-up announcement may open only while all four hold.
    readonly property bool canShowStartupAnnouncement: startupLoadingDelayElapsed
                                                       && versionChecker.canUseApp
                                                       && !auth.isInitializing
                                                       && mainContentLoader.status === Loader.Ready
                                                       && mainContentLoader.item.canShowStartupAnnouncement
    property var activeAnnouncement: ({})
    property int lastPopupAnnouncementId: 0

    // True while the program still sets up what the first frame does not
    // need (the fonts among it): the frame and the layers are built after
    // that, and whoever needs a layer sooner asks for it at once.
    property bool startupWorkPending: false
    signal startupWorkNeeded()

    property string selectedCloseBehavior: "tray"
    // Exists so that its change handler resends the tray texts.
    property string trayMenuLanguage: Translations.currentLanguage
    property bool windowSizeInitialized: false

    // --- Start-up gate and tray texts ---

    function initializeSessionWhenAllowed() {
        if (sessionInitializationRequested || !versionChecker.canUseApp)
            return
        // Set first: the set-up may wait in a nested event loop, where a
        // second call must find it already asked for.
        sessionInitializationRequested = true
        auth.initializeSession()
    }

    function updateTrayMenuTranslations() {
        if (!trayHandler.available)
            return
        const keys = ["open_app", "close_behavior", "ask_every_time", "exit_application", "minimize_to_tray"]
        let texts = {}
        for (const key of keys)
            texts[key] = Translations.t(key)
        trayHandler.setMenuTranslations(texts)
    }

    onTrayMenuLanguageChanged: updateTrayMenuTranslations()

    Component.onCompleted: {
        updateTrayMenuTranslations()
        versionChecker.checkMinimumSupportedVersion()
        initializeSessionWhenAllowed()
        windowSizeInitialized = true
    }

    // --- Size ---

    function fittedWindowSize(preferred, minimum, maximum) {
        return Math.max(minimum, Math.min(preferred, maximum))
    }

    function sanitizedWindowSize(value, fallback, minimum, maximum) {
        const size = Number(value)
        if (!isFinite(size) || size < minimum || size > maximum)
            return fallback
        return Math.round(size)
    }

    function saveWindowSize() {
        if (!windowSizeInitialized)
            return
        const savedWidth = Math.round(mainWindow.width)
        const savedHeight = Math.round(mainWindow.height)
        // Written through at once; the properties alone would wait in the
        // settings object's cache.
        windowSettings.width = savedWidth
        windowSettings.height = savedHeight
        windowSettings.setValue("width", savedWidth)
        windowSettings.setValue("height", savedHeight)
        windowSettings.sync()
    }

    onWidthChanged: {
        if (windowSizeInitialized)
            windowSizeSaveTimer.restart()
    }
    onHeightChanged: {
        if (windowSizeInitialized)
            windowSizeSaveTimer.restart()
    }

    // --- Notice dialog ---

    // The holder of the dialogs and popups of the window, built now if it is
    // still held or being built.
    function windowLayers() {
        if (startupWorkPending)
            startupWorkNeeded()
        windowLayersLoader.asynchronous = false
        return windowLayersLoader.item
    }

    // One of the window's dialogs and popups, made now if it is not yet.
    function windowLayer(name) {
        return windowLayers().make(name)
    }

    // An address, when given, is shown to be copied.
    function showMessage(title, text, address) {
        const dialog = windowLayer("messageDialog")
        dialog.messageTitle = title ? title : Translations.t("notice")
        dialog.messageText = text ? text : ""
        dialog.messageAddress = address ? address : ""
        dialog.open()
    }

    // Hands a link of the window's own (announcements, the update page) on;
    // one that nothing on the system took is shown to be opened by hand, and
    // one that does not read as a link is said to be so.
    function openLink(url, fromAnnouncement) {
        const notice = windowLayers().openLink(url, fromAnnouncement)
        if (notice !== "")
            showMessage(Translations.t("link_not_opened_title"), Translations.t(notice),
                        notice === "link_not_opened_message" ? url : "")
    }

    // --- Pop-up announcement ---

    function maybeOpenAnnouncementDialog() {
        if (!canShowStartupAnnouncement || announcement.popupAnnouncementCount <= 0)
            return
        const dialog = windowLayers().announcementDialog
        if (dialog && dialog.visible)
            return
        announcementOpenTimer.restart()
    }

    function openAnnouncementDialog(force) {
        if (!canShowStartupAnnouncement || announcement.popupAnnouncementCount <= 0)
            return
        const item = announcement.getPopupAnnouncement(0)
        if (!item || item.id === undefined || item.id === null)
            return
        if (!force && item.id === lastPopupAnnouncementId)
            return
        lastPopupAnnouncementId = item.id
        showAnnouncementDialog(item)
    }

    function showAnnouncementDialog(item) {
        if (!item)
            return
        // Made before it is given the body: laid out first with one, its
        // height and its body's width would wait on each other.
        const dialog = windowLayer("announcementDialog")
        activeAnnouncement = item
        dialog.open()
    }

    onCanShowStartupAnnouncementChanged: maybeOpenAnnouncementDialog()

    // --- Close behaviour ---

    function restoreFromSystemTray() {
        dismissCloseChoiceOverlay()
        mainWindow.show()
        mainWindow.visibility = Window.Windowed
        mainWindow.raise()
        mainWindow.requestActivate()
    }

    function minimizeToSystemTray() {
        dismissCloseChoiceOverlay()
        trayHandler.minimizeToTray()
        mainWindow.hide()
    }

    function openCloseChoiceOverlay() {
        selectedCloseBehavior = "tray"
        const choice = windowLayer("closeChoiceOverlay")
        choice.rememberCloseChoice.checked = false
        choice.open()
    }

    function dismissCloseChoiceOverlay() {
        const choice = windowLayers().closeChoiceOverlay
        if (choice)
            choice.close()
    }

    function applyCloseChoice() {
        const behavior = selectedCloseBehavior === "exit" ? "exit" : "tray"
        // Stored before acting, so a remembered "exit" is saved before quitting.
        if (windowLayer("closeChoiceOverlay").rememberCloseChoice.checked)
            trayHandler.closeBehavior = behavior
        if (behavior === "exit") {
            trayHandler.exitApplication()
            return
        }
        minimizeToSystemTray()
    }

    onClosing: function(close) {
        // A size changed just before is kept, whatever the close does next:
        // a program that ends now would never save it.
        if (windowSizeSaveTimer.running) {
            windowSizeSaveTimer.stop()
            saveWindowSize()
        }
        // Without a tray there is nowhere to hide: the window closes and the
        // program ends with it.
        if (!trayHandler.available) {
            close.accepted = true
            return
        }
        close.accepted = false
        if (trayHandler.exitRequested || versionChecker.updateRequired) {
            trayHandler.exitApplication()
            return
        }
        if (trayHandler.closeBehavior === "exit") {
            trayHandler.exitApplication()
            return
        }
        if (trayHandler.closeBehavior === "tray") {
            minimizeToSystemTray()
            return
        }
        openCloseChoiceOverlay()
    }

    // --- Children, in layer-table order ---

    Settings {
        id: windowSettings
        category: "Window"
        fileName: typeof appInfo !== "undefined" && appInfo && appInfo.settingsFilePath
                  ? appInfo.settingsFilePath : ""
        property int width: 0
        property int height: 0
    }

    Connections {
        target: announcement
        function onPopupAnnouncementsChanged() { mainWindow.maybeOpenAnnouncementDialog() }
    }

    Connections {
        target: auth
        function onIsInitializingChanged() { mainWindow.maybeOpenAnnouncementDialog() }
    }

    PageLoadingOverlay {
        id: loadingOverlay
        objectName: "loadingOverlay"
        z: 100
        active: versionChecker.isChecking
                || (!versionChecker.checked && !versionChecker.updateRequired)
                || auth.isInitializing
                || !mainWindow.startupLoadingDelayElapsed
                || mainContentLoader.status !== Loader.Ready
                || windowLayersLoader.status !== Loader.Ready
        backgroundColor: Theme.appBackgroundColor
    }

    // Built behind the start-up overlay, over the first frames, so the
    // window draws at once; hidden until whole, as a half-built item shows
    // its defaults.
    Loader {
        id: mainContentLoader
        objectName: "mainContentLoader"
        anchors.fill: parent
        active: !mainWindow.startupWorkPending
        asynchronous: true
        visible: versionChecker.canUseApp && status === Loader.Ready
        enabled: versionChecker.canUseApp
        // By address, so that the window's first frame waits for none of the
        // frame's documents and modules.
        source: "frame/MainView.qml"
    }

    Connections {
        target: mainContentLoader.item
        function onShowMessage(title, text) { mainWindow.showMessage(title, text) }
        function onAnnouncementSelected(item) { mainWindow.showAnnouncementDialog(item) }
    }

    // The window's dialogs, update blocker and close choice: built behind
    // the start-up overlay after the first frame. windowLayers() finishes
    // them at once for whoever needs one sooner.
    Loader {
        id: windowLayersLoader
        objectName: "windowLayersLoader"
        anchors.fill: parent
        z: 1000
        active: !mainWindow.startupWorkPending
        asynchronous: true
        visible: status === Loader.Ready
        source: "frame/WindowLayers.qml"
    }

    Connections {
        target: versionChecker
        function onCanUseAppChanged() { mainWindow.initializeSessionWhenAllowed() }
    }

    Timer {
        id: startupLoadingTimer
        objectName: "startupLoadingTimer"
        interval: mainWindow.minimumStartupLoadingMs
        running: true
        repeat: false
        onTriggered: {
            mainWindow.startupLoadingDelayElapsed = true
            mainWindow.maybeOpenAnnouncementDialog()
        }
    }

    Timer {
        id: announcementOpenTimer
        objectName: "announcementOpenTimer"
        interval: 300
        repeat: false
        onTriggered: mainWindow.openAnnouncementDialog(false)
    }

    Timer {
        id: windowSizeSaveTimer
        objectName: "windowSizeSaveTimer"
        interval: 250
        repeat: false
        onTriggered: mainWindow.saveWindowSize()
    }

    Connections {
        target: trayHandler
        function onShowWindowRequested() { mainWindow.restoreFromSystemTray() }
    }
}
