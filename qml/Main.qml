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
    }

    // English texts until the window's translations arrive.
    readonly property var texts: ({
        "open_app": "Open app",
        "close_behavior": "Close behavior",
        "ask_every_time": "Ask every time",
        "exit_application": "Exit app",
        "minimize_to_tray": "Minimize to tray",
        "remember_close_choice": "Remember my choice",
        "ok": "OK"
    })
    function t(key) { return texts[key] !== undefined ? texts[key] : key }

    property bool sessionStarted: false
    // The option picked in the close-choice popup: "tray" or "exit".
    property string selectedCloseBehavior: "tray"

    function startSessionWhenAllowed() {
        if (sessionStarted || typeof versionChecker === "undefined" || !versionChecker.canUseApp)
            return
        sessionStarted = true
        if (typeof auth !== "undefined")
            auth.initializeSession()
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

    function updateRequired() {
        return typeof versionChecker !== "undefined" && versionChecker.updateRequired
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
        if (trayHandler.exitRequested || updateRequired()) {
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
        if (typeof versionChecker !== "undefined")
            versionChecker.checkMinimumSupportedVersion()
        startSessionWhenAllowed()
    }

    Connections {
        target: typeof versionChecker !== "undefined" ? versionChecker : null
        ignoreUnknownSignals: true
        function onCanUseAppChanged() { mainWindow.startSessionWhenAllowed() }
    }

    Connections {
        target: trayHandler
        function onShowWindowRequested() { mainWindow.restoreFromSystemTray() }
    }

    Column {
        anchors.centerIn: parent
        spacing: 18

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

                    Button {
                        id: closeChoiceOkButton
                        objectName: "closeChoiceOkButton"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 44
                        text: mainWindow.t("ok")
                        hoverEnabled: true
                        onClicked: mainWindow.applyCloseChoice()

                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        background: Rectangle {
                            radius: 10
                            color: closeChoiceOkButton.down || closeChoiceOkButton.hovered
                                   ? mainWindow.colors.accentStrong : mainWindow.colors.accent
                        }
                        contentItem: Text {
                            text: closeChoiceOkButton.text
                            color: "white"
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }
    }
}
