import QtQuick
import appclient
import "../parts"

// The store's payment layer over the window in each of its states, as the
// store page shows them; also waiting on a checkout page nothing opened.
MockPage {
    readonly property var sceneStates: ["preparing", "opening", "waiting", "waitingDetail", "waitingUnopened",
                                        "success", "failed", "failedDetail", "timeout"]

    function showState(state) {
        const detail = state === "waitingDetail" ? Translations.translateError("Unable to connect to server")
                     : state === "failedDetail" ? "Plan sold out"
                     : ""
        page.paymentOrderNo = "NV202601150042"
        if (state === "waitingUnopened")
            page.paymentUnopenedUrl = "https://pay.nuvrel.com/checkout?order_no=NV202601150042"
        page.showPaymentOverlay(state.replace("Detail", "").replace("Unopened", ""), detail)
    }

    title: Translations.t("store")

    StorePage {
        id: page
        anchors.fill: parent
    }
}
