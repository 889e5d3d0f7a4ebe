import QtQuick
import QtTest
import appclient
import "../harness/signIn.js" as SignIn

// The store page's catalogue against the stand-in's shop: the rows each plan
// is sold in, their titles, badges and sub-labels, each price loading until
// the panel's preview for the chosen method arrives and the preview's after,
// the currency symbol, and when the page loads what.
TestCase {
    id: testCase
    name: "StoreCatalogue"
    when: windowShown
    visible: true
    width: 400
    height: 760

    Component {
        id: hostComponent
        StoreHost {}
    }

    property var host: null

    function init() {
        host = createTemporaryObject(hostComponent, testCase)
    }

    function cleanup() {
        panel.clearFaults()
        Translations.setLanguagePreference("en")
    }

    function cleanupTestCase() {
        auth.logout()
    }

    function rows() {
        const texts = []
        for (let i = 0; i < host.page.catalogPlanOptions.length; ++i) {
            const row = host.row(testCase, i)
            texts.push([host.rowText(testCase, i, "planTitle"),
                        findChild(row, "planBadge").visible ? host.rowText(testCase, i, "pillText") : "",
                        host.rowText(testCase, i, "planPrice"),
                        findChild(row, "planStruckPrice").visible ? host.rowText(testCase, i, "planStruckPrice") : "",
                        host.rowText(testCase, i, "planSubLabel")].join(" | "))
        }
        return texts
    }

    // The demo shop: Basic (15.00 a month, 3 and 12 discounted), Standard
    // (29.90, all four), Pro Annual (199.00 a year, a step of 2 that makes
    // no row). Previews carry the panel's discounts.
    function test_rowsWithPreviews() {
        host.signInAndShow(testCase)
        compare(rows(), [
            "Monthly Pass |  | ¥15.00 |  | 1 mo · ¥0.50 / day",
            "Quarterly Pass | Hot | ¥42.75 | ¥45.00 | 3 mo · ¥0.48 / day",
            "Annual Pass | Hot | ¥153.00 | ¥180.00 | 12 mo · ¥0.43 / day",
            "Monthly Pass |  | ¥29.90 |  | 1 mo · ¥1.00 / day",
            "Quarterly Pass | Hot | ¥85.22 | ¥89.70 | 3 mo · ¥0.95 / day",
            "Half-Year Pass |  | ¥161.46 | ¥179.40 | 6 mo · ¥0.90 / day",
            "Annual Pass | Hot | ¥287.04 | ¥358.80 | 12 mo · ¥0.80 / day",
            "Two-Year Pass |  | ¥502.32 | ¥717.60 | 24 mo · ¥0.70 / day",
            "1 yr |  | ¥199.00 |  | 1 yr · ¥0.55 / day"
        ])
        // One preview per row and method, however often the page asks.
        const before = panel.requestCount("/v1/public/order/pre")
        compare(before, 9)
        host.page.ensureOrderPreviewsLoaded()
        host.page.ensureStoreDataLoaded()
        verify(panel.passAMoment())
        compare(panel.requestCount("/v1/public/order/pre"), before)
    }

    function test_chineseTitlesBadgesAndUnits() {
        host.signInAndShow(testCase)
        Translations.setLanguagePreference("zh")
        compare(host.rowText(testCase, 1, "planTitle"), "季卡")
        compare(host.rowText(testCase, 1, "pillText"), "热门")
        compare(host.rowText(testCase, 1, "planSubLabel"), "3个月 · ¥0.48 / 天")
        compare(host.rowText(testCase, 2, "planTitle"), "一年卡")
        compare(host.rowText(testCase, 8, "planTitle"), "1年")
        Translations.setLanguagePreference("zh-Hant")
        compare(host.rowText(testCase, 7, "planTitle"), "兩年卡")
        compare(host.rowText(testCase, 7, "planSubLabel"), "24個月 · ¥0.70 / 天")
        compare(host.rowText(testCase, 2, "pillText"), "热门")
    }

    // Without the panel's previews no row shows a price (unit price times
    // quantity would leave the plan's discounts out): each shows it loading
    // while its preview is on its way, and as not known once it failed,
    // never a spinner with nothing on its way; its sub-label the duration
    // alone, nothing struck through.
    function test_noPricesWithoutPreviews() {
        panel.reset()
        panel.injectFault("/v1/public/order/pre", {body: {msg: "busy"}})
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        store.refreshStoreData()
        tryVerify(() => store.hasStoreData && !store.isLoading, 10000)
        host.page.active = true
        tryVerify(() => rows().every(text => text.split(" | ")[2] === "\u2014"), 10000)
        let texts = rows()
        compare(texts[1], "Quarterly Pass | Hot | \u2014 |  | 3 mo")
        compare(texts[4], "Quarterly Pass | Hot | \u2014 |  | 3 mo")
        compare(texts[7], "Two-Year Pass |  | \u2014 |  | 24 mo")
        for (let i = 0; i < texts.length; ++i)
            verify(!findChild(host.row(testCase, i), "planPriceBusy").visible, "row " + i)
        compare(findChild(host.page, "storeErrorText").text, "")

        // A failed preview is asked for again at the next call: loading
        // while on its way, its price once the panel answers.
        panel.clearFaults()
        panel.injectFault("/v1/public/order/pre", {held: true})
        host.page.ensureOrderPreviewsLoaded()
        const shown = host.page.rowsInSight()
        // A few go at a time; the others wait their turn, loading too.
        tryVerify(() => panel.heldAnswerCount() > 0, 10000)
        for (let i = shown.first; i <= shown.last; ++i) {
            compare(host.rowText(testCase, i, "planPrice"), "", "row " + i)
            verify(findChild(host.row(testCase, i), "planPriceBusy").visible, "row " + i)
        }
        panel.clearFaults()
        panel.releaseHeldAnswers()
        tryVerify(() => host.rowText(testCase, 1, "planPrice") === "¥42.75", 10000)
    }

    function test_currencySymbol_data() {
        return [
            {tag: "dollar placeholder", symbol: "$", shown: "¥"},
            {tag: "none", symbol: "", shown: "¥"},
            {tag: "euro", symbol: "€", shown: "€"}
        ]
    }
    function test_currencySymbol(data) {
        host.signInAndShow(testCase)
        panel.injectFault("/v1/common/site/config", {body: {msg: "success", data: {
            currency: {currency_unit: "X", currency_symbol: data.symbol}}}})
        store.refreshStoreData()
        tryCompare(store, "currencySymbol", data.symbol, 10000)
        // The rows follow the rest of the reload.
        tryVerify(() => !store.isLoading, 10000)
        host.waitForPreviews(testCase)
        compare(host.rowText(testCase, 0, "planPrice"), data.shown + "15.00")
        compare(host.page.displayCurrencySymbol, data.shown)
        panel.clearFaults()
        store.refreshStoreData()
        tryCompare(store, "currencySymbol", "¥", 10000)
        tryVerify(() => !store.isLoading, 10000)
    }

    // Every reload of the method list selects the first method again; the
    // previews already held keep the rows' prices.
    function test_methodListReloadSelectsFirstMethod() {
        host.signInAndShow(testCase)
        host.page.selectPaymentMethod(2)
        compare(host.page.selectedPaymentMethodId(), 3)
        store.refreshStoreData()
        tryCompare(host.page, "selectedPaymentIndex", 0, 10000)
        tryVerify(() => !store.isLoading)
        compare(host.rowText(testCase, 1, "planPrice"), "¥42.75")
    }

    // The card fee shows in the previews of that method's rows.
    function test_previewsFollowTheChosenMethod() {
        host.signInAndShow(testCase)
        host.page.selectPaymentMethod(2)
        host.page.ensureOrderPreviewsLoaded()
        host.waitForPreviews(testCase)
        compare(host.rowText(testCase, 0, "planPrice"), "¥15.45")
        host.page.selectPaymentMethod(0)
        compare(host.rowText(testCase, 0, "planPrice"), "¥15.00")
    }

    // Another method of the same price chosen in one plan's sheet, then
    // the sheet closed: every row's price is what it was. The rows in sight
    // ask their previews for that method; meanwhile each shows its price
    // loading, never the catalogue's unit price times quantity.
    function test_anotherMethodOfTheSamePrice() {
        host.signInAndShow(testCase)
        const before = rows()
        panel.clearRequests()
        host.pickRow(testCase, 2)
        // The previews of WeChat Pay wait, the sheet's check among them.
        panel.injectFault("/v1/public/order/pre", {held: true})
        mouseClick(host.drawerPart(testCase, "paymentButton1"))
        tryVerify(() => panel.heldAnswerCount() >= 4, 10000, "the rows ask")
        keyClick(Qt.Key_Escape)
        tryVerify(() => !host.drawer.visible)
        for (let i = 0; i < before.length; ++i) {
            compare(host.rowText(testCase, i, "planPrice"), "", "row " + i)
            verify(findChild(host.row(testCase, i), "planPriceBusy").visible, "row " + i)
        }
        panel.clearFaults()
        panel.releaseHeldAnswers()
        host.waitForPreviews(testCase)
        compare(rows(), before)
        const asked = panel.requests("/v1/public/order/pre").map(request => JSON.parse(request.body))
        compare(asked.filter(body => body.payment === 2).length, before.length)
    }

    function test_deferredLoad_data() {
        return [
            {tag: "shown long enough", leave: "", requests: 1},
            {tag: "menu opened", leave: "menu", requests: 0},
            {tag: "section left", leave: "inactive", requests: 0}
        ]
    }
    function test_deferredLoad(data) {
        panel.reset()
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        panel.clearRequests()
        host.page.active = true
        verify(host.page.pendingPageRefresh)
        verify(host.page.showingPageLoading)
        if (data.leave === "menu")
            host.page.menuOpen = true
        else if (data.leave === "inactive")
            host.page.active = false
        tryCompare(host.page, "pendingPageRefresh", false, 2000 * testTimeFactor)
        verify(panel.passAMoment())
        compare(panel.requestCount("/v1/public/subscribe/list"), data.requests)
        if (data.requests > 0) {
            tryVerify(() => store.hasStoreData && !host.page.showingPageLoading, 10000)
        } else {
            verify(!host.page.showingPageLoading)
        }
        host.page.menuOpen = false
    }

    function test_manualRefreshRunsOnce() {
        host.signInAndShow(testCase)
        panel.clearRequests()
        host.page.manualRefreshStoreData()
        host.page.manualRefreshStoreData()
        verify(host.page.manualRefreshInProgress)
        verify(host.page.showingPageLoading)
        tryCompare(host.page, "manualRefreshInProgress", false, 10000)
        compare(panel.requestCount("/v1/public/subscribe/list"), 1)
        verify(!host.page.showingPageLoading)
    }

    // A load started by the rewards page shows as the store page's loading
    // state too, though the store is not shown: its overlay is there, over
    // the page, when the page is shown meanwhile.
    function test_overlayCoversLoadForAnotherPage() {
        panel.reset()
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        panel.injectFault("/v1/public/subscribe/list", {held: true, times: 1})
        store.ensureStoreData()
        verify(!host.page.active)
        verify(host.page.showingPageLoading)
        tryVerify(() => panel.heldAnswerCount() === 1)
        verify(host.page.showingPageLoading)
        panel.releaseHeldAnswers()
        tryVerify(() => !store.isLoading, 10000)
        verify(!host.page.showingPageLoading)
    }

    function test_failedLoadLandsOnErrorLine() {
        panel.reset()
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        panel.injectFault("/v1/public/subscribe/list", {body: {msg: "Catalogue closed"}})
        host.page.active = true
        tryCompare(findChild(host.page, "storeErrorText"), "text", "Catalogue closed", 10000)
        verify(findChild(host.page, "storeErrorText").visible)
        compare(host.page.catalogPlanOptions.length, 0)
        // Signed out, the line is emptied and nothing is asked for.
        auth.logout()
        host.page.ensureStoreDataLoaded()
        compare(findChild(host.page, "storeErrorText").text, "")
        verify(!host.page.pendingPageRefresh)
    }

    // A load that leaves the plans or the payment methods out says so where
    // they would be, beside the panel's words (never a reply's body), and
    // its Try Again loads them.
    function test_aFailedLoadOffersToTryAgain_data() {
        return [
            {tag: "the plans, an error page", path: "/v1/public/subscribe/list",
             fault: {status: 502, contentType: "text/html", body: "<html><body>bad gateway</body></html>"},
             note: "The plans could not be loaded", plansShown: false},
            {tag: "the payment methods, the panel's words", path: "/v1/public/portal/payment-method",
             fault: {body: {msg: "Payments are paused"}}, line: "Payments are paused",
             note: "The payment methods could not be loaded", plansShown: true}
        ]
    }

    function test_aFailedLoadOffersToTryAgain(data) {
        panel.reset()
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        panel.injectFault(data.path, Object.assign({times: 1}, data.fault))
        host.page.active = true
        const note = findChild(host.page, "storeLoadFailedNote")
        tryVerify(() => note.visible, 10000)
        verify(!host.page.showingPageLoading)
        compare(findChild(note, "noteText").text, data.note)
        compare(findChild(host.page, "storeHeading").visible, data.plansShown)
        compare(findChild(host.page, "storeScroll").count > 0, data.plansShown)
        const line = findChild(host.page, "storeErrorText").text
        if (data.line)
            compare(line, data.line)
        else
            verify(line !== "" && line.indexOf("<") < 0 && line.indexOf("bad gateway") < 0, line)

        waitForRendering(host.page)
        mouseClick(findChild(note, "retryButton"))
        verify(host.page.showingPageLoading)
        tryVerify(() => store.hasStoreData && !store.isLoading, 10000)
        verify(!note.visible)
        verify(host.page.catalogPlanOptions.length > 0)
        verify(findChild(host.page, "storeHeading").visible)
        compare(findChild(host.page, "storeErrorText").text, "")
    }
}
