// An announcement body written anew for the dialog's rich text: what it
// asks to draw is bounded before Qt lays it out, and it is kept inside the
// card. Every tag read is written out again with its attributes quoted, so
// Qt reads exactly what was checked. Sizes of images, tables and cells,
// spans, spacing and indents are clamped (the indents of nested blocks
// together to half the width), rows without cells dropped, images taken
// only from the web and only once their size is known, long runs given
// places to wrap. A body that would still cost too much (too many blocks,
// cells, fonts or images) comes back as null: it is shown as plain text.
.pragma library
.import "AnnouncementMarkup.js" as Markup
.import "AnnouncementStyle.js" as Style
.import "../components/WebLinks.js" as WebLinks

// Laying out grows steeply with the number of blocks and of distinct fonts.
const BlockLimit = 200
const FontLimit = 24
const ImageLimit = 32
const SpanLimit = 12
const HeightLimit = 1600
const TableSpacingLimit = 16
const TableBorderLimit = 8
// Nested lists, quotes, margins and indents take at most this share of the
// width together; Qt indents a list level by 40 pixels, a quote by 40 on
// each side, a description by 30.
const IndentShare = 0.5
const ListIndent = 40
const DefaultInsets = {blockquote: [40, 40], dd: [30, 0]}

const Dropped = {link: 1, meta: 1, base: 1}
const Blocks = {p: 1, div: 1, h1: 1, h2: 1, h3: 1, h4: 1, h5: 1, h6: 1, li: 1, hr: 1, pre: 1, blockquote: 1,
                dd: 1, dt: 1, address: 1, center: 1, ul: 1, ol: 1, dl: 1, table: 1, body: 1, html: 1}
// Elements that make a block of their own in Qt's document.
const CountedBlocks = {p: 1, div: 1, h1: 1, h2: 1, h3: 1, h4: 1, h5: 1, h6: 1, li: 1, hr: 1, pre: 1,
                       blockquote: 1, dd: 1, dt: 1, address: 1, center: 1}
// What a new element of this name closes by itself, as in HTML.
const Implied = {li: {li: 1}, p: {p: 1}, dd: {dd: 1, dt: 1}, dt: {dd: 1, dt: 1}, td: {td: 1, th: 1},
                 th: {td: 1, th: 1}, tr: {td: 1, th: 1, tr: 1}}
// Attributes set here from what was read, or left out.
const Handled = {style: 1, src: 1, width: 1, height: 1, colspan: 1, rowspan: 1, cellpadding: 1, cellspacing: 1,
                 border: 1, size: 1, nowrap: 1}
// Elements that draw their text in a font of their own.
const Italic = {i: 1, em: 1, cite: 1, var: 1, dfn: 1, address: 1}
const Bold = {b: 1, strong: 1, th: 1, h1: 1, h2: 1, h3: 1, h4: 1, h5: 1, h6: 1}
const Monospace = {code: 1, tt: 1, pre: 1, kbd: 1, samp: 1}
const Sized = {h1: 1, h2: 1, h3: 1, h4: 1, h5: 1, h6: 1, big: 1, small: 1, sub: 1, sup: 1}

// { text } of the body rewritten, or null when it is too heavy to lay out
// as rich text at once. width: the text's width in pixels; imageSizes: per
// image address its size once known, false when it failed.
function rewrite(body, width, imageSizes) {
    const list = Markup.tokens(body)
    if (list === null)
        return null
    const writer = {
        leastContent: Math.ceil(width * (1 - IndentShare)),
        imageSizes: imageSizes || {},
        tables: measureTables(list),
        out: [],
        stack: [{name: "", avail: width, lists: 0, table: null,
                 font: {size: "", family: "", weight: "400", italic: false}}],
        fonts: {},
        fontCount: 0,
        blocks: 0,
        images: 0,
        afterBlock: true,
        run: 0,
        rowDropped: false
    }
    if (writer.tables.cells > Markup.CellLimit)
        return null
    for (let i = 0; i < list.length; ++i) {
        const token = list[i]
        if (typeof token === "string")
            writeText(writer, token)
        else if (token.type === "sheet")
            writer.out.push(Style.sheet(token.text))
        else if (token.type === "close")
            writeClose(writer, token)
        else if (!writeOpen(writer, token, i))
            return null
    }
    return {text: writer.out.join("")}
}

