import QtQuick
import QtQuick.Templates as T
import appclient

// The mark of the control that has the keyboard focus, while the focus came
// by keys: a ring on the control's edge (or `spread` outside it), with a
// line of the page's colour inside it that shows on filled controls too. Put
// inside the control; the list or scroll area that holds the control
// scrolls it into view when it takes the focus. Every control carries one,
// so the ring itself is only made while it shows. A button of Qt Quick
// Controls presses on Space itself; its ring makes Return and Enter press it
// too, as on every other control.
Loader {
    id: ring

    property Item control: parent
    // How far out from the control's edge.
    property real spread: 0
    // The corner radius of the control it follows.
    property real controlRadius: Theme.menuItemRadius
    property int thickness: 2
    // The part of the control it goes round: all of it, the words of a link
    // on a wider row, the box a text area lies in.
    property real areaX: 0
    property real areaWidth: control ? control.width : 0
    property real areaHeight: control ? control.height : 0
    readonly property bool shown: control !== null && KeyPolicy.showsFocus(control)
    readonly property bool focused: control !== null && control.activeFocus
    readonly property bool gone: control !== null && (!control.visible || !control.enabled)
    // Whether the control has the focus by keys, or had it as it went.
    property bool heldByKeys: false
    readonly property bool controlsButton: control instanceof T.AbstractButton

    objectName: "focusRing"
    z: 100
    visible: shown
    active: shown

    sourceComponent: Rectangle {
        x: ring.areaX - ring.spread
        y: -ring.spread
        width: ring.areaWidth + 2 * ring.spread
        height: ring.areaHeight + 2 * ring.spread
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
            KeyPolicy.reveal(control)
    }
    onFocusedChanged: {
        if (focused)
            heldByKeys = KeyPolicy.showsFocus(control)
        else if (control && control.visible && control.enabled)
            heldByKeys = false
    }
    Connections {
        target: ring.controlsButton ? ring.control.Keys : null
        function onPressed(event) {
            if (event.key !== Qt.Key_Space)
                KeyPolicy.press(event, () => KeyPolicy.click(ring.control))
        }
        // The button's own Space presses it as the key is released.
        function onReleased(event) {
            if (event.key === Qt.Key_Space && !event.isAutoRepeat)
                KeyPolicy.pressedByKeys()
        }
    }

    onGoneChanged: {
        if (gone && heldByKeys) {
            heldByKeys = false
            KeyPolicy.passOn(control)
        }
    }
}
