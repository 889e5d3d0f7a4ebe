import QtQuick
import QtQuick.Layouts

// The store section in a plain form until the full store replaces this one:
// the plans on offer by name. Its payment overlay, closed here, covers the
// whole window from the window's content item while a payment runs.
Item {
    id: storePage

    property bool active: false
    property bool menuOpen: false
    property bool paymentOverlayOpen: false
    property bool pendingLoad: false
    readonly property Item windowContent: storePage.Window.window ? storePage.Window.window.contentItem : null

    function ensureStoreDataLoaded() {
        if (!auth.isLoggedIn || store.hasStoreData) {
            pendingLoad = false
            return
        }
        pendingLoad = true
        deferredLoadTimer.restart()
    }

    onActiveChanged: {
        if (active && !paymentOverlayOpen) {
            ensureStoreDataLoaded()
        } else if (!active) {
            deferredLoadTimer.stop()
            pendingLoad = false
        }
    }

    Timer {
        id: deferredLoadTimer
        interval: 280
        repeat: false
        onTriggered: {
            if (storePage.active && !storePage.menuOpen && !storePage.paymentOverlayOpen)
                store.ensureStoreData()
            storePage.pendingLoad = false
        }
    }

    property Rectangle paymentOverlay: Rectangle {
        objectName: "paymentOverlay"
        parent: storePage.windowContent ? storePage.windowContent : storePage
        anchors.fill: parent
        z: 110
        visible: storePage.paymentOverlayOpen
        color: Theme.contentBackgroundColor

        MouseArea {
            anchors.fill: parent
            enabled: parent.visible
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            preventStealing: true
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8

        Text {
            Layout.fillWidth: true
            text: Translations.t("available_plans")
            textFormat: Text.PlainText
            color: Theme.textColor
            font.pixelSize: Theme.emphasisFontSize
            font.weight: Theme.emphasisFontWeight
        }

        Repeater {
            model: store.subscriptionNames

            Text {
                required property string modelData
                Layout.fillWidth: true
                text: modelData
                textFormat: Text.PlainText
                color: Theme.mutedTextColor
                font.pixelSize: Theme.bodyFontSize
                elide: Text.ElideRight
            }
        }
    }
}
