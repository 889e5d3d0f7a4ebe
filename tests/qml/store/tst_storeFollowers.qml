import QtQuick
import QtTest
import appclient
import "../harness"

// Two followers of one purchase in the whole window: a purchase pressed
// while a redemption runs, a check of the store's note and then its sheet's,
// the sheet's check while the window reads by itself, the window's own read
// settling what the overlay shows, another page settling a redemption.
// However the panel answers (slowly, through a front that acts after the
// window gave up, with a list that lags), each screen ends saying what is
// so, and the stand-in holds each change asked once. An order kept unpaid
// that the panel then closes or that is paid from its pages, or that a
// sign-out comes between, is what Purchase and Redeem pay, replace or say
// paid, never "Order status error".
WindowKeysCase {
    id: testCase
    name: "StoreFollowers"
    visible: true
    width: 420
    height: 760

    readonly property string purchasePath: "/v1/public/order/purchase"
    readonly property string listPath: "/v1/public/order/list"
    readonly property string checkoutPath: "/v1/public/portal/order/checkout"
    readonly property var unreadable: ({status: 503, body: "<html>busy</html>", contentType: "text/html",
                                        times: 1, after: 1})
    // Every state the store's overlay showed.
    property var overlayStates: []

    Connections {
        id: storeStates
        target: null
        function onPaymentStateChanged() { testCase.overlayStates.push(storeStates.target.paymentState) }
    }

    function showStore() {
        overlayStates = []
        const page = openSection("storeButton", "storePage")
        storeStates.target = page
        return page
    }

    function sheetOf(page) {
        for (let i = 0; i < page.data.length; ++i) {
            if (page.data[i].objectName === "purchaseDrawer" || page.data[i].objectName === "redeemCheckoutDrawer")
                return page.data[i]
        }
        return findChild(page, "redeemCheckoutDrawer")
    }

    function sheetPart(page, name) {
        const found = findChild(sheetOf(page).contentItem, name)
        verify(found, name)
        return found
    }

    // Opens the store's sheet of a plan row; the text of its main button.
    function pickPlan(page, row) {
        tryVerify(() => findChild(page, "planRow" + row) !== null, 10000, "row " + row)
        waitForRendering(page)
        mouseClick(findChild(page, "planRow" + row))
        tryVerify(() => sheetOf(page).opened)
        tryVerify(() => !page.previewLoading)
        return sheetOf(page).actionText
    }

    function overlayText(name) {
        return part(name).text
    }

    // The overlay's OK, once the sheet it closed has gone.
    function pressOk(page) {
        tryVerify(() => !sheetOf(page).visible)
        mouseClick(part("paymentOkButton"))
        verify(!page.paymentOverlayOpen)
    }

    // The order's answer is lost, as the row says; the read right after it
    // cannot tell: held.
    function loseTheOrder(answer) {
        if (answer === "slow front") {
            panel.actLater(purchasePath, {drop: true, times: 1})
        } else {
            panel.dropAfterActing(purchasePath, 1)
            // The orders are noted before the order; the read after it
            // fails, or lags.
            if (answer === "lagging")
                panel.lagList(listPath, {after: 1, times: 1})
            else
                panel.injectFault(listPath, unreadable)
        }
    }

    // A slow front acts at last, after the window gave up.
    function frontActs(answer) {
        if (answer === "slow front")
            compare(panel.actOnWaitingRequests(), 1)
    }

    // An order of the store's first plan, held as the row says, the overlay
    // left by OK and the note naming it.
    function holdAStoreOrder(page, answer) {
        compare(pickPlan(page, 0), "Purchase")
        loseTheOrder(answer)
        mouseClick(sheetPart(page, "submitButton"))
        tryCompare(page, "paymentState", "unknown", 10000)
        frontActs(answer)
        panel.clearFaults()
        pressOk(page)
        verify(findChild(page, "storeHeldNote").visible)
    }

    // Redeem, and the sheet's press.
    function redeem(page) {
        tryVerify(() => page.rewardStorePlanReady && auth.hasUserInfo && store.hasBalancePaymentMethod, 10000)
        mouseClick(findChild(page, "redeemButton"))
        tryVerify(() => sheetOf(page).opened)
        mouseClick(sheetPart(page, "submitButton"))
    }

    function settledByTheWindow() {
        panel.advanceHeldClock(61000)
        tryVerify(() => !store.outcomeUnsettled, 10000, "the window's own read settled it")
    }

    // A purchase pressed while the rewards page's redemption is under way is
    // told so, and never says what the redemption came to.
    function test_aPurchaseDuringARedemption_data() {
        return [
            {tag: "a slow answer", answer: "held"},
            {tag: "a slow front", answer: "slow front"},
            {tag: "a lagging list", answer: "lagging"}
        ]
    }

    function test_aPurchaseDuringARedemption(data) {
        openWindow()
        signIn()
        const rewards = openSection("rewardButton", "rewardPage")
        // The redemption waits on the panel: its answer held, or the read
        // after its lost answer.
        if (data.answer === "held") {
            panel.injectFault(purchasePath, {held: true, times: 1})
        } else if (data.answer === "slow front") {
            panel.actLater(purchasePath, {drop: true, times: 1})
            panel.injectFault(listPath, {held: true, times: 1, after: 1})
        } else {
            panel.dropAfterActing(purchasePath, 1)
            panel.lagList(listPath, {after: 1, times: 1, held: true})
        }
        redeem(rewards)
        tryVerify(() => panel.heldAnswerCount() === 1, 10000, "the redemption waits")
        verify(rewards.redeemCheckoutInProgress)
        // The sheet is closed while it works, and the store opened.
        keyClick(Qt.Key_Escape)
        tryVerify(() => !sheetOf(rewards).visible)
        const page = showStore()
        pickPlan(page, 3)
        mouseClick(sheetPart(page, "submitButton"))
        tryCompare(page, "paymentState", "refused", 10000)
        compare(overlayText("paymentTitle"), Translations.t("purchase_busy_title"))
        compare(overlayText("paymentMessage"), Translations.t("error_another_purchase"))
        verify(!page.purchaseInProgress)
        pressOk(page)
        verify(part("menuButton").enabled)

        // The redemption ends as the panel has it; the store says nothing of it.
        panel.releaseHeldAnswers()
        tryVerify(() => !store.purchaseChain.busy, 10000)
        frontActs(data.answer)
        if (data.answer !== "held")
            settledByTheWindow()
        verify(panel.passAMoment())
        verify(!page.paymentOverlayOpen)
        verify(overlayStates.indexOf("success") === -1, "the store never said it was paid: " + overlayStates)
        compare(panel.orderCount(), 1)
        compare(panel.requestCount(purchasePath), 1)
        compare(JSON.parse(panel.requests(purchasePath)[0].body).subscribe_id, 1)
        verify(!findChild(page, "storeHeldNote").visible)
        // Paid from the balance when the panel answered; else its order is
        // kept unpaid for the next Redeem.
        tryCompare(auth, "userBalance", data.answer === "held" ? 113 : 128, 5000)
        compare(panel.requestCount(checkoutPath), data.answer === "held" ? 1 : 0)
    }

    // A check of a held order pressed while another read of it runs (the
    // note's own, or the window's) is told what that read finds; the sheet's
    // wish to go on to the payment page is kept.
    function test_theSheetsCheckJoinsARead_data() {
        return [
            {tag: "the note's check, a slow answer", first: "note", answer: "held"},
            {tag: "the note's check, a slow front", first: "note", answer: "slow front"},
            {tag: "the note's check, a lagging list", first: "note", answer: "lagging"},
            {tag: "the window's own read, a slow answer", first: "window", answer: "held"},
            {tag: "the window's own read, a slow front", first: "window", answer: "slow front"},
            {tag: "the window's own read, a lagging list", first: "window", answer: "lagging"}
        ]
    }

    function test_theSheetsCheckJoinsARead(data) {
        openWindow()
        signIn()
        const page = showStore()
        holdAStoreOrder(page, data.answer)
        const note = findChild(page, "storeHeldNote")
        panel.injectFault(listPath, {held: true, times: 1})
        if (data.first === "note")
            mouseClick(findChild(note, "heldChangeCheckButton"))
        else
            panel.advanceHeldClock(61000)
        tryVerify(() => panel.heldAnswerCount() === 1 && store.heldChange.checking, 10000, "a read is slow")
        compare(pickPlan(page, 0), "Check Again")
        mouseClick(sheetPart(page, "submitButton"))
        tryCompare(page, "paymentState", "preparing")
        verify(!part("menuButton").enabled)

        panel.releaseHeldAnswers()
        // Found unpaid: the sheet's press goes on to the payment page.
        tryCompare(page, "paymentState", "waiting", 10000)
        verify(page.paymentOrderNo !== "")
        compare(overlayText("paymentOrderNo"), page.paymentOrderNo)
        compare(urlRecorder.count, 1)
        verify(!note.visible)
        tryVerify(() => !sheetOf(page).visible)
        mouseClick(part("paymentReturnButton"))
        verify(!page.paymentOverlayOpen)
        verify(part("menuButton").enabled)
        compare(panel.orderCount(), 1)
        compare(panel.requestCount(purchasePath), 1)
        compare(panel.requestCount(checkoutPath), 1)
    }

    // The overlay tells a purchase whose outcome is not known; the window's
    // own read, once the panel can no longer act, finds the order: the
    // overlay names it, unpaid, and a purchase of the plan pays that order.
    function test_theWindowsOwnReadMovesTheOverlayOn_data() {
        return [
            {tag: "a slow answer", answer: "held"},
            {tag: "a slow front", answer: "slow front"},
            {tag: "a lagging list", answer: "lagging"}
        ]
    }

    function test_theWindowsOwnReadMovesTheOverlayOn(data) {
        openWindow()
        signIn()
        const page = showStore()
        pickPlan(page, 0)
        loseTheOrder(data.answer)
        mouseClick(sheetPart(page, "submitButton"))
        tryCompare(page, "paymentState", "unknown", 10000)
        compare(overlayText("paymentTitle"), "Outcome unknown")
        frontActs(data.answer)
        panel.clearFaults()
        // The keys on Check Again, which goes once the order is found.
        tryVerify(() => !sheetOf(page).visible)
        part("paymentCheckButton").forceActiveFocus(Qt.TabFocusReason)

        settledByTheWindow()
        tryCompare(page, "paymentState", "unpaid", 10000)
        tryVerify(() => KeyPolicy.showsFocus(part("paymentOkButton")), 5000, "the keys went on to OK")
        const orderNo = page.paymentOrderNo
        verify(orderNo !== "")
        compare(overlayText("paymentTitle"), Translations.t("payment_unpaid_title"))
        compare(overlayText("paymentMessage"), Translations.t("error_order_kept_unpaid"))
        verify(part("paymentOrderNoRow").visible)
        compare(overlayText("paymentOrderNo"), orderNo)
        verify(!part("paymentCheckButton").visible)
        verify(!part("paymentBusy").visible)
        pressOk(page)
        verify(part("menuButton").enabled)
        verify(!findChild(page, "storeHeldNote").visible)

        // Bought again: that same order goes to its payment page.
        compare(pickPlan(page, 0), "Purchase")
        mouseClick(sheetPart(page, "submitButton"))
        tryCompare(page, "paymentState", "waiting", 10000)
        compare(page.paymentOrderNo, orderNo)
        compare(panel.orderCount(), 1)
        compare(panel.requestCount(purchasePath), 1)
        compare(panel.requestCount(checkoutPath), 1)
    }

    // A redemption whose outcome is not known, settled from the store's note:
    // the rewards page shows what is so, and Redeem pays the order found.
    function test_anotherPageSettlesARedemption_data() {
        return [
            {tag: "a slow answer", answer: "held"},
            {tag: "a slow front", answer: "slow front"},
            {tag: "a lagging list", answer: "lagging"}
        ]
    }

    function test_anotherPageSettlesARedemption(data) {
        openWindow()
        signIn()
        let rewards = openSection("rewardButton", "rewardPage")
        loseTheOrder(data.answer)
        redeem(rewards)
        tryVerify(() => store.outcomeUnsettled && !rewards.redeemCheckoutInProgress, 10000)
        verify(rewards.redeemOutcomeUnknown)
        frontActs(data.answer)
        panel.clearFaults()
        keyClick(Qt.Key_Escape)
        tryVerify(() => !sheetOf(rewards).visible)

        const page = showStore()
        const note = findChild(page, "storeHeldNote")
        verify(note.visible)
        verify(note.text.indexOf(Translations.t("held_purchase_by_redemption").split("%1")[0]) === 0, note.text)
        mouseClick(findChild(note, "heldChangeCheckButton"))
        tryVerify(() => !store.outcomeUnsettled, 10000)
        compare(findChild(page, "storeFlash").message, Translations.t("error_order_kept_unpaid"))
        verify(!page.paymentOverlayOpen)

        // The rewards page followed: nothing held, Redeem offered, and it
        // pays the order found.
        rewards = openSection("rewardButton", "rewardPage")
        verify(!findChild(rewards, "rewardHeldNote").visible)
        verify(!rewards.redeemOutcomeUnknown)
        verify(findChild(rewards, "redeemButton").enabled)
        compare(findChild(rewards, "redeemButton").text, Translations.t("redeem"))
        redeem(rewards)
        tryVerify(() => !rewards.redeemCheckoutInProgress && !sheetOf(rewards).visible, 10000)
        compare(findChild(rewards, "redeemFlash").title, Translations.t("reward_redeem_success_title"))
        tryCompare(auth, "userBalance", 113, 5000)
        compare(panel.orderCount(), 1)
        compare(panel.requestCount(purchasePath), 1)
        compare(panel.requestCount(checkoutPath), 1)
    }

    // An order found placed and kept unpaid (the overlay said "Order not
    // paid", which the next purchase of the plan pays); then the panel
    // closes it, or it is paid from the panel's own pages, or the plan's
    // price changes, or a sign-out and sign-in come between. Purchase goes
    // to the payment page of that order, of one new order in the stead of
    // the closed one or at the total the sheet shows, or says it was paid.
    function test_aKeptOrderThenPurchase_data() {
        return [
            {tag: "a sign-out and sign-in", status: 0, signsOut: true, orders: 1},
            {tag: "closed by the panel", status: 3, signsOut: false, orders: 2},
            {tag: "paid from the panel's pages", status: 2, signsOut: false, orders: 1},
            {tag: "the price changed", status: 0, signsOut: false, orders: 2, price: 2100},
            {tag: "the price changed, a sign-out and sign-in", status: 0, signsOut: true, orders: 2, price: 2100}
        ]
    }

    function test_aKeptOrderThenPurchase(data) {
        openWindow()
        signIn()
        let page = showStore()
        holdAStoreOrder(page, "held")
        settledByTheWindow()
        compare(store.purchaseChain.step, "unpaid")
        const kept = store.purchaseChain.orderNo
        verify(kept !== "")
        if (data.status !== 0)
            panel.setOrderStatus(kept, data.status)
        if (data.price !== undefined)
            panel.setUnitPrice(1, data.price)
        if (data.signsOut) {
            auth.logout()
            signIn()
            page = showStore()
        }

        compare(pickPlan(page, 0), "Purchase")
        const total = findChild(sheetPart(page, "totalRow"), "figureText").text
        if (data.price !== undefined)
            compare(total, "¥" + (data.price / 100).toFixed(2))
        mouseClick(sheetPart(page, "submitButton"))
        if (data.status === 2) {
            tryCompare(page, "paymentState", "success", 10000)
            compare(overlayText("paymentTitle"), Translations.t("payment_success_title"))
            compare(overlayText("paymentMessage"), Translations.t("payment_success_message"))
            compare(urlRecorder.count, 0)
        } else {
            tryCompare(page, "paymentState", "waiting", 10000)
            compare(page.paymentOrderNo === kept, data.orders === 1)
            compare(overlayText("paymentOrderNo"), page.paymentOrderNo)
            // The order paid asks what the sheet showed.
            compare("¥" + store.purchaseChain.amount.toFixed(2), total)
            compare(urlRecorder.count, 1)
        }
        verify(overlayStates.indexOf("failed") === -1, "never failed: " + overlayStates)
        compare(panel.orderCount(), data.orders)
        compare(panel.requestCount(purchasePath), data.orders)
    }

    // The plan's price changes (15.00 to 9.00) after the sheet priced it,
    // and its next check fails (a 500, a JSON cut short, a front's page):
    // the sheet tells the failure and shows no total, nor the row its old
    // price; Purchase checks the price itself, leaves an order kept unpaid
    // at the old price (no price known, it is not paid instead) and places
    // one, whose amount the payment step shows as the panel holds it.
    function test_aFailedPriceCheck_data() {
        const faults = [
            {name: "a 500", fault: {status: 500, body: "Internal Server Error", contentType: "text/plain"}},
            {name: "a cut JSON", fault: {body: "{\"msg\":\"success\",\"data\":{\"price\":900,\"amou",
                                         contentType: "application/json"}},
            {name: "a front's page", fault: {status: 502, contentType: "text/html",
                                             body: "<html><body><h1>502 Bad Gateway</h1></body></html>"}}
        ]
        const rows = []
        for (const kept of [true, false]) {
            for (const fault of faults)
                rows.push({tag: (kept ? "an order kept, " : "no order kept, ") + fault.name, kept: kept,
                           fault: fault.fault})
        }
        return rows
    }

    function test_aFailedPriceCheck(data) {
        openWindow()
        signIn()
        const page = showStore()
        let kept = ""
        if (data.kept) {
            holdAStoreOrder(page, "held")
            settledByTheWindow()
            compare(store.purchaseChain.step, "unpaid")
            kept = store.purchaseChain.orderNo
        } else {
            pickPlan(page, 0)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !sheetOf(page).visible)
        }
        compare(findChild(findChild(page, "planRow0"), "planPrice").text, "¥15.00")
        // Every amount the payment step showed.
        const amounts = []
        page.paymentAmountChanged.connect(() => amounts.push(page.paymentAmount))
        panel.setUnitPrice(1, 900)
        panel.injectFault("/v1/public/order/pre", data.fault)

        compare(pickPlan(page, 0), "Purchase")
        const error = sheetPart(page, "checkoutError")
        verify(error.visible && error.text !== "")
        verify(error.text.indexOf("<") < 0, error.text)
        compare(findChild(sheetPart(page, "totalRow"), "figureText").text, "\u2014")
        compare(sheetPart(page, "checkoutSubtitle").text, "")
        compare(findChild(findChild(page, "planRow0"), "planPrice").text, "\u2014")
        verify(sheetPart(page, "submitButton").enabled)
        mouseClick(sheetPart(page, "submitButton"))
        tryCompare(page, "paymentState", "waiting", 10000)
        verify(page.paymentOrderNo !== "" && page.paymentOrderNo !== kept)
        tryCompare(part("paymentAmount"), "text", "¥9.00", 10000)
        verify(amounts.indexOf(15) < 0, "never paid at the old price: " + amounts)
        verify(overlayStates.indexOf("failed") === -1, "never failed: " + overlayStates)
        compare(panel.orderCount(), data.kept ? 2 : 1)
        verify(panel.requests(checkoutPath).every(request => JSON.parse(request.body).orderNo !== kept))
    }

    // A redemption's order found placed and kept unpaid, which the panel then
    // fails, or which is paid from its pages: Redeem pays one new order, or
    // says it was redeemed, paying nothing twice.
    function test_aKeptRedemptionThenRedeem_data() {
        return [
            {tag: "failed by the panel", status: 4, orders: 2, balance: 113},
            {tag: "paid from the panel's pages", status: 2, orders: 1, balance: 128}
        ]
    }

    function test_aKeptRedemptionThenRedeem(data) {
        openWindow()
        signIn()
        const rewards = openSection("rewardButton", "rewardPage")
        loseTheOrder("held")
        redeem(rewards)
        tryVerify(() => store.outcomeUnsettled && !rewards.redeemCheckoutInProgress, 10000)
        panel.clearFaults()
        keyClick(Qt.Key_Escape)
        tryVerify(() => !sheetOf(rewards).visible)
        settledByTheWindow()
        tryCompare(store.purchaseChain, "step", "unpaid", 10000)
        compare(findChild(rewards, "redeemFlash").message, Translations.t("error_order_kept_unpaid"))
        panel.setOrderStatus(store.purchaseChain.orderNo, data.status)

        redeem(rewards)
        tryVerify(() => !rewards.redeemCheckoutInProgress && !sheetOf(rewards).visible, 10000)
        compare(findChild(rewards, "redeemFlash").title, Translations.t("reward_redeem_success_title"))
        compare(findChild(rewards, "redeemFlash").message, Translations.t("reward_redeem_success_message"))
        tryCompare(auth, "userBalance", data.balance, 5000)
        compare(panel.orderCount(), data.orders)
        compare(panel.requestCount(purchasePath), data.orders)
    }
}
