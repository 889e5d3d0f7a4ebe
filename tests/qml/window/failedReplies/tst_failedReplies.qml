import QtQuick
import QtTest
import appclient
import "../../store"
import "../../harness/signIn.js" as SignIn

// Failed replies whose body carries no message of the panel (JSON without
// "msg", one holding a token, a 500 JSON body), across the pages' calls: each
// page shows a fixed text naming the failure, and neither a shown text nor a
// debug line nor log.txt holds the body or what it carries.
TestCase {
    id: testCase
    name: "FailedReplies"
    visible: true
    when: windowShown
    width: 400
    height: 760

    readonly property string leakedToken: "eyJhbGciOiJIUzI1NiJ9.eyJsZWFrIjoxfQ.c2lnbmVk"

    Component {
        id: loginComponent
        LoginView { anchors.fill: parent }
    }
    Component {
        id: registerComponent
        RegisterView { anchors.fill: parent }
    }
    Component {
        id: connectionComponent
        SubscriptionsPage { anchors.fill: parent; active: true }
    }
    Component {
        id: storeComponent
        StoreHost {}
    }
    Component {
        id: ticketComponent
        TicketPage { anchors.fill: parent; active: true }
    }
    Component {
        id: announcementComponent
        AnnouncementPage { anchors.fill: parent; active: true }
    }
    Component {
        id: rewardComponent
        RewardPage { anchors.fill: parent }
    }

    function init() {
        Translations.setLanguagePreference("en")
        output.clear()
        console.log("[capture] on")
    }

    function cleanup() {
        auth.logout()
        auth.resetRegistrationState()
        panel.reset()
        urlRecorder.clear()
    }

    // Each page's test runs over these bodies: the panel's envelope with an
    // empty "msg" (a "code" alone is no envelope of the panel's).
    function bodies() {
        return [
            {tag: "JSON without a message", status: 400, body: {code: 400, msg: "", data: {detail: "quota_7731"}},
             secret: "quota_7731"},
            {tag: "JSON with a token field", status: 400, body: {code: 400, msg: "", data: {token: leakedToken}},
             secret: leakedToken},
            {tag: "a 500 JSON body", status: 500, body: {code: 500, msg: "", data: {trace: "db.go:42"}},
             secret: "db.go:42"}
        ]
    }

    function fault(data, extra) {
        return Object.assign({status: data.status, body: data.body}, extra || {})
    }

    // The text of a failed reply that carried no message of the panel.
    function statusText(data) {
        return "The server answered with an error (HTTP " + data.status + ")"
    }

    // The same as the network layer words it for the pages: a server error
    // by its class.
    function shownText(data) {
        return data.status >= 500 ? "Server error, please try again later" : statusText(data)
    }

    // Every text in the window, popups included.
    function windowTexts() {
        const texts = []
        const walk = function(item) {
            if (typeof item.text === "string" && item.text !== "")
                texts.push(item.text)
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(testCase.Window.window.contentItem)
        return texts
    }

    function shows(text) {
        tryVerify(() => windowTexts().indexOf(text) >= 0, 10000, "the window shows " + text)
    }

    function verifyNothingLeaks(data) {
        const marks = [data.secret, "\"code\""]
        for (const text of windowTexts()) {
            for (const mark of marks)
                verify(text.indexOf(mark) < 0, "shown: " + text)
        }
        verify(output.debugText().indexOf("[capture] on") >= 0, "the capture hears the debug output")
        verify(output.logText().indexOf("request url: ") >= 0, "and log.txt")
        const written = output.debugText() + "\n" + output.logText()
        for (const mark of marks)
            verify(written.indexOf(mark) < 0, "written: " + mark)
    }

    function signIn() {
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
    }

    function test_accountViews_data() { return bodies() }
    function test_accountViews(data) {
        createTemporaryObject(loginComponent, testCase)
        panel.injectFault("/v1/auth/login", fault(data))
        verify(!SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        shows(shownText(data))
        verifyNothingLeaks(data)

        createTemporaryObject(registerComponent, testCase)
        panel.injectFault("/v1/common/send_code", fault(data))
        auth.sendVerificationCode("newcomer@nuvrel.dev")
        shows(shownText(data))
        verifyNothingLeaks(data)
    }

    function test_connectionPage_data() { return bodies() }
    function test_connectionPage(data) {
        const page = createTemporaryObject(connectionComponent, testCase)
        panel.injectFault("/v1/public/user/subscribe", fault(data))
        signIn()
        page.ensureSubscriptionsLoaded()
        shows(shownText(data))
        verifyNothingLeaks(data)

        // The free-plan claim of an account without a plan, and its flash.
        auth.logout()
        panel.clearFaults()
        panel.addAccount("no.plan@nuvrel.dev", "plan-less-1")
        verify(SignIn.signIn(testCase, auth, "no.plan@nuvrel.dev", "plan-less-1"))
        page.ensureSubscriptionsLoaded()
        tryCompare(subscribeHandler, "hasFetchedNodes", true, 10000)
        // The panel's own JSON refuses it, message or none.
        panel.injectFault("/v1/public/subscribe/claim_free", fault(data))
        page.claimFreePlan()
        shows(shownText(data))
        verifyNothingLeaks(data)
    }

    function test_store_data() { return bodies() }
    function test_store(data) {
        const host = createTemporaryObject(storeComponent, testCase)
        host.signInAndShow(testCase)

        panel.injectFault("/v1/public/subscribe/list", fault(data, {times: 1}))
        store.refreshStoreData()
        shows(shownText(data))
        verifyNothingLeaks(data)
        tryCompare(store, "isLoading", false, 10000)
        store.refreshStoreData()
        tryVerify(() => store.hasStoreData && !store.isLoading, 10000)
        host.waitForPreviews(testCase)

        // An order refused.
        panel.injectFault("/v1/public/order/purchase", fault(data, {times: 1}))
        host.pickRow(testCase, 0)
        mouseClick(host.drawerPart(testCase, "submitButton"))
        shows(shownText(data))
        verifyNothingLeaks(data)
        compare(host.page.paymentState, "failed")
        host.page.resetPaymentOverlay()
        host.drawer.close()
        tryCompare(host.drawer, "visible", false)

        // "Payment failed": the order's status cannot be had.
        panel.injectFault("/v1/public/order/detail", fault(data))
        host.pickRow(testCase, 0)
        mouseClick(host.drawerPart(testCase, "submitButton"))
        tryCompare(host.page, "paymentState", "waiting", 10000)
        shows(shownText(data))
        verifyNothingLeaks(data)
        host.page.resetPaymentOverlay()
    }

    function test_support_data() { return bodies() }
    function test_support(data) {
        signIn()
        panel.injectFault("/v1/public/ticket/list", fault(data))
        createTemporaryObject(ticketComponent, testCase)
        shows(shownText(data))
        verifyNothingLeaks(data)

        // The list reads well again, so the new ticket's own answer is the one told.
        panel.clearFaults()
        panel.injectFault("/v1/public/ticket/", fault(data))
        ticket.createTicket("Refund please", "The order was paid twice.")
        shows(shownText(data))
        verifyNothingLeaks(data)
    }

    function test_announcements_data() { return bodies() }
    function test_announcements(data) {
        signIn()
        panel.injectFault("/v1/public/announcement/list", fault(data))
        createTemporaryObject(announcementComponent, testCase)
        shows(shownText(data))
        verifyNothingLeaks(data)
    }

    function test_rewards_data() { return bodies() }
    function test_rewards(data) {
        signIn()
        const page = createTemporaryObject(rewardComponent, testCase)
        panel.injectFault("/v1/public/user/info", fault(data))
        page.active = true
        shows(shownText(data))
        verifyNothingLeaks(data)

        // The renewal the refused facts need gets such a reply.
        panel.injectFault("/v1/public/user/info", {status: 401, body: {msg: "Unauthorized"}})
        panel.injectFault("/v1/auth/login", fault(data))
        page.requestUserInfo()
        tryVerify(() => output.debugText().indexOf("reauthenticate error: " + statusText(data)) >= 0, 10000)
        shows(shownText(data))
        verifyNothingLeaks(data)

        // A redemption refused.
        panel.clearFaults()
        page.requestUserInfo()
        tryVerify(() => page.rewardStorePlanReady && store.hasBalancePaymentMethod, 10000)
        tryCompare(auth, "userBalance", 128, 10000)
        panel.injectFault("/v1/public/order/purchase", fault(data))
        mouseClick(findChild(page, "redeemButton"))
        const drawer = findChild(page, "redeemCheckoutDrawer")
        tryCompare(drawer, "opened", true)
        mouseClick(findChild(drawer.contentItem, "submitButton"))
        shows(shownText(data))
        verifyNothingLeaks(data)
    }
}
