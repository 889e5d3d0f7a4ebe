import QtQuick
import QtTest
import appclient
import "../../harness"
import "../../harness/signIn.js" as SignIn

// What every control and pop-up of the window is to the keyboard: a long
// announcement read by keys, the about box's links as Tab stops, the text
// fields' rings, a ring round a link's words, a notice over a layer that
// covers the window walked by keys, and the focus handed on when the
// control that had it goes away.
WindowKeysCase {
    id: testCase
    name: "KeyedControls"

    // The ring that marks `control`: its own, or that of the box round it.
    function ringFor(control) {
        for (let holder = control; holder; holder = holder.parent) {
            for (let i = 0; i < holder.children.length; ++i) {
                const child = holder.children[i]
                if (child.objectName === "focusRing" && child.control === control)
                    return child
            }
        }
        return null
    }

    function announcementDialog() {
        return window.windowLayers().announcementDialog
    }

    function openAnnouncement(content) {
        panel.setAnnouncements([{id: 81, title: "Long", content: content, show: true, pinned: false, popup: true}])
        signIn()
        tryVerify(() => announcementDialog() !== null && announcementDialog().opened, 5000)
        const flick = findChild(popupItem(announcementDialog()), "announcementFlick")
        tryVerify(() => flick.contentHeight > 2 * flick.height, 5000, "the body is shaped")
        return flick
    }

    // --- A long announcement, by keys ---

    function test_aLongAnnouncementScrollsByKeys_data() {
        return [
            {tag: "Down", key: Qt.Key_Down, moved: (y, flick) => y > 0 && y < flick.height},
            {tag: "Page Down", key: Qt.Key_PageDown, moved: (y, flick) => y >= flick.height / 2},
            {tag: "End", key: Qt.Key_End, moved: (y, flick) => y === flick.contentHeight - flick.height}
        ]
    }

    function test_aLongAnnouncementScrollsByKeys(data) {
        openWindow()
        const flick = openAnnouncement("<p>A line to read.</p>".repeat(80))
        compare(flick.contentY, 0)
        keyClick(data.key)
        verify(data.moved(flick.contentY, flick), data.tag + " moved the body to " + flick.contentY)
        // From its close button too, and back up to the top.
        keyClick(Qt.Key_Tab)
        compare(nameOf(window.activeFocusItem), "announcementCloseX")
        keyClick(Qt.Key_Home)
        compare(flick.contentY, 0)
        keyClick(Qt.Key_PageDown)
        verify(flick.contentY > 0)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_PageUp)
        compare(flick.contentY, 0)
        verify(announcementDialog().opened, "the keys left the dialog open")
    }

    // The body's links are Tab stops after the close button, in reading
    // order, each ringed over its words; Return opens one as a click does,
    // which only a web page or a mail address passes.
    function test_theAnnouncementsLinksAreTabStops() {
        openWindow()
        openAnnouncement("<p>Read <a href=\"https://nuvrel.com/one\">the first page</a>, then "
                         + "<a href=\"file:///etc/hosts\">a file</a>.</p>" + "<p>More to read.</p>".repeat(60)
                         + "<p><a href=\"https://nuvrel.com/last\">The last page</a></p>")
        const content = findChild(popupItem(announcementDialog()), "announcementContent")
        tabTo("announcementCloseX", 2)
        const expected = [{href: "https://nuvrel.com/one", opens: 1}, {href: "file:///etc/hosts", opens: 1},
                          {href: "https://nuvrel.com/last", opens: 2}]
        for (const link of expected) {
            const stop = tabTo("announcementLink", 1)
            compare(stop.modelData.href, link.href)
            // Over its words in the text.
            const centre = stop.mapToItem(content, stop.width / 2, stop.height / 2)
            compare(content.linkAt(centre.x, centre.y), link.href)
            keyClick(Qt.Key_Return)
            compare(urlRecorder.count, link.opens, link.href)
        }
        compare(urlRecorder.urls, ["https://nuvrel.com/one", "https://nuvrel.com/last"])
        keyClick(Qt.Key_Tab)
        compare(nameOf(window.activeFocusItem), "announcementCloseX")
    }

    // --- The about box ---

    // Tab reaches Terms and Privacy after the cross; Return opens the page,
    // Escape closes the box and the version label that opened it has the
    // focus back.
    function test_theAboutBoxLinksAreTabStops() {
        openWindow()
        tabTo("menuButton")
        keyClick(Qt.Key_Space)
        tryCompare(part("menuOverlay"), "x", 0)
        const label = tabTo("versionLabel")
        keyClick(Qt.Key_Space)
        const about = part("aboutDialog")
        tryCompare(about, "opened", true)
        tabTo("closeXButton", 3)
        tabTo("termsRow", 3)
        keyClick(Qt.Key_Return)
        compare(urlRecorder.count, 1)
        verify(urlRecorder.last.endsWith("/en/docs/terms-of-service"), urlRecorder.last)
        tabTo("privacyRow", 3)
        keyClick(Qt.Key_Space)
        compare(urlRecorder.count, 2)
        verify(urlRecorder.last.endsWith("/en/docs/privacy-policy"), urlRecorder.last)
        keyClick(Qt.Key_Escape)
        tryCompare(about, "visible", false)
        verify(label.activeFocus, "the version label has the focus back")
        verifyFocusShows("about closed")
    }

    // --- Rings ---

    // A text field reached by keys shows the ring round its box, as every
    // other control does; one the pointer chose shows none.
    function test_textFieldsShowTheRingForKeys_data() {
        return [
            {tag: "coupon", field: "couponField", open: function() {
                openCheckoutDrawer()
                return tabTo("couponField")
            }},
            {tag: "reply", field: "replyInput", open: function() {
                openTicketDrawer()
                return tabTo("replyInput")
            }},
            {tag: "new ticket subject", field: "subjectInput", open: function() {
                signIn()
                openSection("ticketButton", "ticketPage")
                tabTo("createTicketButton")
                keyClick(Qt.Key_Space)
                tryCompare(part("createTicketDialog"), "opened", true)
                return part("subjectInput")
            }},
            {tag: "new ticket content", field: "contentInput", open: function() {
                signIn()
                openSection("ticketButton", "ticketPage")
                tabTo("createTicketButton")
                keyClick(Qt.Key_Space)
                tryCompare(part("createTicketDialog"), "opened", true)
                keyClick(Qt.Key_Tab)
                return part("contentInput")
            }}
        ]
    }

    function test_textFieldsShowTheRingForKeys(data) {
        openWindow()
        const field = data.open()
        verify(field.activeFocus, data.field + " has the focus")
        const ring = ringFor(field)
        verify(ring !== null, data.field + " has a ring")
        verify(ring.visible, "the ring of " + data.field + " shows")
        // Round the box the text lies in, at least the field's own size.
        verify(ring.item.width >= field.width && ring.item.height >= field.height)
        keyClick(Qt.Key_Tab)
        verify(!ring.visible, "the ring follows the focus away")
        mouseClick(field)
        verify(field.activeFocus)
        verify(!ring.visible, "a field the pointer chose shows no ring")
    }

    // The ring goes round a link's words with a gap, off their glyphs: the
    // question mark of "Forgot Password?" at the row's end too.
    function test_theRingGoesRoundALinksWords_data() {
        return [{tag: "right aligned", link: "forgotLink"}, {tag: "register", link: "registerLink"}]
    }

    function test_theRingGoesRoundALinksWords(data) {
        openWindow()
        frame().showLoginPage()
        const link = tabTo(data.link)
        const ring = ringOf(link)
        waitForRendering(link)
        const box = ring.item.mapToItem(link, 0, 0, ring.item.width, ring.item.height)
        const words = Math.min(link.contentWidth, link.width)
        const left = link.horizontalAlignment === Text.AlignRight ? link.width - words
                   : link.horizontalAlignment === Text.AlignHCenter ? (link.width - words) / 2 : 0
        verify(box.x + ring.thickness <= left, "the ring's left side at " + box.x + " crosses the words at " + left)
        verify(box.x + box.width - ring.thickness >= left + words,
               "the ring's right side at " + (box.x + box.width) + " crosses the words ending at " + (left + words))
        verify(box.y + ring.thickness <= 0 && box.y + box.height - ring.thickness >= link.height)
    }

    // --- A notice over a layer that covers the window ---

    // The "link not opened" notice over the update blocker, and a notice
    // over the payment step: Tab goes round the notice's controls alone,
    // Escape closes it, and the layer's control that had the focus has it
    // back.
    function test_aNoticeOverALayerIsWalkedByKeys_data() {
        return [
            {tag: "update blocker", open: function() {
                const blocker = openBlockedWindow()
                const download = tabTo("downloadButton")
                urlRecorder.failing = true
                keyClick(Qt.Key_Space)
                return {layer: blocker, opener: download}
            }},
            {tag: "payment overlay", open: function() {
                openWindow()
                openCheckoutDrawer()
                mouseClick(part("submitButton"))
                tryCompare(part("storePage"), "paymentState", "waiting", 10000)
                const back = tabTo("paymentReturnButton")
                window.showMessage("", "A notice over the payment step")
                return {layer: part("paymentOverlayLayer"), opener: back}
            }}
        ]
    }

    function test_aNoticeOverALayerIsWalkedByKeys(data) {
        const opened = data.open()
        const dialog = window.windowLayers().messageDialog
        tryCompare(dialog, "opened", true)
        const reached = []
        for (let i = 1; i <= 8; ++i) {
            keyClick(Qt.Key_Tab)
            verify(contains(popupItem(dialog), window.activeFocusItem),
                   "Tab " + i + " left the notice for " + nameOf(window.activeFocusItem))
            verifyFocusShows("Tab " + i)
            reached.push(nameOf(window.activeFocusItem))
        }
        verify(reached.indexOf("messageCloseX") >= 0 && reached.indexOf("messageOkButton") >= 0,
               "Tab reaches the notice's buttons (reached " + reached + ")")
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false)
        verify(opened.layer.visible)
        verify(opened.opener.activeFocus, "the layer's " + nameOf(opened.opener) + " has the focus back")
        verifyFocusShows("notice closed")
        keyClick(Qt.Key_Tab)
        verifyFocusIn(opened.layer, "Tab after the notice")
    }

    // --- The control that had the focus goes away ---

    // Pressed by keys, the control goes (hidden or disabled while its
    // action runs or once done): the focus stays on a control in reach, so
    // the next Tab goes on from there instead of starting over at the
    // menu button.
    function test_theFocusOutlivesThePressedControl_data() {
        return [
            {tag: "Reply", press: function() {
                const drawer = openTicketDrawer()
                tabTo("replyInput")
                keyClick(Qt.Key_A)
                tabTo("replyButton")
                keyClick(Qt.Key_Space)
                tryVerify(() => !ticket.isLoading && part("replyInput").text === "")
                return popupItem(drawer)
            }},
            {tag: "Apply Coupon", press: function() {
                const drawer = openCheckoutDrawer()
                tabTo("couponField")
                keyClick(Qt.Key_X)
                tabTo("applyCouponButton")
                keyClick(Qt.Key_Space)
                tryVerify(() => !part("storePage").storeActionBusy, 10000)
                return popupItem(drawer)
            }},
            {tag: "Claim", press: function() {
                panel.addAccount("new.keys@example.com", "Passw0rd!keys")
                verify(SignIn.signIn(testCase, auth, "new.keys@example.com", "Passw0rd!keys"))
                tryVerify(() => subscribeHandler.hasFetchedNodes, 10000)
                tabTo("freeTimeButton")
                keyClick(Qt.Key_Space)
                tryVerify(() => subscribeHandler.subscriptionCount > 0 && !part("subscriptionsPage").claimFreeInProgress,
                          10000)
                return window.contentItem
            }},
            {tag: "Try Again", press: function() {
                signIn()
                panel.injectFault("/v1/public/ticket/list", {status: 500, body: {msg: "down"}, times: 1})
                const page = openSection("ticketButton", "ticketPage")
                tryVerify(() => page.listLoadFailed && !ticket.isLoading, 10000)
                tabTo("retryButton")
                keyClick(Qt.Key_Space)
                tryVerify(() => !page.listLoadFailed && ticketRow(page, 3) !== null, 10000)
                return window.contentItem
            }},
            {tag: "the sign-in view opened by keys", press: function() {
                tabTo("emptyNodeSelectorButton")
                keyClick(Qt.Key_Space)
                compare(frame().authPage, "login")
                return window.contentItem
            }}
        ]
    }

    function test_theFocusOutlivesThePressedControl(data) {
        openWindow()
        const top = data.press()
        const item = window.activeFocusItem
        verify(item && item.activeFocusOnTab, "the focus rests on " + nameOf(item) + ", not on a control")
        verifyFocusIn(top, "after the press")
        verifyFocusShows("after the press")
        keyClick(Qt.Key_Tab)
        verifyFocusIn(top, "the next Tab")
        verify(window.activeFocusItem !== part("menuButton"), "the next Tab started over at the menu button")
    }
}
