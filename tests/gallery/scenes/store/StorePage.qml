import QtQuick
import QtQuick.Layouts
import appclient
import "../parts/SceneItems.js" as SceneItems

// The store section signed in to the stand-in's demo shop: the catalogue
// with the panel's prices, the checkout drawer (plain, with a coupon, with a
// refused coupon), the payment overlay over the page while it waits, the
// page's first load (its scrim over the page alone, the header free), a
// catalogue that could not be loaded, one whose units and prices the
// panel sent as long and as large as a record keeps them, and an order whose
// answer was lost and whose outcome the panel could not be asked (the
// overlay, then the drawer, offering Check Again in place of Purchase, and
// the page naming it with its own Check Again), and the panel's price checks
// failing (each row's price not known, the drawer without a total).
Rectangle {
    id: scene

    // The hostile catalogue's session ends at the next state's sign-out.
    readonly property var sceneStates: ["catalogue", "drawer", "coupon", "couponRefused", "waiting", "hostile",
                                        "loading", "failed", "checkAgain", "checkAgainDrawer", "held",
                                        "pricesFailed", "checkFailed"]
    property string wanted: ""
    property bool sceneReady: false

    function findDrawer(item) {
        for (let i = 0; item && i < item.data.length; ++i) {
            if (item.data[i].objectName === "purchaseDrawer")
                return item.data[i]
        }
        return null
    }

    // The page prices the rows in sight, as they come into it.
    function previewsIn() {
        const items = page.catalogPlanOptions
        if (items.length === 0)
            return false
        const shown = page.rowsInSight()
        for (let i = shown.first; i <= shown.last; ++i) {
            if (!page.planItemHasOrderPreview(items[i]))
                return false
        }
        return true
    }

    function showState(state) {
        wanted = state
        panel.clearFaults()
        // An order of unknown outcome belongs to its own states: it is kept
        // for the account, so another state starts from a fresh stand-in.
        if (store.outcomeUnsettled) {
            auth.logout()
            panel.reset()
        }
        if (state === "loading" || state === "failed") {
            // A fresh sign-in: the catalogue is asked for anew.
            auth.logout()
            panel.injectFault("/v1/public/subscribe/list",
                              state === "loading" ? {stall: true} : {status: 502, body: "<html>bad gateway</html>"})
            SceneItems.signIn(auth, panel.demoEmail, panel.demoPassword, () => {
                page.active = true
                loadCheck.start()
            })
            return
        }
        if (state === "pricesFailed" || state === "checkFailed") {
            // A fresh sign-in: every preview is asked for anew, and fails.
            auth.logout()
            panel.injectFault("/v1/public/order/pre", {status: 500, body: "<html>oops</html>"})
            SceneItems.signIn(auth, panel.demoEmail, panel.demoPassword, () => {
                page.active = true
                failedCheck.start()
            })
            return
        }
        if (state === "hostile") {
            // A fresh sign-in: the catalogue and its previews are asked for anew.
            auth.logout()
            const plan = (id, unit) => ({id: id, name: "Plan ".repeat(100), unit_price: 9999999999, unit_time: unit,
                                         discount: [{quantity: 3}, {quantity: 12}, {quantity: 24}]})
            panel.injectFault("/v1/public/subscribe/list", {body: {msg: "success", data: {
                list: [plan(1, "Fortnights and more"), plan(2, "月".repeat(40)), plan(3, "Month")]}}})
            panel.injectFault("/v1/public/order/pre", {body: {msg: "success", data: {
                price: 10000000000, amount: 9999999999}}})
        }
        SceneItems.signIn(auth, panel.demoEmail, panel.demoPassword, () => {
            page.active = true
            readyCheck.start()
        })
    }

    function apply(state) {
        const quarterly = page.catalogPlanOptions[1]
        switch (state) {
        case "drawer":
            page.selectPlanItem(quarterly)
            drawerCheck.start()
            return
        case "coupon":
        case "couponRefused":
            page.selectPlanItem(quarterly)
            drawerCheck.coupon = state === "coupon" ? "SAVE10" : "WELCOME"
            drawerCheck.start()
            return
        case "checkAgain":
        case "checkAgainDrawer":
        case "held":
            page.selectPlanItem(quarterly)
            drawerCheck.start()
            return
        case "catalogue":
        case "hostile":
            break
        case "waiting":
            page.paymentOrderNo = "NV202601150042"
            page.paymentAmount = 42.75
            page.showPaymentOverlay("waiting")
            break
        }
        sceneReady = true
    }

    color: Theme.appBackgroundColor

    Timer {
        id: loadCheck
        interval: 50
        repeat: true
        onTriggered: {
            if (scene.wanted === "loading" ? !(page.showingPageLoading && store.isLoading)
                                           : !page.storeListsUnavailable)
                return
            stop()
            scene.sceneReady = true
        }
    }

    // The drawer is in once its price is; a coupon is applied then, as a
    // user's would be.
    Timer {
        id: drawerCheck
        property string coupon: ""
        interval: 50
        repeat: true
        onTriggered: {
            const drawer = scene.findDrawer(page)
            if (!drawer || !drawer.opened || page.previewLoading || page.couponApplyInProgress)
                return
            if (coupon !== "") {
                page.applyCoupon(coupon)
                coupon = ""
                return
            }
            stop()
            if ((scene.wanted.startsWith("checkAgain") || scene.wanted === "held") && !store.outcomeUnsettled) {
                // Purchase: the order's answer is lost after the panel
                // placed it, and the orders read after it fail.
                panel.dropAfterActing("/v1/public/order/purchase", 1)
                panel.injectFault("/v1/public/order/list", {held: true, times: 1})
                page.purchaseSelectedPlan()
                lostOrderCheck.start()
                return
            }
            scene.sceneReady = true
        }
    }

    Timer {
        id: lostOrderCheck
        interval: 50
        repeat: true
        onTriggered: {
            if (panel.heldAnswerCount() === 1) {
                panel.injectFault("/v1/public/order/list", {status: 503, body: "<html>busy</html>"})
                panel.releaseHeldAnswers()
                return
            }
            if (page.paymentState !== "unknown" || page.purchaseInProgress)
                return
            stop()
            if (scene.wanted === "held") {
                page.resetPaymentOverlay()
                scene.sceneReady = true
                return
            }
            if (scene.wanted === "checkAgainDrawer") {
                page.resetPaymentOverlay()
                page.selectPlanItem(page.catalogPlanOptions[1])
                drawerCheck.start()
                return
            }
            scene.sceneReady = true
        }
    }

    // Every row in sight told its check failed; then the drawer's own.
    Timer {
        id: failedCheck
        interval: 50
        repeat: true
        onTriggered: {
            if (!store.hasStoreData) {
                store.ensureStoreData()
                return
            }
            const items = page.catalogPlanOptions
            const shown = page.rowsInSight()
            if (items.length === 0)
                return
            for (let i = shown.first; i <= shown.last; ++i) {
                if (page.previewForPlanItem(items[i]).failed !== true)
                    return
            }
            stop()
            if (scene.wanted === "pricesFailed") {
                scene.sceneReady = true
                return
            }
            page.selectPlanItem(items[1])
            drawerCheck.start()
        }
    }

    Timer {
        id: readyCheck
        interval: 50
        repeat: true
        onTriggered: {
            if (!store.hasStoreData) {
                store.ensureStoreData()
                return
            }
            if (!scene.previewsIn())
                return
            stop()
            scene.apply(scene.wanted)
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.contentBackgroundColor

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12

            RowLayout {
                spacing: 12
                Item {
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    AppIcon {
                        anchors.centerIn: parent
                        source: "qrc:/icons/menu.svg"
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: Translations.t("store")
                    textFormat: Text.PlainText
                    color: Theme.textColor
                    font.pixelSize: 24
                    font.weight: Theme.emphasisFontWeight
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Theme.dividerColor
            }

            StorePage {
                id: page
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }
    }
}
