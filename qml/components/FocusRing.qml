import QtQuick
import appclient
import "KeyboardFocus.js" as KeyboardFocus

// The mark of the control that has the keyboard focus, while the focus came
// by keys: a ring on the control's edge (or `spread` outside it), with a
// line of the page's colour inside it that shows on filled controls too. Put
// inside the control; the list or scroll area that holds the control
// scrolls it into view when it takes the focus. Every control carries one,
// so the ring itself is only made while it shows.
Loader {
    id: ring

    property Item control: parent
    // How far out from the control's edge.
    property real spread: 0
    // The corner radius of the control it follows.
    property real controlRadius: Theme.menuItemRadius
    property int thickness: 2
    readonly property bool shown: control !== null && KeyboardFocus.showsFocus(control)

    objectName: "focusRing"
    z: 100
    visible: shown
    active: shown

    sourceComponent: Rectangle {
        x: -ring.spread
        y: -ring.spread
        width: ring.control ? ring.control.width + 2 * ring.spread : 0
        height: ring.control ? ring.control.height + 2 * ring.spread : 0
        radius: ring.controlRadius > 0 ? ring.controlRadius + ring.spread : 0
        color: "transparent"
        border.width: ring.thickness
        border.color: Theme.focusRingColor
        antialiasing: true

        Rectangle {
            anchors.fill: parent
            anchors.margins: ring.thickness
            radius: Math.max(0, parent.radius - ring.thickness)
            color: "transparent"
            border.width: 1
            border.color: Theme.contentBackgroundColor
            antialiasing: true
        }
    }

    onShownChanged: {
        if (shown)
            KeyboardFocus.reveal(control)
    }
}
