import QtQuick
import QtQuick.Layouts

// The support section in a plain form until the full tickets page replaces
// this one: the open tickets by title.
Item {
    id: ticketPage

    property bool active: false
    property bool pendingLoad: false

    function ensureTicketsLoaded() {
        if (!auth.isLoggedIn) {
            pendingLoad = false
            return
        }
        if (ticket.hasFetchedTickets(-1, 1, 50)) {
            pendingLoad = false
            ticket.ensureTickets(1, 50, -1)
            return
        }
        pendingLoad = true
        deferredLoadTimer.restart()
    }

    onActiveChanged: {
        if (active && auth.isLoggedIn) {
            ensureTicketsLoaded()
        } else if (!active) {
            deferredLoadTimer.stop()
            pendingLoad = false
        }
    }

    Timer {
        id: deferredLoadTimer
        interval: 280
        repeat: false
        onTriggered: {
            if (!ticketPage.active) {
                ticketPage.pendingLoad = false
            } else if (ticket.isLoading && !ticket.hasFetchedTickets(-1, 1, 50)) {
                restart()
            } else {
                ticket.ensureTickets(1, 50, -1)
                ticketPage.pendingLoad = false
            }
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8

        Text {
            Layout.fillWidth: true
            visible: auth.isLoggedIn && ticket.ticketCount === 0 && !ticket.isLoading
            text: Translations.t("no_tickets")
            textFormat: Text.PlainText
            color: Theme.mutedTextColor
            font.pixelSize: Theme.bodyFontSize
        }

        Repeater {
            model: auth.isLoggedIn ? ticket.ticketCount : 0

            Text {
                required property int index
                Layout.fillWidth: true
                text: ticket.getTicket(index).subject || ""
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: Theme.bodyFontSize
                elide: Text.ElideRight
            }
        }
    }
}
