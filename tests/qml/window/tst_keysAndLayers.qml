import QtQuick
import QtTest
import appclient
import "../harness/windowKit.js" as WindowKit

// The whole window with the keyboard alone, and its layers in their order:
// from each state Tab and Shift+Tab reach only what is in view, enabled and
// on the top layer, and change nothing; the side menu stands above the
// sections' drawers and sheets.
TestCase {
    id: testCase
    name: "KeysAndLayers"
    when: windowShown

    Component {
        id: windowComponent
        Main {}
    }

    property var window: null

    readonly property string subscribePath: "/v1/public/user/subscribe"
    readonly property string ticketDetailPath: "/v1/public/ticket/detail"

    function init() {
        auth.logout()
        panel.reset()
        panel.setAnnouncements([])
        urlRecorder.clear()
        Translations.setLanguagePreference("en")
        Theme.darkMode = false
    }

    function cleanup() {
        panel.clearFaults()
        window = null
        auth.logout()
        Theme.darkMode = false
    }

    function part(name) {
        const found = findChild(window, name)
        verify(found, "no " + name)
        return found
    }

    function frame() {
        return part("mainContent")
    }

    // The item a pop-up draws in, which holds its focus.
    function popupItem(popup) {
        return popup.contentItem.parent
    }

    function openWindow() {
        window = createTemporaryObject(windowComponent, testCase)
        tryVerify(() => window.startupLoadingDelayElapsed && versionChecker.canUseApp && !auth.isInitializing,
                  20000)
        tryVerify(() => !part("loadingOverlay").active, 10000)
        window.requestActivate()
        tryVerify(() => window.active)
        WindowKit.waitUntilNoPageLoads(testCase, window)
        return window
    }

    function signIn() {
        verify(auth.login(panel.demoEmail, panel.demoPassword))
        WindowKit.waitUntilNoPageLoads(testCase, window)
    }

    function openMenu() {
        const overlay = part("menuOverlay")
        mouseClick(part("menuButton"))
        verify(frame().showingMenu)
        tryCompare(overlay, "x", 0)
    }

    function closeMenu() {
        const overlay = part("menuOverlay")
        mouseClick(part("closeButton"))
        verify(!frame().showingMenu)
        tryCompare(overlay, "x", -overlay.width)
    }

    function openSection(rowName, pageName) {
        openMenu()
        mouseClick(part(rowName))
        tryVerify(() => findChild(window, pageName) !== null && findChild(window, pageName).active)
        tryCompare(part("menuOverlay"), "x", -part("menuOverlay").width)
        WindowKit.waitUntilNoPageLoads(testCase, window)
        return part(pageName)
    }

    function ticketRow(page, ticketId) {
        const list = findChild(page, "ticketList")
        for (let i = 0; i < list.contentItem.children.length; ++i) {
            const row = list.contentItem.children[i]
            if (row.objectName === "ticketRow" && row.modelData.id === ticketId)
                return row
        }
        return null
    }

    function openTicketDrawer() {
        signIn()
        const page = openSection("ticketButton", "ticketPage")
        tryVerify(() => ticketRow(page, 3) !== null, 5000, "ticket #3 listed")
        waitForRendering(page)
        mouseClick(ticketRow(page, 3))
        const drawer = part("detailDrawer")
        tryCompare(drawer, "opened", true)
        tryVerify(() => drawer.hasDetail)
        return drawer
    }

    function openCheckoutDrawer() {
        signIn()
        const page = openSection("storeButton", "storePage")
        tryVerify(() => store.hasStoreData && page.catalogPlanOptions.length > 0, 10000)
        waitForRendering(page)
        mouseClick(findChild(page, "planRow0"))
        const drawer = part("purchaseDrawer")
        tryCompare(drawer, "opened", true)
        tryVerify(() => !page.previewLoading)
        return drawer
    }

    function nameOf(item) {
        return item ? (item.objectName !== "" ? item.objectName : String(item)) : "nothing"
    }

    function contains(ancestor, item) {
        for (let current = item; current; current = current.parent) {
            if (current === ancestor)
                return true
        }
        return false
    }

    // Some of the item shows: inside the window and every clipping
    // ancestor, with no ancestor faded out.
    function inView(item) {
        let rect = item.mapToItem(null, 0, 0, item.width, item.height)
        const clipRect = (r, x, y, w, h) => {
            const left = Math.max(r.x, x)
            const top = Math.max(r.y, y)
            return Qt.rect(left, top, Math.min(r.x + r.width, x + w) - left, Math.min(r.y + r.height, y + h) - top)
        }
        rect = clipRect(rect, 0, 0, window.width, window.height)
        for (let current = item; current; current = current.parent) {
            if (current.opacity <= 0)
                return false
            if (current.clip && current !== item) {
                const bounds = current.mapToItem(null, 0, 0, current.width, current.height)
                rect = clipRect(rect, bounds.x, bounds.y, bounds.width, bounds.height)
            }
        }
        return rect.width > 0 && rect.height > 0
    }

    // The focus is on a control of the top layer that shows and is
    // enabled, or rests on what takes no key: in that layer, or on the
    // window itself. Beside a layer over part of the window (`covered`),
    // the window's own controls stay in reach.
    function verifyFocusIn(top, step, covered) {
        const item = window.activeFocusItem
        verify(item !== null, step + ": the focus is somewhere")
        if (item === window.contentItem)
            return
        const layer = covered && !contains(covered, item) ? window.contentItem : top
        verify(contains(layer, item), step + ": " + nameOf(item) + " lies under the top layer")
        if (!item.activeFocusOnTab)
            return
        verify(item.visible && item.enabled, step + ": " + nameOf(item) + " is hidden or disabled")
        verify(inView(item), step + ": " + nameOf(item) + " is out of view")
    }

    function snapshot() {
        const view = frame()
        return JSON.stringify({section: view.currentSection, authPage: view.authPage, menu: view.showingMenu,
                               dark: Theme.darkMode, language: Translations.currentLanguage,
                               signedIn: auth.isLoggedIn})
    }

    // Round the Tab order and back: the focus never leaves the top layer,
    // never lands on what does not show, and moving it changes nothing.
    function walk(top, what, covered) {
        const before = snapshot()
        const reached = []
        for (let i = 1; i <= 30; ++i) {
            keyClick(Qt.Key_Tab)
            verifyFocusIn(top, what + ", Tab " + i, covered)
            reached.push(nameOf(window.activeFocusItem))
        }
        for (let i = 1; i <= 12; ++i) {
            keyClick(Qt.Key_Backtab)
            verifyFocusIn(top, what + ", Shift+Tab " + i, covered)
        }
        compare(snapshot(), before, what + ": moving the focus changed nothing")
        return reached
    }

    // --- Tab and Shift+Tab from each state ---

    function test_tabStaysOnTheTopLayer_data() {
        return [
            {tag: "signed out", open: function() {
                return window.contentItem
            }},
            {tag: "signed in", open: function() {
                signIn()
                return window.contentItem
            }},
            {tag: "menu open", open: function() {
                openMenu()
                return popupItem(part("menuLayer"))
            }, reaches: ["closeButton", "logoutButton"]},
            {tag: "menu closed", open: function() {
                signIn()
                openMenu()
                closeMenu()
                return window.contentItem
            }},
            {tag: "sign-in view", open: function() {
                frame().showLoginPage()
                return window.contentItem
            }, reaches: ["emailField", "passwordField", "menuButton"]},
            // The page's scrim covers the page alone: the header's menu
            // button stays in reach.
            {tag: "page loading", open: function() {
                panel.injectFault(subscribePath, {stall: true, times: 1})
                verify(auth.login(panel.demoEmail, panel.demoPassword))
                const scrim = findChild(part("subscriptionsLoadingOverlay"), "overlayLayer")
                tryVerify(() => scrim.visible, 3000, "the page's loading overlay shows")
                return scrim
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
        for (const name of data.reaches || [])
            verify(reached.indexOf(name) >= 0, data.tag + ": Tab reaches " + name + " (reached " + reached + ")")
    }

    // --- The roads of the report, with Space and Return ---

    // From a click on nothing in a fresh window, Tab and Space six times:
    // every Space lands on a control in view, the menu's only while it is
    // open.
    function test_tabAndSpaceOnAFreshWindow() {
        openWindow()
        mouseClick(part("headerRow"), part("headerRow").width - 10, part("headerRow").height / 2)
        for (let i = 1; i <= 6; ++i) {
            keyClick(Qt.Key_Tab)
            verifyFocusIn(frame().showingMenu ? popupItem(part("menuLayer")) : window.contentItem, "round " + i)
            keyClick(Qt.Key_Space)
            // As far as the eye can follow: the menu slid in or out.
            tryVerify(() => part("menuOverlay").x === (frame().showingMenu ? 0 : -part("menuOverlay").width))
        }
        compare(frame().authPage, "")
    }

    // From the sign-in form: the e-mail field, Tab three times, Space.
    function test_tabAndSpaceFromTheSignInForm() {
        openWindow()
        frame().showLoginPage()
        const login = part("loginView")
        mouseClick(findChild(login, "emailField"))
        for (let i = 1; i <= 3; ++i) {
            keyClick(Qt.Key_Tab)
            verifyFocusIn(window.contentItem, "Tab " + i)
        }
        keyClick(Qt.Key_Space)
        compare(frame().authPage, "login")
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
        verify(auth.login(panel.demoEmail, panel.demoPassword))
        const page = part("subscriptionsPage")
        tryVerify(() => page.showingSubscriptionLoadingState && panel.requestCount(subscribePath) === 1, 3000)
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
        panel.injectFault(ticketDetailPath, {delayMs: 800, times: 1})
        let clickedWhileLoading = null
        const probe = createTemporaryQmlObject("import QtQuick; Timer { interval: 150 }", testCase)
        probe.triggered.connect(function() {
            clickedWhileLoading = ticket.isLoading
            mouseClick(part("menuButton"))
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
