import QtQuick
import QtTest
import appclient

// The store while the panel is slow to price a selection: a sign-out
// meanwhile destroys the plan or payment row that asked for the preview and
// leaves the process running; a second click during the wait sends no
// second preview, and nothing is bought at a price still being worked out.
TestCase {
    id: testCase
    name: "StoreWaits"
    when: windowShown
    visible: true
    width: 400
    height: 760

    Component {
        id: hostComponent
        StoreHost {}
    }

    // Runs action once, from inside the panel's wait, as soon as condition
    // holds. Checks come after the wait.
    Component {
        id: watcherComponent
        Timer {
            property var condition
            property var action
            property bool done: false
            interval: 20
            repeat: true
            running: true
            onTriggered: {
                if (done || !condition())
                    return
                done = true
                stop()
                action()
            }
        }
    }

    readonly property string previewPath: "/v1/public/order/pre"
    property var host: null
    property var page: null

    function init() {
        host = createTemporaryObject(hostComponent, testCase)
        page = host.page
        host.signInAndShow(testCase)
        panel.clearRequests()
    }

    function cleanup() {
        panel.clearFaults()
    }

    function cleanupTestCase() {
        auth.logout()
    }

    // The next preview, with a price of 15.45, is held until action has run.
    function whilePreviewWaits(action) {
        panel.injectFault(previewPath, {held: true, times: 1, body: {msg: "success", data: {
            price: 1500, amount: 1545, discount: 0, coupon: "", coupon_discount: 0, fee_amount: 45}}})
        return createTemporaryObject(watcherComponent, testCase, {
            condition: () => page.previewLoading && panel.heldAnswerCount() > 0,
            action: () => {
                action()
                panel.releaseHeldAnswers()
            }})
    }

    function paymentRow(index) {
        return host.drawerPart(testCase, "paymentButton" + index)
    }

    function test_signOutDuringARowsPreview() {
        const watcher = whilePreviewWaits(() => auth.logout())
        mouseClick(host.row(testCase, 1))
        tryVerify(() => watcher.done && !page.previewLoading, 10000)
        verify(!auth.isLoggedIn)
        compare(page.catalogPlanOptions.length, 0)
        // Nothing opens over the signed-out page.
        verify(!host.drawer.opened)
    }

    function test_signOutDuringAPaymentRowsPreview() {
        host.pickRow(testCase, 1)
        const watcher = whilePreviewWaits(() => auth.logout())
        mouseClick(paymentRow(2))
        tryVerify(() => watcher.done && !page.previewLoading, 10000)
        verify(!auth.isLoggedIn)
        compare(store.paymentMethodNames.length, 0)
    }

    function test_secondClickOnARowSendsNothing() {
        const row = host.row(testCase, 1)
        const watcher = whilePreviewWaits(() => {
            mouseClick(row)
            mouseClick(host.row(testCase, 2))
        })
        mouseClick(row)
        tryVerify(() => watcher.done && host.drawer.opened && !page.previewLoading, 10000)
        compare(panel.requestCount(previewPath), 1)
        compare(page.selectedSubIndex, 0)
        compare(page.selectedPlanOptionIndex, 1)
        compare(page.displayedAmount, 15.45)
    }

    function test_paymentRowsAndPurchaseWaitForThePreview() {
        host.pickRow(testCase, 0)
        panel.clearRequests()
        let purchaseEnabled = true
        const watcher = whilePreviewWaits(() => {
            purchaseEnabled = host.drawerPart(testCase, "submitButton").enabled
            mouseClick(paymentRow(3))
            mouseClick(paymentRow(2))
        })
        mouseClick(paymentRow(2))
        tryVerify(() => watcher.done && !page.previewLoading, 10000)
        verify(!purchaseEnabled)
        // One check of the sheet's ask; the click during it asked nothing
        // (the rows ask their previews for the method chosen).
        const asked = panel.requests(previewPath).map(request => JSON.parse(request.body))
        compare(asked.filter(body => body.subscribe_id === 1 && body.quantity === 1).length, 1)
        compare(asked.filter(body => body.payment !== 3).length, 0)
        compare(page.selectedPaymentIndex, 2)
        verify(page.hasOrderPreview)
        compare(page.displayedAmount, 15.45)
        verify(host.drawerPart(testCase, "submitButton").enabled)
    }
}
