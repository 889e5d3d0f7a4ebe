import QtQuick
import appclient
import "../parts"

// The store's payment layer over the window in each of its states, as the
// store page shows them; also waiting on a checkout page nothing opened or
// the link rule would not open (to copy, or hiding where it leads), a
// purchase pressed while another was under way, an order or a payment whose
// answer never came, and an order found placed and left unpaid.
MockPage {
    readonly property var sceneStates: ["preparing", "opening", "waiting", "waitingDetail", "waitingUnopened",
                                        "waitingMisleading", "success", "failed", "failedDetail", "refused",
                                        "timeout", "unknownOrder", "unknownPayment", "unpaid"]

    function showState(state) {
        const detail = state === "waitingDetail" ? Translations.t("error_connection")
                     : state === "failedDetail" ? "Plan sold out"
                     : state === "refused" ? Translations.t("error_another_purchase")
                     : state === "unpaid" ? Translations.t("error_order_kept_unpaid")
                     : state === "unknownOrder" ? Translations.t("error_order_outcome_unknown")
                     : state === "unknownPayment" ? Translations.t("error_payment_outcome_unknown")
                     : ""
        page.paymentOrderNo = "NV202601150042"
        page.paymentAmount = 38.47
        if (state === "waitingUnopened")
            page.paymentUnopenedUrl = "https://pay.nuvrel.com/checkout?order_no=NV202601150042"
        page.paymentPageMisleading = state === "waitingMisleading"
        page.showPaymentOverlay(state.replace(/Detail|Unopened|Misleading|Order|Payment/, ""), detail)
        // An outcome not known is one the store could not ask the panel
        // about yet: Check Again is offered, as the page does then.
        overlayOf(page).outcomeCheckOffered = state.startsWith("unknown")
    }

    function overlayOf(item) {
        for (let i = 0; i < item.data.length; ++i) {
            if (item.data[i].objectName === "paymentOverlay")
                return item.data[i]
        }
        return null
    }

    title: Translations.t("store")

    StorePage {
        id: page
        anchors.fill: parent
    }
}
