import QtQuick
import QtQuick.Layouts
import appclient
import "../components/KeyboardFocus.js" as KeyboardFocus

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
    activeFocusOnTab: active

    Keys.onPressed: event => KeyboardFocus.press(event, () => {
        if (link.active)
            link.activated()
    })

    MouseArea {
        objectName: "linkArea"
        anchors.fill: parent
        enabled: link.active
        cursorShape: link.active ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: link.activated()
    }

    // Round the words, off their glyphs, where the row is wider than they are.
    FocusRing {
        readonly property real wordsWidth: Math.min(link.contentWidth, link.width)

        spread: 3
        controlRadius: 6
        x: (link.horizontalAlignment === Text.AlignRight ? link.width - wordsWidth
            : link.horizontalAlignment === Text.AlignHCenter ? (link.width - wordsWidth) / 2 : 0) - spread
        width: wordsWidth + 2 * spread
    }
}
