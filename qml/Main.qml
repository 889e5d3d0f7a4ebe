import QtQuick
import QtQuick.Window
import QtQuick.Controls as Controls
import QtQuick.Layouts
import Qt.labs.settings
import "WebLinks.js" as WebLinks
import "AnnouncementBody.js" as AnnouncementBody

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

    // The dialogs and popups of the window, finished now if they are still
    // being built.
    function windowLayers() {
        windowLayersLoader.asynchronous = false
        return windowLayersLoader.item
    }

    // An address, when given, is shown to be copied.
    function showMessage(title, text, address) {
        const dialog = windowLayers().messageDialog
        dialog.messageTitle = title ? title : Translations.t("notice")
        dialog.messageText = text ? text : ""
        dialog.messageAddress = address ? address : ""
        dialog.open()
    }

    // Hands a link of the window's own (announcements, the update page) on;
    // one that nothing on the system took is shown to be opened by hand.
    function openLink(url, fromAnnouncement) {
        const result = fromAnnouncement ? WebLinks.openAnnouncementUrl(url) : WebLinks.openWebUrl(url)
        if (result === WebLinks.Failed)
            showMessage(Translations.t("link_not_opened_title"), Translations.t("link_not_opened_message"), url)
    }

    // --- Pop-up announcement ---

    function announcementTitle(item, fallback) {
        if (item && item.title !== undefined && item.title !== null) {
            const title = String(item.title).trim()
            if (title !== "")
                return AnnouncementBody.title(title)
        }
        return fallback
    }

    function maybeOpenAnnouncementDialog() {
        if (!canShowStartupAnnouncement || announcement.popupAnnouncementCount <= 0
                || windowLayers().announcementDialog.visible)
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
        activeAnnouncement = item
        lastPopupAnnouncementId = item.id
        windowLayers().announcementDialog.open()
    }

    function showAnnouncementDialog(item) {
        if (!item)
            return
        activeAnnouncement = item
        windowLayers().announcementDialog.open()
    }

    onCanShowStartupAnnouncementChanged: maybeOpenAnnouncementDialog()

    // --- Close behaviour ---

    function restoreFromSystemTray() {
        windowLayers().closeChoiceOverlay.close()
        mainWindow.show()
        mainWindow.visibility = Window.Windowed
        mainWindow.raise()
        mainWindow.requestActivate()
    }

    function minimizeToSystemTray() {
        windowLayers().closeChoiceOverlay.close()
        trayHandler.minimizeToTray()
        mainWindow.hide()
    }

    function openCloseChoiceOverlay() {
        selectedCloseBehavior = "tray"
        windowLayers().rememberCloseChoice.checked = false
        windowLayers().closeChoiceOverlay.open()
    }

    function dismissCloseChoiceOverlay() {
        windowLayers().closeChoiceOverlay.close()
    }

    function applyCloseChoice() {
        const behavior = selectedCloseBehavior === "exit" ? "exit" : "tray"
        // Stored before acting, so a remembered "exit" is saved before quitting.
        if (windowLayers().rememberCloseChoice.checked)
            trayHandler.closeBehavior = behavior
        if (behavior === "exit") {
            trayHandler.exitApplication()
            return
        }
        minimizeToSystemTray()
    }

    onClosing: function(close) {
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

    // --- Pieces the window's cards share ---

    // The look of every card of the window: blocker, dialogs, close choice.
    component WindowCard: Rectangle {
        radius: Theme.menuItemRadius
        color: Theme.elevatedSurfaceColor
        border.width: 1
        border.color: Theme.hairlineColor
    }

    // The close button of a card: a tinted cross on a fill that follows the
    // pointer.
    component CardCloseButton: Item {
        id: closeButton

        property alias areaName: closeArea.objectName
        property int iconSize: 22
        property bool animated: false
        readonly property bool hovered: closeArea.containsMouse
        readonly property bool down: closeArea.pressed

        signal clicked()

        Rectangle {
            anchors.fill: parent
            radius: Theme.menuItemRadius
            color: closeButton.down ? Theme.activeBackgroundColor
                 : closeButton.hovered ? Theme.hoverBackgroundColor : "transparent"
            Behavior on color {
                enabled: closeButton.animated
                ColorAnimation { duration: 120 }
            }
        }

        AppIcon {
            anchors.centerIn: parent
            width: closeButton.iconSize
            height: closeButton.iconSize
            source: "qrc:/icons/close.svg"
            tint: Theme.iconColor
        }

        MouseArea {
            id: closeArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: closeButton.clicked()
        }
    }

    // A choice of the close-choice popup: a ring with a dot when chosen.
    component CloseOption: Controls.RadioButton {
        id: option

        Layout.fillWidth: true
        Layout.preferredHeight: 44
        hoverEnabled: true

        background: Rectangle {
            radius: Theme.menuItemRadius
            color: option.down || option.hovered ? Theme.hoverBackgroundColor : "transparent"
            Behavior on color {
                ColorAnimation { duration: 120 }
            }
        }

        indicator: Item {
            implicitWidth: 0
            implicitHeight: 0
        }

        contentItem: Item {
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    radius: width / 2
                    color: Theme.contentBackgroundColor
                    border.width: 2
                    border.color: option.checked ? Theme.accentColor : Theme.dividerColor

                    Rectangle {
                        anchors.centerIn: parent
                        width: 10
                        height: 10
                        radius: width / 2
                        color: Theme.accentColor
                        visible: option.checked
                    }
                }

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 30
                    text: option.text
                    textFormat: Text.PlainText
                    color: option.checked ? Theme.accentColor : Theme.textColor
                    font.pixelSize: Theme.bodyFontSize
                    font.weight: option.checked ? Theme.emphasisFontWeight : Theme.bodyFontWeight
                    elide: Text.ElideRight
                }
            }
        }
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
        asynchronous: true
        visible: versionChecker.canUseApp && status === Loader.Ready
        enabled: versionChecker.canUseApp
        sourceComponent: MainView {
            id: mainContent
            objectName: "mainContent"
            onShowMessage: (title, text) => mainWindow.showMessage(title, text)
            onAnnouncementSelected: item => mainWindow.showAnnouncementDialog(item)
        }
    }

    // The window's dialogs, update blocker and close choice: built behind
    // the start-up overlay after the first frame. windowLayers() finishes
    // them at once for whoever needs one sooner.
    Loader {
        id: windowLayersLoader
        objectName: "windowLayersLoader"
        anchors.fill: parent
        z: 1000
        asynchronous: true
        visible: status === Loader.Ready
        sourceComponent: Item {
            property alias messageDialog: messageDialog
            property alias announcementDialog: announcementDialog
            property alias closeChoiceOverlay: closeChoiceOverlay
            property alias rememberCloseChoice: rememberCloseChoice

            // The window's one general message box.
            Controls.Dialog {
                id: messageDialog
                objectName: "messageDialog"

                property string messageTitle: Translations.t("notice")
                property string messageText: ""
                property string messageAddress: ""

                modal: true
                closePolicy: Controls.Popup.CloseOnEscape | Controls.Popup.CloseOnPressOutside
                // On whole pixels, as the announcement dialog below: a second
                // message changes its height in place.
                x: Math.round((parent.width - width) / 2)
                y: Math.round((parent.height - height) / 2)
                width: Math.min(mainWindow.width - 36, 340)
                implicitHeight: messageLayout.implicitHeight
                padding: 0
                background: WindowCard {}

                contentItem: ColumnLayout {
                    id: messageLayout
                    spacing: 0

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 20
                        Layout.rightMargin: 12
                        Layout.topMargin: 16
                        Layout.bottomMargin: 14
                        spacing: 10

                        Text {
                            objectName: "messageTitle"
                            Layout.fillWidth: true
                            text: messageDialog.messageTitle
                            textFormat: Text.PlainText
                            color: Theme.textColor
                            font.pixelSize: Theme.emphasisFontSize
                            font.weight: Theme.emphasisFontWeight
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            verticalAlignment: Text.AlignVCenter
                        }

                        CardCloseButton {
                            id: messageCloseX
                            objectName: "messageCloseX"
                            areaName: "messageCloseMouseArea"
                            Layout.preferredWidth: 40
                            Layout.preferredHeight: 40
                            onClicked: messageDialog.close()
                        }
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: Theme.dividerColor
                    }

                    Text {
                        objectName: "messageText"
                        Layout.fillWidth: true
                        Layout.leftMargin: 20
                        Layout.rightMargin: 20
                        Layout.topMargin: 18
                        Layout.bottomMargin: 18
                        text: messageDialog.messageText
                        textFormat: Text.PlainText
                        color: Theme.mutedTextColor
                        font.pixelSize: Theme.bodyFontSize
                        lineHeight: 1.25
                        wrapMode: Text.WordWrap
                    }

                    LinkAddressBox {
                        objectName: "messageAddress"
                        Layout.fillWidth: true
                        Layout.leftMargin: 20
                        Layout.rightMargin: 20
                        Layout.bottomMargin: 18
                        address: messageDialog.messageAddress
                    }

                    FilledButton {
                        id: messageOkButton
                        objectName: "messageOkButton"
                        Layout.fillWidth: true
                        Layout.leftMargin: 20
                        Layout.rightMargin: 20
                        Layout.bottomMargin: 18
                        Layout.preferredHeight: 44
                        text: Translations.t("ok")
                        onClicked: messageDialog.close()
                    }
                }
            }

            // One announcement: its title, and its content as the panel's rich text.
            Controls.Dialog {
                id: announcementDialog
                objectName: "announcementDialog"

                modal: true
                // Centred on whole pixels: its height follows the content, and the
                // software scene graph drops one-pixel lines (the divider, the
                // links' underlines) that land between two rows.
                x: Math.round((parent.width - width) / 2)
                y: Math.round((parent.height - height) / 2)
                width: Math.min(mainWindow.width - 36, 360)
                // The content column's height, summed here: the column's own
                // implicit height comes out a pixel short of its rows, which would
                // leave short content scrollable.
                implicitHeight: Math.min(mainWindow.height * 0.8,
                                         announcementHeader.implicitHeight + 16 + 14 + announcementDivider.height
                                         + announcementFlick.Layout.preferredHeight)
                padding: 0
                background: WindowCard {}

                contentItem: ColumnLayout {
                    id: announcementLayout
                    spacing: 0

                    RowLayout {
                        id: announcementHeader
                        Layout.fillWidth: true
                        Layout.leftMargin: 20
                        Layout.rightMargin: 12
                        Layout.topMargin: 16
                        Layout.bottomMargin: 14
                        spacing: 10

                        Text {
                            objectName: "announcementTitle"
                            Layout.fillWidth: true
                            text: mainWindow.announcementTitle(mainWindow.activeAnnouncement, Translations.t("notice"))
                            textFormat: Text.PlainText
                            color: Theme.textColor
                            font.pixelSize: Theme.emphasisFontSize
                            font.weight: Theme.emphasisFontWeight
                            wrapMode: Text.WordWrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                        }

                        CardCloseButton {
                            id: announcementCloseX
                            objectName: "announcementCloseX"
                            areaName: "closeMouseArea"
                            Layout.preferredWidth: 40
                            Layout.preferredHeight: 40
                            onClicked: announcementDialog.close()
                        }
                    }

                    Rectangle {
                        id: announcementDivider
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: Theme.dividerColor
                    }

                    Flickable {
                        id: announcementFlick
                        objectName: "announcementFlick"
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(
                            Math.max(96, mainWindow.height * 0.8 - announcementHeader.implicitHeight - 16 - 14
                                         - announcementDivider.height),
                            announcementContentArea.height)
                        clip: true
                        contentWidth: width
                        contentHeight: announcementContentArea.height
                        interactive: contentHeight > height
                        boundsBehavior: Flickable.StopAtBounds
                        flickableDirection: Flickable.VerticalFlick

                        Item {
                            id: announcementContentArea
                            width: announcementFlick.width
                            // Whole pixels, as the layout gives the scroll area: short
                            // content must not scroll by a fraction.
                            height: Math.ceil(announcementContent.implicitHeight + 52)

                            Text {
                                id: announcementContent
                                objectName: "announcementContent"
                                x: 20
                                y: 18
                                width: announcementContentArea.width - 40
                                // Plain and cut when too big or too deeply built to lay
                                // out as rich text at once.
                                readonly property var body: AnnouncementBody.shown(
                                    mainWindow.activeAnnouncement && mainWindow.activeAnnouncement.content
                                    ? mainWindow.activeAnnouncement.content : "")
                                textFormat: body.rich ? Text.RichText : Text.PlainText
                                // Rich text takes its link colour from a style sheet,
                                // not from linkColor.
                                text: !body.rich || body.text === "" ? body.text
                                      : "<style>a { color: " + Theme.accentColor + "; }</style>" + body.text
                                wrapMode: Text.WordWrap
                                color: Theme.mutedTextColor
                                linkColor: Theme.accentColor
                                font.pixelSize: Theme.bodyFontSize
                                lineHeight: 1.25
                                onLinkActivated: link => mainWindow.openLink(link, true)

                                HoverHandler {
                                    cursorShape: announcementContent.hoveredLink !== "" ? Qt.PointingHandCursor
                                                                                        : Qt.ArrowCursor
                                }
                            }
                        }
                    }
                }
            }

            // Over everything while this build may not be used: too old, or the
            // check failed.
            Item {
                id: versionBlocker
                objectName: "versionBlocker"
                anchors.fill: parent
                z: 1000
                visible: versionChecker.updateRequired

                property string downloadUrl: versionChecker.updateUrl
                readonly property bool checkFailed: versionChecker.errorMessage.length > 0

                Rectangle {
                    anchors.fill: parent
                    color: Theme.appBackgroundColor
                }

                MouseArea {
                    anchors.fill: parent
                    enabled: versionBlocker.visible
                    acceptedButtons: Qt.AllButtons
                    hoverEnabled: true
                    preventStealing: true
                }

                WindowCard {
                    objectName: "versionBlockerCard"
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 36, 340)
                    height: implicitHeight
                    implicitHeight: versionBlockerLayout.implicitHeight + 36

                    ColumnLayout {
                        id: versionBlockerLayout
                        anchors.fill: parent
                        anchors.margins: 18
                        spacing: 14

                        Text {
                            objectName: "versionBlockerTitle"
                            Layout.fillWidth: true
                            text: versionBlocker.checkFailed ? Translations.t("version_check_failed_title")
                                                             : Translations.t("update_required_title")
                            textFormat: Text.PlainText
                            color: Theme.textColor
                            font.pixelSize: Theme.emphasisFontSize
                            font.weight: Theme.emphasisFontWeight
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                        }

                        Text {
                            objectName: "versionBlockerMessage"
                            Layout.fillWidth: true
                            text: versionBlocker.checkFailed ? Translations.t("version_check_failed_message")
                                                             : Translations.t("update_required_message")
                            textFormat: Text.PlainText
                            color: Theme.mutedTextColor
                            font.pixelSize: Theme.bodyFontSize
                            lineHeight: 1.25
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                        }

                        Text {
                            objectName: "versionBlockerDetails"
                            Layout.fillWidth: true
                            text: {
                                let details = Translations.t("current_version_label") + ": " + versionChecker.currentVersion
                                if (versionChecker.minimumVersion !== "")
                                    details += "\n" + Translations.t("minimum_version_label") + ": "
                                               + versionChecker.minimumVersion
                                return details
                            }
                            textFormat: Text.PlainText
                            color: Theme.mutedTextColor
                            font.pixelSize: Theme.captionFontSize
                            lineHeight: 1.25
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                        }

                        Controls.Button {
                            id: downloadButton
                            objectName: "downloadButton"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 42
                            visible: versionBlocker.downloadUrl !== ""
                            enabled: visible
                            text: Translations.t("update_download_link")
                            hoverEnabled: true

                            property bool pointerHovered: false
                            readonly property bool filled: down || pointerHovered
                            readonly property color onAccentColor: Theme.darkMode ? "#0b1322" : "white"

                            HoverHandler {
                                cursorShape: Qt.PointingHandCursor
                                onHoveredChanged: downloadButton.pointerHovered = hovered
                            }

                            background: Rectangle {
                                radius: Theme.menuItemRadius
                                border.width: 1
                                color: downloadButton.down ? Theme.accentStrongColor
                                                           : downloadButton.pointerHovered ? Theme.accentColor
                                                                                           : Theme.hoverBackgroundColor
                                border.color: downloadButton.filled ? Theme.accentColor : Theme.dividerColor
                                Behavior on color { ColorAnimation { duration: 120 } }
                                Behavior on border.color { ColorAnimation { duration: 120 } }
                            }

                            contentItem: Text {
                                text: downloadButton.text
                                textFormat: Text.PlainText
                                color: downloadButton.filled ? downloadButton.onAccentColor : Theme.accentColor
                                font.pixelSize: Theme.bodyFontSize
                                font.weight: Theme.emphasisFontWeight
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                elide: Text.ElideRight
                                Behavior on color { ColorAnimation { duration: 120 } }
                            }

                            onClicked: mainWindow.openLink(versionBlocker.downloadUrl, false)
                        }

                        FilledButton {
                            id: exitButton
                            objectName: "exitButton"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 44
                            text: Translations.t("ok")
                            labelElide: Text.ElideNone
                            onClicked: {
                                if (trayHandler.available)
                                    trayHandler.exitApplication()
                                else
                                    versionChecker.exitApplication()
                            }
                        }
                    }
                }
            }

            // Asks whether closing hides the window to the tray or ends the program.
            Controls.Popup {
                id: closeChoiceOverlay
                objectName: "closeChoiceOverlay"
                parent: Controls.Overlay.overlay
                x: 0
                y: 0
                width: mainWindow.width
                height: mainWindow.height
                modal: true
                focus: true
                padding: 0
                closePolicy: Controls.Popup.NoAutoClose
                z: 100000
                enter: null
                exit: null
                background: Rectangle { color: Theme.appBackgroundColor }

                contentItem: Item {
                    // Keeps every press and hover away from what lies beneath.
                    MouseArea {
                        anchors.fill: parent
                        enabled: closeChoiceOverlay.visible
                        acceptedButtons: Qt.AllButtons
                        hoverEnabled: true
                        preventStealing: true
                    }

                    WindowCard {
                        objectName: "closeChoiceCard"
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 36, 344)
                        height: implicitHeight
                        implicitHeight: closeChoiceLayout.implicitHeight + 36

                        ColumnLayout {
                            id: closeChoiceLayout
                            anchors.fill: parent
                            anchors.margins: 18
                            spacing: 14

                            Item {
                                Layout.fillWidth: true
                                Layout.preferredHeight: Math.max(36, closeChoiceTitle.implicitHeight)

                                Text {
                                    id: closeChoiceTitle
                                    objectName: "closeChoiceTitle"
                                    anchors.centerIn: parent
                                    width: parent.width - 80
                                    text: Translations.t("close_behavior")
                                    textFormat: Text.PlainText
                                    color: Theme.textColor
                                    font.pixelSize: Theme.emphasisFontSize
                                    font.weight: Theme.emphasisFontWeight
                                    horizontalAlignment: Text.AlignHCenter
                                    wrapMode: Text.WordWrap
                                }

                                CardCloseButton {
                                    id: closeChoiceDismissButton
                                    objectName: "closeChoiceDismissButton"
                                    areaName: "closeChoiceDismissMouseArea"
                                    width: 36
                                    height: 36
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    iconSize: 18
                                    animated: true
                                    onClicked: mainWindow.dismissCloseChoiceOverlay()
                                }
                            }

                            CloseOption {
                                id: minimizeToTrayOption
                                objectName: "minimizeToTrayOption"
                                checked: mainWindow.selectedCloseBehavior === "tray"
                                onClicked: mainWindow.selectedCloseBehavior = "tray"
                                text: Translations.t("minimize_to_tray")
                            }

                            CloseOption {
                                id: exitAppOption
                                objectName: "exitAppOption"
                                checked: mainWindow.selectedCloseBehavior === "exit"
                                onClicked: mainWindow.selectedCloseBehavior = "exit"
                                text: Translations.t("exit_application")
                            }

                            Controls.CheckBox {
                                id: rememberCloseChoice
                                objectName: "rememberCloseChoice"
                                Layout.fillWidth: true
                                Layout.topMargin: 2
                                text: Translations.t("remember_close_choice")
                                checked: false
                                hoverEnabled: true

                                indicator: Rectangle {
                                    implicitWidth: 20
                                    implicitHeight: 20
                                    x: 18
                                    y: (rememberCloseChoice.height - height) / 2
                                    radius: 5
                                    color: rememberCloseChoice.checked ? Theme.accentColor : Theme.contentBackgroundColor
                                    border.width: 1
                                    border.color: rememberCloseChoice.checked ? Theme.accentColor : Theme.dividerColor

                                    AppIcon {
                                        anchors.centerIn: parent
                                        width: 14
                                        height: 14
                                        source: "qrc:/icons/check.svg"
                                        tint: Theme.darkMode ? "#0b1322" : "white"
                                        visible: rememberCloseChoice.checked
                                    }
                                }

                                contentItem: Text {
                                    text: rememberCloseChoice.text
                                    textFormat: Text.PlainText
                                    leftPadding: rememberCloseChoice.indicator.implicitWidth + 22
                                    color: Theme.mutedTextColor
                                    font.pixelSize: Theme.bodyFontSize
                                    verticalAlignment: Text.AlignVCenter
                                    wrapMode: Text.WordWrap
                                }
                            }

                            FilledButton {
                                id: closeChoiceOkButton
                                objectName: "closeChoiceOkButton"
                                Layout.fillWidth: true
                                Layout.preferredHeight: 44
                                text: Translations.t("ok")
                                onClicked: mainWindow.applyCloseChoice()
                            }
                        }
                    }
                }
            }
        }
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
