import QtQuick
import QtTest
import appclient
import "../harness/signIn.js" as SignIn

// The section frame with the real session against the stand-in: which view
// the stack shows, which page is in use, the menu's section choice, and
// what signing in and out do to the navigation.
TestCase {
    id: testCase
    name: "SectionFrame"
    when: windowShown
    visible: true
    width: 400
    height: 760

    Component {
        id: frameComponent
        MainView {
            width: 400
            height: 760
        }
    }

    SignalSpy {
        id: messageSpy
        signalName: "showMessage"
    }

    SignalSpy {
        id: announcementSpy
        signalName: "announcementSelected"
    }

    SignalSpy {
        id: claimSpy
        target: subscribeHandler
        signalName: "freeSubscriptionClaimFailed"
    }

    function createFrame() {
        const frame = createTemporaryObject(frameComponent, testCase)
        verify(frame)
        messageSpy.target = frame
        messageSpy.clear()
        announcementSpy.target = frame
        announcementSpy.clear()
        return frame
    }

    function page(frame, name) {
        return findChild(frame, name)
    }

    // Which section page is active, by stack index; -1 for none. A page
    // is made when first shown: one not made yet is not in use.
    function activePage(frame) {
        const names = ["subscriptionsPage", "storePage", "ticketPage", "rewardPage", "languagePage",
                       "announcementPage"]
        let found = -1
        for (let i = 0; i < names.length; ++i) {
            const sectionPage = page(frame, names[i])
            if (sectionPage && sectionPage.active) {
                verify(found === -1, "one active page at most")
                found = i
            }
        }
        return found
    }

    function signIn() {
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
    }

    function cleanup() {
        auth.logout()
        Theme.darkMode = false
    }

    function test_startsOnTheConnectionSectionSignedOut() {
        const frame = createFrame()
        compare(frame.currentSection, 0)
        compare(frame.authPage, "")
        verify(!frame.showingMenu)
        compare(page(frame, "pageStack").currentIndex, 0)
        compare(activePage(frame), 0)
        // Nothing loads for nobody.
        panel.clearRequests()
        const deferred = findChild(frame, "deferredSubscriptionRefreshTimer")
        verify(!deferred || !deferred.running)
        verify(panel.passAMoment())
        compare(panel.requestCount("/v1/public/user/subscribe"), 0)
        verify(frame.canShowStartupAnnouncement)
    }

    // Only the view shown is made with the frame; another is made when first
    // shown and then kept, with what it holds.
    function test_viewsAreMadeWhenFirstShown() {
        const frame = createFrame()
        verify(page(frame, "subscriptionsPage"))
        for (const name of ["storePage", "ticketPage", "rewardPage", "languagePage", "announcementPage",
                            "loginView", "registerView", "resetPasswordView"])
            compare(page(frame, name), null, name)
        frame.showLoginPage()
        const login = page(frame, "loginView")
        verify(login)
        login.objectName = "loginViewSeenBefore"
        frame.currentSection = 4
        frame.clearAuthPage()
        verify(page(frame, "languagePage").visible)
        frame.showLoginPage()
        compare(page(frame, "loginViewSeenBefore"), login)
        verify(login.visible)
    }

    // The halo moves only while its page is the one in use.
    function test_haloMovesOnlyOnTheConnectionPageInUse() {
        const frame = createFrame()
        const halo = page(frame, "emptyStateHalo")
        verify(halo.moving)
        frame.showMenuPage()
        verify(!halo.moving)
        frame.hideMenuPage()
        verify(halo.moving)
        frame.currentSection = 4
        verify(!halo.moving)
        frame.currentSection = 0
        frame.showLoginPage()
        verify(!halo.moving)
    }

    function test_stackFollowsAuthViewsOverTheSection_data() {
        return [
            {tag: "login", authPage: "login", index: 6, title: "Login"},
            {tag: "register", authPage: "register", index: 7, title: "Create Account"},
            {tag: "reset", authPage: "reset", index: 8, title: "Reset Password"},
            {tag: "none", authPage: "", index: 4, title: "Language"}
        ]
    }
    function test_stackFollowsAuthViewsOverTheSection(data) {
        const frame = createFrame()
        frame.currentSection = 4
        frame.authPage = data.authPage
        compare(page(frame, "pageStack").currentIndex, data.index)
        compare(activePage(frame), data.authPage === "" ? 4 : -1)
        // Exactly one title shows: the view's, else the section's.
        let titles = []
        const row = page(frame, "headerRow")
        for (let i = 0; i < row.children.length; ++i) {
            const child = row.children[i]
            if (child.visible && child.text !== undefined && child.objectName !== "menuButton")
                titles.push(child.text)
        }
        compare(titles, [data.title])
        frame.clearAuthPage()
        compare(page(frame, "pageStack").currentIndex, 4)
    }

    function test_navigationSignals() {
        const frame = createFrame()
        frame.showMenuPage()
        page(frame, "subscriptionsPage").loginRequested()
        compare(frame.authPage, "login")
        verify(!frame.showingMenu)
        page(frame, "loginView").navigateToRegister()
        compare(frame.authPage, "register")
        page(frame, "registerView").navigateToLogin()
        compare(frame.authPage, "login")
        page(frame, "loginView").navigateToResetPassword()
        compare(frame.authPage, "reset")
        page(frame, "resetPasswordView").navigateToLogin()
        compare(frame.authPage, "login")

        // Both ways to the store act at once, without a loop turn.
        page(frame, "subscriptionsPage").openStoreRequested()
        compare(frame.currentSection, 1)
        compare(frame.authPage, "")
        frame.currentSection = 3
        frame.showLoginPage()
        page(frame, "rewardPage").openStoreRequested()
        compare(frame.currentSection, 1)
        compare(frame.authPage, "")
        frame.currentSection = 3
        page(frame, "rewardPage").loginRequested()
        compare(frame.authPage, "login")
    }

    function test_pageRequestsReachTheFrameUnchanged() {
        const frame = createFrame()
        page(frame, "subscriptionsPage").showMessage("Title", "Text")
        compare(messageSpy.count, 1)
        compare(messageSpy.signalArguments[0][0], "Title")
        compare(messageSpy.signalArguments[0][1], "Text")
        const item = {id: 7, title: "A", content: "<p>B</p>"}
        frame.currentSection = 5
        page(frame, "announcementPage").announcementSelected(item)
        compare(announcementSpy.count, 1)
        compare(announcementSpy.signalArguments[0][0].id, 7)
    }

    function test_sectionNeedingSignInIsRefusedSilently_data() {
        return [{tag: "store", section: 1}, {tag: "tickets", section: 2}, {tag: "announcements", section: 5}]
    }
    function test_sectionNeedingSignInIsRefusedSilently(data) {
        const frame = createFrame()
        frame.showMenuPage()
        frame.showLoginPage()
        frame.showMenuPage()
        frame.selectMenuSection(data.section)
        wait(0)
        compare(frame.currentSection, 0)
        compare(frame.authPage, "login")
        verify(frame.showingMenu)
    }

    function test_sectionsFreeForAllWorkSignedOut_data() {
        return [{tag: "rewards", section: 3}, {tag: "language", section: 4}]
    }
    function test_sectionsFreeForAllWorkSignedOut(data) {
        const frame = createFrame()
        frame.showLoginPage()
        frame.showMenuPage()
        frame.selectMenuSection(data.section)
        tryCompare(frame, "currentSection", data.section)
        compare(frame.authPage, "")
        compare(activePage(frame), data.section)
    }

    function test_menuChoiceTakesEffectOneLoopTurnLater() {
        signIn()
        const frame = createFrame()
        frame.currentSection = 3
        frame.showMenuPage()
        compare(activePage(frame), -1)
        frame.selectMenuSection(1)
        // The menu goes at once; the page from before is in use meanwhile.
        verify(!frame.showingMenu)
        compare(frame.currentSection, 3)
        compare(activePage(frame), 3)
        wait(0)
        compare(frame.currentSection, 1)
        compare(activePage(frame), 1)
        // The store knows when the menu covers it.
        frame.showMenuPage()
        verify(page(frame, "storePage").menuOpen)
        frame.hideMenuPage()
        verify(!page(frame, "storePage").menuOpen)

        // The current section again, over the sign-in view, clears the view.
        frame.showLoginPage()
        frame.selectMenuSection(1)
        compare(frame.authPage, "login")
        wait(0)
        compare(frame.authPage, "")
        compare(frame.currentSection, 1)
    }

    function test_signInKeepsTheSectionAndLoadsIt() {
        const frame = createFrame()
        frame.currentSection = 3
        frame.showLoginPage()
        signIn()
        compare(frame.currentSection, 3)
        compare(frame.authPage, "")
        verify(!frame.showingMenu)
        compare(activePage(frame), 3)

        // On the connection section the frame's deferred load reaches the page.
        auth.logout()
        compare(frame.currentSection, 0)
        signIn()
        compare(activePage(frame), 0)
        tryVerify(() => subscribeHandler.hasFetchedNodes && !subscribeHandler.isLoading, 10000)
        verify(panel.requestCount("/v1/public/user/subscribe") > 0)
    }

    function test_signOutFromAnywhereEndsOnTheSignInView() {
        signIn()
        const frame = createFrame()
        frame.currentSection = 2
        frame.showMenuPage()
        auth.logout()
        compare(frame.currentSection, 0)
        compare(frame.authPage, "login")
        verify(!frame.showingMenu)
        compare(page(frame, "pageStack").currentIndex, 6)
        compare(activePage(frame), -1)

        // The signal without a change reads the value again.
        frame.clearAuthPage()
        auth.logout()
        compare(frame.authPage, "login")
    }

    // Notes of earlier changes that cannot be read are told once, over
    // every page of the account, in the notice look; a change pressed
    // meanwhile is not sent and says why; once the user has read it
    // (Continue, by keys) the note goes and changes go out again.
    function test_earlierChangesThatCannotBeCheckedAreTold_data() {
        return [{tag: "light", dark: false}, {tag: "dark", dark: true}]
    }
    function test_earlierChangesThatCannotBeCheckedAreTold(data) {
        Theme.darkMode = data.dark
        verify(panel.writeHeldRecords(panel.demoEmail, "{\"changes\":[{\"id\""))
        const frame = createFrame()
        const note = findChild(frame, "earlierChangesNote")
        verify(!note.visible)
        signIn()
        tryVerify(() => note.visible)
        compare(findChild(note, "heldChangeText").text, Translations.t("held_records_unreadable"))
        verify(Qt.colorEqual(note.color, Theme.noticeBackgroundColor))
        frame.currentSection = 2
        verify(note.visible)

        claimSpy.clear()
        verify(subscribeHandler.claimFreeSubscription())
        tryCompare(claimSpy, "count", 1)
        compare(claimSpy.signalArguments[0][0].key, "error_earlier_changes_unchecked")
        compare(panel.requestCount("/v1/public/subscribe/claim_free"), 0)

        note.button.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        tryVerify(() => !note.visible)
        verify(!note.button.activeFocus)
        verify(!unsettledChanges.earlierUnchecked)
        auth.logout()
        signIn()
        verify(!note.visible)
    }

    // Leaving a section by the menu closes what its page had open over it
    // and left the header free (a ticket's drawer, the node picker): the
    // next section shows and takes the clicks, and coming back shows the
    // page itself.
    function test_leavingASectionClosesWhatIsOpenOverIt_data() {
        return [
            {tag: "ticket drawer", section: 2, page: "ticketPage", leaveBy: "connectButton",
             open: sectionPage => {
                 tryVerify(() => ticket.ticketCount > 0, 10000)
                 sectionPage.openTicket(ticket.getTicket(0).id)
             },
             shown: sectionPage => findChild(sectionPage, "detailDrawer").visible},
            {tag: "node picker", section: 0, page: "subscriptionsPage", leaveBy: "storeButton",
             open: sectionPage => {
                 tryVerify(() => subscribeHandler.subscriptionCount > 0, 20000)
                 sectionPage.openNodePicker(0, subscribeHandler.getSubscription(0).url)
             },
             shown: sectionPage => sectionPage.nodePickerOpen}
        ]
    }
    function test_leavingASectionClosesWhatIsOpenOverIt(data) {
        const frame = createFrame()
        signIn()
        frame.currentSection = data.section
        tryVerify(() => page(frame, data.page) !== null && page(frame, data.page).active)
        const sectionPage = page(frame, data.page)
        data.open(sectionPage)
        tryVerify(() => data.shown(sectionPage))

        mouseClick(page(frame, "menuButton"))
        tryCompare(page(frame, "menuOverlay"), "x", 0)
        mouseClick(page(frame, data.leaveBy))
        tryVerify(() => activePage(frame) !== data.section && activePage(frame) !== -1)
        tryVerify(() => !data.shown(sectionPage))

        frame.currentSection = data.section
        tryVerify(() => sectionPage.active)
        verify(!data.shown(sectionPage))
    }

    function test_paymentOverlayBlocksOnlyOnTheStore() {
        const frame = createFrame()
        // The store's page, made when first shown, over another section.
        frame.currentSection = 1
        frame.currentSection = 0
        const store = page(frame, "storePage")
        store.paymentOverlayOpen = true
        verify(!frame.menuBlockedByPayment)
        verify(frame.canShowStartupAnnouncement)
        verify(page(frame, "menuButton").enabled)
        frame.currentSection = 1
        verify(frame.menuBlockedByPayment)
        verify(!frame.canShowStartupAnnouncement)
        verify(!page(frame, "menuButton").enabled)
        compare(page(frame, "menuButton").opacity, 0.38)
        store.paymentOverlayOpen = false
        verify(page(frame, "menuButton").enabled)
        compare(page(frame, "menuButton").opacity, 1)
    }

    // The closed menu and its about box are not made until first shown;
    // the first showing slides in as every later one.
    function test_menuIsMadeWhenFirstShownAndSlidesIn() {
        const frame = createFrame()
        verify(!page(frame, "menuLayer"))
        verify(!page(frame, "menuPage"))
        verify(!page(frame, "aboutDialog"))
        frame.width = 380

        frame.showMenuPage()
        const overlay = page(frame, "menuOverlay")
        verify(overlay)
        compare(overlay.width, 380)
        verify(page(frame, "menuInputBlocker").enabled)
        // It slides from out of view, not jumping there.
        compare(overlay.x, -380)
        tryCompare(overlay, "x", 0, 1000 * testTimeFactor)
        frame.width = 420
        tryCompare(overlay, "x", 0, 1000 * testTimeFactor)
        compare(overlay.width, 420)

        frame.hideMenuPage()
        verify(!page(frame, "menuInputBlocker").enabled)
        tryCompare(overlay, "x", -420, 1000 * testTimeFactor)
        // Gone from view, and from the keys, and kept.
        tryVerify(() => !overlay.visible)
        compare(page(frame, "menuOverlay"), overlay)

        // A window widening with the menu hidden keeps it wholly out of
        // sight at every step: no slide has to catch up.
        for (const width of [430, 445, 470, 480]) {
            frame.width = width
            compare(overlay.x, -width)
        }
    }

    function test_menuPageSignals() {
        signIn()
        const frame = createFrame()
        frame.currentSection = 4
        frame.showMenuPage()
        const menu = page(frame, "menuPage")
        compare(menu.isLoggedIn, true)
        compare(menu.userEmail, panel.demoEmail)
        compare(menu.currentSection, 4)
        frame.currentSection = 0
        compare(menu.currentSection, 0)

        menu.themeToggleRequested()
        verify(Theme.darkMode)
        verify(frame.showingMenu)
        menu.aboutRequested()
        tryCompare(page(frame, "aboutDialog"), "opened", true)
        verify(frame.showingMenu)
        page(frame, "aboutDialog").close()
        menu.closeRequested()
        verify(!frame.showingMenu)

        // Signing out while not connected leaves the connection alone.
        verify(!service.isConnected)
        frame.showMenuPage()
        menu.logoutRequested()
        verify(!auth.isLoggedIn)
        compare(frame.authPage, "login")
        verify(!frame.showingMenu)
        menu.closeRequested()
        verify(!frame.showingMenu)
    }
}
