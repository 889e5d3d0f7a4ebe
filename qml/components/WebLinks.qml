pragma Singleton
import QtQuick
import appclient

// Links from the panel (announcement content, the update page, checkout
// pages) reach the system's URL handlers. The native side ("links") decides
// on the URL that is opened: only web pages, and from an announcement also a
// mail address (without its query); a file, a share or a custom scheme would
// start whatever the system has registered for it. What is opened is the
// URL it returned, never the text again.
QtObject {
    // What became of a link: not handed on, opened, handed on but nothing on
    // the system took it (no browser: the window then shows its address),
    // not handed on because it does not read as a link at all, or because it
    // would open somewhere else than it reads (a user before the site, a
    // line break).
    enum Result { Refused, Opened, Failed, Malformed, Misleading }

    function textOf(url) {
        return url === undefined || url === null ? "" : String(url)
    }

    function openChecked(url, mailAllowed) {
        const text = textOf(url)
        if (!links.isReadable(text))
            return WebLinks.Malformed
        const target = mailAllowed ? links.webPageOrMail(text) : links.webPage(text)
        if (String(target) === "")
            return links.isMisleading(text, mailAllowed) ? WebLinks.Misleading : WebLinks.Refused
        return Qt.openUrlExternally(target) ? WebLinks.Opened : WebLinks.Failed
    }

    // Hands a web page to the browser; anything else is refused.
    function openWebUrl(url) {
        return openChecked(url, false)
    }

    // A link in an announcement: a web page, or a mail address to write to.
    function openAnnouncementUrl(url) {
        return openChecked(url, true)
    }
}
