import QtQuick
import QtTest
import "../../../qml/support/AnnouncementBody.js" as AnnouncementBody

// What an announcement body asks to draw is bounded before it reaches the
// text layout: per body, whether it stays rich text and what is clamped,
// dropped or rewritten, at the dialog's text width (320).
TestCase {
    name: "AnnouncementBody"

    readonly property string image: "https://nuvrel.com/img/banner.png"
    readonly property string paragraph: "<p>Service notes with <b>bold</b> words and a "
                                        + "<a href=\"https://nuvrel.com\">link</a>.</p>"
    readonly property string cells: "<tr><td>Tokyo 01</td><td>Japan</td><td>1 Gbit/s</td><td>online</td></tr>"

    function count(text, piece) {
        return text.split(piece).length - 1
    }

    // has: pieces the shown text holds; lacks: pieces it does not; counts:
    // [piece, times]; sizes: natural sizes of the body's images.
    function test_rule_data() {
        const sized = {}
        sized[image] = {width: 4000, height: 3000}
        const small = {}
        small[image] = {width: 200, height: 100}
        return [
            // Ordinary announcements keep their look.
            {tag: "headings, bold, links, lists, a small table, a normal image",
             body: "<h2>Maintenance</h2>" + paragraph + "<ul><li>one</li><li>two</li></ul><table>" + cells.repeat(3)
                   + "</table><img src=\"" + image + "\">",
             sizes: small, rich: true,
             has: ["<h2>Maintenance</h2>", "<b>bold</b>", "<a href=\"https://nuvrel.com\">link</a>", "<li>one</li>",
                   "<td>Japan</td>", "<img src=\"" + image + "\" width=\"200\" height=\"100\">"],
             lacks: ["\u200b", "style="]},
            {tag: "inline styles within their limits",
             body: "<p style=\"font-size: 18px; color: #c00; margin-left: 12px; letter-spacing: 1px\">x</p>",
             rich: true, has: ["style=\"font-size: 18px; color: #c00; margin-left: 12px; letter-spacing: 1px\""]},

            // Font sizes.
            {tag: "font-size 20000px", body: "<p style='font-size:20000px'>W</p>", rich: true,
             has: ["font-size: 48px"], lacks: ["20000"]},
            {tag: "font-size 5000pt", body: "<p style='font-size:5000pt'>W</p>", rich: true,
             has: ["font-size: 36pt"]},
            {tag: "font-size 0px", body: "<p style='font-size:0px'>W</p>", rich: true, has: ["font-size: 1px"]},
            {tag: "font-size in a unit Qt ignores", body: "<p style='font-size:500em'>W</p>", rich: true,
             lacks: ["font-size"]},
            {tag: "font shorthand", body: "<p style='font: bold 20000px/30000px serif'>W</p>", rich: true,
             has: ["font: bold 48px/48px serif"]},
            {tag: "heading with a style size", body: "<h1 style='font-size:20000px'>W</h1>", rich: true,
             has: ["<h1 style=\"font-size: 48px\">"]},
            {tag: "a style sheet's rule", body: "<style>p { font-size: 20000px; margin-left: 500px; color: red }</style><p>W</p>",
             rich: true, has: ["<style>p { color: red }</style>"], lacks: ["20000", "500px"]},
            {tag: "a sheet that imports", body: "<style>@import url(file:///etc/big.css); p { color: red }</style>W",
             rich: true, has: ["<style></style>"], lacks: ["import", "file:"]},
            {tag: "font-size behind an escape", body: "<p style='font-\\73ize:20000px'>W</p>", rich: true,
             lacks: ["20000", "style="]},
            {tag: "font-size behind a comment and !important", body: "<p style='font-size:/**/20000px !important'>W</p>",
             rich: true, has: ["font-size: 48px"]},
            {tag: "font-size behind a character reference", body: "<p style='font-size:2&#48;000px'>W</p>",
             rich: true, has: ["font-size: 48px"]},
            {tag: "<font size=100>", body: "<font size=100>W</font>", rich: true, has: ["<font>W</font>"]},
            {tag: "25 distinct fonts", body: Array.from({length: 25}, (v, i) => "<span style='font-size:" + (10 + i)
                                                                            + "px'>w</span>").join(""),
             rich: false},

            // Spacing, margins, indents.
            {tag: "line-height", body: "<p style='line-height:100000px'>W</p>", rich: true, has: ["line-height: 96px"]},
            {tag: "letter-spacing", body: "<p style='letter-spacing:100000px'>W</p><p style='letter-spacing:-1000px'>W</p>",
             rich: true, has: ["letter-spacing: 8px", "letter-spacing: -2px"]},
            {tag: "word-spacing", body: "<p style='word-spacing:100000px'>W w</p>", rich: true,
             has: ["word-spacing: 16px"]},
            {tag: "margin", body: "<p style='margin:100000px'>W</p>", rich: true,
             has: ["margin-top: 48px; margin-right: 48px; margin-bottom: 48px; margin-left: 48px"]},
            {tag: "negative margin", body: "<p style='margin-left:-1000px'>W</p>", rich: true,
             has: ["margin-left: 0px"]},
            {tag: "text-indent", body: "<p style='text-indent:100000px'>W</p>", rich: true,
             has: ["text-indent: 48px"]},
            {tag: "-qt-block-indent", body: "<p style='-qt-block-indent:100000'>W</p>", rich: true,
             has: ["-qt-block-indent: 4"]},
            {tag: "32 nested lists: four levels indent", body: "<ul><li>z".repeat(32) + "</ul>".repeat(32), rich: true,
             counts: [["-qt-list-indent: 4", 28]]},
            {tag: "8 nested quotes: margins within half the width", body: "<blockquote>".repeat(8) + "w"
                                                                   + "</blockquote>".repeat(8),
             rich: true, counts: [["<blockquote>", 2], ["margin-left: 0px; margin-right: 0px", 6]]},
            {tag: "32 nested margins", body: "<div style='margin-left:48px'>".repeat(32) + "w" + "</div>".repeat(32),
             rich: true, counts: [["margin-left: 48px", 3], ["margin-left: 16px", 1], ["margin-left: 0px", 28]]},
            {tag: "white-space pre and nowrap", body: "<p style='white-space:pre'>a  b</p><p style='white-space:nowrap'>c</p>",
             rich: true, has: ["white-space: pre-wrap", "white-space: normal"]},

            // Tables.
            {tag: "colspan and rowspan 50000", body: "<table><tr><td colspan=50000 rowspan=50000>x</td></tr></table>",
             rich: true, has: ["<td colspan=\"12\" rowspan=\"12\">"]},
            {tag: "32 cells", body: "<table>" + cells.repeat(8) + "</table>", rich: true},
            {tag: "36 cells", body: "<table>" + cells.repeat(9) + "</table>", rich: false},
            {tag: "cells spanning 32 columns", body: "<table><tr>" + "<td colspan=12>x</td>".repeat(2)
                                                     + "<td colspan=8>x</td></tr></table>", rich: true},
            {tag: "cells spanning 33 columns", body: "<table><tr>" + "<td colspan=12>x</td>".repeat(2)
                                                     + "<td colspan=9>x</td></tr></table>", rich: false},
            {tag: "32 cells and 700 bare rows", body: "<table>" + cells.repeat(8) + "<tr>".repeat(700) + "</table>",
             rich: true, counts: [["<tr", 8]]},
            {tag: "rows without cells", body: "<table><tr></tr><tr><td>x</td></tr><tr> </tr></table>", rich: true,
             counts: [["<tr", 1], ["</tr>", 1]]},
            {tag: "cell padding, spacing and border", body: "<table cellpadding=100000 cellspacing=100000 border=100000>"
                                                          + "<tr><td style='padding:100000px'>x</td></tr></table>",
             rich: true, has: ["border=\"8\" cellspacing=\"16\" cellpadding=\"16\"",
                               "padding-top: 16px; padding-right: 16px; padding-bottom: 16px; padding-left: 16px"]},
            {tag: "table and cell sizes", body: "<table width=100000 height=100000><tr><td width=100000 height=100000>x"
                                                + "</td></tr></table><table width=300%><tr><td>y</td></tr></table>",
             rich: true, has: ["<table width=\"320\" height=\"1600\">", "<td width=\"314\" height=\"1600\">",
                               "<table width=\"100%\">"]},
            {tag: "hr width", body: "<hr width=100000>", rich: true, has: ["<hr width=\"320\">"]},

            // Images: scaled to the room they have, aspect kept; only from the
            // web, only once their size is known.
            {tag: "img 4000x3000", body: "<img width=4000 height=3000 src=\"" + image + "\">", sizes: sized, rich: true,
             has: ["width=\"320\" height=\"240\""]},
            {tag: "img 100000x100000", body: "<img width=100000 height=100000 src=\"" + image + "\">", sizes: sized,
             rich: true, has: ["width=\"320\" height=\"320\""]},
            {tag: "img of natural size", body: "<img src=\"" + image + "\">", sizes: sized, rich: true,
             has: ["width=\"320\" height=\"240\""]},
            {tag: "img tall", body: "<img width=10 height=100000 src=\"" + image + "\">", sizes: sized, rich: true,
             has: ["width=\"1\" height=\"1600\""]},
            {tag: "img in a list", body: "<ul><li><img src=\"" + image + "\"></li></ul>", sizes: sized, rich: true,
             has: ["width=\"280\" height=\"210\""]},
            {tag: "img in a cell of two columns", body: "<table><tr><td><img src=\"" + image + "\"></td><td>x</td></tr>"
                                                       + "</table>", sizes: sized, rich: true,
             has: ["width=\"155\" height=\"116\""]},
            {tag: "img not loaded yet", body: "<p>a</p><img width=40 height=40 src=\"" + image + "\">", rich: true,
             lacks: ["<img"]},
            {tag: "img that failed", body: "<img src=\"" + image + "\">", sizes: {[image]: false}, rich: true,
             lacks: ["<img"]},
            {tag: "img from a file or data", body: "<img src=\"file:///dev/zero\"><img src=\"data:image/png;base64,AA\">"
                                                  + "<img src=\"banner.png\">",
             sizes: {"file:///dev/zero": {width: 10, height: 10}}, rich: true, lacks: ["<img"]},
            {tag: "33 images", body: ("<img src=\"" + image + "\">").repeat(33), sizes: small, rich: false},

            // Length, blocks, runs, markup.
            {tag: "12 KB", body: "w ".repeat(6144), rich: true},
            {tag: "over 12 KB", body: "w ".repeat(6144) + "w", rich: false},
            {tag: "200 paragraphs", body: "<p>w</p>".repeat(200), rich: true},
            {tag: "201 paragraphs", body: "<p>w</p>".repeat(201), rich: false},
            {tag: "800 paragraphs", body: "<p>w</p>".repeat(800), rich: false},
            {tag: "800 rules", body: "<hr>".repeat(800), rich: false},
            {tag: "a long word", body: "<p>" + "w".repeat(100) + "</p>", rich: true,
             has: ["<p>" + ("w".repeat(24) + "\u200b").repeat(4) + "wwww</p>"]},
            {tag: "a run through inline tags and references",
             body: "<b>" + "w".repeat(20) + "</b>" + "&amp;".repeat(10) + "x".repeat(20), rich: true,
             has: ["<b>" + "w".repeat(20) + "</b>&amp;&amp;&amp;&amp;\u200b&amp;"]},
            {tag: "a pre block", body: "<pre>" + "x".repeat(30) + "</pre>", rich: true,
             has: ["<pre style=\"white-space: pre-wrap\">" + "x".repeat(24) + "\u200bxxxxxx</pre>"]},
            {tag: "a < that starts no tag", body: "5 < 6 <3 <!-- gone --> <br/>", rich: true,
             has: ["5 &lt; 6 &lt;3  <br />"]},
            {tag: "attributes quoted anew", body: "<a href='https://x/?a=\"1\"' title=t class>x</a>", rich: true,
             has: ["<a href=\"https://x/?a=&#34;1&#34;\" title=\"t\" class>x</a>"]},
            {tag: "names with a colon", body: "<p>Word<o:p></o:p></p>", rich: true, has: ["<p>Word<o:p></o:p></p>"]},
            {tag: "a stylesheet link", body: "<link rel=stylesheet href=\"file:///etc/big.css\"><p>W</p>", rich: true,
             lacks: ["link", "file:"]},
            {tag: "a background from a file", body: "<table background=\"file:///x.png\" style=\"background-image: url(file:///x.png)\">"
                                                   + "<tr><td>x</td></tr></table>", rich: true, lacks: ["file:"]}
        ]
    }
    function test_rule(data) {
        const shown = AnnouncementBody.shown(data.body, 320, data.sizes || {})
        compare(shown.rich, data.rich, shown.text.slice(0, 300))
        for (const piece of data.has || [])
            verify(shown.text.indexOf(piece) >= 0, "has " + piece + " in " + shown.text.slice(0, 600))
        for (const piece of data.lacks || [])
            verify(shown.text.indexOf(piece) < 0, "lacks " + piece + " in " + shown.text.slice(0, 600))
        for (const [piece, times] of data.counts || [])
            compare(count(shown.text, piece), times, piece)
    }
}
