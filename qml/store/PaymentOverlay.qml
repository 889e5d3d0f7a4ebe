import QtQuick
import QtQuick.Controls
import appclient

// The store's full-window payment layer: a status badge, the title and
// message of the payment's state, the order's number and the amount being
// paid while it is pending (or left unpaid), the checkout page's address when
// it was not opened, and the buttons the state offers (back to the store while waiting,
// OK at the end, and checking again once the waiting gave up). Declared in the store page, its layer moves into the
// window's content item and covers everything beneath, whatever section is
// shown.
Item {
    id: paymentOverlay

    property bool open: false
    property string paymentState: "idle"
    property string title: ""
    property string message: ""
    property string orderNo: ""
    property string amountText: ""
    property string unopenedUrl: ""
    property bool terminal: false
    // An order or payment of unknown outcome that the panel may be asked about.
    property bool outcomeCheckOffered: false

    readonly property Item layerParent: paymentOverlay.Window.window ? paymentOverlay.Window.window.contentItem
                                                                     : paymentOverlay.parent
    readonly property color onAccentColor: Theme.darkMode ? "#0b1322" : "white"
    // An end whose outcome is not known (no answer, or none yet), an order
    // placed and not paid, or a purchase not started: no failure.
    readonly property bool outcomeOpen: paymentState === "unknown" || paymentState === "timeout"
                                        || paymentState === "unpaid" || paymentState === "refused"

    signal returnRequested()
    signal checkAgainRequested()
    signal okRequested()

    // Check Again pressed by keys: the keys come back to it, or to the
    // button that replaced it, once its check shows a button again.
    property bool checkHadKeys: false

    function restoreKeys() {
        if (!checkHadKeys)
            return
        if (!open) {
            checkHadKeys = false
            return
        }
        const buttons = [paymentCheckButton, paymentReturnButton, paymentOkButton]
        const target = buttons.find(button => button.visible)
        if (!target)
            return
        checkHadKeys = false
        KeyPolicy.give(target, true)
    }

    onPaymentStateChanged: Qt.callLater(restoreKeys)

    z: 110

    Rectangle {
        id: layer
        objectName: "paymentOverlayLayer"
        parent: paymentOverlay.layerParent
        anchors.fill: parent
        z: paymentOverlay.z
        visible: paymentOverlay.open
        color: Theme.contentBackgroundColor

        KeyLayer {}

        MouseArea {
            anchors.fill: parent
            enabled: layer.visible
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            preventStealing: true
        }

        Column {
            anchors.centerIn: parent
            width: Math.min(layer.width - 40, 320)
            spacing: 18

            Item {
                objectName: "paymentStatusBadge"
                width: 76
                height: 76
                anchors.horizontalCenter: parent.horizontalCenter

                Rectangle {
                    objectName: "paymentStatusCircle"
                    anchors.fill: parent
                    radius: width / 2
                    color: paymentOverlay.paymentState === "success" ? Theme.successColor
                         : paymentOverlay.outcomeOpen ? Theme.accentColor
                         : paymentOverlay.terminal ? Theme.dangerColor
                         : Theme.activeBackgroundColor
                    opacity: paymentOverlay.terminal ? 1.0 : 0.45
                }

                BusyIndicator {
                    objectName: "paymentBusy"
                    anchors.centerIn: parent
                    width: 54
                    height: 54
                    running: layer.visible && !paymentOverlay.terminal
                    visible: running
                    // The style's spinner, in a colour that shows in both themes.
                    palette.dark: Theme.accentColor
                }

                AppIcon {
                    objectName: "paymentStatusIcon"
                    anchors.centerIn: parent
                    width: 34
                    height: 34
                    // An outcome not known is no failure: no cross for it.
                    visible: paymentOverlay.terminal && !paymentOverlay.outcomeOpen
                    source: paymentOverlay.paymentState === "success" ? "qrc:/icons/check.svg" : "qrc:/icons/close.svg"
                    tint: paymentOverlay.onAccentColor
                }
            }

            Text {
                objectName: "paymentTitle"
                width: parent.width
                text: paymentOverlay.title
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: 22
                font.weight: Theme.emphasisFontWeight
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            Text {
                objectName: "paymentMessage"
                width: parent.width
                text: paymentOverlay.message
                textFormat: Text.PlainText
                color: Theme.mutedTextColor
                font.pixelSize: Theme.bodyFontSize
                lineHeight: 1.3
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            // What is being paid: the order, once the panel numbered it,
            // and its amount; and an order placed and left unpaid.
            Column {
                objectName: "paymentOrderFacts"
                width: parent.width
                visible: (!paymentOverlay.terminal || paymentOverlay.paymentState === "unpaid")
                         && (paymentOverlay.orderNo !== "" || paymentOverlay.amountText !== "")
                spacing: 4

                FactRow {
                    objectName: "paymentOrderNoRow"
                    visible: paymentOverlay.orderNo !== ""
                    label: Translations.t("payment_order_number")
                    value: paymentOverlay.orderNo
                    valueName: "paymentOrderNo"
                }

                FactRow {
                    objectName: "paymentAmountRow"
                    visible: paymentOverlay.amountText !== ""
                    label: Translations.t("payment_amount")
                    value: paymentOverlay.amountText
                    valueName: "paymentAmount"
                }
            }

            LinkAddressBox {
                objectName: "paymentUnopenedLink"
                width: parent.width
                address: paymentOverlay.unopenedUrl
            }

            OutlineButton {
                id: paymentReturnButton
                objectName: "paymentReturnButton"
                visible: paymentOverlay.paymentState === "waiting"
                label: Translations.t("payment_return_to_store")
                onClicked: paymentOverlay.returnRequested()
            }

            // No answer yet from the payment, or an order or payment whose
            // outcome is unknown: the panel is asked again, nothing resent.
            OutlineButton {
                id: paymentCheckButton
                objectName: "paymentCheckButton"
                visible: paymentOverlay.paymentState === "timeout"
                         || (paymentOverlay.paymentState === "unknown" && paymentOverlay.outcomeCheckOffered)
                label: Translations.t("payment_check_again")
                onClicked: {
                    paymentOverlay.checkHadKeys = KeyPolicy.showsFocus(paymentCheckButton)
                    paymentOverlay.checkAgainRequested()
                }
            }

            Button {
                id: paymentOkButton
                objectName: "paymentOkButton"
                width: parent.width
                height: 46
                visible: paymentOverlay.terminal
                hoverEnabled: true

                background: Rectangle {
                    radius: Theme.menuItemRadius
                    color: paymentOkButton.down || paymentOkButton.hovered ? Theme.accentStrongColor
                                                                           : Theme.accentColor
                }

                contentItem: Text {
                    text: Translations.t("ok")
                    textFormat: Text.PlainText
                    color: paymentOverlay.onAccentColor
                    font.pixelSize: Theme.bodyFontSize
                    font.weight: Theme.emphasisFontWeight
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }

                onClicked: paymentOverlay.okRequested()

                FocusRing {}
            }
        }
    }

    // A button drawn as an outline, for what is not the step's main way on.
    component OutlineButton: Button {
        id: outlineButton

        property string label

        width: parent ? parent.width : 0
        height: 46
        hoverEnabled: true

        background: Rectangle {
            radius: Theme.menuItemRadius
            color: outlineButton.down ? Theme.activeBackgroundColor
                 : outlineButton.hovered ? Theme.hoverBackgroundColor
                 : "transparent"
            border.width: 1
            border.color: Theme.hairlineColor
        }

        contentItem: Text {
            text: outlineButton.label
            textFormat: Text.PlainText
            color: Theme.textColor
            font.pixelSize: Theme.bodyFontSize
            font.weight: Theme.emphasisFontWeight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        FocusRing {}
    }

    // A fact of the order: its name at the left, its value at the right,
    // a long value cut in its middle.
    component FactRow: Row {
        id: factRow

        property alias label: factLabel.text
        property alias value: factValue.text
        property alias valueName: factValue.objectName

        width: parent ? parent.width : 0
        spacing: 8

        Text {
            id: factLabel
            objectName: "factLabel"
            textFormat: Text.PlainText
            color: Theme.subtleTextColor
            font.pixelSize: Theme.metaFontSize
        }

        Text {
            id: factValue
            width: factRow.width - factLabel.width - factRow.spacing
            textFormat: Text.PlainText
            color: Theme.mutedTextColor
            font.pixelSize: Theme.metaFontSize
            font.weight: Theme.emphasisFontWeight
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideMiddle
        }
    }
}
