// How the window shows what the panel wrote in an announcement. A body is
// shown as the panel's rich text while Qt lays it out in a few milliseconds;
// that time grows with the length, the count and depth of elements, and
// steeply with table cells. A body past these limits shows as its text
// alone, plain and cut, so no body holds the window up. A title is shown in
// two lines at most: a longer one is cut first.
.pragma library

const RichLengthLimit = 16384
const RichElementLimit = 800
const RichDepthLimit = 32
const RichTableDepthLimit = 2
const RichCellLimit = 48
// What the plain form shows at most, and how much of the body it reads.
const PlainLengthLimit = 16384
const PlainSourceLimit = 2 * PlainLengthLimit
const TitleLengthLimit = 500
const Ellipsis = "\u2026"

// Elements that hold nothing, and those whose end tag the panel may leave
// out: neither makes the body deeper.
const VoidElements = ["area", "base", "br", "col", "hr", "img", "input", "link", "meta", "source", "wbr"]
const SelfEnding = ["dd", "dt", "li", "option", "p", "td", "th", "tr"]

// { text, rich }: what the dialog's text shows, and whether as rich text.
function shown(content) {
    const body = content === undefined || content === null ? "" : String(content)
    if (isLight(body))
        return { text: body, rich: true }
    return { text: plainText(body), rich: false }
}

function isLight(body) {
    if (body.length > RichLengthLimit)
        return false
    // A tag ends at the next "<" as well: an unclosed one still counts, and
    // no match reads past it, so the scan stays linear in the length.
    const tags = /<(\/?)([A-Za-z][A-Za-z0-9]*)([^<>]*)/g
    let elements = 0
    let depth = 0
    let tableDepth = 0
    let cells = 0
    let match
    while ((match = tags.exec(body)) !== null) {
        const closing = match[1] === "/"
        const name = match[2].toLowerCase()
        if (name === "table")
            tableDepth = Math.max(0, tableDepth + (closing ? -1 : 1))
        if (closing) {
            if (VoidElements.indexOf(name) < 0 && SelfEnding.indexOf(name) < 0)
                depth = Math.max(0, depth - 1)
            continue
        }
        ++elements
        if (name === "td" || name === "th")
            ++cells
        if (!match[3].endsWith("/") && VoidElements.indexOf(name) < 0 && SelfEnding.indexOf(name) < 0)
            ++depth
        if (elements > RichElementLimit || depth > RichDepthLimit || tableDepth > RichTableDepthLimit
                || cells > RichCellLimit)
            return false
    }
    return true
}

// The body's text: line breaks where blocks end, no tags, the common
// entities read, cut to PlainLengthLimit characters. No pattern here
// backtracks over a run, and only character references call back per match
// (a call costs microseconds): the cut source bounds their count.
function plainText(body) {
    let text = body.length > PlainSourceLimit ? body.slice(0, PlainSourceLimit) : body
    const cutShort = text.length < body.length
    text = text.replace(/<(script|style)\b[\s\S]*?(<\/\1\s*>|$)/gi, "")
               .replace(/<\/(td|th)\s*>(?!\s*<\/tr)/gi, "\t")
               .replace(/<br\s*\/?>|<\/(p|div|li|tr|h[1-6]|table|ul|ol|blockquote)\s*>/gi, "\n")
               .replace(/<[^>]*(>|$)/g, "")
               .replace(/&nbsp;/gi, " ").replace(/&lt;/gi, "<").replace(/&gt;/gi, ">").replace(/&quot;/gi, "\"")
               .replace(/&#(\d{1,6});/g, (whole, code) => codePoint(Number(code), whole))
               .replace(/&#x([0-9a-f]{1,6});/gi, (whole, code) => codePoint(parseInt(code, 16), whole))
               .replace(/&amp;/gi, "&")
               .replace(/\n[ \t\r\f\v]*(?=\n)/g, "\n").replace(/\n{3,}/g, "\n\n").trim()
    if (text.length > PlainLengthLimit)
        return text.slice(0, PlainLengthLimit) + Ellipsis
    return cutShort ? text + Ellipsis : text
}

function codePoint(code, whole) {
    return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole
}

function title(text) {
    return text.length > TitleLengthLimit ? text.slice(0, TitleLengthLimit) + Ellipsis : text
}
