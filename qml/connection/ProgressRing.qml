import QtQuick
import appclient

// A 4 px ring on a circle of radius 102 that closes clockwise from
// 12 o'clock as sweepDeg goes from 0 to 360, with round ends. Each half of
// the circle shows a half ring drawn once into a layer and turned into place
// behind a straight edge, so a step of the sweep turns two images instead of
// stroking an arc again.
Item {
    id: ring

    property real sweepDeg: 0
    property color color

    readonly property real centre: width / 2
    readonly property real arcRadius: 102
    readonly property real lineWidth: 4
    readonly property real sweep: Math.max(0, Math.min(360, sweepDeg))

    width: 214
    height: 214

    // The right half of the ring, turned about the ring's centre (its left
    // edge's middle).
    component HalfRing: Item {
        width: ring.width - ring.centre
        height: ring.height
        transformOrigin: Item.Left
        layer.enabled: true
        layer.smooth: true

        Rectangle {
            x: -width / 2
            y: ring.centre - height / 2
            width: 2 * ring.arcRadius + ring.lineWidth
            height: width
            radius: width / 2
            color: "transparent"
            border.width: ring.lineWidth
            border.color: ring.color
            antialiasing: true
        }
    }

    component RoundEnd: Rectangle {
        property real angle
        x: ring.centre + ring.arcRadius * Math.sin(angle * Math.PI / 180) - width / 2
        y: ring.centre - ring.arcRadius * Math.cos(angle * Math.PI / 180) - height / 2
        width: ring.lineWidth
        height: width
        radius: width / 2
        color: ring.color
        antialiasing: true
        visible: ring.sweep > 0
    }

    // 12 to 6 o'clock: the half ring turns in from the left side.
    Item {
        x: ring.centre
        width: ring.width - ring.centre
        height: ring.height
        clip: true

        HalfRing {
            rotation: Math.min(ring.sweep, 180) - 180
        }
    }

    // 6 to 12 o'clock: the same, turned on by half a circle more.
    Item {
        width: ring.centre
        height: ring.height
        clip: true

        HalfRing {
            x: ring.centre
            rotation: Math.max(ring.sweep - 180, 0)
        }
    }

    RoundEnd {
        angle: 0
    }

    RoundEnd {
        angle: ring.sweep
    }
}
