import QtQuick
import QtTest
import appclient

// The page's frame: the deferred first load, pull to refresh, failed loads,
// the loading overlay and the reset on sign-out.
SubscriptionsCase {
    id: testCase
    name: "SubscriptionsFrame"

    readonly property string listPath: "/v1/public/user/subscribe"

    function overlay() {
        return child(page, "subscriptionsLoadingOverlay")
    }

    function test_firstShowingLoadsOnce280msLater() {
        signIn()
        makePage(false)
        panel.clearRequests()
        page.active = true
        verify(page.pendingInitialSubscriptionLoad)
        verify(page.showingSubscriptionLoadingState)
        // A second showing within the delay starts it over: still one request.
        page.ensureSubscriptionsLoaded()
        compare(panel.requestCount(listPath), 0)
        tryCompare(subscribeHandler, "hasFetchedNodes", true, 10000)
        compare(panel.requestCount(listPath), 1)
        verify(!page.pendingInitialSubscriptionLoad)
        verify(!page.showingSubscriptionLoadingState)
        compare(child(page, "subscriptionCardsList").visible, true)
        compare(child(page, "emptyStateFlickable").visible, false)

        // Shown again with the list held: no request, no overlay.
        page.active = false
        page.active = true
        verify(!page.pendingInitialSubscriptionLoad)
        verify(!page.showingSubscriptionLoadingState)
        compare(panel.requestCount(listPath), 1)
    }

    function test_leavingWithinTheDelaySendsNothing() {
        signIn()
        makePage(false)
        panel.clearRequests()
        page.active = true
        const timer = child(page, "deferredSubscriptionRefreshTimer")
        verify(timer.running)
        page.active = false
        verify(!timer.running)
        verify(!page.pendingInitialSubscriptionLoad)
        verify(!page.showingSubscriptionLoadingState)
        compare(panel.requestCount(listPath), 0)
    }

    function test_noLoadWhileSignedOut() {
        makePage(true)
        page.ensureSubscriptionsLoaded()
        verify(!page.pendingInitialSubscriptionLoad)
        verify(!page.showingSubscriptionLoadingState)
        compare(child(page, "emptyStateFlickable").visible, true)
        compare(child(page, "subscriptionCardsList").visible, false)
        page.manualRefreshSubscriptions()
        verify(!page.manualRefreshInProgress)
    }

    function test_failedLoads_data() {
        return [
            {tag: "failure without a message", fault: {body: {msg: ""}}, line: "Failed to load data. Please try again."},
            {tag: "panel's own words", fault: {body: {msg: "Panel is resting <b>now</b>"}}, line: "Panel is resting <b>now</b>"},
            {tag: "server error", fault: {status: 502, body: "busy"}, line: "Server error, please try again later"},
        ]
    }

    function test_failedLoads(data) {
        signIn()
        makePage(true)
        panel.injectFault(listPath, data.fault)
        page.ensureSubscriptionsLoaded()
        tryCompare(page, "fetchErrorMessage", data.line, 10000)
        const line = child(page, "fetchErrorText")
        verify(line.visible)
        compare(line.textFormat, Text.PlainText)
        verify(!page.pendingInitialSubscriptionLoad)
        verify(!page.showingSubscriptionLoadingState)
        compare(child(page, "emptyStateFlickable").visible, true)

        // A later success takes the line away.
        panel.clearFaults()
        page.manualRefreshSubscriptions()
        verify(page.manualRefreshInProgress)
        tryCompare(page, "manualRefreshInProgress", false, 10000)
        compare(page.fetchErrorMessage, "")
        verify(!line.visible)
        compare(subscribeHandler.subscriptionCount, 2)
    }

    function test_expiredSignInIsAToastNotALine() {
        signIn()
        makePage(true)
        page.fetchErrorMessage = "an older failure"
        panel.injectFault(listPath, {status: 401, body: {msg: "Unauthorized"}})
        subscribeHandler.fetchNodes()
        tryCompare(flash(), "active", true, 10000)
        compare(flash().title, "Something went wrong")
        compare(flash().message, "Please refresh this page and try again.")
        verify(!flash().success)
        compare(page.fetchErrorMessage, "")
        verify(auth.isLoggedIn)
        compare(loginRequests.count, 0)
    }

    // A load started elsewhere covers the page until it ends, and a pull
    // meanwhile joins it instead of sending another request.
    function test_pullJoinsARunningLoad() {
        signIn()
        makePage(false)
        panel.injectFault(listPath, {held: true, times: 1, body: {msg: "success", data: {list: []}}})
        panel.clearRequests()
        verify(subscribeHandler.fetchNodes())
        verify(page.showingSubscriptionLoadingState)
        page.active = true
        page.manualRefreshSubscriptions()
        verify(page.manualRefreshInProgress)
        tryVerify(() => panel.heldAnswerCount() === 1)
        panel.releaseHeldAnswers()
        tryCompare(page, "manualRefreshInProgress", false, 10000)
        // Nor does the showing's own deferred load go out once it is over.
        tryCompare(child(page, "deferredSubscriptionRefreshTimer"), "running", false, 10000)
        compare(panel.requestCount(listPath), 1)
        verify(!page.showingSubscriptionLoadingState)
    }

    function test_pullIsOffWhileThePickerIsOpenOrAClaimRuns() {
        signInWithList()
        const pull = child(page, "subscriptionsPullToRefresh")
        verify(pull.enabled)
        compare(pull.targetFlickable, child(page, "subscriptionCardsList"))
        page.openNodePicker(0, subscriptionUrl(0))
        verify(!pull.enabled)
        page.closeNodePicker()
        verify(pull.enabled)
        page.claimFreeInProgress = true
        verify(!pull.enabled)
        page.claimFreeInProgress = false
        page.active = false
        verify(!pull.enabled)
    }

    function test_signingOutClearsEverything() {
        signIn()
        makePage(true)
        panel.injectFault(listPath, {held: true, times: 1, body: {msg: "success", data: {list: []}}})
        page.ensureSubscriptionsLoaded()
        page.fetchErrorMessage = "left over"
        page.claimFreeInProgress = true
        tryVerify(function() { return subscribeHandler.isLoading }, 5000)
        page.manualRefreshInProgress = true
        auth.logout()
        verify(!page.pendingInitialSubscriptionLoad)
        verify(!page.manualRefreshInProgress)
        verify(!page.claimFreeInProgress)
        compare(page.fetchErrorMessage, "")
        verify(!page.showingSubscriptionLoadingState)
        compare(child(page, "emptyStateFlickable").visible, true)
        verify(!child(overlay(), "overlayLayer").visible)
    }
}
