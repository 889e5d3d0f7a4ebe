import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// The node picker of the connection page: the automatic choice and the
// countries of one subscription. It slides in from the right over the page;
// what it shows and what a choice does are the page's (its nodePicker*
// state and functions).
Item {
    id: nodePickerPage

    required property Item page
    readonly property bool open: page.nodePickerOpen

    // The live connection marks a row, never the remembered choice.
    readonly property bool pickerSubscriptionActive: service.isConnected
                                                     && String(service.selectedSubscription) === page.nodePickerSubscriptionUrl

    // The six steps of a row click; cluster is null for the automatic row.
    // The switch or the connection is the page's: it waits for the service,
    // and the row may be gone by then.
    function choose(cluster, rowActive) {
        if (page.refuseWhileConnectionBusy())
            return
        const automatic = cluster === null
        const subUrl = page.nodePickerSubscriptionUrl
        if (service.isConnected && String(service.selectedSubscription) !== subUrl) {
            page.showMessage(Translations.t("different_subscription"), Translations.t("different_subscription_msg"))
            return
        }
        if (rowActive) {
            page.closeNodePicker()
            return
        }
        const index = page.nodePickerSubscriptionIndex
        const randomTag = automatic ? subscribeHandler.randomTagForSubscription(index)
                                    : subscribeHandler.randomTagForCluster(index, cluster)
        if (randomTag === "") {
            page.closeNodePicker()
            return
        }
        page.applyNodeChoice(subUrl, randomTag, automatic)
    }

    function focusFirstControl(viaKeys) {
        KeyPolicy.give(nodePickerBackButton, viaKeys)
    }

    Keys.onEscapePressed: page.closeNodePicker()

    objectName: "nodePickerPage"
    visible: open || opacity > 0
    enabled: open
    opacity: open ? 1.0 : 0.0
    x: open ? 0 : width * 0.08

    Behavior on opacity {
        NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
    }
    Behavior on x {
        NumberAnimation { duration: 220; easing.type: Easing.OutCubic }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.contentBackgroundColor
    }

    // Nothing under the picker takes the pointer while it is up.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 12

            Button {
                id: nodePickerBackButton
                objectName: "nodePickerBackButton"
                implicitWidth: 46
                implicitHeight: 46
                padding: 0
                leftInset: 0
                rightInset: 0
                topInset: 0
                bottomInset: 0
                flat: true
                hoverEnabled: true

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }

                background: Rectangle {
                    radius: Theme.menuItemRadius
                    color: nodePickerBackButton.pressed || nodePickerBackButton.hovered
                           ? Theme.hoverBackgroundColor : "transparent"
                }

                contentItem: Item {
                    AppIcon {
                        anchors.centerIn: parent
                        source: "qrc:/icons/arrow-left.svg"
                        tint: Theme.iconColor
                    }
                }

                onClicked: nodePickerPage.page.closeNodePicker()

                FocusRing {}
            }

            Text {
                objectName: "nodePickerTitle"
                Layout.fillWidth: true
                text: Translations.t("choose_country")
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: 28
                font.weight: Theme.emphasisFontWeight
                elide: Text.ElideRight
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.dividerColor
        }

        ListView {
            id: nodePickerList
            objectName: "nodePickerList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 4
            model: nodePickerPage.page.nodePickerNodes

            header: Item {
                width: nodePickerList.width
                height: autoRouteRow.height + nodePickerList.spacing

                Rectangle {
                    id: autoRouteRow
                    objectName: "autoRouteRow"

                    readonly property bool isActive: nodePickerPage.pickerSubscriptionActive && service.autoRoute

                    width: parent.width
                    height: Theme.menuItemHeight
                    radius: Theme.menuItemRadius
                    color: isActive ? Theme.activeBackgroundColor
                         : autoRouteMouseArea.containsMouse ? Theme.hoverBackgroundColor : "transparent"

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        spacing: 14

                        AppIcon {
                            implicitWidth: 22
                            implicitHeight: 22
                            Layout.alignment: Qt.AlignVCenter
                            source: "qrc:/icons/shuffle.svg"
                            tint: Theme.accentColor
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                            spacing: 2

                            Text {
                                Layout.fillWidth: true
                                text: Translations.t("auto_route")
                                textFormat: Text.PlainText
                                color: autoRouteRow.isActive ? Theme.accentColor : Theme.textColor
                                font.pixelSize: 15
                                font.weight: Theme.emphasisFontWeight
                                elide: Text.ElideRight
                            }

                            Text {
                                Layout.fillWidth: true
                                text: Translations.t("auto_route_subtitle")
                                textFormat: Text.PlainText
                                color: Theme.mutedTextColor
                                font.pixelSize: Theme.metaFontSize
                                elide: Text.ElideRight
                            }
                        }

                        AppIcon {
                            objectName: "autoRouteCheck"
                            implicitWidth: 18
                            implicitHeight: 18
                            Layout.alignment: Qt.AlignVCenter
                            visible: autoRouteRow.isActive
                            source: "qrc:/icons/check.svg"
                            tint: Theme.accentColor
                        }

                        AppIcon {
                            implicitWidth: 16
                            implicitHeight: 16
                            Layout.alignment: Qt.AlignVCenter
                            visible: !autoRouteRow.isActive
                            source: "qrc:/icons/chevron-right.svg"
                            tint: Theme.mutedTextColor
                        }
                    }

                    MouseArea {
                        id: autoRouteMouseArea
                        objectName: "autoRouteMouseArea"
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: nodePickerPage.choose(null, autoRouteRow.isActive)
                    }

                    KeyedControl {
                        onActivated: nodePickerPage.choose(null, autoRouteRow.isActive)
                    }
                }
            }

            delegate: Rectangle {
                id: nodePickerRow
                objectName: "nodePickerRow"

                required property var modelData
                readonly property string clusterName: modelData && modelData.name !== undefined ? String(modelData.name) : ""
                readonly property bool pickerSubscriptionActive: nodePickerPage.pickerSubscriptionActive
                readonly property string activeCluster: pickerSubscriptionActive
                                                        ? subscribeHandler.clusterForTag(nodePickerPage.page.nodePickerSubscriptionIndex,
                                                                                         service.selectedProxy)
                                                        : ""
                readonly property string nodeFlagIcon: subscribeHandler.clusterFlagIconPath(clusterName)
                readonly property bool hasNodeFlag: nodeFlagIcon !== ""
                readonly property bool isActiveNode: pickerSubscriptionActive && !service.autoRoute
                                                     && activeCluster === clusterName
                readonly property string displayName: subscribeHandler.clusterDisplayName(clusterName, Translations.currentLanguage)

                width: nodePickerList.width
                height: Theme.menuItemHeight
                radius: Theme.menuItemRadius
                color: isActiveNode ? Theme.activeBackgroundColor
                     : nodePickerMouseArea.containsMouse ? Theme.hoverBackgroundColor : "transparent"

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 14
                    anchors.rightMargin: 14
                    spacing: 14

                    Item {
                        implicitWidth: 22
                        implicitHeight: 22
                        Layout.alignment: Qt.AlignVCenter

                        AppIcon {
                            objectName: "nodePickerGlobe"
                            anchors.fill: parent
                            visible: !nodePickerRow.hasNodeFlag
                            source: "qrc:/icons/globe.svg"
                            tint: nodePickerRow.isActiveNode ? Theme.accentColor : Theme.iconColor
                        }

                        Image {
                            id: nodePickerFlagImage
                            objectName: "nodePickerFlagImage"
                            anchors.centerIn: parent
                            width: 22
                            height: 16
                            visible: nodePickerRow.hasNodeFlag
                            source: nodePickerRow.nodeFlagIcon
                            fillMode: Image.PreserveAspectFit
                            sourceSize.width: 88
                            sourceSize.height: 66
                            smooth: true
                        }

                        Rectangle {
                            anchors.fill: nodePickerFlagImage
                            visible: nodePickerFlagImage.visible
                            color: "transparent"
                            border.width: 1
                            border.color: Theme.hairlineColor
                        }
                    }

                    Text {
                        objectName: "nodePickerName"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        text: nodePickerRow.displayName !== "" ? nodePickerRow.displayName : Translations.t("node")
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        font.weight: nodePickerRow.isActiveNode ? Theme.emphasisFontWeight : Theme.bodyFontWeight
                        color: nodePickerRow.isActiveNode ? Theme.accentColor : Theme.textColor
                        verticalAlignment: Text.AlignVCenter
                    }

                    AppIcon {
                        objectName: "nodePickerCheck"
                        implicitWidth: 18
                        implicitHeight: 18
                        Layout.alignment: Qt.AlignVCenter
                        visible: nodePickerRow.isActiveNode
                        source: "qrc:/icons/check.svg"
                        tint: Theme.accentColor
                    }

                    AppIcon {
                        implicitWidth: 16
                        implicitHeight: 16
                        Layout.alignment: Qt.AlignVCenter
                        visible: !nodePickerRow.isActiveNode
                        source: "qrc:/icons/chevron-right.svg"
                        tint: Theme.mutedTextColor
                    }
                }

                MouseArea {
                    id: nodePickerMouseArea
                    objectName: "nodePickerMouseArea"
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: nodePickerPage.choose(nodePickerRow.clusterName, nodePickerRow.isActiveNode)
                }

                KeyedControl {
                    onActivated: nodePickerPage.choose(nodePickerRow.clusterName, nodePickerRow.isActiveNode)
                }
            }
        }
    }
}
