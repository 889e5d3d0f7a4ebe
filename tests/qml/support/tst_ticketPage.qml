import QtQuick
import QtQuick.Controls
import QtTest
import appclient
import "../harness/signIn.js" as SignIn

// The tickets page against the real ticket handler and the stand-in's help
// desk. The demo account has two open tickets (#3 "Nodes in Brazil?" and #1
// "Slow speeds in the evening", newest first) and a closed one (#2).
TestCase {
    id: testCase
    name: "TicketPage"
    visible: true
    when: windowShown
    width: 400
    height: 700

    Component {
        id: pageComponent
        // Inset as the section frame places it, below a header.
        TicketPage {
            x: 12
            y: 60
            width: testCase.width - 24
            height: testCase.height - 72
            active: true
        }
    }

    property var page: null

    // A request to path has reached the stand-in, whose answer is held.
    function awaitHeld(path, count) {
        tryVerify(() => panel.requestCount(path) >= count, 5000, "held at " + path)
    }

    function init() {
        Translations.setLanguagePreference("en")
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        page = createTemporaryObject(pageComponent, testCase)
        waitForListOf([3, 1])
    }

    function cleanup() {
        panel.releaseHeldAnswers()
        auth.logout()
        panel.reset()
    }

    function child(name) {
        const found = findChild(page, name)
        verify(found, "no " + name)
        return found
    }

    function rows() {
        const list = child("ticketList")
        const found = []
        for (let i = 0; i < list.contentItem.children.length; ++i) {
            const item = list.contentItem.children[i]
            if (item.objectName === "ticketRow")
                found.push(item)
        }
        return found.sort((a, b) => a.index - b.index)
    }

    function rowOf(ticketId) {
        for (const row of rows()) {
            if (row.modelData.id === ticketId)
                return row
        }
        return null
    }

    function waitForListOf(ids) {
        tryVerify(() => JSON.stringify(page.visibleTickets.map(entry => entry.id)) === JSON.stringify(ids),
                  3000 * testTimeFactor, "tickets " + JSON.stringify(ids))
        tryVerify(() => rows().length === ids.length)
    }

    function ticketIdTitled(title) {
        for (let i = 0; i < ticket.ticketCount; ++i) {
            if (ticket.getTicket(i).subject === title)
                return ticket.getTicket(i).id
        }
        return 0
    }

    function drawer() { return child("detailDrawer") }
    function dialog() { return child("createTicketDialog") }

    function messages() {
        const list = child("followsList")
        const found = []
        for (let i = 0; i < list.contentItem.children.length; ++i) {
            const item = list.contentItem.children[i]
            const label = findChild(item, "nameLabel")
            const text = findChild(item, "bubbleText")
            if (label && text)
                found.push({y: item.y, who: label.text, text: text.text})
        }
        return found.sort((a, b) => a.y - b.y).map(message => message.who + ": " + message.text)
    }

    function openTicket(ticketId) {
        mouseClick(rowOf(ticketId))
        tryCompare(drawer(), "opened", true)
    }

    function openDialogWith(subject, content) {
        mouseClick(child("createTicketButton"))
        tryCompare(dialog(), "opened", true)
        child("subjectInput").text = subject
        child("contentInput").text = content
    }

    function newTicket(subject, content) {
        openDialogWith(subject, content)
        mouseClick(child("okButton"))
    }

    // The pull gesture on the list.
    function pull() {
        const list = child("ticketList")
        mousePress(list, 200, 100)
        for (let y = 110; y <= 420; y += 10)
            mouseMove(list, 200, y)
        mouseRelease(list, 200, 420)
    }

    // Both lists cached: no overlay covers the page during other calls.
    function cacheBothLists() {
        mouseClick(child("filterButton4"))
        waitForListOf([2])
        mouseClick(child("filterButton-2"))
        waitForListOf([3, 1])
    }

    function reply(text) {
        const input = child("replyInput")
        input.forceActiveFocus()
        input.text = text
        mouseClick(child("replyButton"))
    }

    function flashShows(title, message) {
        const flash = child("ticketFlash")
        tryCompare(flash, "active", true)
        tryCompare(flash, "message", message)
        compare(flash.title, title)
        tryVerify(() => flash.visible)
    }

    function test_ticketRoad() {
        newTicket("  Cannot reach Hong Kong  ", "  Every node times out since this morning.  ")
        tryCompare(dialog(), "visible", false)
        tryVerify(() => ticketIdTitled("Cannot reach Hong Kong") > 0, 5000, "the subject is sent trimmed")
        const created = ticketIdTitled("Cannot reach Hong Kong")
        waitForListOf([created, 3, 1])
        compare(child("subjectInput").text, "")
        compare(child("contentInput").text, "")

        openTicket(created)
        // The sheet lies over the page exactly, and what it holds within it:
        // nothing of the list beside it, nothing past the page's edge.
        const place = page.mapToItem(null, 0, 0, page.width, page.height)
        const sheet = drawer().background.mapToItem(null, 0, 0, drawer().background.width,
                                                     drawer().background.height)
        compare([sheet.x, sheet.y, sheet.width, sheet.height], [place.x, place.y, place.width, place.height])
        const inside = drawer().contentItem.mapToItem(null, 0, 0, drawer().contentItem.width,
                                                      drawer().contentItem.height)
        verify(inside.x >= sheet.x && inside.x + inside.width <= sheet.x + sheet.width, JSON.stringify(inside))
        compare(child("drawerSubject").text, "Cannot reach Hong Kong")
        compare(child("drawerNumber").text, "#" + created)
        compare(child("drawerStatus").label, "Pending")
        compare(messages(), ["You: Every node times out since this morning."])

        reply("  Tried the Singapore nodes too.  ")
        tryCompare(child("replyInput"), "text", "")
        tryVerify(() => messages().length === 2)
        compare(messages()[1], "You: Tried the Singapore nodes too.")

        // Staff answer: the open drawer shows it within one refresh.
        verify(panel.addTicketReply(created, "Admin", "We are restarting the Hong Kong nodes."))
        tryVerify(() => messages().length === 3, 7000)
        compare(messages()[2], "Admin: We are restarting the Hong Kong nodes.")

        // Closed by staff through the panel, then by the handler: the drawer
        // and the list follow the status.
        verify(ticket.closeTicket(created))
        tryCompare(child("ticketClosedNote"), "visible", true)
        verify(!child("replyRow").visible)
        verify(!child("refreshTimer").running)
        compare(child("drawerStatus").label, "Closed")
        waitForListOf([3, 1])

        mouseClick(child("drawerBackButton"))
        tryCompare(drawer(), "visible", false)
        mouseClick(child("filterButton4"))
        waitForListOf([created, 2])
        compare(findChild(rowOf(created), "ticketStatus").label, "Closed")
    }

    function test_filterKeepsEachListInItsCache() {
        const lists = "/v1/public/ticket/list"
        panel.clearRequests()
        mouseClick(child("filterButton4"))
        verify(page.showingPageLoading, "the closed list is not cached yet")
        waitForListOf([2])
        compare(panel.requests(lists).length, 1)
        compare(panel.requests(lists)[0].query, "page=1&size=50&status=4")
        verify(!page.showingPageLoading)

        mouseClick(child("filterButton-2"))
        waitForListOf([3, 1])
        verify(!page.showingPageLoading)
        mouseClick(child("filterButton4"))
        waitForListOf([2])
        compare(panel.requestCount(lists), 1, "both lists came from the cache")
    }

    function test_statusTexts_data() {
        return [
            {tag: "pending", status: TicketHandler.TicketPending, text: "Pending", color: Theme.accentColor},
            {tag: "answered", status: TicketHandler.TicketAnswered, text: "Pending", color: Theme.accentColor},
            {tag: "unknown", status: TicketHandler.TicketUnknown, text: "Unknown status", color: Theme.mutedTextColor},
            {tag: "closed", status: TicketHandler.TicketClosed, text: "Closed", color: Theme.subtleTextColor},
            {tag: "none", status: undefined, text: "Unknown status", color: Theme.mutedTextColor}
        ]
    }
    function test_statusTexts(data) {
        compare(page.statusText(data.status), data.text)
        compare(page.statusColor(data.status), data.color)
    }

    // A status the window does not know, from the stand-in, in the list and
    // in the drawer: said to be unknown, never loading.
    function test_unknownStatusesShowAsSuch() {
        const statuses = [0, 3, 99, "open", null]
        const list = statuses.map((status, i) => ({id: 10 + i, title: "Ticket " + i, status: status}))
        panel.injectFault("/v1/public/ticket/list", {body: {msg: "success", data: {list: list, total: list.length}}})
        panel.injectFault("/v1/public/ticket/detail", {body: {msg: "success", data: {
            id: 10, title: "Ticket 0", description: "Since Monday.", status: 3, follow: []}}})
        page.refreshTickets()
        waitForListOf([10, 11, 12, 13, 14])
        for (const row of rows())
            compare(findChild(row, "ticketStatus").label, "Unknown status", "ticket " + row.modelData.id)
        openTicket(10)
        tryVerify(() => drawer().hasDetail)
        compare(child("drawerStatus").label, "Unknown status")
        // Not closed: the reply field stays.
        verify(!child("ticketClosedNote").visible)
    }

    // A ticket the panel sent without a subject shows none, not loading.
    function test_aTicketWithoutSubjectIsNotLoading() {
        panel.injectFault("/v1/public/ticket/detail", {body: {msg: "success", data: {
            id: 3, title: "", description: "Since Monday.", status: 1, follow: []}}})
        openTicket(3)
        tryVerify(() => drawer().hasDetail)
        compare(child("drawerSubject").text, "")
    }

    // A ticket of more replies than the drawer keeps says that the older
    // ones are not shown; one within the cap says nothing.
    function test_olderRepliesAreSaidToBeLeftOut_data() {
        return [{tag: "100 replies", replies: 100, note: false}, {tag: "101 replies", replies: 101, note: true}]
    }
    function test_olderRepliesAreSaidToBeLeftOut(data) {
        const follow = []
        for (let i = 1; i <= data.replies; ++i)
            follow.push({id: i, ticket_id: 3, from: i % 2 ? "Admin" : "User", type: 1, content: "Reply " + i})
        panel.injectFault("/v1/public/ticket/detail", {body: {msg: "success", data: {
            id: 3, title: "Nodes in Brazil?", description: "Since Monday.", status: 1, follow: follow}}})
        openTicket(3)
        tryVerify(() => drawer().hasDetail)
        const list = child("followsList")
        tryCompare(list, "count", 101)
        const note = findChild(list.headerItem, "olderRepliesNote")
        compare(note.visible, data.note)
        if (data.note)
            compare(note.text, "Older replies are not shown")
    }

    function test_failuresKeepTheTypedText() {
        panel.injectFault("/v1/public/ticket/", {body: {msg: "Ticket quota reached", data: null}, times: 1})
        newTicket("Refund please", "The order was paid twice.")
        flashShows("Request failed", "Ticket quota reached")
        compare(child("ticketFlash").parent, Overlay.overlay, "shown over the dialog")
        verify(dialog().opened, "the dialog stays for another try")
        compare(child("subjectInput").text, "Refund please")
        compare(child("contentInput").text, "The order was paid twice.")
        waitForListOf([3, 1])

        // A rejection empties the dialog.
        keyClick(Qt.Key_Escape)
        tryCompare(dialog(), "visible", false)
        compare(child("subjectInput").text, "")
        compare(child("contentInput").text, "")

        // An answer that tells nothing: held until the panel can no longer
        // take the reply, then told not received, the text kept to send again.
        openTicket(1)
        panel.injectFault("/v1/public/ticket/follow", {body: {msg: "", data: null}, times: 1})
        reply("Still slow tonight.")
        flashShows(Translations.t("outcome_unknown_title"), Translations.t("error_message_check_outcome_unknown"))
        tryCompare(child("heldReplyNote"), "visible", true)
        panel.advanceHeldClock(120000)
        flashShows("Request failed", Translations.t("error_not_received"))
        compare(child("ticketFlash").parent.objectName, "drawerFlashHost", "shown over the drawer")
        verify(drawer().opened)
        verify(!child("heldReplyNote").visible)
        compare(child("replyInput").text, "Still slow tonight.")
        reply("Still slow tonight.")
        tryCompare(child("replyInput"), "text", "")
    }

    // A reply whose connection drops after it went out is sent once: kept by
    // the panel, it shows as sent; when the ticket cannot be read again, the
    // user hears it may have arrived, never that it failed, keeps the text,
    // and is offered to check again, never to send again.
    function test_aReplyWhoseAnswerNeverCame_data() {
        return [
            {tag: "kept", readable: true},
            {tag: "ticket unreadable", readable: false}
        ]
    }
    function test_aReplyWhoseAnswerNeverCame(data) {
        waitForListOf([3, 1])
        openTicket(1)
        const details = "/v1/public/ticket/detail"
        const detailsBefore = panel.requestCount(details)
        panel.dropAfterActing("/v1/public/ticket/follow", 1)
        // What the ticket holds is read before the reply goes out.
        panel.injectFault(details, {held: true, times: 1})
        reply("Any news?")
        awaitHeld(details, detailsBefore + 1)
        if (!data.readable)
            panel.injectFault(details, {status: 503, body: "<html>busy</html>", contentType: "text/html"})
        panel.releaseHeldAnswers()
        if (data.readable) {
            tryCompare(child("replyInput"), "text", "")
            compare(panel.requestCount("/v1/public/ticket/follow"), 1)
            verify(!child("ticketFlash").active)
            return
        }
        flashShows(Translations.t("outcome_unknown_title"), Translations.t("error_message_check_outcome_unknown"))
        verify(child("ticketFlash").notice, "told as no failure")
        compare(panel.requestCount("/v1/public/ticket/follow"), 1)
        compare(child("replyInput").text, "Any news?")
        verify(!child("replyButton").visible)
        tryCompare(child("heldReplyNote"), "visible", true)
    }

    // Refused again after the token was renewed: the sign-in stays, the
    // drawer goes.
    function test_expiredSignInClosesTheDrawer() {
        openTicket(1)
        panel.injectFault("/v1/public/ticket/detail", {status: 401, body: {msg: "Unauthorized"}, times: 2})
        tryCompare(drawer(), "visible", false, 7000)
        flashShows("Something went wrong", "Please refresh this page and try again.")
        verify(auth.isLoggedIn, "the page signs nobody out")
    }

    // The stand-in forgets every token it issued: the list asked for next is
    // refused, the session renewed with the saved password, and the list
    // shown as if nothing happened.
    function test_aRefusedTokenIsRenewedForTheList() {
        panel.reset()
        mouseClick(child("filterButton4"))
        waitForListOf([2])
        compare(panel.requestCount("/v1/public/ticket/list"), 2)
        compare(panel.requestCount("/v1/auth/login"), 1)
        verify(!child("ticketFlash").active)
        verify(!page.listLoadFailed)
    }

    // A list that cannot be had is never taken for an empty one: the page
    // says so, and why once the flash has gone, and offers to ask again,
    // which then shows it.
    function test_aFailedListOffersToTryAgain_data() {
        return [
            {tag: "server error", list: {status: 500, body: {msg: "Server busy"}}, signIn: null,
             title: "Request failed", message: Translations.t("error_server")},
            {tag: "refused again after a renewal", list: {status: 401, body: {msg: "Unauthorized"}}, signIn: null,
             title: "Something went wrong", message: "Please refresh this page and try again."},
            {tag: "renewal turned away", list: {status: 401, body: {msg: "Unauthorized"}},
             signIn: {body: {msg: "The service is under maintenance. Please try again later."}},
             title: "Request failed", message: "The service is under maintenance. Please try again later."}
        ]
    }

    function test_aFailedListOffersToTryAgain(data) {
        panel.injectFault("/v1/public/ticket/list", data.list)
        if (data.signIn)
            panel.injectFault("/v1/auth/login", data.signIn)
        mouseClick(child("filterButton4"))
        flashShows(data.title, data.message)
        tryVerify(() => page.listLoadFailed && !ticket.isLoading)
        const note = child("ticketLoadFailedNote")
        tryVerify(() => note.visible)
        verify(!child("ticketEmptyNote").visible)
        compare(findChild(note, "noteText").text, "Your support requests could not be loaded")
        const retry = findChild(note, "retryButton")
        compare(retry.text, "Try Again")
        verify(auth.isLoggedIn, "the session and its password stay")
        tryCompare(child("ticketFlash"), "active", false, 10000)
        compare(findChild(note, "reasonText").text, data.message)
        Translations.setLanguagePreference("zh")
        // The reason follows the language.
        if (data.tag === "server error")
            compare(findChild(note, "reasonText").text, Translations.zh["error_server"])
        Translations.setLanguagePreference("en")

        panel.clearFaults()
        mouseClick(retry)
        waitForListOf([2])
        verify(!page.listLoadFailed)
        verify(!note.visible)
        compare(findChild(note, "reasonText").text, "")
        // Back to the open ones, which were loaded: nothing failed there.
        mouseClick(child("filterButton-2"))
        waitForListOf([3, 1])
        verify(!page.listLoadFailed)
    }

    // The filter switched while the open list is being fetched again (a
    // pull, or after a new ticket, which drops every cached list): the list
    // shown is the one of the filter chosen, fetched unless cached, and the
    // open list's reply (or failure) no longer sets anything.
    function test_filterSwitchedWhileTheListLoads_data() {
        return [
            {tag: "to a cached list", road: "refresh", sent: 1},
            {tag: "to a list not loaded", road: "new ticket", sent: 2},
            {tag: "to a list not loaded, the open one failing", road: "new ticket", fails: true, sent: 2}
        ]
    }

    function test_filterSwitchedWhileTheListLoads(data) {
        const lists = "/v1/public/ticket/list"
        cacheBothLists()
        panel.clearRequests()
        const fault = data.fails ? {status: 500, body: {msg: "Server busy"}, held: true, times: 1}
                                 : {held: true, times: 1}
        let sent = 1
        if (data.road === "refresh") {
            panel.injectFault(lists, fault)
            page.refreshTickets()
        } else {
            // The list reloads once the ticket is made: that one is held.
            const holdTheReload = () => panel.injectFault(lists, fault)
            ticket.ticketCreated.connect(holdTheReload)
            verify(ticket.createTicket("Asked meanwhile", "The list reloads after this."))
            tryVerify(() => panel.requestCount("/v1/public/ticket/") === 1)
            ticket.ticketCreated.disconnect(holdTheReload)
            // The newest tickets read before it went out, then the reload.
            sent = 2
        }
        awaitHeld(lists, sent)
        mouseClick(child("filterButton4"))
        panel.releaseHeldAnswers()
        // The filter's own list may go out only once the held one is over.
        tryVerify(() => panel.requestCount(lists) === sent + data.sent - 1 && !ticket.isLoading)
        compare(page.visibleTickets.map(entry => entry.id), [2])
        compare(ticket.ticketCount, 1, "the handler holds the list shown, nothing else")
        verify(!page.listLoadFailed)
        compare(panel.requestCount(lists), sent + data.sent - 1)
        if (data.sent > 1)
            compare(panel.requests(lists)[sent].query, "page=1&size=50&status=4")
        waitForListOf([2])
        tryVerify(() => !page.showingPageLoading)
        verify(panel.passAMoment())
        verify(!child("ticketFlash").active, "no failure of a list not shown")
    }

    // A renewal that failed holds the next ones back until the user asks
    // again: the list of the other filter then fails at once, and the user's
    // "Try again" or pull renews the session once more and shows the list.
    function test_askingAgainRenewsOnceMore_data() {
        return [{tag: "try again"}, {tag: "pull"}]
    }

    function test_askingAgainRenewsOnceMore(data) {
        const login = "/v1/auth/login"
        const maintenance = "The service is under maintenance. Please try again later."
        panel.reset()
        panel.injectFault(login, {body: {msg: maintenance}})
        mouseClick(child("filterButton4"))
        flashShows("Request failed", maintenance)
        tryVerify(() => page.listLoadFailed && !ticket.isLoading)
        compare(panel.requestCount(login), 1)

        ticket.fetchTickets(1, 50, -1)
        tryVerify(() => !ticket.isLoading)
        compare(panel.requestCount(login), 1, "held back until the user asks")
        verify(auth.isLoggedIn)

        panel.clearFaults()
        if (data.tag === "pull")
            pull()
        else
            mouseClick(findChild(child("ticketLoadFailedNote"), "retryButton"))
        waitForListOf([2])
        compare(panel.requestCount(login), 2)
        verify(!page.listLoadFailed)
    }

    // The drawer shows only the ticket last clicked, whatever order the
    // detail replies come back in.
    function test_drawerShowsOnlyTheClickedTicket() {
        // Both lists cached: no overlay covers the rows during a detail call.
        mouseClick(child("filterButton4"))
        waitForListOf([2])
        mouseClick(child("filterButton-2"))
        waitForListOf([3, 1])

        const slowReply = {msg: "success", data: {id: 3, title: "Nodes in Brazil?", description: "Late", status: 1,
                                                  follow: []}}
        panel.injectFault("/v1/public/ticket/detail", {body: slowReply, held: true, times: 1})
        const detailsBefore = panel.requestCount("/v1/public/ticket/detail")
        mouseClick(rowOf(3))
        awaitHeld("/v1/public/ticket/detail", detailsBefore + 1)
        mouseClick(rowOf(1))
        tryCompare(drawer(), "opened", true)
        panel.releaseHeldAnswers()
        tryVerify(() => !ticket.isLoading)
        compare(drawer().currentTicketId, 1)
        compare(child("drawerSubject").text, "Slow speeds in the evening")
        compare(messages()[0], "You: Between 8 and 11 pm the Japan nodes drop below 1 MB/s.")

        // A detail that cannot be had: the loading state, not the last one.
        mouseClick(child("drawerBackButton"))
        tryCompare(drawer(), "visible", false)
        panel.injectFault("/v1/public/ticket/detail", {body: {msg: "Ticket does not exist", data: null}})
        mouseClick(rowOf(3))
        tryCompare(drawer(), "opened", true)
        compare(child("drawerSubject").text, "Loading...")
        compare(child("drawerNumber").text, "")
        compare(messages(), [])
        verify(!child("replyRow").enabled)
        panel.clearFaults()
        tryCompare(child("drawerSubject"), "text", "Nodes in Brazil?", 7000)
        verify(child("replyRow").enabled)

        // A change of sign-in leaves nothing of the previous session.
        auth.logout()
        tryCompare(drawer(), "visible", false)
        verify(!drawer().hasDetail)
        compare(drawer().currentTicketId, 0)
        compare(messages(), [])
    }

    // Whether the last of a text's lines ends in an ellipsis: the ink at
    // its right end lies in a thin band, the dots, and nothing of a letter.
    function lastLineEndsInDots(text) {
        const image = grabImage(testCase)
        const box = text.mapToItem(testCase, 0, 0, text.width, text.height)
        const lineHeight = box.height / text.lineCount
        const left = Math.floor(box.x)
        const top = Math.floor(box.y + (text.lineCount - 1) * lineHeight)
        const bottom = Math.floor(box.y + box.height) - 1
        const ink = (x, y) => {
            const c = image.pixel(x, y)
            return c.r + c.g + c.b < 1.5
        }
        let right = -1
        for (let x = Math.ceil(box.x + box.width) - 1; x >= left && right < 0; --x) {
            for (let y = top; y <= bottom; ++y) {
                if (ink(x, y)) {
                    right = x
                    break
                }
            }
        }
        let highest = bottom
        let lowest = top
        for (let x = right; x > right - 12 && x >= left; --x) {
            for (let y = top; y <= bottom; ++y) {
                if (ink(x, y)) {
                    highest = Math.min(highest, y)
                    lowest = Math.max(lowest, y)
                }
            }
        }
        return right >= 0 && lowest - highest <= 4
    }

    // A subject longer than its four lines shows that it goes on, also when
    // the cut comes at the end of a word.
    function test_aLongSubjectShowsItsCut_data() {
        return [
            {tag: "words", title: "Refund please ".repeat(20)},
            {tag: "one word", title: "W".repeat(300)},
            {tag: "Chinese", title: "节点 Tokyo 01 在晚上 8 点到 11 点之间速度很慢，请问 Hong Kong 节点什么时候恢复？".repeat(3)}
        ]
    }
    function test_aLongSubjectShowsItsCut(data) {
        panel.injectFault("/v1/public/ticket/detail", {body: {msg: "success", data: {
            id: 3, title: data.title, description: "Since Monday.", status: 1, follow: []}}})
        openTicket(3)
        const subject = child("drawerSubject")
        tryVerify(() => subject.truncated)
        compare(subject.lineCount, 4)
        waitForRendering(subject)
        verify(lastLineEndsInDots(subject))
    }

    function test_pullRefreshesTheList() {
        panel.clearRequests()
        pull()
        tryVerify(() => panel.requestCount("/v1/public/ticket/list") === 1)
        tryCompare(page, "manualRefreshInProgress", false)
        waitForListOf([3, 1])
    }

    // A send under way shows on its button and takes no second click or
    // Return: one request reaches the panel. The dialog closes and the text
    // goes only once the panel has answered.
    function test_eachSendGoesOnce_data() {
        return [
            {tag: "new ticket", path: "/v1/public/ticket/", button: "okButton", field: "contentInput",
             reply: {msg: "success", data: {id: 99}}},
            {tag: "reply", path: "/v1/public/ticket/follow", button: "replyButton", field: "replyInput",
             reply: {msg: "success", data: null}}
        ]
    }
    function test_eachSendGoesOnce(data) {
        if (data.tag === "new ticket") {
            openDialogWith("Twice?", "Only once.")
        } else {
            openTicket(1)
            child("replyInput").text = "Once only."
        }
        panel.clearRequests()
        panel.injectFault(data.path, {body: data.reply, held: true, times: 1})
        mouseClick(child(data.button))
        awaitHeld(data.path, 1)
        const button = child(data.button)
        const seen = {enabled: button.enabled, busy: findChild(button, "busyIndicator").visible,
                      readOnly: child(data.field).readOnly, dialogOpen: dialog().visible}
        mouseClick(button)
        mouseDoubleClickSequence(button)
        child(data.field).forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(seen, {enabled: false, busy: true, readOnly: true, dialogOpen: data.tag === "new ticket"})
        panel.releaseHeldAnswers()
        tryCompare(child(data.field), "text", "")
        compare(panel.requests(data.path).filter(request => request.method === "POST").length, 1)
        verify(!findChild(child(data.button), "busyIndicator").visible)
        tryCompare(dialog(), "visible", false)
    }

    // Cancel while a new ticket is on its way: a refusal then keeps the text
    // for the next opening; a success takes it.
    function test_cancelWhileSending_data() {
        return [
            {tag: "refused", reply: {msg: "Ticket quota reached", data: null}, kept: true},
            {tag: "accepted", reply: {msg: "success", data: {id: 99}}, kept: false}
        ]
    }
    function test_cancelWhileSending(data) {
        openDialogWith("Refund please", "The order was paid twice.")
        panel.injectFault("/v1/public/ticket/", {body: data.reply, held: true, times: 1})
        mouseClick(child("okButton"))
        awaitHeld("/v1/public/ticket/", 1)
        mouseClick(child("cancelButton"))
        tryCompare(dialog(), "visible", false)
        panel.releaseHeldAnswers()
        tryVerify(() => !ticket.isLoading)
        verify(!page.creatingTicket)
        mouseClick(child("createTicketButton"))
        tryCompare(dialog(), "opened", true)
        compare(child("subjectInput").text, data.kept ? "Refund please" : "")
        compare(child("contentInput").text, data.kept ? "The order was paid twice." : "")
        verify(child("okButton").enabled === data.kept)
    }

    // A change of sign-in closes the dialog and empties every text typed
    // for the last user.
    function test_aSignInChangeLeavesNothingTyped() {
        openTicket(1)
        child("replyInput").text = "Half a reply"
        mouseClick(child("drawerBackButton"))
        tryCompare(drawer(), "visible", false)
        openDialogWith("Someone's subject", "Someone's content")
        auth.logout()
        tryCompare(dialog(), "visible", false)
        for (const name of ["subjectInput", "contentInput", "replyInput"])
            compare(child(name).text, "", name)

        panel.addAccount("second@nuvrel.dev", "Second-pass1")
        verify(SignIn.signIn(testCase, auth, "second@nuvrel.dev", "Second-pass1"))
        tryVerify(() => !page.pendingPageRefresh && !page.showingPageLoading, 3000 * testTimeFactor, "the second list is in")
        waitForListOf([])
        mouseClick(child("createTicketButton"))
        tryCompare(dialog(), "opened", true)
        compare(child("subjectInput").text, "")
        compare(child("contentInput").text, "")
    }

    // A pull while a ticket's detail loads ends with the list it asked for;
    // the overlay never stays.
    function test_aPullDuringADetailLoadEnds() {
        cacheBothLists()
        panel.injectFault("/v1/public/ticket/detail",
                          {body: {msg: "success", data: {id: 3, title: "Nodes in Brazil?", description: "When?",
                                                         status: 1, follow: []}},
                           held: true, times: 1})
        const detailsBefore = panel.requestCount("/v1/public/ticket/detail")
        mouseClick(rowOf(3))
        awaitHeld("/v1/public/ticket/detail", detailsBefore + 1)
        pull()
        panel.releaseHeldAnswers()
        tryCompare(drawer(), "opened", true)
        tryCompare(page, "manualRefreshInProgress", false)
        verify(!page.showingPageLoading)
        mouseClick(child("drawerBackButton"))
        tryCompare(drawer(), "visible", false)
        panel.clearRequests()
        pull()
        tryVerify(() => panel.requestCount("/v1/public/ticket/list") === 1, 3000 * testTimeFactor, "a later pull works")
        tryCompare(page, "manualRefreshInProgress", false)
    }

    // A pull during another list fetch that then fails: the busy state ends
    // with that failure, the overlay goes, and a later pull works.
    function test_aPullDuringAFailingListFetchEnds() {
        cacheBothLists()
        const lists = "/v1/public/ticket/list"
        panel.clearRequests()
        panel.injectFault(lists, {status: 500, body: {msg: "Server busy"}, held: true, times: 1})
        verify(ticket.fetchTickets(1, 50, -1))
        awaitHeld(lists, 1)
        pull()
        verify(page.manualRefreshInProgress, "the pull was taken")
        panel.releaseHeldAnswers()
        flashShows("Request failed", Translations.t("error_server"))
        tryCompare(page, "manualRefreshInProgress", false)
        verify(!page.showingPageLoading)
        waitForListOf([3, 1])
        compare(panel.requestCount(lists), 1, "the pull sent nothing of its own")
        pull()
        tryVerify(() => panel.requestCount(lists) === 2, 3000 * testTimeFactor, "a later pull works")
        tryCompare(page, "manualRefreshInProgress", false)
        waitForListOf([3, 1])
    }

    // A sign-out while a clicked row's detail is awaited empties the list
    // under that row: the window goes on, and no drawer opens for nobody.
    function test_signOutWhileARowsDetailLoads() {
        panel.injectFault("/v1/public/ticket/detail",
                          {body: {msg: "success", data: {id: 3, title: "Nodes in Brazil?", status: 1, follow: []}},
                           held: true, times: 1})
        const detailsBefore = panel.requestCount("/v1/public/ticket/detail")
        mouseClick(rowOf(3))
        awaitHeld("/v1/public/ticket/detail", detailsBefore + 1)
        const handledBefore = panel.handledRequests("/v1/public/ticket/detail")
        auth.logout()
        panel.releaseHeldAnswers()
        tryVerify(() => panel.handledRequests("/v1/public/ticket/detail") > handledBefore, 3000 * testTimeFactor,
                  "the released detail was taken in")
        // And what it may have queued has run.
        verify(panel.passAMoment())
        verify(!ticket.isLoading)
        verify(!drawer().visible)
        compare(rows().length, 0)
        verify(!page.showingPageLoading)
    }

    // A refresh tick that comes while the drawer's last request still waits
    // starts no second one.
    function test_aRefreshTickWaitsForTheCallInFlight() {
        openTicket(1)
        panel.clearRequests()
        panel.injectFault("/v1/public/ticket/detail",
                          {body: {msg: "success", data: {id: 1, title: "Slow speeds in the evening", status: 1,
                                                         follow: []}},
                           held: true, times: 1})
        child("refreshTimer").triggered()
        awaitHeld("/v1/public/ticket/detail", 1)
        child("refreshTimer").triggered()
        compare(panel.requestCount("/v1/public/ticket/detail"), 1)
        panel.releaseHeldAnswers()
        tryVerify(() => !ticket.isLoading)
        compare(panel.requestCount("/v1/public/ticket/detail"), 1)
    }

    function heldNote(data) { return child(data.tag === "new ticket" ? "dialogHeldTicketNote" : "heldReplyNote") }
    // A note just shown is placed at the next frame: a click before that
    // lands where its button is not.
    function checkButton(note) {
        const found = findChild(note, "heldChangeCheckButton")
        verify(found, "no Check Again")
        waitForRendering(note)
        return found
    }

    // An answer lost, and the ticket or the list then unreadable too: the
    // text stays, and a note in the notice look names the attempt with Check
    // Again in place of Submit or Reply, which reads and never sends, by
    // click or by keys, the keys staying on it; once the panel can be read,
    // the one ticket or reply shows, once, and the page says it was found.
    function test_aLostAnswerOffersToCheckAgain_data() {
        return [
            {tag: "new ticket", path: "/v1/public/ticket/", record: "/v1/public/ticket/list", button: "okButton",
             field: "contentInput", dark: false},
            {tag: "reply", path: "/v1/public/ticket/follow", record: "/v1/public/ticket/detail",
             button: "replyButton", field: "replyInput", dark: true}
        ]
    }
    function test_aLostAnswerOffersToCheckAgain(data) {
        Theme.darkMode = data.dark
        const text = "节点在晚上很慢，请看 https://nuvrel.dev/status\n谢谢"
        if (data.tag === "new ticket") {
            openDialogWith("Lost answer", text)
        } else {
            openTicket(1)
            child("replyInput").text = "Lost answer: https://nuvrel.dev/status"
        }
        const typed = child(data.field).text
        const recordsBefore = panel.requestCount(data.record)
        panel.dropAfterActing(data.path, 1)
        panel.injectFault(data.record, {held: true, times: 1})
        mouseClick(child(data.button))
        awaitHeld(data.record, recordsBefore + 1)
        panel.injectFault(data.record, {status: 502, body: "<html>bad gateway</html>", contentType: "text/html"})
        panel.releaseHeldAnswers()
        flashShows(Translations.t("outcome_unknown_title"), Translations.t("error_message_check_outcome_unknown"))
        verify(child("ticketFlash").notice)
        const note = heldNote(data)
        tryCompare(note, "visible", true)
        verify(!child(data.button).visible)
        verify(/\d\d:\d\d/.test(note.text), note.text)
        if (data.tag === "new ticket")
            verify(note.text.indexOf("“Lost answer”") >= 0, note.text)
        compare(child(data.field).text, typed)
        verify(child(data.field).readOnly)

        // Whatever it offers, by click or by keys, reads and never sends;
        // the keys stay on Check Again through each press.
        const sent = () => panel.requests(data.path).filter(request => request.method === "POST").length
        const button = checkButton(note)
        mouseClick(button)
        tryVerify(() => !ticket.isLoading && note.detail === Translations.t("error_message_check_outcome_unknown"))
        // Reached by keys: back from the field after it.
        child(data.tag === "new ticket" ? "subjectInput" : "replyInput").forceActiveFocus()
        keyClick(Qt.Key_Backtab)
        tryVerify(() => button.activeFocus, 1000, "Check Again takes the keys")
        for (let press = 0; press < 2; ++press) {
            const reads = panel.requestCount(data.record)
            keyClick(Qt.Key_Return)
            tryVerify(() => panel.requestCount(data.record) === reads + 1 && !ticket.isLoading)
            verify(button.activeFocus, "the keys stay on Check Again")
            verify(note.visible)
        }
        compare(sent(), 1)
        compare(child(data.field).text, typed)

        panel.clearFaults()
        keyClick(Qt.Key_Return)
        tryCompare(child(data.field), "text", "")
        flashShows(Translations.t("change_found_title"),
                   Translations.t(data.tag === "new ticket" ? "ticket_found" : "reply_found"))
        compare(sent(), 1)
        if (data.tag === "new ticket") {
            tryCompare(dialog(), "visible", false)
            tryVerify(() => page.visibleTickets.filter(entry => entry.subject === "Lost answer").length === 1)
        } else {
            tryVerify(() => messages().filter(line => line.indexOf("You: Lost answer") === 0).length === 1)
            tryCompare(child(data.button), "visible", true)
            verify(!note.visible)
            // The keys go on to what replaced it.
            tryVerify(() => child("replyInput").activeFocus)
        }
        Theme.darkMode = false
    }

    // A reply held on one ticket is that ticket's: another ticket's drawer
    // neither shows it nor holds its Reply, and its own drawer keeps its
    // text and note; the drawer's own refresh failing never covers the notice.
    function test_aHeldReplyBelongsToItsTicket() {
        openTicket(1)
        panel.dropAfterActing("/v1/public/ticket/follow", 1)
        const details = "/v1/public/ticket/detail"
        const before = panel.requestCount(details)
        panel.injectFault(details, {held: true, times: 1})
        reply("On ticket one")
        awaitHeld(details, before + 1)
        panel.injectFault(details, {status: 502, body: "<html>bad gateway</html>", contentType: "text/html"})
        panel.releaseHeldAnswers()
        tryCompare(child("heldReplyNote"), "visible", true)
        flashShows(Translations.t("outcome_unknown_title"), Translations.t("error_message_check_outcome_unknown"))

        // The drawer's refresh fails: the notice stays as it was.
        child("refreshTimer").triggered()
        tryVerify(() => !ticket.isLoading)
        verify(child("ticketFlash").notice)
        compare(child("ticketFlash").title, Translations.t("outcome_unknown_title"))

        panel.clearFaults()
        mouseClick(child("drawerBackButton"))
        tryCompare(drawer(), "visible", false)
        openTicket(3)
        verify(!child("heldReplyNote").visible)
        compare(child("replyInput").text, "")
        verify(!child("replyInput").readOnly)
        reply("On ticket three")
        tryCompare(child("replyInput"), "text", "")
        tryVerify(() => messages().filter(line => line === "You: On ticket three").length === 1)
        const follows = panel.requests("/v1/public/ticket/follow").filter(request => request.method === "POST")
        compare(follows.length, 2)

        mouseClick(child("drawerBackButton"))
        tryCompare(drawer(), "visible", false)
        openTicket(1)
        tryCompare(child("heldReplyNote"), "visible", true)
        compare(child("replyInput").text, "On ticket one")
    }

    // A new ticket held from before (the dialog cancelled, or an earlier
    // session) is named on the page with its subject, with Check Again.
    function test_aHeldNewTicketIsNamedOnThePage() {
        panel.dropAfterActing("/v1/public/ticket/", 1)
        const list = "/v1/public/ticket/list"
        const before = panel.requestCount(list)
        panel.injectFault(list, {held: true, times: 1})
        newTicket("Where is my refund", "Paid twice.")
        awaitHeld(list, before + 1)
        panel.injectFault(list, {status: 502, body: "<html>bad gateway</html>", contentType: "text/html"})
        panel.releaseHeldAnswers()
        tryCompare(child("dialogHeldTicketNote"), "visible", true)
        tryVerify(() => ticket.newTicketChange().state === "held")
        keyClick(Qt.Key_Escape)
        tryCompare(dialog(), "visible", false)
        const note = child("heldTicketNote")
        tryCompare(note, "visible", true)
        verify(note.text.indexOf("Where is my refund") >= 0, note.text)

        panel.clearFaults()
        const reads = panel.requestCount(list)
        mouseClick(checkButton(note))
        tryVerify(() => panel.requestCount(list) > reads, 10000, "checked")
        flashShows(Translations.t("change_found_title"), Translations.t("ticket_found"))
        tryCompare(note, "visible", false)
        tryVerify(() => page.visibleTickets.filter(entry => entry.subject === "Where is my refund").length === 1)
        compare(panel.requests("/v1/public/ticket/").filter(request => request.method === "POST").length, 1)
    }

    // Lost before the panel took it, and a ticket of the subject sent or a
    // reply of the user's own sent from elsewhere meanwhile, in other words:
    // a read never takes it for the one sent. While the panel may still take
    // the request, Check Again says what showed and the text stays with its
    // note; once it can no longer, the read by itself ends it as not made:
    // the page says the panel does not show it, the text stays, the action
    // is offered again, and nothing goes out until it is pressed.
    function test_theUsersOwnFromElsewhereIsNotTheOneSent_data() {
        return [
            {tag: "new ticket", path: "/v1/public/ticket/", record: "/v1/public/ticket/list", button: "okButton",
             field: "contentInput", lookAlike: "error_ticket_look_alike_shown", notShown: "error_ticket_not_shown"},
            {tag: "reply", path: "/v1/public/ticket/follow", record: "/v1/public/ticket/detail",
             button: "replyButton", field: "replyInput", lookAlike: "error_reply_look_alike_shown",
             notShown: "error_reply_not_shown"}
        ]
    }
    function test_theUsersOwnFromElsewhereIsNotTheOneSent(data) {
        if (data.tag === "new ticket") {
            openDialogWith("Refund please", "The order was paid twice.")
        } else {
            openTicket(1)
            child("replyInput").text = "Still slow tonight."
        }
        const typed = child(data.field).text
        const sent = () => panel.requests(data.path).filter(request => request.method === "POST").length
        panel.injectFault(data.path, {drop: true, times: 1})
        mouseClick(child(data.button))
        flashShows(Translations.t("outcome_unknown_title"), Translations.t("error_message_check_outcome_unknown"))
        const note = heldNote(data)
        tryCompare(note, "visible", true)
        if (data.tag === "new ticket")
            verify(panel.addTicket(panel.demoEmail, "Refund please", "Asked on the web instead").id > 0)
        else
            verify(panel.addTicketReply(1, "User", "Sent from the web instead"))

        // Checked while the panel may still take it: said what showed, held.
        let reads = panel.requestCount(data.record)
        mouseClick(checkButton(note))
        tryVerify(() => panel.requestCount(data.record) > reads && !ticket.isLoading
                  && note.detail === Translations.t(data.lookAlike), 10000, "checked")
        flashShows(Translations.t("outcome_unknown_title"), Translations.t(data.lookAlike))
        verify(child("ticketFlash").notice, "told as no failure")
        verify(note.visible)
        compare(child(data.field).text, typed)
        verify(!child(data.button).visible)

        // Read by itself once the panel can no longer take it: not made.
        reads = panel.requestCount(data.record)
        panel.advanceHeldClock(120000)
        flashShows(Translations.t("ticket_operation_failed_title"), Translations.t(data.notShown))
        verify(panel.requestCount(data.record) > reads, "read when due")
        tryCompare(note, "visible", false)
        tryCompare(child(data.button), "visible", true)
        compare(child(data.field).text, typed)
        verify(!child(data.field).readOnly)
        tryVerify(() => !ticket.isLoading)
        compare(sent(), 1)

        // Offered again: sent once more when pressed.
        mouseClick(child(data.button))
        tryCompare(child(data.field), "text", "")
        compare(sent(), 2)
    }

    // Sent, its answer lost, and one of the user's own in other words sent
    // from elsewhere meanwhile: held as a look-alike with what was typed.
    function sendHeldLookAlike(data, subject, text) {
        if (data.tag === "new ticket") {
            openDialogWith(subject, text)
        } else {
            openTicket(1)
            child("replyInput").text = text
        }
        panel.injectFault(data.path, {drop: true, times: 1})
        mouseClick(child(data.button))
        flashShows(Translations.t("outcome_unknown_title"), Translations.t("error_message_check_outcome_unknown"))
        tryCompare(heldNote(data), "visible", true)
        if (data.tag === "new ticket")
            verify(panel.addTicket(panel.demoEmail, subject, "Asked on the web instead").id > 0)
        else
            verify(panel.addTicketReply(1, "User", "Sent from the web instead"))
    }

    function postsTo(path) {
        return panel.requests(path).filter(request => request.method === "POST").length
    }

    // Held as a look-alike, then a sign-out (another account signs in
    // meanwhile and sees nothing of it) and the user's sign-in again: the
    // note comes back with the text in the box. Past its time, its own read
    // ends it where it is offered: the whole of the flash says it was not
    // received and the text is kept, and it is offered again; one request
    // until it is pressed.
    function test_theTypedTextComesBackAfterASignOut_data() {
        return [
            {tag: "new ticket", path: "/v1/public/ticket/", button: "okButton", field: "contentInput",
             notShown: "error_ticket_not_shown"},
            {tag: "reply", path: "/v1/public/ticket/follow", button: "replyButton", field: "replyInput",
             notShown: "error_reply_not_shown"}
        ]
    }
    function test_theTypedTextComesBackAfterASignOut(data) {
        const text = data.tag === "new ticket" ? "Charged twice: “15 €” <b>twice</b>\n请退款" : "Still slow <b>tonight</b>, 请看"
        sendHeldLookAlike(data, "Refund please", text)
        auth.logout()
        panel.addAccount("other@nuvrel.dev", "other-pass-1")
        verify(SignIn.signIn(testCase, auth, "other@nuvrel.dev", "other-pass-1"))
        tryVerify(() => !ticket.isLoading && page.visibleTickets.length === 0)
        verify(!child("heldTicketNote").visible)
        compare(child("subjectInput").text, "")
        compare(child("contentInput").text, "")
        compare(child("replyInput").text, "")
        auth.logout()

        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        tryVerify(() => !ticket.isLoading && page.visibleTickets.length > 0)
        if (data.tag === "new ticket") {
            tryCompare(child("heldTicketNote"), "visible", true)
            mouseClick(child("createTicketButton"))
            tryCompare(dialog(), "opened", true)
            compare(child("subjectInput").text, "Refund please")
        } else {
            openTicket(1)
        }
        const note = heldNote(data)
        tryCompare(note, "visible", true)
        compare(child(data.field).text, text)
        verify(child(data.field).readOnly)
        verify(!child(data.button).visible)

        panel.advanceHeldClock(120000)
        flashShows(Translations.t("ticket_operation_failed_title"), Translations.t(data.notShown))
        const flashText = findChild(child("ticketFlash"), "flashText")
        verify(!flashText.truncated, "cut at " + flashText.lineCount + " lines")
        tryCompare(note, "visible", false)
        tryCompare(child(data.button), "visible", true)
        compare(child(data.field).text, text)
        verify(!child(data.field).readOnly)
        compare(postsTo(data.path), 1)
        mouseClick(child(data.button))
        tryCompare(child(data.field), "text", "")
        compare(postsTo(data.path), 2)
    }

    // Its time passes while the user is signed out, and the read at the
    // sign-in ends it while another section shows: it waits where it is
    // offered, named not made with the text back in the box (or, for a
    // record an earlier version kept without its text, said to be written
    // again over an empty box) until the user has seen it there and left.
    function test_anEndingUnseenWaitsWhereItIsOffered_data() {
        const rows = []
        for (const textKept of [true, false]) {
            const kept = textKept ? "" : ", a record without its text"
            rows.push({tag: "new ticket" + kept, path: "/v1/public/ticket/", button: "okButton",
                       field: "contentInput", textKept: textKept})
            rows.push({tag: "reply" + kept, path: "/v1/public/ticket/follow", button: "replyButton",
                       field: "replyInput", textKept: textKept})
        }
        return rows
    }
    function test_anEndingUnseenWaitsWhereItIsOffered(data) {
        const ticketRow = data.tag.indexOf("new ticket") === 0
        const row = {tag: ticketRow ? "new ticket" : "reply", path: data.path, button: data.button}
        const text = "Nothing loads since the update"
        sendHeldLookAlike(row, "Cannot connect", text)
        if (ticketRow)
            keyClick(Qt.Key_Escape)
        else
            mouseClick(child("drawerBackButton"))
        auth.logout()
        if (!data.textKept) {
            const records = JSON.parse(panel.readHeldRecords(panel.demoEmail))
            compare(records.changes.length, 1)
            verify(records.changes[0].typed !== undefined)
            delete records.changes[0].typed
            verify(panel.writeHeldRecords(panel.demoEmail, JSON.stringify(records)))
        }
        panel.advanceHeldClock(120000)
        page.active = false
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        const change = () => ticketRow ? ticket.newTicketChange() : ticket.replyChange(1)
        tryVerify(() => change().state === "notMade" && !ticket.isLoading, 10000, "ended at the sign-in")
        verify(panel.readHeldRecords(panel.demoEmail) !== "", "kept until seen")

        page.active = true
        tryVerify(() => !ticket.isLoading && rows().length > 0)
        if (!ticketRow)
            openTicket(1)
        const note = child(ticketRow ? "heldTicketNote" : "heldReplyNote")
        tryCompare(note, "visible", true)
        verify(note.notMade)
        verify(!findChild(note, "heldChangeCheckButton").visible)
        compare(note.text, ticketRow ? page.heldTicketText(change()) : page.heldReplyText(change()))
        verify(note.text.indexOf(ticketRow ? "did not reach" : "The reply sent at") >= 0, note.text)
        compare(note.detail, Translations.t(data.textKept ? "not_made_text_kept" : "not_made_text_not_kept"))
        compare(panel.readHeldRecords(panel.demoEmail), "", "seen: its record goes")
        if (ticketRow) {
            mouseClick(child("createTicketButton"))
            tryCompare(dialog(), "opened", true)
            const inDialog = child("dialogHeldTicketNote")
            verify(inDialog.visible && inDialog.notMade)
            compare(inDialog.detail, note.detail)
            compare(child("subjectInput").text, data.textKept ? "Cannot connect" : "")
        }
        compare(child(data.field).text, data.textKept ? text : "")
        verify(!child(data.field).readOnly)
        verify(child(data.button).visible)

        // Left: it goes; what came back stays typed.
        if (ticketRow) {
            keyClick(Qt.Key_Escape)
            tryCompare(dialog(), "visible", false)
            page.active = false
            page.active = true
            tryVerify(() => !ticket.isLoading && rows().length > 0)
        } else {
            mouseClick(child("drawerBackButton"))
            tryCompare(drawer(), "visible", false)
            openTicket(1)
        }
        tryVerify(() => change().state === undefined)
        verify(!note.visible)
        compare(child(data.field).text, data.textKept ? text : "")
        compare(postsTo(data.path), 1)
    }
}
