import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The announcements section in a plain form until the full page replaces
// this one: the list by title; a row opens its announcement in the window's
// dialog.
Item {
    id: announcementPage

    property bool active: false
    property bool pendingLoad: false
    property string errorText: ""

    signal announcementSelected(var item)

    function ensureAnnouncementsLoaded() {
        if (!auth.isLoggedIn) {
            pendingLoad = false
            errorText = ""
            return
        }
        if (announcement.hasFetchedPageAnnouncements) {
            pendingLoad = false
            errorText = ""
            announcement.ensurePageAnnouncements()
            return
        }
        pendingLoad = true
        deferredLoadTimer.restart()
    }

    function announcementTitle(item, index) {
        const title = item && item.title !== undefined && item.title !== null ? String(item.title).trim() : ""
        return title !== "" ? title : Translations.t("announcement") + " " + (index + 1)
    }

    function showAnnouncementFailure(error) {
        const key = Translations.errorKey(error)
        errorText = key !== "" ? Translations.t(key) : Translations.translateError(error)
    }

    onActiveChanged: {
        if (active) {
            ensureAnnouncementsLoaded()
        } else {
            deferredLoadTimer.stop()
            pendingLoad = false
        }
    }

    Timer {
        id: deferredLoadTimer
        interval: 280
        repeat: false
        onTriggered: {
            if (!announcementPage.active) {
                announcementPage.pendingLoad = false
            } else if (announcement.isLoading && !announcement.hasFetchedPageAnnouncements) {
                restart()
            } else {
                announcement.ensurePageAnnouncements()
                announcementPage.pendingLoad = false
            }
        }
    }

    Connections {
        target: announcement
        function onOperationFailed(error) { announcementPage.showAnnouncementFailure(error) }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 4

        Text {
            Layout.fillWidth: true
            visible: text !== ""
            text: announcementPage.errorText !== "" ? announcementPage.errorText
                : auth.isLoggedIn && announcement.hasFetchedPageAnnouncements
                  && announcement.pageAnnouncementCount === 0 ? Translations.t("no_available_announcements") : ""
            textFormat: Text.PlainText
            color: Theme.mutedTextColor
            font.pixelSize: Theme.bodyFontSize
            wrapMode: Text.Wrap
        }

        Repeater {
            model: auth.isLoggedIn ? announcement.pageAnnouncementCount : 0

            ItemDelegate {
                id: row
                objectName: "announcementRow"
                required property int index
                readonly property var item: announcement.getPageAnnouncement(index)
                Layout.fillWidth: true
                contentItem: Text {
                    text: announcementPage.announcementTitle(row.item, row.index)
                    textFormat: Text.PlainText
                    color: Theme.textColor
                    font.pixelSize: Theme.bodyFontSize
                    elide: Text.ElideRight
                }
                onClicked: announcementPage.announcementSelected(row.item)
            }
        }
    }
}
