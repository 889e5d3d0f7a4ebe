import QtQuick
import appclient

// What makes an item a control of the keyboard. Put inside it: the item is
// a Tab stop (while `tabStop`), Space and Return press it (`activated`),
// and it carries its focus ring. A control of Qt Quick Controls presses on
// Space itself and sets `spacePresses` false: Return then presses it too.
FocusRing {
    id: keyed

    property bool tabStop: true
    property bool spacePresses: true

    signal activated()

    Binding {
        target: keyed.control
        property: "activeFocusOnTab"
        value: keyed.tabStop
        when: keyed.control !== null
    }

    Connections {
        target: keyed.control ? keyed.control.Keys : null
        function onPressed(event) {
            if (keyed.spacePresses || event.key !== Qt.Key_Space)
                KeyPolicy.press(event, keyed.activated)
        }
    }
}
