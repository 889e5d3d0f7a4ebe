.pragma library

// Links from the panel (announcement content, the update page) reach the
// system's URL handlers. Only web pages go there: a file, a share or a
// custom scheme would start whatever the system has registered for it.

function isWebUrl(url) {
    return /^https?:\/\/[^\/?#\s]+/i.test(url === undefined || url === null ? "" : String(url))
}

// Hands a web page to the browser; anything else is dropped. True when it
// was handed on.
function openWebUrl(url) {
    if (!isWebUrl(url))
        return false
    Qt.openUrlExternally(url)
    return true
}
