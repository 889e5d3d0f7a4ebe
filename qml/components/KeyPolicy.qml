pragma Singleton
import QtQuick

// The window's one key policy: keyboard focus kept out of what is not on
// screen and out of what a layer covers; where the focus shows, what keys
// press, and where a pop-up puts the focus when it opens and closes. Its
// state (the layers shown, the pop-ups open, the controls that pass
// overlays) belongs to the window's engine. Controls and pop-ups take it
// through KeyedControl, FocusRing, KeyedPopup and KeyLayer.
QtObject {
    id: policy

    // --- Controls that a page's loading overlay lets presses and keys
    // through to: the power button of the connection in use, so that a
    // connection can always be ended, whatever is loading ---

    property var passers: []

    // A control joins with its own `passesOverlays` flag, read at each press.
    function addPasser(control) {
        if (passers.indexOf(control) < 0)
            passers = passers.concat([control])
    }

    function removePasser(control) {
        passers = passers.filter(other => other !== control)
    }

    function passing(control) {
        return control !== null && control.passesOverlays && control.visible && control.enabled
    }

    // Whether a press at this point of the scene belongs to such a control,
    // shown and enabled.
    function passesAt(sceneX, sceneY) {
        return passers.some(control => passing(control)
                                       && control.contains(control.mapFromItem(null, sceneX, sceneY)))
    }

    // Whether `item` is such a control, shown and enabled, or lies in one.
    function passesLayers(item) {
        return passers.some(control => passing(control) && contains(control, item))
    }

    // Clears the focus flag of `item` and of everything inside it, and says
    // whether any was set. A hidden item keeps active focus and goes on taking
    // keys, and a disabled one gets it back once enabled: the flag is what
    // brings it back, so clearing active focus alone is not enough.
    function release(item) {
        let released = false
        if (item.focus) {
            item.focus = false
            released = true
        }
        const children = item.children
        for (let i = 0; i < children.length; ++i)
            released = release(children[i]) || released
        return released
    }

    function contains(ancestor, item) {
        for (let current = item; current; current = current.parent) {
            if (current === ancestor)
                return true
        }
        return false
    }

    function ancestry(item) {
        const chain = []
        for (let current = item; current; current = current.parent)
            chain.unshift(current)
        return chain
    }

    // Whether `a` is drawn over `b`: below their nearest common ancestor, the
    // higher z, or on equal z the later sibling; an item over its ancestors.
    function drawnAbove(a, b) {
        const chainA = ancestry(a)
        const chainB = ancestry(b)
        let depth = 0
        while (depth < chainA.length && depth < chainB.length && chainA[depth] === chainB[depth])
            ++depth
        if (depth === 0)
            return false
        if (depth === chainB.length)
            return depth < chainA.length
        if (depth === chainA.length)
            return false
        const itemA = chainA[depth]
        const itemB = chainB[depth]
        if (itemA.z !== itemB.z)
            return itemA.z > itemB.z
        const siblings = chainA[depth - 1].children
        let indexA = -1
        let indexB = -1
        for (let i = 0; i < siblings.length; ++i) {
            if (siblings[i] === itemA)
                indexA = i
            else if (siblings[i] === itemB)
                indexB = i
        }
        return indexA > indexB
    }

    // Whether the keys are kept from `item` while `keeper`'s layer is shown:
    // it lies under the layer (the whole window, or the part the layer
    // covers), and is neither in the layer nor a control that passes it.
    function beneath(keeper, item) {
        if (contains(keeper.layerItem, item))
            return false
        if (keeper.covered && !contains(keeper.covered, item))
            return false
        return !(keeper.passable && passesLayers(item))
    }

    // From `item` on, the first control Tab (or Shift+Tab, `forward` false)
    // meets that the keys may reach while `keeper`'s layer is shown.
    function nextReachable(keeper, item, forward) {
        const seen = []
        for (let current = item; current && seen.indexOf(current) < 0; current = current.nextItemInFocusChain(forward)) {
            if (current.activeFocusOnTab && !beneath(keeper, current))
                return current
            seen.push(current)
        }
        return null
    }

    // The controls inside `layer` in Tab order.
    function controlsOf(layer) {
        const controls = []
        let item = layer.nextItemInFocusChain(true)
        while (item && item.activeFocusOnTab && contains(layer, item) && controls.indexOf(item) < 0) {
            controls.push(item)
            item = item.nextItemInFocusChain(true)
        }
        return controls
    }

    // The key layers shown now (KeyLayer), in no order.
    property var shownKeepers: []

    function isTop(keeper) {
        for (const other of shownKeepers) {
            if (other !== keeper && other.shown && drawnAbove(other.layerItem, keeper.layerItem))
                return false
        }
        return true
    }

    // The top one of the layers shown in the window of `item`.
    function topKeeper(item) {
        const root = ancestry(item)[0]
        for (const keeper of shownKeepers) {
            if (keeper.shown && ancestry(keeper)[0] === root && isTop(keeper))
                return keeper
        }
        return null
    }

    // Whether the top layer shown in the window of `item` keeps the keys from it.
    function underLayer(item) {
        const top = topKeeper(item)
        return top !== null && beneath(top, item)
    }

    // The window's pop-up layer while a pop-up of it is open, as that
    // pop-up's KeyedPopup found it. Asked of no pop-up here: the start-up
    // overlay's layer is drawn before the pop-ups' module loads.
    function popupLayer(window) {
        const entry = window ? popupOpeners.find(candidate => candidate.window === window && candidate.layer) : null
        return entry ? entry.layer : null
    }

    function heldAbove(keeper, item, popupLayer) {
        return contains(keeper.layerItem, item) || (popupLayer && contains(popupLayer, item))
    }

    // Where the focus rests while a layer has no control in use: the window's
    // own root, which takes no key and, unlike an item of the layer, is never
    // moved to another parent on the way out. The focus flags from `item` up
    // are cleared first, or the root would hand the focus straight back down.
    function rest(keeper, item) {
        const root = ancestry(keeper)[0]
        for (let current = item; current && current !== root; current = current.parent)
            current.focus = false
        root.forceActiveFocus()
    }

    // The focus moved from `previous` to `item`. Out of the top layer it comes
    // back: Tab from the resting place or from a control in reach goes on to
    // the next control in reach (the layer's own, what lies beside a layer
    // over part of the window, a control that passes it), Shift+Tab to the
    // one before; any other way out rests. The pop-ups lie above every layer
    // and keep what they hold; a window without the focus has none to keep.
    function settle(keeper, item, previous, popupLayer) {
        if (!item || !keeper.shown || !isTop(keeper) || heldAbove(keeper, item, popupLayer))
            return
        const root = ancestry(keeper)[0]
        if (item === root || !beneath(keeper, item))
            return
        if (previous === root || (previous && previous.activeFocusOnTab && !beneath(keeper, previous))) {
            const forward = item === previous.nextItemInFocusChain(true)
            if (forward || item === previous.nextItemInFocusChain(false)) {
                const next = nextReachable(keeper, item, forward)
                if (next) {
                    next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                    return
                }
            }
        }
        rest(keeper, item)
    }

    // A layer came into view: it takes the focus from beneath, to give it back
    // when it goes.
    function shown(keeper, item, popupLayer) {
        if (shownKeepers.indexOf(keeper) < 0)
            shownKeepers = shownKeepers.concat([keeper])
        if (!isTop(keeper) || (item && (heldAbove(keeper, item, popupLayer) || !beneath(keeper, item))))
            return
        keeper.returnFocus = item
        keeper.returnByKeys = item ? showsFocus(item) : false
        rest(keeper, item)
    }

    function forget(keeper) {
        shownKeepers = shownKeepers.filter(other => other !== keeper)
    }

    // A layer went: nothing in it keeps the focus. When the focus was in it or
    // resting, what it was taken from gets it back while still in view and not
    // under another layer; one that went meanwhile (Try Again, once the load
    // it asked for is done) hands it on to the next control; else the layer
    // now on top takes it.
    function hidden(keeper, item) {
        forget(keeper)
        const returnFocus = keeper.returnFocus
        keeper.returnFocus = null
        const root = ancestry(keeper)[0]
        const held = release(keeper.layerItem)
        if (!held && item && item !== root)
            return
        const top = topKeeper(keeper)
        if (returnFocus && returnFocus.visible && returnFocus.enabled && (!top || !beneath(top, returnFocus)))
            give(returnFocus, keeper.returnByKeys)
        else if (returnFocus && keeper.returnByKeys && !top)
            passOn(returnFocus)
        else if (top)
            rest(top, item)
    }

    // `item` stopped passing the layers: the keys leave it when the top layer
    // covers it.
    function passageEnded(item) {
        const top = topKeeper(item)
        if (top && item.activeFocus && beneath(top, item))
            rest(top, item)
    }

    // --- Where the keyboard focus shows, and what keys press ---

    // Whether `control` shows that it has the focus: a control or text field
    // of Qt Quick Controls while the focus came by keys (Tab, Shift+Tab, a
    // shortcut); a plain item takes the focus from keys alone (Tab, or
    // handed back when a layer above it goes), so whenever it has it.
    function showsFocus(control) {
        if (!control.activeFocus)
            return false
        if (control.visualFocus !== undefined)
            return control.visualFocus
        // A text field of Qt Quick Controls tells only why it has the focus.
        if (control.focusReason !== undefined)
            return control.focusReason === Qt.TabFocusReason || control.focusReason === Qt.BacktabFocusReason
                   || control.focusReason === Qt.ShortcutFocusReason
        return true
    }

    // Whether the focus of `window` now is one the user moved by keys, so that
    // where it goes next shows too.
    function byKeys(window) {
        const item = window ? window.activeFocusItem : null
        return item ? item.activeFocusOnTab && showsFocus(item) : false
    }

    // Whether the focus of `window` is in no use outside `item`: on nothing, on
    // what takes no keys outside the pop-ups, or inside `item`.
    function unused(window, item) {
        const focused = window ? window.activeFocusItem : null
        if (!focused || contains(item, focused))
            return true
        return !focused.activeFocusOnTab && !contains(popupLayer(window), focused)
    }

    // Gives `target` the focus, shown as by keys when `viaKeys` is true.
    function give(target, viaKeys) {
        target.forceActiveFocus(viaKeys ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }

    // `control` had the focus by keys and is going (hidden, disabled): the
    // focus goes on to the next control in reach, as Tab would take it,
    // rather than resting on the window's root, from where the next Tab
    // would start over. A control or pop-up that took the focus keeps it.
    function passOn(control) {
        const window = control.Window.window
        const resting = window ? window.activeFocusItem : null
        if (!window || (resting && resting !== control && resting.activeFocusOnTab))
            return
        const keeper = topKeeper(control)
        const seen = [control]
        for (let item = control.nextItemInFocusChain(true); item && seen.indexOf(item) < 0;
             item = item.nextItemInFocusChain(true)) {
            if (item.activeFocusOnTab && item.visible && item.enabled && (!keeper || !beneath(keeper, item))) {
                give(item, true)
                return
            }
            seen.push(item)
        }
    }

    // Scrolls the lists and scroll areas that hold `item` until it is in view.
    function reveal(item) {
        const margin = 4
        for (let flick = item.parent; flick; flick = flick.parent) {
            if (flick.contentY === undefined || flick.contentItem === undefined || flick.flickableDirection === undefined)
                continue
            const top = item.mapToItem(flick.contentItem, 0, 0).y
            const bottom = top + item.height
            let contentY = flick.contentY
            if (bottom > contentY + flick.height)
                contentY = bottom + margin - flick.height
            if (top < contentY)
                contentY = top - margin
            const lowest = flick.originY
            const highest = Math.max(lowest, flick.originY + flick.contentHeight - flick.height)
            contentY = Math.min(Math.max(contentY, lowest), highest)
            if (contentY !== flick.contentY)
                flick.contentY = contentY
        }
    }

    // True while a control is being pressed by keys, to the end of that
    // event: a view it opens then gives the focus to its first field.
    property bool pressingByKeys: false

    function pressedByKeys() {
        pressingByKeys = true
        Qt.callLater(() => policy.pressingByKeys = false)
    }

    // Space, Return or Enter on a control presses it once (buttons of Qt
    // Quick Controls press on Space themselves). Put in its Keys.onPressed.
    function press(event, action) {
        const keys = [Qt.Key_Space, Qt.Key_Return, Qt.Key_Enter]
        if (keys.indexOf(event.key) < 0 || (event.modifiers & ~Qt.KeypadModifier) !== 0)
            return
        event.accepted = true
        if (!event.isAutoRepeat) {
            pressedByKeys()
            action()
        }
    }

    // Presses a button of Qt Quick Controls as its own Space does: a
    // checkable one changes its state first, but a checked one of an
    // exclusive group stays checked.
    function click(button) {
        if (button.checkable && !(button.checked && button.autoExclusive)) {
            button.toggle()
            button.toggled()
        }
        button.clicked()
    }

    // The pop-ups open now: what had the focus when each opened, whether
    // that focus came by keys, and the window's pop-up layer that holds it.
    property var popupOpeners: []

    function openerOf(popup) {
        return popupOpeners.find(entry => entry.popup === popup) || null
    }

    // A pop-up (a menu, a drawer) of `window` is about to show. It opens with the focus on
    // `first`, or, with none given, on its first control once it is in
    // (popupOpened); never on the control used when it was last open. The focus
    // shows when the focus it takes over came by keys, and that control gets it
    // back when the pop-up closes. `layer` is the window's pop-up layer it lies
    // in, if any. Says whether it came by keys.
    function popupOpening(popup, first, window, layer) {
        const viaKeys = byKeys(window)
        popupOpeners = popupOpeners.filter(entry => entry.popup !== popup).concat([
            {popup: popup, window: window, item: viaKeys ? window.activeFocusItem : null, viaKeys: viaKeys,
             layer: layer || null}])
        if (first)
            give(first, viaKeys)
        else if (popup.contentItem)
            release(popup.contentItem)
        return viaKeys
    }

    // The pop-up is in: its first control takes the focus, unless the user has
    // moved it already.
    function popupOpened(popup) {
        const entry = openerOf(popup)
        const window = entry ? entry.window : null
        const inside = popup.contentItem
        if (!window || !inside || (window.activeFocusItem && contains(inside, window.activeFocusItem)))
            return
        const controls = controlsOf(inside)
        if (controls.length > 0)
            give(controls[0], entry.viaKeys)
    }

    // The pop-up has closed. The window then rests its focus on what takes no
    // keys (its root, a scope round the pop-up); the control that opened the
    // pop-up by keys takes it back while in view, or, under a layer that keeps
    // the keys (the payment step a checkout opened), once that layer goes. A
    // control or another pop-up that took the focus keeps it.
    function popupClosed(popup) {
        const entry = openerOf(popup)
        const item = entry ? entry.item : null
        const window = entry ? entry.window : null
        const layer = popupLayer(window)
        popupOpeners = popupOpeners.filter(candidate => candidate.popup !== popup)
        if (!item || !window)
            return
        const resting = window.activeFocusItem
        if (resting && (resting.activeFocusOnTab || contains(layer, resting)))
            return
        if (!item.visible || !item.enabled)
            return
        const top = topKeeper(item)
        if (!top || !beneath(top, item))
            give(item, true)
        else if (!top.returnFocus) {
            top.returnFocus = item
            top.returnByKeys = true
        }
    }

    // Tab and Shift+Tab in a text field that would take them as text move the
    // focus on, as from any other control; with Ctrl they are left to the
    // field. Put in its Keys.onPressed, with Keys.priority BeforeItem.
    function passTab(event, field) {
        if (event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab)
            return
        if ((event.modifiers & Qt.ControlModifier) !== 0)
            return
        const forward = event.key === Qt.Key_Tab && (event.modifiers & Qt.ShiftModifier) === 0
        const next = field.nextItemInFocusChain(forward)
        event.accepted = true
        if (next && next !== field)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
}
