import QtQuick
import QtQuick.Controls
import QtTest
import appclient
import "localPanel.js" as LocalPanel
import "../harness/signIn.js" as SignIn

// The checkout sheet on its own, with the signed-in store's real payment
// methods: row titles, glyphs and icons by brand and language, the coupon
// field's signals, what enables the buttons, both modes' sections and
// figures, and the sheet's height.
TestCase {
    id: testCase
    name: "PlanCheckoutDrawer"
    when: windowShown
    visible: true
    width: 400
    height: 760

    Component {
        id: host
        Item {
            id: sheetHost
            property alias drawer: sheet
            property var events: []
            width: testCase.width
            height: testCase.height

            PlanCheckoutDrawer {
                id: sheet
                onPaymentSelected: index => sheetHost.events.push("payment " + index)
                onCouponApplyRequested: coupon => sheetHost.events.push("apply [" + coupon + "]")
                onErrorClearRequested: sheetHost.events.push("clear")
                onSubmitRequested: sheetHost.events.push("submit")
            }
        }
    }

    function initTestCase() {
        LocalPanel.useLocalUpdatePage(testCase)
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        store.refreshStoreData()
        tryVerify(() => store.hasStoreData && !store.isLoading, 10000)
        compare(store.paymentMethodNames.length, 5)
    }

    function cleanupTestCase() {
        auth.logout()
    }

    function cleanup() {
        Translations.setLanguagePreference("en")
        Theme.darkMode = false
        panel.clearFaults()
    }

    function openSheet(properties) {
        const page = createTemporaryObject(host, testCase)
        for (const name in properties || {})
            page.drawer[name] = properties[name]
        page.drawer.open()
        tryVerify(() => page.drawer.opened)
        return page
    }

    function part(page, name) {
        const found = findChild(page.drawer.contentItem, name)
        verify(found, name)
        return found
    }

    function rowTexts(page, partName) {
        const texts = []
        for (let i = 0; i < store.paymentMethodNames.length; ++i)
            texts.push(findChild(part(page, "paymentButton" + i), partName).text)
        return texts
    }

    function test_titlesAndGlyphsByLanguage_data() {
        return [
            {tag: "en", titles: ["Alipay", "WeChat Pay", "Card", "Crypto", "PayPal"],
             glyphs: ["A", "W", "\u00a5", "\u00a5", "\u00a5"]},
            {tag: "zh", titles: ["支付宝", "微信支付", "Card", "加密货币", "PayPal"],
             glyphs: ["支", "微", "\u00a5", "\u00a5", "\u00a5"]},
            {tag: "zh-Hant", titles: ["支付宝", "微信支付", "Card", "加密货币", "PayPal"],
             glyphs: ["支", "微", "\u00a5", "\u00a5", "\u00a5"]}
        ]
    }
    // The sheet is open when the language changes: every row follows.
    function test_titlesAndGlyphsByLanguage(data) {
        const page = openSheet({currencySymbol: "\u20ac"})
        Translations.setLanguagePreference(data.tag)
        compare(rowTexts(page, "paymentTitle"), data.titles)
        compare(rowTexts(page, "paymentGlyph"), data.glyphs)
        compare(part(page, "paymentHeading").text, Translations.t("payment"))
    }

    function test_paymentKey_data() {
        return [
            {tag: "platform in any case", method: {platform: "WeChatPay", name: "Pay"}, key: "wechat"},
            {tag: "chinese name", method: {platform: "epay", name: "微信"}, key: "wechat"},
            {tag: "alipay by name", method: {platform: "epay", name: "ALIPAY"}, key: "alipay"},
            {tag: "alipay in chinese", method: {name: "{\"zh-CN\":\"支付宝\"}"}, key: "alipay"},
            {tag: "both brands: wechat", method: {platform: "alipay", name: "WeChat"}, key: "wechat"},
            {tag: "name not text", method: {name: {"zh-CN": "微信支付"}}, key: "wechat"},
            {tag: "unknown", method: {platform: "stripe", name: "Card"}, key: "default"},
            {tag: "empty", method: {}, key: "default"}
        ]
    }
    function test_paymentKey(data) {
        const page = createTemporaryObject(host, testCase)
        compare(page.drawer.paymentKey(data.method), data.key)
    }

    function test_unknownMethodWithoutNameIsTitledPayment() {
        const page = createTemporaryObject(host, testCase)
        compare(page.drawer.paymentTitle({platform: "stripe"}, 99), "Payment:")
        compare(page.drawer.paymentGlyph({platform: "stripe"}), "\u00a5")
        compare(page.drawer.paymentMethodAt(-1), ({}))
    }

    // The glyph holds the slot until an icon has loaded, and stays where
    // none loads: an icon that lies where nothing is served, and one on the
    // user's disk, which the image door never reads. Icons are decoded at
    // the size they are drawn.
    function test_iconReplacesGlyph() {
        panel.injectFault("/v1/public/portal/payment-method", {times: 1, body: {msg: "success", data: {list: [
            {id: 1, name: "Alipay", platform: "alipay", icon: "/img/alipay.png"},
            {id: 5, name: "PayPal", platform: "paypal", icon: "img/nowhere.png"},
            {id: 6, name: "Card", platform: "stripe", icon: "file:///usr/share/pixmaps/debian-logo.png"}]}}})
        store.refreshStoreData()
        tryVerify(() => store.paymentMethodNames.length === 3 && !store.isLoading, 10000)
        const page = openSheet()
        const alipay = part(page, "paymentButton0")
        const alipayIcon = findChild(alipay, "paymentIcon")
        tryCompare(alipayIcon, "visible", true, 5000)
        verify(alipayIcon.source.toString().startsWith("image://panel/"), alipayIcon.source)
        verify(alipayIcon.implicitWidth > 0 && alipayIcon.implicitWidth <= alipayIcon.sourceSize.width * Screen.devicePixelRatio,
               alipayIcon.implicitWidth)
        compare(findChild(alipay, "paymentGlyph").visible, false)
        for (const name of ["paymentButton1", "paymentButton2"]) {
            const row = part(page, name)
            tryCompare(findChild(row, "paymentIcon"), "status", Image.Ready, 5000)
            compare(findChild(row, "paymentIcon").visible, false)
            compare(findChild(row, "paymentGlyph").visible, true)
        }
        // The demo's methods again, for the cases after this one.
        store.refreshStoreData()
        tryVerify(() => store.paymentMethodNames.length === 5 && !store.isLoading, 10000)
    }

    // The view of the image door each row's icon is asked in.
    function iconViews(page) {
        const views = []
        for (let i = 0; i < store.paymentMethodNames.length; ++i) {
            const source = findChild(part(page, "paymentButton" + i), "paymentIcon").source.toString()
            verify(source.startsWith("image://panel/"), source)
            views.push(source.split("/")[3])
        }
        return views
    }

    function iconsAnswered(page) {
        for (let i = 0; i < store.paymentMethodNames.length; ++i) {
            if (findChild(part(page, "paymentButton" + i), "paymentIcon").status !== Image.Ready)
                return false
        }
        return true
    }

    function showMethods(list) {
        panel.injectFault("/v1/public/portal/payment-method", {times: 1, body: {msg: "success", data: {list: list}}})
        store.refreshStoreData()
        tryVerify(() => store.paymentMethodNames.length === list.length && !store.isLoading, 10000)
    }

    // The sheet asks its icons as one view of the image door per showing,
    // so what one showing spends is not the next one's: sixteen costly
    // icons (as many methods as a list holds), then in the next showing
    // ordinary ones in place of two, then a new list after a sign-out. What
    // it asks while hidden is its next showing's, so its icons are in when
    // it opens.
    function test_iconsShareOnePagePerShowing() {
        const costly = []
        for (let i = 0; i < 16; ++i) {
            const path = "/img/costly" + i + ".jpg"
            panel.serveCostlyImage(path)
            costly.push({id: 100 + i, name: "Costly " + i, platform: "stripe", icon: panel.baseUrl + path})
        }
        const ordinary = name => panel.baseUrl + "/download/img/" + name + ".png?" + Date.now()
        showMethods(costly)
        const page = openSheet()
        const first = iconViews(page)
        verify(/^checkout\.[0-9]+$/.test(first[0]), first[0])
        compare(first, costly.map(() => first[0]))
        tryVerify(() => iconsAnswered(page), 120000)
        page.drawer.close()
        tryVerify(() => !page.drawer.visible)

        showMethods(costly.slice(0, 14).concat([{id: 1, name: "Alipay", platform: "alipay", icon: ordinary("alipay")},
                                                {id: 2, name: "WeChat", platform: "wechat", icon: ordinary("wechat")}]))
        const next = iconViews(page)
        verify(next[0] !== first[0], next[0])
        compare(next, next.map(() => next[0]))
        page.drawer.open()
        tryVerify(() => page.drawer.opened)
        compare(iconViews(page), next)
        for (const row of [14, 15])
            tryCompare(findChild(part(page, "paymentButton" + row), "paymentIcon"), "visible", true, 20000)
        tryVerify(() => iconsAnswered(page), 60000)
        for (let row = 0; row < 14; ++row)
            compare(findChild(part(page, "paymentButton" + row), "paymentGlyph").visible, true)
        page.drawer.close()
        tryVerify(() => !page.drawer.visible)

        auth.logout()
        tryVerify(() => store.paymentMethodNames.length === 0, 10000)
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        showMethods([{id: 3, name: "Card", platform: "stripe", icon: ordinary("card")},
                     {id: 4, name: "PayPal", platform: "paypal", icon: ordinary("paypal")}])
        page.drawer.open()
        tryVerify(() => page.drawer.opened)
        const afterSignOut = iconViews(page)
        verify(afterSignOut[0] !== next[0] && afterSignOut[0] !== first[0], afterSignOut[0])
        for (const row of [0, 1])
            tryCompare(findChild(part(page, "paymentButton" + row), "paymentIcon"), "visible", true, 20000)

        // The demo's methods again, for the cases after this one.
        store.refreshStoreData()
        tryVerify(() => store.paymentMethodNames.length === 5 && !store.isLoading, 10000)
    }

    // Every click reports, the selected row's too, except while a preview
    // or the action runs.
    function test_rowClicksReportWhileIdle() {
        const page = openSheet({selectedPaymentIndex: 1})
        const row = part(page, "paymentButton1")
        mouseClick(row)
        mouseClick(row)
        mouseClick(part(page, "paymentButton3"))
        compare(page.events, ["payment 1", "payment 1", "payment 3"])
        for (const busy of ["previewLoading", "actionInProgress"]) {
            page.drawer[busy] = true
            mouseClick(row)
            compare(page.events.length, 3, busy)
            page.drawer[busy] = false
        }
    }

    function test_couponSignals() {
        const page = openSheet({canSubmit: true})
        const field = part(page, "couponField")
        field.forceActiveFocus()
        keyClick(Qt.Key_A)
        compare(page.events, ["clear"])
        page.drawer.resetCoupon()
        compare(field.text, "")
        compare(page.events, ["clear"])
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_S)
        keyClick(Qt.Key_Space)
        mouseClick(part(page, "applyCouponButton"))
        compare(page.events.slice(1), ["clear", "clear", "clear", "apply [s]"])
        page.drawer.resetCoupon()
        mouseClick(part(page, "applyCouponButton"))
        compare(page.events[page.events.length - 1], "apply []")
        // Return in the field does nothing.
        field.forceActiveFocus()
        const before = page.events.length
        keyClick(Qt.Key_Return)
        compare(page.events.length, before)
    }

    function test_enabling_data() {
        return [
            {tag: "nothing chosen", canSubmit: false, preview: false, action: false, apply: false, submit: false},
            {tag: "ready", canSubmit: true, preview: false, action: false, apply: true, submit: true},
            {tag: "preview running", canSubmit: true, preview: true, action: false, apply: false, submit: false},
            {tag: "action running", canSubmit: true, preview: false, action: true, apply: false, submit: false}
        ]
    }
    function test_enabling(data) {
        const page = openSheet({canSubmit: data.canSubmit, previewLoading: data.preview,
                                actionInProgress: data.action, actionText: "Buy it"})
        compare(part(page, "applyCouponButton").enabled, data.apply)
        const submit = part(page, "submitButton")
        compare(submit.enabled, data.submit)
        compare(submit.contentItem.text, data.action ? "Processing..." : "Buy it")
        compare(findChild(part(page, "totalRow"), "figureBusy").visible, data.preview)
        page.drawer.pointsMode = true
        compare(findChild(part(page, "pointsRemainingRow"), "figureBusy").visible, data.preview)
        compare(submit.enabled, data.submit)
    }

    function sameColor(actual, expected) {
        const e = Qt.color(expected)
        return Math.abs(actual.r - e.r) < 0.002 && Math.abs(actual.g - e.g) < 0.002
               && Math.abs(actual.b - e.b) < 0.002
    }

    function test_submitColours() {
        const page = openSheet({canSubmit: true})
        const submit = part(page, "submitButton")
        verify(sameColor(submit.contentItem.color, "white"))
        Theme.darkMode = true
        verify(sameColor(submit.contentItem.color, "#0b1322"))
        page.drawer.canSubmit = false
        verify(sameColor(submit.contentItem.color, Theme.subtleTextColor))
        tryVerify(() => sameColor(submit.background.color, Theme.hoverBackgroundColor))
    }

    function test_purchaseBreakdown_data() {
        return [
            {tag: "list price", breakdown: false, original: 45, discount: 0, amount: 45,
             subtotal: false, discountRow: false, total: "\u00a545.00", totalColour: "textColor"},
            {tag: "coupon", breakdown: true, original: 45, discount: 4.5, amount: 40.5,
             subtotal: true, discountRow: true, total: "\u00a540.50", totalColour: "successColor"},
            {tag: "discount without breakdown", breakdown: false, original: 45, discount: 4.5, amount: 40.5,
             subtotal: false, discountRow: true, total: "\u00a540.50", totalColour: "textColor"}
        ]
    }
    function test_purchaseBreakdown(data) {
        const page = openSheet({hasBreakdownRows: data.breakdown, displayedOriginalPrice: data.original,
                                displayedDiscount: data.discount, displayedAmount: data.amount})
        compare(part(page, "subtotalRow").visible, data.subtotal)
        compare(part(page, "couponDiscountRow").visible, data.discountRow)
        compare(findChild(part(page, "subtotalRow"), "figureText").text, "\u00a545.00")
        if (data.discountRow)
            compare(findChild(part(page, "couponDiscountRow"), "figureText").text, "-\u00a54.50")
        const total = findChild(part(page, "totalRow"), "figureText")
        compare(total.text, data.total)
        verify(sameColor(total.color, Theme[data.totalColour]))
        compare(part(page, "pointsSection").visible, false)
    }

    function test_pointsMode_data() {
        return [
            {tag: "enough", balance: 128, cost: 15, texts: ["128 points", "-15 points", "113 points"]},
            {tag: "short", balance: 10, cost: 15, texts: ["10 points", "-15 points", "0 points"]},
            {tag: "fractions", balance: 119.9996, cost: 12.5, texts: ["120 points", "-12.50 points", "107.50 points"]}
        ]
    }
    function test_pointsMode(data) {
        const page = openSheet({pointsMode: true, pointsBalance: data.balance, pointsCost: data.cost,
                                planTitle: "Monthly Pass", planSubtitle: "15 points"})
        for (const hidden of ["paymentHeading", "paymentRows", "couponRow", "priceBreakdown"])
            compare(part(page, hidden).visible, false, hidden)
        verify(part(page, "pointsSection").visible)
        verify(part(page, "submitButton").visible)
        compare(part(page, "checkoutError").visible, false)
        const texts = ["pointsBalanceRow", "pointsRequiredRow", "pointsRemainingRow"].map(
                    row => findChild(part(page, row), "figureText").text)
        compare(texts, data.texts)
        page.drawer.errorMessage = "Balance too low"
        verify(part(page, "checkoutError").visible)
        compare(part(page, "checkoutTitle").text, "Monthly Pass")
    }

    // The item shows whole: inside the window and every clipping ancestor.
    function shownWhole(item) {
        const rect = item.mapToItem(null, 0, 0, item.width, item.height)
        if (rect.y < 0 || rect.y + rect.height > testCase.height)
            return false
        for (let current = item.parent; current; current = current.parent) {
            if (!current.clip)
                continue
            const bounds = current.mapToItem(null, 0, 0, current.width, current.height)
            if (rect.y < bounds.y || rect.y + rect.height > bounds.y + bounds.height)
                return false
        }
        return true
    }

    // The sheet is as tall as what it holds, up to 95 % of the window;
    // beyond, the rows scroll and the total and the submit button stay
    // whole at its foot: with a coupon's breakdown at the default size, and
    // with thirty methods.
    function test_heightFollowsContentUpToTheCap() {
        const page = openSheet({canSubmit: true})
        const scroll = part(page, "checkoutScroll")
        const submit = part(page, "submitButton")
        compare(scroll.height, scroll.contentHeight)
        verify(shownWhole(submit))
        const shortSheet = page.drawer.height
        page.drawer.pointsMode = true
        tryVerify(() => page.drawer.height < shortSheet)
        page.drawer.pointsMode = false

        page.drawer.hasBreakdownRows = true
        page.drawer.displayedOriginalPrice = 45
        page.drawer.displayedDiscount = 4.28
        page.drawer.displayedAmount = 40.72
        waitForRendering(page.drawer.contentItem)
        verify(page.drawer.height <= testCase.height * 0.95)
        verify(shownWhole(submit), "the submit button is cut with a coupon applied")
        // The total a coupon changed shows whole above the button, without
        // scrolling, whatever the rows above it need.
        const total = part(page, "totalRow")
        verify(shownWhole(total), "the total is cut with a coupon applied")
        verify(total.mapToItem(null, 0, total.height).y <= submit.mapToItem(null, 0, 0).y)
        compare(scroll.contentY, 0)

        const methods = []
        for (let i = 1; i <= 30; ++i)
            methods.push({id: i, name: "Method " + i, platform: "stripe", icon: ""})
        panel.injectFault("/v1/public/portal/payment-method", {body: {msg: "success", data: {list: methods}}})
        store.refreshStoreData()
        // As many as a record keeps.
        tryCompare(store.paymentMethodNames, "length", 16, 10000)
        tryCompare(page.drawer, "height", testCase.height * 0.95)
        verify(scroll.contentHeight > scroll.height)
        waitForRendering(page.drawer.contentItem)
        verify(shownWhole(submit))
        verify(shownWhole(total))
        verify(total.mapToItem(null, 0, total.height).y <= submit.mapToItem(null, 0, 0).y)
        panel.clearFaults()
        store.refreshStoreData()
        tryCompare(store.paymentMethodNames, "length", 5, 10000)
    }

    function test_emptyMethodListKeepsHeadingAndDivider() {
        panel.injectFault("/v1/public/portal/payment-method", {body: {msg: "success", data: {list: []}}})
        store.refreshStoreData()
        tryCompare(store.paymentMethodNames, "length", 0, 10000)
        const page = openSheet()
        verify(part(page, "paymentHeading").visible)
        compare(part(page, "paymentRows").implicitHeight, 0)
        panel.clearFaults()
        store.refreshStoreData()
        tryCompare(store.paymentMethodNames, "length", 5, 10000)
    }

    function test_escapeAndPressOutsideClose() {
        const page = openSheet()
        keyClick(Qt.Key_Escape)
        tryVerify(() => !page.drawer.visible)
        page.drawer.open()
        tryVerify(() => page.drawer.opened)
        mousePress(testCase, testCase.width / 2, 10)
        mouseRelease(testCase, testCase.width / 2, 10)
        tryVerify(() => !page.drawer.visible)
    }
}
