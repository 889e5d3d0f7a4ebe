import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// A link that nothing on the system would open (no browser, no handler):
// an optional note, the address as selectable text and a button that copies
// it, so the user can open it by hand. Shown only while it has an address.
ColumnLayout {
    id: linkAddressBox

    property string address: ""
    property string note: ""
    property bool copied: false
    // Lines of the address shown before it scrolls.
    readonly property int shownLines: 5

    function copyAddress() {
        addressText.selectAll()
        addressText.copy()
        addressText.deselect()
        copied = true
        copiedResetTimer.restart()
    }

    visible: address !== ""
    spacing: 8

    // A hidden box keeps no keyboard focus, and a new address starts afresh.
    onVisibleChanged: {
        if (!visible)
            addressText.focus = false
    }
    onAddressChanged: {
        copied = false
        copiedResetTimer.stop()
    }

    Text {
        objectName: "linkAddressNote"
        Layout.fillWidth: true
        visible: linkAddressBox.note !== ""
        text: linkAddressBox.note
        textFormat: Text.PlainText
        color: Theme.mutedTextColor
        font.pixelSize: Theme.metaFontSize
        lineHeight: 1.2
        wrapMode: Text.WordWrap
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: addressScroll.height + 16
            radius: Theme.menuItemRadius
            color: Theme.hoverBackgroundColor
            border.width: 1
            border.color: Theme.hairlineColor

            // A few lines of a long address show; the rest scrolls, and the
            // button copies it whole.
            // Its text's box takes a few pixels past the text's width on the
            // right (room for a cursor), within the clip.
            Flickable {
                id: addressScroll
                x: 8
                y: 8
                width: parent.width - 12
                height: Math.min(addressText.implicitHeight, linkAddressBox.shownLines * addressText.lineHeight)
                contentWidth: width
                contentHeight: addressText.implicitHeight
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                TextEdit {
                    id: addressText
                    objectName: "linkAddressText"

                    // One line's height in the box's font.
                    readonly property real lineHeight: Math.ceil(addressMetrics.height)

                    width: addressScroll.width - 4
                    text: linkAddressBox.address
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    color: Theme.textColor
                    selectionColor: Theme.accentColor
                    selectedTextColor: Theme.darkMode ? "#0b1322" : "white"
                    font.pixelSize: Theme.metaFontSize

                    FontMetrics {
                        id: addressMetrics
                        font: addressText.font
                    }
                }
            }
        }

        Button {
            id: copyButton
            objectName: "linkAddressCopyButton"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredHeight: 36
            Layout.preferredWidth: Math.max(72, copyLabel.implicitWidth + 24)
            hoverEnabled: true
            padding: 0
            text: linkAddressBox.copied ? Translations.t("copied") : Translations.t("copy")

            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }

            background: Rectangle {
                radius: Theme.menuItemRadius
                color: copyButton.down ? Theme.activeBackgroundColor
                     : copyButton.hovered ? Theme.hoverBackgroundColor : "transparent"
                border.width: 1
                border.color: Theme.hairlineColor
            }

            contentItem: Text {
                id: copyLabel
                text: copyButton.text
                textFormat: Text.PlainText
                color: linkAddressBox.copied ? Theme.accentColor : Theme.textColor
                font.pixelSize: Theme.metaFontSize
                font.weight: Theme.emphasisFontWeight
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }

            onClicked: linkAddressBox.copyAddress()

            FocusRing {}
        }
    }

    Timer {
        id: copiedResetTimer
        interval: 2000
        onTriggered: linkAddressBox.copied = false
    }
}
