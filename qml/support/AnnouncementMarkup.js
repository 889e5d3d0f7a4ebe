// Reading an announcement body's markup, as Qt's rich text would read it,
// into tokens; and counting what makes laying it out slow. The body is split
// at every "<" in one pass: a tag runs to its ">" or to the next "<". Only
// tags with attributes are read with patterns, a few per tag, as every
// match costs the engine microseconds; a "<" that starts no tag is text.
.pragma library

// Qt lays a body out in a few milliseconds while it holds at most so many
// elements, nested so deep, tables within tables and table cells (with
// their column spans).
const ElementLimit = 800
const DepthLimit = 32
const TableDepthLimit = 2
const CellLimit = 32

// Elements that hold nothing, and those whose end tag the panel may leave
// out: neither makes the body deeper.
const Void = {area: 1, base: 1, br: 1, col: 1, hr: 1, img: 1, input: 1, link: 1, meta: 1, source: 1, wbr: 1}
const SelfEnding = {dd: 1, dt: 1, li: 1, option: 1, p: 1, td: 1, th: 1, tr: 1}

const Comments = /<!--[\s\S]*?(?:-->|$)/g
const Pieces = /<[^<>]*>?|[^<]+/g
const Attributes = /\s*[^\s"'<>\/=]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s"'<>`]+))?/g
const Attribute = /^\s*([^\s"'<>\/=]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'<>`]+)))?$/
const StyleEnd = /^<\/style/i
const NoAttributes = []
// A run of this many characters without a space gets a zero-width space:
// a place to wrap that keeps wrapping cheap (a long run is otherwise
// measured again for every line it fills). A character reference counts as
// one character, and a surrogate pair is never split.
const RunStep = 24
const BreakOpportunity = "\u200b"
const LongRunInMarkup = /((?:&[#0-9A-Za-z]{1,32};|[\ud800-\udbff][\udc00-\udfff]|\S){24})(?=\S)/g
const LongRunInText = /((?:[\ud800-\udbff][\udc00-\udfff]|\S){24})(?=\S)/g
const LastRun = /[^\s\u200b]*$/
const Units = /&[#0-9A-Za-z]{1,32};|[\ud800-\udbff][\udc00-\udfff]/g
const References = /&(#\d{1,7}|#x[0-9a-f]{1,6}|amp|lt|gt|quot|apos|nbsp);/gi
const NamedReference = /&[#A-Za-z0-9]+;/

// The body as a list of text (strings), {type: "open", name, attributes:
// [{name, raw}], selfClosing}, {type: "close", name} and {type: "sheet",
// text} (a style element's content); null when it goes past a limit.
function tokens(body) {
    const pieces = (body.indexOf("<!--") < 0 ? body : body.replace(Comments, "")).match(Pieces) || []
    const list = []
    const count = {elements: 0, depth: 0, tableDepth: 0, cells: 0}
    for (let i = 0; i < pieces.length; ++i) {
        const piece = pieces[i]
        if (piece.charCodeAt(0) !== 60) {
            list.push(piece)
            continue
        }
        const token = tagOf(piece)
        if (!counted(count, piece, token))
            return null
        if (token === null) {
            list.push("&lt;" + piece.slice(1))
            continue
        }
        if (token.type === "skip")
            continue
        list.push(token)
        if (token.type === "open" && token.name === "style" && !token.selfClosing) {
            // A style element holds a sheet up to its end tag.
            let sheet = ""
            while (i + 1 < pieces.length && !StyleEnd.test(pieces[i + 1]))
                sheet += pieces[++i]
            list.push({type: "sheet", text: sheet})
        }
    }
    return list
}

function isLetter(code) {
    return (code | 32) >= 97 && (code | 32) <= 122
}

// Letters, digits and the ":", "-", "_" and "." of names such as <o:p>.
function isNameCharacter(code) {
    return isLetter(code) || (code >= 48 && code <= 58) || code === 45 || code === 46 || code === 95
}

function isSpace(code) {
    return code === 32 || (code >= 9 && code <= 13)
}

// A tag piece as a token, {type: "skip"} for a declaration or processing
// instruction, null when it is no tag Qt would read.
function tagOf(piece) {
    const second = piece.charCodeAt(1)
    const closed = piece.charCodeAt(piece.length - 1) === 62
    if (second === 33 || second === 63)
        return closed ? {type: "skip"} : null
    const closing = second === 47
    const start = closing ? 2 : 1
    if (!closed || !isLetter(piece.charCodeAt(start)))
        return null
    let end = start + 1
    while (end < piece.length && isNameCharacter(piece.charCodeAt(end)))
        ++end
    const name = piece.slice(start, end).toLowerCase()
    if (closing)
        return {type: "close", name: name}
    let rest = piece.slice(end, piece.length - 1)
    let restEnd = rest.length
    while (restEnd > 0 && isSpace(rest.charCodeAt(restEnd - 1)))
        --restEnd
    let selfClosing = false
    const beforeSlash = restEnd > 1 ? rest.charCodeAt(restEnd - 2) : 32
    if (restEnd > 0 && rest.charCodeAt(restEnd - 1) === 47
            && (isSpace(beforeSlash) || beforeSlash === 34 || beforeSlash === 39)) {
        selfClosing = true
        --restEnd
    }
    rest = rest.slice(0, restEnd)
    const attributes = rest.length > 0 ? [] : NoAttributes
    if (rest.length > 0) {
        // Attributes stand apart from the name; each is read once.
        const found = isSpace(rest.charCodeAt(0)) ? rest.match(Attributes) || [] : []
        if (found.join("").length !== rest.length)
            return null
        for (let i = 0; i < found.length; ++i) {
            const match = Attribute.exec(found[i])
            const raw = match[2] !== undefined ? match[2] : match[3] !== undefined ? match[3] : match[4]
            attributes.push({name: match[1].toLowerCase(), raw: raw === undefined ? null : raw})
        }
    }
    return {type: "open", name: name, attributes: attributes, selfClosing: selfClosing}
}

// Counts an element as Qt's layout pays for it; false past a limit. A piece
// that reads as no tag still counts when it starts like one.
function counted(count, piece, token) {
    const closing = piece.charCodeAt(1) === 47
    const start = closing ? 2 : 1
    if (!isLetter(piece.charCodeAt(start)))
        return true
    const name = token !== null ? token.name : (/^[A-Za-z][A-Za-z0-9:._-]*/.exec(piece.slice(start)) || [""])[0]
                                                                                                 .toLowerCase()
    if (name === "table")
        count.tableDepth = Math.max(0, count.tableDepth + (closing ? -1 : 1))
    if (closing) {
        if (!Void[name] && !SelfEnding[name])
            count.depth = Math.max(0, count.depth - 1)
        return true
    }
    ++count.elements
    if (name === "td" || name === "th")
        ++count.cells
    const selfEnded = token !== null ? token.selfClosing : piece.endsWith("/")
    if (!selfEnded && !Void[name] && !SelfEnding[name])
        ++count.depth
    return count.elements <= ElementLimit && count.depth <= DepthLimit && count.tableDepth <= TableDepthLimit
           && count.cells <= CellLimit
}

function attributeOf(token, name) {
    let found = null
    for (let i = 0; i < token.attributes.length; ++i) {
        if (token.attributes[i].name === name)
            found = token.attributes[i]
    }
    return found
}

// An attribute's value as Qt reads it; null when it holds a reference to a
// character that is not read here.
function decoded(raw) {
    if (raw === null)
        return ""
    if (raw.indexOf("&") < 0)
        return raw
    const text = raw.replace(References, (whole, name) => {
        const lower = name.toLowerCase()
        if (lower[0] === "#") {
            const code = lower[1] === "x" ? parseInt(lower.slice(2), 16) : Number(lower.slice(1))
            return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : "\ufffd"
        }
        return {amp: "&", lt: "<", gt: ">", quot: "\"", apos: "'", nbsp: "\u00a0"}[lower]
    })
    return text.indexOf("&") >= 0 && NamedReference.test(text) ? null : text
}

function valueOf(token, name) {
    const attribute = attributeOf(token, name)
    return attribute ? decoded(attribute.raw) : null
}

// A number given in pixels (or bare) or as a share: {number, percent}.
function numberOf(token, name) {
    const text = valueOf(token, name)
    const match = text === null ? null : /^\s*(\d+(?:\.\d+)?)\s*(px|%)?\s*$/i.exec(text)
    return match ? {number: Number(match[1]), percent: match[2] === "%"} : null
}

function quoted(text) {
    return "\"" + text.replace(/&/g, "&amp;").replace(/"/g, "&#34;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
           + "\""
}

// The text with a zero-width space in every RunStep characters of a run
// (markup: the text holds character references). run: the characters of
// the run the text continues; returns {text, run} with the run it ends in.
function breakRuns(text, run, markup) {
    if (text.length + run <= RunStep) {
        let last = text.length
        while (last > 0 && !isSpace(text.charCodeAt(last - 1)))
            --last
        return {text: text, run: last > 0 ? text.length - last : run + text.length}
    }
    const broken = ("\u0001".repeat(run) + text).replace(markup ? LongRunInMarkup : LongRunInText,
                                                        "$1" + BreakOpportunity).slice(run)
    const tail = LastRun.exec(broken)[0]
    return {text: broken, run: markup ? tail.replace(Units, "x").length : tail.length}
}
