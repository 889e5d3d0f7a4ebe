// Keeping keyboard focus out of what is not on screen.
.pragma library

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
