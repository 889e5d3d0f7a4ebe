pragma Singleton
import QtQuick
import appclient

// Links from the panel (announcement content, the update page, checkout
// pages) reach the system's URL handlers. Only web pages go there, and from
// an announcement also a mail address: a file, a share or a custom scheme
// would start whatever the system has registered for it.
QtObject {
    // What became of a link: not handed on, opened, or handed on but nothing on
    // the system took it (no browser): the window then shows its address.
    enum Result { Refused, Opened, Failed }

    function textOf(url) {
        return url === undefined || url === null ? "" : String(url)
    }

    function isWebUrl(url) {
        return /^https?:\/\/[^\/?#\s]+/i.test(textOf(url))
    }

    function isMailUrl(url) {
        return /^mailto:[^\s]/i.test(textOf(url))
    }

    function open(url) {
        return Qt.openUrlExternally(url) ? WebLinks.Opened : WebLinks.Failed
    }

    // Hands a web page to the browser; anything else is refused.
    function openWebUrl(url) {
        return isWebUrl(url) ? open(url) : WebLinks.Refused
    }

    // A link in an announcement: a web page, or a mail address to write to.
    function openAnnouncementUrl(url) {
        return isWebUrl(url) || isMailUrl(url) ? open(url) : WebLinks.Refused
    }
}
