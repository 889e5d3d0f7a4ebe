import QtQuick
import QtTest
import appclient
import "../harness"

// A ticket or a reply held as a look-alike, through the whole window: the
// menu's sign-out, a sign-in that lands on the Connect section, and the
// support section opened again as a user would.
WindowKeysCase {
    id: testCase
    name: "TicketWindow"

    function ticketPage() { return part("ticketPage") }

    // Sent from the support section, its answer lost, and one of the user's
    // own in other words sent from the web meanwhile.
    function sendHeldLookAlike(data, text) {
        const page = openSection("ticketButton", "ticketPage")
        tryVerify(() => ticketRow(page, 3) !== null, 5000, "ticket #3 listed")
        waitForRendering(page)
        panel.injectFault(data.path, {drop: true, times: 1})
        if (data.tag === "new ticket") {
            mouseClick(part("createTicketButton"))
            tryCompare(part("createTicketDialog"), "opened", true)
            part("subjectInput").text = "Refund please"
            part("contentInput").text = text
            mouseClick(part("okButton"))
            tryCompare(part("dialogHeldTicketNote"), "visible", true)
            verify(panel.addTicket(panel.demoEmail, "Refund please", "Asked on the web instead").id > 0)
            keyClick(Qt.Key_Escape)
            tryCompare(part("createTicketDialog"), "visible", false)
        } else {
            mouseClick(ticketRow(page, 3))
            tryCompare(part("detailDrawer"), "opened", true)
            part("replyInput").text = text
            mouseClick(part("replyButton"))
            tryCompare(part("heldReplyNote"), "visible", true)
            verify(panel.addTicketReply(3, "User", "Sent from the web instead"))
            mouseClick(part("drawerBackButton"))
            tryCompare(part("detailDrawer"), "visible", false)
        }
    }

    function signOutByTheMenu() {
        openMenu()
        mouseClick(part("logoutButton"))
        tryVerify(() => !auth.isLoggedIn)
        menuSlidOut()
    }

    // Where it is offered: the list, or ticket #3's drawer.
    function openItsPlace(data) {
        const page = openSection("ticketButton", "ticketPage")
        tryVerify(() => ticketRow(page, 3) !== null, 5000, "ticket #3 listed")
        if (data.tag === "reply") {
            waitForRendering(page)
            mouseClick(ticketRow(page, 3))
            tryCompare(part("detailDrawer"), "opened", true)
            return part("heldReplyNote")
        }
        return part("heldTicketNote")
    }

    function change(data) {
        return data.tag === "new ticket" ? ticket.newTicketChange() : ticket.replyChange(3)
    }

    function postsTo(path) {
        return panel.requests(path).filter(request => request.method === "POST").length
    }

    // Signed out and in before its time: the note comes back with the text
    // in its box; past its time, while the note shows, it is told there and
    // offered again. Its time passed while signed out: the read at the
    // sign-in ends it on the Connect section, and the support section says
    // so where it is offered, the text back in the box, until the user
    // leaves. One request in all.
    function test_aHeldTextAcrossASignOut_data() {
        const rows = []
        for (const late of [false, true]) {
            const when = late ? ", its time passed meanwhile" : ", before its time"
            rows.push({tag: "new ticket" + when, kind: "new ticket", path: "/v1/public/ticket/",
                       field: "contentInput", button: "okButton", late: late})
            rows.push({tag: "reply" + when, kind: "reply", path: "/v1/public/ticket/follow",
                       field: "replyInput", button: "replyButton", late: late})
        }
        return rows
    }
    function test_aHeldTextAcrossASignOut(row) {
        const data = {tag: row.kind, path: row.path}
        const text = "Nothing loads since the update: “15 €” <b>"
        openWindow()
        signIn()
        sendHeldLookAlike(data, text)
        signOutByTheMenu()
        if (row.late)
            panel.advanceHeldClock(120000)
        signIn()
        compare(frame().currentSection, 0)
        if (row.late)
            tryVerify(() => change(data).state === "notMade" && !ticket.isLoading, 10000, "ended at the sign-in")
        else
            tryVerify(() => change(data).state === "held" && !ticket.isLoading, 10000, "read at the sign-in")

        const note = openItsPlace(data)
        tryCompare(note, "visible", true)
        if (data.tag === "new ticket") {
            mouseClick(part("createTicketButton"))
            tryCompare(part("createTicketDialog"), "opened", true)
            compare(part("subjectInput").text, "Refund please")
        }
        compare(part(row.field).text, text)
        if (row.late) {
            verify(note.notMade)
            compare(note.detail, Translations.t("not_made_text_kept"))
            verify(!part(row.field).readOnly)
            verify(part(row.button).visible)
        } else {
            verify(part(row.field).readOnly)
            panel.advanceHeldClock(120000)
            const flash = part("ticketFlash")
            tryCompare(flash, "message", Translations.t(data.tag === "new ticket" ? "error_ticket_not_shown"
                                                                                  : "error_reply_not_shown"))
            verify(!findChild(flash, "flashText").truncated)
            tryVerify(() => part(row.button).visible && !part(row.field).readOnly)
            compare(part(row.field).text, text)
        }
        compare(postsTo(row.path), 1)
    }
}
