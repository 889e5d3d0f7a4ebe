import QtQuick
import appclient
import "parts"

// The store's payment layer over the window in each of its states, as the
// store page shows them.
MockPage {
    readonly property var sceneStates: ["preparing", "opening", "waiting", "waitingDetail", "success", "failed",
                                        "failedDetail", "timeout"]

    function showState(state) {
        const detail = state === "waitingDetail" ? Translations.translateError("Unable to connect to server")
                     : state === "failedDetail" ? "Plan sold out"
                     : ""
        page.paymentOrderNo = "NV202601150042"
        page.showPaymentOverlay(state.replace("Detail", ""), detail)
    }

    title: Translations.t("store")

    StorePage {
        id: page
        anchors.fill: parent
    }
}
