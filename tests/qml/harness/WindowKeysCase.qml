import QtQuick
import QtTest
import appclient
import "windowKit.js" as WindowKit
import "signIn.js" as SignIn

// What the key walks of the whole window share: a fresh window past its
// gate, signed in or not, its sections, menu and sheets opened as a user
// would, and where its keyboard focus is, whether it shows and whether it
// is in view.
TestCase {
    id: testCase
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
        urlRecorder.failing = false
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

    // A fresh window behind a blocking update check; its update blocker.
    function openBlockedWindow() {
        panel.setVersionDocument(JSON.stringify({min_version: "2.0.0", update_url: "https://nuvrel.com/get"}))
        window = createTemporaryObject(windowComponent, testCase)
        tryVerify(() => window.windowLayers() && window.windowLayers().versionBlocker !== null
                        && window.windowLayers().versionBlocker.visible, 20000)
        window.requestActivate()
        tryVerify(() => window.active)
        return window.windowLayers().versionBlocker
    }

    function signIn() {
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        // The connection page asks for its list a moment after the sign-in:
        // wait for the list, not for a time.
        if (frame().currentSection === 0)
            tryVerify(() => subscribeHandler.hasFetchedNodes, 10000, "the list is read")
        WindowKit.waitUntilNoPageLoads(testCase, window)
    }

    function openMenu() {
        mouseClick(part("menuButton"))
        verify(frame().showingMenu)
        tryCompare(part("menuOverlay"), "x", 0)
    }

    function closeMenu() {
        mouseClick(part("closeButton"))
        verify(!frame().showingMenu)
        menuSlidOut()
    }

    // Once slid out, the menu's layer leaves the window and is found no
    // more: how soon depends on the machine, so either is the menu out.
    function menuSlidOut() {
        tryVerify(() => {
            const overlay = findChild(window, "menuOverlay")
            return !overlay || overlay.x === -overlay.width
        }, 5000, "the menu slid out")
    }

    function openSection(rowName, pageName) {
        openMenu()
        mouseClick(part(rowName))
        tryVerify(() => findChild(window, pageName) !== null && findChild(window, pageName).active)
        menuSlidOut()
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
        // Brought into view by its list or laid out at the next frame,
        // which comes late on a busy machine.
        tryVerify(() => inView(item), 5000, step + ": " + nameOf(item) + " is out of view")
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
        tryVerify(() => inView(item), 5000, name + " is in view")
        return item
    }

    // The connection page's loading scrim, when it shows.
    function shownScrim() {
        const scrim = findChild(part("subscriptionsLoadingOverlay"), "overlayLayer")
        return scrim && scrim.visible ? scrim : null
    }

    // A sign-in whose connection page reads its list until the test ends.
    function signInUnderTheScrim() {
        panel.injectFault(subscribePath, {stall: true, times: 1})
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        tryVerify(() => shownScrim() !== null, 10000, "the page's loading overlay shows")
        return shownScrim()
    }

    // The start-up announcement, opened while the connection page reads
    // its list under the loading scrim.
    function openAnnouncementOverTheScrim() {
        panel.setAnnouncements([{id: 71, title: "Over the scrim", content: "<p>Read me</p>", show: true,
                                 pinned: false, popup: true}])
        signInUnderTheScrim()
        // Made when it opens.
        tryVerify(() => window.windowLayers().announcementDialog !== null
                        && window.windowLayers().announcementDialog.opened, 5000)
        const dialog = window.windowLayers().announcementDialog
        verify(shownScrim() !== null, "the list is still being read")
        return popupItem(dialog)
    }

    function snapshot() {
        const view = frame()
        return JSON.stringify({section: view.currentSection, authPage: view.authPage, menu: view.showingMenu,
                               dark: Theme.darkMode, language: Translations.currentLanguage,
                               signedIn: auth.isLoggedIn})
    }
}
