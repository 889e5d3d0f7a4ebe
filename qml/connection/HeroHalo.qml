import QtQuick
import QtQuick.Window
import appclient

// The soft, drifting shapes behind a power button: a breathing disk and three
// blobs, in the not-connected (accent) or connected (success) colours. Each
// shape drifts on its own endless course (driftA, driftB and breathe go from
// 0 to 1 and back with a sine ease: 2.2 s, 2.8 s and 1.8 s a way).
//
// The halo shows on the connection page all day, so it must cost little: it
// moves only while it can be seen (active, shown, in a window that is
// neither hidden nor minimised), at a pace the eye takes for continuous at
// this speed, and each shape is drawn once into a layer of its own that is
// then only moved, on whole device pixels.
Item {
    id: halo

    property bool connected: false
    property color softColor
    property color shadowColor
    // Whether the page that holds the halo is in use.
    property bool active: true

    property real driftA: 0.0
    property real driftB: 0.0
    property real breathe: 0.0

    readonly property color baseColor: connected ? Theme.successColor : Theme.accentColor
    readonly property bool moving: active && visible && Window.visibility !== Window.Hidden
                                   && Window.visibility !== Window.Minimized

    // Time the shapes have moved, in ms; it stands still while they do.
    property real motionMs: 0

    function wave(legMs) {
        const phase = (motionMs % (2 * legMs)) / legMs
        const way = phase <= 1 ? phase : 2 - phase
        return (1 - Math.cos(Math.PI * way)) / 2
    }

    function advance(ms) {
        motionMs += ms
        driftA = wave(2200)
        driftB = wave(2800)
        breathe = wave(1800)
    }

    function snap(value) {
        const ratio = Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        return Math.round(value * ratio) / ratio
    }

    width: 252
    height: 252

    Timer {
        property double last: 0
        // 20 steps a second: the fastest shape moves half a pixel a step,
        // and a step shows only where a shape reaches another pixel.
        interval: 50
        repeat: true
        running: halo.moving
        onRunningChanged: last = Date.now()
        onTriggered: {
            const now = Date.now()
            halo.advance(now - last)
            last = now
        }
    }

    // A rounded shape (corner radius half its shorter side) turned about its
    // own centre, drawn into a layer just large enough for it; centreX and
    // centreY place its centre in the halo.
    component HaloShape: Item {
        id: shapeLayer

        property real shapeWidth
        property real shapeHeight
        property real turn: 0
        property color color
        property real centreX
        property real centreY

        readonly property real radius: Math.min(shapeWidth, shapeHeight) / 2
        readonly property real straight: Math.abs(shapeWidth - shapeHeight)
        readonly property real cosine: Math.abs(Math.cos(turn * Math.PI / 180))
        readonly property real sine: Math.abs(Math.sin(turn * Math.PI / 180))
        readonly property bool wide: shapeWidth >= shapeHeight

        // The turned shape's extent and a pixel for its smoothed edge.
        width: Math.ceil(straight * (wide ? cosine : sine) + 2 * radius) + 2
        height: Math.ceil(straight * (wide ? sine : cosine) + 2 * radius) + 2
        x: halo.snap(centreX - width / 2)
        y: halo.snap(centreY - height / 2)
        layer.enabled: true

        Rectangle {
            anchors.centerIn: parent
            width: shapeLayer.shapeWidth
            height: shapeLayer.shapeHeight
            radius: shapeLayer.radius
            rotation: shapeLayer.turn
            color: shapeLayer.color
            antialiasing: true
        }
    }

    HaloShape {
        objectName: "haloDisk"
        // Whole pixels: the layer is drawn again only when the size changes.
        shapeWidth: Math.round(230 + 10 * halo.breathe)
        shapeHeight: shapeWidth
        centreX: halo.width / 2
        centreY: halo.height / 2
        color: halo.baseColor
        opacity: halo.connected ? 0.14 : 0.10
    }

    HaloShape {
        objectName: "haloSoftBlob"
        shapeWidth: 214
        shapeHeight: 186
        turn: 18
        centreX: 22 + 14 * halo.driftA + shapeWidth / 2
        centreY: 34 - 8 * halo.breathe + shapeHeight / 2
        color: halo.softColor
        opacity: 0.24
    }

    HaloShape {
        objectName: "haloShadowBlob"
        shapeWidth: 196
        shapeHeight: 220
        turn: -20
        centreX: 16 - 18 * halo.driftB + shapeWidth / 2
        centreY: 20 + 10 * halo.driftA + shapeHeight / 2
        color: halo.shadowColor
        opacity: halo.connected ? 0.18 : 0.16
    }

    HaloShape {
        objectName: "haloCoreBlob"
        shapeWidth: 188
        shapeHeight: 188
        centreX: 32 - 10 * halo.breathe + shapeWidth / 2
        centreY: 30 + 8 * halo.driftB + shapeHeight / 2
        color: halo.baseColor
        opacity: halo.connected ? 0.12 : 0.09
    }
}
