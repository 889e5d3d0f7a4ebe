import QtQuick
import appclient

// What makes a pop-up (a dialog, a drawer, the side menu) one of the
// keyboard. Put inside it with the pop-up as `target`: it opens with the
// focus on `first`, or with none on its first control once it is in (on
// none while `firstOnOpen` is false: the pop-up itself takes the keys),
// never on the control used when it was last open; the focus shows when
// the focus it took over came by keys, and the control that opened it by
// keys has the focus back when it closes. Every pop-up carries one, with
// its window's pop-up layer as `layer` (the pop-up's Overlay.overlay): the
// key layers beneath learn from it where the pop-ups lie.
Connections {
    id: keyed

    property Item layer: null
    property Item first: null
    property bool firstOnOpen: true
    // Any window: a view made by hand is not of QML's Window type.
    readonly property var window: !target ? null
                                  : target.parent ? target.parent.Window.window : target.contentItem.Window.window

    function onAboutToShow() {
        KeyPolicy.popupOpening(target, first, window, layer)
    }

    function onOpened() {
        if (!first && firstOnOpen)
            KeyPolicy.popupOpened(target)
    }

    function onClosed() {
        KeyPolicy.popupClosed(target)
    }
}
