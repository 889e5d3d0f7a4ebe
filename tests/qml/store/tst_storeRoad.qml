import QtQuick
import QtTest
import appclient
import "localPanel.js" as LocalPanel
import "../harness/windowKit.js" as WindowKit
import "../harness/signIn.js" as SignIn

// The road of a purchase in the real window, as a user takes it: open the
// store from the side menu, pick a plan, apply a coupon, buy, pay on the
// stand-in's checkout page in the "browser", and see the subscription that
// the order bought, then extended. And the window resized after a sign-out
// that emptied the closed checkout drawer's payment rows.
TestCase {
    id: testCase
    name: "StoreRoad"
    when: windowShown
    visible: true

    Component {
        id: windowComponent
        Main {}
    }

    property var window: null

    function initTestCase() {
        panel.reset()
        panel.setAnnouncements([])
        LocalPanel.useLocalUpdatePage(testCase)
        // For every case of the file.
        window = windowComponent.createObject(testCase)
        tryVerify(() => versionChecker.canUseApp, 10000)
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        tryVerify(() => !findChild(window.contentItem, "loadingOverlay").active, 10000)
    }

    function cleanupTestCase() {
        auth.logout()
        window.destroy()
    }

    // The side menu lies in the pop-up layer, out of the window's items
    // while closed.
    function part(name) {
        const found = findChild(window.contentItem, name) || findChild(window, name)
        verify(found, name)
        return found
    }

    function purchaseDrawer() {
        const page = storePage()
        for (let i = 0; i < page.data.length; ++i) {
            if (page.data[i].objectName === "purchaseDrawer")
                return page.data[i]
        }
        return null
    }

    function drawerPart(name) {
        const found = findChild(purchaseDrawer().contentItem, name)
        verify(found, name)
        return found
    }

    function storePage() {
        return part("storePage")
    }

    // A plain GET, as the browser would send it.
    function httpGet(url) {
        let done = false
        let body = ""
        const request = new XMLHttpRequest()
        request.onreadystatechange = () => {
            if (request.readyState === XMLHttpRequest.DONE) {
                body = request.responseText
                done = true
            }
        }
        request.open("GET", url)
        request.send()
        tryVerify(() => done, 5000, "GET " + url)
        return body
    }

    // Pays on the checkout page the app handed to the browser: follows its
    // "Pay" link.
    function payInBrowser(checkoutUrl) {
        const page = httpGet(checkoutUrl)
        const link = /href="([^"]*result=paid[^"]*)"/.exec(page)
        verify(link, "the page has a Pay link")
        const confirmation = httpGet(panel.baseUrl + link[1].replace(/&amp;/g, "&"))
        verify(confirmation.indexOf("Payment received") !== -1)
    }

    function openStoreFromMenu() {
        WindowKit.waitUntilNoPageLoads(testCase, window)
        mouseClick(part("menuButton"))
        const row = part("storeButton")
        tryVerify(() => part("menuOverlay").x === 0)
        mouseClick(row)
        // The store's page is made when it is first shown.
        tryVerify(() => {
            const page = findChild(window.contentItem, "storePage")
            return page !== null && page.active
        })
        tryVerify(() => part("menuOverlay").x === -part("menuOverlay").width, 2000 * testTimeFactor, "the menu has gone")
        tryVerify(() => store.hasStoreData && storePage().catalogPlanOptions.length > 0, 10000)
        // The rows are laid out on the next frame; a click before it lands
        // where they are not yet.
        waitForRendering(storePage())
    }

    function buy(rowIndex, coupon) {
        const page = storePage()
        urlRecorder.clear()
        const row = findChild(page, "planRow" + rowIndex)
        mouseClick(row)
        const drawer = purchaseDrawer()
        tryVerify(() => drawer.opened)
        tryVerify(() => !page.previewLoading)
        if (coupon) {
            const field = drawerPart("couponField")
            // Keys go to the window that has the focus.
            window.requestActivate()
            tryVerify(() => window.active)
            mouseClick(field)
            tryVerify(() => field.activeFocus)
            for (const character of coupon)
                keyClick(character)
            compare(field.text, coupon)
            mouseClick(drawerPart("applyCouponButton"))
            tryCompare(page, "appliedCoupon", coupon)
        }
        const total = findChild(drawerPart("totalRow"), "figureText").text
        mouseClick(drawerPart("submitButton"))
        tryCompare(page, "paymentState", "waiting", 10000)
        verify(part("paymentOverlayLayer").visible)
        verify(!part("menuButton").enabled)
        compare(urlRecorder.count, 1)
        payInBrowser(urlRecorder.last.toString())
        // The next poll, at most one interval on, sees the payment.
        tryCompare(page, "paymentState", "success", 10000)
        mouseClick(part("paymentOkButton"))
        verify(!part("paymentOverlayLayer").visible)
        verify(part("menuButton").enabled)
        return total
    }

    function signOutFromMenu() {
        mouseClick(part("menuButton"))
        tryVerify(() => part("menuOverlay").x === 0)
        mouseClick(part("logoutButton"))
        tryVerify(() => !auth.isLoggedIn)
    }

    function test_resizeAfterSignOutUnderAClosedDrawer() {
        openStoreFromMenu()
        mouseClick(findChild(storePage(), "planRow0"))
        const drawer = purchaseDrawer()
        tryVerify(() => drawer.opened)
        tryVerify(() => !storePage().previewLoading)
        // A press on the dimmed window above the sheet closes it.
        mouseClick(window.contentItem, window.width / 2, 20)
        tryVerify(() => !drawer.visible)
        signOutFromMenu()
        compare(store.paymentMethodNames.length, 0)
        for (const size of [[480, 880], [360, 560], [420, 760]]) {
            window.width = size[0]
            window.height = size[1]
            tryVerify(() => window.contentItem.width === size[0], 2000 * testTimeFactor, "resized to " + size[0])
        }
        compare(part("mainContent").authPage, "login")

        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        WindowKit.waitUntilNoPageLoads(testCase, window)
    }

    function ownedPlan(planId) {
        for (let i = 0; i < subscribeHandler.subscriptionCount; ++i) {
            const item = subscribeHandler.getSubscription(i)
            if (item.subscribe_id === planId)
                return item
        }
        return null
    }

    function expirySeconds(item) {
        return item.expire_time > 99999999999 ? item.expire_time / 1000 : item.expire_time
    }

    function test_buyThenRenewWithCoupon() {
        openStoreFromMenu()
        verify(ownedPlan(1) === null)

        // A first month of Basic: a new subscription with its nodes.
        compare(buy(0), "¥15.00")
        tryVerify(() => ownedPlan(1) !== null, 10000, "the bought plan is listed")
        const bought = expirySeconds(ownedPlan(1))
        const now = Date.now() / 1000
        verify(Math.abs(bought - (now + 30 * 86400)) < 600)

        // Three more months with SAVE10: the same subscription, extended.
        compare(buy(1, "SAVE10"), "¥38.47")
        tryVerify(() => ownedPlan(1) && expirySeconds(ownedPlan(1)) > bought, 10000, "the plan is extended")
        verify(Math.abs(expirySeconds(ownedPlan(1)) - (bought + 90 * 86400)) < 5)
        const renewal = panel.requests("/v1/public/order/renewal")
        compare(renewal.length, 1)
        compare(JSON.parse(renewal[0].body).coupon, "SAVE10")
    }
}
