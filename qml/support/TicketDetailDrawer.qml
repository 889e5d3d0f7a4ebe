import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// One ticket as a chat, over the tickets page from its right edge: its
// number, subject and status, the ticket's own text and the replies, and a
// field to answer while it is open. It shows only the ticket it addresses
// (currentTicketId, set by the page's row click); the reply typed in it is
// kept per ticket, and a reply to this ticket of unknown outcome is named
// with Check Again in place of Reply (with its text, which the handler
// keeps: an empty field takes it); one that ended as not made while the
// drawer did not show it is named there too, with Reply offered again. The
// page loads what it shows and tells it the status texts and the held
// reply's note.
Drawer {
    id: detailDrawer

    // The page it lies over: a drawer's parent is the window's layer.
    property Item page: null
    property int currentTicketId: 0
    property var detail: ticket.getDetailTicket()
    // Only the ticket that was clicked is ever shown.
    readonly property bool hasDetail: detail.id !== undefined && detail.id > 0 && detail.id === currentTicketId
    readonly property bool isClosed: hasDetail && detail.status === TicketHandler.TicketClosed

    // The status of the ticket shown, as the page names it.
    property string statusLabel: ""
    property color statusTone: Theme.mutedTextColor
    property color closedTone: Theme.subtleTextColor

    // What the handler keeps of a reply to this ticket (a reply held on
    // another ticket is that ticket's alone): on its way, or of unknown
    // outcome, named by the page's note text with what its last check found.
    readonly property var replyChange: ticket.changeRevision >= 0 && currentTicketId > 0
                                       ? ticket.replyChange(currentTicketId) : ({})
    readonly property bool sendingReply: replyChange.state === "sending"
    readonly property bool replyUnchecked: replyChange.state === "held" || replyChange.state === "checking"
    readonly property bool replyNotMade: replyChange.state === "notMade"
    property string heldText: ""
    property string checkDetail: ""

    // Where the page's flash shows while the drawer is open.
    readonly property alias flashHost: drawerFlashHost

    // The reply typed in each ticket's drawer, by ticket: it belongs to
    // that ticket, and stays there while its sending is unsettled.
    property var replyDrafts: ({})
    // The ticket whose reply the field holds.
    property int draftTicketId: 0

    // Check Again on the held reply; the periodic refresh is due (the page
    // marks it as its own before it reloads).
    signal checkRequested()
    signal refreshDue()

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
        if (!page)
            return
        const origin = page.mapToItem(null, 0, 0)
        const beyond = Math.max(0, page.Window.width - origin.x - page.width)
        y = Math.max(0, origin.y)
        rightInset = beyond
        rightPadding = beyond
        width = page.width + beyond
        height = page.height
    }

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

    function switchDraft() {
        const drafts = Object.assign({}, replyDrafts)
        if (draftTicketId > 0 && replyInput.text !== "")
            drafts[draftTicketId] = replyInput.text
        else if (draftTicketId > 0)
            delete drafts[draftTicketId]
        replyDrafts = drafts
        draftTicketId = currentTicketId
        replyInput.text = drafts[currentTicketId] || ""
        restoreKept()
    }

    // What the handler kept of the held reply, into a field left empty (a
    // sign-in or a start since it was typed).
    function restoreKept() {
        if (currentTicketId <= 0 || draftTicketId !== currentTicketId || replyInput.text !== "")
            return
        const change = ticket.replyChange(currentTicketId)
        if (change.textKept === true)
            replyInput.text = String(change.content || "")
    }

    // The ticket's reply went out: what was typed for it is done with.
    function forgetDraft(ticketId) {
        const drafts = Object.assign({}, replyDrafts)
        delete drafts[ticketId]
        replyDrafts = drafts
        if (ticketId === currentTicketId)
            replyInput.text = ""
    }

    // Another user, or none: nothing typed is theirs.
    function forgetDrafts() {
        replyInput.text = ""
        replyDrafts = ({})
    }

    // The field is emptied once the panel has the reply: a refusal keeps
    // what was typed. One of unknown outcome is checked, never sent again.
    function sendReply() {
        if (replyUnchecked)
            return
        const content = replyInput.text.trim()
        if (sendingReply || content === "" || !hasDetail)
            return
        ticket.createFollow(currentTicketId, content)
    }

    edge: Qt.RightEdge
    modal: true
    // Opened by a row only, never by a drag from the window's edge.
    dragMargin: 0
    padding: 0

    onAboutToShow: placeOverPage()

    // It opens with the focus on the back button, whatever had it last
    // time.
    KeyedPopup {
        target: detailDrawer
        layer: detailDrawer.Overlay.overlay
        first: drawerBackButton
    }
    onDetailChanged: rebuildMessages()
    onReplyChangeChanged: restoreKept()
    onCurrentTicketIdChanged: {
        rebuildMessages()
        switchDraft()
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
                        radius: Theme.menuItemRadius
                        color: drawerBackButton.down || drawerBackButton.hovered ? Theme.hoverBackgroundColor
                                                                                 : Theme.hoverBackgroundTransparentColor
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
                        controlRadius: Theme.menuItemRadius
                    }
                }

                Item {
                    Layout.fillWidth: true
                }

                TicketStatusMark {
                    objectName: "drawerStatus"
                    Layout.alignment: Qt.AlignVCenter
                    visible: detailDrawer.hasDetail
                    label: detailDrawer.statusLabel
                    tone: detailDrawer.statusTone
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
                    font.pixelSize: Theme.metaFontSize
                }

                Text {
                    objectName: "drawerSubject"
                    Layout.fillWidth: true
                    // A ticket without a subject is no ticket loading.
                    text: detailDrawer.hasDetail ? String(detailDrawer.detail.subject || "") : Translations.t("loading")
                    textFormat: Text.PlainText
                    color: Theme.textColor
                    font.pixelSize: 19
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
                        font.pixelSize: Theme.metaFontSize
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
                        font.pixelSize: Theme.metaFontSize
                        font.weight: Theme.emphasisFontWeight
                    }

                    Rectangle {
                        id: bubble
                        objectName: "bubble"
                        x: message.is_admin ? 0 : parent.width - width
                        y: nameLabel.height + 4
                        width: Math.ceil(bubbleText.contentWidth) + 28
                        height: Math.ceil(bubbleText.contentHeight) + 20
                        radius: Theme.menuItemRadius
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
                            font.pixelSize: Theme.bodyFontSize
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
                // Not made: said also on a ticket closed since.
                visible: (detailDrawer.replyUnchecked && !detailDrawer.isClosed) || detailDrawer.replyNotMade
                text: detailDrawer.heldText
                detail: detailDrawer.checkDetail
                checking: detailDrawer.replyChange.state === "checking"
                notMade: detailDrawer.replyNotMade
                buttonText: Translations.t("ticket_check_again")
                successor: replyInput
                onCheckRequested: detailDrawer.checkRequested()
            }

            RowLayout {
                objectName: "replyRow"
                Layout.fillWidth: true
                visible: !detailDrawer.isClosed
                enabled: detailDrawer.hasDetail
                spacing: 10

                TicketTextField {
                    id: replyInput
                    objectName: "replyInput"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 44
                    placeholderText: Translations.t("type_reply")
                    readOnly: detailDrawer.sendingReply || detailDrawer.replyUnchecked
                    onAccepted: detailDrawer.sendReply()
                }

                FilledButton {
                    id: replyButton
                    objectName: "replyButton"
                    Layout.preferredWidth: 96
                    Layout.preferredHeight: 44
                    visible: !detailDrawer.replyUnchecked
                    enabled: replyInput.text.trim() !== "" && !detailDrawer.sendingReply
                    busy: detailDrawer.sendingReply
                    text: Translations.t("reply")
                    onClicked: detailDrawer.sendReply()
                }
            }

            Text {
                objectName: "ticketClosedNote"
                Layout.fillWidth: true
                visible: detailDrawer.isClosed
                text: Translations.t("status_closed")
                textFormat: Text.PlainText
                color: detailDrawer.closedTone
                font.pixelSize: Theme.bodyFontSize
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
            if (!ticket.isLoading)
                detailDrawer.refreshDue()
        }
    }
}
