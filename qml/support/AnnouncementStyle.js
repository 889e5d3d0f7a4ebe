// The CSS of an announcement body (style attributes and style sheets), as
// Qt's rich text reads it, kept to what draws at a sane size. Text laid out
// at thousands of pixels takes seconds to draw, and margins, indents and
// spacing of absurd size push it out of the card; such values are clamped
// here. Declarations Qt's rich text does not honour, or that could load
// something or reach Qt's CSS parser in a form not read here (escapes,
// comments, at-rules), are dropped.
.pragma library

// Font sizes: Qt honours only px and pt. Other lengths: [least, most] per
// unit, px also for a number without a unit, as Qt reads it.
const FontSize = {px: [1, 48], pt: [1, 36]}
const Margin = {px: [0, 48], "": [0, 48], em: [0, 3]}
const Padding = {px: [0, 16], "": [0, 16], em: [0, 1]}
const Border = {px: [0, 8], "": [0, 8]}
const LetterSpacing = {px: [-2, 8], "%": [50, 200]}
const WordSpacing = {px: [-4, 16]}
const LineHeight = {px: [1, 96], "%": [50, 300]}
const BlockIndentLevels = 4
// What an em is taken for when margins are summed.
const EmPixels = 16

const FontSizeWords = ["xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large",
                       "smaller", "larger"]
// Declarations that cost no more than the text they style: kept as written.
const Kept = ["color", "background-color", "background", "background-image", "font-family", "font-weight",
              "font-style", "font-variant", "text-decoration", "text-transform", "text-align",
              "vertical-align", "list-style", "list-style-type", "float", "page-break-before",
              "page-break-after", "border-style", "border-color", "border-collapse", "-qt-paragraph-type",
              "-qt-list-number-prefix", "-qt-list-number-suffix"]
// A style sheet's rules reach elements the body's markup does not show:
// they may not add fonts (each one costs a font of its own) nor indent.
const FontProperties = ["font", "font-size", "font-family", "font-weight", "font-style", "font-variant"]
const IndentProperties = ["margin-left", "margin-right", "text-indent", "-qt-block-indent"]

const WhiteSpace = {"normal": "normal", "pre-wrap": "pre-wrap", "pre-line": "pre-line", "pre": "pre-wrap",
                    "nowrap": "normal"}

