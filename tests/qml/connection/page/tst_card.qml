import QtQuick
import QtTest
import appclient

// A card's timed feedback and its route label: the connect sweep, the
// reconnect flash and the tap pulse as timed, their guards, and the node
// selector's label and icon from the remembered and the live choice.
SubscriptionsCase {
    id: testCase
    name: "SubscriptionCard"

    function ring(cardItem) {
        return child(cardItem, "powerProgressRing")
    }

    function test_connectSweepTimeline() {
        signInWithList()
        const first = card(0)
        const started = Date.now()
        page.showConnectProgress(0)
        verify(first.connectInProgress)
        compare(first.statusText, "Connecting...")
        // A second request in the forward phase changes nothing.
        tryVerify(function() { return ring(first).sweepDeg > 90 }, 1500 * testTimeFactor)
        const before = ring(first).sweepDeg
        page.showConnectProgress(0)
        verify(ring(first).sweepDeg >= before)
        verify(card(1).connectInProgress === false)

        tryCompare(first, "connectInProgress", false, 2500 * testTimeFactor)
        const forward = Date.now() - started
        verify(forward >= 1400, "forward phase " + forward)
        // Full ring through the pause, then unwinding; visible until it is 0.
        compare(ring(first).sweepDeg, 360)
        verify(ring(first).visible)
        compare(first.statusText, "Click Connect")
        tryCompare(ring(first), "sweepDeg", 0, 1500 * testTimeFactor)
        const total = Date.now() - started
        verify(total >= 1800, "whole sweep " + total)
        verify(!ring(first).visible)
    }

    function test_requestWhileSettlingRestarts() {
        signInWithList()
        const first = card(0)
        page.showConnectProgress(0)
        tryCompare(first, "connectInProgress", false, 2500 * testTimeFactor)
        page.showConnectProgress(0)
        verify(first.connectInProgress)
        verify(ring(first).sweepDeg < 60)
        tryCompare(first, "connectInProgress", false, 2500 * testTimeFactor)
        tryCompare(ring(first), "sweepDeg", 0, 1500 * testTimeFactor)
    }

    function test_flashDuringASweepEndsWithEverythingAtRest() {
        signInWithList()
        const first = card(0)
        page.showConnectProgress(0)
        tryVerify(function() { return ring(first).sweepDeg > 30 }, 1500 * testTimeFactor)
        page.flashReconnect(0)
        verify(!first.connectInProgress)
        verify(first.reconnectInProgress)
        compare(first.statusText, "Connecting...")
        // No guard on the flash: it starts over.
        page.flashReconnect(0)
        verify(first.reconnectInProgress)
        tryCompare(first, "reconnectInProgress", false, 2500 * testTimeFactor)
        tryCompare(ring(first), "sweepDeg", 0, 1500 * testTimeFactor)
        verify(!first.connectInProgress && !first.frozenConnectionState && !first.reconnectInProgress)
        verify(!ring(first).visible)
    }

    function test_pulseHandsTheScaleBackToThePointer() {
        signInWithList()
        const first = card(0)
        const button = child(first, "powerButton")
        const tapRing = child(first, "powerTapRing")
        const pulse = child(first, "powerPulse")
        // Connected first, so the clicks below disconnect and connect again
        // without a sweep blocking them.
        clickPower(first)
        tryCompare(first, "connectInProgress", false, 3000 * testTimeFactor)
        tryCompare(pulse, "running", false, 1000 * testTimeFactor)
        compare(tapRing.opacity, 0.0)
        compare(tapRing.scale, 0.86)

        // The pointer rests over the button while the pulse plays.
        mouseMove(button, button.width / 2, button.height / 2)
        tryCompare(button, "scale", 1.08, 1000 * testTimeFactor)
        mouseClick(child(first, "powerMouseArea"))
        verify(pulse.running)
        settle()
        verify(!service.isConnected)
        tryCompare(pulse, "running", false, 1000 * testTimeFactor)
        tryCompare(button, "scale", 1.08, 1000 * testTimeFactor)
        compare(tapRing.opacity, 0.0)
        compare(child(first, "powerTapFlash").scale, 0.78)

        // Hover still grows and shrinks it after the pulse.
        mouseMove(page, 5, 5)
        tryCompare(button, "scale", 1.0, 1000 * testTimeFactor)
        mouseMove(button, button.width / 2, button.height / 2)
        tryCompare(button, "scale", 1.08, 1000 * testTimeFactor)
    }

    function test_routeLabelFollowsRememberedThenLiveChoice() {
        signInWithList()
        const first = card(0)
        const premium = subscriptionUrl(0)
        const label = child(first, "nodeSelectorLabel")

        // Nothing remembered: the automatic choice.
        service.selectSubscription(premium)
        verify(service.selectProxyAuto(subscribeHandler.randomTagForSubscription(0)))
        verify(first.isAutoSelected)
        compare(label.text, "Auto")
        verify(child(first, "nodeSelectorShuffleIcon").visible)
        verify(!child(first, "nodeSelectorFlagImage").visible)

        // A country remembered while disconnected: its name and flag.
        verify(service.selectProxy(subscribeHandler.randomTagForCluster(0, "JP")))
        verify(!first.isAutoSelected)
        compare(first.selectedCluster, "JP")
        compare(label.text, "Japan")
        verify(child(first, "nodeSelectorFlagImage").visible)
        verify(child(first, "nodeSelectorFlagFrame").visible)
        compare(String(child(first, "nodeSelectorFlagImage").source), "qrc:/flags/jp.png")
        Translations.setLanguagePreference("zh")
        compare(label.text, "日本")
        Translations.setLanguagePreference("en")

        // Connected: the engine's live choice (the remembered country).
        clickPower(first)
        verify(service.isConnected)
        verify(!service.autoRoute)
        compare(first.selectedCluster, "JP")
        verify(service.selectProxyAuto(subscribeHandler.randomTagForSubscription(0)))
        verify(first.isAutoSelected)
        compare(label.text, "Auto")
        compare(label.textFormat, Text.PlainText)

        // The selector opens the picker, also while the sweep runs.
        page.showConnectProgress(0)
        verify(first.connectInProgress)
        mouseClick(child(first, "nodeSelectorArea"))
        verify(page.nodePickerOpen)
        compare(page.nodePickerSubscriptionIndex, 0)
        compare(page.nodePickerSubscriptionUrl, premium)
    }

    function test_looksInDarkMode() {
        signInWithList()
        const first = card(0)
        const corona = child(first, "powerCorona")
        compare(String(corona.color), "#3aa3eb")
        Theme.darkMode = true
        compare(String(corona.color), "#8be1ff")
        clickPower(first)
        tryCompare(first, "displayedConnected", true, 3000 * testTimeFactor)
        compare(String(corona.color), "#86f0dc")
    }
}
