import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// The support section: the user's open or closed tickets, a dialog to open a
// new one (NewTicketDialog), and a drawer that shows one ticket as a chat and
// takes replies (TicketDetailDrawer). The page owns what they show and
// answers the handler's signals for all three. Ticket calls are sent without
// waiting: what came of each is the handler's signal.
Item {
    id: ticketPage

    property bool active: false
    property bool pendingPageRefresh: false
    property bool manualRefreshInProgress: false
    // What the handler keeps of the new ticket not settled yet (the
    // drawer reads a reply to its ticket the same way).
    readonly property var newTicketChange: ticket.changeRevision >= 0 ? ticket.newTicketChange() : ({})
    // On its way: Submit shows it and takes no second click until the panel
    // has answered.
    readonly property bool creatingTicket: newTicketChange.state === "sending"
    // Its answer was lost and the panel did not show it yet: the page names
    // it with Check Again, which reads and never sends it again, in place
    // of the action that would repeat it.
    readonly property bool ticketUnchecked: newTicketChange.state === "held" || newTicketChange.state === "checking"
    // It ended as not made while the page was not shown: named where it is
    // offered again until the user leaves the page.
    readonly property bool ticketNotMade: newTicketChange.state === "notMade"
    // What the last Check Again of each found while it stays unknown (the
    // first word of it is the page's notice), and the checks asked for.
    property string ticketCheckDetail: ""
    property var replyCheckDetails: ({})
    property bool ticketCheckAsked: false
    property var replyChecksAsked: ({})
    // The drawer's own refresh is out: a failure of it never covers what
    // the page said.
    property bool refreshingDetail: false
    // The row clicked last, until its detail is in or could not be had.
    property int openingTicketId: 0
    // -2: every ticket that is not closed; 4: the closed ones.
    property int statusFilter: -2
    // The last list asked for could not be had: the page says so and why,
    // and offers to ask again, never taking it for an empty one.
    property bool listLoadFailed: false
    property var listFailure: null

    // Rebuilt on every ticketsChanged (the notify of ticketCount) and filter
    // change.
    readonly property var visibleTickets: filteredTickets(ticket.ticketCount, statusFilter)

    readonly property int rowRadius: Theme.menuItemRadius
    readonly property int rowHeight: 64
    readonly property int controlHeight: 44
    readonly property int titleFontSize: Theme.emphasisFontSize
    readonly property int bodyFontSize: Theme.bodyFontSize
    readonly property int metaFontSize: Theme.metaFontSize
    readonly property int heroFontSize: 19
    property real ticketHeaderHeight: controlHeight + 13

    // Follows the filter only, not later changes of the handler's cache.
    readonly property bool currentTicketFilterFetched: ticket.hasFetchedTickets(backendStatusOf(statusFilter), 1, 50)
    readonly property bool showingPageLoading: manualRefreshInProgress
                                               || (pendingPageRefresh && !currentTicketFilterFetched)
                                               || (ticket.isLoading && !currentTicketFilterFetched
                                                   && !manualRefreshInProgress && !detailDrawer.visible)

    readonly property color statusActiveColor: Theme.accentColor
    readonly property color statusClosedColor: Theme.subtleTextColor

    // The error key of the last failure shown, for the row click to tell an
    // expired sign-in from other failures.
    property string lastFailureKey: ""

    // What the user sees of the page, told to the handler: where a new
    // ticket is offered (the list or the dialog), and the ticket whose
    // detail shows (open, not sliding in or out).
    readonly property bool shownToUser: visible && active && Window.window !== null && Window.window.visible
                                        && Window.visibility !== Window.Minimized
    readonly property bool newTicketPlaceShown: shownToUser && (createTicketDialog.visible || !detailDrawer.visible)
    readonly property int detailShown: shownToUser && detailDrawer.opened && detailDrawer.hasDetail
                                       ? detailDrawer.currentTicketId : 0

    // A status the window does not know (the handler gives TicketUnknown
    // for any) is said to be so, never shown as loading.
    function statusText(status) {
        if (status === TicketHandler.TicketPending || status === TicketHandler.TicketAnswered)
            return Translations.t("status_pending")
        if (status === TicketHandler.TicketClosed)
            return Translations.t("status_closed")
        return Translations.t("status_unknown")
    }

    function statusColor(status) {
        if (status === TicketHandler.TicketPending || status === TicketHandler.TicketAnswered)
            return statusActiveColor
        if (status === TicketHandler.TicketClosed)
            return statusClosedColor
        return Theme.mutedTextColor
    }

    function rowBackground(isActive, isHovered, isDown) {
        if (isActive)
            return Theme.activeBackgroundColor
        if (isDown || isHovered)
            return Theme.hoverBackgroundColor
        return Theme.hoverBackgroundTransparentColor
    }

    // Without a status the panel answers with the tickets that are not
    // closed; the closed ones must be asked for by status.
    function backendStatusOf(filter) {
        return filter === 4 ? TicketHandler.TicketClosed : -1
    }

    function backendTicketStatus() {
        return backendStatusOf(statusFilter)
    }

    function filteredTickets(count, filter) {
        const list = []
        for (let i = 0; i < count; ++i) {
            const entry = ticket.getTicket(i)
            const closed = entry.status === TicketHandler.TicketClosed
            if (filter === 4 ? closed : !closed)
                list.push(entry)
        }
        return list
    }

    // The list of the filter shown, from the handler's cache when it may.
    // The handler tells only of the list asked for last: it shows, or
    // listFailed says why not.
    function loadTicketList(fromCache) {
        const status = backendTicketStatus()
        if (fromCache)
            ticket.ensureTickets(1, 50, status)
        else
            ticket.fetchTickets(1, 50, status)
    }

    // Right after the filter's click, not in its handler: a list still on
    // its way for the other filter is then no longer the one to show.
    function loadShownFilter() {
        if (active && auth.isLoggedIn)
            loadTicketList(true)
        pendingPageRefresh = false
    }

    function refreshTickets() {
        pendingPageRefresh = false
        loadTicketList(false)
    }

    function ensureTicketsLoaded() {
        if (!auth.isLoggedIn) {
            pendingPageRefresh = false
            return
        }
        if (ticket.hasFetchedTickets(backendTicketStatus(), 1, 50)) {
            pendingPageRefresh = false
            loadTicketList(true)
            return
        }
        pendingPageRefresh = true
        deferredTicketsRefreshTimer.restart()
    }

    // The user asks again (a pull, a "Try again"): a renewal held back after
    // a failed one may go.
    function manualRefreshTickets() {
        if (!auth.isLoggedIn || manualRefreshInProgress)
            return
        auth.allowSilentRenewal()
        manualRefreshInProgress = true
        pendingPageRefresh = false
        // It ends with the list, or with its failure.
        Qt.callLater(function() {
            if (ticketPage.manualRefreshInProgress)
                ticketPage.loadTicketList(false)
        })
    }

    function timeOf(milliseconds) {
        return Qt.formatTime(new Date(milliseconds), "HH:mm")
    }

    // A held change's note, or one that ended as not made.
    function heldTicketText(change) {
        // The subject goes in last: nothing in it is taken for a marker.
        const subject = String(change.subject || "")
        return Translations.t(change.state === "notMade" ? "held_ticket_not_made_note" : "held_ticket_note")
            .arg(timeOf(change.sentAt)).arg(subject.length > 80 ? subject.slice(0, 80) + "…" : subject)
    }

    function heldReplyText(change) {
        return Translations.t(change.state === "notMade" ? "held_reply_not_made_note" : "held_reply_note")
            .arg(timeOf(change.sentAt))
    }

    // Under the note of one that ended as not made: whether its text is
    // back (never said over an empty field).
    function notMadeDetail(change) {
        return Translations.t(change.textKept === true ? "not_made_text_kept" : "not_made_text_not_kept")
    }

    function tellShown() {
        ticket.setShown(newTicketPlaceShown, detailShown)
    }

    function askCheck(ticketId) {
        if (ticketId === 0) {
            ticketCheckAsked = true
            ticket.checkNewTicket()
            return
        }
        const asked = Object.assign({}, replyChecksAsked)
        asked[ticketId] = true
        replyChecksAsked = asked
        ticket.checkReply(ticketId)
    }

    // Empty once the reply is settled: nothing asked or found is left.
    function setReplyCheckDetail(ticketId, text) {
        const details = Object.assign({}, replyCheckDetails)
        if (text === "") {
            delete details[ticketId]
            const asked = Object.assign({}, replyChecksAsked)
            delete asked[ticketId]
            replyChecksAsked = asked
        } else {
            details[ticketId] = text
        }
        replyCheckDetails = details
    }

    // A new ticket (0) or a reply that did not go through, or whose outcome
    // is still not known: said in the notice look, never as a failure; a
    // reply told outside its own drawer names its ticket.
    function showChangeFailure(ticketId, error) {
        if (error.outcomeUnknown) {
            const detail = Translations.translateError(error)
            if (ticketId === 0 && ticketCheckAsked)
                ticketCheckDetail = detail
            else if (ticketId !== 0 && replyChecksAsked[ticketId])
                setReplyCheckDetail(ticketId, detail)
        } else if (ticketId === 0) {
            ticketCheckDetail = ""
            ticketCheckAsked = false
        } else {
            setReplyCheckDetail(ticketId, "")
        }
        const elsewhere = ticketId !== 0 && !(detailDrawer.visible && detailDrawer.currentTicketId === ticketId)
        if (elsewhere) {
            const title = Translations.t("reply_to_ticket_title").arg(ticketId)
            if (error.outcomeUnknown)
                ticketFlash.showNotice(title, Translations.translateError(error))
            else
                ticketFlash.showError(title, Translations.translateError(error))
            return
        }
        showTicketFailure(error)
    }

    function showTicketFailure(error) {
        const key = error.key
        lastFailureKey = key
        if (key === "error_auth_expired") {
            createTicketDialog.close()
            detailDrawer.close()
            ticketFlash.showError(Translations.t("error_auth_expired_title"), Translations.t("error_auth_expired"))
            return
        }
        // A message whose answer never came may have arrived: no failure.
        if (error.outcomeUnknown)
            ticketFlash.showNotice(Translations.t("outcome_unknown_title"), Translations.translateError(error))
        else
            ticketFlash.showError(Translations.t("ticket_operation_failed_title"), Translations.translateError(error))
    }

    // A row click: the drawer addresses that ticket from now on and opens
    // once its detail is in; one that cannot be had opens it in the loading
    // state, but for an expired sign-in. Nothing opens when the sign-in
    // changed or another row was clicked meanwhile.
    function openTicket(ticketId) {
        detailDrawer.currentTicketId = ticketId
        if (detailDrawer.detail.id !== ticketId)
            detailDrawer.detail = ({})
        openingTicketId = ticketId
        if (!ticket.fetchTicketDetail(ticketId))
            openingTicketId = 0
    }

    function finishOpening(failed) {
        const ticketId = openingTicketId
        if (ticketId === 0 || (!failed && ticket.getDetailTicket().id !== ticketId))
            return
        openingTicketId = 0
        if (failed && lastFailureKey === "error_auth_expired")
            return
        if (detailDrawer.currentTicketId === ticketId)
            detailDrawer.open()
    }

    // The dialog closes and its texts go only once the panel has the ticket:
    // a refusal keeps what was typed, also after a Cancel meanwhile. One of
    // unknown outcome is checked, never sent again.
    function submitNewTicket() {
        if (ticketUnchecked)
            return
        const title = createTicketDialog.subjectText.trim()
        const description = createTicketDialog.contentText.trim()
        if (creatingTicket || title === "" || description === "")
            return
        ticket.createTicket(title, description)
    }

    onNewTicketPlaceShownChanged: tellShown()
    onDetailShownChanged: tellShown()
    onNewTicketChangeChanged: createTicketDialog.restore(newTicketChange)
    Component.onCompleted: tellShown()
    // Gone with the page; at the program's end the handler may be gone first.
    Component.onDestruction: {
        if (typeof ticket !== "undefined" && ticket)
            ticket.setShown(false, 0)
    }

    onActiveChanged: {
        if (active) {
            if (auth.isLoggedIn)
                ensureTicketsLoaded()
            return
        }
        deferredTicketsRefreshTimer.stop()
        pendingPageRefresh = false
        manualRefreshInProgress = false
    }

    // Leaving the section (for another, or the sign-in view) closes the
    // drawer: it lies over the page alone, so the menu stays in reach, and
    // would stay over the next section.
    onVisibleChanged: {
        if (!visible)
            detailDrawer.close()
    }

    onStatusFilterChanged: {
        listLoadFailed = false
        listFailure = null
        if (!active || !auth.isLoggedIn)
            return
        deferredTicketsRefreshTimer.stop()
        if (ticket.hasFetchedTickets(backendTicketStatus(), 1, 50)) {
            // From the cache: nothing waits.
            pendingPageRefresh = false
            loadTicketList(true)
            return
        }
        pendingPageRefresh = true
        Qt.callLater(loadShownFilter)
    }

    Timer {
        id: deferredTicketsRefreshTimer
        objectName: "deferredTicketsRefreshTimer"
        interval: 280
        repeat: false
        onTriggered: {
            if (!ticketPage.active) {
                ticketPage.pendingPageRefresh = false
                return
            }
            // Another ticket request is still waiting: look again later.
            if (ticket.isLoading && !ticket.hasFetchedTickets(ticketPage.backendTicketStatus(), 1, 50)) {
                restart()
                return
            }
            ticketPage.loadTicketList(true)
            ticketPage.pendingPageRefresh = false
        }
    }

    Connections {
        target: auth
        function onIsLoggedInChanged() {
            // Another user, or none: nothing on show or typed is theirs.
            detailDrawer.close()
            detailDrawer.currentTicketId = 0
            detailDrawer.detail = ({})
            ticketPage.openingTicketId = 0
            createTicketDialog.close()
            createTicketDialog.forget()
            detailDrawer.forgetDrafts()
            ticketPage.replyCheckDetails = ({})
            ticketPage.replyChecksAsked = ({})
            ticketPage.ticketCheckDetail = ""
            ticketPage.ticketCheckAsked = false
            ticketPage.refreshingDetail = false
            ticketPage.listLoadFailed = false
            ticketPage.listFailure = null
            if (auth.isLoggedIn) {
                if (ticketPage.active)
                    ticketPage.ensureTicketsLoaded()
                return
            }
            ticketPage.pendingPageRefresh = false
            ticketPage.manualRefreshInProgress = false
        }
    }

    Connections {
        target: ticket
        function onTicketDetailFetched() {
            ticketPage.refreshingDetail = false
            detailDrawer.takeDetail()
            ticketPage.finishOpening(false)
        }
        function onFollowCreated(ticketId, found) {
            detailDrawer.forgetDraft(ticketId)
            ticketPage.setReplyCheckDetail(ticketId, "")
            if (ticketId === detailDrawer.currentTicketId)
                detailDrawer.reload()
            // Its answer was lost: say what the panel showed.
            if (found) {
                const elsewhere = !(detailDrawer.visible && detailDrawer.currentTicketId === ticketId)
                ticketFlash.showSuccess(elsewhere ? Translations.t("reply_to_ticket_title").arg(ticketId)
                                                  : Translations.t("change_found_title"),
                                        Translations.t("reply_found"))
            }
        }
        function onTicketClosed() {
            detailDrawer.takeDetail()
            detailDrawer.reload()
            ticketPage.refreshTickets()
        }
        function onTicketCreated(ticketId, found) {
            ticketPage.ticketCheckDetail = ""
            ticketPage.ticketCheckAsked = false
            createTicketDialog.forget()
            createTicketDialog.close()
            ticketPage.refreshTickets()
            if (found)
                ticketFlash.showSuccess(Translations.t("change_found_title"), Translations.t("ticket_found"))
        }
        function onChangeFailed(ticketId, error) {
            ticketPage.showChangeFailure(ticketId, error)
        }
        function onTicketsChanged() {
            ticketPage.pendingPageRefresh = false
            ticketPage.manualRefreshInProgress = false
            ticketPage.listLoadFailed = false
            ticketPage.listFailure = null
        }
        function onListFailed(error) {
            ticketPage.listLoadFailed = !ticket.hasFetchedTickets(ticketPage.backendTicketStatus(), 1, 50)
            ticketPage.listFailure = ticketPage.listLoadFailed ? error : null
        }
        function onOperationFailed(error) {
            // The drawer's own refresh failing leaves the drawer as it was.
            if (ticketPage.refreshingDetail && ticketPage.openingTicketId === 0
                    && error.key !== "error_auth_expired") {
                ticketPage.refreshingDetail = false
                return
            }
            ticketPage.pendingPageRefresh = false
            ticketPage.manualRefreshInProgress = false
            ticketPage.showTicketFailure(error)
            ticketPage.finishOpening(true)
        }
    }

    // --- The list ---

    ListView {
        id: ticketList
        objectName: "ticketList"
        anchors.fill: parent
        clip: true
        spacing: 4
        // The pull gesture needs the content draggable past its ends.
        boundsBehavior: Flickable.DragOverBounds
        model: ticketPage.visibleTickets

        header: Item {
            id: ticketToolbarHeader
            objectName: "ticketToolbarHeader"
            width: ticketList.width
            height: headerColumn.height + 13

            onHeightChanged: ticketPage.ticketHeaderHeight = height
            Component.onCompleted: ticketPage.ticketHeaderHeight = height

            Column {
                id: headerColumn
                width: parent.width
                spacing: 12

                Flow {
                    id: ticketToolbar
                    objectName: "ticketToolbar"
                    width: parent.width
                    spacing: 8

                    Repeater {
                        model: [{status: -2, key: "status_pending"}, {status: 4, key: "status_closed"}]

                        Button {
                            id: filterButton
                            required property var modelData
                            readonly property bool selected: ticketPage.statusFilter === modelData.status

                            objectName: "filterButton" + modelData.status
                            width: 96
                            height: ticketPage.controlHeight
                            leftPadding: 14
                            rightPadding: 14
                            hoverEnabled: true

                            HoverHandler {
                                cursorShape: Qt.PointingHandCursor
                            }

                            background: Rectangle {
                                radius: ticketPage.rowRadius
                                color: ticketPage.rowBackground(filterButton.selected, filterButton.hovered,
                                                                filterButton.down)
                                Behavior on color {
                                    ColorAnimation { duration: 140 }
                                }
                            }

                            contentItem: Text {
                                text: Translations.t(filterButton.modelData.key)
                                textFormat: Text.PlainText
                                color: filterButton.selected ? Theme.accentColor : Theme.mutedTextColor
                                font.pixelSize: ticketPage.bodyFontSize
                                font.weight: filterButton.selected ? Theme.emphasisFontWeight : Theme.bodyFontWeight
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                elide: Text.ElideRight
                            }

                            onClicked: ticketPage.statusFilter = modelData.status

                            FocusRing {
                                controlRadius: ticketPage.rowRadius
                            }
                        }
                    }

                    Button {
                        id: createTicketButton
                        objectName: "createTicketButton"
                        width: Math.min(implicitWidth, ticketToolbar.width)
                        height: ticketPage.controlHeight
                        leftPadding: 14
                        rightPadding: 16
                        hoverEnabled: true

                        HoverHandler {
                            cursorShape: Qt.PointingHandCursor
                        }

                        background: Rectangle {
                            radius: ticketPage.rowRadius
                            color: createTicketButton.down || createTicketButton.hovered ? Theme.accentStrongColor
                                                                                         : Theme.accentColor
                            Behavior on color {
                                ColorAnimation { duration: 140 }
                            }
                        }

                        contentItem: RowLayout {
                            spacing: 8

                            AppIcon {
                                Layout.preferredWidth: 16
                                Layout.preferredHeight: 16
                                source: "qrc:/icons/plus.svg"
                                tint: Theme.darkMode ? "#0b1322" : "white"
                            }

                            Text {
                                Layout.fillWidth: true
                                text: Translations.t("create_ticket")
                                textFormat: Text.PlainText
                                color: Theme.darkMode ? "#0b1322" : "white"
                                font.pixelSize: ticketPage.bodyFontSize
                                font.weight: Theme.emphasisFontWeight
                                elide: Text.ElideRight
                            }
                        }

                        onClicked: createTicketDialog.open()

                        FocusRing {
                            controlRadius: ticketPage.rowRadius
                        }
                    }
                }

                // A new ticket of unknown outcome, from now or an earlier
                // session: named until the panel shows what came of it.
                HeldChangeNote {
                    objectName: "heldTicketNote"
                    width: parent.width
                    visible: (ticketPage.ticketUnchecked || ticketPage.ticketNotMade) && !createTicketDialog.visible
                    text: ticketPage.ticketUnchecked || ticketPage.ticketNotMade
                          ? ticketPage.heldTicketText(ticketPage.newTicketChange) : ""
                    detail: ticketPage.ticketNotMade ? ticketPage.notMadeDetail(ticketPage.newTicketChange)
                                                     : ticketPage.ticketCheckDetail
                    checking: ticketPage.newTicketChange.state === "checking"
                    notMade: ticketPage.ticketNotMade
                    buttonText: Translations.t("ticket_check_again")
                    successor: createTicketButton
                    onCheckRequested: ticketPage.askCheck(0)
                }
            }

            Rectangle {
                y: headerColumn.height + 12
                width: parent.width
                height: 1
                color: Theme.dividerColor
            }
        }

        delegate: Item {
            id: ticketRow
            objectName: "ticketRow"
            required property var modelData
            required property int index

            width: ticketList.width
            height: ticketPage.rowHeight

            Rectangle {
                anchors.fill: parent
                radius: ticketPage.rowRadius
                color: ticketPage.rowBackground(false, rowMouse.containsMouse, rowMouse.pressed)
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 12

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 2

                    Text {
                        objectName: "ticketSubject"
                        Layout.fillWidth: true
                        text: ticketRow.modelData.subject !== undefined ? ticketRow.modelData.subject : ""
                        textFormat: Text.PlainText
                        color: Theme.textColor
                        font.pixelSize: ticketPage.bodyFontSize
                        font.weight: Theme.emphasisFontWeight
                        elide: Text.ElideRight
                    }

                    Text {
                        Layout.fillWidth: true
                        text: "#" + ticketRow.modelData.id
                        textFormat: Text.PlainText
                        color: Theme.mutedTextColor
                        font.pixelSize: ticketPage.metaFontSize
                        elide: Text.ElideRight
                    }
                }

                TicketStatusMark {
                    objectName: "ticketStatus"
                    Layout.alignment: Qt.AlignVCenter
                    label: ticketPage.statusText(ticketRow.modelData.status)
                    tone: ticketPage.statusColor(ticketRow.modelData.status)
                }
            }

            MouseArea {
                id: rowMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                // Not on this row's stack: the list changes (a sign-out
                // empties it) while the detail is awaited.
                onClicked: Qt.callLater(ticketPage.openTicket, ticketRow.modelData.id)
            }

            KeyedControl {
                controlRadius: ticketPage.rowRadius
                onActivated: Qt.callLater(ticketPage.openTicket, ticketRow.modelData.id)
            }
        }

        footer: Item {
            readonly property bool showing: ticketPage.visibleTickets.length === 0 && !ticket.isLoading

            width: ticketList.width
            height: showing ? Math.max(160, ticketList.height - ticketPage.ticketHeaderHeight + 1) : 0

            ColumnLayout {
                anchors.centerIn: parent
                anchors.verticalCenterOffset: 28
                width: parent.width - 32
                spacing: 16
                visible: parent.showing

                Text {
                    objectName: "ticketEmptyNote"
                    Layout.fillWidth: true
                    visible: !ticketPage.listLoadFailed
                    text: Translations.t("no_tickets")
                    textFormat: Text.PlainText
                    color: Theme.mutedTextColor
                    font.pixelSize: ticketPage.bodyFontSize
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }

                LoadFailedNote {
                    objectName: "ticketLoadFailedNote"
                    Layout.fillWidth: true
                    visible: ticketPage.listLoadFailed
                    text: Translations.t("tickets_unavailable")
                    reason: ticketPage.listFailure !== null ? Translations.translateError(ticketPage.listFailure) : ""
                    onRetryRequested: ticketPage.manualRefreshTickets()
                }
            }
        }
    }

    PageLoadingOverlay {
        objectName: "ticketLoadingOverlay"
        coverWindow: false
        active: ticketPage.showingPageLoading
    }

    PullToRefresh {
        id: ticketPullToRefresh
        objectName: "ticketPullToRefresh"
        targetFlickable: ticketList
        enabled: ticketPage.active && auth.isLoggedIn && !detailDrawer.visible && !createTicketDialog.visible
                 && !ticketPage.showingPageLoading
        refreshing: ticketPage.manualRefreshInProgress && ticket.isLoading
        onRefreshRequested: ticketPage.manualRefreshTickets()
    }

    // Shown over the dialog and the drawer while they are open, so a failed
    // ticket or reply is seen.
    FlashMessage {
        id: ticketFlash
        objectName: "ticketFlash"
        parent: createTicketDialog.visible ? Overlay.overlay : detailDrawer.visible ? detailDrawer.flashHost : ticketPage
        // The overlay is gone with the window while the page is torn down.
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        z: 80
    }

    NewTicketDialog {
        id: createTicketDialog
        objectName: "createTicketDialog"
        creating: ticketPage.creatingTicket
        unchecked: ticketPage.ticketUnchecked
        checking: ticketPage.newTicketChange.state === "checking"
        notMade: ticketPage.ticketNotMade
        heldText: ticketPage.ticketUnchecked || ticketPage.ticketNotMade
                  ? ticketPage.heldTicketText(ticketPage.newTicketChange) : ""
        checkDetail: ticketPage.ticketNotMade ? ticketPage.notMadeDetail(ticketPage.newTicketChange)
                                              : ticketPage.ticketCheckDetail
        onSubmitRequested: ticketPage.submitNewTicket()
        onCheckRequested: ticketPage.askCheck(0)
    }

    TicketDetailDrawer {
        id: detailDrawer
        objectName: "detailDrawer"
        page: ticketPage
        statusLabel: ticketPage.statusText(detailDrawer.detail.status)
        statusTone: ticketPage.statusColor(detailDrawer.detail.status)
        closedTone: ticketPage.statusClosedColor
        heldText: detailDrawer.replyUnchecked || detailDrawer.replyNotMade
                  ? ticketPage.heldReplyText(detailDrawer.replyChange) : ""
        checkDetail: detailDrawer.replyNotMade ? ticketPage.notMadeDetail(detailDrawer.replyChange)
                                               : ticketPage.replyCheckDetails[detailDrawer.currentTicketId] || ""
        onCheckRequested: ticketPage.askCheck(detailDrawer.currentTicketId)
        onRefreshDue: {
            ticketPage.refreshingDetail = true
            detailDrawer.reload()
        }
    }

    onWidthChanged: detailDrawer.placeOverPage()
    onHeightChanged: detailDrawer.placeOverPage()
}
