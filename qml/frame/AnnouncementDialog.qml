import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import appclient

// One announcement: its title, and its content as the panel's rich text,
// bounded and shaped off the window's thread (`announcementBody`).
Controls.Dialog {
    id: announcementDialog
    objectName: "announcementDialog"

    // The window it belongs to.
    required property Window mainWindow

    function announcementTitle(item, fallback) {
        if (item && item.title !== undefined && item.title !== null) {
            const title = String(item.title).trim()
            if (title !== "")
                return title
        }
        return fallback
    }

    modal: true
    focus: true
    onAboutToShow: {
        announcementFlick.contentY = 0
        announcementContent.shapeBody()
    }
    // Nothing of a closed body is kept: its text, its images, their work.
    onClosed: announcementBody.clear()

    // The keys start on the dialog's content, where the arrows and pages
    // scroll the body, not on the control used when it was last open.
    KeyedPopup {
        target: announcementDialog
        layer: announcementDialog.Controls.Overlay.overlay
        first: announcementLayout
    }
    // Level with the side menu: whichever opened last is on top.
    z: 1
    // Centred on whole pixels: its height follows the content, and the
    // software scene graph drops one-pixel lines (the divider, the
    // links' underlines) that land between two rows. Its body follows the
    // width, so it may change while the window is torn down, without parent.
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: Math.min(mainWindow.width - 36, 360)
    // The content column's height, summed here: the column's own
    // implicit height comes out a pixel short of its rows, which would
    // leave short content scrollable.
    implicitHeight: Math.min(mainWindow.height * 0.8,
                             announcementHeader.implicitHeight + 16 + 14 + announcementDivider.height
                             + announcementFlick.Layout.preferredHeight)
    padding: 0
    background: WindowCard {}

    contentItem: ColumnLayout {
        id: announcementLayout
        spacing: 0

        // A long body is read by keys too, from wherever the focus is in it.
        Keys.onPressed: event => {
            const line = 40
            const page = Math.max(line, announcementFlick.height - line)
            const step = event.key === Qt.Key_Down ? line : event.key === Qt.Key_Up ? -line
                       : event.key === Qt.Key_PageDown ? page : event.key === Qt.Key_PageUp ? -page
                       : event.key === Qt.Key_End ? announcementFlick.contentHeight
                       : event.key === Qt.Key_Home ? -announcementFlick.contentHeight : 0
            if (step === 0 || (event.modifiers & ~Qt.KeypadModifier) !== 0)
                return
            event.accepted = true
            const highest = Math.max(0, announcementFlick.contentHeight - announcementFlick.height)
            announcementFlick.contentY = Math.min(Math.max(announcementFlick.contentY + step, 0), highest)
        }

        RowLayout {
            id: announcementHeader
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 16
            Layout.bottomMargin: 14
            spacing: 10

            Text {
                objectName: "announcementTitle"
                Layout.fillWidth: true
                text: announcementDialog.announcementTitle(mainWindow.activeAnnouncement, Translations.t("notice"))
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: Theme.emphasisFontSize
                font.weight: Theme.emphasisFontWeight
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }

            CardCloseButton {
                id: announcementCloseX
                objectName: "announcementCloseX"
                areaName: "closeMouseArea"
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                onClicked: announcementDialog.close()
            }
        }

        Rectangle {
            id: announcementDivider
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.dividerColor
        }

        Flickable {
            id: announcementFlick
            objectName: "announcementFlick"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(
                Math.max(96, mainWindow.height * 0.8 - announcementHeader.implicitHeight - 16 - 14
                             - announcementDivider.height),
                announcementContentArea.height)
            clip: true
            contentWidth: width
            contentHeight: announcementContentArea.height
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.VerticalFlick

            Item {
                id: announcementContentArea
                width: announcementFlick.width
                // Whole pixels, as the layout gives the scroll area: short
                // content must not scroll by a fraction.
                height: Math.ceil(announcementContent.implicitHeight + 52)

                Text {
                    id: announcementContent
                    objectName: "announcementContent"
                    x: 20
                    y: 18
                    width: announcementContentArea.width - 40
                    readonly property string content: mainWindow.activeAnnouncement
                                                      && mainWindow.activeAnnouncement.content
                                                      ? String(mainWindow.activeAnnouncement.content) : ""
                    // Rich text takes its link colour from a style sheet,
                    // not from linkColor.
                    readonly property string shownText: announcementBody.pending
                        ? Translations.t("loading")
                        : !announcementBody.rich || announcementBody.text === "" ? announcementBody.text
                        : "<style>a { color: " + Theme.accentColor + "; }</style>" + announcementBody.text
                    // At words, and anywhere in a run too long for a line.
                    wrapMode: Text.Wrap
                    color: Theme.mutedTextColor
                    linkColor: Theme.accentColor
                    font.pixelSize: Theme.bodyFontSize
                    // Rich text has its line gaps from its shaping, which
                    // leaves images without.
                    lineHeight: textFormat === Text.RichText ? 1 : 1.25
                    onLinkActivated: link => mainWindow.openLink(link, true)

                    // Another body starts at its top.
                    function shapeBody() {
                        announcementBody.show(content, width, font)
                    }
                    onContentChanged: {
                        announcementFlick.contentY = 0
                        shapeBody()
                    }
                    onWidthChanged: shapeBody()

                    // Set here, not bound: the last body is emptied before
                    // the format changes, or it would be laid out again in
                    // the other format.
                    function showBody() {
                        const format = announcementBody.rich && !announcementBody.pending ? Text.RichText
                                                                                          : Text.PlainText
                        if (textFormat !== format) {
                            text = ""
                            textFormat = format
                        }
                        text = shownText
                    }
                    onShownTextChanged: showBody()
                    Component.onCompleted: {
                        shapeBody()
                        showBody()
                    }

                    HoverHandler {
                        cursorShape: announcementContent.hoveredLink !== "" ? Qt.PointingHandCursor
                                                                            : Qt.ArrowCursor
                    }
                }

                // The body's links as Tab stops, in reading order, each over
                // its first line; Space and Return open it as a click does.
                Repeater {
                    model: announcementContent.textFormat === Text.RichText ? announcementBody.links : []

                    Item {
                        id: linkStop

                        required property var modelData

                        objectName: "announcementLink"
                        x: announcementContent.x + modelData.x
                        y: announcementContent.y + modelData.y
                        width: modelData.width
                        height: modelData.height

                        KeyedControl {
                            spread: 2
                            controlRadius: 3
                            onActivated: mainWindow.openLink(linkStop.modelData.href, true)
                        }
                    }
                }
            }
        }
    }
}