// The web images of a body, each once, in order.
function imageSources(body) {
    if (!/<img/i.test(body))
        return []
    const list = Markup.tokens(body) || []
    const sources = []
    for (let i = 0; i < list.length && sources.length < ImageLimit; ++i) {
        const source = list[i].name === "img" && list[i].type === "open" ? imageSource(list[i]) : null
        if (source !== null && sources.indexOf(source) < 0)
            sources.push(source)
    }
    return sources
}

function imageSource(token) {
    const source = Markup.valueOf(token, "src")
    return source !== null && WebLinks.isWebUrl(source.trim()) ? source.trim() : null
}

// Per table token its number of columns, per row token whether it holds a
// cell; and the body's cells, counted with their column spans.
function measureTables(list) {
    const columns = {}
    const rowsWithCells = {}
    const open = []
    let cells = 0
    const endTable = table => {
        columns[table.index] = Math.max(1, table.columns, table.rowColumns)
    }
    for (let i = 0; i < list.length; ++i) {
        const token = list[i]
        if (typeof token === "string" || (token.type !== "open" && token.type !== "close"))
            continue
        const table = open.length > 0 ? open[open.length - 1] : null
        if (token.name === "table" && token.type === "open") {
            open.push({index: i, columns: 0, rowColumns: 0, row: -1})
        } else if (token.name === "table" && table) {
            endTable(open.pop())
        } else if (token.name === "tr" && token.type === "open" && table) {
            table.columns = Math.max(table.columns, table.rowColumns)
            table.rowColumns = 0
            table.row = i
            rowsWithCells[i] = false
        } else if ((token.name === "td" || token.name === "th") && token.type === "open") {
            const span = spanOf(token, "colspan")
            cells += span
            if (table) {
                table.rowColumns += span
                if (table.row >= 0)
                    rowsWithCells[table.row] = true
            }
        }
    }
    while (open.length > 0)
        endTable(open.pop())
    return {columns: columns, rowsWithCells: rowsWithCells, cells: cells}
}

function spanOf(token, name) {
    const span = Markup.numberOf(token, name)
    return span && !span.percent ? Math.min(SpanLimit, Math.max(1, Math.floor(span.number))) : 1
}

// A width or height attribute within its limit, as text: pixels up to
// most, a share up to 100%; null when missing or unreadable.
function sizeWithin(token, name, most) {
    const size = Markup.numberOf(token, name)
    if (!size)
        return null
    return size.percent ? Math.min(100, size.number) + "%" : String(Math.round(Math.min(most, size.number)))
}

// Width and height attributes: the width within the room, the height within
// HeightLimit.
function writeSizes(token, attributes, room) {
    const width = sizeWithin(token, "width", room)
    if (width !== null)
        attributes.push("width=\"" + width + "\"")
    const height = sizeWithin(token, "height", HeightLimit)
    if (height !== null)
        attributes.push("height=\"" + height + "\"")
}

function top(writer) {
    return writer.stack[writer.stack.length - 1]
}

function writeText(writer, text) {
    if (writer.afterBlock && text.trim() !== "") {
        writer.afterBlock = false
        ++writer.blocks
    }
    const broken = Markup.breakRuns(text, writer.run, true)
    writer.run = broken.run
    writer.out.push(broken.text)
}

function writeClose(writer, token) {
    if (token.name === "tr" && writer.rowDropped) {
        writer.rowDropped = false
        return
    }
    for (let i = writer.stack.length - 1; i > 0; --i) {
        if (writer.stack[i].name === token.name) {
            writer.stack.length = i
            break
        }
    }
    if (Blocks[token.name]) {
        writer.afterBlock = true
        writer.run = 0
    }
    writer.out.push("</" + token.name + ">")
}

