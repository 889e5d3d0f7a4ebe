import QtQuick
import QtTest
import appclient

// The node picker: its rows and marks, the six steps of a click against the
// connected, another and no subscription, a failed switch, and what a change
// of sign-in or a reload does to it.
SubscriptionsCase {
    id: testCase
    name: "NodePicker"

    function pickerPage() {
        return child(page, "nodePickerPage")
    }

    function rows() {
        const list = child(page, "nodePickerList")
        const found = []
        for (let i = 0; i < list.count; ++i)
            found.push(list.itemAtIndex(i))
        return found
    }

    function row(cluster) {
        const list = child(page, "nodePickerList")
        for (let i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain)
            const item = list.itemAtIndex(i)
            if (item && item.clusterName === cluster)
                return item
        }
        return null
    }

    function autoRow() {
        return child(pickerPage(), "autoRouteRow")
    }

    // A row's click, and the service's answer to it.
    function pick(area) {
        mouseClick(area)
        settle()
    }

    function openFor(index) {
        page.openNodePicker(index, subscriptionUrl(index))
        waitForRendering(pickerPage())
    }

    function test_rowsAndOpening() {
        signInWithList()
        // Made at its first opening, which slides in as every later one.
        verify(!pickerPage())
        page.openNodePicker(0, subscriptionUrl(0))
        verify(pickerPage())
        verify(pickerPage().opacity < 1)
        tryCompare(pickerPage(), "opacity", 1)
        verify(pickerPage().visible)
        verify(pickerPage().enabled)
        compare(child(pickerPage(), "nodePickerTitle").text, "Country")
        const names = page.nodePickerNodes.map(function(node) { return node.name })
        // VIP clusters first, the order of getNodes kept.
        compare(names, subscribeHandler.getNodes(0).map(function(node) { return node.name }))
        compare(child(page, "nodePickerList").count, names.length)
        const japan = row("JP")
        compare(child(japan, "nodePickerName").text, "Japan")
        verify(child(japan, "nodePickerFlagImage").visible)
        compare(child(japan, "nodePickerName").textFormat, Text.PlainText)
        // Disconnected: nothing marked.
        verify(!autoRow().isActive)
        verify(!japan.isActiveNode)

        // Closing fades out, takes no input, and keeps the rows.
        mouseClick(child(pickerPage(), "nodePickerBackButton"))
        verify(!page.nodePickerOpen)
        verify(!pickerPage().enabled)
        verify(pickerPage().visible)
        tryCompare(pickerPage(), "visible", false, 1000 * testTimeFactor)
        compare(page.nodePickerNodes.length, names.length)

        // Another card's picker replaces the rows.
        openFor(1)
        compare(page.nodePickerNodes.map(function(node) { return node.name }),
                subscribeHandler.getNodes(1).map(function(node) { return node.name }))
    }

    function test_countryWhileDisconnectedSelectsAndConnects() {
        signInWithList()
        openFor(1)
        pick(child(row("KR"), "nodePickerMouseArea"))
        verify(!page.nodePickerOpen)
        compare(progressRequests.count, 1)
        compare(progressRequests.signalArguments[0][0], 1)
        verify(service.isConnected)
        compare(service.selectedSubscription, subscriptionUrl(1))
        compare(subscribeHandler.rememberedClusterForSubscription(subscriptionUrl(1)), "KR")
        verify(String(service.selectedProxy).indexOf("KR-") === 0)
        tryCompare(card(1), "displayedConnected", true, 3000 * testTimeFactor)

        // Now marked from the live state.
        openFor(1)
        verify(row("KR").isActiveNode)
        verify(child(row("KR"), "nodePickerCheck").visible)
        verify(!autoRow().isActive)
        // The marked row only closes the picker: the node stays.
        const inUse = service.selectedProxy
        pick(child(row("KR"), "nodePickerMouseArea"))
        verify(!page.nodePickerOpen)
        compare(service.selectedProxy, inUse)
        compare(flashRequests.count, 0)
    }

    function test_switchWhileConnectedFlashesTheCard() {
        signInWithList()
        clickPower(card(0))
        verify(service.isConnected)
        openFor(0)
        pick(child(row("SG"), "nodePickerMouseArea"))
        verify(!page.nodePickerOpen)
        compare(flashRequests.count, 1)
        compare(flashRequests.signalArguments[0][0], 0)
        verify(String(service.selectedProxy).indexOf("SG-") === 0)
        verify(card(0).reconnectInProgress)

        // The automatic row: the switch, then under auto no country is marked.
        openFor(0)
        pick(child(autoRow(), "autoRouteMouseArea"))
        verify(service.autoRoute)
        compare(flashRequests.count, 2)
        openFor(0)
        verify(autoRow().isActive)
        verify(child(autoRow(), "autoRouteCheck").visible)
        for (const item of rows())
            verify(!item.isActiveNode)
        pick(child(autoRow(), "autoRouteMouseArea"))
        verify(!page.nodePickerOpen)
        compare(flashRequests.count, 2)
    }

    function test_failedSwitchShowsAnError() {
        machine.setCoreEnvironment("FAKECORE_REFUSE_PREFIX", "GB-")
        signInWithList()
        clickPower(card(0))
        verify(service.isConnected)
        openFor(0)
        const before = service.selectedProxy
        pick(child(row("GB"), "nodePickerMouseArea"))
        verify(!page.nodePickerOpen)
        // The switch went out; the core's refusal comes later.
        compare(flashRequests.count, 1)
        tryVerify(() => flash().active, 10000, "the refusal is told")
        verify(!flash().success)
        compare(flash().title, "Node not switched")
        // The selection is back on the node the core has.
        compare(service.selectedProxy, before)
        compare(subscribeHandler.rememberedClusterForSubscription(subscriptionUrl(0)), "GB")
    }

    function test_anotherSubscriptionConnectedGivesANotice() {
        signInWithList()
        clickPower(card(0))
        openFor(1)
        verify(!autoRow().isActive)
        pick(child(row("KR"), "nodePickerMouseArea"))
        compare(messages.count, 1)
        compare(messages.signalArguments[0][0], "Different Subscription")
        compare(messages.signalArguments[0][1],
                "This node belongs to a different subscription. Please connect to this subscription first.")
        verify(page.nodePickerOpen)
        compare(service.selectedSubscription, subscriptionUrl(0))
        pick(child(autoRow(), "autoRouteMouseArea"))
        compare(messages.count, 2)
    }

    function test_emptyDrawOnlyCloses() {
        signInWithList()
        page.openNodePicker(0, subscriptionUrl(0))
        page.nodePickerNodes = [{name: "ZZ", count: 1, hasVip: false}]
        waitForRendering(pickerPage())
        compare(child(row("ZZ"), "nodePickerName").text, "ZZ")
        pick(child(row("ZZ"), "nodePickerMouseArea"))
        verify(!page.nodePickerOpen)
        verify(!service.isConnected)
        compare(progressRequests.count, 0)
        verify(!page.stageNodePickerSelection("", false))
    }

    function test_changeOfSignInForgetsThePicker() {
        signInWithList()
        openFor(0)
        auth.logout()
        verify(!page.nodePickerOpen)
        compare(page.nodePickerSubscriptionIndex, -1)
        compare(page.nodePickerSubscriptionUrl, "")
        compare(page.nodePickerNodes.length, 0)
        // Nothing left to connect with from the old picker.
        verify(!page.stageNodePickerSelection("US-New York 01", false))
    }

    function test_reloadFindsThePickersSubscriptionAgain() {
        signInWithList()
        const basic = subscriptionUrl(1)
        openFor(1)
        // A reload where only the second subscription is left.
        const kept = subscribeHandler.getSubscription(1)
        panel.injectFault("/v1/public/user/subscribe", {times: 1, body: {msg: "success", data: {list: [{
            id: kept.id, subscribe_id: kept.subscribe_id, token: kept.token, expire_time: kept.expire_time,
            subscribe: {id: kept.subscribe_id, name: kept.name}}]}}})
        page.manualRefreshSubscriptions()
        tryCompare(page, "manualRefreshInProgress", false, 10000)
        compare(subscribeHandler.subscriptionCount, 1)
        verify(page.nodePickerOpen)
        compare(page.nodePickerSubscriptionIndex, 0)
        compare(page.nodePickerSubscriptionUrl, basic)
        // The card reads its record again: its address is the new one.
        compare(card(0).subscriptionUrl, basic)

        // Gone from the list: the picker closes.
        panel.injectFault("/v1/public/user/subscribe", {times: 1, body: {msg: "success", data: {list: []}}})
        page.manualRefreshSubscriptions()
        tryCompare(page, "manualRefreshInProgress", false, 10000)
        verify(!page.nodePickerOpen)
        compare(page.nodePickerSubscriptionUrl, "")
    }
}
