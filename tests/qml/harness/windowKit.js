// Helpers for tests that drive the whole window as a user would.
.pragma library

// A page's loading overlay covers the whole window, header included, until
// its load ends: wait for every one to go before clicking.
function waitUntilNoPageLoads(testCase, window) {
    // A sign-in starts the section's load from a deferred call: let it run
    // first, so its overlay is there to wait for.
    testCase.wait(0)
    const layers = window.contentItem.children
    testCase.tryVerify(() => {
        for (let i = 0; i < layers.length; ++i) {
            if (layers[i].objectName === "overlayLayer" && layers[i].visible)
                return false
        }
        return true
    }, 10000, "no page is loading")
}
