import QtQuick
import QtTest
import appclient
import "../../harness"
import "../../harness/windowKit.js" as WindowKit

// The roads a keyboard-only user takes through the whole window, each
// control showing its focus mark on the way: connect, choose a node, buy,
// follow a link, use and leave the menu, write a ticket, answer a pop-up
// that opened over a loading scrim.
WindowKeysCase {
    id: testCase
    name: "KeyRoads"

    function cardOf(item) {
        for (let current = item; current; current = current.parent) {
            if (current.objectName === "subscriptionCard")
                return current
        }
        return null
    }

    function test_keyRoads_data() {
        return [
            {tag: "signed out, the power button asks for a sign-in", road: function() {
                tabTo("emptyPowerButton")
                keyClick(Qt.Key_Space)
                compare(frame().authPage, "login")
            }},
            {tag: "the node button opens the picker on its first control and gets the focus back", road: function() {
                signIn()
                const button = tabTo("nodeSelectorButton")
                keyClick(Qt.Key_Space)
                verify(part("subscriptionsPage").nodePickerOpen)
                compare(nameOf(window.activeFocusItem), "nodePickerBackButton")
                verifyFocusShows("picker open")
                tabTo("autoRouteRow")
                tabTo("nodePickerRow")
                keyClick(Qt.Key_Escape)
                verify(!part("subscriptionsPage").nodePickerOpen)
                verify(button.activeFocus, "the node button has the focus back")
                verifyFocusShows("picker closed")
            }},
            {tag: "Tab leads from one card into the next, out of sight until then", road: function() {
                signIn()
                verify(subscribeHandler.subscriptionCount >= 2)
                const last = tabTo("nodeSelectorButton")
                compare(cardOf(last).index, 0)
                keyClick(Qt.Key_Tab)
                const next = window.activeFocusItem
                compare(nameOf(next), "powerButton")
                compare(cardOf(next).index, 1)
                verifyFocusShows("the next card")
                verify(inView(next), "the next card's power button is in view")
                keyClick(Qt.Key_Backtab)
                verify(last.activeFocus)
                verify(inView(last), "the first card's node button is in view again")
            }},
            {tag: "a plan row opens the checkout on its first control", road: function() {
                signIn()
                const page = openSection("storeButton", "storePage")
                tryVerify(() => store.hasStoreData && page.catalogPlanOptions.length > 0, 10000)
                const row = tabTo("planRow0")
                keyClick(Qt.Key_Space)
                const drawer = part("purchaseDrawer")
                tryCompare(drawer, "opened", true)
                compare(nameOf(window.activeFocusItem), "paymentButton0")
                verifyFocusShows("checkout open")
                keyClick(Qt.Key_Escape)
                tryCompare(drawer, "visible", false)
                verify(row.activeFocus, "the plan row has the focus back")
            }},
            {tag: "a ticket opens on its drawer's back button", road: function() {
                signIn()
                const page = openSection("ticketButton", "ticketPage")
                tryVerify(() => ticketRow(page, 3) !== null, 5000)
                const row = tabTo("ticketRow")
                keyClick(Qt.Key_Space)
                const drawer = part("detailDrawer")
                tryCompare(drawer, "opened", true)
                compare(nameOf(window.activeFocusItem), "drawerBackButton")
                verifyFocusShows("ticket open")
                keyClick(Qt.Key_Escape)
                tryCompare(drawer, "visible", false)
                verify(row.activeFocus, "the ticket row has the focus back")
            }},
            {tag: "Register follows Return", road: function() {
                frame().showLoginPage()
                tabTo("registerLink")
                keyClick(Qt.Key_Return)
                compare(frame().authPage, "register")
            }},
            {tag: "Escape closes the side menu", road: function() {
                const button = tabTo("menuButton")
                keyClick(Qt.Key_Space)
                tryCompare(part("menuOverlay"), "x", 0)
                verify(part("closeButton").activeFocus, "the menu opens on its close button")
                verifyFocusShows("menu open")
                keyClick(Qt.Key_Escape)
                verify(!frame().showingMenu)
                menuSlidOut()
                verify(button.activeFocus, "the menu button has the focus back")
                verifyFocusShows("menu closed")
            }}
        ]
    }

    function test_keyRoads(data) {
        openWindow()
        data.road()
    }

    // Signed out through the menu by keys, signed in again through the
    // form by keys: Tab, Space, Space opens the menu on its close button
    // and closes it; the user stays signed in.
    function test_theMenuNeverReopensOnSignOut() {
        openWindow()
        signIn()
        tabTo("menuButton")
        keyClick(Qt.Key_Space)
        tryCompare(part("menuOverlay"), "x", 0)
        tabTo("logoutButton")
        keyClick(Qt.Key_Space)
        verify(!auth.isLoggedIn)
        compare(frame().authPage, "login")
        // The sign-in view opened by keys has them, once the menu has gone too.
        menuSlidOut()
        tryVerify(() => findChild(part("loginView"), "emailField").activeFocus)

        const login = part("loginView")
        findChild(login, "emailField").text = panel.demoEmail
        findChild(login, "passwordField").text = panel.demoPassword
        tabTo("passwordField")
        keyClick(Qt.Key_Return)
        // The answer comes later.
        tryVerify(() => auth.isLoggedIn, 10000)
        WindowKit.waitUntilNoPageLoads(testCase, window)

        keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Space)
        tryCompare(part("menuOverlay"), "x", 0)
        keyClick(Qt.Key_Space)
        verify(auth.isLoggedIn, "a repeated Space signed the user out")
        verify(!frame().showingMenu)
    }

    // A pop-up that opens while a key layer is shown keeps its keys: the
    // start-up announcement over the connection page's loading scrim takes
    // Tab, and Return on its close button or Escape closes it.
    function test_aPopUpOverAKeyLayerKeepsItsKeys_data() {
        return [{tag: "Return", key: Qt.Key_Return}, {tag: "Escape", key: Qt.Key_Escape}]
    }

    function test_aPopUpOverAKeyLayerKeepsItsKeys(data) {
        openWindow()
        const dialogItem = openAnnouncementOverTheScrim()
        keyClick(Qt.Key_Tab)
        compare(nameOf(window.activeFocusItem), "announcementCloseX")
        verifyFocusShows("Tab in the dialog")
        keyClick(data.key)
        const dialog = window.windowLayers().announcementDialog
        tryCompare(dialog, "visible", false)
        verify(shownScrim() !== null, "the list is still being read")
    }

    // Tab in the new ticket's content leads on to Cancel and Submit, and
    // Shift+Tab back: the text takes no tab, and Submit is reached.
    function test_tabLeavesTheTicketContent() {
        openWindow()
        signIn()
        const page = openSection("ticketButton", "ticketPage")
        tabTo("createTicketButton")
        keyClick(Qt.Key_Space)
        const dialog = findChild(page, "createTicketDialog")
        tryCompare(dialog, "opened", true)
        compare(nameOf(window.activeFocusItem), "subjectInput")
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_Tab)
        compare(nameOf(window.activeFocusItem), "contentInput")
        keyClick(Qt.Key_B)
        keyClick(Qt.Key_Tab)
        compare(nameOf(window.activeFocusItem), "cancelButton")
        verifyFocusShows("Cancel")
        keyClick(Qt.Key_Backtab)
        compare(nameOf(window.activeFocusItem), "contentInput")
        keyClick(Qt.Key_Backtab)
        compare(nameOf(window.activeFocusItem), "subjectInput")
        compare(findChild(page, "contentInput").text, "b")
        tabTo("okButton")
        keyClick(Qt.Key_Space)
        tryCompare(dialog, "visible", false)
        compare(panel.requests("/v1/public/ticket/").filter(request => request.method === "POST").length, 1)
    }

    // The ring shows on the control the keys reached, in the ring's colour
    // of the theme, and not on one the pointer gave the focus.
    function test_theFocusRingShowsForKeysOnly_data() {
        return [{tag: "light", dark: false}, {tag: "dark", dark: true}]
    }

    function test_theFocusRingShowsForKeysOnly(data) {
        Theme.darkMode = data.dark
        openWindow()
        const button = part("menuButton")
        mouseClick(button)
        tryCompare(part("menuOverlay"), "x", 0)
        verify(part("closeButton").activeFocus)
        verify(!ringOf(part("closeButton")).visible, "a menu opened by the pointer marks no control")
        mouseClick(part("closeButton"))
        menuSlidOut()

        const edge = button.mapToItem(window.contentItem, 1, button.height / 2)
        const ringColour = Theme.focusRingColor
        const sameColour = (a, b) => Math.abs(a.r - b.r) < 0.02 && Math.abs(a.g - b.g) < 0.02
                                     && Math.abs(a.b - b.b) < 0.02
        verify(!sameColour(grabImage(window.contentItem).pixel(edge.x, edge.y), ringColour))
        keyClick(Qt.Key_Tab)
        verify(button.activeFocus)
        waitForRendering(window.contentItem)
        verify(sameColour(grabImage(window.contentItem).pixel(edge.x, edge.y), ringColour),
               "the ring is drawn round the menu button")
    }
}
