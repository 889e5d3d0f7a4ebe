import QtQuick
import appclient

// What makes an item a control of the keyboard. Put inside it: the item is
// a Tab stop (while `tabStop`), Space, Return and Enter press it
// (`activated`), and it carries its focus ring. A button of Qt Quick
// Controls is pressed as by its own Space (its `clicked`), not `activated`.
FocusRing {
    id: keyed

    property bool tabStop: true

    signal activated()

    Binding {
        target: keyed.control
        property: "activeFocusOnTab"
        value: keyed.tabStop
        when: keyed.control !== null
    }

    Connections {
        target: keyed.control && !keyed.controlsButton ? keyed.control.Keys : null
        function onPressed(event) {
            KeyPolicy.press(event, keyed.activated)
        }
    }
}
