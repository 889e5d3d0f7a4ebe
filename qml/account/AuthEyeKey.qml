import QtQuick
import appclient

// The keys of a password field's eye: a Tab stop drawn over the eye, with
// its focus ring. The form puts it after its last field, out of any layout:
// Tab then goes from field to field (a password, Tab, its confirmation), and
// the eyes come after the fields. Space, Return and Enter show or hide the
// password. Every other key but Tab, Shift+Tab and Escape stops here, so
// nothing typed while the ring is on the eye reaches a field, not even the
// one the eye lies in.
Item {
    id: eyeKey

    property AuthPasswordField field

    // Where `item` lies from the scene's origin. Every step up is read, so a
    // binding on it follows whatever moves the field, the eye or this item.
    function sceneOrigin(item) {
        let x = 0
        let y = 0
        for (let current = item; current; current = current.parent) {
            x += current.x
            y += current.y
        }
        return Qt.point(x, y)
    }

    readonly property point eyeOrigin: field ? sceneOrigin(field.eye) : Qt.point(0, 0)
    readonly property point parentOrigin: parent ? sceneOrigin(parent) : Qt.point(0, 0)

    objectName: "visibilityKey"
    x: eyeOrigin.x - parentOrigin.x
    y: eyeOrigin.y - parentOrigin.y
    width: field ? field.eye.width : 0
    height: field ? field.eye.height : 0
    visible: field !== null && field.visible
    enabled: field !== null && field.eye.enabled

    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab && event.key !== Qt.Key_Escape)
            event.accepted = true
    }

    KeyedControl {
        controlRadius: 10
        onActivated: eyeKey.field.revealToggled()
    }
}