// [{name, value}] of a style attribute's text (a sheet rule's with
// inSheet), cleaned and clamped; margin and padding given as one
// declaration come out as their four sides.
function declarations(text, inSheet) {
    const found = []
    const parts = withoutComments(text).split(";")
    for (let i = 0; i < parts.length; ++i) {
        const match = /^\s*([A-Za-z-]+)\s*:\s*([\s\S]*?)\s*$/.exec(parts[i])
        if (!match)
            continue
        const name = match[1].toLowerCase()
        const value = match[2].indexOf("!") < 0 ? match[2] : match[2].replace(/\s*!\s*important$/i, "")
        if (!isPlainValue(value))
            continue
        if (inSheet && (FontProperties.indexOf(name) >= 0 || IndentProperties.indexOf(name) >= 0))
            continue
        const cleaned = declaration(name, value.indexOf("\"") < 0 ? value : value.replace(/"/g, "'"))
        for (let j = 0; j < cleaned.length; ++j) {
            if (!inSheet || IndentProperties.indexOf(cleaned[j].name) < 0)
                set(found, cleaned[j].name, cleaned[j].value)
        }
    }
    return found
}

// A style sheet: its rules with their declarations cleaned. A sheet with an
// at-rule (an import, a media block) is dropped whole.
function sheet(text) {
    const css = withoutComments(text)
    if (css.indexOf("@") >= 0 || css.indexOf("\\") >= 0 || css.indexOf("<") >= 0)
        return ""
    const rules = []
    const rule = /([^{}]*)\{([^{}]*)\}/g
    let match
    while ((match = rule.exec(css)) !== null) {
        const selector = match[1].trim()
        if (selector === "" || !/^[\w\s.#,*:>+~\-\[\]="'()]+$/.test(selector))
            continue
        const body = joined(declarations(match[2], true))
        if (body !== "")
            rules.push(selector + " { " + body + " }")
    }
    return rules.join("\n")
}

function joined(list) {
    return list.map(entry => entry.name + ": " + entry.value).join("; ")
}

function value(list, name) {
    for (let i = 0; i < list.length; ++i) {
        if (list[i].name === name)
            return list[i].value
    }
    return undefined
}

// Later declarations of a property win, as in Qt: one entry per name.
function set(list, name, text) {
    for (let i = 0; i < list.length; ++i) {
        if (list[i].name === name) {
            list[i].value = text
            return
        }
    }
    list.push({name: name, value: text})
}

// A length's pixels as the margins are summed: 0 when it is none.
function pixels(text) {
    const length = lengthOf(text)
    if (!length)
        return 0
    if (length.unit === "em")
        return length.number * EmPixels
    if (length.unit === "pt")
        return length.number * 4 / 3
    return length.unit === "%" ? 0 : length.number
}

function withoutComments(text) {
    const css = String(text)
    return css.indexOf("/*") < 0 ? css : css.replace(/\/\*[\s\S]*?(\*\/|$)/g, " ")
}

// Nothing that Qt's CSS scanner would read otherwise than the patterns here
// (escapes, blocks, strings cut by a ";"), nothing loaded but web images.
function isPlainValue(text) {
    if (text.length > 200 || /[\\{}<>@\u0000-\u001f]/.test(text))
        return false
    if ((text.indexOf("'") >= 0 && (text.split("'").length - 1) % 2 !== 0)
            || (text.indexOf("\"") >= 0 && (text.split("\"").length - 1) % 2 !== 0))
        return false
    if (!/url/i.test(text))
        return true
    const urls = text.match(/url\s*\(\s*['"]?[^'")\s]*/gi) || []
    return urls.every(url => /^url\s*\(\s*['"]?https?:\/\/[^\/?#\s]+/i.test(url))
}

function lengthOf(text) {
    const match = /^([+-]?(?:\d+(?:\.\d+)?|\.\d+))(px|pt|em|%)?$/i.exec(String(text).trim())
    return match ? {number: Number(match[1]), unit: (match[2] || "").toLowerCase()} : null
}

// The length within its unit's limits, or null for a unit Qt does not
// honour here.
function clamped(text, limits) {
    const length = lengthOf(text)
    if (!length || !limits[length.unit])
        return null
    const range = limits[length.unit]
    const number = Math.min(range[1], Math.max(range[0], length.number))
    return number === length.number ? String(text).trim() : number + length.unit
}

// Every length standing alone in a value clamped (the numbers of a colour
// function are not); null when one has a unit without limits, or, with
// lengthsOnly, when a word is neither a length nor a border keyword.
function lengthsIn(text, limits, lengthsOnly) {
    let refused = false
    const out = text.trim().replace(/(^|\s)([+-]?(?:\d+(?:\.\d+)?|\.\d+)[A-Za-z%]*)(?=\s|$)/g,
                                    (whole, space, length) => {
        const kept = clamped(length, limits)
        refused = refused || kept === null
        return space + kept
    })
    if (refused)
        return null
    if (lengthsOnly && !out.split(/\s+/).every(word => /^[\d.]/.test(word) || /^(thin|medium|thick)$/i.test(word)))
        return null
    return out
}

// The four sides of a margin or padding given as one to four lengths.
function sides(prefix, text, limits) {
    const parts = text.trim().split(/\s+/)
    if (parts.length < 1 || parts.length > 4)
        return []
    const lengths = parts.map(part => clamped(part, limits))
    if (lengths.some(length => length === null))
        return []
    const top = lengths[0]
    const right = lengths.length > 1 ? lengths[1] : top
    const bottom = lengths.length > 2 ? lengths[2] : top
    const left = lengths.length > 3 ? lengths[3] : right
    return [{name: prefix + "-top", value: top}, {name: prefix + "-right", value: right},
            {name: prefix + "-bottom", value: bottom}, {name: prefix + "-left", value: left}]
}

// One declaration as kept: [] when dropped.
function declaration(name, text) {
    const one = cleaned => cleaned === null || cleaned === undefined ? [] : [{name: name, value: cleaned}]
    const lower = text.trim().toLowerCase()
    if (Kept.indexOf(name) >= 0)
        return one(text.trim())
    switch (name) {
    case "font-size":
        return one(FontSizeWords.indexOf(lower) >= 0 ? lower : clamped(text, FontSize))
    case "font":
        // Its size (and line height) among the family and the weight.
        return one(text.replace(/([+-]?(?:\d+(?:\.\d+)?|\.\d+))(px|pt)\b/gi,
                                (whole, number, unit) => clamped(number + unit.toLowerCase(), FontSize)).trim())
    case "line-height":
        return one(clamped(text, LineHeight))
    case "letter-spacing":
        return one(lower === "normal" ? lower : clamped(text, LetterSpacing))
    case "word-spacing":
        return one(lower === "normal" ? lower : clamped(text, WordSpacing))
    case "margin":
        return sides("margin", text, Margin)
    case "padding":
        return sides("padding", text, Padding)
    case "text-indent":
        return one(clamped(text, Margin))
    case "-qt-block-indent": {
        const levels = /^\d+$/.test(lower) ? Math.min(BlockIndentLevels, Number(lower)) : null
        return one(levels === null ? null : String(levels))
    }
    case "white-space":
        return one(WhiteSpace[lower])
    case "border-width":
        return one(lengthsIn(text, Border, true))
    case "border":
    case "border-top":
    case "border-right":
    case "border-bottom":
    case "border-left":
        return one(lengthsIn(text, Border, false))
    }
    if (/^margin-(top|right|bottom|left)$/.test(name))
        return one(clamped(text, Margin))
    if (/^padding-(top|right|bottom|left)$/.test(name))
        return one(clamped(text, Padding))
    if (/^border-(top|right|bottom|left)-width$/.test(name))
        return one(lengthsIn(text, Border, true))
    if (/^border-(top|right|bottom|left)-(style|color)$/.test(name))
        return one(text.trim())
    return []
}
