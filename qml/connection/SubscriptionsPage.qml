import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// The connection page: one full-height card per usable subscription of the
// signed-in user, or the empty state with the free-plan claim; the node
// picker slides over it. Every connection made here goes through
// connectWithPrivilegeCheck. The page keeps no copy of the list: cards read
// subscribeHandler by index.
Item {
    id: subscriptionsPage

    // Written by the section frame only.
    property bool active: false
    property bool pendingInitialSubscriptionLoad: false
    property bool manualRefreshInProgress: false
    property bool claimFreeInProgress: false
    // A claim whose outcome is not known: named with Check Again, which
    // reads and never claims, until the panel shows what came of it.
    readonly property bool claimHeld: subscribeHandler.freeClaim.state === "held"
                                      || subscribeHandler.freeClaim.state === "checking"
    // What the last Check Again of it found (the first word of it is the
    // notice), and whether one was asked for.
    property string claimCheckDetail: ""
    property bool claimCheckAsked: false
    property string fetchErrorMessage: ""

    readonly property color accentSoftColor: Theme.darkMode ? "#8be1ff" : "#3aa3eb"
    readonly property color accentShadowColor: Theme.darkMode ? "#5dc2ff" : "#1289e0"
    readonly property color successSoftColor: Theme.darkMode ? "#86f0dc" : "#39c1a4"
    readonly property color successShadowColor: Theme.darkMode ? "#42e4c8" : "#15b594"
    readonly property int heroPanelHeight: 300
    readonly property int heroClusterLift: -10

    readonly property bool showingSubscriptionLoadingState:
        auth.isLoggedIn && (auth.isInitializing || manualRefreshInProgress || pendingInitialSubscriptionLoad
                            || (subscribeHandler.isLoading && !subscribeHandler.hasFetchedNodes
                                && !manualRefreshInProgress))
    // A read of the list failed since the sign-in, and none has succeeded.
    property bool subscriptionListFailed: false
    // Signed in, and the list could not be read: nothing is known of the
    // account's plans, so the empty state offers the refresh instead of a
    // purchase or a claim. Not before a read has failed: a start that
    // restores the session shows its loading state until the first read.
    readonly property bool subscriptionListUnavailable: auth.isLoggedIn && !subscribeHandler.hasFetchedNodes
                                                        && subscriptionListFailed
    // Signed in, and the list not read yet (a start that restores the
    // session, a load on its way): the page shows its loading state and
    // nothing that claims a fact about the account's plans.
    readonly property bool subscriptionListUnread: auth.isLoggedIn && !subscribeHandler.hasFetchedNodes
                                                   && !subscriptionListFailed

    // Connect flow
    property var pendingConnectAction: null
    property string pendingConnectSubscriptionUrl: ""
    property string pendingResumeProgressSubscriptionUrl: ""
    // A request for the rights asked here waits for its answer (the system's
    // prompt may stay up for long), and who was signed in when it went out.
    property bool privilegeRequestInProgress: false
    property string privilegeRequestUser: ""
    // The service asks for the rights and no connection of this session
    // waits for them (asked before a sign-out, whose connection was
    // dropped): the cards show the wait until the prompt is answered.
    readonly property bool rightsPromptOfAnotherSession: service.requestingPrivileges
                                                         && pendingConnectSubscriptionUrl === ""

    // Node picker
    property bool nodePickerOpen: false
    property int nodePickerSubscriptionIndex: -1
    property string nodePickerSubscriptionUrl: ""
    property var nodePickerNodes: []

    // One higher after every change of the list, so cards read their record
    // again even when the number of subscriptions stays the same.
    property int subscriptionsRevision: 0

    // A connect, disconnect or node switch asked for here is under way; the
    // next one waits until it has ended. connectionWorkUser: who was signed
    // in when it began.
    property bool connectionBusy: false
    property string connectionWorkUser: ""
    // What goes on once the core's start or stop under way is over.
    property var afterCoreSettles: null

    signal showMessage(string title, string text)
    signal openStoreRequested()
    signal loginRequested()
    signal connectProgressRequested(int subscriptionIndex)
    signal reconnectFlashRequested(int subscriptionIndex)
    // A connection that failed: running sweeps end at once.
    signal connectProgressAbandoned()

    // ---- Frame ----

    function showConnectProgress(subscriptionIndex) {
        connectProgressRequested(subscriptionIndex)
    }

    function flashReconnect(subscriptionIndex) {
        reconnectFlashRequested(subscriptionIndex)
    }

    function ensureSubscriptionsLoaded() {
        if (!auth.isLoggedIn || auth.isInitializing || subscribeHandler.hasFetchedNodes) {
            pendingInitialSubscriptionLoad = false
            deferredSubscriptionRefreshTimer.stop()
            return
        }
        pendingInitialSubscriptionLoad = true
        deferredSubscriptionRefreshTimer.restart()
    }

    function performSubscriptionRefresh() {
        if (!auth.isLoggedIn) {
            pendingInitialSubscriptionLoad = false
            return
        }
        subscribeHandler.fetchNodes()
    }

    // The user asks again (a pull, a "Try again"): a renewal held back after
    // a failed one may go.
    function manualRefreshSubscriptions() {
        if (!auth.isLoggedIn || manualRefreshInProgress)
            return
        auth.allowSilentRenewal()
        manualRefreshInProgress = true
        pendingInitialSubscriptionLoad = false
        Qt.callLater(function() {
            if (!subscriptionsPage.manualRefreshInProgress)
                return
            if (!subscribeHandler.fetchNodes())
                subscriptionsPage.manualRefreshInProgress = false
        })
    }

    function showFetchFailure(error) {
        const message = Translations.translateError(error)
        if (error.key === "error_auth_expired") {
            fetchErrorMessage = ""
            claimFlash.showError(Translations.t("error_auth_expired_title"), message)
            return
        }
        fetchErrorMessage = message
    }

    onActiveChanged: {
        if (active) {
            if (auth.isLoggedIn && !auth.isInitializing)
                ensureSubscriptionsLoaded()
        } else {
            deferredSubscriptionRefreshTimer.stop()
            pendingInitialSubscriptionLoad = false
        }
    }

    // Leaving the section (for another, or the sign-in view) closes the
    // picker: the page is shown again as the section, not as the picker.
    onVisibleChanged: {
        if (!visible)
            closeNodePicker()
    }

    // ---- Connect flow ----

    function connectWithPrivilegeCheck(subUrl, connectAction) {
        if (service.hasPrivileges) {
            service.clearPendingConnection()
            service.tunEnabled = true
            connectAction()
            return
        }
        pendingConnectSubscriptionUrl = subUrl
        pendingConnectAction = connectAction
        if (service.requiresPasswordInput) {
            elevationDialog.open()
            return
        }
        service.preparePendingConnection(subUrl)
        if (!askForRights(() => service.requestPrivileges()))
            forgetConnectAttempt()
    }

    // Sends the request for the rights; the answer comes by the service's
    // privilegeRequestFinished (rightsAnswered), or at once when the rights
    // turned out held. False when it could not be sent. Marks the request
    // meanwhile, so its failures are not taken for a failed stop.
    function askForRights(request) {
        privilegeRequestInProgress = true
        privilegeRequestUser = auth.isLoggedIn ? auth.userEmail : ""
        if (!request()) {
            privilegeRequestInProgress = false
            return false
        }
        if (!service.requestingPrivileges)
            rightsAnswered(true)
        return true
    }

    function rightsAnswered(granted) {
        if (!privilegeRequestInProgress)
            return
        privilegeRequestInProgress = false
        if (elevationDialog.submitting)
            elevationDialog.answered(granted)
        else if (granted)
            takeRights()
        else
            forgetConnectAttempt()
    }

    // No rights: nothing is kept for a relaunch, and a sweep still running
    // ends.
    function forgetConnectAttempt() {
        pendingConnectAction = null
        pendingConnectSubscriptionUrl = ""
        service.clearPendingConnection()
        connectProgressAbandoned()
    }

    // Rights granted to this process connect in place, for the user who
    // asked; otherwise a relaunch takes over: the pending connection stays
    // for the new process and this one quits.
    function takeRights() {
        const action = pendingConnectAction
        const subUrl = pendingConnectSubscriptionUrl
        pendingConnectAction = null
        if (!service.hasPrivileges)
            return
        service.clearPendingConnection()
        pendingConnectSubscriptionUrl = ""
        if (!action || (auth.isLoggedIn ? auth.userEmail : "") !== privilegeRequestUser)
            return
        service.tunEnabled = true
        showConnectProgressFor(subUrl)
        runConnectionWork(action)
    }

    // The index of the subscription with this URL in the loaded list; -1
    // when it is not there.
    function subscriptionIndexForUrl(subscriptionUrl) {
        for (let i = 0; i < subscribeHandler.subscriptionCount; ++i) {
            if (String(subscribeHandler.getSubscription(i).url) === subscriptionUrl)
                return i
        }
        return -1
    }

    function showConnectProgressForSubscriptionUrl(subscriptionUrl) {
        if (!subscriptionUrl)
            return false
        const index = subscriptionIndexForUrl(subscriptionUrl)
        if (index >= 0) {
            pendingResumeProgressSubscriptionUrl = ""
            showConnectProgress(index)
            return true
        }
        pendingResumeProgressSubscriptionUrl = subscriptionUrl
        return false
    }

    // A failure while the tunnel is still up, and no rights are being asked
    // for, is a stop that failed.
    function showConnectionFailure(failure) {
        connectProgressAbandoned()
        // A resumed connection that failed has nothing left to animate.
        if (pendingResumeProgressSubscriptionUrl !== ""
                && !(service.isConnected && String(service.selectedSubscription) === pendingResumeProgressSubscriptionUrl))
            pendingResumeProgressSubscriptionUrl = ""
        const stopFailed = service.isConnected && !privilegeRequestInProgress
        claimFlash.showError(Translations.t(stopFailed ? "disconnect_failed_title" : "connection_failed_title"),
                             Translations.translateError(failure))
    }

    // ---- Blocking service calls ----

    function showConnectionBusy() {
        claimFlash.showError(Translations.t("connection_busy_title"), Translations.t("connection_busy"))
    }

    // True when a call is turned away because the one before has not ended
    // (the core may still be starting or stopping); the user is told.
    function refuseWhileConnectionBusy() {
        const busy = connectionBusy || service.busy || afterCoreSettles !== null || privilegeRequestInProgress
                     || service.requestingPrivileges
        if (busy)
            showConnectionBusy()
        return busy
    }

    // Runs the work at once when the core is neither starting nor stopping,
    // else once it is done.
    function whenCoreSettles(work) {
        if (service.busy)
            afterCoreSettles = work
        else
            work()
    }

    Connections {
        target: service
        function onBusyChanged() {
            if (service.busy || subscriptionsPage.afterCoreSettles === null)
                return
            const work = subscriptionsPage.afterCoreSettles
            subscriptionsPage.afterCoreSettles = null
            subscriptionsPage.runConnectionWork(work)
        }
    }

    // The card or picker row that asked for work can be destroyed while the
    // service waits (a reload, a sign-out), and Qt aborts when an object
    // dies inside its own handler: the work runs once that handler has
    // returned, and finds its card by URL. One piece of work at a time.
    function startConnectionWork(work) {
        if (refuseWhileConnectionBusy())
            return false
        connectionBusy = true
        Qt.callLater(runConnectionWork, work)
        return true
    }

    function runConnectionWork(work) {
        connectionBusy = true
        connectionWorkUser = auth.isLoggedIn ? auth.userEmail : ""
        // A connection that comes up after its session ended is the
        // service's to take down.
        try {
            work()
        } finally {
            connectionBusy = false
        }
    }

    function signInChangedSinceConnectionWork() {
        return !auth.isLoggedIn || auth.userEmail !== connectionWorkUser
    }

    // The power button of the card with this URL: disconnects it when it is
    // the connected one, else connects it through the privilege check.
    function togglePower(subUrl) {
        return startConnectionWork(function() {
            if (service.isConnected && String(service.selectedSubscription) === subUrl) {
                service.ToggleConnection()
                return
            }
            connectWithPrivilegeCheck(subUrl, function() {
                if (!service.isConnected) {
                    if (selectForConnection(subUrl))
                        service.ToggleConnection()
                    return
                }
                service.ToggleConnection()
                whenCoreSettles(function() {
                    // A stop that failed keeps the other tunnel up: never
                    // take this subscription over it.
                    if (!service.isConnected && selectForConnection(subUrl))
                        service.ToggleConnection()
                })
            })
        })
    }

    // The service turns a selection away while the core starts or stops for
    // someone else (a resumed connection): nothing is connected then.
    function selectForConnection(subUrl) {
        service.selectSubscription(subUrl)
        if (String(service.selectedSubscription) === subUrl)
            return true
        connectProgressAbandoned()
        showConnectionBusy()
        return false
    }

    function showConnectProgressFor(subscriptionUrl) {
        const index = subscriptionIndexForUrl(subscriptionUrl)
        if (index >= 0)
            showConnectProgress(index)
    }

    function flashReconnectFor(subscriptionUrl) {
        const index = subscriptionIndexForUrl(subscriptionUrl)
        if (index >= 0)
            flashReconnect(index)
    }

    // ---- Node picker ----

    // The picker opens with the focus on its first control, and gives it
    // back to the node button that opened it by keys.
    function openNodePicker(subscriptionIndex, subscriptionUrl) {
        nodePickerSubscriptionIndex = subscriptionIndex
        nodePickerSubscriptionUrl = subscriptionUrl
        nodePickerNodes = subscribeHandler.getNodes(subscriptionIndex)
        // Made closed, so that it slides in as at every opening.
        nodePickerLoader.active = true
        const picker = nodePickerLoader.item
        const viaKeys = KeyPolicy.popupOpening(picker, null, Window.window)
        nodePickerOpen = true
        picker.focusFirstControl(viaKeys)
    }

    function closeNodePicker() {
        if (!nodePickerOpen)
            return
        // The focus leaves the picker before its controls are disabled: the
        // one that had it would pass it on, past the node button.
        const picker = nodePickerLoader.item
        KeyPolicy.release(picker)
        nodePickerOpen = false
        KeyPolicy.popupClosed(picker)
    }

    // After a wait the picker may show another subscription, or none.
    function closeNodePickerFor(subscriptionUrl) {
        if (nodePickerSubscriptionUrl === subscriptionUrl)
            closeNodePicker()
    }

    // The picker forgets everything, so nothing of it outlives the sign-in
    // it was opened under.
    function resetNodePicker() {
        closeNodePicker()
        nodePickerSubscriptionIndex = -1
        nodePickerSubscriptionUrl = ""
        nodePickerNodes = []
    }

    // After a reload the picker's subscription may sit at another index, or
    // be gone.
    function relocateNodePicker() {
        if (nodePickerSubscriptionUrl === "")
            return
        const index = subscriptionIndexForUrl(nodePickerSubscriptionUrl)
        if (index >= 0)
            nodePickerSubscriptionIndex = index
        else
            resetNodePicker()
    }

    // subscriptionUrl: the picker's own when left out.
    function stageNodePickerSelection(randomTag, autoRoute, subscriptionUrl) {
        const subUrl = subscriptionUrl === undefined ? nodePickerSubscriptionUrl : subscriptionUrl
        if (!randomTag || subUrl === "")
            return false
        service.selectSubscription(subUrl)
        // Turned away while the core starts or stops: the choice must not be
        // recorded under the subscription selected before.
        if (String(service.selectedSubscription) !== subUrl)
            return false
        return autoRoute ? service.selectProxyAuto(randomTag) : service.selectProxy(randomTag)
    }

    function startNodePickerSelection(randomTag, autoRoute, subscriptionUrl) {
        const subUrl = subscriptionUrl === undefined ? nodePickerSubscriptionUrl : subscriptionUrl
        if (!stageNodePickerSelection(randomTag, autoRoute, subUrl)) {
            // Another subscription's core is starting or stopping, or this
            // one's (resumed after a restart): the service turned the
            // selection or the node on offer away.
            if (subUrl !== "" && (String(service.selectedSubscription) !== subUrl
                                  || service.proxyTags.indexOf(randomTag) >= 0))
                showConnectionBusy()
            else
                closeNodePickerFor(subUrl)
            return
        }
        closeNodePickerFor(subUrl)
        showConnectProgressFor(subUrl)
        connectWithPrivilegeCheck(subUrl, function() {
            service.selectSubscription(subUrl)
            if (!service.isConnected)
                service.ToggleConnection()
        })
    }

    // A node drawn in the picker for the subscription with this URL: switched
    // at once while it is connected, else chosen and connected.
    function applyNodeChoice(subUrl, randomTag, autoRoute) {
        return startConnectionWork(function() {
            if (!service.isConnected) {
                startNodePickerSelection(randomTag, autoRoute, subUrl)
                return
            }
            if (String(service.selectedSubscription) !== subUrl) {
                showMessage(Translations.t("different_subscription"), Translations.t("different_subscription_msg"))
                return
            }
            // The core's answer comes later: a refusal then shows the failure.
            const switched = autoRoute ? service.selectProxyAuto(randomTag) : service.selectProxy(randomTag)
            if (signInChangedSinceConnectionWork())
                return
            if (switched)
                flashReconnectFor(subUrl)
            else
                showNodeSwitchFailure()
            closeNodePickerFor(subUrl)
        })
    }

    function showNodeSwitchFailure() {
        claimFlash.showError(Translations.t("node_switch_failed_title"), Translations.t("node_switch_failed"))
    }

    // ---- Empty state and free plan ----

    // The empty state's power button: ends the connection in use, whatever
    // is loading (a connection resumed before the list was read); else the
    // way on that the empty state offers.
    function handleEmptyPowerClick() {
        if (service.isConnected)
            startConnectionWork(function() {
                if (service.isConnected)
                    service.ToggleConnection()
            })
        else
            handleEmptyStateAction()
    }

    // Without a list read, nothing is bought or claimed on a guess.
    function handleEmptyStateAction() {
        if (showingSubscriptionLoadingState)
            return
        if (auth.isLoggedIn && !subscribeHandler.hasFetchedNodes)
            manualRefreshSubscriptions()
        else if (auth.isLoggedIn)
            openStoreRequested()
        else
            loginRequested()
    }

    function claimFreePlan() {
        if (claimFreeInProgress || (auth.isLoggedIn && !subscribeHandler.hasFetchedNodes))
            return
        if (!auth.isLoggedIn) {
            loginRequested()
            return
        }
        claimFreeInProgress = true
        if (!subscribeHandler.claimFreeSubscription())
            claimFreeInProgress = false
    }

    function checkFreeClaim() {
        claimCheckAsked = true
        subscribeHandler.checkFreeClaim()
    }

    function heldClaimText() {
        return Translations.t("held_claim_note").arg(Qt.formatTime(new Date(subscribeHandler.freeClaim.sentAt), "HH:mm"))
    }

    function formatClaimRemaining(seconds) {
        const value = Number(seconds)
        const remaining = isFinite(value) && value > 0 ? value : 0
        const totalMinutes = Math.max(1, Math.ceil(remaining / 60))
        const hours = Math.floor(totalMinutes / 60)
        const minutes = totalMinutes % 60
        if (hours > 0 && minutes === 0)
            return Translations.t("free_plan_claim_wait_hours_only").arg(hours)
        if (hours > 0)
            return Translations.t("free_plan_claim_wait_hours").arg(hours).arg(minutes)
        return Translations.t("free_plan_claim_wait_minutes").arg(minutes)
    }

    function showClaimFlash(success, title, message) {
        if (success)
            claimFlash.showSuccess(title, message)
        else
            claimFlash.showError(title, message)
    }

    objectName: "subscriptionsPage"

    Connections {
        target: auth
        function onIsLoggedInChanged() {
            subscriptionsPage.resetNodePicker()
            subscriptionsPage.subscriptionListFailed = false
            // A connection the last user asked the rights for is not made
            // for the next one once they come.
            if (subscriptionsPage.pendingConnectAction !== null) {
                subscriptionsPage.pendingConnectAction = null
                subscriptionsPage.pendingConnectSubscriptionUrl = ""
                service.clearPendingConnection()
            }
            if (auth.isLoggedIn)
                return
            subscriptionsPage.pendingInitialSubscriptionLoad = false
            subscriptionsPage.manualRefreshInProgress = false
            subscriptionsPage.claimFreeInProgress = false
            subscriptionsPage.claimCheckDetail = ""
            subscriptionsPage.claimCheckAsked = false
            subscriptionsPage.fetchErrorMessage = ""
        }
    }

    Dialog {
        id: elevationDialog
        objectName: "elevationDialog"

        property string errorMessage: ""
        // The password check may wait: one at a time.
        property bool submitting: false

        function submit() {
            if (submitting)
                return
            submitting = true
            if (subscriptionsPage.pendingConnectSubscriptionUrl !== "")
                service.preparePendingConnection(subscriptionsPage.pendingConnectSubscriptionUrl)
            if (!subscriptionsPage.askForRights(() => service.requestPrivilegesWithPassword(passwordField.text)))
                answered(false)
        }

        // The answer to the password given.
        function answered(granted) {
            submitting = false
            if (!granted) {
                errorMessage = Translations.t("auth_failed")
                passwordField.text = ""
                passwordField.forceActiveFocus()
                return
            }
            close()
            subscriptionsPage.takeRights()
        }

        function cancel() {
            subscriptionsPage.pendingConnectAction = null
            subscriptionsPage.pendingConnectSubscriptionUrl = ""
            service.clearPendingConnection()
            close()
        }

        title: Translations.t("admin_privileges_required")
        width: 400
        anchors.centerIn: parent
        modal: true
        focus: true
        closePolicy: Popup.NoAutoClose

        onAboutToShow: {
            passwordField.text = ""
            errorMessage = ""
        }
        KeyedPopup {
            target: elevationDialog
            layer: elevationDialog.Overlay.overlay
            first: passwordField
        }
        // The password never stays in a hidden field.
        onClosed: passwordField.text = ""

        ColumnLayout {
            width: parent.width
            spacing: 10

            Text {
                Layout.fillWidth: true
                text: Translations.t("privilege_explanation")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }

            TextField {
                id: passwordField
                objectName: "elevationPasswordField"
                Layout.fillWidth: true
                placeholderText: Translations.t("enter_password")
                echoMode: TextInput.Password
                onAccepted: {
                    if (submitButton.enabled)
                        elevationDialog.submit()
                }
            }

            Text {
                objectName: "elevationErrorText"
                Layout.fillWidth: true
                visible: elevationDialog.errorMessage !== ""
                text: elevationDialog.errorMessage
                textFormat: Text.PlainText
                color: "red"
                wrapMode: Text.Wrap
            }

            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 10

                Button {
                    objectName: "elevationCancelButton"
                    text: Translations.t("cancel")
                    onClicked: elevationDialog.cancel()

                    FocusRing {}
                }

                Button {
                    id: submitButton
                    objectName: "elevationSubmitButton"
                    text: Translations.t("submit")
                    highlighted: true
                    enabled: passwordField.text !== "" && !elevationDialog.submitting
                    onClicked: elevationDialog.submit()

                    FocusRing {}
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        // Out of the Tab order while the picker covers it.
        enabled: !subscriptionsPage.nodePickerOpen

        Text {
            id: fetchErrorText
            objectName: "fetchErrorText"
            Layout.fillWidth: true
            visible: text !== ""
            text: subscriptionsPage.fetchErrorMessage
            textFormat: Text.PlainText
            color: Theme.dangerColor
            wrapMode: Text.Wrap
        }

        Connections {
            target: subscribeHandler
            function onFetchFailed(error) {
                subscriptionsPage.pendingInitialSubscriptionLoad = false
                subscriptionsPage.manualRefreshInProgress = false
                // A load asked for after a sign-out (a claim the panel granted
                // late): the signed-out page already asks for a sign-in.
                if (!auth.isLoggedIn)
                    return
                subscriptionsPage.subscriptionListFailed = true
                subscriptionsPage.showFetchFailure(error)
            }
            function onNodesFetched() {
                subscriptionsPage.subscriptionListFailed = false
                subscriptionsPage.pendingInitialSubscriptionLoad = false
                subscriptionsPage.manualRefreshInProgress = false
                subscriptionsPage.fetchErrorMessage = ""
                subscriptionsPage.showConnectProgressForSubscriptionUrl(subscriptionsPage.pendingResumeProgressSubscriptionUrl)
            }
            function onSubscriptionsChanged() {
                subscriptionsPage.subscriptionsRevision += 1
                subscriptionsPage.relocateNodePicker()
            }
            function onFreeSubscriptionClaimed() {
                subscriptionsPage.claimFreeInProgress = false
                subscriptionsPage.claimCheckDetail = ""
                subscriptionsPage.claimCheckAsked = false
                subscriptionsPage.showClaimFlash(true, Translations.t("free_plan_claimed_title"),
                                                 Translations.t("free_plan_claimed_message"))
            }
            function onFreeSubscriptionClaimUnavailable(remainingSeconds) {
                subscriptionsPage.claimFreeInProgress = false
                const message = remainingSeconds > 0 ? subscriptionsPage.formatClaimRemaining(remainingSeconds)
                                                     : Translations.t("free_plan_claim_unavailable")
                subscriptionsPage.showClaimFlash(false, Translations.t("free_plan_claim_unavailable_title"), message)
            }
            function onFreeSubscriptionClaimFailed(error) {
                subscriptionsPage.claimFreeInProgress = false
                if (error.key === "error_auth_expired") {
                    subscriptionsPage.showClaimFlash(false, Translations.t("error_auth_expired_title"),
                                                     Translations.t("error_auth_expired"))
                    return
                }
                // A claim whose outcome is not known is no failure: the
                // handler reads the plans again by itself, and loads the
                // list once it finds the plan.
                const unknown = error.outcomeUnknown
                subscriptionsPage.claimCheckDetail = unknown && subscriptionsPage.claimCheckAsked
                                                     ? Translations.translateError(error) : ""
                if (!unknown)
                    subscriptionsPage.claimCheckAsked = false
                if (unknown)
                    claimFlash.showNotice(Translations.t("outcome_unknown_title"), Translations.translateError(error))
                else
                    subscriptionsPage.showClaimFlash(false, Translations.t("free_plan_claim_failed_title"),
                                                     Translations.translateError(error))
            }
        }

        Connections {
            target: service
            function onPrivilegeRequestFinished(granted) {
                subscriptionsPage.rightsAnswered(granted)
            }
            function onPendingConnectionResumeStarted(subscriptionUrl) {
                subscriptionsPage.showConnectProgressForSubscriptionUrl(subscriptionUrl)
            }
            function onConnectionFailed(failure) {
                subscriptionsPage.showConnectionFailure(failure)
            }
            // A node switch the core did not take, told after its answer.
            function onProxySelectionFailed() {
                subscriptionsPage.showNodeSwitchFailure()
            }
        }

        ListView {
            id: subscriptionCardsList
            objectName: "subscriptionCardsList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: subscribeHandler.subscriptionCount > 0
            clip: true
            spacing: 16
            model: subscribeHandler.subscriptionCount
            delegate: SubscriptionCard {
                page: subscriptionsPage
            }
        }

        SubscriptionEmptyState {
            id: emptyStateFlickable
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: subscribeHandler.subscriptionCount === 0
            page: subscriptionsPage
        }
    }

    FlashMessage {
        id: claimFlash
        objectName: "claimFlash"
        anchors.horizontalCenter: parent.horizontalCenter
        z: 80
    }

    // Made the first time it opens, and kept.
    Loader {
        id: nodePickerLoader
        y: 0
        width: parent.width
        height: parent.height
        z: 30
        active: false
        sourceComponent: NodePicker {
            page: subscriptionsPage
        }
    }

    PullToRefresh {
        objectName: "subscriptionsPullToRefresh"
        targetFlickable: subscribeHandler.subscriptionCount > 0 ? subscriptionCardsList : emptyStateFlickable
        enabled: subscriptionsPage.active && auth.isLoggedIn && !subscriptionsPage.nodePickerOpen
                 && !subscriptionsPage.claimFreeInProgress && !subscriptionsPage.showingSubscriptionLoadingState
        refreshing: subscriptionsPage.manualRefreshInProgress && subscribeHandler.isLoading
        onRefreshRequested: subscriptionsPage.manualRefreshSubscriptions()
    }

    Timer {
        id: deferredSubscriptionRefreshTimer
        objectName: "deferredSubscriptionRefreshTimer"
        interval: 280
        repeat: false
        // A load that ended meanwhile (one already running, or the user's
        // own refresh) has answered for this one.
        onTriggered: {
            if (subscriptionsPage.active && subscriptionsPage.pendingInitialSubscriptionLoad)
                subscriptionsPage.performSubscriptionRefresh()
            else
                subscriptionsPage.pendingInitialSubscriptionLoad = false
        }
    }

    PageLoadingOverlay {
        coverWindow: false
        objectName: "subscriptionsLoadingOverlay"
        active: subscriptionsPage.showingSubscriptionLoadingState
    }
}
