import QtQuick
import QtTest
import appclient

// Bodies that ask to draw past the card, opened in the window's announcement
// dialog and shaped by the real conversion: nothing of them is drawn outside
// it, rich or plain. Images come from the stand-in.
TestCase {
    id: testCase
    name: "AnnouncementDialog"
    when: windowShown

    function svg(width, height) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height + "\">"
               + "<rect width=\"" + width + "\" height=\"" + height + "\" fill=\"#3a7\"/></svg>"
    }

    Component {
        id: mainComponent
        Main {}
    }

    property var window: null

    function init() {
        panel.reset()
        panel.injectFault("/img/wide.svg", {body: svg(1200, 900), contentType: "image/svg+xml"})
        panel.injectFault("/img/photo.svg", {body: svg(4000, 3000), contentType: "image/svg+xml"})
        panel.injectFault("/img/banner.svg", {body: svg(1200, 300), contentType: "image/svg+xml"})
        panel.injectFault("/img/huge.svg", {body: svg(4000, 4000), contentType: "image/svg+xml"})
        panel.injectFault("/img/missing.png", {status: 404, body: "Not Found", contentType: "text/plain"})
        window = createTemporaryObject(mainComponent, testCase)
        tryVerify(() => !findChild(window.contentItem, "loadingOverlay").active, 30000)
    }

    function cleanup() {
        Theme.darkMode = false
        window = null
        panel.reset()
    }

    function item(name) {
        return findChild(window.windowLayers(), name)
    }

    function image(path, attributes) {
        return "<img " + (attributes || "") + " src=\"" + panel.baseUrl + path + "\">"
    }

    function count(text, piece) {
        return text.split(piece).length - 1
    }

    // Opens the dialog on a body and waits until it is shaped (and so many
    // of its images shown).
    function open(id, content, images) {
        window.showAnnouncementDialog({id: id, title: "Body " + id, content: content})
        const dialog = item("announcementDialog")
        tryCompare(dialog, "opened", true)
        const text = item("announcementContent")
        tryCompare(announcementBody, "pending", false, 10000)
        tryVerify(() => count(text.text, "<img") >= (images || 0), 10000, "the images are shown")
        wait(0)
        return text
    }

    function test_nothingDrawnOutsideTheCard_data() {
        const word = "w"
        let hugeImages = ""
        for (let i = 0; i < 32; ++i)
            hugeImages += image("/img/huge.svg?" + i)
        return [
            // What rich text could crash or freeze on.
            {tag: "font 3e4pt", content: () => "<p style='font:3e4pt serif'>W</p>", rich: true},
            {tag: "font 2e4pt", content: () => "<p style='font:2e4pt serif'>W</p><h1 style='font-size:20000px'>W</h1>",
             rich: true},
            {tag: "2900 selectors over 700 elements",
             content: () => "<style>" + "b,".repeat(2900) + "i { color: red }</style>" + "<b>w</b>".repeat(700),
             rich: true},
            {tag: "150 deep universal rules over 30 levels",
             content: () => "<style>" + ("* ".repeat(30) + "{ color: red }\n").repeat(150) + "</style>"
                            + "<div>".repeat(30) + "x" + "</div>".repeat(30), rich: true},
            {tag: "12000 spaces in a tag and a style value",
             content: () => "<p" + " ".repeat(12000) + "style='color:" + " ".repeat(12000) + "red'>x</p>", rich: true},
            {tag: "10000 combining marks on a letter", content: () => "a" + "\u0301".repeat(10000), rich: true},
            {tag: "1 MiB of combining marks", content: () => "a" + "\u0301".repeat(1 << 20), rich: false},
            {tag: "a list marker prefix of 190 characters, margins in em",
             content: () => "<ol style='-qt-list-number-prefix:\"" + "A".repeat(190) + "\"'><li>x</li></ol>"
                            + "<p style='margin-left:100em'>em</p>", rich: true},
            {tag: "32 images of 4000 by 4000", content: () => hugeImages, rich: true, images: 32, image: 284,
             decoded: true},
            // Sizes past the card.
            {tag: "an image of 4000 by 3000", content: () => "<p>Look:</p>" + image("/img/wide.svg", "width=4000 height=3000"),
             rich: true, images: 1, image: 284},
            {tag: "an image of its own size", content: () => image("/img/wide.svg"), rich: true, images: 1, image: 284},
            {tag: "an image in a list in a quote",
             content: () => "<blockquote><ul><li>" + image("/img/wide.svg") + "</li></ul></blockquote>", rich: true,
             images: 1, image: 160},
            {tag: "an image in a table of three columns",
             content: () => "<table border=4 cellpadding=10><tr><td>" + image("/img/wide.svg") + "</td><td>b</td>"
                            + "<td>c</td></tr></table>", rich: true, images: 1, image: 50},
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
            {tag: "absurd lengths", content: () => "<p style='letter-spacing:1e5px'>Spaced out</p>"
                                                   + "<p style='word-spacing:100000px'>Two words</p>"
                                                   + "<p style='margin-left:100000px; text-indent:1e5px'>Pushed</p>"
                                                   + "<p style='-qt-block-indent:100000'>Indented</p>"
                                                   + "<hr width=100000>", rich: true},
            {tag: "absurd table sizes", content: () => "<table width=100000 cellpadding=100000 cellspacing=100000 "
                                                       + "border=100000><tr><td width=100000 "
                                                       + "style='padding:1e5px; border:1e5px solid red'>cell</td>"
                                                       + "<td>next</td></tr></table><table width=300%><tr><td>x</td>"
                                                       + "</tr></table>", rich: true},
            {tag: "a table of 40 columns", content: () => "<table><tr>" + "<td>column</td>".repeat(40)
                                                          + "</tr></table>", rich: false},
        ]
    }
    function test_nothingDrawnOutsideTheCard(data) {
        const content = open(1, data.content(), data.images)
        const dialog = item("announcementDialog")
        const flick = item("announcementFlick")
        compare(content.textFormat, data.rich ? Text.RichText : Text.PlainText)
        verify(content.contentWidth <= content.width + 1, content.contentWidth + " in " + content.width)
        compare(flick.contentWidth, flick.width)
        const right = content.mapToItem(dialog.background, content.width, 0).x
        verify(content.x >= 0 && right <= dialog.background.width - 20, right + " in " + dialog.background.width)
        if (data.image !== undefined) {
            const width = Number(/<img [^>]*width="(\d+)"/.exec(content.text)[1])
            verify(width >= data.image && width <= content.width, width)
        }
        // Decoded at most at the size the card shows, not at their own.
        if (data.decoded) {
            const shown = Qt.createQmlObject("import QtQuick; Image {}", testCase)
            shown.source = /<img src="([^"]+)"/.exec(content.text)[1]
            tryCompare(shown, "status", Image.Ready)
            verify(shown.implicitWidth > 0 && shown.implicitWidth <= 320 * Screen.devicePixelRatio, shown.implicitWidth)
            shown.destroy()
        }
    }

    // An image that cannot be fetched takes no room: the dialog is not an
    // empty card of the size the body asked for.
    function test_imageThatFailsTakesNoRoom() {
        const content = open(2, "<p>Look:</p>" + image("/img/missing.png", "width=4000 height=3000")
                                + image("/img/wide.svg", "width=40 height=30"), 1)
        tryVerify(() => panel.requestCount("/img/missing.png") > 0)
        compare(content.textFormat, Text.RichText)
        compare(count(content.text, "<img"), 1)
        verify(content.text.indexOf("wide.svg") >= 0)
        verify(content.implicitHeight < 100, content.implicitHeight)
    }

    // A photo scaled to the card is as high as it is drawn, with no blank
    // band above or below it.
    function test_scaledImageHasNoBlankBands() {
        const content = open(3, image("/img/photo.svg"), 1)
        const height = Number(/<img [^>]*height="(\d+)"/.exec(content.text)[1])
        const width = Number(/<img [^>]*width="(\d+)"/.exec(content.text)[1])
        compare(width, content.width)
        compare(height, Math.round(content.width * 3 / 4))
        verify(Math.abs(content.implicitHeight - height) <= 2, content.implicitHeight + " for " + height)
    }

    // Links are drawn in the window's link colour in either theme, whatever
    // the shaped body wrote for them.
    function test_linksInTheLinkColour_data() {
        return [{tag: "light", dark: false}, {tag: "dark", dark: true}]
    }
    function test_linksInTheLinkColour(data) {
        Theme.darkMode = data.dark
        const content = open(6, "<p>See the <a href=\"https://nuvrel.com/status\">status page</a> and "
                                + "<a href=\"mailto:help@nuvrel.com\">write to us</a>.</p>")
        waitForRendering(content)
        // The window's grab, read where the text lies.
        const shot = grabImage(window.contentItem)
        const origin = content.mapToItem(window.contentItem, 0, 0)
        let linkPixels = 0
        let defaultBlue = 0
        for (let y = Math.ceil(origin.y); y < origin.y + content.height; ++y) {
            for (let x = Math.ceil(origin.x); x < origin.x + content.width; ++x) {
                const pixel = shot.pixel(x, y)
                if (Qt.colorEqual(pixel, Theme.accentColor))
                    ++linkPixels
                else if (Qt.colorEqual(pixel, "#0000ff"))
                    ++defaultBlue
            }
        }
        verify(linkPixels > 100, linkPixels + " pixels of " + Theme.accentColor)
        compare(defaultBlue, 0)
    }

    // Images as wide as the card after a caption, and a caption after one:
    // each image takes its own line, and no line of text is laid out as high
    // as the image next to it (blank bands above and below the caption).
    function test_bigImagesHaveNoBlankBands() {
        const body = (banner, photo) => "<p>Release notes:</p>" + image(banner) + "<p>The banner's caption</p>"
                                        + image(photo) + "<p>The photo's caption</p>"
        const withImages = open(7, body("/img/banner.svg", "/img/photo.svg"), 2).implicitHeight
        const bannerHeight = Math.round(item("announcementContent").width * 300 / 1200)
        const photoHeight = Math.round(item("announcementContent").width * 3 / 4)
        const textAlone = open(8, body("/img/missing.png", "/img/missing.png?2")).implicitHeight
        tryVerify(() => panel.requestCount("/img/missing.png") > 0)
        // Each image adds its own height and at most a line's gap.
        const added = withImages - textAlone
        verify(added >= bannerHeight + photoHeight && added <= bannerHeight + photoHeight + 16,
               added + " for images of " + bannerHeight + " and " + photoHeight)
    }

    // Every opening starts at the top of its body, whatever was read before.
    function test_opensAtTheTop() {
        // The dialog is made at its first opening.
        open(4, "<p>long</p>".repeat(120))
        const flick = item("announcementFlick")
        verify(flick.contentHeight > flick.height)
        flick.contentY = flick.contentHeight - flick.height
        item("announcementDialog").close()
        tryCompare(item("announcementDialog"), "visible", false)
        // Closed, nothing of the body is kept.
        compare(announcementBody.text, "")
        open(5, "<p>also long</p>".repeat(120))
        compare(flick.contentY, 0)
        // The same one again, too.
        flick.contentY = 100
        item("announcementDialog").close()
        tryCompare(item("announcementDialog"), "visible", false)
        open(5, "<p>also long</p>".repeat(120))
        compare(flick.contentY, 0)
    }
}
