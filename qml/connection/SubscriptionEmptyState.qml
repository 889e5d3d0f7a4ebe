import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// What the connection page shows without a usable subscription: the free
// plan claim, a resting hero, and the way to sign in or to the store; when
// the list could not be read, the way to load it again instead; until it has
// been read, neither. While a connection is up (one resumed before the list
// came) the hero shows it and its power button ends it, also through the
// page's loading overlay. The actions are the page's (claimFreePlan,
// handleEmptyPowerClick, handleEmptyStateAction).
Flickable {
    id: emptyStateFlickable

    required property Item page

    objectName: "emptyStateFlickable"
    clip: true
    boundsBehavior: Flickable.DragOverBounds
    flickableDirection: Flickable.VerticalFlick
    contentWidth: width
    contentHeight: Math.max(height + 1, emptyStateContent.implicitHeight)

    ColumnLayout {
        id: emptyStateContent
        objectName: "emptyStateContent"
        width: emptyStateFlickable.width
        height: Math.max(emptyStateFlickable.height, implicitHeight)
        spacing: 12

        // A claim of unknown outcome, from now or an earlier session: named
        // with Check Again in place of Claim until the panel shows it.
        HeldChangeNote {
            objectName: "heldClaimNote"
            Layout.fillWidth: true
            visible: emptyStateFlickable.page.claimHeld
            text: emptyStateFlickable.page.claimHeld ? emptyStateFlickable.page.heldClaimText() : ""
            detail: emptyStateFlickable.page.claimCheckDetail
            checking: subscribeHandler.freeClaim.state === "checking"
            buttonText: Translations.t("claim_check_again")
            successor: freeTimeButton
            onCheckRequested: emptyStateFlickable.page.checkFreeClaim()
        }

        Rectangle {
            id: freeTimeButton
            objectName: "freeTimeButton"

            readonly property bool hovered: freeTimeHover.hovered
            readonly property bool down: freeTimeTap.pressed

            Layout.fillWidth: true
            Layout.preferredHeight: 56
            visible: !emptyStateFlickable.page.subscriptionListUnavailable
                     && !emptyStateFlickable.page.subscriptionListUnread && !emptyStateFlickable.page.claimHeld
            enabled: emptyStateFlickable.page.active && !emptyStateFlickable.page.claimFreeInProgress
            radius: Theme.menuItemRadius
            color: down || hovered ? Theme.activeBackgroundColor : Theme.hoverBackgroundColor
            border.width: 1
            border.color: Theme.hairlineColor
            opacity: enabled ? 1.0 : 0.68

            Behavior on color {
                ColorAnimation { duration: 120 }
            }
            Behavior on opacity {
                NumberAnimation { duration: 120 }
            }

            HoverHandler {
                id: freeTimeHover
                cursorShape: freeTimeButton.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            }

            TapHandler {
                id: freeTimeTap
                objectName: "freeTimeTap"
                enabled: freeTimeButton.enabled
                gesturePolicy: TapHandler.ReleaseWithinBounds
                onTapped: emptyStateFlickable.page.claimFreePlan()
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 12

                AppIcon {
                    implicitWidth: 26
                    implicitHeight: 26
                    Layout.alignment: Qt.AlignVCenter
                    source: "qrc:/icons/reward.svg"
                    tint: Theme.accentColor
                }

                Text {
                    objectName: "freeTimeLabel"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    text: emptyStateFlickable.page.claimFreeInProgress ? Translations.t("processing")
                                                                        : Translations.t("get_free_time")
                    textFormat: Text.PlainText
                    color: Theme.textColor
                    font.pixelSize: Theme.bodyFontSize
                    font.weight: Theme.emphasisFontWeight
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }

                AppIcon {
                    implicitWidth: 18
                    implicitHeight: 18
                    Layout.alignment: Qt.AlignVCenter
                    visible: !emptyStateFlickable.page.claimFreeInProgress
                    source: "qrc:/icons/chevron-right.svg"
                    tint: Theme.mutedTextColor
                }

                BusyIndicator {
                    objectName: "freeTimeBusy"
                    implicitWidth: 18
                    implicitHeight: 18
                    padding: 0
                    Layout.alignment: Qt.AlignVCenter
                    visible: emptyStateFlickable.page.claimFreeInProgress
                    running: visible
                }
            }

            KeyedControl {
                onActivated: emptyStateFlickable.page.claimFreePlan()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: 0
            color: "transparent"

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 14
                spacing: 14

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredHeight: 2
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: emptyStateFlickable.page.heroClusterLift
                    spacing: 12

                    PowerHero {
                        id: emptyPowerHero
                        Layout.fillWidth: true
                        Layout.preferredHeight: emptyStateFlickable.page.heroPanelHeight
                        namePrefix: "emptyPower"
                        haloName: "emptyStateHalo"
                        statusName: "emptyStatusText"
                        haloActive: emptyStateFlickable.page.active
                        connected: service.isConnected
                        softColor: connected ? emptyStateFlickable.page.successSoftColor
                                             : emptyStateFlickable.page.accentSoftColor
                        shadowColor: connected ? emptyStateFlickable.page.successShadowColor
                                               : emptyStateFlickable.page.accentShadowColor
                        statusText: connected ? Translations.t("connected_status")
                                    : !auth.isLoggedIn ? Translations.t("not_logged_in")
                                    : emptyStateFlickable.page.subscriptionListUnavailable
                                      ? Translations.t("subscriptions_unavailable")
                                    : emptyStateFlickable.page.subscriptionListUnread ? Translations.t("loading")
                                    : Translations.t("no_purchased_subscription")
                        statusGap: 22
                        statusWraps: true
                        // A connection can always be ended, whatever is loading.
                        passesOverlays: connected
                        onPowerClicked: {
                            emptyPowerHero.powerButton.pulse()
                            emptyStateFlickable.page.handleEmptyPowerClick()
                        }
                    }

                    Rectangle {
                        id: emptyNodeSelectorButton
                        objectName: "emptyNodeSelectorButton"

                        readonly property bool shouldPromptLogin: !auth.isLoggedIn
                        readonly property bool offersReload: emptyStateFlickable.page.subscriptionListUnavailable

                        visible: !emptyStateFlickable.page.subscriptionListUnread
                        Layout.preferredWidth: 208
                        Layout.preferredHeight: 56
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 12
                        radius: Theme.menuItemRadius
                        color: emptyNodeSelectorArea.containsMouse ? Theme.activeBackgroundColor : Theme.hoverBackgroundColor
                        border.width: 1
                        border.color: Theme.hairlineColor

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 16
                            anchors.rightMargin: 16
                            spacing: 12

                            AppIcon {
                                objectName: "emptyNodeSelectorIcon"
                                implicitWidth: 24
                                implicitHeight: 24
                                Layout.alignment: Qt.AlignVCenter
                                source: emptyNodeSelectorButton.shouldPromptLogin ? "qrc:/icons/lock.svg"
                                        : emptyNodeSelectorButton.offersReload ? "qrc:/icons/refresh.svg"
                                        : "qrc:/icons/store.svg"
                                tint: Theme.accentColor
                            }

                            Text {
                                objectName: "emptyNodeSelectorLabel"
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignVCenter
                                text: emptyNodeSelectorButton.shouldPromptLogin ? Translations.t("sign_in_account")
                                      : emptyNodeSelectorButton.offersReload ? Translations.t("try_again")
                                      : Translations.t("purchase_plan")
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
                            id: emptyNodeSelectorArea
                            objectName: "emptyNodeSelectorArea"
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: emptyStateFlickable.page.handleEmptyStateAction()
                        }

                        KeyedControl {
                            onActivated: emptyStateFlickable.page.handleEmptyStateAction()
                        }
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredHeight: 3
                }
            }
        }
    }
}
