import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The main window. Until the full window arrives it shows the brand, runs
// the start-up gates (the version check, then the session) and decides what
// closing the window does.
ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"
    title: appInfo.name
    width: 960
    height: 640
    minimumWidth: 720
    minimumHeight: 520
    visible: true
    color: colors.background

    readonly property QtObject colors: QtObject {
        readonly property color background: "#0f1720"
        readonly property color card: "#17222e"
        readonly property color hairline: "#26323f"
        readonly property color divider: "#3b4a5b"
        readonly property color hover: "#1f2c3a"
        readonly property color text: "#e8eef5"
        readonly property color mutedText: "#8aa0b4"
        readonly property color accent: "#4f8cff"
        readonly property color accentStrong: "#3a73e0"
        readonly property color danger: "#ff6b6b"
    }

    // English texts until the window's translations arrive.
    readonly property var texts: ({
        "open_app": "Open app",
        "close_behavior": "Close behavior",
        "ask_every_time": "Ask every time",
        "exit_application": "Exit app",
        "minimize_to_tray": "Minimize to tray",
        "remember_close_choice": "Remember my choice",
        "ok": "OK",
        "loading": "Loading…",
        "update_required": "Update required",
        "update_required_message": "This version is no longer supported. Please install the latest version to continue.",
        "version_check_failed": "Unable to verify version",
        "version_check_failed_message": "The app could not confirm that this version is still supported. Check your connection and start the app again.",
        "current_version": "Current version",
        "minimum_version": "Minimum version",
        "download_update": "Download update",
        "email": "Email",
        "password": "Password",
        "login": "Sign in",
        "logging_in": "Signing in...",
        "logout": "Sign out",
        "signed_in_as": "Signed in as",
        "my_subscriptions": "Your subscriptions",
        "no_subscriptions": "No subscriptions on this account",
        "one_country": "1 country",
        "countries": "%1 countries"
    })
    function t(key) { return texts[key] !== undefined ? texts[key] : key }

    // The version gate as the window reads it. Without a gate the window
    // stays behind the loading overlay.
    readonly property bool hasVersionChecker: typeof versionChecker !== "undefined" && versionChecker !== null
    readonly property bool canUseApp: hasVersionChecker && versionChecker.canUseApp
    readonly property bool updateRequired: hasVersionChecker && versionChecker.updateRequired
    readonly property bool versionCheckPending: !hasVersionChecker || versionChecker.isChecking
                                                || (!versionChecker.checked && !versionChecker.updateRequired)
    readonly property bool versionCheckFailed: updateRequired && versionChecker.errorMessage !== ""
    readonly property string updateUrl: hasVersionChecker && isWebPageUrl(versionChecker.updateUrl)
                                        ? versionChecker.updateUrl : ""

    property bool sessionStarted: false

    // The account as the window reads it; the window also loads without one.
    readonly property bool hasAuth: typeof auth !== "undefined" && auth !== null
    readonly property bool signedIn: hasAuth && auth.isLoggedIn
    readonly property bool hasCatalogue: typeof subscribeHandler !== "undefined" && subscribeHandler !== null
    property string signInError: ""
    property string subscriptionsError: ""
    // One map per subscription: name and country count.
    property var subscriptionRows: []

    // The option picked in the close-choice popup: "tray" or "exit".
    property string selectedCloseBehavior: "tray"

    // The update page is opened in the system browser: only a web page may
    // go there, never another URL handler.
    function isWebPageUrl(url) {
        return /^https?:\/\/[^\/?#\s]+/i.test(url)
    }

    function openUpdatePage() {
        if (updateUrl !== "")
            Qt.openUrlExternally(updateUrl)
    }

    function exitFromBlocker() {
        if (trayHandler.available)
            trayHandler.exitApplication()
        else
            versionChecker.exitApplication()
    }

    function startSessionWhenAllowed() {
        if (sessionStarted || !canUseApp)
            return
        sessionStarted = true
        if (typeof auth !== "undefined")
            auth.initializeSession()
    }

    function signIn() {
        if (!hasAuth || auth.isLoading || emailField.text.trim() === "" || passwordField.text === "")
            return
        signInError = ""
        auth.login(emailField.text.trim(), passwordField.text)
    }

    // A running connection ends with the session it belongs to.
    function signOut() {
        if (typeof service !== "undefined" && service !== null && service.isConnected)
            service.ToggleConnection()
        auth.logout()
    }

    function fetchSubscriptions() {
        subscriptionsError = ""
        if (signedIn && hasCatalogue)
            subscribeHandler.fetchNodes()
    }

    function reloadSubscriptionRows() {
        let rows = []
        for (let i = 0; hasCatalogue && i < subscribeHandler.subscriptionCount; ++i) {
            const subscription = subscribeHandler.getSubscription(i)
            rows.push({ "name": subscription.name, "nodeCount": subscription.node_count })
        }
        subscriptionRows = rows
    }

    function countriesText(count) {
        return count === 1 ? t("one_country") : t("countries").arg(count)
    }

    function sendTrayMenuTexts() {
        if (!trayHandler.available)
            return
        const keys = ["open_app", "close_behavior", "ask_every_time", "exit_application", "minimize_to_tray"]
        let translations = {}
        for (const key of keys)
            translations[key] = t(key)
        trayHandler.setMenuTranslations(translations)
    }

    function restoreFromSystemTray() {
        closeChoiceOverlay.close()
        mainWindow.show()
        mainWindow.visibility = Window.Windowed
        mainWindow.raise()
        mainWindow.requestActivate()
    }

    function minimizeToSystemTray() {
        closeChoiceOverlay.close()
        trayHandler.minimizeToTray()
        mainWindow.hide()
    }

    function openCloseChoiceOverlay() {
        selectedCloseBehavior = "tray"
        rememberCloseChoice.checked = false
        closeChoiceOverlay.open()
    }

    function dismissCloseChoiceOverlay() {
        closeChoiceOverlay.close()
    }

    function applyCloseChoice() {
        const behavior = selectedCloseBehavior === "exit" ? "exit" : "tray"
        // Stored before acting, so a remembered "exit" is saved before quitting.
        if (rememberCloseChoice.checked)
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
        if (trayHandler.exitRequested || updateRequired) {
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

    Component.onCompleted: {
        sendTrayMenuTexts()
        if (hasVersionChecker)
            versionChecker.checkMinimumSupportedVersion()
        startSessionWhenAllowed()
        reloadSubscriptionRows()
    }

    Connections {
        target: mainWindow.hasVersionChecker ? versionChecker : null
        ignoreUnknownSignals: true
        function onCanUseAppChanged() { mainWindow.startSessionWhenAllowed() }
    }

    Connections {
        target: trayHandler
        function onShowWindowRequested() { mainWindow.restoreFromSystemTray() }
    }

    Connections {
        target: mainWindow.hasAuth ? auth : null
        function onLoginFailed(error) { mainWindow.signInError = error }
        function onLoginSucceeded() { passwordField.text = "" }
        function onIsLoggedInChanged() {
            mainWindow.signInError = ""
            // After the catalogue has dropped the previous user's list on
            // this same signal.
            Qt.callLater(mainWindow.fetchSubscriptions)
        }
    }

    Connections {
        target: mainWindow.hasCatalogue ? subscribeHandler : null
        function onSubscriptionsChanged() { mainWindow.reloadSubscriptionRows() }
        function onNodesFetched() { mainWindow.reloadSubscriptionRows() }
        function onFetchFailed(error) {
            if (mainWindow.signedIn)
                mainWindow.subscriptionsError = error
        }
    }

    // The window's content: usable only once the version gate lets the user in.
    Column {
        id: content
        objectName: "content"
        anchors.centerIn: parent
        spacing: 18
        visible: mainWindow.canUseApp
        enabled: mainWindow.canUseApp

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/branding/logo.svg"
            sourceSize.width: 96
            sourceSize.height: 96
        }

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: appInfo.name
            color: mainWindow.colors.text
            font.pixelSize: 28
            font.weight: Font.Bold
        }

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "v" + appInfo.version
            color: mainWindow.colors.mutedText
            font.pixelSize: 14
        }

        // Signing in, while nobody is.
        ColumnLayout {
            id: signInForm
            objectName: "signInForm"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 320
            spacing: 12
            visible: mainWindow.hasAuth && !mainWindow.signedIn
            readonly property bool busy: mainWindow.hasAuth && auth.isLoading

            FormField {
                id: emailField
                objectName: "emailField"
                placeholderText: mainWindow.t("email")
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                enabled: !signInForm.busy
                onAccepted: passwordField.forceActiveFocus()
            }

            FormField {
                id: passwordField
                objectName: "passwordField"
                placeholderText: mainWindow.t("password")
                echoMode: TextInput.Password
                enabled: !signInForm.busy
                onAccepted: mainWindow.signIn()
            }

            // The panel's own words: shown as plain text, never as markup.
            Text {
                objectName: "signInError"
                Layout.fillWidth: true
                visible: text !== ""
                text: mainWindow.signInError
                textFormat: Text.PlainText
                color: mainWindow.colors.danger
                font.pixelSize: 13
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            DialogButton {
                objectName: "signInButton"
                text: signInForm.busy ? mainWindow.t("logging_in") : mainWindow.t("login")
                enabled: !signInForm.busy && emailField.text.trim() !== "" && passwordField.text !== ""
                onClicked: mainWindow.signIn()
            }
        }

        // Who is signed in, and the subscriptions on the account.
        ColumnLayout {
            id: signedInView
            objectName: "signedInView"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 360
            spacing: 12
            visible: mainWindow.signedIn

            Text {
                Layout.fillWidth: true
                text: mainWindow.t("signed_in_as")
                color: mainWindow.colors.mutedText
                font.pixelSize: 13
                horizontalAlignment: Text.AlignHCenter
            }

            Text {
                objectName: "signedInEmail"
                Layout.fillWidth: true
                text: mainWindow.hasAuth ? auth.userEmail : ""
                textFormat: Text.PlainText
                color: mainWindow.colors.text
                font.pixelSize: 16
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideMiddle
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: subscriptionList.implicitHeight + 32
                radius: 10
                color: mainWindow.colors.card
                border.width: 1
                border.color: mainWindow.colors.hairline

                ColumnLayout {
                    id: subscriptionList
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 10
                    readonly property bool loading: mainWindow.hasCatalogue && subscribeHandler.isLoading

                    Text {
                        Layout.fillWidth: true
                        text: mainWindow.t("my_subscriptions")
                        color: mainWindow.colors.text
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }

                    Text {
                        objectName: "subscriptionsLoading"
                        visible: subscriptionList.loading
                        text: mainWindow.t("loading")
                        color: mainWindow.colors.mutedText
                        font.pixelSize: 13
                    }

                    Text {
                        objectName: "subscriptionsError"
                        Layout.fillWidth: true
                        visible: !subscriptionList.loading && text !== ""
                        text: mainWindow.subscriptionsError
                        textFormat: Text.PlainText
                        color: mainWindow.colors.danger
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }

                    Text {
                        visible: !subscriptionList.loading && mainWindow.subscriptionsError === ""
                                 && mainWindow.hasCatalogue && subscribeHandler.hasFetchedNodes
                                 && mainWindow.subscriptionRows.length === 0
                        text: mainWindow.t("no_subscriptions")
                        color: mainWindow.colors.mutedText
                        font.pixelSize: 13
                    }

                    Repeater {
                        model: mainWindow.subscriptionRows

                        RowLayout {
                            required property var modelData
                            objectName: "subscriptionRow"
                            Layout.fillWidth: true
                            spacing: 12

                            Text {
                                Layout.fillWidth: true
                                text: modelData.name
                                textFormat: Text.PlainText
                                color: mainWindow.colors.text
                                font.pixelSize: 14
                                elide: Text.ElideRight
                            }

                            Text {
                                text: mainWindow.countriesText(modelData.nodeCount)
                                color: mainWindow.colors.mutedText
                                font.pixelSize: 13
                            }
                        }
                    }
                }
            }

            DialogButton {
                objectName: "signOutButton"
                primary: false
                text: mainWindow.t("logout")
                onClicked: mainWindow.signOut()
            }
        }
    }

    // A text field in the window's colours.
    component FormField: TextField {
        id: field
        Layout.fillWidth: true
        Layout.preferredHeight: 44
        leftPadding: 14
        rightPadding: 14
        color: mainWindow.colors.text
        placeholderTextColor: mainWindow.colors.mutedText
        selectionColor: mainWindow.colors.accent
        selectedTextColor: "white"
        font.pixelSize: 14
        opacity: enabled ? 1 : 0.6
        background: Rectangle {
            radius: 10
            color: mainWindow.colors.card
            border.width: 1
            border.color: field.activeFocus ? mainWindow.colors.accent : mainWindow.colors.hairline
        }
    }

    // A full-width button of the window's dialogs: filled with the accent,
    // or outlined when not primary.
    component DialogButton: Button {
        id: dialogButton
        property bool primary: true
        Layout.fillWidth: true
        Layout.preferredHeight: 44
        hoverEnabled: true
        opacity: enabled ? 1 : 0.6

        HoverHandler { cursorShape: Qt.PointingHandCursor }
        background: Rectangle {
            radius: 10
            color: dialogButton.primary
                   ? (dialogButton.down || dialogButton.hovered ? mainWindow.colors.accentStrong
                                                                : mainWindow.colors.accent)
                   : (dialogButton.down || dialogButton.hovered ? mainWindow.colors.hover : "transparent")
            border.width: dialogButton.primary ? 0 : 1
            border.color: mainWindow.colors.divider
        }
        contentItem: Text {
            text: dialogButton.text
            color: dialogButton.primary ? "white" : mainWindow.colors.text
            font.pixelSize: 14
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }

    // Covers the window until the version check has ended.
    Rectangle {
        id: loadingOverlay
        objectName: "loadingOverlay"
        anchors.fill: parent
        z: 1000
        visible: mainWindow.versionCheckPending
        color: mainWindow.colors.background

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            preventStealing: true
        }

        Column {
            anchors.centerIn: parent
            spacing: 14

            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: loadingOverlay.visible
                palette.dark: mainWindow.colors.accent
            }

            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: mainWindow.t("loading")
                color: mainWindow.colors.mutedText
                font.pixelSize: 14
            }
        }
    }

    // Blocks the whole window while this build may not be used: the check
    // failed, or the version is below the supported minimum.
    Rectangle {
        id: updateBlocker
        objectName: "updateBlocker"
        anchors.fill: parent
        z: 2000
        visible: mainWindow.updateRequired
        color: mainWindow.colors.background

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            preventStealing: true
        }

        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 36, 400)
            height: blockerLayout.implicitHeight + 48
            radius: 10
            color: mainWindow.colors.card
            border.width: 1
            border.color: mainWindow.colors.hairline

            ColumnLayout {
                id: blockerLayout
                anchors.fill: parent
                anchors.margins: 24
                spacing: 12

                Text {
                    objectName: "blockerTitle"
                    Layout.fillWidth: true
                    text: mainWindow.versionCheckFailed ? mainWindow.t("version_check_failed")
                                                        : mainWindow.t("update_required")
                    color: mainWindow.colors.text
                    font.pixelSize: 19
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }

                Text {
                    Layout.fillWidth: true
                    text: mainWindow.versionCheckFailed ? mainWindow.t("version_check_failed_message")
                                                        : mainWindow.t("update_required_message")
                    color: mainWindow.colors.mutedText
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }

                // The reason comes from the network or the server: shown as
                // plain text, never as markup.
                Text {
                    objectName: "blockerReason"
                    Layout.fillWidth: true
                    visible: mainWindow.versionCheckFailed
                    text: mainWindow.hasVersionChecker ? versionChecker.errorMessage : ""
                    textFormat: Text.PlainText
                    color: mainWindow.colors.mutedText
                    font.pixelSize: 12
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }

                Text {
                    objectName: "blockerVersions"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    text: {
                        if (!mainWindow.hasVersionChecker)
                            return ""
                        let lines = mainWindow.t("current_version") + ": " + versionChecker.currentVersion
                        if (versionChecker.minimumVersion !== "")
                            lines += "\n" + mainWindow.t("minimum_version") + ": " + versionChecker.minimumVersion
                        return lines
                    }
                    textFormat: Text.PlainText
                    color: mainWindow.colors.text
                    font.pixelSize: 13
                    horizontalAlignment: Text.AlignHCenter
                    lineHeight: 1.3
                }

                DialogButton {
                    objectName: "updateButton"
                    Layout.topMargin: 8
                    visible: mainWindow.updateUrl !== ""
                    text: mainWindow.t("download_update")
                    onClicked: mainWindow.openUpdatePage()
                }

                DialogButton {
                    objectName: "blockerOkButton"
                    Layout.topMargin: mainWindow.updateUrl !== "" ? 0 : 8
                    primary: mainWindow.updateUrl === ""
                    text: mainWindow.t("ok")
                    onClicked: mainWindow.exitFromBlocker()
                }
            }
        }
    }

    // One choice of the close-choice popup.
    component CloseOption: RadioButton {
        id: option
        property string behavior
        Layout.fillWidth: true
        Layout.preferredHeight: 44
        hoverEnabled: true
        checked: mainWindow.selectedCloseBehavior === behavior
        onClicked: mainWindow.selectedCloseBehavior = behavior

        background: Rectangle {
            radius: 10
            color: option.down || option.hovered ? mainWindow.colors.hover : "transparent"
        }
        indicator: Item {}
        contentItem: Item {
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10

                Rectangle {
                    width: 20
                    height: 20
                    radius: 10
                    anchors.verticalCenter: parent.verticalCenter
                    color: mainWindow.colors.background
                    border.width: 2
                    border.color: option.checked ? mainWindow.colors.accent : mainWindow.colors.divider
                    Rectangle {
                        anchors.centerIn: parent
                        width: 10
                        height: 10
                        radius: 5
                        color: mainWindow.colors.accent
                        visible: option.checked
                    }
                }

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: option.text
                    color: option.checked ? mainWindow.colors.accent : mainWindow.colors.text
                    font.pixelSize: 14
                    font.weight: option.checked ? Font.DemiBold : Font.Normal
                    elide: Text.ElideRight
                }
            }
        }
    }

    // Asks whether closing hides the window to the tray or ends the program.
    Popup {
        id: closeChoiceOverlay
        objectName: "closeChoiceOverlay"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: mainWindow.width
        height: mainWindow.height
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.NoAutoClose
        z: 100000
        enter: null
        exit: null
        background: Rectangle { color: mainWindow.colors.background }

        contentItem: Item {
            // Keeps every press and hover away from what lies beneath.
            MouseArea {
                anchors.fill: parent
                enabled: closeChoiceOverlay.visible
                acceptedButtons: Qt.AllButtons
                hoverEnabled: true
                preventStealing: true
            }

            Rectangle {
                anchors.centerIn: parent
                width: Math.min(parent.width - 36, 344)
                height: closeChoiceLayout.implicitHeight + 36
                radius: 10
                color: mainWindow.colors.card
                border.width: 1
                border.color: mainWindow.colors.hairline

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
                            anchors.centerIn: parent
                            width: parent.width - 80
                            text: mainWindow.t("close_behavior")
                            color: mainWindow.colors.text
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                        }

                        Item {
                            id: closeChoiceDismissButton
                            objectName: "closeChoiceDismissButton"
                            width: 36
                            height: 36
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter

                            Rectangle {
                                anchors.fill: parent
                                radius: 10
                                color: dismissArea.pressed || dismissArea.containsMouse
                                       ? mainWindow.colors.hover : "transparent"
                            }

                            // A cross of two bars.
                            Repeater {
                                model: [45, -45]
                                Rectangle {
                                    required property int modelData
                                    anchors.centerIn: parent
                                    width: 16
                                    height: 2
                                    radius: 1
                                    rotation: modelData
                                    color: mainWindow.colors.mutedText
                                }
                            }

                            MouseArea {
                                id: dismissArea
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: mainWindow.dismissCloseChoiceOverlay()
                            }
                        }
                    }

                    CloseOption {
                        id: minimizeToTrayOption
                        objectName: "minimizeToTrayOption"
                        behavior: "tray"
                        text: mainWindow.t("minimize_to_tray")
                    }

                    CloseOption {
                        id: exitAppOption
                        objectName: "exitAppOption"
                        behavior: "exit"
                        text: mainWindow.t("exit_application")
                    }

                    CheckBox {
                        id: rememberCloseChoice
                        objectName: "rememberCloseChoice"
                        Layout.fillWidth: true
                        Layout.topMargin: 2
                        text: mainWindow.t("remember_close_choice")
                        hoverEnabled: true

                        indicator: Rectangle {
                            implicitWidth: 20
                            implicitHeight: 20
                            x: 18
                            y: (rememberCloseChoice.height - height) / 2
                            radius: 5
                            color: rememberCloseChoice.checked ? mainWindow.colors.accent : mainWindow.colors.background
                            border.width: 1
                            border.color: rememberCloseChoice.checked ? mainWindow.colors.accent
                                                                      : mainWindow.colors.divider
                            Canvas {
                                anchors.centerIn: parent
                                width: 14
                                height: 14
                                visible: rememberCloseChoice.checked
                                onPaint: {
                                    const ctx = getContext("2d")
                                    ctx.reset()
                                    ctx.strokeStyle = "white"
                                    ctx.lineWidth = 2
                                    ctx.lineCap = "round"
                                    ctx.lineJoin = "round"
                                    ctx.beginPath()
                                    ctx.moveTo(2.5, 7.5)
                                    ctx.lineTo(5.5, 10.5)
                                    ctx.lineTo(11.5, 3.5)
                                    ctx.stroke()
                                }
                            }
                        }
                        contentItem: Text {
                            text: rememberCloseChoice.text
                            leftPadding: rememberCloseChoice.indicator.implicitWidth + 22
                            color: mainWindow.colors.mutedText
                            font.pixelSize: 14
                            verticalAlignment: Text.AlignVCenter
                            wrapMode: Text.WordWrap
                        }
                    }

                    DialogButton {
                        id: closeChoiceOkButton
                        objectName: "closeChoiceOkButton"
                        text: mainWindow.t("ok")
                        onClicked: mainWindow.applyCloseChoice()
                    }
                }
            }
        }
    }
}
