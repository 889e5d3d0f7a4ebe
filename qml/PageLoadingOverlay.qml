import QtQuick
import QtQuick.Controls
import "OverlayPassage.js" as OverlayPassage

// The shared busy state: a translucent scrim with a busy indicator that
// swallows pointer input while active. Declared anywhere in a page, its layer
// moves into the window's content item, so it covers the whole window
// (header and side menu included), stacked there by its z.
Item {
    id: loadingOverlay

    property bool active: false
    property color backgroundColor: Theme.contentBackgroundColor
    property bool coverWindow: true
    readonly property Item overlayParent: coverWindow && loadingOverlay.Window.window
                                          ? loadingOverlay.Window.window.contentItem
                                          : loadingOverlay.parent

    z: 95

    Item {
        id: overlayLayer
        objectName: "overlayLayer"
        parent: loadingOverlay.overlayParent
        anchors.fill: parent
        visible: loadingOverlay.active
        z: loadingOverlay.z

        Rectangle {
            id: overlayScrim
            objectName: "overlayScrim"
            anchors.fill: parent
            color: loadingOverlay.backgroundColor
            opacity: Theme.darkMode ? 0.56 : 0.62
        }

        // Presses, clicks and hover over the covered area reach nothing
        // beneath, except a press on a control that passes overlays.
        MouseArea {
            id: overlayInputBlocker
            objectName: "overlayInputBlocker"
            anchors.fill: parent
            enabled: overlayLayer.visible
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            preventStealing: true
            onPressed: mouse => {
                const point = mapToItem(null, mouse.x, mouse.y)
                mouse.accepted = !OverlayPassage.passes(point.x, point.y)
            }
        }

        BusyIndicator {
            id: overlayBusyIndicator
            objectName: "overlayBusyIndicator"
            anchors.centerIn: parent
            implicitWidth: 72
            implicitHeight: 72
            running: overlayLayer.visible

            // The style's indicator hides itself when its fade-out ends; a
            // stop and start in one turn lets that end land after the start
            // and leaves it hidden while running.
            Connections {
                target: overlayBusyIndicator.contentItem
                function onVisibleChanged() {
                    const indicator = overlayBusyIndicator.contentItem
                    if (overlayBusyIndicator.running && !indicator.visible)
                        indicator.visible = true
                }
            }
        }
    }
}
