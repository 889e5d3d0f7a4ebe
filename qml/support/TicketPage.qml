import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// The support section: the user's open or closed tickets, a dialog to open a
// new one, and a drawer that shows one ticket as a chat and takes replies.
// Ticket calls are sent without waiting: what came of each is the handler's
// signal.
Item {
    id: ticketPage

    property bool active: false
    property bool pendingPageRefresh: false
    property bool manualRefreshInProgress: false
    // What the handler keeps of the new ticket not settled yet, and of a
    // reply to the ticket on show (a reply held on another ticket is that
    // ticket's alone).
    readonly property var newTicketChange: ticket.changeRevision >= 0 ? ticket.newTicketChange() : ({})
    readonly property var replyChange: ticket.changeRevision >= 0 && detailDrawer.currentTicketId > 0
                                       ? ticket.replyChange(detailDrawer.currentTicketId) : ({})
    // A new ticket or a reply is on its way: its button shows it and takes
    // no second click until the panel has answered.
    readonly property bool creatingTicket: newTicketChange.state === "sending"
    readonly property bool sendingReply: replyChange.state === "sending"
    // Its answer was lost and the panel did not show it yet: the page names
    // it with Check Again, which reads and never sends it again, in place
    // of the action that would repeat it.
    readonly property bool ticketUnchecked: newTicketChange.state === "held" || newTicketChange.state === "checking"
    readonly property bool replyUnchecked: replyChange.state === "held" || replyChange.state === "checking"
    // What the last Check Again of each found while it stays unknown (the
    // first word of it is the page's notice), and the checks asked for.
    property string ticketCheckDetail: ""
    property var replyCheckDetails: ({})
    property bool ticketCheckAsked: false
    property var replyChecksAsked: ({})
    // The reply typed in each ticket's drawer, by ticket: it belongs to
    // that ticket, and stays there while its sending is unsettled.
    property var replyDrafts: ({})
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

    // A status the window does not know (the handler gives 0 for any) is
    // said to be so, never shown as loading.
    function statusText(status) {
        if (status === 1 || status === 2)
            return Translations.t("status_pending")
        if (status === 4)
            return Translations.t("status_closed")
        return Translations.t("status_unknown")
    }

    function statusColor(status) {
        if (status === 1 || status === 2)
            return statusActiveColor
        if (status === 4)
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
        return filter === 4 ? 4 : -1
    }

    function backendTicketStatus() {
        return backendStatusOf(statusFilter)
    }

    function filteredTickets(count, filter) {
        const list = []
        for (let i = 0; i < count; ++i) {
            const entry = ticket.getTicket(i)
            if (filter === 4 ? entry.status === 4 : entry.status !== 4)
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

    function heldTicketText(change) {
        // The subject goes in last: nothing in it is taken for a marker.
        const subject = String(change.subject || "")
        return Translations.t("held_ticket_note").arg(timeOf(change.sentAt))
            .arg(subject.length > 80 ? subject.slice(0, 80) + "…" : subject)
    }

    function heldReplyText(change) {
        return Translations.t("held_reply_note").arg(timeOf(change.sentAt))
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

    function forgetDraft(ticketId) {
        const drafts = Object.assign({}, replyDrafts)
        delete drafts[ticketId]
        replyDrafts = drafts
        if (ticketId === detailDrawer.currentTicketId)
            replyInput.text = ""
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
        const title = subjectInput.text.trim()
        const description = contentInput.text.trim()
        if (creatingTicket || title === "" || description === "")
            return
        ticket.createTicket(title, description)
    }

    function forgetNewTicket() {
        subjectInput.text = ""
        contentInput.text = ""
    }

    function sendReply() {
        if (replyUnchecked)
            return
        const content = replyInput.text.trim()
        if (sendingReply || content === "" || !detailDrawer.hasDetail)
            return
        ticket.createFollow(detailDrawer.currentTicketId, content)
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
            ticketPage.forgetNewTicket()
            replyInput.text = ""
            ticketPage.replyDrafts = ({})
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
            ticketPage.forgetDraft(ticketId)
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
            ticketPage.forgetNewTicket()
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

    // --- Pieces used more than once ---

    // A status dot with its text.
    component StatusMark: Row {
        property string label: ""
        property color tone: Theme.mutedTextColor

        spacing: 6

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: parent.tone
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.label
            textFormat: Text.PlainText
            color: parent.tone
            font.pixelSize: Theme.metaFontSize
            font.weight: Theme.emphasisFontWeight
        }
    }

    // The fill of a text field: stronger while it has the focus.
    component FieldFill: Rectangle {
        property bool focused: false

        radius: Theme.menuItemRadius
        color: focused ? Theme.activeBackgroundColor : Theme.hoverBackgroundColor
        Behavior on color {
            ColorAnimation { duration: 120 }
        }
    }

    // A text field of the page's look.
    component PlainField: TextField {
        id: plainField

        implicitHeight: 44
        leftPadding: 14
        rightPadding: 14
        topPadding: 0
        bottomPadding: 0
        verticalAlignment: TextInput.AlignVCenter
        selectByMouse: true
        color: Theme.textColor
        placeholderTextColor: Theme.mutedTextColor
        font.pixelSize: Theme.bodyFontSize
        background: FieldFill {
            focused: plainField.activeFocus
        }

        FocusRing {}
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
                    visible: ticketPage.ticketUnchecked && !createTicketDialog.visible
                    text: ticketPage.ticketUnchecked ? ticketPage.heldTicketText(ticketPage.newTicketChange) : ""
                    detail: ticketPage.ticketCheckDetail
                    checking: ticketPage.newTicketChange.state === "checking"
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

                StatusMark {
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
        parent: createTicketDialog.visible ? Overlay.overlay : detailDrawer.visible ? drawerFlashHost : ticketPage
        // The overlay is gone with the window while the page is torn down.
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        z: 80
    }

    // --- The create dialog ---

    Dialog {
        id: createTicketDialog
        objectName: "createTicketDialog"

        readonly property bool canSubmit: subjectInput.text.trim() !== "" && contentInput.text.trim() !== ""

        anchors.centerIn: parent
        width: Math.min(ticketPage.width * 0.92, 440)
        modal: true
        focus: true
        padding: 20

        background: Rectangle {
            color: Theme.surfaceColor
            radius: 16
        }

        header: Item {
            implicitHeight: 56

            Text {
                x: 20
                width: parent.width - 40
                anchors.verticalCenter: parent.verticalCenter
                text: Translations.t("create_ticket")
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: ticketPage.titleFontSize
                font.weight: Theme.emphasisFontWeight
                elide: Text.ElideRight
            }

            Rectangle {
                x: 20
                width: parent.width - 40
                anchors.bottom: parent.bottom
                height: 1
                color: Theme.dividerColor
            }
        }

        contentItem: ColumnLayout {
            spacing: 12

            HeldChangeNote {
                objectName: "dialogHeldTicketNote"
                Layout.fillWidth: true
                visible: ticketPage.ticketUnchecked
                text: ticketPage.ticketUnchecked ? ticketPage.heldTicketText(ticketPage.newTicketChange) : ""
                detail: ticketPage.ticketCheckDetail
                checking: ticketPage.newTicketChange.state === "checking"
                buttonText: Translations.t("ticket_check_again")
                successor: subjectInput
                onCheckRequested: ticketPage.askCheck(0)
            }

            Text {
                Layout.fillWidth: true
                text: Translations.t("ticket_subject")
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: ticketPage.bodyFontSize
                font.weight: Theme.emphasisFontWeight
            }

            PlainField {
                id: subjectInput
                objectName: "subjectInput"
                Layout.fillWidth: true
                Layout.preferredHeight: ticketPage.controlHeight
                placeholderText: Translations.t("ticket_subject")
                readOnly: ticketPage.creatingTicket || ticketPage.ticketUnchecked
            }

            Text {
                Layout.fillWidth: true
                text: Translations.t("ticket_content")
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: ticketPage.bodyFontSize
                font.weight: Theme.emphasisFontWeight
            }

            FieldFill {
                id: contentFill
                Layout.fillWidth: true
                Layout.preferredHeight: 110
                focused: contentInput.activeFocus

                // Round the whole box, not the text inside it.
                FocusRing {
                    control: contentInput
                    areaWidth: contentFill.width
                    areaHeight: contentFill.height
                }

                ScrollView {
                    anchors.fill: parent
                    anchors.margins: 4
                    clip: true

                    TextArea {
                        id: contentInput
                        objectName: "contentInput"
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 8
                        bottomPadding: 8
                        wrapMode: TextEdit.Wrap
                        selectByMouse: true
                        placeholderText: Translations.t("ticket_content")
                        placeholderTextColor: Theme.mutedTextColor
                        readOnly: ticketPage.creatingTicket || ticketPage.ticketUnchecked
                        color: Theme.textColor
                        font.pixelSize: ticketPage.bodyFontSize
                        background: null
                        // Tab leads on to Cancel and Submit, not into the text.
                        Keys.priority: Keys.BeforeItem
                        Keys.onPressed: event => KeyPolicy.passTab(event, contentInput)
                    }
                }
            }
        }

        footer: Item {
            implicitHeight: 40 + 32

            Row {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                Button {
                    id: cancelButton
                    objectName: "cancelButton"
                    width: 96
                    height: 40
                    hoverEnabled: true

                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }

                    background: Rectangle {
                        radius: ticketPage.rowRadius
                        color: ticketPage.rowBackground(false, cancelButton.hovered, cancelButton.down)
                    }

                    contentItem: Text {
                        text: Translations.t("cancel")
                        textFormat: Text.PlainText
                        color: Theme.textColor
                        font.pixelSize: ticketPage.bodyFontSize
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }

                    onClicked: createTicketDialog.reject()

                    FocusRing {
                        controlRadius: ticketPage.rowRadius
                    }
                }

                FilledButton {
                    id: okButton
                    objectName: "okButton"
                    width: 96
                    height: 40
                    visible: !ticketPage.ticketUnchecked
                    enabled: createTicketDialog.canSubmit && !ticketPage.creatingTicket
                    busy: ticketPage.creatingTicket
                    text: Translations.t("submit")
                    onClicked: ticketPage.submitNewTicket()
                }
            }
        }

        // It opens with the focus on the subject, whatever had it last time.
        KeyedPopup {
            target: createTicketDialog
            layer: createTicketDialog.Overlay.overlay
            first: subjectInput
        }

        // Cancel, Escape and a press outside all reject. What is being sent
        // stays until the panel has answered.
        onRejected: {
            if (!ticketPage.creatingTicket && !ticketPage.ticketUnchecked)
                ticketPage.forgetNewTicket()
        }
    }

    // --- The ticket drawer ---

    Drawer {
        id: detailDrawer
        objectName: "detailDrawer"

        property int currentTicketId: 0
        property var detail: ticket.getDetailTicket()
        // Only the ticket that was clicked is ever shown.
        readonly property bool hasDetail: detail.id !== undefined && detail.id > 0 && detail.id === currentTicketId
        readonly property bool isClosed: hasDetail && detail.status === 4

        // The handler's detail when it is the clicked ticket; a late reply
        // for another one is left out.
        function takeDetail() {
            const fresh = ticket.getDetailTicket()
            if (fresh.id !== undefined && fresh.id === currentTicketId)
                detail = fresh
        }

        function reload() {
            if (currentTicketId > 0)
                ticket.fetchTicketDetail(currentTicketId)
        }

        // Over the page exactly, level with its top; the section's header
        // stays in view above. A right-edge drawer ends at the window's
        // edge: the strip beyond the page's right edge is its own, and
        // left see-through.
        function placeOverPage() {
            if (!parent)
                return
            const origin = ticketPage.mapToItem(null, 0, 0)
            const beyond = Math.max(0, ticketPage.Window.width - origin.x - ticketPage.width)
            y = Math.max(0, origin.y)
            rightInset = beyond
            rightPadding = beyond
            width = ticketPage.width + beyond
            height = ticketPage.height
        }

        edge: Qt.RightEdge
        modal: true
        // Opened by a row only, never by a drag from the window's edge.
        dragMargin: 0
        padding: 0

        // The ticket's own text first, then the replies in the handler's
        // order. Changed in place, so a refresh that brings nothing new
        // leaves the view where it is.
        function rebuildMessages() {
            // Worked out here, not read from hasDetail: this runs from the
            // same change signals, possibly before that binding has.
            const shows = detail.id !== undefined && detail.id > 0 && detail.id === currentTicketId
            const messages = []
            if (shows) {
                if (detail.content)
                    messages.push({is_admin: false, is_initial: true, content: String(detail.content),
                                   created_at: Number(detail.created_at) || 0})
                for (const follow of ticket.getFollows())
                    messages.push({is_admin: follow.is_admin === true, is_initial: false,
                                   content: String(follow.content || ""), created_at: Number(follow.created_at) || 0})
            }
            for (let i = 0; i < messages.length; ++i) {
                if (i >= messageList.count) {
                    messageList.append(messages[i])
                    continue
                }
                const shown = messageList.get(i)
                if (shown.is_admin !== messages[i].is_admin || shown.is_initial !== messages[i].is_initial
                        || shown.content !== messages[i].content)
                    messageList.set(i, messages[i])
            }
            if (messageList.count > messages.length)
                messageList.remove(messages.length, messageList.count - messages.length)
        }

        onAboutToShow: placeOverPage()

        // It opens with the focus on the back button, whatever had it last
        // time.
        KeyedPopup {
            target: detailDrawer
            layer: detailDrawer.Overlay.overlay
            first: drawerBackButton
        }
        onDetailChanged: rebuildMessages()
        onCurrentTicketIdChanged: {
            rebuildMessages()
            switchDraft()
        }

        // The ticket whose reply the field holds.
        property int draftTicketId: 0
        function switchDraft() {
            const drafts = Object.assign({}, ticketPage.replyDrafts)
            if (draftTicketId > 0 && replyInput.text !== "")
                drafts[draftTicketId] = replyInput.text
            else if (draftTicketId > 0)
                delete drafts[draftTicketId]
            ticketPage.replyDrafts = drafts
            draftTicketId = currentTicketId
            replyInput.text = drafts[currentTicketId] || ""
        }

        background: Rectangle {
            color: Theme.surfaceColor
        }

        contentItem: Item {
            id: drawerFlashHost
            objectName: "drawerFlashHost"

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    Button {
                        id: drawerBackButton
                        objectName: "drawerBackButton"
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                        padding: 0
                        hoverEnabled: true

                        HoverHandler {
                            cursorShape: Qt.PointingHandCursor
                        }

                        background: Rectangle {
                            radius: ticketPage.rowRadius
                            color: ticketPage.rowBackground(false, drawerBackButton.hovered, drawerBackButton.down)
                        }

                        contentItem: Item {
                            AppIcon {
                                anchors.centerIn: parent
                                source: "qrc:/icons/arrow-left.svg"
                                tint: Theme.iconColor
                            }
                        }

                        onClicked: detailDrawer.close()

                        FocusRing {
                            controlRadius: ticketPage.rowRadius
                        }
                    }

                    Item {
                        Layout.fillWidth: true
                    }

                    StatusMark {
                        objectName: "drawerStatus"
                        Layout.alignment: Qt.AlignVCenter
                        visible: detailDrawer.hasDetail
                        label: ticketPage.statusText(detailDrawer.detail.status)
                        tone: ticketPage.statusColor(detailDrawer.detail.status)
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    Layout.rightMargin: 4
                    spacing: 4

                    Text {
                        objectName: "drawerNumber"
                        Layout.fillWidth: true
                        text: detailDrawer.hasDetail ? "#" + detailDrawer.detail.id : ""
                        textFormat: Text.PlainText
                        color: Theme.mutedTextColor
                        font.pixelSize: ticketPage.metaFontSize
                    }

                    Text {
                        objectName: "drawerSubject"
                        Layout.fillWidth: true
                        // A ticket without a subject is no ticket loading.
                        text: detailDrawer.hasDetail ? String(detailDrawer.detail.subject || "") : Translations.t("loading")
                        textFormat: Text.PlainText
                        color: Theme.textColor
                        font.pixelSize: ticketPage.heroFontSize
                        font.weight: Theme.emphasisFontWeight
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                        // Shaped, the cut line can come out a little wider
                        // than the line and wrap its ellipsis out of sight.
                        font.preferShaping: false
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: Theme.dividerColor
                }

                ListView {
                    id: followsList
                    objectName: "followsList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 12
                    model: ListModel {
                        id: messageList
                    }

                    onCountChanged: Qt.callLater(followsList.positionViewAtEnd)

                    // Only the newest replies of a long ticket come: the
                    // older ones are said to be left out.
                    header: Item {
                        width: followsList.width
                        height: olderRepliesNote.visible ? olderRepliesNote.implicitHeight + followsList.spacing : 0

                        Text {
                            id: olderRepliesNote
                            objectName: "olderRepliesNote"
                            width: parent.width
                            visible: detailDrawer.hasDetail && detailDrawer.detail.older_replies_left_out === true
                            text: Translations.t("older_replies_not_shown")
                            textFormat: Text.PlainText
                            color: Theme.mutedTextColor
                            font.pixelSize: ticketPage.metaFontSize
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                        }
                    }

                    delegate: Item {
                        id: message
                        required property bool is_admin
                        required property string content
                        readonly property real largestBubbleWidth: Math.max(140, followsList.width * 0.78)

                        width: followsList.width
                        height: nameLabel.height + 4 + bubble.height + 2

                        Text {
                            id: nameLabel
                            objectName: "nameLabel"
                            x: message.is_admin ? 4 : parent.width - width - 4
                            text: Translations.t(message.is_admin ? "admin" : "you")
                            textFormat: Text.PlainText
                            color: message.is_admin ? Theme.accentColor : Theme.mutedTextColor
                            font.pixelSize: ticketPage.metaFontSize
                            font.weight: Theme.emphasisFontWeight
                        }

                        Rectangle {
                            id: bubble
                            objectName: "bubble"
                            x: message.is_admin ? 0 : parent.width - width
                            y: nameLabel.height + 4
                            width: Math.ceil(bubbleText.contentWidth) + 28
                            height: Math.ceil(bubbleText.contentHeight) + 20
                            radius: ticketPage.rowRadius
                            color: message.is_admin ? Theme.otherBubbleColor : Theme.ownBubbleColor

                            Text {
                                id: bubbleText
                                objectName: "bubbleText"
                                x: 14
                                y: 10
                                width: Math.min(implicitWidth, message.largestBubbleWidth - 28)
                                text: message.content
                                textFormat: Text.PlainText
                                color: Theme.textColor
                                font.pixelSize: ticketPage.bodyFontSize
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }

                // A reply to this ticket of unknown outcome: Check Again in
                // place of Reply.
                HeldChangeNote {
                    id: heldReplyNote
                    objectName: "heldReplyNote"
                    Layout.fillWidth: true
                    visible: ticketPage.replyUnchecked && !detailDrawer.isClosed
                    text: ticketPage.replyUnchecked ? ticketPage.heldReplyText(ticketPage.replyChange) : ""
                    detail: ticketPage.replyCheckDetails[detailDrawer.currentTicketId] || ""
                    checking: ticketPage.replyChange.state === "checking"
                    buttonText: Translations.t("ticket_check_again")
                    successor: replyInput
                    onCheckRequested: ticketPage.askCheck(detailDrawer.currentTicketId)
                }

                RowLayout {
                    objectName: "replyRow"
                    Layout.fillWidth: true
                    visible: !detailDrawer.isClosed
                    enabled: detailDrawer.hasDetail
                    spacing: 10

                    PlainField {
                        id: replyInput
                        objectName: "replyInput"
                        Layout.fillWidth: true
                        Layout.preferredHeight: ticketPage.controlHeight
                        placeholderText: Translations.t("type_reply")
                        readOnly: ticketPage.sendingReply || ticketPage.replyUnchecked
                        onAccepted: ticketPage.sendReply()
                    }

                    FilledButton {
                        id: replyButton
                        objectName: "replyButton"
                        Layout.preferredWidth: 96
                        Layout.preferredHeight: ticketPage.controlHeight
                        visible: !ticketPage.replyUnchecked
                        enabled: replyInput.text.trim() !== "" && !ticketPage.sendingReply
                        busy: ticketPage.sendingReply
                        text: Translations.t("reply")
                        onClicked: ticketPage.sendReply()
                    }
                }

                Text {
                    objectName: "ticketClosedNote"
                    Layout.fillWidth: true
                    visible: detailDrawer.isClosed
                    text: Translations.t("status_closed")
                    textFormat: Text.PlainText
                    color: ticketPage.statusClosedColor
                    font.pixelSize: ticketPage.bodyFontSize
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }

        // Every 5 s while a ticket that is not closed is on show.
        Timer {
            id: refreshTimer
            objectName: "refreshTimer"
            interval: 5000
            repeat: true
            running: detailDrawer.visible && !detailDrawer.isClosed
            // A tick while a ticket call still waits would stack another.
            onTriggered: {
                if (!ticket.isLoading) {
                    ticketPage.refreshingDetail = true
                    detailDrawer.reload()
                }
            }
        }
    }

    onWidthChanged: detailDrawer.placeOverPage()
    onHeightChanged: detailDrawer.placeOverPage()
}
