import QtQuick
import QtQuick.Controls
import QtTest
import appclient
import "../harness/windowKit.js" as WindowKit
import "../harness/signIn.js" as SignIn

// The notice dialog and the announcement dialog, with the demo account's
// pop-up announcements from the stand-in.
TestCase {
    id: testCase
    name: "WindowDialogs"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    property var window: null

    // A part of the window, or of its dialogs and popups, which it finishes
    // building when they are reached for before their time.
    function item(name) {
        return findChild(window, name) || findChild(window.windowLayers(), name)
    }

    // The announcement dialog, null until it is first needed.
    function dialog() {
        return window.windowLayers().announcementDialog
    }

    function dialogShown() {
        return dialog() !== null && dialog().visible
    }

    function dialogOpened() {
        return dialog() !== null && dialog().opened
    }

    // The pop-up's timer has run out (or never started): whatever it was to
    // open is open by now.
    function waitForTheOpenTimer() {
        tryVerify(() => !findChild(window, "announcementOpenTimer").running, 5000)
    }

    // A window past its gate and its minimum loading time.
    function createReadyWindow() {
        window = createTemporaryObject(mainComponent, testCase)
        verify(window)
        tryVerify(() => window.startupLoadingDelayElapsed && versionChecker.canUseApp && !auth.isInitializing,
                  20000)
        return window
    }

    // The pop-up list the backend fetches after a sign-in.
    function signInAndWaitForPopups() {
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        tryVerify(() => announcement.popupAnnouncementCount > 0, 10000)
    }

    function signOutAndIn() {
        auth.logout()
        compare(announcement.popupAnnouncementCount, 0)
        signInAndWaitForPopups()
    }

    function popup(id, title) {
        return {id: id, title: title, content: "<p>" + title + "</p>", show: true, pinned: false, popup: true}
    }

    function init() {
        panel.reset()
        urlRecorder.clear()
    }

    function cleanup() {
        window = null
        auth.logout()
        urlRecorder.failing = false
    }

    // --- Notice ---

    function test_noticeFallsBackToTheNoticeTitle() {
        createReadyWindow()
        window.showMessage("", "")
        tryCompare(item("messageDialog"), "opened", true)
        compare(item("messageTitle").text, "Notice")
        compare(item("messageText").text, "")
        verify(item("messageOkButton").visible)

        // A second message replaces the first in place.
        window.showMessage("Different Subscription", "Connect to it first.")
        verify(item("messageDialog").opened)
        compare(item("messageTitle").text, "Different Subscription")
        compare(item("messageText").text, "Connect to it first.")
        mouseClick(item("messageOkButton"))
        tryCompare(item("messageDialog"), "visible", false)
        // Closing keeps the texts until the next message.
        compare(item("messageText").text, "Connect to it first.")
    }

    // Built over the frames after the first, and held meanwhile while the
    // program still sets up what they need (as start-up does): asked for
    // sooner, the layers are there at once.
    function test_noticeAskedForBeforeTheLayersAreBuilt_data() {
        return [{tag: "being built", held: false}, {tag: "held for the program's work", held: true}]
    }
    function test_noticeAskedForBeforeTheLayersAreBuilt(data) {
        window = createTemporaryObject(mainComponent, testCase, {startupWorkPending: data.held})
        verify(window)
        let asked = 0
        window.startupWorkNeeded.connect(() => {
            ++asked
            window.startupWorkPending = false
        })
        compare(item("windowLayersLoader").status, data.held ? Loader.Null : Loader.Loading)
        compare(item("mainContentLoader").status, data.held ? Loader.Null : Loader.Loading)
        window.showMessage("Early", "Before the first frames.")
        compare(asked, data.held ? 1 : 0)
        compare(item("windowLayersLoader").status, Loader.Ready)
        tryCompare(item("messageDialog"), "opened", true)
        compare(item("messageTitle").text, "Early")
        compare(item("messageText").text, "Before the first frames.")
        // The check the window started ends before the next test's.
        tryVerify(() => versionChecker.checked && !versionChecker.isChecking, 20000)
    }

    function test_noticeFromThePageReachesTheDialog() {
        createReadyWindow()
        findChild(window, "subscriptionsPage").showMessage("Title <b>x</b>", "Text")
        tryCompare(item("messageDialog"), "opened", true)
        compare(item("messageTitle").text, "Title <b>x</b>")
        compare(item("messageTitle").textFormat, Text.PlainText)
        compare(item("messageText").text, "Text")
    }

    function test_noticeClosesOnEscapeAndOutsidePress() {
        createReadyWindow()
        compare(window.windowLayer("messageDialog").closePolicy, Popup.CloseOnEscape | Popup.CloseOnPressOutside)
        window.showMessage("A", "B")
        tryCompare(item("messageDialog"), "opened", true)
        mouseClick(window.contentItem, 5, 5)
        tryCompare(item("messageDialog"), "visible", false)
        window.showMessage("A", "B")
        tryCompare(item("messageDialog"), "opened", true)
        mouseClick(item("messageCloseX"))
        tryCompare(item("messageDialog"), "visible", false)
    }

    function test_noticeWidth_data() {
        return [{tag: "default", width: 400, dialog: 340}, {tag: "narrowest", width: 360, dialog: 324}]
    }
    function test_noticeWidth(data) {
        createReadyWindow()
        window.width = data.width
        tryCompare(window.windowLayer("messageDialog"), "width", data.dialog)
    }

    function test_okButtonStrengthensUnderThePointer() {
        createReadyWindow()
        window.showMessage("A", "B")
        tryCompare(item("messageDialog"), "opened", true)
        const button = item("messageOkButton")
        compare(button.background.color, Theme.accentColor)
        mouseMove(button, button.width / 2, button.height / 2)
        tryCompare(button.background, "color", Theme.accentStrongColor, 1000 * testTimeFactor)
    }

    // --- Announcements ---

    function test_demoPopupOpensAfterTheStartupTime() {
        const created = Date.now()
        window = createTemporaryObject(mainComponent, testCase)
        // Still being built: reached for, it is there, its dialogs made
        // only once needed.
        compare(findChild(window, "windowLayersLoader").status, Loader.Loading)
        verify(window.windowLayers())
        verify(!dialog())
        signInAndWaitForPopups()
        tryVerify(dialogOpened, 5000)
        // 800 ms of start-up, then 300 ms: a coarse timer may fire up to 5 %
        // early.
        verify(Date.now() - created >= 1045)
        compare(window.activeAnnouncement.id, 1)
        compare(window.lastPopupAnnouncementId, 1)
        compare(item("announcementTitle").text, "Welcome to Nuvrel VPN")
        tryCompare(announcementBody, "pending", false)
        verify(item("announcementContent").text.indexOf("help centre") >= 0)
        compare(item("announcementContent").textFormat, Text.RichText)
        mouseClick(item("announcementCloseX"))
        tryCompare(dialog(), "visible", false)

        // The same first item after signing out and in opens nothing.
        signOutAndIn()
        waitForTheOpenTimer()
        verify(!dialogShown())
    }

    // Web pages and mail addresses leave the window; no other scheme, and
    // no web address without a host.
    function test_onlyWebAndMailLinksLeave() {
        createReadyWindow()
        window.showAnnouncementDialog({id: 9, title: "Links", content: "<a href=\"https://nuvrel.com/help\">x</a>"})
        tryVerify(dialogOpened)
        const content = item("announcementContent")
        for (const link of ["file:///etc/passwd", "smb://nuvrel.com/share", "mailto:help@nuvrel.com",
                            "javascript:alert(1)", "help.html", "https:///etc/passwd", "http://", "mailto:",
                            "tel:+123", "https://nuvrel.com/help", "HTTP://nuvrel.com/x", "MAILTO:a@nuvrel.com",
                            "mailto:a@b?attach=/etc/passwd", "type:fileselector"])
            content.linkActivated(link)
        // A mail address goes without its query.
        compare(urlRecorder.urls, ["mailto:help@nuvrel.com", "https://nuvrel.com/help", "http://nuvrel.com/x",
                                   "mailto:a@nuvrel.com", "mailto:a@b"])
        verify(dialog().visible)
        verify(!item("messageDialog") || !item("messageDialog").visible)
    }

    // A link that does not read as one is not handed on, and the notice
    // says so, with no address to copy.
    function test_aMalformedLinkIsRefusedWithANotice() {
        createReadyWindow()
        window.showAnnouncementDialog({id: 9, title: "Links", content: "<a href=\"https://nuvrel.com/help\">x</a>"})
        tryVerify(dialogOpened)
        item("announcementContent").linkActivated("https://exa\nmple.com")
        tryCompare(item("messageDialog"), "opened", true)
        compare(item("messageTitle").text, "Link not opened")
        compare(item("messageText").text, "This link is malformed, so it was not opened.")
        verify(!item("messageAddress").visible)
        compare(urlRecorder.count, 0)
        mouseClick(item("messageOkButton"))
        tryCompare(item("messageDialog"), "visible", false)
        verify(dialog().visible)
    }

    // A link that would open elsewhere than it reads is not handed on, and
    // the notice says why, with no address to copy.
    function test_aMisleadingLinkIsRefusedWithANotice_data() {
        return [
            {tag: "a site's name as the user", link: "https://example.com@evil.example/"},
            {tag: "user and password", link: "https://user:pw@nuvrel.com/"},
            {tag: "a line break in a mail address", link: "mailto:a@b.example%0Abcc:e@f.example"},
            {tag: "an encoded control in a page", link: "https://nuvrel.com/%00"},
        ]
    }
    function test_aMisleadingLinkIsRefusedWithANotice(data) {
        createReadyWindow()
        window.showAnnouncementDialog({id: 9, title: "Links", content: "<a href=\"https://nuvrel.com/help\">x</a>"})
        tryVerify(dialogOpened)
        item("announcementContent").linkActivated(data.link)
        tryCompare(item("messageDialog"), "opened", true)
        compare(item("messageTitle").text, "Link not opened")
        compare(item("messageText").text, "This link's address does not show where it leads, so it was not opened.")
        verify(!item("messageAddress").visible)
        compare(urlRecorder.count, 0)
        mouseClick(item("messageOkButton"))
        tryCompare(item("messageDialog"), "visible", false)
        verify(dialog().visible)
    }

    // A link that nothing on the system opens: the notice says so over the
    // announcement and shows the address to copy.
    function test_linkThatNothingOpensShowsItsAddress() {
        createReadyWindow()
        window.showAnnouncementDialog({id: 9, title: "Links", content: "<a href=\"https://nuvrel.com/help\">x</a>"})
        tryVerify(dialogOpened)
        urlRecorder.failing = true
        const content = item("announcementContent")
        content.linkActivated("file:///etc/passwd")
        verify(!item("messageDialog") || !item("messageDialog").visible)
        content.linkActivated("mailto:help@nuvrel.com")
        tryCompare(item("messageDialog"), "opened", true)
        compare(item("messageTitle").text, "Link not opened")
        compare(item("messageText").text,
                "Nothing on this computer could open this link. Copy it and open it yourself:")
        compare(findChild(item("messageAddress"), "linkAddressText").text, "mailto:help@nuvrel.com")
        // The notice lies over the announcement: its copy button takes the click.
        mouseClick(findChild(item("messageAddress"), "linkAddressCopyButton"))
        const pasted = Qt.createQmlObject('import QtQuick; TextEdit {}', testCase)
        pasted.paste()
        compare(pasted.text, "mailto:help@nuvrel.com")
        pasted.destroy()
        mouseClick(item("messageOkButton"))
        tryCompare(item("messageDialog"), "visible", false)
        verify(dialog().visible)
        compare(urlRecorder.count, 0)

        // A notice of another kind shows no address.
        window.showMessage("A", "B")
        tryCompare(item("messageDialog"), "opened", true)
        verify(!item("messageAddress").visible)
    }

    function test_pageOpenedItemLeavesTheAutomaticOneAlone() {
        createReadyWindow()
        window.showAnnouncementDialog({id: 1, title: " ", content: "Line one\nline two"})
        tryVerify(dialogOpened)
        compare(item("announcementTitle").text, "Notice")
        compare(window.lastPopupAnnouncementId, 0)
        // The list arriving while it is open starts no timer.
        signInAndWaitForPopups()
        verify(!findChild(window, "announcementOpenTimer").running)
        compare(window.lastPopupAnnouncementId, 0)
        compare(window.activeAnnouncement.title, " ")
        dialog().close()
        tryCompare(dialog(), "visible", false)
        // Closing it starts none either.
        verify(!findChild(window, "announcementOpenTimer").running)
        verify(!dialogShown())
    }

    function test_lastIdRule() {
        createReadyWindow()
        // An item without an id, or with the id 0, never opens by itself.
        panel.setAnnouncements([popup(0, "Zero")])
        signInAndWaitForPopups()
        waitForTheOpenTimer()
        verify(!dialogShown())

        panel.setAnnouncements([popup(10, "A"), popup(11, "Second")])
        signOutAndIn()
        tryVerify(dialogOpened, 3000 * testTimeFactor)
        compare(window.activeAnnouncement.title, "A")
        dialog().close()

        panel.setAnnouncements([popup(11, "B")])
        signOutAndIn()
        tryVerify(dialogOpened, 3000 * testTimeFactor)
        compare(window.activeAnnouncement.title, "B")
        dialog().close()

        panel.setAnnouncements([popup(10, "A")])
        signOutAndIn()
        tryVerify(dialogOpened, 3000 * testTimeFactor)
        compare(window.lastPopupAnnouncementId, 10)
    }

    function test_paymentOverlayHoldsThePopupBack() {
        createReadyWindow()
        // The pop-ups come while the overlay is up.
        panel.injectFault("/v1/public/announcement/list", {held: true, times: 1})
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        const frame = item("mainContent")
        frame.currentSection = 1
        findChild(window, "storePage").paymentOverlayOpen = true
        verify(!window.canShowStartupAnnouncement)
        tryVerify(() => panel.heldAnswerCount() > 0, 10000)
        panel.releaseHeldAnswers()
        tryVerify(() => announcement.popupAnnouncementCount > 0, 10000)
        // Held back: its timer never started.
        verify(!findChild(window, "announcementOpenTimer").running)
        verify(!dialogShown())
        // Let go, it opens after its timer, not at once.
        findChild(window, "storePage").paymentOverlayOpen = false
        verify(findChild(window, "announcementOpenTimer").running)
        verify(!dialogShown())
        tryVerify(dialogOpened, 2000 * testTimeFactor)
        compare(window.lastPopupAnnouncementId, 1)
    }

    // Bodies the panel may send of any size or shape: too big, or too much
    // built of elements to be laid out at once, one shows as its text
    // alone, plain and cut; the rest as rich text.
    function test_heavyBodiesShowAsCutPlainText_data() {
        const cells = "<tr><td>Tokyo 01</td><td>Japan</td><td>1 Gbit/s</td><td>online</td></tr>"
        const paragraph = "<p>Service notes with <b>bold</b> words and a <a href=\"https://nuvrel.com\">link</a>.</p>"
        return [
            {tag: "580 KB table", content: "<table>" + cells.repeat(8000) + "</table>", rich: false,
             starts: "Tokyo 01\u2003Japan\u20031 Gbit/s\u2003online\nTokyo 01"},
            {tag: "1 MB of text", content: "All nodes are being upgraded tonight. ".repeat(28000), rich: false,
             starts: "All nodes are being upgraded tonight."},
            {tag: "3000 nested div elements", content: "<div>x".repeat(3000) + "</div>".repeat(3000), rich: false,
             starts: "x"},
            {tag: "400 nested div elements", content: "<div>x".repeat(400) + "</div>".repeat(400), rich: false,
             starts: "x"},
            {tag: "twelve nested tables", content: "<table><tr><td>y".repeat(12) + "</td></tr></table>".repeat(12),
             rich: false, starts: "y"},
            {tag: "a table of 20 rows", content: "<table>" + cells.repeat(20) + "</table>", rich: false,
             starts: "Tokyo 01"},
            {tag: "1300 unclosed tags in 16 KB", content: "Read this <a".repeat(1300), rich: true, starts: "Read this"},
            {tag: "1 MB of spaces", content: "Notice:" + " ".repeat(1 << 20) + "end", rich: false, starts: "Notice:"},
            {tag: "escaped text", content: "<p>5 &lt; 6 &amp;&amp; 7 &gt; 6&nbsp;&#26032;&#x95fb;</p>" + "<br>".repeat(4000),
             rich: false, starts: "5 < 6 && 7 > 6 \u65b0\u95fb"},
            {tag: "a short notice", content: paragraph, rich: true, starts: "Service notes"},
            {tag: "an article of 10 KB", content: paragraph.repeat(120), rich: true, starts: "Service notes"},
            {tag: "a table of 8 rows", content: "<table>" + cells.repeat(8) + "</table>", rich: true,
             starts: "Tokyo 01"},
            {tag: "a table of 9 rows", content: "<table>" + cells.repeat(9) + "</table>", rich: false,
             starts: "Tokyo 01"},
            {tag: "an article of 300 paragraphs", content: paragraph.repeat(300), rich: false,
             starts: "Service notes"},
        ]
    }
    function test_heavyBodiesShowAsCutPlainText(data) {
        panel.setAnnouncements([{id: 7, title: "Maintenance notice", content: data.content, show: true,
                                 pinned: false, popup: true}])
        createReadyWindow()
        signInAndWaitForPopups()
        tryVerify(dialogOpened, 10000)
        tryCompare(announcementBody, "pending", false, 10000)
        const content = item("announcementContent")
        if (data.rich) {
            compare(content.textFormat, Text.RichText)
            verify(content.text.indexOf(data.starts) >= 0)
            return
        }
        compare(content.textFormat, Text.PlainText)
        verify(content.text.length <= 16385, content.text.length)
        verify(content.text.startsWith(data.starts), content.text.slice(0, 60))
        verify(content.text.indexOf("<") < 0 || data.tag === "escaped text")
        verify(item("announcementFlick").height > 0)

        // The same row opened from the announcements page.
        dialog().close()
        tryCompare(dialog(), "visible", false)
        item("mainContent").selectMenuSection(5)
        tryVerify(() => item("announcementPage") && item("announcementPage").active, 5000)
        tryVerify(() => announcement.pageAnnouncementCount === 1, 10000)
        WindowKit.waitUntilNoPageLoads(testCase, window)
        const list = item("announcementScroll")
        tryVerify(() => list.itemAtIndex(0) && list.itemAtIndex(0).width > 0)
        const row = findChild(list.itemAtIndex(0), "announcementRowTitle")
        mouseClick(row)
        tryVerify(dialogOpened, 5000)
        tryCompare(announcementBody, "pending", false, 10000)
        compare(item("announcementContent").textFormat, Text.PlainText)
        verify(item("announcementContent").text.startsWith(data.starts))
    }

    function test_dialogHeightFollowsTheContent() {
        createReadyWindow()
        window.showAnnouncementDialog({id: 3, title: "Short", content: "<p>One line.</p>"})
        tryVerify(dialogOpened)
        tryCompare(announcementBody, "pending", false)
        const flick = item("announcementFlick")
        verify(!flick.interactive)
        compare(flick.height, flick.contentHeight)
        compare(dialog().width, 360)
        dialog().close()

        window.showAnnouncementDialog({id: 4, title: "Long", content: "<p>Many words. </p>".repeat(120)})
        tryVerify(dialogOpened)
        tryCompare(announcementBody, "pending", false)
        tryVerify(() => flick.interactive)
        verify(dialog().height <= 608)
        verify(flick.contentHeight > flick.height)
    }

    // Both dialogs are centred on whole pixels whatever their height (a
    // second notice replaces the first in place): the software scene graph
    // drops one-pixel lines that land between two rows.
    function test_dialogsSitOnWholePixels_data() {
        return [{tag: "notice", name: "messageDialog"}, {tag: "announcement", name: "announcementDialog"}]
    }
    function test_dialogsSitOnWholePixels(data) {
        createReadyWindow()
        const d = window.windowLayer(data.name)
        for (const windowHeight of [760, 761]) {
            window.height = windowHeight
            for (const lines of [1, 2, 3, 5]) {
                const text = "A line of the message. ".repeat(2 * lines)
                if (data.name === "messageDialog")
                    window.showMessage("Lines", text)
                else
                    window.showAnnouncementDialog({id: 10 + lines, title: "Lines", content: "<p>" + text + "</p>"})
                tryCompare(d, "opened", true)
                if (data.name === "announcementDialog")
                    tryCompare(announcementBody, "pending", false)
                verify(Number.isInteger(d.x) && Number.isInteger(d.y), d.x + "," + d.y)
                verify(Math.abs(d.y - (d.parent.height - d.height) / 2) <= 0.5, d.y + " of " + d.parent.height)
                verify(Math.abs(d.x - (d.parent.width - d.width) / 2) <= 0.5)
                if (data.name === "announcementDialog") {
                    d.close()
                    tryCompare(d, "visible", false)
                }
            }
        }
    }
}
