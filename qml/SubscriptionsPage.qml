import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The connection section in a plain form until the full page replaces this
// one: the account's subscriptions with the number of countries each
// offers, or the way to sign in or to the store.
Item {
    id: subscriptionsPage

    property bool active: false
    property bool pendingLoad: false
    property string fetchError: ""

    signal showMessage(string title, string text)
    signal loginRequested()
    signal openStoreRequested()

    function ensureSubscriptionsLoaded() {
        if (!auth.isLoggedIn || auth.isInitializing || subscribeHandler.hasFetchedNodes) {
            pendingLoad = false
            deferredLoadTimer.stop()
            return
        }
        pendingLoad = true
        deferredLoadTimer.restart()
    }

    function formatClaimRemaining(seconds) {
        const remaining = Math.max(0, Number(seconds))
        const totalMinutes = Math.max(1, Math.ceil(remaining / 60))
        const hours = Math.floor(totalMinutes / 60)
        const minutes = totalMinutes % 60
        if (hours > 0 && minutes === 0)
            return Translations.t("free_plan_claim_wait_hours_only").arg(hours)
        if (hours > 0)
            return Translations.t("free_plan_claim_wait_hours").arg(hours).arg(minutes)
        return Translations.t("free_plan_claim_wait_minutes").arg(minutes)
    }

    function showFetchFailure(error) {
        const key = Translations.errorKey(error)
        // An expired sign-in is the window's to tell, not the page's.
        if (key !== "error_auth_expired")
            fetchError = key !== "" ? Translations.t(key) : Translations.translateError(error)
    }

    onActiveChanged: {
        if (active && auth.isLoggedIn && !auth.isInitializing) {
            ensureSubscriptionsLoaded()
        } else if (!active) {
            deferredLoadTimer.stop()
            pendingLoad = false
        }
    }

    Timer {
        id: deferredLoadTimer
        interval: 280
        repeat: false
        onTriggered: {
            if (subscriptionsPage.active && auth.isLoggedIn)
                subscribeHandler.fetchNodes()
            subscriptionsPage.pendingLoad = false
        }
    }

    Connections {
        target: subscribeHandler
        function onFetchFailed(error) { subscriptionsPage.showFetchFailure(error) }
        function onNodesFetched() { subscriptionsPage.fetchError = "" }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        Text {
            objectName: "subscriptionsStatus"
            Layout.fillWidth: true
            visible: text !== ""
            text: !auth.isLoggedIn ? Translations.t("please_login")
                : subscribeHandler.isLoading ? Translations.t("loading")
                : subscriptionsPage.fetchError !== "" ? subscriptionsPage.fetchError
                : subscribeHandler.hasFetchedNodes && subscribeHandler.subscriptionCount === 0
                  ? Translations.t("no_purchased_subscription") : ""
            textFormat: Text.PlainText
            color: Theme.mutedTextColor
            font.pixelSize: Theme.bodyFontSize
            wrapMode: Text.Wrap
        }

        Button {
            objectName: "subscriptionsAction"
            visible: !auth.isLoggedIn || (subscribeHandler.hasFetchedNodes && subscribeHandler.subscriptionCount === 0)
            text: auth.isLoggedIn ? Translations.t("store") : Translations.t("login_now")
            onClicked: auth.isLoggedIn ? subscriptionsPage.openStoreRequested() : subscriptionsPage.loginRequested()
        }

        ListView {
            objectName: "subscriptionList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: auth.isLoggedIn ? subscribeHandler.subscriptionCount : 0

            delegate: Rectangle {
                id: row
                objectName: "subscriptionRow"
                required property int index
                readonly property var subscription: subscribeHandler.subscriptionCount >= 0
                                                    ? subscribeHandler.getSubscription(index) : ({})
                width: ListView.view.width
                height: 56
                radius: Theme.menuItemRadius
                color: Theme.surfaceColor
                border.width: 1
                border.color: Theme.hairlineColor

                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.right: countries.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.subscription.name || ""
                    textFormat: Text.PlainText
                    color: Theme.textColor
                    font.pixelSize: Theme.bodyFontSize
                    font.weight: Theme.emphasisFontWeight
                    elide: Text.ElideRight
                }

                Row {
                    id: countries
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6

                    AppIcon {
                        width: 18
                        height: 18
                        source: "qrc:/icons/globe.svg"
                    }

                    Text {
                        objectName: "subscriptionCountries"
                        text: String(row.subscription.node_count || 0)
                        textFormat: Text.PlainText
                        color: Theme.mutedTextColor
                        font.pixelSize: Theme.bodyFontSize
                    }
                }
            }
        }
    }
}
