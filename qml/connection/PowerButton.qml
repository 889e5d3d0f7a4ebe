import QtQuick
import appclient

// The round power button of a hero: a white power symbol that grows under the
// pointer, with the tap pulse (a ring and a soft disc bursting out while the
// button dips and springs back); a Tab stop that Space and Return press. Its
// parts are named after namePrefix ("power" gives powerTapRing,
// powerTapFlash, powerMouseArea, powerPulse).
Rectangle {
    id: button

    property string namePrefix: "power"
    property color softColor
    // Takes presses and keys through a page's loading overlay.
    property bool passesOverlays: false

    signal clicked()

    function restingScale() {
        return mouseArea.containsMouse ? 1.08 : 1.0
    }

    // Plays the tap feedback from its start, also over a running one.
    function pulse() {
        pulse.restart()
    }

    Component.onCompleted: KeyPolicy.addPasser(button)
    Component.onDestruction: {
        KeyPolicy.removePasser(button)
        // Deleted only once a wait for the core has ended: the feedback
        // ends now, or its last script would run without the button.
        pulse.stop()
    }
    // No longer passing: the keys leave it when an overlay covers it.
    onPassesOverlaysChanged: {
        if (!passesOverlays)
            KeyPolicy.passageEnded(button)
    }

    objectName: namePrefix + "Button"
    width: 132
    height: 132
    radius: 66
    color: "transparent"
    scale: restingScale()
    // Under a page's loading overlay Tab reaches only the one that passes it.

    Behavior on scale {
        NumberAnimation { duration: 140; easing.type: Easing.OutBack }
    }

    Rectangle {
        id: tapRing
        objectName: button.namePrefix + "TapRing"
        anchors.centerIn: parent
        width: 132
        height: 132
        radius: 66
        color: "transparent"
        border.width: 2
        border.color: button.softColor
        opacity: 0.0
        scale: 0.86
    }

    Rectangle {
        id: tapFlash
        objectName: button.namePrefix + "TapFlash"
        anchors.centerIn: parent
        width: 132
        height: 132
        radius: 66
        color: button.softColor
        opacity: 0.0
        scale: 0.78
    }

    AppIcon {
        anchors.centerIn: parent
        width: 64
        height: 64
        source: "qrc:/icons/connect.svg"
        tint: "white"
    }

    MouseArea {
        id: mouseArea
        objectName: button.namePrefix + "MouseArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }

    // Bold and clear of the button: the halo moves beneath it.
    KeyedControl {
        spread: 7
        thickness: 3
        controlRadius: button.radius
        onActivated: button.clicked()
    }

    SequentialAnimation {
        id: pulse
        objectName: button.namePrefix + "Pulse"

        ParallelAnimation {
            NumberAnimation { target: tapRing; property: "opacity"; from: 0.95; to: 0.0; duration: 620; easing.type: Easing.OutCubic }
            NumberAnimation { target: tapRing; property: "scale"; from: 0.78; to: 1.42; duration: 620; easing.type: Easing.OutCubic }
            SequentialAnimation {
                NumberAnimation { target: button; property: "scale"; to: 0.92; duration: 90; easing.type: Easing.OutCubic }
                NumberAnimation { target: button; property: "scale"; to: button.restingScale(); duration: 260; easing.type: Easing.OutBack }
            }
            SequentialAnimation {
                ParallelAnimation {
                    NumberAnimation { target: tapFlash; property: "opacity"; from: 0.0; to: 0.52; duration: 80; easing.type: Easing.OutCubic }
                    NumberAnimation { target: tapFlash; property: "scale"; from: 0.78; to: 1.04; duration: 120; easing.type: Easing.OutCubic }
                }
                ParallelAnimation {
                    NumberAnimation { target: tapFlash; property: "opacity"; to: 0.0; duration: 420; easing.type: Easing.OutCubic }
                    NumberAnimation { target: tapFlash; property: "scale"; to: 1.22; duration: 420; easing.type: Easing.OutCubic }
                }
            }
        }
        ScriptAction {
            script: {
                tapRing.opacity = 0.0
                tapRing.scale = 0.86
                tapFlash.opacity = 0.0
                tapFlash.scale = 0.78
                // Handed back to the pointer: a fresh binding is worked out
                // now and reached through the hover transition.
                button.scale = Qt.binding(button.restingScale)
            }
        }
    }
}
