import QtQuick
import QtTest
import appclient

// The purchase road of the store page against the stand-in's shop: the
// drawer's preview and coupons, the order and its checkout, the payment
// overlay under every status reply, failure and time-out, and polling across
// pauses.
TestCase {
    id: testCase
    name: "StorePurchase"
    when: windowShown
    visible: true
    width: 400
    height: 760

    Component {
        id: hostComponent
        StoreHost {}
    }

    property var host: null
    property var page: null

    SignalSpy {
        id: statusReplies
        target: store
        signalName: "orderStatusUpdated"
    }

    SignalSpy {
        id: storeFailures
        target: store
        signalName: "operationFailed"
    }

    function init() {
        host = createTemporaryObject(hostComponent, testCase)
        page = host.page
        host.signInAndShow(testCase)
    }

    function cleanup() {
        panel.clearFaults()
        urlRecorder.failing = false
    }

    function cleanupTestCase() {
        auth.logout()
    }

    function lastBody(path) {
        const requests = panel.requests(path)
        return JSON.parse(requests[requests.length - 1].body)
    }

    function overlayText(name) {
        return host.overlayPart(testCase, name).text
    }

    // Buys the selected row and waits for the overlay to wait for the
    // browser; gives the order number.
    function purchase() {
        mouseClick(host.drawerPart(testCase, "submitButton"))
        tryCompare(page, "paymentState", "waiting", 10000)
        tryVerify(() => !host.drawer.visible)
        return page.paymentOrderNo
    }

    function test_rowClickPreviewsAndOpensDrawer() {
        host.pickRow(testCase, 1)
        compare(page.selectedSubIndex, 0)
        compare(page.selectedPlanOptionIndex, 1)
        compare(page.selectedPlanQuantity, 3)
        verify(page.hasOrderPreview)
        compare(lastBody("/v1/public/order/pre"), {subscribe_id: 1, quantity: 3, payment: 1})
        compare(host.drawerPart(testCase, "checkoutTitle").text, "Quarterly Pass")
        compare(host.drawerPart(testCase, "checkoutSubtitle").text, "¥42.75")
        compare(findChild(host.drawerPart(testCase, "totalRow"), "figureText").text, "¥42.75")
        // The plan's own discount is no coupon: no breakdown.
        verify(!host.drawerPart(testCase, "subtotalRow").visible)
        verify(findChild(host.row(testCase, 1), "planSelectionMark").color === Theme.accentColor)
    }

    function test_coupons() {
        host.pickRow(testCase, 1)
        page.applyCoupon("  SAVE10 ")
        tryCompare(page, "appliedCoupon", "SAVE10")
        compare(lastBody("/v1/public/order/pre").coupon, "SAVE10")
        compare(page.displayedDiscount, 4.28)
        compare(page.displayedAmount, 38.47)
        verify(page.hasBreakdownRows)
        compare(findChild(host.drawerPart(testCase, "subtotalRow"), "figureText").text, "¥45.00")
        compare(findChild(host.drawerPart(testCase, "couponDiscountRow"), "figureText").text, "-¥4.28")
        compare(findChild(host.drawerPart(testCase, "totalRow"), "figureText").text, "¥38.47")
        // The coupon's price is the checkout's: the rows keep the catalogue's.
        compare(host.rowText(testCase, 1, "planPrice"), "¥42.75")
        compare(host.rowText(testCase, 1, "planStruckPrice"), "¥45.00")
        compare(host.rowText(testCase, 4, "planPrice"), "¥85.22")

        // A coupon the panel refuses: the drawer says so, the one in force stays.
        page.applyCoupon("BOGUS")
        tryCompare(page, "drawerErrorMessage", "Invalid coupon code")
        compare(page.appliedCoupon, "SAVE10")
        verify(!page.couponApplyInProgress)
        verify(!page.previewLoading)
        compare(page.displayedAmount, 38.47)

        // A new method previews the applied coupon again, as no Apply (the
        // rows ask their own previews for it).
        page.selectPaymentMethod(2)
        tryVerify(() => !page.previewLoading)
        const checked = panel.requests("/v1/public/order/pre").map(request => JSON.parse(request.body))
                        .filter(body => body.coupon !== undefined)
        compare(checked[checked.length - 1], {subscribe_id: 1, quantity: 3, payment: 3, coupon: "SAVE10"})
        compare(page.appliedCoupon, "SAVE10")

        // An empty Apply removes it.
        page.applyCoupon("")
        tryVerify(() => !page.previewLoading)
        compare(page.appliedCoupon, "")
        verify(!("coupon" in lastBody("/v1/public/order/pre")))
        compare(page.displayedDiscount, 0)
    }

    // Only a coupon that passed is sent with the order.
    function test_orderCarriesAppliedCoupon() {
        host.pickRow(testCase, 0)
        page.applyCoupon("SAVE10")
        tryCompare(page, "appliedCoupon", "SAVE10")
        host.drawerPart(testCase, "couponField").text = "TYPED"
        page.applyCoupon("NOPE")
        tryVerify(() => !page.couponApplyInProgress)
        purchase()
        compare(lastBody("/v1/public/order/purchase"), {subscribe_id: 1, quantity: 1, payment: 1, coupon: "SAVE10"})
    }

    function test_checkoutOpensBrowserAndPolls() {
        host.pickRow(testCase, 0)
        const orderNo = purchase()
        verify(orderNo !== "")
        verify(!page.purchaseInProgress)
        verify(!host.drawer.visible)
        compare(urlRecorder.count, 1)
        compare(urlRecorder.last, panel.baseUrl + "/pay?order_no=" + orderNo)
        compare(page.paymentPollAttempts, 1)
        tryVerify(() => panel.requestCount("/v1/public/order/detail") === 1, 5000)
        verify(host.overlayPart(testCase).visible)
        compare(overlayText("paymentTitle"), "Payment in progress")
        compare(overlayText("paymentMessage"),
                "Complete the payment in your browser. We will update this screen automatically.")
        // The step names the order and the amount being paid.
        verify(host.overlayPart(testCase, "paymentOrderFacts").visible)
        compare(overlayText("paymentOrderNo"), orderNo)
        compare(findChild(host.overlayPart(testCase, "paymentOrderNoRow"), "factLabel").text, "Order No.")
        compare(findChild(host.overlayPart(testCase, "paymentAmountRow"), "factLabel").text, "Amount")
        compare(overlayText("paymentAmount"), "¥15.00")
        verify(host.overlayPart(testCase, "paymentReturnButton").visible)
        verify(!host.overlayPart(testCase, "paymentOkButton").visible)
    }

    // Without a browser the overlay says so and shows the page's address to
    // copy; polling goes on, so paying by hand still ends the payment.
    function test_checkoutThatNothingOpensShowsItsAddress() {
        // Slow enough that the hundred polls cannot run out while the box is
        // checked, however busy the machine.
        page.paymentPollInterval = 1000
        host.pickRow(testCase, 0)
        urlRecorder.failing = true
        const orderNo = purchase()
        compare(urlRecorder.count, 0)
        compare(overlayText("paymentTitle"), "Payment in progress")
        compare(overlayText("paymentMessage"), "The payment page could not be opened. Copy its address into "
                + "your browser to pay; this screen updates by itself.")
        const unopened = host.overlayPart(testCase, "paymentUnopenedLink")
        verify(unopened.visible)
        const address = panel.baseUrl + "/pay?order_no=" + orderNo
        compare(findChild(unopened, "linkAddressText").text, address)
        const copy = findChild(unopened, "linkAddressCopyButton")
        // The click goes where the laid-out button is drawn.
        waitForRendering(unopened)
        mouseClick(copy)
        compare(copy.text, "Copied")
        const pasted = Qt.createQmlObject('import QtQuick; TextEdit {}', testCase)
        pasted.paste()
        compare(pasted.text, address)
        pasted.destroy()

        panel.setOrderStatus(orderNo, 2)
        tryCompare(page, "paymentState", "success", 20000)
        verify(!unopened.visible)
        mouseClick(host.overlayPart(testCase, "paymentOkButton"))
        // The next payment starts without the old address.
        compare(page.paymentUnopenedUrl, "")
    }

    function test_statusReplies_data() {
        return [
            {tag: "paid", status: 2, state: "success", title: "Payment successful"},
            {tag: "finished", status: 5, state: "success", title: "Payment successful"},
            {tag: "closed", status: 3, state: "failed", title: "Payment failed"},
            {tag: "failed", status: 4, state: "failed", title: "Payment failed"}
        ]
    }
    function test_statusReplies(data) {
        page.paymentPollInterval = 40
        host.pickRow(testCase, 0)
        const orderNo = purchase()
        panel.clearRequests()
        panel.setOrderStatus(orderNo, data.status)
        tryCompare(page, "paymentState", data.state, 5000)
        const polls = page.paymentPollAttempts
        verify(!findChild(page, "paymentPollTimer").running, "polling stopped")
        verify(panel.passAMoment())
        compare(page.paymentPollAttempts, polls, "polling stopped")
        compare(overlayText("paymentTitle"), data.title)
        verify(!host.overlayPart(testCase, "paymentOrderNo").visible)
        verify(host.overlayPart(testCase, "paymentOkButton").visible)
        verify(!host.overlayPart(testCase, "paymentBusy").visible)
        if (data.state === "success") {
            // The user facts, the nodes and the store are fetched again.
            tryVerify(() => panel.requestCount("/v1/public/user/info") > 0
                      && panel.requestCount("/v1/public/user/subscribe") > 0
                      && panel.requestCount("/v1/public/subscribe/list") > 0, 5000)
        } else {
            compare(overlayText("paymentMessage"), "The payment could not be completed. Please try again.")
        }
        mouseClick(host.overlayPart(testCase, "paymentOkButton"))
        verify(!page.paymentOverlayOpen)
        tryCompare(page, "paymentState", "idle")
        compare(page.paymentOrderNo, "")
    }

    // A pending status keeps waiting and clears a detail shown before.
    function test_statusFailureShowsDetailWhilePolling() {
        page.paymentPollInterval = 200
        host.pickRow(testCase, 0)
        purchase()
        panel.injectFault("/v1/public/order/detail", {body: {msg: "Order lookup is down"}})
        tryCompare(page, "paymentStatusDetail", "Order lookup is down", 5000)
        const failedAt = page.paymentPollAttempts
        compare(overlayText("paymentMessage"), "Order lookup is down")
        tryCompare(page, "paymentState", "waiting")
        panel.clearFaults()
        tryCompare(page, "paymentStatusDetail", "", 5000)
        tryCompare(page, "paymentState", "waiting")
        // A later poll of its own cleared it.
        verify(page.paymentPollAttempts > failedAt)
    }

    function test_statusAuthExpiredClosesOverlay() {
        page.paymentPollInterval = 40
        host.pickRow(testCase, 0)
        const orderNo = purchase()
        panel.injectFault("/v1/public/order/detail", {body: {msg: "invalid access"}})
        tryCompare(page, "paymentOverlayOpen", false, 5000)
        tryCompare(page, "paymentState", "waiting")
        compare(page.paymentOrderNo, orderNo)
        const flash = findChild(page, "storeFlash")
        verify(flash.active)
        compare(flash.title, "Something went wrong")
        compare(flash.message, "Please refresh this page and try again.")
        verify(auth.isLoggedIn)
        const polls = page.paymentPollAttempts
        verify(!findChild(page, "paymentPollTimer").running)
        verify(panel.passAMoment())
        compare(page.paymentPollAttempts, polls)
        // Leaving the page then forgets the unfinished payment.
        page.active = false
        tryCompare(page, "paymentState", "idle")
        compare(page.paymentOrderNo, "")
    }

    // 100 polls, then "timeout" without a request; a final status that comes
    // later still ends the payment.
    function test_timeoutAfterHundredPolls() {
        page.paymentPollInterval = 60000
        host.pickRow(testCase, 0)
        statusReplies.clear()
        const orderNo = purchase()
        tryCompare(statusReplies, "count", 1, 5000)
        for (let poll = 2; poll <= 100; ++poll) {
            page.pollPaymentStatus()
            tryCompare(statusReplies, "count", poll, 5000)
        }
        compare(panel.requestCount("/v1/public/order/detail"), 100)
        compare(page.paymentPollAttempts, 100)
        tryCompare(page, "paymentState", "waiting")
        page.pollPaymentStatus()
        tryCompare(page, "paymentState", "timeout")
        verify(!findChild(page, "paymentPollTimer").running)
        verify(panel.passAMoment())
        compare(panel.requestCount("/v1/public/order/detail"), 100)
        compare(overlayText("paymentTitle"), "Still waiting for payment")
        // No answer yet is no failure: no cross.
        verify(!host.overlayPart(testCase, "paymentStatusIcon").visible)
        compare(overlayText("paymentMessage"), "We have not received payment confirmation yet. If you have paid, "
                + "check again.")
        verify(host.overlayPart(testCase, "paymentOkButton").visible)

        // Checking again waits anew, with the order's status asked at once.
        panel.setOrderStatus(orderNo, 2)
        const check = host.overlayPart(testCase, "paymentCheckButton")
        verify(check.visible)
        mouseClick(check)
        compare(page.paymentPollAttempts, 1)
        tryCompare(page, "paymentState", "success", 5000)
        compare(panel.requestCount("/v1/public/order/detail"), 101)
    }

    // Pauses keep the count; a resume waits one interval before the next poll.
    function test_pausesKeepPollCount_data() {
        return [{tag: "menu"}, {tag: "section left"}]
    }
    function test_pausesKeepPollCount(data) {
        page.paymentPollInterval = 150
        host.pickRow(testCase, 0)
        purchase()
        tryVerify(() => page.paymentPollAttempts >= 2, 5000)
        if (data.tag === "menu") {
            page.menuOpen = true
            page.active = false
        } else {
            page.active = false
        }
        const paused = page.paymentPollAttempts
        verify(!findChild(page, "paymentPollTimer").running)
        verify(panel.passAMoment())
        compare(page.paymentPollAttempts, paused)
        verify(page.paymentOverlayOpen)
        tryCompare(page, "paymentState", "waiting")
        page.menuOpen = false
        page.active = true
        compare(page.paymentPollAttempts, paused, "no poll at once")
        tryCompare(page, "paymentPollAttempts", paused + 1, 2000 * testTimeFactor)
    }

    function test_returnToStoreCancels() {
        page.paymentPollInterval = 60000
        host.pickRow(testCase, 0)
        const orderNo = purchase()
        mouseClick(host.overlayPart(testCase, "paymentReturnButton"))
        verify(!page.paymentOverlayOpen)
        tryCompare(page, "paymentState", "idle")
        compare(page.paymentOrderNo, "")
        compare(page.paymentPollAttempts, 0)
        // A late reply for that order changes nothing.
        panel.setOrderStatus(orderNo, 2)
        const handled = panel.handledRequests("/v1/public/order/detail")
        store.fetchOrderStatus(orderNo)
        tryVerify(() => panel.handledRequests("/v1/public/order/detail") > handled
                  && panel.requestsInFlight("/v1/public/order/detail") === 0)
        verify(panel.passAMoment())
        compare(page.paymentState, "idle")
        verify(!page.paymentOverlayOpen)
    }

    // Back from a payment with a coupon, by either button, the plan's row
    // shows the catalogue's price again, not the coupon's.
    function test_backFromACouponPaymentTheRowKeepsItsPrice_data() {
        return [
            {tag: "return to store", paid: false, button: "paymentReturnButton"},
            {tag: "paid, OK", paid: true, button: "paymentOkButton"}
        ]
    }
    function test_backFromACouponPaymentTheRowKeepsItsPrice(data) {
        page.paymentPollInterval = 40
        host.pickRow(testCase, 1)
        page.applyCoupon("SAVE10")
        tryCompare(page, "displayedAmount", 38.47)
        const orderNo = purchase()
        // The amount being paid is the coupon's.
        compare(overlayText("paymentAmount"), "¥38.47")
        if (data.paid) {
            panel.setOrderStatus(orderNo, 2)
            tryCompare(page, "paymentState", "success", 5000)
            tryVerify(() => !store.isLoading, 10000)
        }
        mouseClick(host.overlayPart(testCase, data.button))
        verify(!page.paymentOverlayOpen)
        host.waitForPreviews(testCase)
        compare(host.rowText(testCase, 1, "planPrice"), "¥42.75")
        compare(host.rowText(testCase, 1, "planStruckPrice"), "¥45.00")
    }

    // An order makes the store's lists stale, not missing: back from the
    // payment, the plans the page loaded stay and nothing claims a failure.
    function test_backFromAPaymentThePlansStay() {
        page.manualRefreshStoreData()
        tryVerify(() => !page.manualRefreshInProgress && !store.isLoading, 10000)
        host.pickRow(testCase, 0)
        purchase()
        mouseClick(host.overlayPart(testCase, "paymentReturnButton"))
        verify(!page.paymentOverlayOpen)
        verify(!findChild(page, "storeLoadFailedNote").visible)
        verify(findChild(page, "planRow0") && findChild(page, "planRow0").visible)
        compare(page.catalogPlanOptions.length, 9)
    }

    function test_orderOrCheckoutFailure_data() {
        return [
            {tag: "order refused", path: "/v1/public/order/purchase", msg: "Plan sold out",
             text: "Plan sold out", orderNo: false, state: "failed"},
            {tag: "order without text", path: "/v1/public/order/purchase", msg: "",
             text: Translations.t("error_order_not_listed_yet"), orderNo: false, state: "unknown"},
            {tag: "checkout refused", path: "/v1/public/portal/order/checkout", msg: "Gateway down",
             text: "Gateway down", orderNo: true, state: "failed"}
        ]
    }
    function test_orderOrCheckoutFailure(data) {
        host.pickRow(testCase, 0)
        panel.injectFault(data.path, {body: {msg: data.msg}})
        mouseClick(host.drawerPart(testCase, "submitButton"))
        // An unreadable answer: the orders show none placed yet, but the
        // panel may still place it.
        tryCompare(page, "paymentState", data.state)
        verify(page.paymentOverlayOpen)
        verify(!page.purchaseInProgress)
        compare(page.paymentOrderNo !== "", data.orderNo)
        compare(overlayText("paymentMessage"), data.text)
        verify(!host.overlayPart(testCase, "paymentOrderNo").visible)
        compare(urlRecorder.count, 0)
        // The selection stays for another try.
        compare(page.selectedSubIndex, 0)
    }

    // An order whose connection drops after it went out is sent once; the
    // panel's orders tell what came of it, and when they cannot be read the
    // overlay says the order may have been placed, never that it failed.
    function test_droppedOrder_data() {
        return [
            {tag: "placed", acts: true, ordersReadable: true, state: "waiting", key: ""},
            {tag: "placed, orders unreadable", acts: true, ordersReadable: false, state: "unknown",
             key: "error_order_outcome_unknown"},
            {tag: "not placed", acts: false, ordersReadable: true, state: "unknown", key: "error_order_not_listed_yet"}
        ]
    }
    function test_droppedOrder(data) {
        host.pickRow(testCase, 0)
        if (data.acts)
            panel.dropAfterActing("/v1/public/order/purchase", 1)
        else
            panel.injectFault("/v1/public/order/purchase", {drop: true, times: 1})
        // The orders are noted before the order goes out; only the record
        // read after the loss fails.
        if (!data.ordersReadable)
            panel.injectFault("/v1/public/order/list", {held: true, times: 1})
        mouseClick(host.drawerPart(testCase, "submitButton"))
        if (!data.ordersReadable) {
            tryVerify(() => panel.requestCount("/v1/public/order/list") === 1)
            panel.injectFault("/v1/public/order/list", {status: 503, body: "<html>busy</html>", contentType: "text/html"})
            panel.releaseHeldAnswers()
        }
        tryCompare(page, "paymentState", data.state, 10000)
        compare(panel.requestCount("/v1/public/order/purchase"), 1)
        verify(page.paymentOverlayOpen)
        verify(!page.purchaseInProgress)
        if (data.key === "") {
            // The order the panel placed goes on to its checkout.
            verify(page.paymentOrderNo !== "")
            compare(panel.requestCount("/v1/public/portal/order/checkout"), 1)
            return
        }
        compare(overlayText("paymentMessage"), Translations.t(data.key))
        if (data.state === "unknown") {
            compare(overlayText("paymentTitle"), Translations.t("outcome_unknown_title"))
            verify(!host.overlayPart(testCase, "paymentStatusIcon").visible)
        }
        verify(host.overlayPart(testCase, "paymentOkButton").visible)
        if (data.acts)
            return

        // Once the panel can no longer act on it, the window reads by itself:
        // not placed, and Purchase places one order.
        tryVerify(() => !host.drawer.visible)
        mouseClick(host.overlayPart(testCase, "paymentOkButton"))
        verify(!page.paymentOverlayOpen)
        verify(findChild(page, "storeHeldNote").visible)
        panel.advanceHeldClock(61000)
        tryVerify(() => !store.outcomeUnsettled, 10000)
        verify(!findChild(page, "storeHeldNote").visible)
        compare(panel.orderCount(), 0)
        host.pickRow(testCase, 0)
        compare(host.drawer.actionText, "Purchase")
        mouseClick(host.drawerPart(testCase, "submitButton"))
        tryCompare(page, "paymentState", "waiting", 10000)
        compare(panel.orderCount(), 1)
        compare(panel.requestCount("/v1/public/order/purchase"), 2)
    }

    function test_orderAuthExpiredShowsFlash() {
        host.pickRow(testCase, 0)
        panel.injectFault("/v1/public/order/purchase", {body: {msg: "invalid access"}})
        mouseClick(host.drawerPart(testCase, "submitButton"))
        tryVerify(() => !page.purchaseInProgress)
        verify(!page.paymentOverlayOpen)
        compare(page.paymentState, "preparing")
        verify(findChild(page, "storeFlash").active)
        verify(!page.purchaseInProgress)
    }

    // A checkout settled from the balance ends the purchase as paid.
    function test_balanceCheckoutEndsPurchase() {
        host.pickRow(testCase, 0)
        panel.injectFault("/v1/public/portal/order/checkout",
                          {body: {msg: "success", data: {type: "balance", checkout_url: null}}})
        mouseClick(host.drawerPart(testCase, "submitButton"))
        tryCompare(page, "paymentState", "success")
        verify(page.paymentOverlayOpen)
        verify(!page.purchaseInProgress)
        compare(urlRecorder.count, 0)
    }

    // Signals of other purchases, of other orders or with nothing running
    // change nothing.
    function test_foreignSignalsIgnored() {
        host.pickRow(testCase, 0)
        store.orderCreated("OTHER", -1, 9999)
        store.checkoutReady("https://example.invalid/pay", 9999)
        compare(page.paymentOverlayOpen, false)
        compare(urlRecorder.count, 0)
        page.paymentPollInterval = 60000
        const orderNo = purchase()
        store.orderStatusUpdated("OTHER", StoreHandler.OrderPaid)
        store.orderStatusFailed("OTHER", panel.panelFailure("Broken"))
        tryCompare(page, "paymentState", "waiting")
        compare(page.paymentStatusDetail, "")
        // Another page's purchase of the same order is not this page's.
        store.balanceCheckoutCompleted(orderNo, page.purchaseId + 1)
        store.operationFailed(panel.panelFailure("Another page's failure"), page.purchaseId + 1)
        tryCompare(page, "paymentState", "waiting")
        // Store failures while the page is hidden and idle are not shown.
        mouseClick(host.overlayPart(testCase, "paymentReturnButton"))
        page.active = false
        store.operationFailed(panel.panelFailure("Somebody else's failure"), 0)
        compare(findChild(page, "storeErrorText").text, "")
    }

    // An older preview that answers after a newer one never becomes the
    // drawer's price.
    function test_outdatedPreviewIsDropped() {
        host.pickRow(testCase, 0)
        panel.injectFault("/v1/public/order/pre", {held: true, times: 1})
        const card = Qt.createQmlObject('import QtQuick; Timer { interval: 5; repeat: true }', testCase)
        card.triggered.connect(function() {
            if (panel.heldAnswerCount() === 0)
                return
            card.stop()
            page.selectPaymentMethod(2)
            panel.releaseHeldAnswers()
        })
        card.start()
        page.selectPaymentMethod(0)
        tryCompare(page, "selectedPaymentIndex", 2)
        tryVerify(() => page.hasOrderPreview && !page.previewLoading)
        compare(page.displayedAmount, 15.45)
        // A pre-order signal nobody asked for changes nothing either.
        store.preOrderChanged()
        verify(!page.previewLoading)
        compare(page.displayedAmount, 15.45)
        card.destroy()
    }

    // A failure of another store call (a load) that arrives while a coupon
    // is checked does not end that check: the coupon that passes is applied
    // and goes with the order, and the other failure shows as it would
    // without a preview.
    function test_otherFailureDuringCouponCheck() {
        host.pickRow(testCase, 1)
        panel.injectFault("/v1/public/order/pre", {held: true, times: 1, body: {msg: "success", data: {
            price: 4500, amount: 3847, discount: 225, coupon: "SAVE10", coupon_discount: 428}}})
        panel.injectFault("/v1/public/portal/payment-method", {status: 500, times: 1})
        storeFailures.clear()
        // The check is answered once the load has failed.
        const answer = createTemporaryQmlObject('import QtQuick; Timer { interval: 5; repeat: true }', testCase)
        answer.triggered.connect(function() {
            if (panel.heldAnswerCount() === 0 || storeFailures.count === 0)
                return
            answer.stop()
            panel.releaseHeldAnswers()
        })
        answer.start()
        verify(store.refreshStoreData())
        page.applyCoupon("SAVE10")
        tryCompare(page, "appliedCoupon", "SAVE10", 5000)
        compare(storeFailures.count, 1, "the load failed while the coupon was checked")
        verify(!page.couponApplyInProgress)
        verify(!page.previewLoading)
        compare(page.displayedDiscount, 4.28)
        compare(page.drawerErrorMessage, Translations.translateError(storeFailures.signalArguments[0][0]))
        tryVerify(() => !store.isLoading, 5000)
        purchase()
        compare(lastBody("/v1/public/order/purchase").coupon, "SAVE10")
    }

    // The ask's check fails: what an earlier check found may be a price
    // changed since, so the sheet shows no total (nor a coupon's breakdown),
    // the coupon stays applied and Purchase stays offered.
    function test_failedCheckLeavesNoTotal() {
        host.pickRow(testCase, 1)
        page.applyCoupon("SAVE10")
        tryCompare(page, "appliedCoupon", "SAVE10")
        panel.injectFault("/v1/public/order/pre", {body: {msg: "Pricing is down"}})
        page.refreshOrderPreview()
        tryCompare(page, "drawerErrorMessage", "Pricing is down")
        verify(!page.hasOrderPreview)
        verify(!page.selectedPriceKnown)
        compare(findChild(host.drawerPart(testCase, "totalRow"), "figureText").text, "\u2014")
        compare(host.drawerPart(testCase, "checkoutSubtitle").text, "")
        verify(!host.drawerPart(testCase, "subtotalRow").visible)
        verify(!host.drawerPart(testCase, "couponDiscountRow").visible)
        compare(page.appliedCoupon, "SAVE10")
        verify(host.drawerPart(testCase, "submitButton").enabled)
        // Editing the coupon clears the line.
        host.drawerPart(testCase, "couponField").forceActiveFocus()
        keyClick(Qt.Key_X)
        compare(page.drawerErrorMessage, "")
    }

    // Expired authentication at the row click shows the flash; the drawer
    // still opens, without a total.
    function test_authExpiredAtFirstPreview() {
        panel.injectFault("/v1/public/order/pre", {body: {msg: "invalid access"}})
        mouseClick(host.row(testCase, 1))
        tryVerify(() => host.drawer.opened)
        verify(findChild(page, "storeFlash").active)
        verify(!page.hasOrderPreview)
        verify(!page.selectedPriceKnown)
        compare(findChild(host.drawerPart(testCase, "totalRow"), "figureText").text, "\u2014")
    }

    // Coming back with the overlay closed clears the selection.
    function test_activationClearsSelection() {
        host.pickRow(testCase, 1)
        page.applyCoupon("SAVE10")
        keyClick(Qt.Key_Escape)
        tryVerify(() => !host.drawer.visible)
        compare(page.selectedSubIndex, 0)
        compare(host.rowText(testCase, 1, "planPrice"), "¥42.75")
        page.active = false
        page.active = true
        compare(page.selectedSubIndex, -1)
        compare(page.appliedCoupon, "")
        compare(host.drawerPart(testCase, "couponField").text, "")
        compare(host.rowText(testCase, 1, "planPrice"), "¥42.75")
    }
}
