// Controls that a page's loading overlay lets presses through to: the
// connected card's power button, so that a connection can always be ended,
// whatever is loading.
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

// Whether a press at this point of the scene belongs to such a control,
// shown and enabled.
function passes(sceneX, sceneY) {
    for (let i = 0; i < controls.length; ++i) {
        const control = controls[i]
        if (!control.passesOverlays || !control.visible || !control.enabled)
            continue
        if (control.contains(control.mapFromItem(null, sceneX, sceneY)))
            return true
    }
    return false
}
