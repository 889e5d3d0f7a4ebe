import QtQuick
import appclient

// Pull-down refresh for a scrolling view. The drag belongs to the target
// flickable; this only watches its contentY, originY and dragging, draws a
// disc with a progress arc, and emits refreshRequested when a drag that
// reached the trigger distance is released still pulled down. What a pull
// does is the page's.
Item {
    id: pullToRefresh

    property var targetFlickable: null
    // Declared here: it gates the gesture and the indicator only.
    property bool enabled: true
    property bool refreshing: false
    property real minimumTriggerDistance: 72
    readonly property real triggerDistance: Math.max(minimumTriggerDistance, height / 6)
    readonly property real restingContentY: restingPosition()
    readonly property real pullDistance: currentPull()
    readonly property real progress: Math.min(1, pullDistance / triggerDistance)
    readonly property real indicatorTopOffset: 10 + progress * 28
    property bool pulledDuringDrag: false
    property bool triggerArmed: false

    signal refreshRequested()

    function configureTarget() {
        if (!targetFlickable)
            return
        try {
            targetFlickable.boundsBehavior = Flickable.DragOverBounds
        } catch (error) {
            // Not a flickable: nothing to prepare.
        }
    }

    // Read from the target each time, so a signal handler never sees a value
    // from before the move it handles.
    function restingPosition() {
        const target = targetFlickable
        if (!target || target.originY === undefined)
            return 0
        return target.originY
    }

    function currentPull() {
        const target = targetFlickable
        if (!target || target.contentY === undefined)
            return 0
        return Math.max(0, restingPosition() - target.contentY)
    }

    function currentProgress() {
        return Math.min(1, currentPull() / triggerDistance)
    }

    function isDragging() {
        return !!targetFlickable && targetFlickable.dragging === true
    }

    anchors.fill: parent
    z: 70
    visible: enabled && !refreshing && pullDistance > 2

    Component.onCompleted: configureTarget()
    onTargetFlickableChanged: Qt.callLater(configureTarget)
    onProgressChanged: iconCanvas.requestPaint()
    onRefreshingChanged: iconCanvas.requestPaint()

    Connections {
        target: pullToRefresh.targetFlickable
        ignoreUnknownSignals: true

        function onDraggingChanged() {
            if (!pullToRefresh.enabled || !pullToRefresh.targetFlickable) {
                pullToRefresh.pulledDuringDrag = false
                return
            }
            if (pullToRefresh.isDragging()) {
                pullToRefresh.pulledDuringDrag = pullToRefresh.currentPull() > 0
                pullToRefresh.triggerArmed = pullToRefresh.currentProgress() >= 1
                return
            }
            if (pullToRefresh.pulledDuringDrag && !pullToRefresh.refreshing && pullToRefresh.triggerArmed)
                pullToRefresh.refreshRequested()
            pullToRefresh.pulledDuringDrag = false
            pullToRefresh.triggerArmed = false
        }

        function onContentYChanged() {
            if (pullToRefresh.enabled && pullToRefresh.isDragging()) {
                pullToRefresh.pulledDuringDrag = pullToRefresh.currentPull() > 0
                if (pullToRefresh.currentProgress() >= 1)
                    pullToRefresh.triggerArmed = true
            }
            iconCanvas.requestPaint()
        }
    }

    Item {
        id: indicator
        objectName: "indicator"
        width: 44
        height: 44
        anchors.horizontalCenter: parent.horizontalCenter
        y: pullToRefresh.indicatorTopOffset
        opacity: 0.45 + pullToRefresh.progress * 0.55
        scale: 0.90 + pullToRefresh.progress * 0.10

        // During a drag the indicator follows the pull directly.
        Behavior on y {
            enabled: !pullToRefresh.isDragging()
            NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
        }

        Behavior on opacity {
            NumberAnimation { duration: 120 }
        }

        Behavior on scale {
            NumberAnimation { duration: 120 }
        }

        Rectangle {
            id: indicatorShadow
            objectName: "indicatorShadow"
            anchors.fill: parent
            anchors.topMargin: 2
            radius: width / 2
            color: "#000000"
            opacity: Theme.darkMode ? 0.24 : 0.12
        }

        Rectangle {
            id: indicatorDisc
            objectName: "indicatorDisc"
            anchors.fill: parent
            radius: width / 2
            color: Theme.elevatedSurfaceColor
            border.width: 1
            border.color: Theme.hairlineColor
        }

        Canvas {
            id: iconCanvas
            objectName: "iconCanvas"
            anchors.fill: parent
            antialiasing: true

            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.clearRect(0, 0, width, height)
                const centerX = width / 2
                const centerY = height / 2
                const radius = Math.min(width, height) / 2 - 11
                const start = -Math.PI / 2
                const sweep = 2 * Math.PI * Math.max(0.08, pullToRefresh.progress) * 0.94
                ctx.lineWidth = 3
                ctx.lineCap = "round"

                ctx.globalAlpha = 0.58
                ctx.strokeStyle = Theme.dividerColor
                ctx.beginPath()
                ctx.arc(centerX, centerY, radius, 0, 2 * Math.PI, false)
                ctx.stroke()

                ctx.globalAlpha = 0.35 + pullToRefresh.progress * 0.65
                ctx.strokeStyle = Theme.accentColor
                ctx.beginPath()
                ctx.arc(centerX, centerY, radius, start, start + sweep, false)
                ctx.stroke()
            }
        }
    }
}
