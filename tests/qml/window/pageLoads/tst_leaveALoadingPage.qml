import QtQuick
import QtTest
import appclient
import "../../harness/windowKit.js" as WindowKit
import "../../harness/signIn.js" as SignIn

// A connected user can always end the connection, whatever is loading: on
// every page a load that hangs leaves the header's menu button in reach;
// the menu leads to the connection page, where the power button of the
// connection in use (a card's, or the empty state's for a connection that
// came up before the list) takes the mouse and the keys through the page's
// own scrim. A page left while it loads is not stuck when opened again.
// The whole window, with the real objects, the stand-in and the fake core.
TestCase {
    id: testCase
    name: "LeaveALoadingPage"
    when: windowShown

    Component {
        id: windowComponent
        Main {}
    }

    property var window: null

    readonly property string listPath: "/v1/public/user/subscribe"

    function init() {
        auth.logout()
        panel.reset()
        panel.setAnnouncements([{id: 1, title: "Maintenance", content: "Tonight", show: true, pinned: false,
                                 popup: false}])
        Translations.setLanguagePreference("en")
        Theme.darkMode = false
    }

    function cleanup() {
        road.stop()
        panel.releaseHeldAnswers()
        panel.clearFaults()
        tryCompare(service, "busy", false, 20000)
        if (service.isConnected)
            service.ToggleConnection()
        tryCompare(service, "busy", false, 20000)
        window = null
        auth.logout()
    }

    function part(name) {
        const found = findChild(window, name)
        verify(found, "no " + name)
        return found
    }

    function frame() {
        return part("mainContent")
    }

    // A menu slid out leaves the window: gone or at rest outside, either way out.
    function waitForMenuOut() {
        tryVerify(() => {
            const overlay = findChild(window, "menuOverlay")
            return !overlay || overlay.x === -overlay.width
        }, 5000, "the menu slid out")
    }

    // Null until the page that holds it is made.
    function scrimOf(overlayName) {
        const overlay = findChild(window, overlayName)
        return overlay ? findChild(overlay, "overlayLayer") : null
    }

    function openWindow() {
        window = createTemporaryObject(windowComponent, testCase)
        tryVerify(() => window.startupLoadingDelayElapsed && versionChecker.canUseApp && !auth.isInitializing,
                  20000)
        tryVerify(() => !part("loadingOverlay").active, 10000)
        window.requestActivate()
        tryVerify(() => window.active)
    }

    function signInWithList() {
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        tryVerify(() => subscribeHandler.hasFetchedNodes, 10000)
        WindowKit.waitUntilNoPageLoads(testCase, window)
    }

    function connectThrough(url) {
        verify(service.selectSubscription(url))
        service.ToggleConnection()
        tryCompare(service, "busy", false, 20000)
        verify(service.isConnected)
    }

    function openSection(rowName, pageName) {
        mouseClick(part("menuButton"))
        tryCompare(part("menuOverlay"), "x", 0)
        mouseClick(part(rowName))
        tryVerify(() => findChild(window, pageName) !== null && findChild(window, pageName).active)
        waitForMenuOut()
        return part(pageName)
    }

    function contains(ancestor, item) {
        for (let current = item; current; current = current.parent) {
            if (current === ancestor)
                return true
        }
        return false
    }

    function firstCardPower() {
        const list = findChild(window, "subscriptionCardsList")
        const card = list ? list.itemAtIndex(0) : null
        return card ? findChild(card, "powerButton") : null
    }

    // The steps of a road, each taken once its state has come, all from a
    // timer: a page's blocking load runs its own event loop meanwhile, and
    // the road goes on inside it. What went wrong is noted for the end.
    Timer {
        id: road

        property var steps: []
        property int step: 0
        property int idleTicks: 0
        property var failures: []
        property bool done: false
        // A key or a click lets the event loop run: the timer comes again
        // meanwhile.
        property bool acting: false

        // The page's load, held meanwhile, ends with the road: a blocking
        // one holds the test's own waits until then.
        onDoneChanged: {
            if (done)
                panel.releaseHeldAnswers()
        }

        function run(list) {
            steps = list
            step = 0
            idleTicks = 0
            failures = []
            done = false
            start()
        }

        function fail(what) {
            failures = failures.concat([steps[step].name + ": " + what])
        }

        interval: 20
        repeat: true
        onTriggered: {
            if (acting)
                return
            const current = steps[step]
            if (!current.until()) {
                // Far beyond any wait of a slow machine.
                if (++idleTicks > 2000) {
                    fail("never came")
                    stop()
                    done = true
                }
                return
            }
            idleTicks = 0
            acting = true
            try {
                current.act()
            } catch (error) {
                fail(String(error))
            }
            acting = false
            if (++step >= steps.length || failures.length > 0) {
                stop()
                done = true
            }
        }
    }

    // Tab until `target` has the keys; every stop on the way is in reach:
    // nothing under the scrim `covered` but a control that passes it.
    function tabTo(target, scrim, passing) {
        for (let i = 0; i < 30 && !target.activeFocus; ++i) {
            keyClick(Qt.Key_Tab)
            const item = window.activeFocusItem
            if (scrim && scrim.visible && contains(scrim.parent, item) && !contains(passing, item))
                road.fail("Tab reached " + (item.objectName || String(item)) + " under the scrim")
        }
        if (!target.activeFocus)
            road.fail("Tab never reached " + target.objectName)
    }

    function roadToTheConnection(data, power, hangPath, requestsBefore) {
        const page = name => findChild(window, name)
        const scrim = () => scrimOf(data.overlay)
        // The menu is made when first shown.
        const menuHidden = () => !findChild(window, "menuLayer") || !findChild(window, "menuLayer").visible
        const steps = [
            {name: "the page", until: () => page(data.page) && page(data.page).active, act: function() {
                if (data.refresh)
                    data.refresh(page(data.page))
            }},
            // Its load on its way (a blocking one runs its own event loop
            // from here on, and the road goes on inside it).
            {name: "the header beside the scrim",
             until: () => scrim() && scrim().visible && panel.requestCount(hangPath) > requestsBefore
                          && menuHidden(),
             act: function() {
                const header = part("headerRow")
                if (scrim().mapToItem(null, 0, 0).y < header.mapToItem(null, 0, 0).y + header.height)
                    road.fail("the scrim covers the header")
                if (data.keys) {
                    tabTo(part("menuButton"), scrim(), null)
                    keyClick(Qt.Key_Space)
                } else {
                    mouseClick(part("menuButton"))
                }
                if (!frame().showingMenu)
                    road.fail("the menu did not open while the page loaded")
            }},
            {name: "the menu", until: () => part("menuOverlay").x === 0, act: function() {
                if (data.keys) {
                    tabTo(part("connectButton"), null, null)
                    keyClick(Qt.Key_Space)
                } else {
                    mouseClick(part("connectButton"))
                }
            }},
            {name: "the connection page",
             until: () => page("subscriptionsPage").active && power() && power().visible && menuHidden(),
             act: function() {
                const ownScrim = scrimOf("subscriptionsLoadingOverlay")
                if (data.connectionHangs && !ownScrim.visible)
                    road.fail("the connection page's own load ended before the power button was pressed")
                if (data.keys) {
                    tabTo(power(), ownScrim, power())
                    keyClick(Qt.Key_Space)
                } else {
                    mouseClick(findChild(power(), data.empty ? "emptyPowerMouseArea" : "powerMouseArea"))
                }
            }},
            {name: "the disconnect",
             until: () => !service.isConnected && !page("subscriptionsPage").connectionBusy,
             act: function() {
                // No longer passing: the keys leave it while the scrim is up.
                if (data.connectionHangs && power().activeFocus)
                    road.fail("the power button kept the keys under the scrim")
            }}
        ]
        road.run(steps)
    }

    readonly property var pages: [
        {tag: "store", row: "storeButton", page: "storePage", overlay: "storeLoadingOverlay",
         hang: "/v1/public/subscribe/list", loaded: page => page.catalogPlanOptions.length > 0},
        {tag: "tickets", row: "ticketButton", page: "ticketPage", overlay: "ticketLoadingOverlay",
         hang: "/v1/public/ticket/list", loaded: page => ticket.hasFetchedTickets(-1, 1, 50)},
        {tag: "announcements", row: "announcementButton", page: "announcementPage",
         overlay: "announcementLoadingOverlay", hang: "/v1/public/announcement/list",
         loaded: page => announcement.hasFetchedPageAnnouncements && announcement.pageAnnouncementCount === 1},
        // Its refresh ends with the first list the store brings: both hang.
        {tag: "rewards", row: "rewardButton", page: "rewardPage", overlay: "rewardLoadingOverlay",
         hang: "/v1/public/subscribe/list", alsoHangs: "/v1/public/portal/payment-method",
         refresh: page => page.manualRefreshRewards(),
         loaded: page => page.rewardStorePlanReady},
        {tag: "connection, a card", row: "connectButton", page: "subscriptionsPage",
         overlay: "subscriptionsLoadingOverlay", connectionHangs: true,
         refresh: page => page.manualRefreshSubscriptions()},
        {tag: "connection, the empty state", row: "connectButton", page: "subscriptionsPage",
         overlay: "subscriptionsLoadingOverlay", connectionHangs: true, empty: true}
    ]

    function test_disconnectWhilePagesLoad_data() {
        const rows = []
        for (const page of pages) {
            rows.push(Object.assign({}, page, {tag: page.tag + ", by mouse", keys: false}))
            rows.push(Object.assign({}, page, {tag: page.tag + ", by keys", keys: true}))
        }
        return rows
    }

    function test_disconnectWhilePagesLoad(data) {
        openWindow()
        signInWithList()
        const url = String(subscribeHandler.getSubscription(0).url)
        const hangPath = data.connectionHangs ? listPath : data.hang
        const requestsBefore = panel.requestCount(hangPath)
        let power = firstCardPower
        if (data.empty) {
            // A connection that comes up before the list is read, as one
            // resumed at start: the page shows its empty state meanwhile.
            auth.logout()
            panel.injectFault(listPath, {stall: true, times: 1})
            verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
            tryVerify(() => panel.requestCount(listPath) > requestsBefore, 5000)
            connectThrough(url)
            compare(subscribeHandler.subscriptionCount, 0)
            power = () => findChild(window, "emptyPowerButton")
        } else {
            connectThrough(url)
            for (const path of [hangPath, data.alsoHangs].filter(path => path))
                panel.injectFault(path, data.connectionHangs ? {stall: true, times: 1} : {held: true, times: 1})
        }
        if (!data.connectionHangs) {
            mouseClick(part("menuButton"))
            tryCompare(part("menuOverlay"), "x", 0)
            mouseClick(part(data.row))
        }
        roadToTheConnection(data, power, hangPath, requestsBefore)
        tryVerify(() => road.done, 60000, "the road ended")
        compare(road.failures, [])
        verify(!service.isConnected)
        if (data.connectionHangs)
            return

        // Back on the page left while it loaded: it ends its load and shows
        // what it loaded.
        panel.clearFaults()
        const again = openSection(data.row, data.page)
        tryVerify(() => data.loaded(again) && !scrimOf(data.overlay).visible, 30000, "the page loaded")
    }
}
