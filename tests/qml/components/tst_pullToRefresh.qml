import QtQuick
import QtTest
import appclient

// Pull to refresh over a real Flickable: the trigger distance, when a
// release asks for a refresh and when it does not, the resting position of
// a list with a header, and the target's preparation.
TestCase {
    id: testCase
    name: "PullToRefresh"
    when: windowShown
    visible: true
    width: 320
    height: 640

    Component {
        id: pageWithList
        Item {
            property alias flick: flick
            property alias pull: pull
            property alias spy: spy
            width: 300
            height: 600

            Flickable {
                id: flick
                anchors.fill: parent
                contentHeight: 1500
                Rectangle { width: 300; height: 1500; color: "#eef2f8" }
            }

            PullToRefresh {
                id: pull
                targetFlickable: flick
            }

            SignalSpy {
                id: spy
                target: pull
                signalName: "refreshRequested"
            }
        }
    }

    Component {
        id: listWithHeader
        ListView {
            width: 300
            height: 300
            model: 30
            header: Item { width: 300; height: 50 }
            delegate: Rectangle { width: 300; height: 40 }
        }
    }

    Component {
        id: plainItem
        Item {}
    }

    function init() {
        Theme.darkMode = false
    }

    // Starts a drag of the content with the mouse, as a user would.
    function beginDrag(page) {
        mousePress(page.flick, 150, 200)
        for (let y = 204; y <= 240; y += 4)
            mouseMove(page.flick, 150, y)
        tryCompare(page.flick, "dragging", true)
    }

    function release(page) {
        mouseRelease(page.flick, 150, 240)
        tryCompare(page.flick, "dragging", false)
    }

    // Pulls the content down to exactly this far past its resting position.
    function pullTo(page, distance) {
        page.flick.contentY = page.pull.restingContentY - distance
    }

    function test_triggerDistance_data() {
        return [
            {tag: "600 high", height: 600, distance: 100},
            {tag: "300 high", height: 300, distance: 72},
            {tag: "432 high", height: 432, distance: 72},
            {tag: "900 high", height: 900, distance: 150}
        ]
    }
    function test_triggerDistance(data) {
        const page = createTemporaryObject(pageWithList, testCase, {height: data.height})
        compare(page.pull.triggerDistance, data.distance)
    }

    function test_targetIsPreparedForPulling() {
        const page = createTemporaryObject(pageWithList, testCase)
        compare(page.flick.boundsBehavior, Flickable.DragOverBounds)

        const other = createTemporaryObject(listWithHeader, testCase)
        compare(other.boundsBehavior, Flickable.DragAndOvershootBounds)
        page.pull.targetFlickable = other
        compare(other.boundsBehavior, Flickable.DragAndOvershootBounds)
        wait(0)
        compare(other.boundsBehavior, Flickable.DragOverBounds)
    }

    function test_aRealPullAsksOnce() {
        const page = createTemporaryObject(pageWithList, testCase)
        mousePress(page.flick, 150, 100)
        for (let y = 110; y <= 400; y += 10)
            mouseMove(page.flick, 150, y)
        verify(page.flick.dragging)
        verify(page.pull.pullDistance >= page.pull.triggerDistance, "pulled " + page.pull.pullDistance)
        verify(page.pull.triggerArmed)
        verify(page.pull.visible)
        compare(page.pull.progress, 1)
        mouseRelease(page.flick, 150, 400)
        compare(page.spy.count, 1)
        compare(page.pull.triggerArmed, false)
        compare(page.pull.pulledDuringDrag, false)
        tryCompare(page.pull, "pullDistance", 0, 2000 * testTimeFactor)
        compare(page.pull.visible, false)
        compare(page.spy.count, 1)
    }

    function test_release_data() {
        return [
            {tag: "just short of the trigger", pulls: [99], emits: false},
            {tag: "exactly the trigger distance", pulls: [100], emits: true},
            {tag: "past it, eased back to 1 px", pulls: [150, 40, 1], emits: true},
            {tag: "past it, pushed back to rest", pulls: [150, 0], emits: false},
            {tag: "past it, pushed above rest", pulls: [150, -30], emits: false},
            {tag: "short, then past it", pulls: [30, 120], emits: true}
        ]
    }
    function test_release(data) {
        const page = createTemporaryObject(pageWithList, testCase)
        beginDrag(page)
        for (const distance of data.pulls)
            pullTo(page, distance)
        release(page)
        compare(page.spy.count, data.emits ? 1 : 0)
        compare(page.pull.triggerArmed, false)
        compare(page.pull.pulledDuringDrag, false)
    }

    function test_hiddenBelowThreePixels() {
        const page = createTemporaryObject(pageWithList, testCase)
        beginDrag(page)
        pullTo(page, 2)
        verify(!page.pull.visible)
        pullTo(page, 3)
        verify(page.pull.visible)
        release(page)
    }

    function test_nothingWhileRefreshing() {
        const page = createTemporaryObject(pageWithList, testCase)
        page.pull.refreshing = true
        beginDrag(page)
        pullTo(page, 150)
        verify(page.pull.triggerArmed)
        verify(!page.pull.visible)
        release(page)
        compare(page.spy.count, 0)
        compare(page.pull.triggerArmed, false)
        compare(page.pull.pulledDuringDrag, false)
    }

    function test_nothingWhileDisabled() {
        const page = createTemporaryObject(pageWithList, testCase)
        page.pull.enabled = false
        beginDrag(page)
        pullTo(page, 150)
        verify(!page.pull.visible)
        verify(!page.pull.triggerArmed)
        release(page)
        compare(page.spy.count, 0)
    }

    function test_aDragThatStartsPulledIsArmedAtOnce() {
        const page = createTemporaryObject(pageWithList, testCase)
        // Grabbing content that is out of bounds halves its overshoot: it is
        // still 200 px past rest when the drag begins.
        pullTo(page, 400)
        verify(!page.pull.triggerArmed)
        mousePress(page.flick, 150, 200)
        mouseMove(page.flick, 150, 230)
        mouseMove(page.flick, 150, 260)
        tryCompare(page.flick, "dragging", true)
        verify(page.pull.pullDistance >= page.pull.triggerDistance, "pulled " + page.pull.pullDistance)
        verify(page.pull.triggerArmed)
        release(page)
        compare(page.spy.count, 1)
    }

    function test_indicatorFollowsThePull() {
        const page = createTemporaryObject(pageWithList, testCase)
        const indicator = findChild(page.pull, "indicator")
        beginDrag(page)
        pullTo(page, 50)
        compare(page.pull.progress, 0.5)
        compare(page.pull.indicatorTopOffset, 24)
        compare(indicator.y, 24)
        pullTo(page, 300)
        compare(page.pull.progress, 1)
        compare(indicator.y, 38)
        release(page)
    }

    function test_listWithAHeaderRestsAtItsOrigin() {
        const page = createTemporaryObject(pageWithList, testCase)
        const list = createTemporaryObject(listWithHeader, testCase)
        compare(list.originY, -50)
        compare(list.contentY, -50)
        page.pull.targetFlickable = list
        compare(page.pull.restingContentY, -50)
        compare(page.pull.pullDistance, 0)
        list.contentY = -130
        compare(page.pull.pullDistance, 80)
    }

    function test_targetsThatCannotPull() {
        const page = createTemporaryObject(pageWithList, testCase)
        page.pull.targetFlickable = null
        compare(page.pull.restingContentY, 0)
        compare(page.pull.pullDistance, 0)
        compare(page.pull.progress, 0)
        page.pull.targetFlickable = createTemporaryObject(plainItem, testCase)
        wait(0)
        compare(page.pull.pullDistance, 0)
        verify(!page.pull.visible)
    }
}
