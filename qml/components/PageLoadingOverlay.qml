import QtQuick
import appclient

// The shared busy state: a translucent scrim with a busy indicator that
// swallows pointer input and keys while active. With coverWindow its layer
// moves into the window's content item, so it covers the whole window
// (header and side menu included), stacked there by its z; a page sets it
// off, and its layer covers the page alone, shown with it: the header and
// its menu button stay in reach, so the user can always leave a page that
// is loading. The power button of the connection in use passes it, by
// mouse and by keys.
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

        // Keys reach nothing beneath either.
        KeyLayer {
            covered: loadingOverlay.coverWindow ? null : loadingOverlay.overlayParent
            passable: true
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
                mouse.accepted = !KeyPolicy.passesAt(point.x, point.y)
            }
        }

        // Drawn as the Basic style's busy indicator, in plain Qt Quick: the
        // start-up overlay is the window's first frame, which then waits for
        // none of Qt Quick Controls. Ten rings round a circle fill one after
        // another, then empty in the same order, every two seconds.
        Item {
            id: overlayBusyIndicator
            objectName: "overlayBusyIndicator"

            readonly property bool running: overlayLayer.visible
            readonly property int ringCount: 10
            readonly property int cycleMs: 2000
            property real elapsedMs: 0

            anchors.centerIn: parent
            implicitWidth: 72
            implicitHeight: 72
            width: implicitWidth
            height: implicitHeight

            NumberAnimation on elapsedMs {
                from: 0
                to: overlayBusyIndicator.cycleMs
                duration: overlayBusyIndicator.cycleMs
                loops: Animation.Infinite
                running: overlayBusyIndicator.running
            }

            Item {
                id: overlayBusyRings
                objectName: "overlayBusyRings"
                anchors.fill: parent
                anchors.margins: 6
                opacity: overlayBusyIndicator.running ? 1 : 0
                Behavior on opacity { OpacityAnimator { duration: 250 } }

                readonly property real side: Math.min(width, height)
                readonly property int ringRadius: Math.floor(side / 12)
                // The filled run: the first half of the cycle fills rings from
                // the first on, the second half empties them from the first on.
                readonly property real cycle: overlayBusyIndicator.elapsedMs / overlayBusyIndicator.cycleMs
                readonly property int firstFilled: cycle < 0.5 ? 0 : Math.round((cycle - 0.5) * 2 * overlayBusyIndicator.ringCount)
                readonly property int lastFilled: cycle < 0.5 ? Math.round(cycle * 2 * overlayBusyIndicator.ringCount)
                                                              : overlayBusyIndicator.ringCount - 1

                Repeater {
                    model: overlayBusyIndicator.ringCount

                    Rectangle {
                        required property int index
                        readonly property real angle: 2 * Math.PI * index / overlayBusyIndicator.ringCount
                        readonly property real distance: overlayBusyRings.side / 2 - overlayBusyRings.ringRadius

                        x: (overlayBusyRings.width - overlayBusyRings.side) / 2 + distance + distance * Math.sin(angle)
                        y: (overlayBusyRings.height - overlayBusyRings.side) / 2 + distance - distance * Math.cos(angle)
                        width: overlayBusyRings.ringRadius * 2
                        height: width
                        radius: overlayBusyRings.ringRadius
                        antialiasing: true
                        border.width: 1
                        border.color: "#353637"
                        color: index >= overlayBusyRings.firstFilled && index <= overlayBusyRings.lastFilled
                               ? "#353637" : "transparent"
                    }
                }
            }
        }
    }
}
