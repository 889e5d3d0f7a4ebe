import QtQuick
import appclient

// The fill of a text field of the tickets page: stronger while it has the
// focus.
Rectangle {
    property bool focused: false

    radius: Theme.menuItemRadius
    color: focused ? Theme.activeBackgroundColor : Theme.hoverBackgroundColor
    Behavior on color {
        ColorAnimation { duration: 120 }
    }
}