// False when the body goes past a limit.
function writeOpen(writer, token, index) {
    const name = token.name
    if (Dropped[name])
        return true
    if (name === "tr" && writer.tables.rowsWithCells[index] === false) {
        writer.rowDropped = true
        return true
    }
    if (name === "tr" || name === "td" || name === "th")
        writer.rowDropped = false
    const ended = Implied[name]
    while (ended && writer.stack.length > 1 && ended[top(writer).name])
        writer.stack.pop()
    if (CountedBlocks[name] && ++writer.blocks > BlockLimit)
        return false
    if (Blocks[name])
        writer.afterBlock = name === "hr"
    if (Blocks[name] || name === "br")
        writer.run = 0

    const parent = top(writer)
    const entry = {name: name, avail: parent.avail, lists: parent.lists, table: parent.table, font: parent.font}
    const attributes = []
    const styles = styleOf(token)
    if (name === "img") {
        const image = imageOf(writer, token, parent.avail)
        if (image === false)
            return false
        if (image === null)
            return true
        attributes.push("src=" + Markup.quoted(image.source), "width=\"" + image.width + "\"",
                        "height=\"" + image.height + "\"")
    } else if (name === "table") {
        writeTable(writer, token, index, entry, attributes)
    } else if (name === "td" || name === "th") {
        writeCell(token, entry, styles, attributes)
    } else if (name === "hr") {
        writeSizes(token, attributes, parent.avail)
    } else if (name === "font") {
        const size = Markup.valueOf(token, "size")
        if (size !== null && /^\s*[+-]?\d{1,2}\s*$/.test(size))
            attributes.push("size=\"" + size.trim() + "\"")
    } else if (name === "pre") {
        // Wraps like the text around it, its spaces kept.
        Style.set(styles, "white-space", "pre-wrap")
    }
    if (Blocks[name])
        indent(writer, name, parent, entry, styles)
    entry.font = fontOf(token, parent.font, styles)
    if (entry.font !== parent.font) {
        const key = fontKey(entry.font)
        if (!writer.fonts[key]) {
            writer.fonts[key] = true
            if (++writer.fontCount > FontLimit)
                return false
        }
    }

    for (let i = 0; i < token.attributes.length; ++i) {
        const kept = keptAttribute(token.attributes[i])
        if (kept !== null)
            attributes.push(kept)
    }
    if (styles.length > 0)
        attributes.push("style=" + Markup.quoted(Style.joined(styles)))
    writer.out.push("<" + name + (attributes.length > 0 ? " " + attributes.join(" ") : "")
                    + (token.selfClosing ? " />" : ">"))
    if (!Markup.Void[name])
        writer.stack.push(entry)
    return true
}

// Every style attribute of the element, read in order as Qt does.
function styleOf(token) {
    if (token.attributes.length === 0)
        return []
    let text = ""
    for (let i = 0; i < token.attributes.length; ++i) {
        if (token.attributes[i].name === "style") {
            const value = Markup.decoded(token.attributes[i].raw)
            if (value !== null)
                text += value + ";"
        }
    }
    return text === "" ? [] : Style.declarations(text, false)
}

