import QtQuick
import QtQuick.Layouts
import appclient
import "../parts/SceneItems.js" as SceneItems

// The connection page in the section frame's place, with the real objects:
// signed out, without a plan (and claiming, and a claim whose outcome is
// not known yet), the demo account's cards
// disconnected, connecting and connected through the fake core, the node
// picker, a failed first load, a failed refresh while connected, the first
// load of a signed-in user (nothing claimed about the plans under the scrim),
// a connection that came up before the list (the empty state's power button
// ends it through the scrim), the power button and the node button with
// the focus from the keys, and a connection that failed: the core refused
// to start, in its own words; the cards waiting for a prompt for the
// rights asked before this session began.
Rectangle {
    id: scene

    readonly property var sceneStates: ["signedOut", "empty", "claiming", "claimWait", "claimHeld", "fetchError",
                                        "cards", "connecting", "connected", "picker", "refreshFailed",
                                        "listLoading", "connectedBeforeList", "focusedPower", "focusedNode",
                                        "connectFailed", "rightsWait"]
    readonly property string listPath: "/v1/public/user/subscribe"
    property bool stateShown: false
    // Shown, and the core neither starting nor stopping.
    readonly property bool sceneReady: stateShown && !service.busy

    function fresh() {
        fakeCore.set("FAKECORE_FAIL_START", "")
        fakeCore.endRightsPrompt()
        if (service.isConnected)
            service.ToggleConnection()
        auth.logout()
        panel.reset()
    }

    // A claim whose answer is lost and whose plans cannot be read: held
    // until the panel shows what came of it.
    function holdAClaim() {
        // The picture waits for the claim, not for the list.
        loaded.then = function() {}
        panel.dropAfterActing("/v1/public/subscribe/claim_free", 1)
        panel.injectFault(listPath, {held: true, times: 1})
        page.claimFreePlan()
        claimHold.start()
    }

    Timer {
        id: claimHold
        interval: 100
        repeat: true
        property bool released: false
        onTriggered: {
            if (!released) {
                if (panel.heldAnswerCount() !== 1)
                    return
                panel.injectFault(scene.listPath, {status: 502, body: "<html>bad gateway</html>",
                                                   contentType: "text/html"})
                panel.releaseHeldAnswers()
                released = true
                return
            }
            if (subscribeHandler.freeClaim.state !== "held")
                return
            stop()
            released = false
            loaded.then = null
            scene.stateShown = true
        }
    }

    function whenLoaded(then) {
        page.ensureSubscriptionsLoaded()
        loaded.then = then
    }

    function showState(state) {
        fresh()
        if (state === "signedOut") {
            stateShown = true
            return
        }
        if (state === "empty" || state === "claiming" || state === "claimWait" || state === "fetchError"
                || state === "claimHeld") {
            panel.addAccount("new@nuvrel.dev", "new-pass-1")
            if (state === "fetchError")
                panel.injectFault("/v1/public/user/subscribe", {body: {msg: "Server error, please try again later"}})
            SceneItems.signIn(auth, "new@nuvrel.dev", "new-pass-1", () => whenLoaded(function() {
                if (state === "claiming")
                    page.claimFreeInProgress = true
                else if (state === "claimWait")
                    page.showClaimFlash(false, Translations.t("free_plan_claim_unavailable_title"),
                                        page.formatClaimRemaining(5400))
                else if (state === "claimHeld")
                    scene.holdAClaim()
            }))
            return
        }
        if (state === "listLoading") {
            panel.injectFault(listPath, {stall: true})
            SceneItems.signIn(auth, panel.demoEmail, panel.demoPassword, () => {
                page.ensureSubscriptionsLoaded()
                stateShown = true
            })
            return
        }
        if (state === "rightsWait") {
            fakeCore.holdRightsPrompt()
            service.requestPrivileges()
        }
        SceneItems.signIn(auth, panel.demoEmail, panel.demoPassword, () => showSignedIn(state))
    }

    function showSignedIn(state) {
        whenLoaded(function() {
            if (state === "rightsWait")
                return
            const premium = String(subscribeHandler.getSubscription(0).url)
            if (state === "connectedBeforeList") {
                // Out of the load's own signal: a new sign-in drops the list.
                Qt.callLater(scene.connectBeforeTheList, premium)
                loaded.then = function() {}
                return
            }
            service.selectSubscription(premium)
            service.selectProxy(subscribeHandler.randomTagForCluster(0, "JP"))
            if (state === "connectFailed") {
                // Shown once the service has told why.
                loaded.then = function() {}
                failed.waiting = true
                fakeCore.set("FAKECORE_FAIL_START", "1")
                service.ToggleConnection()
                return
            }
            if (state === "connecting") {
                page.showConnectProgress(0)
                sweepHold.card = SceneItems.named(page, "subscriptionCardsList").itemAtIndex(0)
            } else if (state === "connected" || state === "picker" || state === "refreshFailed") {
                service.ToggleConnection()
            }
            if (state === "refreshFailed") {
                panel.injectFault("/api/subscribe", {status: 500, body: "busy"})
                page.manualRefreshSubscriptions()
                loaded.then = function() {}
            }
            if (state === "picker")
                page.openNodePicker(0, premium)
            const card = SceneItems.named(page, "subscriptionCardsList").itemAtIndex(0)
            if (state === "focusedPower")
                card.firstControl.forceActiveFocus(Qt.TabFocusReason)
            else if (state === "focusedNode")
                card.lastControl.forceActiveFocus(Qt.TabFocusReason)
        })
    }

    // Signed in anew with the list hanging, and connected meanwhile, as a
    // connection resumed at start.
    function connectBeforeTheList(subscriptionUrl) {
        auth.logout()
        panel.injectFault(listPath, {stall: true})
        SceneItems.signIn(auth, panel.demoEmail, panel.demoPassword, () => {
            page.ensureSubscriptionsLoaded()
            service.selectSubscription(subscriptionUrl)
            service.ToggleConnection()
            stateShown = true
        })
    }

    color: Theme.contentBackgroundColor

    Connections {
        id: loaded
        property var then: null
        target: subscribeHandler
        function onNodesFetched() { loaded.finish() }
        function onFetchFailed() { loaded.finish() }
        function finish() {
            if (!loaded.then)
                return
            const step = loaded.then
            loaded.then = null
            step()
            // A step may wait for another load.
            if (!loaded.then)
                scene.stateShown = true
        }
    }

    Connections {
        id: failed
        property bool waiting: false
        target: service
        function onConnectionFailed() {
            if (!failed.waiting)
                return
            failed.waiting = false
            loaded.then = null
            scene.stateShown = true
        }
    }

    // The connect sweep held a third of the way round: the picture shows
    // an attempt under way, not where it ends.
    Connections {
        id: sweepHold
        property var card: null
        target: card ? SceneItems.named(card, "powerProgressRing") : null
        function onSweepDegChanged() {
            if (sweepHold.target.sweepDeg < 120)
                return
            SceneItems.namedObject(sweepHold.card, "powerProgressAnim").pause()
            sweepHold.card = null
        }
    }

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
                text: Translations.t("connect")
                textFormat: Text.PlainText
                font.pixelSize: 24
                font.weight: Theme.emphasisFontWeight
                color: Theme.textColor
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.dividerColor
        }

        SubscriptionsPage {
            id: page
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: true
        }
    }
}
