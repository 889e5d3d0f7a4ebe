import QtQuick
import QtQuick.Controls

// The main window. Until the full window arrives it shows the brand and runs
// the start-up gates: the version check, then the session.
ApplicationWindow {
    id: root
    objectName: "mainWindow"
    title: appInfo.name
    width: 960
    height: 640
    minimumWidth: 720
    minimumHeight: 520
    visible: true
    color: "#0f1720"

    property bool sessionStarted: false

    function startSessionWhenAllowed() {
        if (sessionStarted || typeof versionChecker === "undefined" || !versionChecker.canUseApp)
            return
        sessionStarted = true
        if (typeof auth !== "undefined")
            auth.initializeSession()
    }

    Component.onCompleted: {
        if (typeof versionChecker !== "undefined")
            versionChecker.checkMinimumSupportedVersion()
        startSessionWhenAllowed()
    }

    Connections {
        target: typeof versionChecker !== "undefined" ? versionChecker : null
        ignoreUnknownSignals: true
        function onCanUseAppChanged() { root.startSessionWhenAllowed() }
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
            color: "#e8eef5"
            font.pixelSize: 28
            font.weight: Font.Bold
        }

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "v" + appInfo.version
            color: "#8aa0b4"
            font.pixelSize: 14
        }
    }
}
