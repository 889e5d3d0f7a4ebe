import QtQuick
import QtTest
import appclient
import "../harness/windowKit.js" as WindowKit

// The whole window with the keyboard alone, and its layers in their order:
// from each state Tab and Shift+Tab reach every control in view, in reading
// order, and only what is in view, enabled and on the top layer, each
// showing its focus mark, and change nothing; the roads a keyboard-only user
// takes (connect, choose a node, buy, follow a link, use the menu, write a
// ticket, answer a pop-up over a loading scrim); the side menu stands above
// the sections' drawers and sheets.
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
    // window itself.
    function verifyFocusIn(top, step) {
        const item = window.activeFocusItem
        verify(item !== null, step + ": the focus is somewhere")
        if (item === window.contentItem)
            return
        verify(contains(top, item), step + ": " + nameOf(item) + " lies under the top layer")
        if (!item.activeFocusOnTab)
            return
        verify(item.visible && item.enabled, step + ": " + nameOf(item) + " is hidden or disabled")
        verify(inView(item), step + ": " + nameOf(item) + " is out of view")
    }

    // A text field shows its focus itself (its border, its fill); every
    // other control draws its ring.
    function isTextField(item) {
        return item.cursorPosition !== undefined
    }

    function ringOf(control) {
        for (let i = 0; i < control.children.length; ++i) {
            if (control.children[i].objectName === "focusRing")
                return control.children[i]
        }
        return null
    }

    // The control with the focus shows it, as the keys left it.
    function verifyFocusShows(step) {
        const item = window.activeFocusItem
        if (!item || item === window.contentItem || !item.activeFocusOnTab || isTextField(item))
            return
        const ring = ringOf(item)
        verify(ring !== null, step + ": " + nameOf(item) + " has no focus ring")
        verify(ring.visible, step + ": the focus ring of " + nameOf(item) + " is hidden")
    }

    // Tab until `name` has the focus; it shows, in view.
    function tabTo(name, most) {
        for (let i = 0; i < (most || 20); ++i) {
            keyClick(Qt.Key_Tab)
            if (window.activeFocusItem && window.activeFocusItem.objectName === name)
                break
        }
        const item = window.activeFocusItem
        verify(item && item.objectName === name, "Tab reaches " + name + " (stopped on " + nameOf(item) + ")")
        verifyFocusShows(name)
        verify(inView(item), name + " is in view")
        return item
    }

    // The loading scrim of a page, when one shows.
    function shownScrim() {
        const layers = window.contentItem.children
        for (let i = 0; i < layers.length; ++i) {
            if (layers[i].objectName === "overlayLayer" && layers[i].visible)
                return layers[i]
        }
        return null
    }

    // A sign-in whose connection page reads its list for long.
    function signInUnderTheScrim() {
        panel.injectFault(subscribePath, {delayMs: 8000, times: 1})
        verify(auth.login(panel.demoEmail, panel.demoPassword))
        tryVerify(() => shownScrim() !== null, 3000, "the page's loading overlay shows")
        return shownScrim()
    }

    // The start-up announcement, opened while the connection page reads
    // its list under the loading scrim.
    function openAnnouncementOverTheScrim() {
        panel.setAnnouncements([{id: 71, title: "Over the scrim", content: "<p>Read me</p>", show: true,
                                 pinned: false, popup: true}])
        signInUnderTheScrim()
        const dialog = window.windowLayers().announcementDialog
        tryCompare(dialog, "opened", true, 5000)
        verify(shownScrim() !== null, "the list is still being read")
        return popupItem(dialog)
    }

    function snapshot() {
        const view = frame()
        return JSON.stringify({section: view.currentSection, authPage: view.authPage, menu: view.showingMenu,
                               dark: Theme.darkMode, language: Translations.currentLanguage,
                               signedIn: auth.isLoggedIn})
    }

    // Round the Tab order and back: the focus never leaves the top layer,
    // never lands on what does not show, and moving it changes nothing.
    function walk(top, what) {
        const before = snapshot()
        const reached = []
        for (let i = 1; i <= 30; ++i) {
            keyClick(Qt.Key_Tab)
            verifyFocusIn(top, what + ", Tab " + i)
            verifyFocusShows(what + ", Tab " + i)
            reached.push(nameOf(window.activeFocusItem))
        }
        for (let i = 1; i <= 12; ++i) {
            keyClick(Qt.Key_Backtab)
            verifyFocusIn(top, what + ", Shift+Tab " + i)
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
            }, reaches: ["menuButton", "emailField", "passwordField", "visibilityToggle", "forgotLink",
                         "registerLink"]},
            {tag: "node picker", open: function() {
                signIn()
                mouseClick(findChild(part("subscriptionCardsList").itemAtIndex(0), "nodeSelectorButton"))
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
            {tag: "page loading", open: function() {
                return signInUnderTheScrim()
            }},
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
        const reached = walk(top, data.tag)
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
            tryVerify(() => part("menuOverlay").x === (frame().showingMenu ? 0 : -part("menuOverlay").width))
        }
    }

    // From the sign-in form: the e-mail field, Tab three times, Space: the
    // password, its eye, "Forgot Password?", which Space follows.
    function test_tabAndSpaceFromTheSignInForm() {
        openWindow()
        frame().showLoginPage()
        const login = part("loginView")
        mouseClick(findChild(login, "emailField"))
        const expected = ["passwordField", "visibilityToggle", "forgotLink"]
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

    // The menu button has the focus when a page's load begins: under the
    // loading scrim Space and Return reach nothing, and once it has gone
    // the focus is back on the button.
    function test_spaceAndReturnUnderALoadingScrim() {
        openWindow()
        keyClick(Qt.Key_Tab)
        const menuButton = part("menuButton")
        verify(menuButton.activeFocus)
        panel.injectFault(subscribePath, {delayMs: 3000, times: 1})
        verify(auth.login(panel.demoEmail, panel.demoPassword))
        const page = part("subscriptionsPage")
        tryVerify(() => page.showingSubscriptionLoadingState, 3000)
        const before = snapshot()
        for (const key of [Qt.Key_Space, Qt.Key_Return, Qt.Key_Space]) {
            keyClick(key)
            verify(!menuButton.activeFocus, "the menu button under the scrim has the keys")
        }
        verify(page.showingSubscriptionLoadingState, "the load outlasted the keys")
        compare(snapshot(), before)
        tryVerify(() => !page.showingSubscriptionLoadingState, 10000)
        tryVerify(() => menuButton.activeFocus)
    }

    // --- The roads of a keyboard-only user ---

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
                tryCompare(part("menuOverlay"), "x", -part("menuOverlay").width)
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

        const login = part("loginView")
        findChild(login, "emailField").text = panel.demoEmail
        findChild(login, "passwordField").text = panel.demoPassword
        tabTo("emailField")
        tabTo("passwordField")
        keyClick(Qt.Key_Return)
        verify(auth.isLoggedIn)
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
        tryCompare(part("menuOverlay"), "x", -part("menuOverlay").width)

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
