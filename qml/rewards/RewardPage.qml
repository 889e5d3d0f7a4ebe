import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// The rewards section: the user's invite code, copied to the clipboard; the
// account balance as reward points, spent on one period of the catalogue's
// first plan through the checkout drawer in points mode; and how invite
// rewards work. Reachable signed out too: it then shows placeholders and its
// buttons ask for the sign-in view.
Item {
    id: rewardPage

    property bool active: false
    property bool inviteCopied: false
    property bool redeemBalanceInsufficient: false
    property bool redeemBalanceUnavailable: false
    property bool manualRefreshInProgress: false
    property bool userInfoRequested: false
    // The last request for the user facts of this sign-in failed. Until the
    // facts arrive (auth.hasUserInfo) a failure shows as such, never as 0
    // points and a code still loading.
    property bool userInfoFailed: false
    property string redeemDrawerErrorMessage: ""
    property bool redeemOutcomeUnknown: false
    // The payment page of a redemption that nothing on the system opened.
    property string redeemUnopenedUrl: ""
    // The press of the drawer (a redemption or a check) whose chain the page
    // shows. -1 while the call that starts it has not returned, 0 for none.
    property int redeemPurchase: 0
    readonly property var chain: store.purchaseChain
    // The chain serves the page's press: the page shows what it has come to.
    readonly property bool followsChain: redeemPurchase > 0 && chain.presses.indexOf(redeemPurchase) >= 0
    readonly property bool redeemCheckoutInProgress: redeemPurchase === -1 || (followsChain && chain.busy)
    // What of the chain the page last showed.
    property string chainShown: ""
    // The check asked for from the held change's note.
    property int noteCheckId: 0
    readonly property var heldChange: store.heldChange
    readonly property bool changeHeld: auth.isLoggedIn && store.outcomeUnsettled && heldChange.kind !== undefined

    readonly property string inviteCode: auth.userReferCode
    readonly property real rewardPointsValue: auth.userBalance
    readonly property bool userFactsMissing: userInfoFailed && !auth.hasUserInfo
    readonly property bool storePlanUnavailable: auth.isLoggedIn && store.subscriptionsUnavailable && !store.isLoading
                                                 && !manualRefreshInProgress
    // What the page is for could not be had: it says so and offers to load
    // it again.
    readonly property bool rewardsUnavailable: auth.isLoggedIn && (userFactsMissing || storePlanUnavailable)
    // The first plan of the catalogue, read again whenever it changes.
    readonly property var rewardStorePlan: store.subscriptionNames.length > 0 ? store.getSubscription(0) : ({})
    readonly property bool rewardStorePlanReady: StoreFormat.numberOf(rewardStorePlan.id) > 0
    readonly property real rewardStorePlanCost: StoreFormat.numberOf(rewardStorePlan.unit_price)
    readonly property var redeemOptions: [{
        "label": !auth.isLoggedIn || storePlanUnavailable ? Translations.t("points_placeholder")
               : rewardStorePlanReady ? planOptionTitle(1, rewardStorePlan.unit_time, Translations.currentLanguage)
               : Translations.t("loading"),
        "cost": !auth.isLoggedIn || storePlanUnavailable ? Translations.t("points_placeholder")
              : rewardStorePlanReady ? formatPointCost(rewardStorePlanCost)
              : Translations.t("loading")
    }]

    readonly property int sectionSpacing: 16
    readonly property int rowRadius: Theme.menuItemRadius
    readonly property int rowHeight: 56
    readonly property int controlHeight: 48
    readonly property int sectionTitleSize: Theme.emphasisFontSize
    readonly property int bodySize: Theme.bodyFontSize
    readonly property int metaSize: Theme.metaFontSize

    signal loginRequested()
    signal openStoreRequested()

    function copyInviteCode() {
        if (inviteCode === "")
            return
        clipboardProxy.text = inviteCode
        clipboardProxy.forceActiveFocus()
        clipboardProxy.selectAll()
        clipboardProxy.copy()
        inviteCopied = true
        copiedResetTimer.restart()
    }

    // An empty code means the window's language.
    function languageOrCurrent(language) {
        return StoreFormat.textOf(language) !== "" ? language : Translations.currentLanguage
    }

    function isChineseLanguageCode(language) {
        return StoreFormat.isChineseLanguageCode(languageOrCurrent(language))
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

    function formatStoreNumber(value) {
        return StoreFormat.formatStoreNumber(value)
    }

    function formatPointCost(value) {
        return StoreFormat.pointsLabel(value, Translations.t("points_unit"))
    }

    function refreshRewardStorePlan(force) {
        if (!auth.isLoggedIn)
            return
        if (force === true)
            store.refreshStoreData()
        else
            store.ensureStoreData()
    }

    function requestUserInfo() {
        userInfoRequested = true
        userInfoFailed = false
        auth.refreshUserInfo()
    }

    // The user facts once per sign-in (again after a failure), the store
    // data on every showing.
    function ensureRewardDataLoaded() {
        if (!auth.isLoggedIn)
            return
        if (!userInfoRequested)
            requestUserInfo()
        refreshRewardStorePlan(false)
    }

    // A new session, however it began (a sign-in, a restored session, a
    // registration): loaded afresh once the handlers have dropped the last
    // user's data.
    function startSession() {
        manualRefreshInProgress = false
        userInfoRequested = false
        if (active)
            ensureRewardDataLoaded()
    }

    function showUserInfoFailure(error) {
        userInfoRequested = false
        userInfoFailed = true
        if (!active)
            return
        if (error.key === "error_auth_expired")
            showRedeemFlash(false, Translations.t("error_auth_expired_title"), Translations.t("error_auth_expired"))
        else
            showRedeemFlash(false, Translations.t("ticket_operation_failed_title"), Translations.translateError(error))
    }

    // The user asks again (a pull, a "Try again"): a renewal held back after
    // a failed one may go.
    function manualRefreshRewards() {
        if (!auth.isLoggedIn || manualRefreshInProgress)
            return
        auth.allowSilentRenewal()
        manualRefreshInProgress = true
        userInfoRequested = true
        Qt.callLater(function() {
            if (!rewardPage.manualRefreshInProgress)
                return
            rewardPage.requestUserInfo()
            rewardPage.refreshRewardStorePlan(true)
        })
    }

    function showRedeemFlash(success, title, message) {
        if (success)
            redeemFlash.showSuccess(title, message)
        else
            redeemFlash.showError(title, message)
    }

    function refuseRedeem(messageKey) {
        showRedeemFlash(false, Translations.t("reward_redeem_failed_title"), Translations.t(messageKey))
        redeemBalanceResetTimer.restart()
    }

    function redeemSelectedPlan() {
        if (!auth.isLoggedIn) {
            loginRequested()
            return
        }
        if (!rewardStorePlanReady) {
            refreshRewardStorePlan(false)
            return
        }
        // Points not read yet, or that could not be read, are not judged.
        if (!auth.hasUserInfo)
            return
        // Points equal to the cost are enough.
        if (rewardPointsValue < rewardStorePlanCost) {
            redeemBalanceInsufficient = true
            refuseRedeem("balance_insufficient")
            return
        }
        if (!store.hasBalancePaymentMethod) {
            redeemBalanceUnavailable = true
            refuseRedeem("balance_payment_unavailable")
            return
        }
        redeemDrawerErrorMessage = ""
        redeemCheckoutDrawer.open()
    }

    function ownNoteCheck(purchase) {
        return purchase !== 0 && (purchase === noteCheckId || noteCheckId === -1)
    }

    // The chain (order, checkout, its outcome) shows as the store
    // publishes it.
    function submitRedemption() {
        if (!rewardStorePlanReady) {
            refreshRewardStorePlan()
            return
        }
        follow(() => store.redeem(StoreFormat.numberOf(rewardStorePlan.id), 1))
    }

    // A redemption whose answer was lost and whose order could not be read:
    // the panel is asked again, nothing is redeemed twice. An order of the
    // store found unpaid is the store's to pay.
    function checkRedemptionAgain() {
        follow(() => store.checkAgain(heldChange.redemption === true, "rewards"))
    }

    // Adopts the press the store answered: a press that started nothing was
    // told so while the call ran.
    function follow(press) {
        redeemUnopenedUrl = ""
        chainShown = ""
        redeemPurchase = -1
        redeemPurchase = press()
        showChain()
    }

    // What the chain serving the page's press has come to, whoever moved it
    // on (the press, the window's own read, another page), shown once.
    function showChain() {
        if (!followsChain)
            return
        const failure = chain.failure
        const shown = [chain.step, failure.key, failure.panelText].join("\n")
        if (shown === chainShown)
            return
        chainShown = shown
        switch (chain.step) {
        case "paid":
            finishRedemption()
            showRedeemFlash(true, Translations.t("reward_redeem_success_title"),
                            Translations.t("reward_redeem_success_message"))
            auth.refreshUserInfo()
            subscribeHandler.fetchNodes()
            return
        case "paying":
            // The panel wants the order paid on a page of its own: the
            // redemption ends here and the browser takes over.
            finishRedemption()
            openRedemptionPage(chain.checkoutUrl)
            return
        case "unpaid":
            // Found placed and kept for the next Redeem: what was checked, no failure.
            if (failure.key === "error_order_kept_unpaid") {
                redeemOutcomeUnknown = false
                redeemDrawerErrorMessage = Translations.translateError(failure)
                redeemFlash.showNotice(Translations.t("held_check_title"), redeemDrawerErrorMessage)
                return
            }
            showRedeemFailure(failure)
            return
        case "failed":
        case "unknown":
            showRedeemFailure(failure)
            return
        }
    }

    // A page the link rule opens goes to the browser; one that was not opened
    // is shown to be copied, unless it would mislead.
    function openRedemptionPage(url) {
        const result = WebLinks.openWebUrl(url)
        if (result === WebLinks.Opened)
            showRedeemFlash(true, Translations.t("payment_processing_title"), Translations.t("payment_opening_message"))
        else if (result === WebLinks.Misleading)
            showRedeemFlash(false, Translations.t("reward_redeem_failed_title"), Translations.t("link_misleading_message"))
        else
            redeemUnopenedUrl = url
    }

    // The note's Check Again: reads only; the page tells what it found.
    function checkHeldChange() {
        noteCheckId = -1
        noteCheckId = store.checkAgain(false, "rewards")
    }

    function tellNoteCheck(error) {
        noteCheckId = 0
        if (error === null) {
            showRedeemFlash(true, Translations.t("held_check_title"), Translations.t("held_found_done"))
            auth.refreshUserInfo()
            subscribeHandler.fetchNodes()
            return
        }
        redeemFlash.showNotice(Translations.t(StoreFormat.checkTitleKey(error)), Translations.translateError(error))
    }

    // The session ended: nothing of the redemption stays open over the
    // sign-in view; a late answer to its order finds it over.
    function dropRedemption() {
        redeemPurchase = 0
        noteCheckId = 0
        redeemDrawerErrorMessage = ""
        redeemCheckoutDrawer.close()
    }

    function finishRedemption() {
        redeemDrawerErrorMessage = ""
        redeemCheckoutDrawer.close()
    }

    function showRedeemFailure(error) {
        if (error.key === "error_auth_expired") {
            redeemDrawerErrorMessage = ""
            redeemCheckoutDrawer.close()
            showRedeemFlash(false, Translations.t("error_auth_expired_title"), Translations.t("error_auth_expired"))
            return
        }
        redeemDrawerErrorMessage = Translations.translateError(error)
        redeemOutcomeUnknown = error.outcomeUnknown
        // A redemption whose outcome is not known is no failure; the plan
        // and the points it may have changed are read again.
        const unknown = error.outcomeUnknown
        if (unknown) {
            auth.refreshUserInfo()
            subscribeHandler.fetchNodes()
        }
        if (unknown)
            redeemFlash.showNotice(Translations.t("outcome_unknown_title"), redeemDrawerErrorMessage)
        else if (error.key === "error_another_purchase")
            showRedeemFlash(false, Translations.t("purchase_busy_title"), redeemDrawerErrorMessage)
        else
            showRedeemFlash(false, Translations.t("reward_redeem_failed_title"), redeemDrawerErrorMessage)
    }

    Component.onCompleted: {
        if (active)
            ensureRewardDataLoaded()
    }

    onActiveChanged: {
        if (active)
            ensureRewardDataLoaded()
    }

    Timer {
        id: copiedResetTimer
        objectName: "copiedResetTimer"
        interval: 1600
        onTriggered: rewardPage.inviteCopied = false
    }

    Timer {
        id: redeemBalanceResetTimer
        objectName: "redeemBalanceResetTimer"
        interval: 1600
        onTriggered: {
            rewardPage.redeemBalanceInsufficient = false
            rewardPage.redeemBalanceUnavailable = false
        }
    }

    Connections {
        target: auth
        function onLoginSucceeded() { rewardPage.startSession() }
        function onSessionRestored() { rewardPage.startSession() }
        function onRegistrationSucceeded() { rewardPage.startSession() }
        function onIsLoggedInChanged() {
            rewardPage.userInfoFailed = false
            if (auth.isLoggedIn)
                return
            rewardPage.manualRefreshInProgress = false
            rewardPage.userInfoRequested = false
            rewardPage.redeemUnopenedUrl = ""
            rewardPage.dropRedemption()
        }
        // The user facts could not be had (the session stays); a renewal
        // that another page asked for is not this page's failure.
        function onUserInfoFailed(error) {
            if (auth.isLoggedIn)
                rewardPage.showUserInfoFailure(error)
        }
    }

    Connections {
        target: rewardPage.chain
        function onChanged() { rewardPage.showChain() }
    }

    // The store's signals reach the store page too: this page answers only
    // its own presses.
    Connections {
        target: store
        function onSubscriptionsChanged() { rewardPage.manualRefreshInProgress = false }
        function onPaymentMethodsChanged() { rewardPage.manualRefreshInProgress = false }
        // Every store-data load ends with it, also one that fetched nothing.
        function onStoreDataChanged() { rewardPage.manualRefreshInProgress = false }
        // A check of the note found the change paid.
        function onBalanceCheckoutCompleted(orderNo, purchase) {
            if (rewardPage.ownNoteCheck(purchase))
                rewardPage.tellNoteCheck(null)
        }
        // The window's own read settled a held change: the page in sight
        // says what it found.
        function onHeldChangeSettled(told, purchase) {
            if (purchase === 0 && rewardPage.active)
                rewardPage.tellNoteCheck(told.isFailure ? told : null)
        }
        // A redemption's failure is this page's; one of no purchase (a load)
        // shows in the open drawer, never over an outcome not known.
        function onOperationFailed(error, purchase) {
            rewardPage.manualRefreshInProgress = false
            if (rewardPage.ownNoteCheck(purchase))
                rewardPage.tellNoteCheck(error)
            else if (rewardPage.redeemPurchase === -1 && purchase !== 0)
                rewardPage.showRedeemFailure(error)
            else if (purchase === 0 && redeemCheckoutDrawer.visible && !rewardPage.redeemCheckoutInProgress
                     && !rewardPage.redeemOutcomeUnknown)
                rewardPage.showRedeemFailure(error)
        }
    }

    // Copies through a text edit of its own: select all, copy.
    TextEdit {
        id: clipboardProxy
        objectName: "clipboardProxy"
        width: 1
        height: 1
        opacity: 0
        readOnly: true
        textFormat: TextEdit.PlainText
    }

    // A section heading of the page.
    component SectionTitle: Text {
        x: 4
        width: parent.width - 4
        textFormat: Text.PlainText
        color: Theme.textColor
        font.pixelSize: Theme.emphasisFontSize
        font.weight: Theme.emphasisFontWeight
        wrapMode: Text.WordWrap
    }

    component Divider: Rectangle {
        width: parent.width
        height: 1
        color: Theme.dividerColor
    }

    // A section of the page: its parts one under the other, each as wide
    // as the page. Positioned, not laid out: a wrapped text that takes its
    // height only once it has its width moves what follows at once, also
    // the first time the page is shown.
    component Section: Column {
        width: parent.width
        spacing: 12
    }

    // One side of the example: a caption over a figure.
    component ExampleFigure: Column {
        property string caption: ""
        property string figure: ""
        property color figureColor: Theme.textColor

        width: 96
        spacing: 2

        Text {
            width: parent.width
            text: parent.caption
            textFormat: Text.PlainText
            color: Theme.mutedTextColor
            font.pixelSize: Theme.metaFontSize
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }

        Text {
            width: parent.width
            height: 28
            text: parent.figure
            textFormat: Text.PlainText
            color: parent.figureColor
            font.pixelSize: 22
            font.weight: Theme.strongFontWeight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    Item {
        id: rewardScrollHost
        objectName: "rewardScrollHost"
        anchors.fill: parent
        clip: true

        Flickable {
            id: rewardScroll
            objectName: "rewardScroll"
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.DragOverBounds
            contentWidth: width
            contentHeight: rewardContent.height

            Column {
                id: rewardContent
                objectName: "rewardContent"
                width: rewardScroll.width
                spacing: rewardPage.sectionSpacing

                LoadFailedNote {
                    objectName: "rewardLoadFailedNote"
                    width: parent.width
                    visible: rewardPage.rewardsUnavailable
                    text: Translations.t("rewards_unavailable")
                    onRetryRequested: rewardPage.manualRefreshRewards()
                }

                Section {
                    SectionTitle {
                        objectName: "inviteTitle"
                        text: Translations.t(auth.isLoggedIn ? "my_invite_code" : "please_login")
                    }

                    Rectangle {
                        objectName: "invitePanel"
                        width: parent.width
                        height: 88
                        radius: rewardPage.rowRadius
                        color: Theme.hoverBackgroundColor

                        Text {
                            objectName: "inviteCodeText"
                            anchors.centerIn: parent
                            width: parent.width - 32
                            visible: auth.isLoggedIn
                            // Facts that came without a code say so; only unread ones are loading.
                            text: rewardPage.inviteCode !== "" ? rewardPage.inviteCode
                                : Translations.t(rewardPage.userInfoFailed ? "error_fetch_failed"
                                                 : auth.hasUserInfo ? "invite_code_none" : "invite_code_missing")
                            textFormat: Text.PlainText
                            color: rewardPage.inviteCode !== "" ? Theme.textColor : Theme.mutedTextColor
                            font.pixelSize: rewardPage.inviteCode !== "" ? 26 : rewardPage.bodySize
                            font.weight: rewardPage.inviteCode !== "" ? Theme.strongFontWeight : Theme.bodyFontWeight
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WrapAnywhere
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }

                        Text {
                            objectName: "inviteHint"
                            anchors.centerIn: parent
                            width: parent.width - 32
                            visible: !auth.isLoggedIn
                            text: Translations.t("reward_login_hint")
                            textFormat: Text.PlainText
                            color: Theme.mutedTextColor
                            font.pixelSize: rewardPage.metaSize
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                        }
                    }

                    FilledButton {
                        id: inviteActionButton
                        objectName: "inviteActionButton"
                        width: parent.width
                        height: rewardPage.controlHeight
                        enabled: !auth.isLoggedIn || rewardPage.inviteCode !== ""
                        marked: rewardPage.inviteCopied
                        markColor: Theme.successColor
                        text: rewardPage.inviteCopied ? Translations.t("copied")
                            : Translations.t(auth.isLoggedIn ? "share_invite_now" : "login_now")
                        onClicked: {
                            if (auth.isLoggedIn)
                                rewardPage.copyInviteCode()
                            else
                                rewardPage.loginRequested()
                        }
                    }
                }

                Divider {}

                Section {
                    SectionTitle {
                        text: Translations.t("reward_points")
                    }

                    Text {
                        objectName: "pointsValue"
                        width: parent.width
                        text: !auth.isLoggedIn ? Translations.t("reward_points_login_hint")
                            : rewardPage.userFactsMissing ? Translations.t("points_placeholder")
                            : !auth.hasUserInfo ? Translations.t("loading")
                            : StoreFormat.formatMoney(rewardPage.rewardPointsValue)
                        textFormat: Text.PlainText
                        color: pointsShown ? Theme.textColor : Theme.mutedTextColor
                        font.pixelSize: pointsShown ? 26 : rewardPage.bodySize
                        font.weight: pointsShown ? Theme.strongFontWeight : Theme.bodyFontWeight
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.WordWrap
                        // As tall as the figure from the start: what lies below
                        // stays put when the points arrive.
                        height: Math.max(implicitHeight, Math.ceil(pointsFigureMetrics.height))

                        readonly property bool pointsShown: auth.isLoggedIn && (auth.hasUserInfo
                                                                                || rewardPage.userFactsMissing)

                        FontMetrics {
                            id: pointsFigureMetrics
                            font.pixelSize: 26
                            font.weight: Theme.strongFontWeight
                        }
                    }

                    // A little further from the button below.
                    Column {
                        width: parent.width
                        spacing: 4
                        bottomPadding: 4

                        Repeater {
                            model: rewardPage.redeemOptions

                            // Always drawn as chosen: the one plan points buy.
                            Rectangle {
                                id: optionButton
                                objectName: "optionButton"
                                required property var modelData

                                width: parent.width
                                height: rewardPage.rowHeight
                                radius: rewardPage.rowRadius
                                color: Theme.activeBackgroundColor

                                RowLayout {
                                    anchors.fill: parent
                                    anchors.leftMargin: 12
                                    anchors.rightMargin: 16
                                    spacing: 14

                                    Rectangle {
                                        Layout.alignment: Qt.AlignVCenter
                                        Layout.preferredWidth: 20
                                        Layout.preferredHeight: 20
                                        radius: 10
                                        color: "transparent"
                                        border.width: 2
                                        border.color: Theme.accentColor

                                        Rectangle {
                                            anchors.centerIn: parent
                                            width: 10
                                            height: 10
                                            radius: 5
                                            color: Theme.accentColor
                                        }
                                    }

                                    Text {
                                        objectName: "optionLabel"
                                        Layout.fillWidth: true
                                        Layout.alignment: Qt.AlignVCenter
                                        text: optionButton.modelData.label
                                        textFormat: Text.PlainText
                                        color: Theme.accentColor
                                        font.pixelSize: rewardPage.bodySize
                                        font.weight: Theme.emphasisFontWeight
                                        elide: Text.ElideRight
                                    }

                                    Text {
                                        objectName: "optionCost"
                                        Layout.alignment: Qt.AlignVCenter
                                        text: optionButton.modelData.cost
                                        textFormat: Text.PlainText
                                        color: Theme.accentColor
                                        font.pixelSize: rewardPage.bodySize
                                    }
                                }
                            }
                        }
                    }

                    // An earlier redemption, order or payment whose outcome
                    // is not known: named, with its own Check Again, while
                    // Redeem waits.
                    HeldChangeNote {
                        objectName: "rewardHeldNote"
                        width: parent.width
                        visible: rewardPage.changeHeld
                        text: !visible ? ""
                              : (rewardPage.heldChange.redemption
                                 ? ""
                                 : StoreFormat.heldElsewhereText(rewardPage.heldChange, Translations.currentLanguage,
                                                                 Translations.t) + " ")
                                + StoreFormat.heldChangeText(rewardPage.heldChange, store.currencySymbol,
                                                             Translations.currentLanguage, Translations.t)
                        detail: visible && StoreFormat.textOf(rewardPage.heldChange.detailKey) !== ""
                                ? Translations.t(rewardPage.heldChange.detailKey) : ""
                        checking: visible && rewardPage.heldChange.checking === true
                        successor: redeemButton
                        onCheckRequested: rewardPage.checkHeldChange()
                    }

                    FilledButton {
                        id: redeemButton
                        objectName: "redeemButton"
                        width: parent.width
                        height: rewardPage.controlHeight
                        enabled: !auth.isLoggedIn
                                 || (!rewardPage.changeHeld && rewardPage.rewardStorePlanReady && auth.hasUserInfo)
                        marked: rewardPage.redeemBalanceInsufficient || rewardPage.redeemBalanceUnavailable
                        markColor: Theme.dangerColor
                        text: rewardPage.redeemBalanceUnavailable ? Translations.t("balance_payment_unavailable")
                            : rewardPage.redeemBalanceInsufficient ? Translations.t("balance_insufficient")
                            : Translations.t("redeem")
                        onClicked: rewardPage.redeemSelectedPlan()
                    }

                    LinkAddressBox {
                        objectName: "redeemUnopenedLink"
                        width: parent.width
                        note: Translations.t("redeem_page_not_opened_message")
                        address: rewardPage.redeemUnopenedUrl
                    }
                }

                Divider {}

                Section {
                    spacing: 10

                    SectionTitle {
                        text: Translations.t("invite_rewards_title")
                    }

                    Text {
                        x: 4
                        width: parent.width - 8
                        // On whole pixels, a little further from the card below.
                        height: Math.ceil(implicitHeight)
                        bottomPadding: 6
                        text: Translations.t("invite_rewards_body")
                        textFormat: Text.PlainText
                        color: Theme.mutedTextColor
                        font.pixelSize: rewardPage.bodySize
                        lineHeightMode: Text.ProportionalHeight
                        lineHeight: 1.4
                        wrapMode: Text.WordWrap
                    }

                    Rectangle {
                        objectName: "exampleCard"
                        width: parent.width
                        height: 76
                        radius: rewardPage.rowRadius
                        color: Theme.hoverBackgroundColor

                        Row {
                            anchors.centerIn: parent
                            spacing: 36

                            ExampleFigure {
                                anchors.verticalCenter: parent.verticalCenter
                                caption: Translations.t("invite_rewards_example_friend")
                                figure: "100"
                            }

                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "\u2192"
                                textFormat: Text.PlainText
                                color: Theme.mutedTextColor
                                font.pixelSize: 22
                            }

                            ExampleFigure {
                                anchors.verticalCenter: parent.verticalCenter
                                caption: Translations.t("invite_rewards_example_you")
                                figure: "15"
                                figureColor: Theme.accentColor
                            }
                        }
                    }
                }

                Item {
                    width: parent.width
                    height: 8
                }
            }
        }

        PullToRefresh {
            id: rewardPullToRefresh
            objectName: "rewardPullToRefresh"
            targetFlickable: rewardScroll
            enabled: rewardPage.active && auth.isLoggedIn && !redeemCheckoutDrawer.visible
                     && !rewardPage.redeemCheckoutInProgress
            refreshing: rewardPage.manualRefreshInProgress && (store.isLoading || auth.isLoading)
            onRefreshRequested: rewardPage.manualRefreshRewards()
        }
    }

    PageLoadingOverlay {
        objectName: "rewardLoadingOverlay"
        coverWindow: false
        active: rewardPage.manualRefreshInProgress
    }

    FlashMessage {
        id: redeemFlash
        objectName: "redeemFlash"
        anchors.horizontalCenter: parent.horizontalCenter
        z: 80
    }

    PlanCheckoutDrawer {
        id: redeemCheckoutDrawer
        objectName: "redeemCheckoutDrawer"
        pointsMode: true
        planTitle: rewardPage.rewardStorePlanReady
                   ? rewardPage.planOptionTitle(1, rewardPage.rewardStorePlan.unit_time, Translations.currentLanguage)
                   : Translations.t("loading")
        planSubtitle: rewardPage.rewardStorePlanReady ? rewardPage.formatPointCost(rewardPage.rewardStorePlanCost)
                                                      : Translations.t("loading")
        actionInProgress: rewardPage.redeemCheckoutInProgress
        errorMessage: rewardPage.redeemDrawerErrorMessage
        errorIsNotice: rewardPage.redeemOutcomeUnknown
        pointsBalance: rewardPage.rewardPointsValue
        pointsCost: rewardPage.rewardStorePlanCost
        canSubmit: store.outcomeUnsettled
                   || (rewardPage.rewardStorePlanReady && rewardPage.rewardPointsValue >= rewardPage.rewardStorePlanCost
                       && store.hasBalancePaymentMethod)
        actionText: Translations.t(store.outcomeUnsettled ? "payment_check_again" : "redeem")
        onOpened: rewardPage.redeemDrawerErrorMessage = ""
        onErrorClearRequested: rewardPage.redeemDrawerErrorMessage = ""
        onSubmitRequested: {
            if (store.outcomeUnsettled)
                rewardPage.checkRedemptionAgain()
            else
                rewardPage.submitRedemption()
        }
    }
}
