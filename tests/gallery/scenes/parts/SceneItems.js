.pragma library

// The first item of that object name under item, itself included.
function named(item, name) {
    if (item.objectName === name)
        return item
    for (let i = 0; i < item.children.length; ++i) {
        const found = named(item.children[i], name)
        if (found)
            return found
    }
    return null
}
