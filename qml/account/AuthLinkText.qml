import QtQuick
import QtQuick.Layouts
import appclient

// A link of an account view. The click area covers the text item, so a
// link laid out across the full width takes clicks anywhere on its row.
// An inactive link is muted and ignores clicks and keys; an active one is a
// Tab stop that Space and Return follow.
Text {
    id: link

    property AuthView view
    property bool active: true
    signal activated()

    textFormat: Text.PlainText
    color: active ? view.accentDarkColor : view.mutedTextColor
    font.pixelSize: view.labelFontSize
    font.weight: Theme.bodyFontWeight

    MouseArea {
        objectName: "linkArea"
        anchors.fill: parent
        enabled: link.active
        cursorShape: link.active ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: link.activated()
    }

    // Round the words, off their glyphs, where the row is wider than they are.
    KeyedControl {
        readonly property real wordsWidth: Math.min(link.contentWidth, link.width)

        spread: 3
        controlRadius: 6
        areaX: link.horizontalAlignment === Text.AlignRight ? link.width - wordsWidth
             : link.horizontalAlignment === Text.AlignHCenter ? (link.width - wordsWidth) / 2 : 0
        areaWidth: wordsWidth
        tabStop: link.active
        onActivated: {
            if (link.active)
                link.activated()
        }
    }
}
