import QtQuick
import appclient
import "../parts"
import "../parts/SceneItems.js" as SceneItems

// The checkout sheet over a page: buying with a preview running, buying
// with a coupon applied (its total above the button), and redeeming points,
// with enough points and with too few.
MockPage {
    id: scene

    readonly property var sceneStates: ["purchaseLoading", "purchaseCoupon", "points", "pointsShort"]
    property bool sceneReady: false

    function showState(state) {
        SceneItems.signIn(auth, panel.demoEmail, panel.demoPassword, () => arrange(state))
    }

    function arrange(state) {
        if (!store.hasStoreData)
            store.ensureStoreData()
        const points = state === "points" || state === "pointsShort"
        sheet.pointsMode = points
        sheet.planTitle = points ? Translations.t("plan_month_card") : Translations.t("plan_quarter_card")
        sheet.planSubtitle = points ? sheet.pointsLabel(15) : "¥42.75"
        sheet.selectedPaymentIndex = 1
        const coupon = state === "purchaseCoupon"
        sheet.previewLoading = state === "purchaseLoading"
        sheet.hasBreakdownRows = coupon
        sheet.displayedOriginalPrice = 45
        sheet.displayedDiscount = coupon ? 4.28 : 0
        sheet.displayedAmount = coupon ? 38.47 : 42.75
        sheet.pointsBalance = state === "pointsShort" ? 9.5 : 128
        sheet.pointsCost = 15
        sheet.canSubmit = state !== "pointsShort"
        sheet.actionText = points ? Translations.t("redeem") : Translations.t("purchase")
        waitForData.start()
    }

    title: Translations.t("rewards")

    Timer {
        id: waitForData
        interval: 50
        repeat: true
        onTriggered: {
            if (!store.hasStoreData)
                return
            stop()
            sheet.open()
            scene.sceneReady = true
        }
    }

    PlanCheckoutDrawer {
        id: sheet
    }
}
