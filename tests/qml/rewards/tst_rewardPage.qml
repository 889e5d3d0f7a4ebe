import QtQuick
import QtTest
import appclient
import "../harness/signIn.js" as SignIn

// The rewards page against the real account and store handlers and the
// stand-in's shop: the demo account holds 128.00 and the invite code
// NUVDEMO8; the catalogue's first plan is "Basic" at 15.00 a month, and a
// balance payment method is on offer.
TestCase {
    id: testCase
    name: "RewardPage"
    visible: true
    when: windowShown
    width: 400
    height: 760

    readonly property string checkoutPath: "/v1/public/portal/order/checkout"

    Component {
        id: pageComponent
        RewardPage {
            width: testCase.width
            height: testCase.height
        }
    }

    Component {
        id: frameComponent
        MainView {
            width: testCase.width
            height: testCase.height
        }
    }

    // Reads the clipboard back.
    TextEdit {
        id: pasteTarget
        width: 1
        height: 1
    }

    SignalSpy {
        id: loginSpy
        signalName: "loginRequested"
    }

    // Run once from inside a blocking call: what happens while a reply is
    // still awaited.
    property var whileWaiting: null

    Timer {
        id: waitingTimer
        interval: 5
        repeat: true
        // Runs whileWaiting once the stand-in holds an answer, then lets the
        // answers go.
        onTriggered: {
            if (panel.heldAnswerCount() === 0)
                return
            stop()
            const step = testCase.whileWaiting
            testCase.whileWaiting = null
            if (step)
                step()
            panel.releaseHeldAnswers()
        }
    }

    property var page: null

    function initTestCase() {
        // The checkout's return address comes from the version document.
        versionChecker.checkMinimumSupportedVersion()
        tryCompare(versionChecker, "canUseApp", true, 5000)
    }

    function init() {
        Translations.setLanguagePreference("en")
        urlRecorder.clear()
        page = createTemporaryObject(pageComponent, testCase)
        loginSpy.clear()
        loginSpy.target = page
    }

    function cleanup() {
        Theme.darkMode = false
        waitingTimer.stop()
        whileWaiting = null
        auth.logout()
        panel.reset()
        urlRecorder.clear()
        urlRecorder.failing = false
    }

    function child(name) {
        const found = findChild(page, name)
        verify(found, "no " + name)
        return found
    }

    function drawer() { return child("redeemCheckoutDrawer") }

    function option() {
        const found = findChild(page, "optionButton")
        return {label: findChild(found, "optionLabel").text, cost: findChild(found, "optionCost").text}
    }

    // Signs in with the stand-in answering the user facts with this balance
    // (in cents), and shows the page once the plan and the points are in.
    function showSignedIn(email, password, balanceCents) {
        if (balanceCents !== undefined)
            panel.injectFault("/v1/public/user/info", {body: {msg: "success",
                                                              data: {balance: balanceCents, refer_code: "NUVDEMO8"}}})
        verify(SignIn.signIn(testCase, auth, email, password))
        page.active = true
        tryVerify(() => page.rewardStorePlanReady && store.hasBalancePaymentMethod, 5000)
        tryCompare(auth, "userReferCode", "NUVDEMO8", 5000)
        panel.clearFaults()
    }

    function redeemPress() {
        mouseClick(child("redeemButton"))
    }

    function flashShows(title, message) {
        const flash = child("redeemFlash")
        tryCompare(flash, "active", true)
        compare(flash.title, title)
        compare(flash.message, message)
    }

    // Each part of a column of the page lies below the one before, inside
    // the column; the same for the columns within.
    function verifyStacked(column, where) {
        let bottom = 0
        for (let i = 0; i < column.children.length; ++i) {
            const part = column.children[i]
            if (!part.visible || part.height === 0)
                continue
            const name = where + "/" + (part.objectName || i)
            verify(part.y >= bottom - 0.5, name + " at " + part.y + " overlaps what ends at " + bottom)
            bottom = part.y + part.height
            if (String(part).indexOf("QQuickColumn") === 0)
                verifyStacked(part, name)
        }
        verify(bottom <= column.height + 0.5, where + " ends at " + column.height + ", its parts at " + bottom)
    }

    // The page in the window's frame, shown for the first time: laid out
    // as on any later showing, whatever the state and the language.
    function test_laidOutAtFirstSight_data() {
        return [
            {tag: "signed out, en", language: "en", signIn: false},
            {tag: "signed out, zh", language: "zh", signIn: false},
            {tag: "signed in, en", language: "en", signIn: true},
            {tag: "signed in, zh", language: "zh", signIn: true},
        ]
    }
    function test_laidOutAtFirstSight(data) {
        Translations.setLanguagePreference(data.language)
        if (data.signIn)
            verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        const frame = createTemporaryObject(frameComponent, testCase)
        frame.clearAuthPage()
        frame.currentSection = 3
        tryVerify(() => findChild(frame, "rewardPage") !== null)
        const shown = findChild(frame, "rewardPage")
        if (data.signIn)
            tryVerify(() => shown.rewardStorePlanReady && auth.hasUserInfo && !store.isLoading, 10000)
        waitForRendering(shown)
        verifyStacked(findChild(shown, "rewardContent"), "rewardContent")
    }

    // Rewards loads the store's lists first; the store page, made when first
    // shown after that, prices its rows with their discounts, chooses a
    // payment method and lets the plan be bought.
    function test_theStoreOpenedAfterRewardsIsWhole() {
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        const frame = createTemporaryObject(frameComponent, testCase)
        frame.clearAuthPage()
        frame.currentSection = 3
        tryVerify(() => findChild(frame, "rewardPage") !== null)
        tryVerify(() => findChild(frame, "rewardPage").rewardStorePlanReady && store.hasStoreData
                  && !store.isLoading, 10000)
        verify(findChild(frame, "storePage") === null, "the store page is not made yet")

        frame.currentSection = 1
        tryVerify(() => findChild(frame, "storePage") !== null)
        const storeView = findChild(frame, "storePage")
        tryVerify(() => storeView.catalogPlanOptions.length > 0 && findChild(storeView, "planRow1") !== null)
        const row = findChild(storeView, "planRow1")
        tryCompare(findChild(row, "planPrice"), "text", "¥42.75", 10000)
        verify(findChild(row, "planStruckPrice").visible)
        compare(findChild(row, "planStruckPrice").text, "¥45.00")

        waitForRendering(storeView)
        mouseClick(row)
        let sheet = null
        for (let i = 0; i < storeView.data.length; ++i) {
            if (storeView.data[i].objectName === "purchaseDrawer")
                sheet = storeView.data[i]
        }
        tryVerify(() => sheet.opened)
        tryCompare(storeView, "previewLoading", false)
        compare(sheet.selectedPaymentIndex, 0)
        verify(findChild(sheet.contentItem, "submitButton").enabled)
        compare(findChild(findChild(sheet.contentItem, "totalRow"), "figureText").text, "¥42.75")
    }

    function test_signedOutShowsPlaceholdersAndAsksForSignIn() {
        page.active = true
        compare(child("inviteTitle").text, "Please log in")
        verify(child("inviteHint").visible)
        compare(child("inviteActionButton").text, "Log In")
        compare(child("pointsValue").text, "Log in to view your reward points.")
        compare(option(), {label: "--", cost: "--"})
        compare(child("redeemButton").text, "Redeem")
        verify(child("inviteActionButton").enabled && child("redeemButton").enabled)

        panel.clearRequests()
        mouseClick(child("inviteActionButton"))
        redeemPress()
        compare(loginSpy.count, 2)
        verify(!drawer().visible)
        compare(panel.requestCount("/v1/public/user/info") + panel.requestCount("/v1/public/subscribe/list"), 0)
    }

    function test_copiesTheInviteCode() {
        showSignedIn(panel.demoEmail, panel.demoPassword)
        compare(child("inviteCodeText").text, "NUVDEMO8")
        mouseClick(child("inviteActionButton"))
        compare(child("inviteActionButton").text, "Copied")
        pasteTarget.text = ""
        pasteTarget.paste()
        compare(pasteTarget.text, "NUVDEMO8")
        tryCompare(child("inviteActionButton"), "text", "Share Now", 3000 * testTimeFactor)
    }

    function test_pointsAndThePlanOnOffer() {
        showSignedIn(panel.demoEmail, panel.demoPassword)
        tryCompare(child("pointsValue"), "text", "128.00")
        compare(option(), {label: "Monthly Pass", cost: "15 points"})
        Translations.setLanguagePreference("zh")
        compare(option(), {label: "月卡", cost: "15 积分"})
    }

    function test_planLabels_data() {
        return [
            {tag: "month any case", unit: "MONTH", language: "en", label: "Monthly Pass"},
            {tag: "month in Chinese", unit: "月", language: "zh-Hant", label: "Monthly Pass"},
            {tag: "year", unit: "Year", language: "en", label: "1 yr"},
            {tag: "year in Chinese", unit: "year", language: "zh", label: "1年"},
            {tag: "unknown unit", unit: " quarter ", language: "en", label: "1 quarter"},
            {tag: "no unit", unit: "", language: "en", label: "1 "},
            {tag: "no unit in Chinese", unit: "", language: "zh", label: "1"}
        ]
    }
    function test_planLabels(data) {
        compare(page.planOptionTitle(1, data.unit, data.language), data.label)
    }

    function test_tooFewPointsOpenNothing_data() {
        return [
            {tag: "none at all", balance: 0, opens: false},
            {tag: "a cent short", balance: 1499, opens: false},
            {tag: "exactly the cost", balance: 1500, opens: true}
        ]
    }
    function test_tooFewPointsOpenNothing(data) {
        showSignedIn(panel.demoEmail, panel.demoPassword, data.balance)
        tryCompare(auth, "userBalance", data.balance / 100)
        compare(child("pointsValue").text, (data.balance / 100).toFixed(2))
        panel.clearRequests()
        redeemPress()
        if (data.opens) {
            tryCompare(drawer(), "opened", true)
            verify(drawer().canSubmit)
            return
        }
        verify(!drawer().visible)
        flashShows("Redemption failed", "Insufficient balance")
        compare(child("redeemButton").text, "Insufficient balance")
        tryCompare(child("redeemButton"), "text", "Redeem", 3000 * testTimeFactor)
        compare(panel.requestCount("/v1/public/order/purchase") + panel.requestCount("/v1/public/order/renewal"), 0)
    }

    function test_redemptionPaidFromTheBalance() {
        showSignedIn(panel.demoEmail, panel.demoPassword)
        tryCompare(auth, "userBalance", 128)
        redeemPress()
        tryCompare(drawer(), "opened", true)
        panel.clearRequests()
        mouseClick(findChild(drawer().contentItem, "submitButton"))
        tryCompare(drawer(), "visible", false)
        verify(!page.redeemCheckoutInProgress)
        flashShows("Redeemed", "Your subscription was redeemed. Refreshing your plan now...")
        compare(panel.requestCount(checkoutPath), 1)
        tryCompare(auth, "userBalance", 113, 5000)
        tryVerify(() => panel.requestCount("/v1/public/user/subscribe") > 0, 5000, "the plan list is fetched again")
        compare(urlRecorder.count, 0)
    }

    // A redemption the panel answers with a payment page ends all the same;
    // only a web page goes to the browser, and one that nothing opens is
    // shown to be copied.
    function test_redemptionAnsweredWithAPaymentPage_data() {
        return [
            {tag: "web page", url: "http://127.0.0.1/pay?order_no=R1", opened: true, open: false,
             title: "Payment in progress", message: "Opening the payment page...", error: ""},
            {tag: "not a web page", url: "file:///etc/passwd", opened: false, open: true,
             title: "Redemption failed", message: "Checkout link is unavailable. Please try again.",
             error: "Checkout link is unavailable. Please try again."},
            {tag: "nothing opens it", url: "http://127.0.0.1/pay?order_no=R1", failing: true, opened: false,
             open: false, title: "", message: "", error: ""},
            // The link rule opens neither; a gateway's page that only reads
            // loosely is shown to be copied, one that hides where it leads is not.
            {tag: "a raw bar in the query", url: "http://127.0.0.1/pay?items=1|2", shown: true, opened: false,
             open: false, title: "", message: "", error: ""},
            {tag: "user information", url: "https://nuvrel.com@evil.example/pay", opened: false, open: false,
             title: "Redemption failed", message: Translations.t("link_misleading_message"), error: ""}
        ]
    }
    function test_redemptionAnsweredWithAPaymentPage(data) {
        showSignedIn(panel.demoEmail, panel.demoPassword)
        tryCompare(auth, "userBalance", 128)
        panel.injectFault(checkoutPath, {body: {msg: "success", data: {type: "url", checkout_url: data.url}}})
        urlRecorder.failing = data.failing === true
        redeemPress()
        tryCompare(drawer(), "opened", true)
        mouseClick(findChild(drawer().contentItem, "submitButton"))
        tryVerify(() => panel.requestCount(checkoutPath) === 1 && !page.redeemCheckoutInProgress, 5000)
        tryCompare(drawer(), "visible", data.open)
        if (data.title !== "")
            flashShows(data.title, data.message)
        else
            verify(!child("redeemFlash").active)
        compare(page.redeemDrawerErrorMessage, data.error)
        compare(urlRecorder.count, data.opened ? 1 : 0)
        if (data.opened)
            compare(String(urlRecorder.last), data.url)
        const unopened = child("redeemUnopenedLink")
        compare(unopened.visible, data.failing === true || data.shown === true)
        if (data.shown)
            compare(findChild(unopened, "linkAddressText").text, data.url)
        if (data.failing) {
            compare(findChild(unopened, "linkAddressText").text, data.url)
            // Signing out leaves no address of the last user behind.
            auth.logout()
            verify(!unopened.visible)
        }
    }

    // A redemption whose answer is lost after the balance paid it, and
    // whose order cannot be read: not told as failed; the points and the
    // plan are read again and show what the panel holds. Redeem is held, the
    // redemption named with Check Again beside it, as in the drawer, which
    // reads the order and never pays again.
    function test_redemptionWhoseOutcomeIsUnknown() {
        showSignedIn(panel.demoEmail, panel.demoPassword)
        tryCompare(auth, "userBalance", 128)
        panel.dropAfterActing(checkoutPath, 1)
        panel.injectFault("/v1/public/order/detail", {status: 503, body: "<html>busy</html>", contentType: "text/html"})
        panel.clearRequests()
        redeemPress()
        tryCompare(drawer(), "opened", true)
        const submit = findChild(drawer().contentItem, "submitButton")
        mouseClick(submit)
        flashShows("Outcome unknown", Translations.t("error_payment_outcome_unknown"))
        verify(child("redeemFlash").notice, "told as no failure")
        const drawerMessage = findChild(drawer().contentItem, "checkoutError")
        compare(drawerMessage.text, Translations.t("error_payment_outcome_unknown"))
        compare(String(drawerMessage.color), String(Theme.accentColor))
        compare(panel.requestCount(checkoutPath), 1)
        // A load of no redemption that fails meanwhile never replaces it.
        panel.injectFault("/v1/public/subscribe/list", {status: 500, body: {msg: "Catalogue down"}, times: 1})
        store.refreshStoreData()
        tryVerify(() => panel.handledRequests("/v1/public/subscribe/list") > 0 && !store.isLoading, 10000)
        compare(drawerMessage.text, Translations.t("error_payment_outcome_unknown"))
        compare(String(drawerMessage.color), String(Theme.accentColor))
        tryCompare(auth, "userBalance", 113, 5000)
        tryVerify(() => {
            for (let i = 0; i < subscribeHandler.subscriptionCount; ++i) {
                if (subscribeHandler.getSubscription(i).subscribe_id === 1)
                    return true
            }
            return false
        }, 5000, "the redeemed plan is listed")
        verify(store.outcomeUnsettled)
        verify(drawer().visible)
        compare(drawer().actionText, "Check Again")
        verify(submit.enabled)
        const note = child("rewardHeldNote")
        verify(note.visible)
        compare(note.text, "A redemption of " + Translations.t("plan_month_card") + " for 15 points sent at "
                + Qt.formatTime(new Date(store.heldChange.sentAt), "hh:mm") + " may have gone through.")
        compare(findChild(note, "heldChangeDetail").text, Translations.t("error_payment_outcome_unknown"))
        verify(!child("redeemButton").enabled)

        // The order still cannot be read: still unknown, nothing sent again;
        // Check Again pressed by keys has them back once it has read.
        const reads = panel.requestCount("/v1/public/order/detail")
        // Reached by keys (the pointer had left it the focus).
        drawer().contentItem.forceActiveFocus()
        submit.forceActiveFocus(Qt.TabFocusReason)
        verify(KeyPolicy.showsFocus(submit))
        keyClick(Qt.Key_Return)
        tryVerify(() => panel.requestCount("/v1/public/order/detail") === reads + 1 && !page.redeemCheckoutInProgress,
                  5000)
        verify(store.outcomeUnsettled)
        compare(child("redeemFlash").title, "Outcome unknown")
        // Enabled again, the button holds the focus a turn before it is
        // given it anew by keys.
        tryVerify(() => KeyPolicy.showsFocus(submit), 5000, "the keys are back on Check Again, shown")

        // Readable again: the order is paid, and the redemption ends as done.
        panel.clearFaults()
        mouseClick(submit)
        tryCompare(drawer(), "visible", false, 5000)
        flashShows("Redeemed", "Your subscription was redeemed. Refreshing your plan now...")
        verify(!store.outcomeUnsettled)
        verify(!note.visible)
        compare(child("redeemButton").text, "Redeem")
        compare(panel.requestCount(checkoutPath), 1)
        compare(panel.requestCount("/v1/public/order/purchase") + panel.requestCount("/v1/public/order/renewal"), 1)
        compare(auth.userBalance, 113)
    }

    // A store order whose outcome is not known holds Redeem: named here with
    // its own Check Again, which keeps the keys through each press, says what
    // it found, and once the order is settled hands the keys to Redeem.
    function test_aStoreOrderHeldIsNamedHere_data() {
        return [{tag: "light", dark: false}, {tag: "dark", dark: true}]
    }
    function test_aStoreOrderHeldIsNamedHere(data) {
        Theme.darkMode = data.dark
        showSignedIn(panel.demoEmail, panel.demoPassword)
        panel.dropAfterActing("/v1/public/order/purchase", 1)
        // The orders are noted before the order; the read after it fails.
        panel.injectFault("/v1/public/order/list", {held: true, times: 1})
        const purchase = store.purchase(1, 1, 1)
        verify(purchase > 0)
        tryVerify(() => panel.heldAnswerCount() === 1, 10000)
        panel.injectFault("/v1/public/order/list", {status: 503, body: "<html>busy</html>", contentType: "text/html"})
        panel.releaseHeldAnswers()
        tryVerify(() => store.outcomeUnsettled && !store.isLoading, 10000)

        const note = child("rewardHeldNote")
        verify(note.visible)
        const name = Translations.t("plan_month_card")
        compare(note.text, "Redeem is held while the " + name + " order is checked. An order of " + name
                + " for ¥15.00 placed at " + Qt.formatTime(new Date(store.heldChange.sentAt), "hh:mm")
                + " may have gone through.")
        verify(!child("redeemButton").enabled)
        verify(!child("redeemFlash").active, "the store's failure is not this page's")

        // Check Again by keys: it reads, still cannot tell, and keeps the keys.
        const button = findChild(note, "heldChangeCheckButton")
        button.forceActiveFocus(Qt.TabFocusReason)
        const reads = panel.handledRequests("/v1/public/order/list")
        keyClick(Qt.Key_Return)
        tryVerify(() => panel.handledRequests("/v1/public/order/list") === reads + 1 && !store.heldChange.checking,
                  10000)
        flashShows("Outcome unknown", Translations.t("error_order_outcome_unknown"))
        verify(child("redeemFlash").notice)
        verify(note.visible)
        verify(button.activeFocus)
        verify(KeyPolicy.showsFocus(button))

        // Readable: the order is found unpaid and kept; Redeem takes the keys.
        panel.clearFaults()
        keyClick(Qt.Key_Return)
        tryVerify(() => !store.outcomeUnsettled, 10000)
        flashShows("Checked with the server", Translations.t("error_order_kept_unpaid"))
        verify(!note.visible)
        tryVerify(() => child("redeemButton").activeFocus)
        verify(child("redeemButton").enabled)
        compare(panel.orderCount(), 1)
        compare(panel.requestCount("/v1/public/order/purchase"), 1)
        compare(panel.requestCount(checkoutPath), 0)
        Theme.darkMode = false
    }

    function test_expiredSignInDuringARedemption() {
        showSignedIn(panel.demoEmail, panel.demoPassword)
        tryCompare(auth, "userBalance", 128)
        panel.injectFault(checkoutPath, {body: {msg: "invalid access", data: null}})
        redeemPress()
        tryCompare(drawer(), "opened", true)
        mouseClick(findChild(drawer().contentItem, "submitButton"))
        tryCompare(drawer(), "visible", false)
        flashShows("Something went wrong", "Please refresh this page and try again.")
        verify(auth.isLoggedIn)
    }

    function test_aStoreLoadEndsAManualRefresh() {
        showSignedIn(panel.demoEmail, panel.demoPassword)
        page.manualRefreshRewards()
        verify(page.manualRefreshInProgress)
        tryCompare(page, "manualRefreshInProgress", false, 5000)

        // A load with nothing to fetch signals only that it ended (once no
        // other load is still on its way).
        tryCompare(store, "isLoading", false, 5000)
        page.manualRefreshInProgress = true
        store.ensureStoreData()
        compare(page.manualRefreshInProgress, false)
    }

    function test_theStorePagesOrdersAreNotThisPagesBusiness() {
        showSignedIn(panel.demoEmail, panel.demoPassword)
        verify(store.createOrder(1, 1, 1))
        verify(!page.redeemCheckoutInProgress)
        // The store's own chain goes on to its checkout; none of it is this
        // page's.
        tryVerify(() => panel.requestCount(checkoutPath) === 1 && !store.purchaseChain.busy, 10000)
        verify(!page.redeemCheckoutInProgress)
        verify(!child("redeemFlash").active)
        verify(!drawer().visible)
    }

    // User facts that cannot be had are shown as a failure, never as 0
    // points and a code still loading; a pull asks again.
    function test_aFailedUserFactsCallShowsTheFailure_data() {
        return [
            {tag: "server error", fault: {status: 500, body: {msg: "Server busy"}},
             title: "Request failed", message: "Server busy"},
            {tag: "refused again after a renewal", fault: {status: 401, body: {msg: "Unauthorized"}},
             title: "Something went wrong", message: "Please refresh this page and try again."},
            {tag: "a refusal in the reply", fault: {body: {msg: "invalid access", data: null}},
             title: "Something went wrong", message: "Please refresh this page and try again."}
        ]
    }
    function test_aFailedUserFactsCallShowsTheFailure(data) {
        panel.injectFault("/v1/public/user/info", data.fault)
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        page.active = true
        flashShows(data.title, data.message)
        verify(auth.isLoggedIn)
        compare(child("pointsValue").text, "--")
        compare(child("inviteCodeText").text, "Failed to load data. Please try again.")
        verify(!child("inviteActionButton").enabled)

        // Points that could not be read are not judged as too few: Redeem
        // stays off.
        tryVerify(() => page.rewardStorePlanReady, 5000)
        verify(!child("redeemButton").enabled)
        page.redeemSelectedPlan()
        verify(!drawer().visible)
        verify(!page.redeemBalanceInsufficient)
        compare(child("pointsValue").text, "--")

        panel.clearFaults()
        page.manualRefreshRewards()
        tryCompare(child("pointsValue"), "text", "128.00", 5000)
        tryCompare(child("inviteCodeText"), "text", "NUVDEMO8", 5000)
    }

    // Points not read yet are not zero, even with the plan known (the store
    // visited first): they show as loading and Redeem stays off until they
    // arrive.
    function test_pointsNotReadYetAreNotZero() {
        panel.injectFault("/v1/public/user/info", {held: true, times: 1})
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        store.ensureStoreData()
        tryVerify(() => store.hasStoreData && !store.isLoading, 5000)
        page.active = true
        tryVerify(() => page.rewardStorePlanReady && panel.requestCount("/v1/public/user/info") === 1, 5000)
        compare(child("pointsValue").text, "Loading...")
        compare(child("inviteCodeText").text, "Invite code is loading...")
        verify(!child("redeemButton").enabled)
        waitForRendering(page)
        const buttonAt = child("redeemButton").mapToItem(page, 0, 0).y
        page.redeemSelectedPlan()
        verify(!page.redeemBalanceInsufficient)
        verify(!child("redeemFlash").active)
        verify(!drawer().visible)

        panel.releaseHeldAnswers()
        tryCompare(child("pointsValue"), "text", "128.00", 5000)
        verify(child("redeemButton").enabled)
        // The figure takes the room the loading line held.
        waitForRendering(page)
        compare(child("redeemButton").mapToItem(page, 0, 0).y, buttonAt)
        redeemPress()
        tryCompare(drawer(), "opened", true)
    }

    // User facts that came without an invite code: the page says there is
    // none, not that it is still loading, and there is nothing to copy.
    function test_factsWithoutAnInviteCode_data() {
        return [
            {tag: "empty code", data: {balance: 1250, refer_code: ""}},
            {tag: "no code", data: {balance: 1250}}
        ]
    }
    function test_factsWithoutAnInviteCode(data) {
        panel.injectFault("/v1/public/user/info", {body: {msg: "success", data: data.data}})
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        page.active = true
        tryCompare(child("pointsValue"), "text", "12.50", 5000)
        compare(child("inviteCodeText").text, "No invite code")
        verify(!child("inviteActionButton").enabled)
        Translations.setLanguagePreference("zh-Hant")
        compare(child("inviteCodeText").text, "暫無邀請碼")
    }

    // The pull gesture on the page.
    function pull() {
        const scroll = child("rewardScroll")
        mousePress(scroll, 200, 100)
        for (let y = 110; y <= 420; y += 10)
            mouseMove(scroll, 200, y)
        mouseRelease(scroll, 200, 420)
    }

    // What the page is for that could not be had (the user facts, the plan
    // the points buy) is said at the top, with a button that loads it
    // again; a plan that could not be had does not show as loading.
    function test_aFailedLoadOffersToTryAgain_data() {
        return [
            {tag: "the user facts", path: "/v1/public/user/info", fault: {status: 500, body: {msg: "Server busy"}}},
            {tag: "the plan", path: "/v1/public/subscribe/list",
             fault: {status: 502, contentType: "text/html", body: "<html>bad gateway</html>"}, option: "--"}
        ]
    }
    function test_aFailedLoadOffersToTryAgain(data) {
        panel.injectFault(data.path, data.fault)
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        page.active = true
        const note = child("rewardLoadFailedNote")
        tryVerify(() => note.visible, 5000)
        compare(findChild(note, "noteText").text, "Your rewards could not be loaded")
        if (data.option)
            compare(option(), {label: data.option, cost: data.option})

        panel.clearFaults()
        waitForRendering(page)
        mouseClick(findChild(note, "retryButton"))
        verify(page.manualRefreshInProgress)
        tryVerify(() => !note.visible && page.rewardStorePlanReady && auth.userReferCode === "NUVDEMO8", 5000)
        compare(child("pointsValue").text, "128.00")
    }

    // A renewal that the user facts needed and whose reply cannot be read
    // ends the loading all the same: the page says the facts failed, the
    // session and the saved password stay. Both roads to a renewal: the
    // token refused, and the token found expired before asking.
    function test_anUnreadableRenewalEndsTheLoading_data() {
        const unreadable = "Server error, please try again later"
        const replies = [
            {tag: "a page with status 200", fault: {body: "<html><body>Back soon</body></html>",
                                                    contentType: "text/html"}, message: unreadable},
            {tag: "bad JSON", fault: {body: "{\"msg\":\"succ"}, message: unreadable},
            {tag: "empty", fault: {body: ""}, message: unreadable},
            {tag: "an array", fault: {body: [{msg: "success"}]}, message: unreadable},
            {tag: "cut short", fault: {body: {msg: "success", data: {token: "eyJhbGciOi.cut.short"}}, cutAt: 24},
             message: "Unable to connect to server"}
        ]
        const rows = []
        for (const road of ["token refused", "token expired"]) {
            for (const reply of replies)
                rows.push({tag: road + ", " + reply.tag, road: road, fault: reply.fault, message: reply.message})
        }
        return rows
    }
    function test_anUnreadableRenewalEndsTheLoading(data) {
        if (data.road === "token expired")
            panel.setTokenLifetime(-60)
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        panel.setTokenLifetime(7 * 24 * 3600)
        if (data.road === "token refused")
            panel.injectFault("/v1/public/user/info", {status: 401, body: {msg: "Unauthorized"}})
        panel.injectFault("/v1/auth/login", data.fault)
        panel.clearRequests()

        page.active = true
        flashShows("Request failed", data.message)
        compare(child("pointsValue").text, "--")
        compare(child("inviteCodeText").text, "Failed to load data. Please try again.")
        verify(auth.isLoggedIn)
        verify(panel.requestCount("/v1/auth/login") > 0)

        // Once the panel reads again, a pull (the user asking again, which
        // lets the session renew itself once more) brings the facts.
        panel.clearFaults()
        pull()
        tryCompare(child("pointsValue"), "text", "128.00", 5000)
        tryCompare(child("inviteCodeText"), "text", "NUVDEMO8", 5000)
    }

    // A renewal that another page's call asked for and that failed is not
    // this page's failure: it shows nothing and keeps the facts it has.
    function test_anotherPagesFailedRenewalIsNotShownHere() {
        showSignedIn(panel.demoEmail, panel.demoPassword)
        tryCompare(child("pointsValue"), "text", "128.00")
        panel.injectFault("/v1/public/subscribe/list", {status: 401, body: {msg: "Unauthorized"}})
        panel.injectFault("/v1/auth/login", {status: 503, body: "<html>busy</html>", contentType: "text/html"})
        panel.clearRequests()
        store.refreshStoreData()
        tryVerify(() => panel.requestCount("/v1/auth/login") === 1, 5000)
        tryCompare(store, "isLoading", false, 5000)
        verify(panel.passAMoment())
        verify(!child("redeemFlash").active)
        verify(!page.userInfoFailed)
        compare(child("pointsValue").text, "128.00")
        compare(child("inviteCodeText").text, "NUVDEMO8")
    }

    // A sign-out closes the redemption drawer, also while its order waits;
    // the order that then comes back is paid for nobody.
    function test_theSessionEndingClosesTheRedemption_data() {
        return [
            {tag: "drawer open", slow: false},
            {tag: "order waiting", slow: true}
        ]
    }
    function test_theSessionEndingClosesTheRedemption(data) {
        showSignedIn(panel.demoEmail, panel.demoPassword)
        tryCompare(auth, "userBalance", 128)
        redeemPress()
        tryCompare(drawer(), "opened", true)
        page.redeemDrawerErrorMessage = "An earlier failure"
        if (!data.slow) {
            auth.logout()
        } else {
            panel.injectFault("/v1/public/order/purchase", {body: {msg: "success", data: {order_no: "LATE1"}},
                                                            held: true, times: 1})
            page.redeemDrawerErrorMessage = ""
            whileWaiting = function() {
                verify(page.redeemCheckoutInProgress)
                auth.logout()
            }
            waitingTimer.start()
            mouseClick(findChild(drawer().contentItem, "submitButton"))
            tryVerify(() => whileWaiting === null, 5000, "the sign-out came while the order waited")
        }
        tryCompare(drawer(), "visible", false)
        verify(!page.redeemCheckoutInProgress)
        compare(page.redeemDrawerErrorMessage, "")
        compare(panel.requestCount(checkoutPath), 0)
        verify(!child("redeemFlash").active || child("redeemFlash").title !== "Redeemed")
    }
}
