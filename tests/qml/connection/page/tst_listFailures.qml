import QtQuick
import QtTest
import appclient

// A subscription list that could not be read: the last good list stays for
// this run, the connected card with it; without one, the page says the list
// could not be loaded and offers the refresh, never a purchase or a claim.
// A refused token on the list renews the session and asks once more.
SubscriptionsCase {
    id: testCase
    name: "ListFailures"

    readonly property string listPath: "/v1/public/user/subscribe"
    readonly property string contentPath: "/api/subscribe"
    readonly property string loginPath: "/v1/auth/login"
    readonly property string claimPath: "/v1/public/subscribe/claim_free"

    // A session as the start restores it: stored by a sign-in, read back.
    function restoreSession() {
        signIn()
        auth.initializeSession()
        verify(auth.isLoggedIn)
        verify(!subscribeHandler.hasFetchedNodes)
        panel.clearRequests()
    }

    function test_refreshFailingWhileConnectedKeepsTheCards() {
        signInWithList()
        clickPower(card(0))
        verify(service.isConnected)
        tryCompare(card(0), "connectInProgress", false, 3000 * testTimeFactor)
        verify(card(0).displayedConnected)

        panel.injectFault(contentPath, {status: 500, body: "busy"})
        page.manualRefreshSubscriptions()
        tryCompare(page, "manualRefreshInProgress", false, 10000)
        compare(page.fetchErrorMessage, "Failed to load data. Please try again.")
        verify(child(page, "fetchErrorText").visible)
        compare(subscribeHandler.subscriptionCount, 2)
        verify(child(page, "subscriptionCardsList").visible)
        verify(!child(page, "emptyStateFlickable").visible)

        // Still the connected card, and its button still disconnects.
        const connected = card(0)
        verify(connected.displayedConnected)
        compare(connected.statusText, "Connected")
        tryCompare(child(connected, "powerProgressRing"), "visible", false, 2000 * testTimeFactor)
        clickPower(connected)
        verify(!service.isConnected)
        compare(storeRequests.count, 0)
    }

    function test_failedListAtARestoredStart_data() {
        return [
            {tag: "server error", fault: {status: 500, body: {msg: "db down"}},
             line: "Server error, please try again later"},
            {tag: "connection reset", fault: {drop: true}, line: "Unable to connect to server"},
            {tag: "invalid JSON", fault: {body: "{\"msg\": \"succ"}, line: "Failed to load data. Please try again."},
            // A proxy's page: the platform's words, never the markup.
            {tag: "HTML error page", fault: {status: 404, contentType: "text/html",
                                              body: "<html><body><h1>404 Not Found</h1><hr>nginx</body></html>"}},
            {tag: "contents unreadable", path: contentPath, fault: {status: 503, body: "busy"},
             line: "Failed to load data. Please try again."},
        ]
    }

    function test_failedListAtARestoredStart(data) {
        restoreSession()
        makePage(true)
        panel.injectFault(data.path || listPath, data.fault)
        page.ensureSubscriptionsLoaded()
        tryVerify(function() { return page.fetchErrorMessage !== "" }, 10000)
        verify(!page.showingSubscriptionLoadingState)
        const line = page.fetchErrorMessage
        if (data.line)
            compare(line, data.line)
        else
            verify(line.indexOf("<") < 0 && line.indexOf("nginx") < 0, line)

        // Nothing is claimed about the account's plans.
        verify(child(page, "emptyStateFlickable").visible)
        compare(child(page, "emptyStatusText").text, "Your plans could not be loaded")
        verify(!child(page, "freeTimeButton").visible)
        compare(child(page, "emptyNodeSelectorLabel").text, "Try Again")
        compare(String(child(page, "emptyNodeSelectorIcon").source), "qrc:/icons/refresh.svg")
        page.claimFreePlan()
        compare(panel.requestCount(claimPath), 0)

        // The refresh it offers loads the list: clicked once it is laid
        // out, as it shows only now.
        panel.clearFaults()
        waitForRendering(page)
        mouseClick(child(page, "emptyNodeSelectorArea"))
        compare(storeRequests.count, 0)
        verify(page.manualRefreshInProgress)
        tryCompare(page, "manualRefreshInProgress", false, 10000)
        compare(subscribeHandler.subscriptionCount, 2)
        compare(page.fetchErrorMessage, "")
        verify(child(page, "subscriptionCardsList").visible)
    }

    function test_refusedTokenOnTheListIsRenewed() {
        restoreSession()
        makePage(true)
        panel.injectFault(listPath, {status: 401, body: {msg: "Invalid access token"}, times: 1})
        page.ensureSubscriptionsLoaded()
        tryCompare(subscribeHandler, "hasFetchedNodes", true, 10000)
        compare(subscribeHandler.subscriptionCount, 2)
        compare(panel.requestCount(loginPath), 1)
        const lists = panel.requests(listPath)
        compare(lists.length, 2)
        verify(lists[0].authorization !== lists[1].authorization)
        verify(!flash().active)
        compare(page.fetchErrorMessage, "")
        verify(auth.isLoggedIn)
    }
}
