import QtQuick
import QtQuick.Layouts
import appclient

// The announcements section: one card of rows, pinned first as the handler
// orders them, each showing its title and made as it scrolls into sight. A
// row opens nothing here: it is handed to the window, which shows it in its
// announcement dialog.
Item {
    id: announcementPage

    property bool active: false
    property bool pendingPageRefresh: false
    property bool manualRefreshInProgress: false
    property string errorMessage: ""
    // The last load asked for failed: without a list to show, the page says
    // so and offers to load it again, never taking it for an empty one.
    property bool listLoadFailed: false

    readonly property int sectionSpacing: 14
    readonly property int cardRadius: 14
    readonly property int rowHeight: 58
    readonly property int bodySize: Theme.bodyFontSize
    readonly property int metaSize: Theme.metaFontSize

    readonly property bool showingPageLoading: manualRefreshInProgress
                                               || (pendingPageRefresh && !announcement.hasFetchedPageAnnouncements)
                                               || (announcement.isLoading && !announcement.hasFetchedPageAnnouncements
                                                   && !manualRefreshInProgress)

    signal announcementSelected(var item)

    function ensureAnnouncementsLoaded() {
        if (!auth.isLoggedIn) {
            pendingPageRefresh = false
            errorMessage = ""
            return
        }
        if (announcement.hasFetchedPageAnnouncements) {
            pendingPageRefresh = false
            errorMessage = ""
            announcement.ensurePageAnnouncements()
            return
        }
        pendingPageRefresh = true
        deferredAnnouncementRefreshTimer.restart()
    }

    // The user asks again (a pull, a "Try again"): a renewal held back after
    // a failed one may go.
    function manualRefreshAnnouncements() {
        if (!auth.isLoggedIn || manualRefreshInProgress)
            return
        auth.allowSilentRenewal()
        manualRefreshInProgress = true
        pendingPageRefresh = false
        errorMessage = ""
        listLoadFailed = false
        Qt.callLater(function() {
            if (announcementPage.manualRefreshInProgress && !announcement.fetchPageAnnouncements())
                announcementPage.manualRefreshInProgress = false
        })
    }

    function announcementTitle(item, index) {
        const title = item && item.title !== undefined && item.title !== null ? String(item.title).trim() : ""
        return title !== "" ? title : Translations.t("announcement") + " " + (index + 1)
    }

    function rowBackground(isHovered, isDown) {
        return isHovered || isDown ? Theme.hoverBackgroundColor : "transparent"
    }

    function showAnnouncementFailure(error) {
        const message = Translations.translateError(error)
        if (error.key === "error_auth_expired") {
            errorMessage = ""
            announcementFlash.showError(Translations.t("error_auth_expired_title"), message)
            return
        }
        errorMessage = message
    }

    Component.onCompleted: {
        if (active)
            ensureAnnouncementsLoaded()
    }

    onActiveChanged: {
        if (active) {
            ensureAnnouncementsLoaded()
            return
        }
        deferredAnnouncementRefreshTimer.stop()
        pendingPageRefresh = false
        manualRefreshInProgress = false
    }

    Timer {
        id: deferredAnnouncementRefreshTimer
        objectName: "deferredAnnouncementRefreshTimer"
        interval: 280
        repeat: false
        onTriggered: {
            if (!announcementPage.active) {
                announcementPage.pendingPageRefresh = false
                return
            }
            // Another blocking fetch is still open: look again later.
            if (announcement.isLoading && !announcement.hasFetchedPageAnnouncements) {
                restart()
                return
            }
            announcement.ensurePageAnnouncements()
            announcementPage.pendingPageRefresh = false
        }
    }

    Connections {
        target: auth
        function onIsLoggedInChanged() {
            announcementPage.listLoadFailed = false
            if (auth.isLoggedIn)
                return
            announcementPage.pendingPageRefresh = false
            announcementPage.manualRefreshInProgress = false
            announcementPage.errorMessage = ""
        }
        function onLoginSucceeded() {
            if (announcementPage.active)
                announcementPage.ensureAnnouncementsLoaded()
        }
        function onSessionRestored() {
            if (announcementPage.active)
                announcementPage.ensureAnnouncementsLoaded()
        }
    }

    Connections {
        target: announcement
        function onPageAnnouncementsChanged() {
            announcementPage.errorMessage = ""
            announcementPage.listLoadFailed = false
            announcementPage.pendingPageRefresh = false
            announcementPage.manualRefreshInProgress = false
        }
        function onOperationFailed(error) {
            if (!announcementPage.active)
                return
            announcementPage.pendingPageRefresh = false
            announcementPage.manualRefreshInProgress = false
            announcementPage.listLoadFailed = true
            announcementPage.showAnnouncementFailure(error)
        }
    }

    // The rows are made as they scroll into sight; the texts of the page's
    // states above them.
    ListView {
        id: announcementScroll
        objectName: "announcementScroll"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        model: announcement.pageAnnouncementCount

        header: ColumnLayout {
            objectName: "announcementColumn"
            width: announcementScroll.width
            spacing: announcementPage.sectionSpacing

            Text {
                objectName: "announcementErrorText"
                Layout.fillWidth: true
                visible: announcementPage.errorMessage !== ""
                text: announcementPage.errorMessage
                textFormat: Text.PlainText
                color: Theme.dangerColor
                font.pixelSize: announcementPage.metaSize
                wrapMode: Text.WordWrap
            }

            Text {
                objectName: "announcementFetchingText"
                Layout.fillWidth: true
                visible: announcement.isLoading && announcement.pageAnnouncementCount === 0
                         && !announcementPage.showingPageLoading
                topPadding: 32
                text: Translations.t("fetching")
                textFormat: Text.PlainText
                color: Theme.mutedTextColor
                font.pixelSize: announcementPage.bodySize
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            Text {
                objectName: "announcementEmptyText"
                Layout.fillWidth: true
                visible: !announcement.isLoading && announcement.pageAnnouncementCount === 0
                         && announcementPage.errorMessage === "" && !announcementPage.listLoadFailed
                topPadding: 32
                text: Translations.t("no_available_announcements")
                textFormat: Text.PlainText
                color: Theme.mutedTextColor
                font.pixelSize: announcementPage.bodySize
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            LoadFailedNote {
                objectName: "announcementLoadFailedNote"
                Layout.fillWidth: true
                Layout.topMargin: 32
                visible: announcementPage.listLoadFailed && announcement.pageAnnouncementCount === 0
                         && !announcementPage.showingPageLoading
                text: Translations.t("announcements_unavailable")
                onRetryRequested: announcementPage.manualRefreshAnnouncements()
            }
        }

        footer: Item {
            width: announcementScroll.width
            height: announcementPage.sectionSpacing + 8
        }

        delegate: CardRow {
            id: announcementRow
            objectName: "announcementRow"

            required property int index
            // Read again on every change of the list, also one that keeps
            // its length (the notify of the count).
            readonly property var item: announcement.pageAnnouncementCount >= 0
                                        ? announcement.getPageAnnouncement(index) : ({})

            width: announcementScroll.width
            height: announcementPage.rowHeight
            firstRow: index === 0
            lastRow: index === announcement.pageAnnouncementCount - 1
            radius: announcementPage.cardRadius
            fill: announcementPage.rowBackground(rowMouse.containsMouse, rowMouse.pressed)
            onActivated: announcementPage.announcementSelected(announcementRow.item)

            Text {
                objectName: "announcementRowTitle"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                verticalAlignment: Text.AlignVCenter
                text: announcementPage.announcementTitle(announcementRow.item, announcementRow.index)
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: announcementPage.bodySize
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            MouseArea {
                id: rowMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: announcementPage.announcementSelected(announcementRow.item)
            }
        }
    }

    PullToRefresh {
        objectName: "announcementPullToRefresh"
        targetFlickable: announcementScroll
        enabled: announcementPage.active && auth.isLoggedIn && !announcementPage.showingPageLoading
        refreshing: announcementPage.manualRefreshInProgress && announcement.isLoading
        onRefreshRequested: announcementPage.manualRefreshAnnouncements()
    }

    PageLoadingOverlay {
        objectName: "announcementLoadingOverlay"
        coverWindow: false
        active: announcementPage.showingPageLoading
    }

    FlashMessage {
        id: announcementFlash
        objectName: "announcementFlash"
        anchors.horizontalCenter: parent.horizontalCenter
        z: 80
    }
}
