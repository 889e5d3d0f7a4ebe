import QtQuick
import QtTest
import appclient
import "../harness/windowKit.js" as WindowKit
import "../harness/signIn.js" as SignIn

// The announcements page against the real announcement handler and the
// stand-in's list; and a row handed to the window's announcement dialog.
TestCase {
    id: testCase
    name: "AnnouncementPage"
    visible: true
    when: windowShown
    width: 400
    height: 700

    readonly property string listPath: "/v1/public/announcement/list"
    // Stored order on the panel: unpinned and pinned mixed, one hidden, one
    // without a title.
    readonly property var board: [
        {id: 11, title: "Apps for every desktop", content: "<p>A</p>", show: true, pinned: false, popup: false},
        {id: 12, title: "Maintenance tonight", content: "<p>B</p>", show: true, pinned: true, popup: false},
        {id: 13, title: "   ", content: "<p>C</p>", show: true, pinned: false, popup: false},
        {id: 14, title: "Spring offer", content: "<p>Until <b>Sunday</b>. <a href=\"https://nuvrel.com/offer\">Details</a></p>",
         show: true, pinned: true, popup: false},
        {id: 15, title: "Draft", content: "<p>E</p>", show: false, pinned: true, popup: false}
    ]

    Component {
        id: pageComponent
        AnnouncementPage {
            width: testCase.width
            height: testCase.height
        }
    }

    Component {
        id: windowComponent
        Main {}
    }

    SignalSpy {
        id: selectedSpy
        signalName: "announcementSelected"
    }

    property var page: null

    function init() {
        Translations.setLanguagePreference("en")
        panel.setAnnouncements(board)
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        panel.clearRequests()
        page = createTemporaryObject(pageComponent, testCase)
        selectedSpy.clear()
        selectedSpy.target = page
    }

    function cleanup() {
        auth.logout()
        panel.reset()
        urlRecorder.clear()
    }

    // The page's own fetches; a sign-in also fetches the pop-up list.
    function pageFetches() {
        return panel.requests(listPath).filter(request => request.query.indexOf("popup=true") < 0).length
    }

    // The rows the list has made, in order.
    function rows(root) {
        const list = findChild(root, "announcementScroll")
        const found = []
        for (let i = 0; i < list.count && list.itemAtIndex(i); ++i)
            found.push(list.itemAtIndex(i))
        return found
    }

    function rowTitles(root) {
        return rows(root).map(item => findChild(item, "announcementRowTitle").text)
    }

    // A row once its column has been laid out.
    function row(root, index) {
        tryVerify(() => rows(root)[index].width > 0 && rows(root)[index].y === index * 58)
        return rows(root)[index]
    }

    function test_pinnedFirstAndTheTitleFallback() {
        page.active = true
        verify(page.showingPageLoading, "nothing fetched yet: the overlay covers the wait")
        tryCompare(announcement, "pageAnnouncementCount", 4)
        compare(rowTitles(page), ["Maintenance tonight", "Spring offer", "Apps for every desktop", "Announcement 4"])
        verify(!page.showingPageLoading)
        compare(pageFetches(), 1)

        mouseClick(row(page, 1))
        compare(selectedSpy.count, 1)
        compare(selectedSpy.signalArguments[0][0].id, 14)

        // Shown again: the list kept for this user, no request, no overlay.
        page.active = false
        page.active = true
        verify(!page.showingPageLoading)
        verify(!findChild(page, "deferredAnnouncementRefreshTimer").running)
        verify(panel.passAMoment())
        compare(pageFetches(), 1)
    }

    function test_leavingBeforeTheDelayFetchesNothing() {
        page.active = true
        page.active = false
        verify(!page.showingPageLoading)
        verify(!findChild(page, "deferredAnnouncementRefreshTimer").running)
        verify(panel.passAMoment())
        compare(pageFetches(), 0)
        compare(announcement.pageAnnouncementCount, 0)
        verify(findChild(page, "announcementEmptyText").visible)
    }

    function test_failures() {
        // Hidden: nothing of it shows.
        panel.injectFault(listPath, {body: {msg: "Board is closed", data: null}})
        verify(announcement.fetchPageAnnouncements())
        tryVerify(() => !announcement.isLoading)
        compare(page.errorMessage, "")

        page.active = true
        tryCompare(page, "errorMessage", "Board is closed")
        verify(findChild(page, "announcementErrorText").visible)
        verify(!findChild(page, "announcementEmptyText").visible)

        panel.injectFault(listPath, {status: 401, body: {msg: "Unauthorized"}})
        verify(announcement.fetchPageAnnouncements())
        const flash = findChild(page, "announcementFlash")
        tryCompare(flash, "active", true)
        compare(page.errorMessage, "")
        compare(flash.title, "Something went wrong")
        compare(flash.message, "Please refresh this page and try again.")
        verify(auth.isLoggedIn)

        panel.clearFaults()
        announcement.fetchPageAnnouncements()
        tryCompare(announcement, "pageAnnouncementCount", 4)
        compare(page.errorMessage, "")
    }

    function test_aRowOpensTheWindowsDialog() {
        const window = createTemporaryObject(windowComponent, testCase)
        // The frame is built behind the start-up overlay: slow on a sanitizer build.
        tryCompare(findChild(window.contentItem, "loadingOverlay"), "active", false, 30000)
        const frame = findChild(window.contentItem, "mainContent")
        frame.currentSection = 5
        const framed = findChild(frame, "announcementPage")
        tryCompare(framed, "active", true)
        tryVerify(() => rowTitles(framed).length === 4, 5000)

        // The connection page's load may still run behind its overlay, which
        // covers the window and takes the click; slow on a busy machine.
        WindowKit.waitUntilNoPageLoads(testCase, window)
        const r = row(framed, 1)
        mouseClick(r)
        const dialog = findChild(window.contentItem, "announcementDialog") || findChild(window, "announcementDialog")
        verify(dialog)
        tryCompare(dialog, "opened", true)
        compare(findChild(dialog.contentItem, "announcementTitle").text, "Spring offer")
        tryCompare(announcementBody, "pending", false)
        verify(findChild(dialog.contentItem, "announcementContent").text.indexOf("Sunday") >= 0)
    }

    // A first load that fails says so where the list would be, never as an
    // empty board, also when its failure is a flash of its own; its Try
    // Again loads the list.
    function test_aFailedListOffersToTryAgain_data() {
        return [
            {tag: "the panel's words", fault: {body: {msg: "Board is closed", data: null}}, line: "Board is closed"},
            {tag: "an error page", fault: {status: 502, contentType: "text/html", body: "<html>bad gateway</html>"}},
            {tag: "an expired sign-in", fault: {status: 401, body: {msg: "Unauthorized"}}, line: ""}
        ]
    }

    function test_aFailedListOffersToTryAgain(data) {
        panel.injectFault(listPath, data.fault)
        page.active = true
        const note = findChild(page, "announcementLoadFailedNote")
        tryVerify(() => note.visible, 5000)
        compare(findChild(note, "noteText").text, "The announcements could not be loaded")
        verify(!findChild(page, "announcementEmptyText").visible)
        if (data.line !== undefined)
            compare(page.errorMessage, data.line)
        else
            verify(page.errorMessage !== "" && page.errorMessage.indexOf("<") < 0, page.errorMessage)

        panel.clearFaults()
        waitForRendering(page)
        mouseClick(findChild(note, "retryButton"))
        tryCompare(announcement, "pageAnnouncementCount", 4)
        verify(!note.visible)
        compare(page.errorMessage, "")
    }
}
