import QtQuick
import appclient

// One row of a card of rows, as a list view makes them while they scroll
// into sight: the row's slice of the card (its fill and border, the rounded
// corners of the first and the last row), the row's own fill, the divider
// above every row but the first, and its keys (the row is a Tab stop that
// Space and Return press: `activated`).
// What the row shows goes inside, over the row's whole area.
Item {
    id: row

    property bool firstRow: false
    property bool lastRow: false
    property real radius: 14
    // The row's own fill over the card's: selected, hovered or pressed.
    property color fill: "transparent"
    default property alias content: body.data

    signal activated()

    // The card is drawn past the row's ends where it goes on, and cut there.
    Item {
        anchors.fill: parent
        clip: true

        Rectangle {
            id: slice
            objectName: "cardSlice"
            y: row.firstRow ? 0 : -row.radius
            width: parent.width
            height: row.height + (row.firstRow ? 0 : row.radius) + (row.lastRow ? 0 : row.radius)
            radius: row.radius
            color: Theme.surfaceColor
            border.width: 1
            border.color: Theme.dividerColor

            Rectangle {
                anchors.fill: parent
                anchors.margins: slice.border.width
                radius: Math.max(0, row.radius - slice.border.width)
                color: row.fill
            }

            Rectangle {
                visible: !row.firstRow
                y: body.y
                width: parent.width
                height: 1
                color: Theme.dividerColor
            }

            Item {
                id: body
                y: -slice.y
                width: parent.width
                height: row.height
            }
        }
    }

    KeyedControl {
        onActivated: row.activated()
    }
}
