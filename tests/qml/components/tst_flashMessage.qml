import QtQuick
import QtTest
import appclient

// The passing notice: width, hidden and shown states, the look of success,
// failure and an outcome not known, the title's line limit and the whole
// message, the hide timer (longer for a long text) and its restart.
TestCase {
    id: testCase
    name: "FlashMessage"
    when: windowShown
    visible: true
    width: 500
    height: 400

    Component {
        id: pageWithFlash
        Item {
            property alias flash: flash
            property alias beneath: beneath
            width: 400
            height: 300
            MouseArea {
                id: beneath
                anchors.fill: parent
            }
            FlashMessage {
                id: flash
                anchors.horizontalCenter: parent.horizontalCenter
                z: 80
            }
        }
    }

    Component {
        id: bareFlash
        FlashMessage {}
    }

    function init() {
        Theme.darkMode = false
    }

    function part(flash, name) {
        return findChild(flash, name)
    }

    function sameColor(actual, expected) {
        const e = Qt.color(expected)
        return Math.abs(actual.r - e.r) < 0.002 && Math.abs(actual.g - e.g) < 0.002
               && Math.abs(actual.b - e.b) < 0.002
    }

    function test_width_data() {
        return [
            {tag: "no parent", parentWidth: -1, width: 440},
            {tag: "400 wide page", parentWidth: 400, width: 368},
            {tag: "1000 wide page", parentWidth: 1000, width: 440}
        ]
    }
    function test_width(data) {
        let flash
        if (data.parentWidth < 0) {
            flash = createTemporaryObject(bareFlash, null)
        } else {
            const page = createTemporaryObject(pageWithFlash, testCase, {width: data.parentWidth})
            flash = page.flash
        }
        compare(flash.width, data.width)
    }

    function test_startsHiddenAboveTheEdge() {
        const flash = createTemporaryObject(pageWithFlash, testCase).flash
        compare(flash.active, false)
        compare(flash.opacity, 0)
        compare(flash.visible, false)
        compare(flash.y, -flash.height - 12)
        compare(flash.enabled, false)
    }

    function test_showSlidesDownAndFadesIn() {
        const flash = createTemporaryObject(pageWithFlash, testCase).flash
        flash.showSuccess("Saved", "All done")
        compare(flash.active, true)
        verify(flash.opacity < 1, "fades in, not at once")
        tryCompare(flash, "opacity", 1, 400 * testTimeFactor)
        tryCompare(flash, "y", 16, 400 * testTimeFactor)
        verify(flash.visible)
        compare(part(flash, "flashTitle").text, "Saved")
        compare(part(flash, "flashText").text, "All done")
        verify(part(flash, "flashText").visible)
    }

    function test_missingTextsBecomeEmpty_data() {
        return [
            {tag: "empty", value: ""},
            {tag: "null", value: null},
            {tag: "undefined", value: undefined}
        ]
    }
    function test_missingTextsBecomeEmpty(data) {
        const flash = createTemporaryObject(pageWithFlash, testCase).flash
        flash.show(true, data.value, data.value)
        compare(flash.title, "")
        compare(flash.message, "")
        verify(!part(flash, "flashText").visible)
        // The empty title still takes its line.
        const title = part(flash, "flashTitle")
        verify(title.height > 0)
        compare(flash.height, Math.max(25, title.height) + 22)
    }

    function test_failureThenSuccessSwitchesTheLookAtOnce() {
        const flash = createTemporaryObject(pageWithFlash, testCase).flash
        const card = part(flash, "flashCard")
        const badge = part(flash, "flashBadge")
        const icon = part(flash, "flashBadgeIcon")

        flash.showError("Failed", "")
        verify(sameColor(card.color, "#fdecec"))
        verify(sameColor(card.border.color, "#f1b8b8"))
        verify(sameColor(badge.color, Theme.dangerColor))
        compare(String(icon.source), "qrc:/icons/close.svg")
        verify(sameColor(icon.tint, "#ffffff"))

        flash.showSuccess("Done", "")
        verify(sameColor(card.color, "#eaf7ee"))
        verify(sameColor(card.border.color, "#bee0c8"))
        verify(sameColor(badge.color, Theme.successColor))
        compare(String(icon.source), "qrc:/icons/check.svg")

        Theme.darkMode = true
        verify(sameColor(card.color, "#15301f"))
        verify(sameColor(card.border.color, "#3b6f4d"))
        verify(sameColor(icon.tint, "#0b1322"))
        flash.showError("Failed", "")
        verify(sameColor(card.color, "#351b1f"))
        verify(sameColor(card.border.color, "#7a3a43"))
    }

    // An outcome not known is no failure: a look of its own, which the next
    // success or failure replaces.
    function test_noticeLooksNeitherFailedNorDone() {
        const flash = createTemporaryObject(pageWithFlash, testCase).flash
        const card = part(flash, "flashCard")
        const badge = part(flash, "flashBadge")
        const icon = part(flash, "flashBadgeIcon")

        flash.showNotice("Outcome unknown", "It may have gone through")
        verify(flash.notice)
        verify(sameColor(card.color, "#eaf2fc"))
        verify(sameColor(badge.color, Theme.accentColor))
        compare(String(icon.source), "qrc:/icons/refresh.svg")
        Theme.darkMode = true
        verify(sameColor(card.color, "#172338"))
        verify(sameColor(card.border.color, "#36507a"))

        flash.showError("Failed", "")
        verify(!flash.notice)
        verify(sameColor(card.color, "#351b1f"))
        compare(String(icon.source), "qrc:/icons/close.svg")
        flash.showNotice("Outcome unknown", "")
        flash.showSuccess("Done", "")
        verify(!flash.notice)
        compare(String(icon.source), "qrc:/icons/check.svg")
    }

    // The title is cut at two lines; the message shows whole (the panel's
    // words come bounded to 300 characters), a word longer than the line
    // broken, on the narrowest page.
    function test_theTitleIsCutTheMessageShowsWhole() {
        const flash = createTemporaryObject(pageWithFlash, testCase, {width: 336}).flash
        const longText = "A message that goes on and on well past the width of the card ".repeat(8)
        const message = ("https://nuvrel.dev/" + "x".repeat(60) + " " + longText).slice(0, 300)
        flash.showError(longText, message)
        const title = part(flash, "flashTitle")
        const text = part(flash, "flashText")
        tryCompare(title, "lineCount", 2)
        verify(title.truncated)
        tryVerify(() => text.lineCount > 3)
        verify(!text.truncated)
        verify(text.contentWidth <= text.width + 1, text.contentWidth + " in " + text.width)
        const card = part(flash, "flashCard")
        verify(text.mapToItem(card, 0, text.height).y <= card.height, "within its card")
    }

    // A text is shown long enough to be read: the display time at least,
    // more for a long one, an ideogram counting twice.
    function test_aLongTextStaysUntilRead() {
        const flash = createTemporaryObject(pageWithFlash, testCase).flash
        compare(flash.readingTime("Saved"), 250)
        compare(flash.readingTime("已收到"), 300)
        compare(flash.readingTime(""), 0)
    }

    function test_panelTextsAreNeverMarkup() {
        const flash = createTemporaryObject(pageWithFlash, testCase).flash
        flash.showError("<b>bold</b>", "<a href='x'>link</a>")
        compare(part(flash, "flashTitle").textFormat, Text.PlainText)
        compare(part(flash, "flashText").textFormat, Text.PlainText)
    }

    function test_clicksReachThePageBeneath() {
        const page = createTemporaryObject(pageWithFlash, testCase)
        const clicks = createTemporaryObject(spyComponent, testCase, {target: page.beneath, signalName: "clicked"})
        page.flash.showSuccess("Over the page", "")
        tryCompare(page.flash, "y", 16, 400 * testTimeFactor)
        mouseClick(page.flash, page.flash.width / 2, page.flash.height / 2)
        compare(clicks.count, 1)
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function test_hidesAfterTheDisplayTime() {
        const flash = createTemporaryObject(pageWithFlash, testCase).flash
        const shown = Date.now()
        flash.showSuccess("Saved", "")
        // Not before its time (a coarse timer may fire a little early).
        tryCompare(flash, "active", false, 6000)
        verify(Date.now() - shown >= 2600, "hidden " + (Date.now() - shown) + " ms after the call")
        tryCompare(flash, "visible", false, 400 * testTimeFactor)
        // It slides back above the edge, keeping its texts.
        tryCompare(flash, "y", -flash.height - 12, 400 * testTimeFactor)
        compare(flash.title, "Saved")
    }

    function test_aSecondShowRestartsTheTimer() {
        const flash = createTemporaryObject(pageWithFlash, testCase).flash
        flash.displayDuration = 1500
        flash.showError("First", "")
        wait(800)
        const second = Date.now()
        flash.showSuccess("Second", "")
        const card = part(flash, "flashCard")
        verify(sameColor(card.color, flash.successBackground))
        tryCompare(flash, "y", 16)
        // Hidden a whole display time after the second call, not the first.
        tryCompare(flash, "active", false, 4000)
        verify(Date.now() - second >= 1400, "hidden " + (Date.now() - second) + " ms after the second call")
    }

    function test_showDuringTheFadeOutComesBack() {
        const flash = createTemporaryObject(pageWithFlash, testCase).flash
        flash.displayDuration = 300
        flash.showSuccess("One", "")
        tryCompare(flash, "active", false, 600 * testTimeFactor)
        tryVerify(() => flash.opacity < 1, 400 * testTimeFactor)
        verify(flash.opacity > 0 && flash.opacity < 1, "mid fade-out: " + flash.opacity)
        flash.showSuccess("Two", "")
        tryCompare(flash, "opacity", 1, 400 * testTimeFactor)
        tryCompare(flash, "y", 16, 400 * testTimeFactor)
    }
}