// An attribute written as it came; null for those set here, and for one
// that loads something other than a web image.
function keptAttribute(attribute) {
    const name = attribute.name
    if (Handled[name] || !/^[a-z][a-z0-9_:-]*$/.test(name))
        return null
    if (name === "background") {
        const address = Markup.decoded(attribute.raw)
        if (address === null || !WebLinks.isWebUrl(address.trim()))
            return null
    }
    if (attribute.raw === null)
        return name
    return name + "=\"" + (attribute.raw.indexOf("\"") < 0 ? attribute.raw : attribute.raw.replace(/"/g, "&#34;"))
           + "\""
}

// {source, width, height} of an image to show; null when it is left out
// (not from the web, its size not known yet, failed to load), false past
// the image limit. Sized as Qt would size it, then scaled down to the room
// it has and to HeightLimit, its aspect kept.
function imageOf(writer, token, avail) {
    const source = imageSource(token)
    if (source === null)
        return null
    if (++writer.images > ImageLimit)
        return false
    const natural = writer.imageSizes[source]
    if (!natural || !(natural.width > 0) || !(natural.height > 0))
        return null
    const given = {width: Markup.numberOf(token, "width"), height: Markup.numberOf(token, "height")}
    const hasWidth = given.width && !given.width.percent && given.width.number > 0
    const hasHeight = given.height && !given.height.percent && given.height.number > 0
    let width = hasWidth ? given.width.number
                         : hasHeight ? given.height.number * natural.width / natural.height : natural.width
    let height = hasHeight ? given.height.number
                           : hasWidth ? given.width.number * natural.height / natural.width : natural.height
    const room = Math.max(1, Math.floor(avail))
    if (width > room) {
        height = height * room / width
        width = room
    }
    if (height > HeightLimit) {
        width = width * HeightLimit / height
        height = HeightLimit
    }
    return {source: source, width: Math.max(1, Math.round(width)), height: Math.max(1, Math.round(height))}
}

// A table's border, spacing and padding clamped, together to half the room
// it has over its columns; its width within that room. The room of one of
// its cells is estimated for the cells' widths and images.
function writeTable(writer, token, index, entry, attributes) {
    const columns = writer.tables.columns[index] || 1
    const gapRoom = entry.avail / 2
    const read = (name, most, fallback) => {
        const value = Markup.numberOf(token, name)
        return value && !value.percent ? Math.min(most, Math.round(value.number)) : fallback
    }
    const border = read("border", Math.min(TableBorderLimit, Math.floor(gapRoom / 4)), null)
    const spacing = read("cellspacing", Math.min(TableSpacingLimit, Math.floor(gapRoom / 2 / (columns + 1))), null)
    const padding = read("cellpadding", Math.min(TableSpacingLimit, Math.floor(gapRoom / 4 / columns)), null)
    const borderAttribute = Markup.attributeOf(token, "border")
    if (border !== null)
        attributes.push("border=\"" + border + "\"")
    else if (borderAttribute && borderAttribute.raw === null)
        attributes.push("border")
    if (spacing !== null)
        attributes.push("cellspacing=\"" + spacing + "\"")
    if (padding !== null)
        attributes.push("cellpadding=\"" + padding + "\"")
    writeSizes(token, attributes, entry.avail)
    const spacingPixels = spacing === null ? 2 : spacing
    const paddingPixels = padding === null ? 0 : padding
    const column = Math.floor((entry.avail - 2 * (border === null ? 0 : border) - (columns + 1) * spacingPixels)
                              / columns)
    entry.table = {cell: Math.max(1, column - 2 * paddingPixels - 2), gaps: spacingPixels + 2 * paddingPixels + 2}
}

// A cell's spans clamped, its width within the room its columns have.
function writeCell(token, entry, styles, attributes) {
    const colspan = spanOf(token, "colspan")
    if (Markup.attributeOf(token, "colspan"))
        attributes.push("colspan=\"" + colspan + "\"")
    if (Markup.attributeOf(token, "rowspan"))
        attributes.push("rowspan=\"" + spanOf(token, "rowspan") + "\"")
    if (entry.table)
        entry.avail = Math.max(1, entry.table.cell * colspan + entry.table.gaps * (colspan - 1))
    writeSizes(token, attributes, entry.avail)
    // Its padding takes at most half of that room.
    let padding = Style.pixels(Style.value(styles, "padding-left")) + Style.pixels(Style.value(styles, "padding-right"))
    if (padding > entry.avail / 2) {
        const side = Math.floor(entry.avail / 4)
        Style.set(styles, "padding-left", side + "px")
        Style.set(styles, "padding-right", side + "px")
        padding = 2 * side
    }
    entry.avail = Math.max(1, entry.avail - padding)
}

// The indent a block adds: a list level, Qt's own margins of quotes and
// descriptions, the margins and block indent of its style; cut, in that
// order, when nested blocks would leave less than leastContent of the width.
function indent(writer, name, parent, entry, styles) {
    if (styles.length === 0 && name !== "ul" && name !== "ol" && !DefaultInsets[name])
        return
    const room = Math.max(0, parent.avail - writer.leastContent)
    let used = 0
    if (name === "ul" || name === "ol") {
        // The first level always has room for its bullets; a level that
        // does not fit stays at its parent's.
        if (parent.lists === 0 || room >= ListIndent) {
            entry.lists = parent.lists + 1
            used = ListIndent
        } else {
            Style.set(styles, "-qt-list-indent", String(parent.lists))
        }
    }
    const defaults = DefaultInsets[name] || [0, 0]
    const leftText = Style.value(styles, "margin-left")
    const rightText = Style.value(styles, "margin-right")
    const levelsText = Style.value(styles, "-qt-block-indent")
    let left = leftText !== undefined ? Style.pixels(leftText) : defaults[0]
    let right = rightText !== undefined ? Style.pixels(rightText) : defaults[1]
    let levels = levelsText !== undefined ? Number(levelsText) : 0
    const free = Math.max(0, room - used)
    if (levels * ListIndent + left + right > free) {
        levels = Math.min(levels, Math.floor(free / ListIndent))
        left = Math.min(left, free - levels * ListIndent)
        right = Math.min(right, free - levels * ListIndent - left)
        if (levelsText !== undefined)
            Style.set(styles, "-qt-block-indent", String(levels))
        Style.set(styles, "margin-left", Math.floor(left) + "px")
        Style.set(styles, "margin-right", Math.floor(right) + "px")
    }
    used += levels * ListIndent + left + right
    entry.avail = Math.max(1, parent.avail - used)
    const indentText = Style.value(styles, "text-indent")
    const indentRoom = Math.max(0, Math.floor(entry.avail - writer.leastContent))
    if (indentText !== undefined && Style.pixels(indentText) > indentRoom)
        Style.set(styles, "text-indent", indentRoom + "px")
}

// The font an element's text is drawn in, as far as Qt builds a font of its
// own for it: size, family, weight and slant.
function fontOf(token, parentFont, styles) {
    const name = token.name
    if (styles.length === 0 && !Sized[name] && !Bold[name] && !Italic[name] && !Monospace[name] && name !== "font")
        return parentFont
    const font = {size: parentFont.size, family: parentFont.family, weight: parentFont.weight,
                  italic: parentFont.italic}
    if (Sized[name])
        font.size = name === "sub" || name === "sup" ? font.size + "/" + name : name
    if (Bold[name])
        font.weight = "700"
    if (Italic[name])
        font.italic = true
    if (Monospace[name])
        font.family = "monospace"
    if (name === "font") {
        const size = Markup.attributeOf(token, "size")
        const face = Markup.attributeOf(token, "face")
        if (size)
            font.size = "font " + size.raw
        if (face)
            font.family = String(face.raw).toLowerCase()
    }
    if (styles.length === 0)
        return font
    const size = Style.value(styles, "font-size")
    const family = Style.value(styles, "font-family")
    const weight = Style.value(styles, "font-weight")
    const slant = Style.value(styles, "font-style")
    const shorthand = Style.value(styles, "font")
    const align = Style.value(styles, "vertical-align")
    if (size !== undefined)
        font.size = size.toLowerCase()
    if (family !== undefined)
        font.family = family.toLowerCase()
    if (weight !== undefined)
        font.weight = /^(bold|bolder|[6-9]00)$/i.test(weight) ? "700" : weight.toLowerCase()
    if (slant !== undefined)
        font.italic = /italic|oblique/i.test(slant)
    if (shorthand !== undefined)
        font.size = "font " + shorthand.toLowerCase()
    if (align !== undefined && /^(super|sub)$/i.test(align))
        font.size = font.size + "/" + align.toLowerCase()
    return font
}

function fontKey(font) {
    if (font.key === undefined)
        font.key = font.size + "|" + font.family + "|" + font.weight + "|" + font.italic
    return font.key
}
