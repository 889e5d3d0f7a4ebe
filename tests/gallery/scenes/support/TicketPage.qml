import QtQuick
import appclient
import "../parts/SceneItems.js" as SceneItems

// The support section in the window's frame, against the stand-in's help
// desk: no tickets yet, a list that could not be loaded (and why), the
// list, the new-ticket dialog (also while it is being sent), the drawer on an
// open and on a closed ticket, and on one whose texts the panel sent as long
// as it could (a subject of many lines, a message of one word, a reply
// stacked with combining marks), each kept in its row and bubble; and the
// drawer on a ticket whose status the window does not know and whose older
// replies were left out; a new ticket, and a reply, whose answers were lost
// and that the panel could not show yet, named with Check Again; and each
// of them once it ended as not made while another section showed, named
// where it is offered again with its text back in the box.
Item {
    id: scene

    readonly property var sceneStates: ["empty", "failed", "loaded", "dialog", "sending", "drawer", "closed",
                                        "hostile", "unknown", "heldTicket", "heldReply", "notMadeTicket",
                                        "notMadeReply"]
    property bool sceneReady: false

    // Made when the section is first shown: found again as items come.
    readonly property Item page: SceneItems.named(frame, "ticketPage")


    property int ticketToOpen: 0
    // A new ticket out, its answer held by the stand-in.
    property bool holdsAChange: false
    // A change of unknown outcome being set up: "ticket" or "reply", and
    // the step reached.
    property string heldKind: ""
    property string heldStep: ""
    // Held, then ended as not made while the Connect section showed.
    property bool endsNotMade: false

    // After the section has been laid out, as a click would come.
    function openTicket(ticketId, filter) {
        page.statusFilter = filter
        page.ensureTicketsLoaded()
        ticketToOpen = ticketId
        openTimer.start()
    }

    Timer {
        id: openTimer
        interval: 150
        onTriggered: {
            scene.page.openTicket(scene.ticketToOpen)
            readyCheck.start()
        }
    }

    function heldRecordPath() {
        return heldKind === "ticket" ? "/v1/public/ticket/list" : "/v1/public/ticket/detail"
    }

    // Its answer lost after the panel's note was read, and the panel then
    // unreadable: held.
    function stepHeld() {
        if (heldStep === "waitPage") {
            const drawerReady = heldKind === "ticket" || findChild(page, "detailDrawer").opened
            if (ticket.isLoading || page.visibleTickets.length === 0 || !drawerReady)
                return
            // Lost after the panel took it; or, for one to end as not made,
            // before.
            const path = heldKind === "ticket" ? "/v1/public/ticket/" : "/v1/public/ticket/follow"
            if (endsNotMade)
                panel.injectFault(path, {drop: true, times: 1})
            else
                panel.dropAfterActing(path, 1)
            panel.injectFault(heldRecordPath(), {held: true, times: 1})
            if (heldKind === "ticket") {
                ticket.createTicket("Refund for a duplicate payment", "Two payments on the 3rd.")
            } else {
                findChild(page, "replyInput").text = "Any news about the Tokyo nodes?"
                ticket.createFollow(1, "Any news about the Tokyo nodes?")
            }
            heldStep = "waitNote"
        } else if (heldStep === "waitNote") {
            if (panel.heldAnswerCount() !== 1)
                return
            panel.injectFault(heldRecordPath(), {status: 502, body: "<html>bad gateway</html>", contentType: "text/html"})
            panel.releaseHeldAnswers()
            heldStep = "waitHeld"
        } else if (heldStep === "waitHeld") {
            const change = heldKind === "ticket" ? ticket.newTicketChange() : ticket.replyChange(1)
            // The notice that told it has passed: the note shows. A notice
            // just told is active before its fade-in has made it visible.
            const flash = findChild(page, "ticketFlash")
            if (change.state !== "held" || ticket.isLoading || flash.active || flash.visible)
                return
            if (endsNotMade) {
                // The panel readable again once its time has passed: the
                // read ends it while the Connect section shows.
                frame.currentSection = 0
                panel.clearFaults()
                panel.advanceHeldClock(120000)
                heldStep = "waitNotMade"
                return
            }
            heldSetup.stop()
            heldStep = ""
            readyCheck.start()
        } else if (heldStep === "waitNotMade") {
            const change = heldKind === "ticket" ? ticket.newTicketChange() : ticket.replyChange(1)
            if (change.state !== "notMade" || ticket.isLoading)
                return
            frame.currentSection = 2
            heldSetup.stop()
            heldStep = ""
            if (heldKind === "reply")
                openTicket(1, -2)
            else
                readyCheck.start()
        }
    }

    Timer {
        id: heldSetup
        interval: 100
        repeat: true
        onTriggered: scene.stepHeld()
    }

    function showState(state) {
        holdsAChange = false
        heldKind = ""
        heldStep = ""
        endsNotMade = state === "notMadeTicket" || state === "notMadeReply"
        heldSetup.stop()
        auth.logout()
        panel.reset()
        let email = panel.demoEmail
        let password = panel.demoPassword
        if (state === "empty") {
            email = "new@nuvrel.dev"
            password = "nuvrel-new"
            panel.addAccount(email, password)
        } else if (state === "failed") {
            panel.injectFault("/v1/public/ticket/list", {status: 502, body: "<html>bad gateway</html>"})
        } else {
            panel.addTicket(panel.demoEmail,
                            "The app disconnects every few minutes on hotel Wi-Fi and the log shows a DNS timeout",
                            "It reconnects by itself, but every video call drops.", 1)
            panel.addTicketReply(1, "User", "Singapore works, thanks. Will Tokyo be faster next week?")
        }
        SceneItems.signIn(auth, email, password, () => {
            frame.currentSection = 2
            arrange(state)
        })
    }

    function arrange(state) {
        if (state === "dialog" || state === "sending") {
            const dialog = findChild(page, "createTicketDialog")
            dialog.open()
            findChild(page, "subjectInput").text = "Refund for a duplicate payment"
            findChild(page, "contentInput").text = "My card shows two payments of 15.00 for the monthly plan on the 3rd. Could one of them be refunded?"
            if (state === "sending") {
                // The panel takes its time to answer.
                panel.injectFault("/v1/public/ticket/", {held: true, body: {msg: "success", data: {id: 9}}})
                holdsAChange = true
                ticket.createTicket(findChild(page, "subjectInput").text, findChild(page, "contentInput").text)
            }
        } else if (state === "heldTicket" || state === "heldReply" || endsNotMade) {
            heldKind = state === "heldTicket" || state === "notMadeTicket" ? "ticket" : "reply"
            heldStep = "waitPage"
            if (heldKind === "reply")
                openTicket(1, -2)
            else
                page.ensureTicketsLoaded()
            heldSetup.start()
            return
        } else if (state === "drawer") {
            openTicket(1, -2)
        } else if (state === "closed") {
            openTicket(2, 4)
        } else if (state === "hostile") {
            const hostile = panel.addTicket(panel.demoEmail, "Refund\nplease ".repeat(20000), "w".repeat(1 << 20), 1)
            panel.addTicketReply(hostile.id, "Admin", ("Z" + "\u0301".repeat(50) + "algo ").repeat(400))
            openTicket(hostile.id, -2)
        } else if (state === "unknown") {
            const strange = panel.addTicket(panel.demoEmail, "Refund for a duplicate payment", "Two payments on the 3rd.", 3)
            for (let i = 1; i <= 101; ++i)
                panel.addTicketReply(strange.id, i % 2 ? "Admin" : "User", "Reply " + i)
            openTicket(strange.id, -2)
        }
        if (!openTimer.running)
            readyCheck.start()
    }

    // Items, their resources and the insides of pop-ups.
    function findChild(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const inner = [].concat(Array.from(item.data || []), item.contentItem ? [item.contentItem] : [])
        for (const next of inner) {
            const found = findChild(next, name)
            if (found)
                return found
        }
        return null
    }

    // Ready once the list is in and nothing loads.
    Timer {
        id: readyCheck
        interval: 100
        repeat: true
        onTriggered: {
            if (scene.heldStep !== "")
                return
            if (scene.holdsAChange) {
                if (ticket.newTicketChange().state !== "sending" || panel.heldAnswerCount() !== 1)
                    return
            } else if (ticket.isLoading || scene.page.pendingPageRefresh || scene.page.showingPageLoading) {
                return
            }
            // The flash of its ending, told while the page was hidden, has
            // passed: the note shows alone.
            const flash = scene.findChild(scene.page, "ticketFlash")
            if (scene.endsNotMade && (flash.active || flash.visible))
                return
            stop()
            scene.sceneReady = true
        }
    }

    MainView {
        id: frame
        anchors.fill: parent
    }
}
