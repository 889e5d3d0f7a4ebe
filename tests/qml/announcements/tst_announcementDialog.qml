import QtQuick
import QtTest
import appclient

// Bodies that ask to draw past the card, opened in the window's announcement
// dialog: nothing of them is drawn outside it, rich or plain. Images come
// from the stand-in.
TestCase {
    id: testCase
    name: "AnnouncementDialog"
    when: windowShown

    // 1200 by 900 as the image says.
    readonly property string wideImage: "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"900\">"
                                        + "<rect width=\"1200\" height=\"900\" fill=\"#3a7\"/></svg>"

    Component {
        id: mainComponent
        Main {}
    }

    property var window: null

    function init() {
        panel.reset()
        panel.injectFault("/img/wide.svg", {body: wideImage, contentType: "image/svg+xml"})
        panel.injectFault("/img/missing.png", {status: 404, body: "Not Found", contentType: "text/plain"})
        window = createTemporaryObject(mainComponent, testCase)
        tryVerify(() => !findChild(window.contentItem, "loadingOverlay").active, 30000)
    }

    function cleanup() {
        window = null
        panel.reset()
    }

    function item(name) {
        return findChild(window.windowLayers(), name)
    }

    function image(path, attributes) {
        return "<img " + (attributes || "") + " src=\"" + panel.baseUrl + path + "\">"
    }

    function test_nothingDrawnOutsideTheCard_data() {
        const word = "w"
        return [
            {tag: "an image of 4000 by 3000", content: () => "<p>Look:</p>" + image("/img/wide.svg", "width=4000 height=3000"),
             rich: true, image: 320},
            {tag: "an image of its own size", content: () => image("/img/wide.svg"), rich: true, image: 320},
            {tag: "an image in a list in a quote",
             content: () => "<blockquote><ul><li>" + image("/img/wide.svg") + "</li></ul></blockquote>", rich: true,
             image: 200},
            {tag: "an image in a table of three columns",
             content: () => "<table border=4 cellpadding=10><tr><td>" + image("/img/wide.svg") + "</td><td>b</td>"
                            + "<td>c</td></tr></table>", rich: true, image: 60},
            {tag: "a 1 MB single word", content: () => word.repeat(1 << 20), rich: false},
            {tag: "3000 nested divs", content: () => "<div>x".repeat(3000) + "</div>".repeat(3000), rich: false},
            {tag: "a long pre block", content: () => "<pre>" + "pre  ".repeat(200) + word.repeat(5000) + "</pre>",
             rich: true},
            {tag: "a 12000 character word", content: () => word.repeat(12000), rich: true},
            {tag: "white-space nowrap", content: () => "<p style='white-space:nowrap'>" + "word ".repeat(500) + "</p>",
             rich: true},
            {tag: "32 nested lists", content: () => "<ul><li>level".repeat(32) + "</ul>".repeat(32), rich: true},
            {tag: "12 nested quotes", content: () => "<blockquote>".repeat(12) + "quote" + "</blockquote>".repeat(12),
             rich: true},
            {tag: "32 nested margins", content: () => "<div style='margin-left:48px; margin-right:48px'>".repeat(32)
                                                      + "text" + "</div>".repeat(32), rich: true},
            {tag: "absurd lengths", content: () => "<p style='letter-spacing:100000px'>Spaced out</p>"
                                                   + "<p style='word-spacing:100000px'>Two words</p>"
                                                   + "<p style='margin-left:100000px; text-indent:100000px'>Pushed</p>"
                                                   + "<p style='-qt-block-indent:100000'>Indented</p>"
                                                   + "<p style='font-size:20000px'>W</p>"
                                                   + "<hr width=100000>", rich: true},
            {tag: "absurd table sizes", content: () => "<table width=100000 cellpadding=100000 cellspacing=100000 "
                                                       + "border=100000><tr><td width=100000 "
                                                       + "style='padding:100000px'>cell</td><td>next</td></tr>"
                                                       + "</table><table width=300%><tr><td>x</td>"
                                                       + "</tr></table>", rich: true},
            {tag: "a table of 40 columns", content: () => "<table><tr>" + "<td>column</td>".repeat(40)
                                                          + "</tr></table>", rich: false},
        ]
    }
    function test_nothingDrawnOutsideTheCard(data) {
        window.showAnnouncementDialog({id: 1, title: "Wide", content: data.content()})
        const dialog = item("announcementDialog")
        tryCompare(dialog, "opened", true)
        const content = item("announcementContent")
        const flick = item("announcementFlick")
        if (data.image !== undefined)
            tryVerify(() => content.text.indexOf("<img") >= 0, 10000, "the image is shown")
        // A rich form that still ran past the card turns plain.
        tryCompare(content, "textFormat", data.rich ? Text.RichText : Text.PlainText)
        wait(0)
        verify(content.contentWidth <= content.width + 1, content.contentWidth + " in " + content.width)
        compare(flick.contentWidth, flick.width)
        const right = content.mapToItem(dialog.background, content.width, 0).x
        verify(content.x >= 0 && right <= dialog.background.width - 20, right + " in " + dialog.background.width)
        if (data.image !== undefined) {
            const width = Number(/<img [^>]*width="(\d+)"/.exec(content.text)[1])
            verify(width >= data.image && width <= content.width, width)
        }
    }

    // An image that cannot be fetched takes no room: the dialog is not an
    // empty card of the size the body asked for.
    function test_imageThatFailsTakesNoRoom() {
        window.showAnnouncementDialog({id: 2, title: "Missing",
                                       content: "<p>Look:</p>" + image("/img/missing.png", "width=4000 height=3000")})
        const dialog = item("announcementDialog")
        tryCompare(dialog, "opened", true)
        const content = item("announcementContent")
        tryVerify(() => content.imageSizes[panel.baseUrl + "/img/missing.png"] === false, 10000)
        compare(content.textFormat, Text.RichText)
        verify(content.text.indexOf("<img") < 0)
        verify(content.implicitHeight < 40, content.implicitHeight)
    }
}
