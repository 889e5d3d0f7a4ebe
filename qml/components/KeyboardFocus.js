// Keeping keyboard focus out of what is not on screen, and out of what a
// layer covers.
.pragma library
.import "OverlayPassage.js" as OverlayPassage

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
    return !(keeper.passable && OverlayPassage.holds(item))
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

// The key layers shown now (KeyLayer.qml), in no order.
let shownKeepers = []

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

// The window's pop-up layer, once a pop-up has made it. Found by its type:
// the start-up overlay's layer is drawn before the pop-ups' module loads.
function popupLayer(window) {
    const root = window ? window.contentItem : null
    for (let i = 0; root && i < root.children.length; ++i) {
        if (String(root.children[i]).startsWith("QQuickOverlay"))
            return root.children[i]
    }
    return null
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
        shownKeepers.push(keeper)
    if (!isTop(keeper) || (item && (heldAbove(keeper, item, popupLayer) || !beneath(keeper, item))))
        return
    keeper.returnFocus = item
    rest(keeper, item)
}

function forget(keeper) {
    const index = shownKeepers.indexOf(keeper)
    if (index >= 0)
        shownKeepers.splice(index, 1)
}

// A layer went: nothing in it keeps the focus. When the focus was in it or
// resting, what it was taken from gets it back while still in view and not
// under another layer; else the layer now on top takes it.
function hidden(keeper, item) {
    forget(keeper)
    const returnFocus = keeper.returnFocus
    keeper.returnFocus = null
    const root = ancestry(keeper)[0]
    const held = release(keeper.layerItem)
    if (!held && item && item !== root)
        return
    const top = topKeeper(keeper)
    if (returnFocus && returnFocus.visible && returnFocus.enabled && (!top || contains(top.layerItem, returnFocus)))
        returnFocus.forceActiveFocus()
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
