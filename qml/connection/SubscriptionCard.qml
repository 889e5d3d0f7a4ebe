import QtQuick
import QtQuick.Layouts
import appclient

// One subscription of the connection page: the hero with its power button,
// the status line and the node-selector button. Blue while the subscription
// is not connected, green while it is; a connection started here shows the
// not-connected look until the progress ring has closed (1.5 s), whatever the
// engine does meanwhile.
Rectangle {
    id: subscriptionCard

    required property int index
    // The page: its signals, colours, metrics and functions.
    required property Item page
    readonly property int subscriptionIndex: index

    // Read again after every reload, so a renewed subscription's new address
    // is the one connected.
    readonly property var subData: page.subscriptionsRevision >= 0
                                   ? subscribeHandler.getSubscription(subscriptionIndex) : ({})
    readonly property string subscriptionUrl: subData.url !== undefined ? String(subData.url) : ""
    readonly property bool isActiveSubscription: service.isConnected
                                                 && String(service.selectedSubscription) === subscriptionUrl

    property bool connectInProgress: false
    property bool frozenConnectionState: false
    property bool reconnectInProgress: false

    readonly property bool displayedConnected: connectInProgress ? frozenConnectionState
                                             : reconnectInProgress ? false
                                             : isActiveSubscription
    readonly property int selectionMemoryRevision: subscribeHandler.rememberedSelectionRevision

    readonly property bool isAutoSelected: isActiveSubscription
                                           ? service.autoRoute
                                           : selectionMemoryRevision >= 0
                                             && subscribeHandler.rememberedAutoForSubscription(subscriptionUrl)
    readonly property string selectedCluster: isAutoSelected ? ""
                                            : isActiveSubscription
                                              ? subscribeHandler.clusterForTag(subscriptionIndex, service.selectedProxy)
                                              : selectionMemoryRevision >= 0
                                                ? subscribeHandler.rememberedClusterForSubscription(subscriptionUrl) : ""
    // The rights for this card's connection are being asked for, or a
    // prompt no card of this session asked for is still up: the system's
    // prompt may stay up for long, and every press waits for it.
    readonly property bool awaitingRights: (page.privilegeRequestInProgress
                                            && page.pendingConnectSubscriptionUrl === subscriptionUrl)
                                           || page.rightsPromptOfAnotherSession
    readonly property string statusText: awaitingRights ? Translations.t("awaiting_rights_status")
                                       : connectInProgress || reconnectInProgress ? Translations.t("connecting_status")
                                       : displayedConnected ? Translations.t("connected_status")
                                       : Translations.t("tap_connect")
    readonly property string nodeSummary: !isAutoSelected && selectedCluster !== ""
                                          ? subscribeHandler.clusterDisplayName(selectedCluster, Translations.currentLanguage)
                                          : Translations.t("auto_route")

    // Some of the card is inside the list's viewport.
    readonly property bool inView: !ListView.view || (y + height > ListView.view.contentY
                                                      && y < ListView.view.contentY + ListView.view.height)

    // A card the list lets go of (a sign-out) is deleted only once a wait
    // for the core has ended; its sweeps end with it, or their scripts
    // would run without it.
    Component.onDestruction: {
        powerProgressAnim.stop()
        reconnectFlashAnim.stop()
    }

    readonly property color softColor: displayedConnected ? page.successSoftColor : page.accentSoftColor
    readonly property color shadowColor: displayedConnected ? page.successShadowColor : page.accentShadowColor

    function startConnectProgressAnimation() {
        if (connectInProgress || reconnectInProgress)
            return
        frozenConnectionState = false
        reconnectInProgress = false
        connectInProgress = true
        // The unwinding of a failed attempt must not pull against it.
        powerSettleAnim.stop()
        powerProgressAnim.restart()
    }

    // A connection that failed ends the sweep at once: the card shows the
    // engine's state again while the ring unwinds.
    function abandonConnectProgress() {
        if (!connectInProgress && !reconnectInProgress)
            return
        powerProgressAnim.stop()
        reconnectFlashAnim.stop()
        connectInProgress = false
        reconnectInProgress = false
        powerSettleAnim.restart()
    }

    function powerClicked() {
        if (!auth.isLoggedIn) {
            page.loginRequested()
            return
        }
        if (connectInProgress || reconnectInProgress)
            return
        if (page.refuseWhileConnectionBusy())
            return
        powerHero.powerButton.pulse()
        if (!isActiveSubscription)
            startConnectProgressAnimation()
        // The page waits for the service; this card may be gone by then.
        page.togglePower(subscriptionUrl)
    }

    // The list makes only the cards near the one in view: Tab from a card's
    // last control leads on into the next card, made here when it is not
    // yet, and Shift+Tab from its first control back into the one before.
    readonly property Item firstControl: powerHero.powerButton
    readonly property Item lastControl: nodeSelectorButton

    function focusNeighbour(step) {
        const list = ListView.view
        const target = index + step
        if (!list || target < 0 || target >= list.count)
            return false
        list.positionViewAtIndex(target, ListView.Beginning)
        const card = list.itemAtIndex(target)
        if (!card)
            return false
        if (step > 0)
            card.firstControl.forceActiveFocus(Qt.TabFocusReason)
        else
            card.lastControl.forceActiveFocus(Qt.BacktabFocusReason)
        return true
    }

    Keys.onPressed: event => {
        if ((event.modifiers & ~Qt.ShiftModifier) !== 0)
            return
        if (event.key === Qt.Key_Tab && (event.modifiers & Qt.ShiftModifier) === 0 && lastControl.activeFocus)
            event.accepted = focusNeighbour(1)
        else if (event.key === Qt.Key_Backtab && firstControl.activeFocus)
            event.accepted = focusNeighbour(-1)
    }

    objectName: "subscriptionCard"
    width: ListView.view ? ListView.view.width : 0
    height: Math.max(ListView.view ? ListView.view.height : 0, cardLayout.implicitHeight + 28)
    color: "transparent"

    ColumnLayout {
        id: cardLayout
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 2
        }

        ColumnLayout {
            id: heroCluster
            Layout.fillWidth: true
            Layout.topMargin: subscriptionCard.page.heroClusterLift
            spacing: 12

            PowerHero {
                id: powerHero
                Layout.fillWidth: true
                Layout.preferredHeight: subscriptionCard.page.heroPanelHeight
                namePrefix: "power"
                // Still while the node picker covers the page.
                haloActive: subscriptionCard.page.active && !subscriptionCard.page.nodePickerOpen
                            && subscriptionCard.inView
                connected: subscriptionCard.displayedConnected
                softColor: subscriptionCard.softColor
                shadowColor: subscriptionCard.shadowColor
                statusText: subscriptionCard.statusText
                ringShown: subscriptionCard.connectInProgress || subscriptionCard.reconnectInProgress
                // A connection can always be ended, whatever is loading.
                passesOverlays: subscriptionCard.isActiveSubscription && !subscriptionCard.page.nodePickerOpen
                onPowerClicked: subscriptionCard.powerClicked()
            }

            // The keys reach it in a card scrolled out of view too: the list
            // brings that card in.
            Connections {
                target: powerHero.powerButton
                function onActiveFocusChanged() {
                    if (powerHero.powerButton.activeFocus && subscriptionCard.ListView.view)
                        subscriptionCard.ListView.view.positionViewAtIndex(subscriptionCard.index, ListView.Contain)
                }
            }

            // Connect sweep: the ring closes in 1.5 s, the card then shows the
            // engine's state, and the ring unwinds.
            SequentialAnimation {
                id: powerProgressAnim
                objectName: "powerProgressAnim"
                ScriptAction { script: powerHero.progressRing.sweepDeg = 0 }
                NumberAnimation { target: powerHero.progressRing; property: "sweepDeg"; from: 0; to: 360; duration: 1500; easing.type: Easing.InOutCubic }
                ScriptAction { script: subscriptionCard.connectInProgress = false }
                PauseAnimation { duration: 200 }
                NumberAnimation { target: powerHero.progressRing; property: "sweepDeg"; to: 0; duration: 220; easing.type: Easing.OutCubic }
            }

            // Reconnect flash after a node switch: the not-connected look while
            // the ring sweeps once, then the live state.
            SequentialAnimation {
                id: reconnectFlashAnim
                objectName: "reconnectFlashAnim"
                ScriptAction {
                    script: {
                        subscriptionCard.connectInProgress = false
                        subscriptionCard.frozenConnectionState = false
                        subscriptionCard.reconnectInProgress = true
                        powerHero.progressRing.sweepDeg = 0
                    }
                }
                NumberAnimation { target: powerHero.progressRing; property: "sweepDeg"; from: 0; to: 360; duration: 1500; easing.type: Easing.InOutCubic }
                ScriptAction { script: subscriptionCard.reconnectInProgress = false }
                NumberAnimation { target: powerHero.progressRing; property: "sweepDeg"; to: 0; duration: 180; easing.type: Easing.OutCubic }
            }

            NumberAnimation {
                id: powerSettleAnim
                objectName: "powerSettleAnim"
                target: powerHero.progressRing
                property: "sweepDeg"
                to: 0
                duration: 220
                easing.type: Easing.OutCubic
            }

            Connections {
                target: subscriptionCard.page
                function onConnectProgressRequested(requestedIndex) {
                    if (requestedIndex === subscriptionCard.subscriptionIndex)
                        subscriptionCard.startConnectProgressAnimation()
                }
                function onReconnectFlashRequested(requestedIndex) {
                    if (requestedIndex === subscriptionCard.subscriptionIndex) {
                        powerSettleAnim.stop()
                        reconnectFlashAnim.restart()
                    }
                }
                function onConnectProgressAbandoned() {
                    subscriptionCard.abandonConnectProgress()
                }
            }
        }

        Rectangle {
            id: nodeSelectorButton
            objectName: "nodeSelectorButton"

            readonly property string clusterFlagIcon: subscribeHandler.clusterFlagIconPath(subscriptionCard.selectedCluster)
            readonly property bool hasFlag: clusterFlagIcon !== ""
            readonly property bool hasSelection: subscriptionCard.selectedCluster !== ""
            readonly property bool showsFlag: !subscriptionCard.isAutoSelected && hasSelection && hasFlag

            Layout.preferredWidth: 208
            Layout.preferredHeight: 56
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            radius: Theme.menuItemRadius
            color: nodeSelectorArea.containsMouse ? Theme.activeBackgroundColor : Theme.hoverBackgroundColor
            border.width: 1
            border.color: Theme.hairlineColor
            function activate() {
                subscriptionCard.page.openNodePicker(subscriptionCard.subscriptionIndex,
                                                     subscriptionCard.subscriptionUrl)
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 12

                Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    Layout.alignment: Qt.AlignVCenter

                    AppIcon {
                        objectName: "nodeSelectorShuffleIcon"
                        anchors.fill: parent
                        visible: subscriptionCard.isAutoSelected
                        source: "qrc:/icons/shuffle.svg"
                        tint: Theme.accentColor
                    }

                    AppIcon {
                        objectName: "nodeSelectorPlaceIcon"
                        anchors.fill: parent
                        visible: !subscriptionCard.isAutoSelected
                                 && (!nodeSelectorButton.hasSelection || !nodeSelectorButton.hasFlag)
                        source: nodeSelectorButton.hasSelection ? "qrc:/icons/globe.svg" : "qrc:/icons/pin.svg"
                        tint: Theme.accentColor
                    }

                    Image {
                        id: nodeSelectorFlagImage
                        objectName: "nodeSelectorFlagImage"
                        anchors.centerIn: parent
                        width: 24
                        height: 18
                        visible: nodeSelectorButton.showsFlag
                        source: visible ? nodeSelectorButton.clusterFlagIcon : ""
                        fillMode: Image.PreserveAspectFit
                        sourceSize.width: 96
                        sourceSize.height: 72
                        smooth: true
                    }

                    Rectangle {
                        objectName: "nodeSelectorFlagFrame"
                        anchors.fill: nodeSelectorFlagImage
                        visible: nodeSelectorFlagImage.visible
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.hairlineColor
                    }
                }

                Text {
                    objectName: "nodeSelectorLabel"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    text: subscriptionCard.nodeSummary
                    textFormat: Text.PlainText
                    color: Theme.textColor
                    font.pixelSize: 16
                    font.weight: Theme.emphasisFontWeight
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }

                AppIcon {
                    implicitWidth: 18
                    implicitHeight: 18
                    Layout.alignment: Qt.AlignVCenter
                    source: "qrc:/icons/chevron-right.svg"
                    tint: Theme.mutedTextColor
                }
            }

            MouseArea {
                id: nodeSelectorArea
                objectName: "nodeSelectorArea"
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: nodeSelectorButton.activate()
            }

            KeyedControl {
                onActivated: nodeSelectorButton.activate()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 3
        }
    }
}
