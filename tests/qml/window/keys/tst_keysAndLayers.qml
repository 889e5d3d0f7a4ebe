import QtQuick
import QtTest
import appclient
import "../../harness"
import "../../harness/signIn.js" as SignIn

// The whole window with the keyboard alone, and its layers in their order:
// from each state Tab and Shift+Tab reach every control in view, in reading
// order, and only what is in view, enabled and on the top layer, each
// showing its focus mark, and change nothing; the side menu stands above
// the sections' drawers and sheets.
WindowKeysCase {
    id: testCase
    name: "KeysAndLayers"

    // Round the Tab order and back: the focus never leaves the top layer,
    // never lands on what does not show, and moving it changes nothing.
    function walk(top, what, covered) {
        const before = snapshot()
        const reached = []
        for (let i = 1; i <= 30; ++i) {
            keyClick(Qt.Key_Tab)
            verifyFocusIn(top, what + ", Tab " + i, covered)
            verifyFocusShows(what + ", Tab " + i)
            reached.push(nameOf(window.activeFocusItem))
        }
        for (let i = 1; i <= 12; ++i) {
            keyClick(Qt.Key_Backtab)
            verifyFocusIn(top, what + ", Shift+Tab " + i, covered)
            verifyFocusShows(what + ", Shift+Tab " + i)
        }
        compare(snapshot(), before, what + ": moving the focus changed nothing")
        return reached
    }

    // --- Tab and Shift+Tab from each state ---

    // reaches: controls the walk must come to; in that reading order from
    // where it starts.
    function test_tabStaysOnTheTopLayer_data() {
        return [
            {tag: "signed out", open: function() {
                return window.contentItem
            }, reaches: ["menuButton", "freeTimeButton", "emptyPowerButton", "emptyNodeSelectorButton"]},
            {tag: "signed in", open: function() {
                signIn()
                return window.contentItem
            }, reaches: ["menuButton", "powerButton", "nodeSelectorButton"]},
            {tag: "menu open", open: function() {
                openMenu()
                return popupItem(part("menuLayer"))
            }, reaches: ["profileBlock", "connectButton", "rewardButton", "languageButton", "themeButton",
                         "logoutButton", "versionLabel", "closeButton"]},
            {tag: "menu open, signed in", open: function() {
                signIn()
                openMenu()
                return popupItem(part("menuLayer"))
            }, reaches: ["connectButton", "storeButton", "ticketButton", "rewardButton", "languageButton",
                         "announcementButton", "themeButton", "logoutButton", "versionLabel", "closeButton"]},
            {tag: "menu closed", open: function() {
                signIn()
                openMenu()
                closeMenu()
                return window.contentItem
            }},
            {tag: "sign-in view", open: function() {
                frame().showLoginPage()
                return window.contentItem
            }, reaches: ["menuButton", "emailField", "passwordField", "visibilityKey", "forgotLink",
                         "registerLink"]},
            {tag: "node picker", open: function() {
                signIn()
                // A card just made is laid out at its first frame: click it drawn.
                tryVerify(() => part("subscriptionCardsList").itemAtIndex(0) !== null)
                const selector = findChild(part("subscriptionCardsList").itemAtIndex(0), "nodeSelectorButton")
                tryVerify(() => selector.visible && selector.width > 0)
                waitForRendering(selector)
                mouseClick(selector)
                tryVerify(() => part("subscriptionsPage").nodePickerOpen)
                tryCompare(part("nodePickerPage"), "opacity", 1)
                return window.contentItem
            }, reaches: ["autoRouteRow", "nodePickerRow", "menuButton", "nodePickerBackButton"]},
            {tag: "store", open: function() {
                signIn()
                const page = openSection("storeButton", "storePage")
                tryVerify(() => store.hasStoreData && page.catalogPlanOptions.length > 1, 10000)
                return window.contentItem
            }, reaches: ["menuButton", "planRow0", "planRow1"]},
            {tag: "tickets", open: function() {
                signIn()
                const page = openSection("ticketButton", "ticketPage")
                tryVerify(() => ticketRow(page, 3) !== null, 5000)
                return window.contentItem
            }, reaches: ["menuButton", "filterButton-2", "filterButton4", "createTicketButton", "ticketRow"]},
            {tag: "announcements", open: function() {
                panel.setAnnouncements([{id: 5, title: "First", content: "<p>1</p>", show: true, pinned: false,
                                         popup: false},
                                        {id: 6, title: "Second", content: "<p>2</p>", show: true, pinned: false,
                                         popup: false}])
                signIn()
                const page = openSection("announcementButton", "announcementPage")
                tryVerify(() => announcement.pageAnnouncementCount === 2, 5000)
                return window.contentItem
            }, reaches: ["menuButton", "announcementRow"]},
            {tag: "announcement over a loading scrim", open: function() {
                return openAnnouncementOverTheScrim()
            }, reaches: ["announcementCloseX"]},
            // The page's scrim covers the page alone: the header's menu
            // button stays in reach.
            {tag: "page loading", open: function() {
                return signInUnderTheScrim()
            }, beside: true, reaches: ["menuButton"]},
            {tag: "payment overlay", open: function() {
                openCheckoutDrawer()
                mouseClick(part("submitButton"))
                tryCompare(part("storePage"), "paymentState", "waiting", 10000)
                return part("paymentOverlayLayer")
            }, reaches: ["paymentReturnButton"]},
            {tag: "ticket drawer", open: function() {
                return popupItem(openTicketDrawer())
            }, reaches: ["replyInput", "drawerBackButton"]},
            {tag: "checkout drawer", open: function() {
                return popupItem(openCheckoutDrawer())
            }, reaches: ["couponField", "submitButton"]}
        ]
    }

    function test_tabStaysOnTheTopLayer(data) {
        openWindow()
        const top = data.open()
        const reached = walk(top, data.tag, data.beside ? top.parent : null)
        let last = -1
        for (const name of data.reaches || []) {
            const at = reached.indexOf(name)
            verify(at >= 0, data.tag + ": Tab reaches " + name + " (reached " + reached + ")")
            verify(at > last, data.tag + ": " + name + " comes in reading order (reached " + reached + ")")
            last = at
        }
    }

    // --- The roads of the report, with Space and Return ---

    // From a click on nothing in a fresh window, Tab and Space six times:
    // every Space lands on a control in view that shows its focus mark, the
    // menu's only while it is open.
    function test_tabAndSpaceOnAFreshWindow() {
        openWindow()
        mouseClick(part("headerRow"), part("headerRow").width - 10, part("headerRow").height / 2)
        for (let i = 1; i <= 6; ++i) {
            keyClick(Qt.Key_Tab)
            verifyFocusIn(frame().showingMenu ? popupItem(part("menuLayer")) : window.contentItem, "round " + i)
            verifyFocusShows("round " + i)
            keyClick(Qt.Key_Space)
            // As far as the eye can follow: the menu slid in or out.
            if (frame().showingMenu)
                tryCompare(part("menuOverlay"), "x", 0)
            else
                menuSlidOut()
        }
    }

    // From the sign-in form: the e-mail field, Tab three times, Space: the
    // password, its eye, "Forgot Password?", which Space follows.
    function test_tabAndSpaceFromTheSignInForm() {
        openWindow()
        frame().showLoginPage()
        const login = part("loginView")
        // The stack shows the view when it next lays out: click it once drawn.
        tryVerify(() => login.visible && findChild(login, "emailField").visible)
        waitForRendering(login)
        mouseClick(findChild(login, "emailField"))
        tryVerify(() => findChild(login, "emailField").activeFocus, 5000, "the click reached the field")
        const expected = ["passwordField", "visibilityKey", "forgotLink"]
        for (let i = 1; i <= 3; ++i) {
            keyClick(Qt.Key_Tab)
            verifyFocusIn(window.contentItem, "Tab " + i)
            verifyFocusShows("Tab " + i)
            compare(nameOf(window.activeFocusItem), expected[i - 1])
        }
        keyClick(Qt.Key_Space)
        compare(frame().authPage, "reset")
        compare(frame().currentSection, 0)
    }

    // The menu button has the focus when a page's load begins: beside the
    // page's loading scrim it keeps it, Tab finds nothing under the scrim,
    // and Space opens the menu, so the user can leave the page.
    function test_theMenuButtonKeepsTheKeysBesideALoadingScrim() {
        openWindow()
        keyClick(Qt.Key_Tab)
        const menuButton = part("menuButton")
        verify(menuButton.activeFocus)
        panel.injectFault(subscribePath, {stall: true, times: 1})
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        const page = part("subscriptionsPage")
        tryVerify(() => page.showingSubscriptionLoadingState && panel.requestCount(subscribePath) === 1, 3000 * testTimeFactor)
        verify(menuButton.activeFocus, "the scrim took the keys from the header")
        for (let i = 1; i <= 4; ++i) {
            keyClick(Qt.Key_Tab)
            verify(!contains(page, window.activeFocusItem), "Tab " + i + " reached the page under its scrim")
        }
        for (let i = 0; i < 10 && !menuButton.activeFocus; ++i)
            keyClick(Qt.Key_Tab)
        verify(menuButton.activeFocus)
        keyClick(Qt.Key_Space)
        verify(frame().showingMenu)
        verify(page.showingSubscriptionLoadingState, "the load outlasted the keys")
    }

    // --- The side menu over the sections' sheets ---

    function test_theMenuStandsAboveTheSheets_data() {
        return [
            {tag: "ticket drawer", open: () => openTicketDrawer(), showMenu: () => openMenu()},
            {tag: "checkout drawer", open: () => openCheckoutDrawer(), showMenu: function() {
                // Its dimming covers the menu button: the menu comes by
                // another way than a click.
                frame().showMenuPage()
                tryCompare(part("menuOverlay"), "x", 0)
            }}
        ]
    }

    function test_theMenuStandsAboveTheSheets(data) {
        openWindow()
        data.open()
        data.showMenu()
        mouseClick(part("logoutButton"))
        verify(!auth.isLoggedIn, "the click where Logout is lands on Logout")
        compare(frame().authPage, "login")
    }

    // A ticket whose detail comes in only once the menu has been opened:
    // its drawer opens beneath the menu, not over it.
    function test_aDrawerOpenedMeanwhileStaysBeneathTheMenu() {
        openWindow()
        signIn()
        const page = openSection("ticketButton", "ticketPage")
        // Once both lists were seen, a ticket's detail loads with the header
        // in reach.
        tryVerify(() => ticketRow(page, 3) !== null, 5000)
        mouseClick(findChild(page, "filterButton4"))
        tryVerify(() => ticketRow(page, 2) !== null, 5000)
        mouseClick(findChild(page, "filterButton-2"))
        tryVerify(() => ticketRow(page, 3) !== null, 5000)
        waitForRendering(page)
        panel.injectFault(ticketDetailPath, {held: true, times: 1})
        let clickedWhileLoading = null
        const probe = createTemporaryQmlObject("import QtQuick; Timer { interval: 5; repeat: true }", testCase)
        probe.triggered.connect(function() {
            if (panel.heldAnswerCount() === 0)
                return
            probe.stop()
            clickedWhileLoading = ticket.isLoading
            mouseClick(part("menuButton"))
            panel.releaseHeldAnswers()
        })
        probe.start()
        mouseClick(ticketRow(page, 3))
        tryVerify(() => clickedWhileLoading !== null)
        verify(clickedWhileLoading, "the menu button was clicked while the detail loaded")
        verify(frame().showingMenu)
        tryCompare(part("detailDrawer"), "opened", true)
        tryCompare(part("menuOverlay"), "x", 0)
        mouseClick(part("logoutButton"))
        verify(!auth.isLoggedIn)
    }
}
