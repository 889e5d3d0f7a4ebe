import QtQuick
import appclient
import "../parts/SceneItems.js" as SceneItems

// The rewards section in the window's frame, against the stand-in: signed
// out, the demo account's code and points, the points still on their way,
// the redemption drawer, a redeem press refused for lack of points, a
// redemption whose outcome is not known (in the drawer, then named above
// Redeem with its Check Again once the drawer is closed), user
// facts and a plan that could not be had (each offering to try again), and
// a refresh under way (its scrim over the page alone, the header free), and a
// redemption pressed while a purchase of the store is under way.
Item {
    id: scene

    readonly property var sceneStates: ["signedOut", "loaded", "factsLoading", "drawer", "refused", "unknown",
                                        "held", "factsFailed", "planFailed", "refreshing", "anotherPurchase"]
    property bool sceneReady: false
    property string sceneState: ""

    readonly property Item page: findChild(frame, "rewardPage")

    function findChild(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findChild(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function showState(state) {
        sceneState = state
        auth.logout()
        panel.reset()
        let email = panel.demoEmail
        let password = panel.demoPassword
        if (state === "refused") {
            panel.addAccount("new@nuvrel.dev", "nuvrel-new")
            email = "new@nuvrel.dev"
            password = "nuvrel-new"
        } else if (state === "factsFailed") {
            // A reply without the panel's message: told by its status.
            panel.injectFault("/v1/public/user/info", {status: 500, body: {code: 500}})
        } else if (state === "factsLoading") {
            panel.injectFault("/v1/public/user/info", {held: true})
        } else if (state === "planFailed") {
            panel.injectFault("/v1/public/subscribe/list", {status: 502, body: "<html>bad gateway</html>"})
        }
        // The checkout's return address comes from the version document.
        if (state === "unknown" || state === "held")
            versionChecker.checkMinimumSupportedVersion()
        if (state === "signedOut")
            arrange()
        else
            SceneItems.signIn(auth, email, password, arrange)
    }

    function arrange() {
        frame.clearAuthPage()
        frame.currentSection = 3
        readyCheck.start()
    }

    // Ready once the points and the plan are in; the drawer and the refused
    // press come after that, as a user's press would.
    Timer {
        id: readyCheck
        interval: 100
        repeat: true
        onTriggered: {
            const page = scene.page
            const factsIn = auth.userReferCode !== "" || page.userInfoFailed
                            || (scene.sceneState === "factsLoading" && panel.requestCount("/v1/public/user/info") > 0)
            const planIn = page.rewardStorePlanReady || page.storePlanUnavailable
            if (auth.isLoggedIn && (!planIn || !factsIn || store.isLoading))
                return
            const unknown = scene.sceneState === "unknown" || scene.sceneState === "held"
            if (unknown && !versionChecker.canUseApp)
                return
            stop()
            if (scene.sceneState === "drawer" || scene.sceneState === "refused")
                page.redeemSelectedPlan()
            if (unknown) {
                // The redemption's checkout loses its answer after the
                // balance paid, and the order cannot be read after it.
                panel.dropAfterActing("/v1/public/portal/order/checkout", 1)
                panel.injectFault("/v1/public/order/detail", {status: 503, body: "<html>busy</html>"})
                page.redeemSelectedPlan()
                page.submitRedemption()
                unknownCheck.start()
                return
            }
            if (scene.sceneState === "anotherPurchase") {
                // The store's order waits on the panel; the redemption is
                // told another purchase is under way.
                panel.injectFault("/v1/public/order/purchase", {held: true})
                store.purchase(1, 1, 1)
                busyCheck.start()
                return
            }
            if (scene.sceneState === "refreshing") {
                // The refresh ends with the first list the store brings.
                panel.injectFault("/v1/public/subscribe/list", {stall: true})
                panel.injectFault("/v1/public/portal/payment-method", {stall: true})
                page.manualRefreshRewards()
            }
            scene.sceneReady = true
        }
    }

    // Ready once the redemption is held.
    Timer {
        id: unknownCheck
        interval: 50
        repeat: true
        onTriggered: {
            if (!store.outcomeUnsettled || scene.page.redeemCheckoutInProgress)
                return
            stop()
            if (scene.sceneState === "held")
                scene.page.finishRedemption()
            scene.sceneReady = true
        }
    }

    // Ready once the store's purchase is under way and the redemption told.
    Timer {
        id: busyCheck
        interval: 50
        repeat: true
        onTriggered: {
            if (panel.heldAnswerCount() === 0)
                return
            const drawer = Array.from(scene.page.data).find(item => item.objectName === "redeemCheckoutDrawer")
            if (!drawer.visible)
                scene.page.redeemSelectedPlan()
            if (!drawer.opened)
                return
            stop()
            scene.page.submitRedemption()
            scene.sceneReady = true
        }
    }

    MainView {
        id: frame
        anchors.fill: parent
    }
}
