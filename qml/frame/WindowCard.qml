import QtQuick
import appclient

// The look of every card of the window: blocker, dialogs, close choice.
Rectangle {
    radius: Theme.menuItemRadius
    color: Theme.elevatedSurfaceColor
    border.width: 1
    border.color: Theme.hairlineColor
}
