import QtQuick
import QtTest
import appclient

// Without a usable subscription: the empty state's controls signed out and
// signed in, and the free-plan claim with each outcome as the page shows it.
SubscriptionsCase {
    id: testCase
    name: "EmptyState"

    readonly property string claimPath: "/v1/public/subscribe/claim_free"

    function signInWithoutPlan() {
        panel.addAccount("fresh@nuvrel.dev", "fresh-pass-1")
        signIn("fresh@nuvrel.dev", "fresh-pass-1")
        makePage(true)
        page.ensureSubscriptionsLoaded()
        tryCompare(subscribeHandler, "hasFetchedNodes", true, 10000)
        tryCompare(page, "showingSubscriptionLoadingState", false)
        compare(subscribeHandler.subscriptionCount, 0)
        // Its buttons show once the list is read: laid out with the next
        // frame.
        waitForRendering(page)
    }

    function claimButton() {
        const button = child(page, "freeTimeButton")
        // Shown once the list is read: it has no size until it is laid out,
        // and a click aimed at it then lands nowhere.
        tryVerify(() => button.width > 0 && button.height > 0)
        return button
    }

    function test_formatClaimRemaining_data() {
        return [
            {tag: "missing", seconds: undefined, text: "You can claim again in 1m."},
            {tag: "negative", seconds: -5, text: "You can claim again in 1m."},
            {tag: "1 s", seconds: 1, text: "You can claim again in 1m."},
            {tag: "60 s", seconds: 60, text: "You can claim again in 1m."},
            {tag: "61 s", seconds: 61, text: "You can claim again in 2m."},
            {tag: "3540 s", seconds: 3540, text: "You can claim again in 59m."},
            {tag: "3541 s", seconds: 3541, text: "You can claim again in 1h."},
            {tag: "3600 s", seconds: 3600, text: "You can claim again in 1h."},
            {tag: "3601 s", seconds: 3601, text: "You can claim again in 1h 1m."},
            {tag: "3660 s", seconds: 3660, text: "You can claim again in 1h 1m."},
            {tag: "90000 s", seconds: 90000, text: "You can claim again in 25h."},
        ]
    }

    function test_formatClaimRemaining(data) {
        makePage(true)
        compare(page.formatClaimRemaining(data.seconds), data.text)
    }

    function test_signedOutEveryControlAsksForSignIn() {
        makePage(true)
        compare(child(page, "emptyStatusText").text, "Not signed in")
        compare(child(page, "emptyNodeSelectorLabel").text, "Sign in")
        compare(String(child(page, "emptyNodeSelectorIcon").source), "qrc:/icons/lock.svg")
        const pulse = child(page, "emptyPowerPulse")
        mouseClick(child(page, "emptyPowerMouseArea"))
        verify(pulse.running)
        mouseClick(child(page, "emptyNodeSelectorArea"))
        mouseClick(claimButton())
        compare(loginRequests.count, 3)
        compare(storeRequests.count, 0)
        compare(panel.requestCount(claimPath), 0)
    }

    function test_claimGrantsAPlanAndTheCardsFollow() {
        signInWithoutPlan()
        compare(child(page, "emptyStatusText").text, "No active plan")
        compare(child(page, "emptyNodeSelectorLabel").text, "Purchase Plan")
        mouseClick(child(page, "emptyNodeSelectorArea"))
        compare(storeRequests.count, 1)

        mouseClick(claimButton())
        tryCompare(page, "claimFreeInProgress", false)
        compare(panel.requestCount(claimPath), 1)
        verify(flash().active)
        verify(flash().success)
        compare(flash().title, "Free plan claimed")
        compare(flash().message, "Your free plan is ready. Choose a route and connect.")
        tryCompare(subscribeHandler, "subscriptionCount", 1, 10000)
        tryCompare(child(page, "subscriptionCardsList"), "visible", true)

        // Claiming again names the wait.
        page.claimFreePlan()
        tryCompare(page, "claimFreeInProgress", false)
        compare(flash().title, "Free plan unavailable")
        verify(/^You can claim again in \d+h/.test(flash().message), flash().message)
    }

    function test_claimOutcomes_data() {
        return [
            {tag: "refused without a time", body: {msg: "success", data: {success: false}},
             title: "Free plan unavailable",
             message: "Free plan time can only be claimed when you do not have an active plan."},
            {tag: "time named in words", body: {msg: "Please wait 120 seconds"},
             title: "Free plan unavailable", message: "You can claim again in 2m."},
            {tag: "panel's own words", body: {msg: "Claims are <i>paused</i>"},
             title: "Claim failed", message: "Claims are <i>paused</i>"},
            {tag: "feature off", body: {msg: "Feature not enabled"}, title: "Claim failed",
             message: "Free plan time can only be claimed when you do not have an active plan."},
            {tag: "expired sign-in", status: 401, body: {msg: "Unauthorized"},
             title: "Something went wrong", message: "Please refresh this page and try again."},
        ]
    }

    function test_claimOutcomes(data) {
        signInWithoutPlan()
        panel.injectFault(claimPath, {status: data.status || 200, body: data.body})
        page.claimFreePlan()
        tryCompare(page, "claimFreeInProgress", false)
        verify(flash().active)
        verify(!flash().success)
        compare(flash().title, data.title)
        compare(flash().message, data.message)
        compare(child(flash(), "flashText").textFormat, Text.PlainText)
        verify(auth.isLoggedIn)
    }

    // An answer that tells nothing: the claim is named in the notice look,
    // never beside a failure, with Check Again in place of Claim, which
    // reads and never claims, the keys staying on it; once the panel can no
    // longer act on the claim, a read that finds no new plan says it was
    // not claimed, and Claim is offered again with the keys.
    function test_aClaimOfUnknownOutcomeIsHeld_data() {
        return [{tag: "light", dark: false}, {tag: "dark", dark: true}]
    }
    function test_aClaimOfUnknownOutcomeIsHeld(data) {
        Theme.darkMode = data.dark
        signInWithoutPlan()
        panel.injectFault(claimPath, {body: {msg: ""}})
        page.claimFreePlan()
        tryCompare(page, "claimFreeInProgress", false)
        verify(flash().notice)
        compare(flash().title, "Outcome unknown")
        compare(flash().message, Translations.t("error_outcome_unknown"))
        const note = child(page, "heldClaimNote")
        tryCompare(note, "visible", true)
        verify(!child(page, "freeTimeButton").visible)
        compare(page.fetchErrorMessage, "")

        const button = findChild(note, "heldChangeCheckButton")
        for (let tab = 0; tab < 12 && !button.activeFocus; ++tab)
            keyClick(Qt.Key_Tab)
        verify(button.activeFocus, "Check Again is reached by keys")
        const listPath = "/v1/public/user/subscribe"
        for (let press = 0; press < 2; ++press) {
            const reads = panel.requestCount(listPath)
            keyClick(Qt.Key_Return)
            tryVerify(() => panel.requestCount(listPath) === reads + 1 && subscribeHandler.freeClaim.state === "held")
            verify(button.activeFocus, "the keys stay on Check Again")
            compare(note.detail, Translations.t("error_outcome_unknown"))
        }
        compare(panel.requestCount(claimPath), 1)

        panel.clearFaults()
        panel.advanceHeldClock(120000)
        tryCompare(note, "visible", false)
        compare(flash().title, "Claim failed")
        compare(flash().message, "The free plan was not claimed. Please try again.")
        tryCompare(child(page, "freeTimeButton"), "visible", true)
        tryVerify(() => child(page, "freeTimeButton").activeFocus, 1000, "the keys go on to Claim")
        compare(panel.requestCount(claimPath), 1)
        Theme.darkMode = false
    }

    // A claim whose answer is lost after the panel granted it is settled by
    // reading the plans: the new one is found and told as claimed.
    function test_claimWhoseAnswerIsLost() {
        signInWithoutPlan()
        panel.dropAfterActing(claimPath, 1)
        page.claimFreePlan()
        tryCompare(page, "claimFreeInProgress", false)
        compare(panel.requestCount(claimPath), 1)
        verify(flash().active)
        compare(flash().title, "Free plan claimed")
        tryCompare(subscribeHandler, "subscriptionCount", 1, 10000)
    }

    function test_claimButtonIdleWhileInactiveOrBusy() {
        signInWithoutPlan()
        const button = claimButton()
        page.active = false
        verify(!button.enabled)
        tryCompare(button, "opacity", 0.68, 1000 * testTimeFactor)
        mouseClick(button)
        compare(panel.requestCount(claimPath), 0)
        page.active = true
        page.claimFreeInProgress = true
        compare(child(page, "freeTimeLabel").text, "Processing...")
        verify(child(page, "freeTimeBusy").visible)
        mouseClick(button)
        compare(panel.requestCount(claimPath), 0)
        page.claimFreeInProgress = false

        // A press released outside starts nothing.
        mousePress(button, 20, 20)
        mouseMove(button, 20, -200)
        mouseRelease(button, 20, -200)
        compare(panel.requestCount(claimPath), 0)
    }

    function test_loadingStateMakesTheActionsWait() {
        signIn()
        makePage(true)
        page.pendingInitialSubscriptionLoad = true
        verify(page.showingSubscriptionLoadingState)
        page.handleEmptyStateAction()
        compare(storeRequests.count, 0)
        compare(loginRequests.count, 0)
        page.pendingInitialSubscriptionLoad = false
    }
}
