import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// The bottom sheet through which a plan is bought (payment methods, coupon,
// price breakdown) or redeemed with points (balance, cost, remainder), its
// submit button at the foot. It keeps no order state: the declaring page
// binds every value, answers its signals and opens and closes it.
Drawer {
    id: checkoutDrawer

    property bool pointsMode: false
    property string planTitle: Translations.t("purchase")
    property string planSubtitle: ""
    property int selectedPaymentIndex: -1
    property bool previewLoading: false
    property bool actionInProgress: false
    property string errorMessage: ""
    // The message tells of an outcome not known yet: no failure.
    property bool errorIsNotice: false
    property string currencySymbol: "\u00a5"
    property real displayedOriginalPrice: 0
    property real displayedDiscount: 0
    property real displayedAmount: 0
    // The total is known: priced by the panel for what the sheet shows. Not
    // known (its check failed, or none has answered), no figure shows.
    property bool amountKnown: true
    property bool hasBreakdownRows: false
    // The payment icons' showing: a page of the image door each, a new one
    // as the sheet hides.
    property int iconShowing: 0
    Component.onCompleted: iconShowing = PanelImages.newShowing()
    onClosed: iconShowing = PanelImages.newShowing()
    property real pointsBalance: 0
    property real pointsCost: 0
    property bool canSubmit: false
    property string actionText: Translations.t("purchase")
    property string processingText: Translations.t("processing")

    readonly property int rowRadius: Theme.menuItemRadius
    readonly property int rowHeight: 64
    readonly property int controlHeight: 44
    readonly property int sectionTitleSize: Theme.emphasisFontSize
    readonly property int bodySize: Theme.bodyFontSize
    readonly property int metaSize: Theme.metaFontSize

    readonly property color actionTextColor: Theme.darkMode ? "#0b1322" : "white"

    signal paymentSelected(int index)
    signal couponApplyRequested(string coupon)
    signal errorClearRequested()
    signal submitRequested()

    // The submit button pressed by keys is off while its action runs: the
    // keys come back to it once the action has ended with the sheet open.
    property bool submitHadKeys: false

    function restoreSubmitKeys() {
        if (actionInProgress || !submitHadKeys)
            return
        submitHadKeys = false
        if (!opened || !submitButton.enabled)
            return
        // Enabled again, it may have taken the focus back as by no key: it
        // takes it anew, shown.
        if (submitButton.activeFocus && !KeyPolicy.showsFocus(submitButton))
            sheetColumn.forceActiveFocus()
        KeyPolicy.give(submitButton, true)
    }

    // Once the button's own state has followed.
    onActionInProgressChanged: Qt.callLater(restoreSubmitKeys)

    function resetCoupon() {
        couponField.clear()
    }

    function formatStoreNumber(value) {
        return StoreFormat.formatStoreNumber(value)
    }

    function pointsLabel(value) {
        return StoreFormat.pointsLabel(value, Translations.t("points_unit"))
    }

    function priceLabel(value) {
        return StoreFormat.priceLabel(currencySymbol, value)
    }

    function rowBackground(isActive, isHovered, isDown) {
        if (isActive)
            return Theme.activeBackgroundColor
        return isDown || isHovered ? Theme.hoverBackgroundColor : "transparent"
    }

    function paymentMethodAt(index) {
        return index >= 0 ? store.getPaymentMethod(index) : ({})
    }

    function paymentKey(paymentMethod) {
        const method = paymentMethod || {}
        const platform = StoreFormat.textOf(method.platform).toLowerCase()
        const rawName = method.name
        const name = (typeof rawName === "string" ? rawName
                      : rawName === undefined ? "" : JSON.stringify(rawName)).toLowerCase()
        if (platform.indexOf("wechat") !== -1 || name.indexOf("wechat") !== -1 || name.indexOf("微信") !== -1)
            return "wechat"
        if (platform.indexOf("alipay") !== -1 || name.indexOf("alipay") !== -1 || name.indexOf("支付宝") !== -1)
            return "alipay"
        return "default"
    }

    function paymentTitle(paymentMethod, index) {
        const chinese = Translations.isChineseLanguage()
        switch (paymentKey(paymentMethod)) {
        case "wechat":
            return chinese ? "微信支付" : "WeChat Pay"
        case "alipay":
            return chinese ? "支付宝" : "Alipay"
        }
        const name = StoreFormat.textOf(store.paymentMethodNames[index])
        return name !== "" ? name : Translations.t("payment")
    }

    function paymentGlyph(paymentMethod) {
        const chinese = Translations.isChineseLanguage()
        switch (paymentKey(paymentMethod)) {
        case "wechat":
            return chinese ? "微" : "W"
        case "alipay":
            return chinese ? "支" : "A"
        }
        return "\u00a5"
    }

    // It opens with the focus on its first control.
    KeyedPopup {
        target: checkoutDrawer
        layer: checkoutDrawer.Overlay.overlay
    }

    edge: Qt.BottomEdge
    focus: true
    modal: true
    interactive: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? parent.width : 0
    // As tall as what it holds, up to 95 % of its parent; beyond, the rows
    // scroll while the submit button stays whole at the foot.
    readonly property real sheetHeight: sheetColumn.implicitHeight + topPadding + bottomPadding
    height: parent ? Math.min(parent.height * 0.95, sheetHeight) : sheetHeight
    padding: 0

    // Rounded at the top only: a square patch covers the lower corners.
    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 22
            color: Theme.surfaceColor
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Math.min(parent.height, 22)
            color: Theme.surfaceColor
        }
    }

    contentItem: ColumnLayout {
        id: sheetColumn
        spacing: 14

        Rectangle {
            Layout.topMargin: 16
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 44
            Layout.preferredHeight: 5
            radius: 3
            color: Theme.dividerColor
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 2

            Text {
                objectName: "checkoutTitle"
                Layout.fillWidth: true
                text: checkoutDrawer.planTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textColor
                font.pixelSize: checkoutDrawer.sectionTitleSize
                font.weight: Theme.emphasisFontWeight
            }

            Text {
                objectName: "checkoutSubtitle"
                Layout.fillWidth: true
                text: checkoutDrawer.planSubtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.mutedTextColor
                font.pixelSize: checkoutDrawer.bodySize
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.preferredHeight: 1
            color: Theme.dividerColor
        }

        Flickable {
            id: checkoutScroll
            objectName: "checkoutScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            clip: true
            contentWidth: width
            contentHeight: checkoutContent.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: checkoutScroll.contentHeight > checkoutScroll.height ? ScrollBar.AsNeeded
                                                                              : ScrollBar.AlwaysOff
            }

            ColumnLayout {
                id: checkoutContent
                objectName: "checkoutContent"
                width: checkoutScroll.width
                spacing: 14

                Text {
                    objectName: "paymentHeading"
                    visible: !checkoutDrawer.pointsMode
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    text: Translations.t("payment")
                    textFormat: Text.PlainText
                    color: Theme.textColor
                    font.pixelSize: checkoutDrawer.sectionTitleSize
                    font.weight: Theme.emphasisFontWeight
                }

                // A Column, not a layout: Qt 6.4's layouts drop removed
                // children only when polished, which a closed sheet never
                // is, and a resize then lays out rows the Repeater has
                // already destroyed (a sign-out empties the methods).
                Column {
                    id: paymentRows
                    objectName: "paymentRows"
                    visible: !checkoutDrawer.pointsMode
                    Layout.fillWidth: true
                    spacing: 4

                    Repeater {
                        model: store.paymentMethodNames

                        Button {
                            id: paymentButton
                            objectName: "paymentButton" + index

                            required property int index
                            readonly property var paymentMethod: checkoutDrawer.paymentMethodAt(index)
                            readonly property bool selected: index === checkoutDrawer.selectedPaymentIndex
                            readonly property string iconUrl: StoreFormat.textOf(paymentMethod.icon_url)

                            width: paymentRows.width
                            height: checkoutDrawer.rowHeight
                            leftPadding: 12
                            rightPadding: 16
                            // No second choice while the last one is priced
                            // or the order is placed.
                            enabled: !checkoutDrawer.previewLoading && !checkoutDrawer.actionInProgress
                            hoverEnabled: true

                            HoverHandler {
                                cursorShape: Qt.PointingHandCursor
                            }

                            background: Rectangle {
                                radius: checkoutDrawer.rowRadius
                                color: checkoutDrawer.rowBackground(paymentButton.selected, paymentButton.hovered,
                                                                    paymentButton.down)
                            }

                            contentItem: RowLayout {
                                spacing: 14

                                Item {
                                    Layout.preferredWidth: 36
                                    Layout.preferredHeight: 36
                                    Layout.alignment: Qt.AlignVCenter

                                    // Through the panel's image door, at the
                                    // size it is drawn, all the sheet's icons
                                    // on one page's budget; one refused or
                                    // failed comes empty, and the glyph shows.
                                    Image {
                                        id: paymentIcon
                                        objectName: "paymentIcon"
                                        anchors.fill: parent
                                        anchors.margins: 2
                                        source: PanelImages.viewSource("checkout", checkoutDrawer.iconShowing, paymentButton.iconUrl)
                                        sourceSize.width: width
                                        sourceSize.height: height
                                        fillMode: Image.PreserveAspectFit
                                        asynchronous: true
                                        cache: true
                                        visible: paymentButton.iconUrl !== "" && status === Image.Ready
                                                 && implicitWidth > 0
                                    }

                                    Text {
                                        objectName: "paymentGlyph"
                                        anchors.centerIn: parent
                                        visible: !paymentIcon.visible
                                        text: checkoutDrawer.paymentGlyph(paymentButton.paymentMethod)
                                        textFormat: Text.PlainText
                                        color: paymentButton.selected ? Theme.accentColor : Theme.mutedTextColor
                                        font.pixelSize: 18
                                        font.weight: Theme.emphasisFontWeight
                                    }
                                }

                                Text {
                                    objectName: "paymentTitle"
                                    Layout.fillWidth: true
                                    Layout.alignment: Qt.AlignVCenter
                                    text: checkoutDrawer.paymentTitle(paymentButton.paymentMethod, paymentButton.index)
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: paymentButton.selected ? Theme.accentColor : Theme.textColor
                                    font.pixelSize: checkoutDrawer.bodySize
                                    font.weight: paymentButton.selected ? Theme.emphasisFontWeight
                                                                        : Theme.bodyFontWeight
                                }

                                AppIcon {
                                    visible: paymentButton.selected
                                    Layout.preferredWidth: 18
                                    Layout.preferredHeight: 18
                                    Layout.alignment: Qt.AlignVCenter
                                    source: "qrc:/icons/check.svg"
                                    tint: Theme.accentColor
                                }
                            }

                            onClicked: checkoutDrawer.paymentSelected(index)

                            FocusRing {
                                controlRadius: checkoutDrawer.rowRadius
                            }
                        }
                    }
                }

                Rectangle {
                    visible: !checkoutDrawer.pointsMode
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: Theme.dividerColor
                }

                Text {
                    objectName: "checkoutError"
                    visible: checkoutDrawer.errorMessage !== ""
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    Layout.rightMargin: 4
                    text: checkoutDrawer.errorMessage
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: checkoutDrawer.errorIsNotice ? Theme.accentColor : Theme.dangerColor
                    font.pixelSize: checkoutDrawer.metaSize
                }

                RowLayout {
                    objectName: "couponRow"
                    visible: !checkoutDrawer.pointsMode
                    Layout.fillWidth: true
                    spacing: 10

                    TextField {
                        id: couponField
                        objectName: "couponField"
                        Layout.fillWidth: true
                        Layout.preferredHeight: checkoutDrawer.controlHeight
                        placeholderText: Translations.t("enter_coupon")
                        placeholderTextColor: Theme.mutedTextColor
                        color: Theme.textColor
                        font.pixelSize: checkoutDrawer.bodySize
                        leftPadding: 14
                        rightPadding: 14
                        verticalAlignment: TextInput.AlignVCenter
                        selectByMouse: true

                        background: Rectangle {
                            radius: checkoutDrawer.rowRadius
                            color: couponField.activeFocus ? Theme.activeBackgroundColor
                                                           : Theme.hoverBackgroundColor
                            Behavior on color {
                                ColorAnimation { duration: 120 }
                            }
                        }

                        onTextEdited: checkoutDrawer.errorClearRequested()

                        FocusRing {
                            controlRadius: checkoutDrawer.rowRadius
                        }
                    }

                    Button {
                        id: applyCouponButton
                        objectName: "applyCouponButton"
                        Layout.preferredWidth: 110
                        Layout.preferredHeight: checkoutDrawer.controlHeight
                        leftPadding: 4
                        rightPadding: 4
                        enabled: checkoutDrawer.canSubmit && !checkoutDrawer.previewLoading
                                 && !checkoutDrawer.actionInProgress
                        hoverEnabled: enabled

                        HoverHandler {
                            enabled: applyCouponButton.enabled
                            cursorShape: Qt.PointingHandCursor
                        }

                        background: Rectangle {
                            radius: checkoutDrawer.rowRadius
                            color: applyCouponButton.enabled
                                   ? checkoutDrawer.rowBackground(false, applyCouponButton.hovered,
                                                                  applyCouponButton.down)
                                   : "transparent"
                        }

                        contentItem: Text {
                            text: Translations.t("apply_coupon")
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 11
                            elide: Text.ElideRight
                            color: applyCouponButton.enabled ? Theme.accentColor : Theme.subtleTextColor
                            font.pixelSize: checkoutDrawer.bodySize
                            font.weight: Theme.emphasisFontWeight
                        }

                        onClicked: checkoutDrawer.couponApplyRequested(couponField.text.trim())

                        FocusRing {
                            controlRadius: checkoutDrawer.rowRadius
                        }
                    }
                }

                ColumnLayout {
                    objectName: "pointsSection"
                    visible: checkoutDrawer.pointsMode
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    Layout.rightMargin: 4
                    spacing: 6

                    Text {
                        Layout.fillWidth: true
                        text: Translations.t("reward_points")
                        textFormat: Text.PlainText
                        color: Theme.textColor
                        font.pixelSize: checkoutDrawer.sectionTitleSize
                        font.weight: Theme.emphasisFontWeight
                    }

                    FigureRow {
                        objectName: "pointsBalanceRow"
                        label: Translations.t("points_balance")
                        figure: checkoutDrawer.pointsLabel(checkoutDrawer.pointsBalance)
                    }

                    FigureRow {
                        objectName: "pointsRequiredRow"
                        label: Translations.t("points_required")
                        figure: "-" + checkoutDrawer.pointsLabel(checkoutDrawer.pointsCost)
                        figureColor: Theme.successColor
                    }

                    Hairline {}

                    FigureRow {
                        objectName: "pointsRemainingRow"
                        label: Translations.t("points_remaining")
                        figure: checkoutDrawer.pointsLabel(Math.max(0, checkoutDrawer.pointsBalance
                                                                        - checkoutDrawer.pointsCost))
                        emphasised: true
                        busy: checkoutDrawer.previewLoading
                    }
                }
            }
        }

        // At the foot above the submit button, out of the scrolling rows:
        // the total a coupon changes shows whole, never under the button.
        ColumnLayout {
            objectName: "priceBreakdown"
            visible: !checkoutDrawer.pointsMode
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            spacing: 4

            FigureRow {
                objectName: "subtotalRow"
                visible: checkoutDrawer.hasBreakdownRows
                label: Translations.t("checkout_subtotal")
                figure: checkoutDrawer.priceLabel(checkoutDrawer.displayedOriginalPrice)
            }

            FigureRow {
                objectName: "couponDiscountRow"
                visible: checkoutDrawer.displayedDiscount > 0
                label: Translations.t("checkout_coupon_discount")
                figure: "-" + checkoutDrawer.priceLabel(checkoutDrawer.displayedDiscount)
                figureColor: Theme.successColor
            }

            Hairline {
                visible: checkoutDrawer.hasBreakdownRows
            }

            FigureRow {
                objectName: "totalRow"
                label: Translations.t("total")
                figure: checkoutDrawer.amountKnown ? checkoutDrawer.priceLabel(checkoutDrawer.displayedAmount)
                        : checkoutDrawer.previewLoading ? "" : "\u2014"
                figureColor: checkoutDrawer.hasBreakdownRows ? Theme.successColor : Theme.textColor
                emphasised: true
                busy: checkoutDrawer.previewLoading
            }
        }

        Button {
            id: submitButton
            objectName: "submitButton"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            // Never at a price still being worked out.
            enabled: checkoutDrawer.canSubmit && !checkoutDrawer.actionInProgress
                     && !checkoutDrawer.previewLoading
            hoverEnabled: enabled

            HoverHandler {
                enabled: submitButton.enabled
                cursorShape: Qt.PointingHandCursor
            }

            background: Rectangle {
                radius: checkoutDrawer.rowRadius
                color: !submitButton.enabled ? Theme.hoverBackgroundColor
                     : submitButton.down || submitButton.hovered ? Theme.accentStrongColor
                     : Theme.accentColor
                Behavior on color {
                    ColorAnimation { duration: 120 }
                }
            }

            contentItem: Text {
                text: checkoutDrawer.actionInProgress ? checkoutDrawer.processingText
                                                      : checkoutDrawer.actionText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                color: submitButton.enabled ? checkoutDrawer.actionTextColor : Theme.subtleTextColor
                font.pixelSize: checkoutDrawer.sectionTitleSize
                font.weight: Theme.emphasisFontWeight
            }

            onClicked: {
                checkoutDrawer.submitHadKeys = KeyPolicy.showsFocus(submitButton)
                checkoutDrawer.submitRequested()
            }

            FocusRing {
                controlRadius: checkoutDrawer.rowRadius
            }
        }
    }

    // A label at the left and its figure at the right. The emphasised form
    // (total, remaining points) is larger and carries the busy mark.
    component FigureRow: RowLayout {
        id: figureRow

        property string label
        property string figure
        property color figureColor: Theme.textColor
        property bool emphasised: false
        property bool busy: false

        Layout.fillWidth: true
        spacing: 8

        Text {
            objectName: "figureLabel"
            Layout.alignment: Qt.AlignVCenter
            text: figureRow.label
            textFormat: Text.PlainText
            color: Theme.mutedTextColor
            font.pixelSize: figureRow.emphasised ? Theme.bodyFontSize : Theme.metaFontSize
        }

        Item {
            Layout.fillWidth: true
        }

        BusyIndicator {
            objectName: "figureBusy"
            visible: figureRow.busy
            running: figureRow.busy
            padding: 0
            palette.dark: Theme.mutedTextColor
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            Layout.alignment: Qt.AlignVCenter
        }

        Text {
            objectName: "figureText"
            Layout.alignment: Qt.AlignVCenter
            text: figureRow.figure
            textFormat: Text.PlainText
            color: figureRow.figureColor
            font.pixelSize: figureRow.emphasised ? Theme.emphasisFontSize : Theme.metaFontSize
            font.weight: figureRow.emphasised ? Theme.strongFontWeight : Theme.bodyFontWeight
        }
    }

    // A full-width 1 px line with 4 px more space above and below.
    component Hairline: Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        color: Theme.hairlineColor
    }
}
