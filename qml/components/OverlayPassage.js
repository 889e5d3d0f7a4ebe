// Controls that a page's loading overlay lets presses and keys through to:
// the power button of the connection in use, so that a connection can
// always be ended, whatever is loading.
.pragma library

const controls = []

// A control joins with its own `passesOverlays` flag, read at each press.
function add(control) {
    if (controls.indexOf(control) < 0)
        controls.push(control)
}

function remove(control) {
    const index = controls.indexOf(control)
    if (index >= 0)
        controls.splice(index, 1)
}

function passing(control) {
    return control.passesOverlays && control.visible && control.enabled
}

// Whether a press at this point of the scene belongs to such a control,
// shown and enabled.
function passes(sceneX, sceneY) {
    for (let i = 0; i < controls.length; ++i) {
        const control = controls[i]
        if (passing(control) && control.contains(control.mapFromItem(null, sceneX, sceneY)))
            return true
    }
    return false
}

// Whether `item` is such a control, shown and enabled, or lies in one.
function holds(item) {
    for (let i = 0; i < controls.length; ++i) {
        if (!passing(controls[i]))
            continue
        for (let current = item; current; current = current.parent) {
            if (current === controls[i])
                return true
        }
    }
    return false
}
