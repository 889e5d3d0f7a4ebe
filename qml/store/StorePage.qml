import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// The store section: every plan once per duration it is sold for, each row
// made as it scrolls into sight and priced from the panel's own preview once
// that arrives; a click opens the checkout drawer. A purchase runs in the
// store's chain: the full-window overlay shows what the chain publishes for
// the press it serves (whoever moved it on), hands the checkout page to the
// browser and then polls the order until it is paid, has failed or the
// polling gives up.
Item {
    id: storePage

    // Set and read by the section frame.
    property bool active: false
    property bool menuOpen: false
    property bool paymentOverlayOpen: false

    // Selection, preview and purchase.
    property int selectedSubIndex: -1
    property int selectedPlanOptionIndex: 0
    // The method the user picked since the list last changed, -1 for none.
    property int pickedPaymentIndex: -1
    // The picked method, else the list's first: read from the list held,
    // so a page made after another one loaded it has its method too.
    readonly property int selectedPaymentIndex: pickedPaymentIndex >= 0
                                                && pickedPaymentIndex < store.paymentMethodNames.length
                                                ? pickedPaymentIndex
                                                : (store.paymentMethodNames.length > 0 ? 0 : -1)
    property bool previewLoading: false
    // The press of the sheet or the overlay (a purchase or a check) whose
    // chain the overlay shows. -1 while the call that starts it has not
    // returned, 0 for none.
    property int purchaseId: 0
    readonly property var chain: store.purchaseChain
    // The chain serves the page's press: it shows what the chain has come to.
    readonly property bool followsChain: purchaseId > 0 && chain.presses.indexOf(purchaseId) >= 0
    readonly property bool purchaseInProgress: purchaseId === -1 || (followsChain && chain.busy)
    // What of the chain the overlay last showed.
    property string chainShown: ""
    // The check asked for from the held change's note, whose findings the
    // page tells.
    property int noteCheckId: 0
    property bool couponApplyInProgress: false
    property bool pendingPageRefresh: false
    // A plan picked: its drawer opens once its price is known.
    property bool drawerAwaitsPreview: false
    property bool manualRefreshInProgress: false
    property string pendingCoupon: ""
    property string appliedCoupon: ""
    property string drawerErrorMessage: ""
    // The page's error line, over the catalogue.
    property string storeErrorMessage: ""

    // The payment overlay.
    property string paymentOrderNo: ""
    // The amount being paid: the price checked for the order, else what the
    // panel holds it at once read; -1 while not known.
    property real paymentAmount: -1
    property string paymentState: "idle"
    property string paymentStatusDetail: ""
    // A checkout page that was not opened (nothing on the system took it,
    // or the link rule would not hand it on), shown to copy.
    property string paymentUnopenedUrl: ""
    // A checkout page the link rule refused for where it would lead: not
    // opened, and not offered to copy either.
    property bool paymentPageMisleading: false
    property int paymentPollAttempts: 0
    readonly property int paymentPollMaxAttempts: 100
    property int paymentPollInterval: 3000

    // Previews started by this page, numbered; only the newest may become
    // the drawer's price (an older one answering late describes a selection
    // no longer shown).
    property int previewSerial: 0
    property int previewAwaited: 0
    // A store failure that came while a preview waited: the preview's own,
    // or another call's (a store load); told apart once the preview returns.
    property var failureDuringPreview: null

    readonly property int sectionSpacing: 14
    readonly property int cardRadius: 14
    readonly property int sectionTitleSize: Theme.emphasisFontSize
    readonly property int bodySize: Theme.bodyFontSize
    readonly property int metaSize: Theme.metaFontSize
    readonly property int planRowHeight: 72

    readonly property var selectedSubscription: selectedSubIndex >= 0 && selectedSubIndex < store.subscriptionNames.length
                                                ? store.getSubscription(selectedSubIndex) : ({})
    readonly property var selectedPlanOptions: selectedSubIndex >= 0
                                               ? planOptionsFor(selectedSubscription, Translations.currentLanguage) : []
    readonly property var selectedPlanOption: selectedPlanOptions.length > 0
                                              ? selectedPlanOptions[Math.min(selectedPlanOptionIndex,
                                                                             selectedPlanOptions.length - 1)]
                                              : ({})
    readonly property int selectedPlanQuantity: selectedPlanOption.quantity !== undefined
                                                ? Number(selectedPlanOption.quantity) : 1
    readonly property var selectedCatalogItem: selectedSubIndex >= 0 ? {
        "subscribe_index": selectedSubIndex,
        "option_index": selectedPlanOptionIndex,
        "quantity": selectedPlanQuantity,
        "label": StoreFormat.textOf(selectedPlanOption.label)
    } : ({})
    readonly property var catalogPlanOptions: buildCatalogPlanOptions(store.subscriptionNames.length,
                                                                      Translations.currentLanguage)
    readonly property int orderPreviewRevision: store.orderPreviewRevision
    readonly property int preOrderRevision: store.preOrderRevision
    // The store's check of the sheet's ask (plan, quantity, method, coupon),
    // while it holds one.
    readonly property var sheetPreOrder: preOrderFor(selectedCatalogItem, appliedCoupon)
    readonly property bool hasOrderPreview: sheetPreOrder.amount !== undefined
    // The sheet's price: that check, else, without a coupon, the row's
    // preview; none while neither is held (not asked yet, on its way, or
    // its last check failed): no total is shown then.
    readonly property var sheetPrice: hasOrderPreview ? sheetPreOrder
                                      : appliedCoupon === "" ? previewForPlanItem(selectedCatalogItem) : ({})
    readonly property bool selectedPriceKnown: sheetPrice.amount !== undefined
    readonly property real selectedPlanPrice: StoreFormat.numberOf(sheetPrice.amount)
    readonly property real displayedAmount: selectedPlanPrice
    readonly property real displayedOriginalPrice: StoreFormat.numberOf(sheetPrice.price)
    readonly property real displayedDiscount: StoreFormat.numberOf(sheetPrice.coupon_discount)
    readonly property bool hasBreakdownRows: displayedDiscount > 0
    // An order or payment whose answer was lost and that the panel could not
    // be asked about yet: Purchase is held, Check Again asks.
    readonly property bool outcomeUnsettled: store.outcomeUnsettled
    readonly property var heldChange: store.heldChange
    // A preview or a purchase waits for the panel: no second one meanwhile.
    readonly property bool storeActionBusy: previewLoading || purchaseInProgress || couponApplyInProgress
    readonly property string displayCurrencySymbol: StoreFormat.displayCurrencySymbol(store.currencySymbol)
    readonly property bool showingPageLoading: !paymentOverlayOpen && !purchaseDrawer.opened && !previewLoading
                                               && !purchaseInProgress && !couponApplyInProgress
                                               && (manualRefreshInProgress
                                                   || (!store.hasStoreData && (pendingPageRefresh || store.isLoading)))
    // The plans or the payment methods could not be had: the page says so
    // and offers to load them again.
    readonly property bool storeListsUnavailable: auth.isLoggedIn && !store.isLoading
                                                  && !pendingPageRefresh && !manualRefreshInProgress
                                                  && (store.subscriptionsUnavailable || store.paymentMethodsUnavailable)
    // The plans show unless their own load failed.
    readonly property bool plansShown: !storeListsUnavailable || !store.subscriptionsUnavailable

    // Catalogue and prices ---------------------------------------------------

    function isChineseLanguageCode(language) {
        return StoreFormat.isChineseLanguageCode(language, Translations.currentLanguage)
    }

    function languageOrCurrent(language) {
        return StoreFormat.textOf(language) !== "" ? language : Translations.currentLanguage
    }

    function planDurationLabel(rawUnitTime, language) {
        return StoreFormat.planDurationLabel(rawUnitTime, languageOrCurrent(language))
    }

    function planQuantityLabel(quantity, rawUnitTime, language) {
        return StoreFormat.planQuantityLabel(quantity, rawUnitTime, languageOrCurrent(language))
    }

    function planOptionTitle(quantity, rawUnitTime, language) {
        return StoreFormat.planOptionTitle(quantity, rawUnitTime, languageOrCurrent(language), Translations.t)
    }

    function planOptionsFor(subscription, language) {
        return StoreFormat.planOptions(subscription, languageOrCurrent(language), Translations.t)
    }

    // Each row's item carries its plan's id and unit, which its bindings
    // read on every preview that arrives.
    function buildCatalogPlanOptions(subscriptionCount, language) {
        const items = []
        for (let planIndex = 0; planIndex < subscriptionCount; ++planIndex) {
            const plan = store.getSubscription(planIndex)
            const options = planOptionsFor(plan, language)
            for (let k = 0; k < options.length; ++k) {
                items.push({
                    "subscribe_index": planIndex,
                    "option_index": k,
                    "plan_id": StoreFormat.numberOf(plan.id),
                    "unit_time": StoreFormat.textOf(plan.unit_time),
                    "quantity": options[k].quantity,
                    "label": options[k].label
                })
            }
        }
        return items
    }

    function planOf(item) {
        return item && item.subscribe_index !== undefined ? store.getSubscription(item.subscribe_index) : ({})
    }

    function planIdOf(item) {
        return item && item.plan_id !== undefined ? item.plan_id : StoreFormat.numberOf(planOf(item).id)
    }

    // The id of the chosen payment method, 0 when none is chosen; reads the
    // list so that bindings follow a reloaded one.
    function selectedPaymentMethodId() {
        if (selectedPaymentIndex < 0 || selectedPaymentIndex >= store.paymentMethodNames.length)
            return 0
        return StoreFormat.numberOf(store.getPaymentMethod(selectedPaymentIndex).id)
    }
    // The same, once for all the rows.
    readonly property int selectedMethodId: selectedPaymentMethodId()

    function previewForPlanItem(item) {
        // Read so that every price follows the store's preview cache.
        const revision = orderPreviewRevision
        if (!item || item.quantity === undefined)
            return ({})
        const planId = planIdOf(item)
        const methodId = selectedMethodId
        if (planId <= 0 || methodId <= 0)
            return ({})
        return store.getOrderPreview(planId, item.quantity, methodId)
    }

    function planItemHasOrderPreview(item) {
        const preview = previewForPlanItem(item)
        return preview.price !== undefined && preview.amount !== undefined
    }

    // The store's check of an item's ask with the chosen method and a
    // coupon, while it holds one.
    function preOrderFor(item, coupon) {
        // Read so that the sheet follows every check that ends.
        const revision = preOrderRevision
        if (!item || item.quantity === undefined)
            return ({})
        return store.getPreOrder(planIdOf(item), item.quantity, orderPaymentId(), coupon)
    }

    // A row's price is the panel's coupon-less preview for the chosen
    // method (a coupon's price lives in the checkout alone); undefined while
    // there is none, which the row shows as loading: never the catalogue's
    // unit price times the quantity, which leaves the discounts out.
    function displayPriceForPlanItem(item) {
        const preview = previewForPlanItem(item)
        return preview.amount !== undefined ? StoreFormat.numberOf(preview.amount) : undefined
    }

    function originalPriceForPlanItem(item) {
        return StoreFormat.numberOf(previewForPlanItem(item).price)
    }

    function hasBackendDiscountForPlanItem(item) {
        const preview = previewForPlanItem(item)
        return preview.price !== undefined && StoreFormat.numberOf(preview.price) > StoreFormat.numberOf(preview.amount)
    }

    function rowBackground(isActive, isHovered, isDown) {
        if (isActive)
            return Theme.activeBackgroundColor
        return isDown || isHovered ? Theme.hoverBackgroundColor : "transparent"
    }

    function badgeLabelFor(item) {
        return StoreFormat.badgeLabel(item ? item.quantity : 0, Translations.isChineseLanguage())
    }

    function planSubLabel(item) {
        const unitTime = item.unit_time !== undefined ? item.unit_time : planOf(item).unit_time
        return StoreFormat.planSubLabel(item.quantity, unitTime, displayPriceForPlanItem(item),
                                        displayCurrencySymbol, Translations.currentLanguage)
    }

    function moneyText(value) {
        return displayCurrencySymbol + StoreFormat.formatMoney(value)
    }

    // Loading ----------------------------------------------------------------

    function ensureStoreDataLoaded() {
        if (!auth.isLoggedIn) {
            pendingPageRefresh = false
            storeErrorMessage = ""
            return
        }
        if (store.hasStoreData) {
            pendingPageRefresh = false
            ensureOrderPreviewsLoaded()
            return
        }
        pendingPageRefresh = true
        deferredStoreRefreshTimer.restart()
    }

    function refreshStoreData(force) {
        pendingPageRefresh = false
        if (!auth.isLoggedIn) {
            storeErrorMessage = ""
            return
        }
        if (force === true)
            store.refreshStoreData()
        else
            store.ensureStoreData()
        ensureOrderPreviewsLoaded()
    }

    // The user asks again (a pull, a "Try again"): a renewal held back after
    // a failed one may go.
    function manualRefreshStoreData() {
        if (!auth.isLoggedIn || manualRefreshInProgress)
            return
        auth.allowSilentRenewal()
        manualRefreshInProgress = true
        pendingPageRefresh = false
        Qt.callLater(function() {
            if (!storePage.manualRefreshInProgress)
                return
            if (!store.refreshStoreData())
                storePage.manualRefreshInProgress = false
            storePage.ensureOrderPreviewsLoaded()
        })
    }

    // The first and the last index of the rows the list shows now.
    function rowsInSight() {
        const header = storeScroll.headerItem
        const top = header ? header.y + header.height : storeScroll.originY
        return {
            "first": Math.max(0, Math.floor((storeScroll.contentY - top) / planRowHeight)),
            "last": Math.min(catalogPlanOptions.length - 1,
                             Math.floor((storeScroll.contentY + storeScroll.height - top) / planRowHeight))
        }
    }

    // Asks for the previews of the rows in sight with the chosen method; a
    // row that scrolls into sight asks for its own then. The store sends
    // nothing for one it holds or is fetching, and only a few at a time.
    function ensureOrderPreviewsLoaded() {
        const methodId = selectedPaymentMethodId()
        if (selectedPaymentIndex < 0 || methodId <= 0)
            return
        const items = catalogPlanOptions
        const shown = rowsInSight()
        for (let i = shown.first; i <= shown.last; ++i) {
            if (planItemHasOrderPreview(items[i]))
                continue
            const planId = planIdOf(items[i])
            if (planId > 0)
                store.fetchOrderPreview(planId, items[i].quantity, methodId)
        }
    }

    // Purchase ---------------------------------------------------------------

    // The method id an order or a pre-order carries: -1 for a method
    // without one.
    function orderPaymentId() {
        const methodId = StoreFormat.numberOf(store.getPaymentMethod(selectedPaymentIndex).id)
        return methodId > 0 ? methodId : -1
    }

    function refreshOrderPreview(coupon, applyingCoupon) {
        if (selectedSubIndex < 0 || selectedPaymentIndex < 0)
            return
        // Asked again while a coupon is checked (a reloaded list): the check
        // goes on with the new selection.
        const again = coupon === undefined || coupon === null
        const previewCoupon = again ? (couponApplyInProgress ? pendingCoupon : appliedCoupon) : String(coupon)
        couponApplyInProgress = applyingCoupon === true || (again && couponApplyInProgress)
        pendingCoupon = previewCoupon
        drawerErrorMessage = ""
        previewLoading = true
        const planId = StoreFormat.numberOf(store.getSubscription(selectedSubIndex).id)
        previewAwaited = ++previewSerial
        // The store answers only the newest pre-order, by preOrderChanged or
        // preOrderFailed.
        if (!store.preCreateOrder(planId, selectedPlanQuantity, orderPaymentId(), previewCoupon)) {
            endPreview()
            previewLoading = false
            couponApplyInProgress = false
        }
    }

    // The preview ended: a plan just picked shows its drawer, and a failure
    // of something else that came meanwhile is told now.
    function endPreview() {
        previewAwaited = 0
        openPickedDrawer()
        const failure = failureDuringPreview
        failureDuringPreview = null
        if (failure !== null)
            handleStoreFailure(failure)
    }

    function openPickedDrawer() {
        if (!drawerAwaitsPreview)
            return
        drawerAwaitsPreview = false
        // Left (a sign-out, the menu) while the preview waited.
        if (active && auth.isLoggedIn && selectedSubIndex >= 0)
            purchaseDrawer.open()
    }

    function applyCoupon(coupon) {
        refreshOrderPreview(StoreFormat.textOf(coupon).trim(), true)
    }

    function showAuthExpiredFlash(message) {
        storeErrorMessage = ""
        drawerErrorMessage = ""
        paymentStatusDetail = ""
        purchaseDrawer.close()
        paymentOverlayOpen = false
        storeFlash.showError(Translations.t("error_auth_expired_title"),
                             message ? message : Translations.t("error_auth_expired"))
    }

    function clearSelectedPlan() {
        selectedSubIndex = -1
        selectedPlanOptionIndex = 0
        previewLoading = false
        couponApplyInProgress = false
        appliedCoupon = ""
        pendingCoupon = ""
        drawerErrorMessage = ""
        purchaseDrawer.resetCoupon()
    }

    // Rows and payment methods hand their click over: a sign-out or a new
    // catalogue can rebuild them while the preview waits, and an object
    // must not die inside its own handler.
    function requestPlanItem(item) {
        Qt.callLater(selectPlanItem, item)
    }

    function requestPaymentMethod(index) {
        Qt.callLater(selectPaymentMethodWhenIdle, index)
    }

    function selectPaymentMethodWhenIdle(index) {
        if (!storeActionBusy && auth.isLoggedIn)
            selectPaymentMethod(index)
    }

    function selectPlanItem(item) {
        if (storeActionBusy || !auth.isLoggedIn)
            return
        selectedSubIndex = item.subscribe_index
        selectedPlanOptionIndex = item.option_index
        appliedCoupon = ""
        pendingCoupon = ""
        drawerErrorMessage = ""
        storeErrorMessage = ""
        purchaseDrawer.resetCoupon()
        drawerAwaitsPreview = true
        if (selectedPaymentIndex >= 0)
            refreshOrderPreview()
        if (!previewLoading)
            openPickedDrawer()
    }

    function selectPaymentMethod(index) {
        pickedPaymentIndex = index
        refreshOrderPreview()
    }

    function purchaseSelectedPlan() {
        drawerAwaitsPreview = false
        if (outcomeUnsettled) {
            checkOutcomeAgain()
            return
        }
        // What the check of this ask found, which the order is placed at;
        // else the order's own amount, once known.
        paymentAmount = hasOrderPreview ? selectedPlanPrice : -1
        showPaymentOverlay("preparing")
        purchaseDrawer.close()
        const planId = StoreFormat.numberOf(store.getSubscription(selectedSubIndex).id)
        // The order, its checkout and what they come to show as the chain
        // publishes them.
        const purchase = follow(() => store.purchase(planId, selectedPlanQuantity, orderPaymentId(), appliedCoupon))
        // Nothing started, and nothing told: said so all the same.
        if (purchase === 0 && paymentOverlayOpen && paymentState !== "failed" && paymentState !== "unknown")
            showPaymentOverlay("failed", Translations.t("error_unknown"))
    }

    // Asks the panel what the lost order or payment came to; nothing is sent
    // again. An order found unpaid goes on to its payment page, as the
    // purchase that placed it would have; a redemption's is the rewards
    // page's to pay.
    function checkOutcomeAgain() {
        purchaseDrawer.close()
        showPaymentOverlay("preparing")
        // Nothing is held any more: nothing to show.
        if (follow(() => store.checkAgain(!heldChange.redemption, "store")) === 0)
            resetPaymentOverlay()
    }

    // Adopts the press the store answered: a press that started nothing was
    // told so while the call ran.
    function follow(press) {
        chainShown = ""
        purchaseId = -1
        purchaseId = press()
        if (purchaseId !== 0)
            showChain()
        return purchaseId
    }

    // The note's Check Again: reads only; the page tells what it found.
    function checkHeldChange() {
        noteCheckId = -1
        noteCheckId = store.checkAgain(false, "store")
    }

    function ownNoteCheck(purchase) {
        return purchase !== 0 && (purchase === noteCheckId || noteCheckId === -1)
    }

    // What the note's check found: paid, or what a failure's text says (an
    // outcome still not known in the notice look, never as a failure).
    function tellNoteCheck(error) {
        noteCheckId = 0
        if (error === null) {
            storeFlash.showSuccess(Translations.t("held_check_title"), Translations.t("held_found_done"))
            finishHeldPayment()
            return
        }
        storeFlash.showNotice(Translations.t(StoreFormat.checkTitleKey(error)), Translations.translateError(error))
    }

    // A payment found made: what it bought shows.
    function finishHeldPayment() {
        auth.refreshUserInfo()
        subscribeHandler.fetchNodes()
        refreshStoreData(true)
    }

    // A sign-out or another sign-in: what waited for the panel never ends,
    // and nothing of it stays open.
    function dropSessionWork() {
        purchaseId = 0
        noteCheckId = 0
        previewLoading = false
        couponApplyInProgress = false
        previewAwaited = 0
        failureDuringPreview = null
        drawerAwaitsPreview = false
        pendingPageRefresh = false
        manualRefreshInProgress = false
        purchaseDrawer.close()
        resetPaymentOverlay()
    }

    // Payment overlay --------------------------------------------------------

    function showPaymentOverlay(state, detail) {
        paymentState = state
        paymentStatusDetail = detail ? detail : ""
        paymentOverlayOpen = true
    }

    // The overlay is left: the page follows no purchase until its next press.
    function resetPaymentOverlay() {
        paymentPollTimer.stop()
        store.cancelOrderStatusPolling()
        paymentOverlayOpen = false
        purchaseId = 0
        paymentOrderNo = ""
        paymentAmount = -1
        paymentState = "idle"
        paymentStatusDetail = ""
        paymentUnopenedUrl = ""
        paymentPageMisleading = false
        paymentPollAttempts = 0
    }

    function pollPaymentStatus() {
        if (!active || menuOpen || !paymentOverlayOpen || paymentState !== "waiting" || paymentOrderNo === "") {
            paymentPollTimer.stop()
            return
        }
        if (paymentPollAttempts >= paymentPollMaxAttempts) {
            paymentPollTimer.stop()
            paymentState = "timeout"
            paymentStatusDetail = ""
            return
        }
        paymentPollAttempts += 1
        store.fetchOrderStatus(paymentOrderNo)
    }

    // After the polling gave up, the user asks again: as many polls anew.
    function checkPaymentAgain() {
        paymentPollAttempts = 0
        showPaymentOverlay("waiting")
        pollPaymentStatus()
        paymentPollTimer.restart()
    }

    function paymentOverlayIsTerminal() {
        return paymentState === "success" || paymentState === "failed" || paymentState === "timeout"
                || paymentState === "unknown" || paymentState === "unpaid" || paymentState === "refused"
    }

    function paymentOverlayTitle() {
        switch (paymentState) {
        case "success":
            return Translations.t("payment_success_title")
        case "failed":
            return Translations.t("payment_failed_title")
        case "timeout":
            return Translations.t("payment_timeout_title")
        case "unknown":
            return Translations.t("outcome_unknown_title")
        case "unpaid":
            return Translations.t("payment_unpaid_title")
        case "refused":
            return Translations.t("purchase_busy_title")
        }
        return Translations.t("payment_processing_title")
    }

    function paymentOverlayMessage() {
        if ((paymentState === "failed" || paymentState === "unknown" || paymentState === "unpaid"
             || paymentState === "refused") && paymentStatusDetail !== "")
            return paymentStatusDetail
        switch (paymentState) {
        case "preparing":
            return Translations.t("payment_preparing_message")
        case "opening":
            return Translations.t("payment_opening_message")
        case "success":
            return Translations.t("payment_success_message")
        case "failed":
            return Translations.t("payment_failed_message")
        case "timeout":
            return Translations.t("payment_timeout_message")
        }
        if (paymentStatusDetail !== "")
            return paymentStatusDetail
        return Translations.t(paymentUnopenedUrl !== "" ? "payment_page_not_opened_message"
                              : paymentPageMisleading ? "payment_page_misleading_message" : "payment_waiting_message")
    }

    // What the chain serving the page's press has come to, whoever moved it
    // on (the press, the window's own read, another page): the overlay shows
    // each state once.
    function showChain() {
        if (!followsChain || !paymentOverlayOpen)
            return
        // The order's amount as the chain knows it, a read of the panel's
        // included.
        if (chain.orderNo !== "")
            paymentAmount = chain.amount
        const failure = chain.failure
        const shown = [chain.step, failure.key, failure.panelText, chain.orderNo].join("\n")
        if (shown === chainShown)
            return
        chainShown = shown
        switch (chain.step) {
        case "preparing":
        case "checking":
            showPaymentOverlay("preparing")
            return
        case "opening":
            paymentOrderNo = chain.orderNo
            showPaymentOverlay("opening")
            storeErrorMessage = ""
            return
        case "paying":
            openCheckoutPage(chain.checkoutUrl)
            return
        case "paid":
            purchaseDrawer.close()
            finishPaymentSuccess()
            return
        case "failed":
        case "unknown":
        case "unpaid":
            showChainEnd(failure)
            return
        }
    }

    // The page to pay on: opened by the link rule, or, when it was not, its
    // address shown to copy (never for one that would mislead); the order is
    // followed either way, as paying by hand ends it too.
    function openCheckoutPage(url) {
        purchaseDrawer.close()
        paymentOrderNo = chain.orderNo
        showPaymentOverlay("waiting")
        const result = WebLinks.openWebUrl(url)
        paymentPageMisleading = result === WebLinks.Misleading
        paymentUnopenedUrl = result === WebLinks.Opened || paymentPageMisleading ? "" : url
        paymentPollAttempts = 0
        pollPaymentStatus()
        paymentPollTimer.restart()
    }

    // A chain that ended without the payment: refused or not made, not known
    // yet, or an order found placed and kept unpaid (named, with the way to
    // pay it in the words).
    function showChainEnd(failure) {
        const text = Translations.translateError(failure)
        paymentPollTimer.stop()
        if (failure.key === "error_auth_expired") {
            previewLoading = false
            couponApplyInProgress = false
            showAuthExpiredFlash(text)
            return
        }
        if (chain.step === "unpaid") {
            paymentOrderNo = chain.orderNo
            showPaymentOverlay("unpaid", text)
            return
        }
        if (chain.step === "unknown") {
            // Never told as failed. What the panel holds now shows once the
            // overlay is left, a plan the payment may have bought included.
            showPaymentOverlay("unknown", text)
            refreshStoreData(true)
            auth.refreshUserInfo()
            subscribeHandler.fetchNodes()
            return
        }
        showPaymentOverlay("failed", text)
    }

    function finishPaymentSuccess() {
        paymentPollTimer.stop()
        paymentState = "success"
        paymentStatusDetail = ""
        auth.refreshUserInfo()
        subscribeHandler.fetchNodes()
        refreshStoreData(true)
    }

    function returnToStoreFromPayment() {
        const viaKeys = KeyPolicy.byKeys(Window.window)
        previewLoading = false
        resetPaymentOverlay()
        // The drawer and the overlay go in either order: the store's first
        // row takes the keys back whichever went last.
        if (viaKeys)
            Qt.callLater(focusFirstRow)
    }

    function focusFirstRow() {
        if (!active || paymentOverlayOpen || purchaseDrawer.opened)
            return
        storeScroll.positionViewAtBeginning()
        const row = storeScroll.itemAtIndex(0)
        if (row)
            KeyPolicy.give(row, true)
    }

    // Store failures go where the user is looking: the overlay during a
    // purchase, the drawer while it is open, else the page's error line.
    function handleStoreFailure(error, ofPurchase) {
        if (!active && !purchaseInProgress && !couponApplyInProgress)
            return
        const key = error.key
        // Only the preview's own failure may end its coupon check.
        if (previewAwaited !== 0 && !purchaseInProgress && key !== "error_auth_expired") {
            failureDuringPreview = error
            return
        }
        const askedByUser = manualRefreshInProgress
        manualRefreshInProgress = false
        const text = Translations.translateError(error)
        if (key === "error_auth_expired") {
            previewLoading = false
            couponApplyInProgress = false
            paymentPollTimer.stop()
            showAuthExpiredFlash(text)
            return
        }
        // A press told at once that it started nothing: another purchase is
        // under way (nothing was tried), or no session.
        if (paymentOverlayOpen && purchaseInProgress && ofPurchase === true) {
            previewLoading = false
            paymentPollTimer.stop()
            showPaymentOverlay(error.key === "error_another_purchase" ? "refused" : "failed", text)
            return
        }
        if (couponApplyInProgress) {
            drawerErrorMessage = text
            couponApplyInProgress = false
        } else if (purchaseDrawer.visible) {
            drawerErrorMessage = text
        } else if (askedByUser || ofPurchase === true || !outcomeUnsettled) {
            // A load of the page's own that fails beside a change not known
            // yet is not set in red beside its notice.
            storeErrorMessage = text
        }
        previewLoading = false
    }

    // Another method chosen: the rows in sight ask their previews for it.
    onSelectedMethodIdChanged: Qt.callLater(ensureOrderPreviewsLoaded)

    onActiveChanged: {
        if (active) {
            if (paymentOverlayOpen) {
                if (paymentState === "waiting")
                    paymentPollTimer.restart()
            } else {
                clearSelectedPlan()
                ensureStoreDataLoaded()
            }
            return
        }
        deferredStoreRefreshTimer.stop()
        pendingPageRefresh = false
        manualRefreshInProgress = false
        purchaseDrawer.close()
        if (paymentOverlayOpen) {
            if (paymentState === "waiting")
                paymentPollTimer.stop()
        } else if (!paymentOverlayIsTerminal()) {
            resetPaymentOverlay()
        }
    }

    onMenuOpenChanged: {
        if (menuOpen) {
            if (paymentState === "waiting")
                paymentPollTimer.stop()
        } else if (active && paymentOverlayOpen && paymentState === "waiting") {
            paymentPollTimer.restart()
        }
    }

    Component.onCompleted: {
        if (active)
            ensureStoreDataLoaded()
    }

    Connections {
        target: Translations
        function onCurrentLanguageChanged() {
            storePage.ensureOrderPreviewsLoaded()
        }
    }

    Connections {
        target: storePage.chain
        function onChanged() { storePage.showChain() }
    }

    Connections {
        target: auth
        function onIsLoggedInChanged() {
            if (!auth.isLoggedIn)
                storePage.dropSessionWork()
        }
        function onLoginSucceeded() {
            if (storePage.active)
                storePage.ensureStoreDataLoaded()
        }
        function onSessionRestored() {
            if (storePage.active)
                storePage.ensureStoreDataLoaded()
        }
    }

    Connections {
        target: store

        function onSubscriptionsChanged() {
            storePage.storeErrorMessage = ""
            storePage.manualRefreshInProgress = false
            storePage.ensureOrderPreviewsLoaded()
        }

        function onPaymentMethodsChanged() {
            storePage.manualRefreshInProgress = false
            // A reloaded list starts again from its first method.
            storePage.pickedPaymentIndex = -1
            storePage.ensureOrderPreviewsLoaded()
            if (purchaseDrawer.opened && storePage.selectedSubIndex >= 0 && storePage.selectedPaymentIndex >= 0)
                storePage.refreshOrderPreview()
        }

        function onStoreDataChanged() {
            if (!storePage.active)
                return
            storePage.pendingPageRefresh = false
            storePage.manualRefreshInProgress = false
            storePage.ensureOrderPreviewsLoaded()
        }

        // The window's own read settled a held change: the page in sight
        // says what it found.
        function onHeldChangeSettled(told, purchase) {
            if (purchase !== 0 || !storePage.active || storePage.paymentOverlayOpen)
                return
            if (told.isFailure)
                storeFlash.showNotice(Translations.t("held_check_title"), Translations.translateError(told))
            else
                storePage.tellNoteCheck(null)
        }

        // A failure of no purchase (a load) goes to whatever the page shows;
        // a press that started nothing is told while its call runs; the
        // chain's own end shows as the chain publishes it.
        function onOperationFailed(error, purchase) {
            if (storePage.ownNoteCheck(purchase))
                storePage.tellNoteCheck(error)
            else if (purchase === 0)
                storePage.handleStoreFailure(error, false)
            else if (storePage.purchaseId === -1)
                storePage.handleStoreFailure(error, true)
        }

        function onPreOrderFailed(error) {
            if (storePage.previewAwaited === 0)
                return
            storePage.previewAwaited = 0
            // The drawer of a plan just picked opens without a total (the
            // store holds no price of the ask now), and the failure is told
            // in it; Purchase checks the price itself.
            storePage.openPickedDrawer()
            // A session that ended at the preview is told; the drawer stays.
            if (error.key === "error_auth_expired")
                storeFlash.showError(Translations.t("error_auth_expired_title"), Translations.translateError(error))
            else
                storePage.handleStoreFailure(error)
            storePage.previewLoading = false
            storePage.couponApplyInProgress = false
            storePage.endPreview()
        }

        function onPreOrderChanged() {
            if (storePage.previewAwaited === 0)
                return
            storePage.storeErrorMessage = ""
            storePage.drawerErrorMessage = ""
            storePage.previewLoading = false
            if (storePage.couponApplyInProgress) {
                storePage.appliedCoupon = storePage.pendingCoupon
                storePage.couponApplyInProgress = false
            }
            // Then a plan just picked shows its drawer, and what failed
            // meanwhile is told.
            storePage.endPreview()
        }

        // A check of the note found the change paid.
        function onBalanceCheckoutCompleted(orderNo, purchase) {
            if (storePage.ownNoteCheck(purchase))
                storePage.tellNoteCheck(null)
        }

        function onOrderStatusUpdated(orderNo, state) {
            if (!storePage.paymentOverlayOpen || orderNo !== storePage.paymentOrderNo)
                return
            if (state === StoreHandler.OrderPaid || state === StoreHandler.OrderFinished) {
                storePage.finishPaymentSuccess()
            } else if (state === StoreHandler.OrderClosed || state === StoreHandler.OrderFailed) {
                paymentPollTimer.stop()
                storePage.paymentState = "failed"
                storePage.paymentStatusDetail = ""
            } else {
                storePage.paymentStatusDetail = ""
            }
        }

        function onOrderStatusFailed(orderNo, error) {
            if (!storePage.paymentOverlayOpen || orderNo !== storePage.paymentOrderNo
                    || storePage.paymentState !== "waiting")
                return
            if (error.key === "error_auth_expired") {
                paymentPollTimer.stop()
                storePage.showAuthExpiredFlash(Translations.translateError(error))
                return
            }
            storePage.paymentStatusDetail = Translations.translateError(error)
        }
    }

    // An earlier order, payment or redemption whose outcome is not known:
    // named, with its own Check Again, above the plans while Purchase waits.
    HeldChangeNote {
        id: heldNote
        objectName: "storeHeldNote"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        visible: auth.isLoggedIn && storePage.outcomeUnsettled && storePage.heldChange.kind !== undefined
        text: !visible ? ""
              : (storePage.heldChange.redemption
                 ? StoreFormat.heldElsewhereText(storePage.heldChange, Translations.currentLanguage,
                                                 Translations.t) + " "
                 : "")
                + StoreFormat.heldChangeText(storePage.heldChange, store.currencySymbol,
                                             Translations.currentLanguage, Translations.t)
        detail: visible && StoreFormat.textOf(storePage.heldChange.detailKey) !== ""
                ? Translations.t(storePage.heldChange.detailKey) : ""
        checking: visible && storePage.heldChange.checking === true
        successor: storeScroll.count > 0 ? storeScroll.itemAtIndex(0) : null
        onCheckRequested: storePage.checkHeldChange()
    }

    // The catalogue as a card of rows, one per plan and duration, each made
    // as it scrolls into sight; the error line, the note of a failed load and
    // the heading above them.
    ListView {
        id: storeScroll
        objectName: "storeScroll"
        anchors.top: heldNote.visible ? heldNote.bottom : parent.top
        anchors.topMargin: heldNote.visible ? storePage.sectionSpacing : 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        model: storePage.catalogPlanOptions

        // Rows that come into sight are priced, also those of a new list.
        onContentYChanged: Qt.callLater(storePage.ensureOrderPreviewsLoaded)
        onHeightChanged: Qt.callLater(storePage.ensureOrderPreviewsLoaded)
        onModelChanged: Qt.callLater(storePage.ensureOrderPreviewsLoaded)

        header: ColumnLayout {
            width: storeScroll.width
            spacing: storePage.sectionSpacing

            Text {
                objectName: "storeErrorText"
                Layout.fillWidth: true
                visible: text !== "" && !purchaseDrawer.opened
                text: storePage.storeErrorMessage
                textFormat: Text.PlainText
                color: Theme.dangerColor
                font.pixelSize: storePage.metaSize
                wrapMode: Text.WordWrap
            }

            LoadFailedNote {
                objectName: "storeLoadFailedNote"
                Layout.fillWidth: true
                Layout.topMargin: 24
                visible: storePage.storeListsUnavailable
                text: Translations.t(store.subscriptionsUnavailable ? "plans_unavailable" : "payment_methods_unavailable")
                onRetryRequested: storePage.manualRefreshStoreData()
            }

            Text {
                objectName: "storeHeading"
                visible: storePage.plansShown
                Layout.fillWidth: true
                Layout.leftMargin: 4
                text: Translations.t("available_plans")
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: storePage.sectionTitleSize
                font.weight: Theme.emphasisFontWeight
            }

            // The gap above the card.
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 0
            }
        }

        footer: Item {
            width: storeScroll.width
            height: storePage.sectionSpacing + 8
        }

        delegate: CardRow {
            id: planRow
            objectName: "planRow" + index

            required property var modelData
            required property int index
            readonly property var item: modelData
            readonly property bool selected: item.subscribe_index === storePage.selectedSubIndex
                                             && item.option_index === storePage.selectedPlanOptionIndex
            readonly property string badgeLabel: storePage.badgeLabelFor(item)
            readonly property var price: storePage.displayPriceForPlanItem(item)
            // No price on its way: its check failed, or there is no method
            // to ask it for. Shown as not known, never as loading.
            readonly property bool priceUnknown: price === undefined
                                                 && (storePage.previewForPlanItem(item).failed === true
                                                     || store.paymentMethodsUnavailable
                                                     || (store.hasPaymentMethods && storePage.selectedMethodId <= 0))

            width: storeScroll.width
            height: storePage.planRowHeight
            firstRow: index === 0
            lastRow: index === storeScroll.count - 1
            radius: storePage.cardRadius
            fill: storePage.rowBackground(planRow.selected, planMouse.containsMouse, planMouse.pressed)
            onActivated: {
                if (planMouse.enabled)
                    storePage.requestPlanItem(planRow.item)
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 12

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 3

                    // The title as wide as it needs, elided only when
                    // it and the badge do not fit.
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: planTitle.implicitHeight

                        Text {
                            id: planTitle
                            objectName: "planTitle"
                            width: Math.min(implicitWidth, parent.width
                                            - (planBadge.visible ? planBadge.width + 6 : 0))
                            text: planRow.item.label
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.textColor
                            font.pixelSize: storePage.bodySize
                            font.weight: Theme.emphasisFontWeight
                        }

                        Rectangle {
                            id: planBadge
                            objectName: "planBadge"
                            visible: planRow.badgeLabel !== ""
                            x: planTitle.width + 6
                            anchors.verticalCenter: planTitle.verticalCenter
                            width: pillText.implicitWidth + 10
                            height: 18
                            radius: 9
                            color: Theme.accentColor

                            Text {
                                id: pillText
                                objectName: "pillText"
                                anchors.centerIn: parent
                                text: planRow.badgeLabel
                                textFormat: Text.PlainText
                                color: Theme.darkMode ? "#0b1322" : "white"
                                font.pixelSize: 9
                                font.weight: Theme.emphasisFontWeight
                            }
                        }
                    }

                    Text {
                        objectName: "planSubLabel"
                        Layout.fillWidth: true
                        text: storePage.planSubLabel(planRow.item)
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.mutedTextColor
                        font.pixelSize: storePage.metaSize
                    }
                }

                RowLayout {
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 12

                    ColumnLayout {
                        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                        spacing: 1

                        Text {
                            objectName: "planPrice"
                            Layout.alignment: Qt.AlignRight
                            visible: text !== ""
                            text: planRow.price !== undefined ? storePage.moneyText(planRow.price)
                                  : planRow.priceUnknown ? "\u2014" : ""
                            textFormat: Text.PlainText
                            color: Theme.textColor
                            font.pixelSize: storePage.bodySize
                            font.weight: Theme.strongFontWeight
                        }

                        // Its preview for the chosen method on its way.
                        BusyIndicator {
                            objectName: "planPriceBusy"
                            Layout.alignment: Qt.AlignRight
                            Layout.preferredWidth: 18
                            Layout.preferredHeight: 18
                            visible: planRow.price === undefined && !planRow.priceUnknown
                            running: visible
                            padding: 0
                            palette.dark: Theme.mutedTextColor
                        }

                        Text {
                            objectName: "planStruckPrice"
                            Layout.alignment: Qt.AlignRight
                            visible: storePage.hasBackendDiscountForPlanItem(planRow.item)
                            text: storePage.moneyText(storePage.originalPriceForPlanItem(planRow.item))
                            textFormat: Text.PlainText
                            color: Theme.mutedTextColor
                            font.pixelSize: storePage.metaSize
                            font.strikeout: true
                        }
                    }

                    Rectangle {
                        objectName: "planSelectionMark"
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        Layout.alignment: Qt.AlignVCenter
                        radius: 12
                        color: planRow.selected ? Theme.accentColor : "transparent"
                        border.width: 1.5
                        border.color: planRow.selected ? Theme.accentColor : Theme.dividerColor

                        AppIcon {
                            anchors.centerIn: parent
                            width: 13
                            height: 13
                            visible: planRow.selected
                            source: "qrc:/icons/check.svg"
                            tint: "white"
                        }
                    }
                }
            }

            MouseArea {
                id: planMouse
                objectName: "planMouse"
                anchors.fill: parent
                hoverEnabled: true
                enabled: !storePage.storeActionBusy
                cursorShape: Qt.PointingHandCursor
                onClicked: storePage.requestPlanItem(planRow.item)
            }
        }
    }

    PullToRefresh {
        id: storePullToRefresh
        objectName: "storePullToRefresh"
        targetFlickable: storeScroll
        enabled: storePage.active && auth.isLoggedIn && !storePage.menuOpen && !storePage.paymentOverlayOpen
                 && !purchaseDrawer.opened && !storePage.previewLoading && !storePage.purchaseInProgress
                 && !storePage.couponApplyInProgress && !storePage.showingPageLoading
        refreshing: storePage.manualRefreshInProgress && store.isLoading
        onRefreshRequested: storePage.manualRefreshStoreData()
    }

    Timer {
        id: deferredStoreRefreshTimer
        interval: 280
        repeat: false
        onTriggered: {
            if (storePage.active && !storePage.menuOpen && !storePage.paymentOverlayOpen)
                storePage.refreshStoreData()
            else
                storePage.pendingPageRefresh = false
        }
    }

    PageLoadingOverlay {
        coverWindow: false
        objectName: "storeLoadingOverlay"
        active: storePage.showingPageLoading
    }

    Timer {
        id: paymentPollTimer
        objectName: "paymentPollTimer"
        interval: storePage.paymentPollInterval
        repeat: true
        running: false
        onTriggered: storePage.pollPaymentStatus()
    }

    FlashMessage {
        id: storeFlash
        objectName: "storeFlash"
        anchors.horizontalCenter: parent.horizontalCenter
        z: 90
    }

    PaymentOverlay {
        id: paymentOverlay
        objectName: "paymentOverlay"
        open: storePage.paymentOverlayOpen
        paymentState: storePage.paymentState
        title: storePage.paymentOverlayTitle()
        message: storePage.paymentOverlayMessage()
        orderNo: storePage.paymentOrderNo
        amountText: storePage.paymentAmount >= 0 ? storePage.moneyText(storePage.paymentAmount) : ""
        unopenedUrl: storePage.paymentState === "waiting" ? storePage.paymentUnopenedUrl : ""
        terminal: storePage.paymentOverlayIsTerminal()
        outcomeCheckOffered: storePage.outcomeUnsettled
        onReturnRequested: storePage.returnToStoreFromPayment()
        onCheckAgainRequested: storePage.paymentState === "timeout" ? storePage.checkPaymentAgain()
                                                                    : storePage.checkOutcomeAgain()
        onOkRequested: storePage.resetPaymentOverlay()
    }

    PlanCheckoutDrawer {
        id: purchaseDrawer
        objectName: "purchaseDrawer"
        pointsMode: false
        planTitle: StoreFormat.textOf(storePage.selectedPlanOption.label) !== ""
                   ? storePage.selectedPlanOption.label : Translations.t("purchase")
        planSubtitle: storePage.selectedPriceKnown ? storePage.moneyText(storePage.selectedPlanPrice) : ""
        selectedPaymentIndex: storePage.selectedPaymentIndex
        previewLoading: storePage.previewLoading
        actionInProgress: storePage.purchaseInProgress
        errorMessage: storePage.drawerErrorMessage
        currencySymbol: storePage.displayCurrencySymbol
        displayedOriginalPrice: storePage.displayedOriginalPrice
        displayedDiscount: storePage.displayedDiscount
        displayedAmount: storePage.displayedAmount
        amountKnown: storePage.selectedPriceKnown
        hasBreakdownRows: storePage.hasBreakdownRows
        canSubmit: storePage.outcomeUnsettled
                   || (storePage.selectedSubIndex >= 0 && storePage.selectedPaymentIndex >= 0)
        actionText: Translations.t(storePage.outcomeUnsettled ? "payment_check_again" : "purchase")

        onAboutToShow: {
            storePage.storeErrorMessage = ""
            storePage.drawerErrorMessage = ""
        }
        onPaymentSelected: index => storePage.requestPaymentMethod(index)
        onCouponApplyRequested: coupon => storePage.applyCoupon(coupon)
        onErrorClearRequested: storePage.drawerErrorMessage = ""
        onSubmitRequested: storePage.purchaseSelectedPlan()
    }
}
