import QtQuick
import appclient

// Put inside a layer that covers the window (the start-up and page loading
// scrims, the payment overlay, the update blocker): while the layer is
// shown the keys stay in it. Tab and Shift+Tab go round its own controls;
// with none, the focus rests on the window itself, where Space and Return
// reach nothing.
// Of several layers shown, the top one keeps the keys; the pop-ups above
// every layer keep theirs.
Item {
    id: keeper

    readonly property Item layerItem: parent
    // The part of the window the layer keeps the keys from; all of it when
    // null. What lies beside that part goes on taking them.
    property Item covered: null
    // The controls that pass overlays (KeyPolicy.passesLayers) take the keys
    // through the layer too.
    property bool passable: false
    readonly property bool shown: layerItem !== null && layerItem.visible
    // What had the focus when the layer took it, and what had it last.
    property Item returnFocus: null
    // Whether that focus showed, as moved by keys: it shows again when given back.
    property bool returnByKeys: false
    property Item lastFocus: null
    // Between these the keeper takes part: nothing is moved while it is
    // being made or taken apart.
    property bool ready: false
    property bool leaving: false

    onShownChanged: {
        if (!ready || leaving)
            return
        if (shown)
            KeyPolicy.shown(keeper, Window.activeFocusItem, KeyPolicy.popupLayer(Window.window))
        else
            KeyPolicy.hidden(keeper, Window.activeFocusItem)
    }

    // Handled as it happens, not bound: settling moves the focus again.
    Window.onActiveFocusItemChanged: {
        if (!ready || leaving)
            return
        KeyPolicy.settle(keeper, Window.activeFocusItem, lastFocus, KeyPolicy.popupLayer(Window.window))
        lastFocus = Window.activeFocusItem
    }

    // Joins once the window's first layout has placed the layer: a layer
    // made in view takes the keys then.
    Component.onCompleted: joining.start()

    Timer {
        id: joining
        interval: 0
        onTriggered: {
            keeper.ready = true
            keeper.lastFocus = keeper.Window.activeFocusItem
            if (keeper.shown)
                KeyPolicy.shown(keeper, keeper.lastFocus, KeyPolicy.popupLayer(keeper.Window.window))
        }
    }

    Component.onDestruction: {
        leaving = true
        KeyPolicy.forget(keeper)
    }
}
