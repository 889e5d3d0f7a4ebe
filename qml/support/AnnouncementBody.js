// How the window shows what the panel wrote in an announcement. A body is
// shown as the panel's rich text while Qt lays it out in a few milliseconds;
// that time grows with the length, the count and depth of elements, and
// steeply with blocks, table cells and fonts, and with what the body asks to
// draw: AnnouncementMarkup and AnnouncementRewrite bound those. A body past
// the limits shows as its text alone, plain and cut, so no body holds the
// window up. A title is shown in two lines at most: a longer one is cut
// first.
.pragma library
.import "AnnouncementMarkup.js" as Markup
.import "AnnouncementRewrite.js" as Rewrite

const RichLengthLimit = 12288
// What the plain form shows at most, and how much of the body it reads.
const PlainLengthLimit = 16384
const PlainSourceLimit = 2 * PlainLengthLimit
const TitleLengthLimit = 500
const Ellipsis = "\u2026"
// The width the text is laid out in when none is given.
const DefaultWidth = 320

// { text, rich }: what the dialog's text shows, and whether as rich text.
// width: the text's width in pixels; imageSizes: per web image of the body
// (imageSources) its size once loaded, false when it failed: an image shows
// once its size is known. plain: shown as plain text in any case (the rich
// form did not fit).
function shown(content, width, imageSizes, plain) {
    const body = textOf(content)
    const rich = !plain && body.length <= RichLengthLimit
        ? Rewrite.rewrite(body, width > 0 ? width : DefaultWidth, imageSizes) : null
    if (rich !== null)
        return { text: rich.text, rich: true }
    return { text: plainText(body), rich: false }
}

// The web images of a body that may show as rich text, each once.
function imageSources(content) {
    const body = textOf(content)
    return body.length <= RichLengthLimit ? Rewrite.imageSources(body) : []
}

function textOf(content) {
    return content === undefined || content === null ? "" : String(content)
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
        text = text.slice(0, PlainLengthLimit) + Ellipsis
    else if (cutShort)
        text += Ellipsis
    return Markup.breakRuns(text, 0, false).text
}

function codePoint(code, whole) {
    return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole
}

function title(text) {
    return text.length > TitleLengthLimit ? text.slice(0, TitleLengthLimit) + Ellipsis : text
}
