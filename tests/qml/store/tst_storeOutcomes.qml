import QtQuick
import QtTest
import appclient

// An order's answer as the stand-in gives it (read, refused, lost after the
// panel placed it) and whether the orders can be read after: whatever the
// store page then offers, pressing it never places a second order. While
// the outcome is unknown, Purchase is held as Check Again, which only reads.
TestCase {
    id: testCase
    name: "StoreOutcomes"
    when: windowShown
    visible: true
    width: 400
    height: 760

    Component {
        id: hostComponent
        StoreHost {}
    }

    readonly property string purchasePath: "/v1/public/order/purchase"
    readonly property string listPath: "/v1/public/order/list"
    readonly property var unreadable: ({status: 503, body: "<html>busy</html>", contentType: "text/html"})
    property var host: null
    property var page: null

    function init() {
        host = createTemporaryObject(hostComponent, testCase)
        page = host.page
        host.signInAndShow(testCase)
    }

    function cleanup() {
        Theme.darkMode = false
        panel.clearFaults()
        panel.releaseHeldAnswers()
        urlRecorder.clear()
    }

    function cleanupTestCase() {
        auth.logout()
    }

    function overlayPart(name) {
        return host.overlayPart(testCase, name)
    }

    function press(name) {
        const button = overlayPart(name)
        verify(button.visible, name)
        mouseClick(button)
    }

    // The purchase, or the check that stands in its place, from the drawer.
    function submit() {
        if (!host.drawer.opened)
            host.pickRow(testCase, 0)
        mouseClick(host.drawerPart(testCase, "submitButton"))
    }

    // The purchase or check has ended, and the drawer it closed is gone.
    function settled() {
        tryVerify(() => !page.purchaseInProgress && page.paymentOverlayOpen
                  && page.paymentState !== "preparing" && page.paymentState !== "opening", 10000)
        tryVerify(() => !host.drawer.visible)
    }

    function test_whateverIsOfferedPlacesOneOrder_data() {
        const rows = [{tag: "read", answer: "read", works: true},
                      {tag: "refused", answer: "refused", works: true}]
        for (const answer of ["dropped after acting", "cut 2xx", "gateway 502", "gateway 504"]) {
            rows.push({tag: answer, answer: answer, works: true})
            rows.push({tag: answer + ", orders unreadable", answer: answer, works: false})
        }
        return rows
    }

    function test_whateverIsOfferedPlacesOneOrder(data) {
        host.pickRow(testCase, 0)
        if (data.answer === "refused")
            panel.injectFault(purchasePath, {body: {msg: "Plan sold out"}, times: 1})
        else if (data.answer === "dropped after acting")
            panel.dropAfterActing(purchasePath, 1)
        else if (data.answer === "cut 2xx")
            panel.loseAnswerAfterActing(purchasePath, {cutAt: 6, times: 1})
        else if (data.answer.startsWith("gateway"))
            panel.loseAnswerAfterActing(purchasePath, {status: Number(data.answer.split(" ")[1]),
                                                       body: "<html>Bad gateway</html>", contentType: "text/html",
                                                       times: 1})
        // The orders are listed before the order goes out; the list read
        // after it fails.
        if (!data.works)
            panel.injectFault(listPath, {held: true, times: 1})
        submit()
        if (!data.works) {
            tryVerify(() => panel.heldAnswerCount() === 1)
            panel.injectFault(listPath, unreadable)
            panel.releaseHeldAnswers()
        }
        settled()
        compare(panel.requestCount(purchasePath), 1)
        compare(panel.orderCount(), data.answer === "refused" ? 0 : 1)

        if (data.answer === "refused") {
            // Known not made: told as failed, and offered again.
            compare(page.paymentState, "failed")
            compare(overlayPart("paymentMessage").text, "Plan sold out")
            verify(!overlayPart("paymentCheckButton").visible)
            press("paymentOkButton")
            submit()
            tryCompare(page, "paymentState", "waiting", 10000)
            compare(panel.orderCount(), 1)
            return
        }
        if (data.works) {
            // Found or answered: the order goes to its payment page once.
            compare(page.paymentState, "waiting")
            verify(page.paymentOrderNo !== "")
            compare(overlayPart("paymentOrderNo").text, page.paymentOrderNo)
            compare(overlayPart("paymentAmount").text, "¥15.00")
            compare(urlRecorder.count, 1)
            press("paymentReturnButton")
            verify(!page.paymentOverlayOpen)
            compare(panel.orderCount(), 1)
            return
        }

        // Unknown: never told as failed; Check Again reads, OK leaves, and
        // the drawer's Purchase is held as Check Again too.
        compare(page.paymentState, "unknown")
        compare(overlayPart("paymentTitle").text, "Outcome unknown")
        compare(overlayPart("paymentMessage").text, Translations.t("error_order_outcome_unknown"))
        verify(store.outcomeUnsettled)
        // A load that fails meanwhile never replaces it.
        panel.injectFault("/v1/public/subscribe/list", {status: 500, body: {msg: "Catalogue down"}, times: 1})
        page.refreshStoreData(true)
        tryVerify(() => panel.handledRequests("/v1/public/subscribe/list") > 0 && !store.isLoading, 10000)
        compare(page.paymentState, "unknown")
        compare(overlayPart("paymentTitle").text, "Outcome unknown")
        compare(overlayPart("paymentMessage").text, Translations.t("error_order_outcome_unknown"))
        // Check Again by keys: it reads, and the keys come back to it.
        const reads = panel.requestCount(listPath)
        const check = overlayPart("paymentCheckButton")
        check.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        settled()
        compare(page.paymentState, "unknown")
        compare(panel.requestCount(listPath), reads + 1)
        tryVerify(() => KeyPolicy.showsFocus(check), 5000, "the keys are back on Check Again, shown")
        press("paymentOkButton")
        verify(!page.paymentOverlayOpen)
        verify(findChild(page, "storeHeldNote").visible)
        compare(findChild(page, "storeErrorText").text, "")
        host.pickRow(testCase, 0)
        compare(host.drawer.actionText, "Check Again")
        verify(host.drawerPart(testCase, "submitButton").enabled)
        submit()
        settled()
        compare(page.paymentState, "unknown")
        compare(panel.requestCount(purchasePath), 1)

        // Readable again: the order placed is found and paid, once.
        panel.clearFaults()
        press("paymentCheckButton")
        tryCompare(page, "paymentState", "waiting", 10000)
        verify(!store.outcomeUnsettled)
        verify(page.paymentOrderNo !== "")
        compare(overlayPart("paymentAmount").text, "¥15.00")
        compare(urlRecorder.count, 1)
        compare(panel.requestCount(purchasePath), 1)
        compare(panel.orderCount(), 1)
        press("paymentReturnButton")
        host.pickRow(testCase, 0)
        compare(host.drawer.actionText, "Purchase")
    }
    // A payment page the link rule will not open is never "complete the
    // payment in your browser": one that only reads loosely (a gateway's raw
    // bar or space) shows its address to copy, one that hides where it leads
    // says so; the order is followed either way.
    function test_aPaymentPageTheLinkRuleRefuses_data() {
        return [
            {tag: "a raw bar in the query", url: "https://pay.example.com/c?items=1|2", shown: true},
            {tag: "a raw space in the query", url: "https://pay.example.com/c?subject=Basic plan", shown: true},
            {tag: "user information", url: "https://nuvrel.com@evil.example/pay", shown: false},
            {tag: "an encoded line break", url: "https://pay.example.com/c?x=%0Abcc", shown: false}
        ]
    }
    function test_aPaymentPageTheLinkRuleRefuses(data) {
        panel.injectFault("/v1/public/portal/order/checkout",
                          {body: {msg: "success", data: {type: "url", checkout_url: data.url}}, times: 1})
        submit()
        settled()
        compare(page.paymentState, "waiting")
        compare(urlRecorder.count, 0)
        compare(overlayPart("paymentTitle").text, Translations.t("payment_processing_title"))
        compare(overlayPart("paymentMessage").text,
                Translations.t(data.shown ? "payment_page_not_opened_message" : "payment_page_misleading_message"))
        const unopened = overlayPart("paymentUnopenedLink")
        compare(unopened.visible, data.shown)
        if (data.shown)
            compare(findChild(unopened, "linkAddressText").text, data.url)
        verify(page.paymentPollAttempts > 0, "the order is followed")
        compare(panel.orderCount(), 1)
    }

    // A redemption whose outcome is not known holds Purchase: named here
    // with its own Check Again, which keeps the keys through each press and
    // once the redemption is settled hands them to the first plan.
    function test_aRedemptionHeldIsNamedHere_data() {
        return [{tag: "light", dark: false}, {tag: "dark", dark: true}]
    }
    function test_aRedemptionHeldIsNamedHere(data) {
        Theme.darkMode = data.dark
        panel.dropAfterActing(purchasePath, 1)
        panel.injectFault(listPath, {held: true, times: 1})
        verify(store.redeem(1, 1) > 0)
        tryVerify(() => panel.heldAnswerCount() === 1, 10000)
        panel.injectFault(listPath, unreadable)
        panel.releaseHeldAnswers()
        tryVerify(() => store.outcomeUnsettled && !store.isLoading, 10000)
        verify(!page.paymentOverlayOpen, "another page's redemption")

        const note = findChild(page, "storeHeldNote")
        verify(note.visible)
        const name = Translations.t("plan_month_card")
        compare(note.text, "Purchase is held while the " + name + " redemption is checked. A redemption of "
                + name + " for 15 points sent at " + Qt.formatTime(new Date(store.heldChange.sentAt), "hh:mm")
                + " may have gone through.")
        compare(findChild(note, "heldChangeDetail").text, Translations.t("error_order_outcome_unknown"))

        const button = findChild(note, "heldChangeCheckButton")
        button.forceActiveFocus(Qt.TabFocusReason)
        const reads = panel.handledRequests(listPath)
        keyClick(Qt.Key_Return)
        tryVerify(() => panel.handledRequests(listPath) === reads + 1 && !store.heldChange.checking, 10000)
        verify(findChild(page, "storeFlash").notice)
        verify(note.visible)
        verify(button.activeFocus)

        panel.clearFaults()
        keyClick(Qt.Key_Return)
        tryVerify(() => !store.outcomeUnsettled, 10000)
        compare(findChild(page, "storeFlash").message, Translations.t("error_order_kept_unpaid"))
        verify(!note.visible)
        tryVerify(() => host.row(testCase, 0).activeFocus)
        compare(panel.orderCount(), 1)
        compare(panel.requestCount(purchasePath), 1)
        Theme.darkMode = false
    }
}
