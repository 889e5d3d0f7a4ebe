import QtQuick
import QtQuick.Layouts
import appclient

// The card of an account view: centred, as wide as the view and at most 560
// high, leaving 32 above and below on a low view. Its pieces stack from the
// top of one column; hidden pieces take no room, and nothing scrolls.
Rectangle {
    id: card

    // The view the card belongs to, for its colour.
    property AuthView view
    // On a phone: a taller, less rounded card with its content centred.
    property bool mobile: false

    default property alias pieces: column.data

    anchors.centerIn: parent
    width: parent ? parent.width : 0
    height: parent ? (mobile ? Math.min(parent.height - 24, 620) : Math.min(parent.height - 64, 560)) : 0
    radius: mobile ? 28 : 34
    color: view ? view.shellColor : "transparent"

    Item {
        anchors.fill: parent

        ColumnLayout {
            id: column
            objectName: "authColumn"
            anchors.fill: parent
            anchors.margins: card.mobile ? 16 : 24
            spacing: card.mobile ? 16 : 18

            Item {
                objectName: "topSpacer"
                Layout.preferredHeight: card.mobile ? -1 : 8
                Layout.fillHeight: card.mobile
            }
        }
    }

    // Takes the height left under the pieces. A view's pieces are appended
    // after the column's own children, so the filler joins last.
    Item {
        id: bottomFiller
        objectName: "bottomFiller"
        Layout.fillHeight: true
    }

    Component.onCompleted: bottomFiller.parent = column
}
