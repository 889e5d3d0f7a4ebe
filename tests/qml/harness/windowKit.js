// Helpers for tests that drive the whole window as a user would.
.pragma library

// Whether a loading overlay's layer shows in or under `item`: the start-up
// overlay's over the whole window, a page's over its page.
function loadingShown(item) {
    if (!item.visible)
        return false
    if (item.objectName === "overlayLayer")
        return true
    const children = item.children
    for (let i = 0; i < children.length; ++i) {
        if (loadingShown(children[i]))
            return true
    }
    return false
}

// A page's loading overlay covers it until its load ends: wait for every
// one to go before clicking.
function waitUntilNoPageLoads(testCase, window) {
    // A sign-in starts the section's load from a deferred call: let it run
    // first, so its overlay is there to wait for.
    testCase.wait(0)
    testCase.tryVerify(() => !loadingShown(window.contentItem), 10000, "no page is loading")
}
