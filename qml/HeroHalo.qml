import QtQuick

// The soft, drifting shapes behind a power button: a breathing disk and three
// blobs, in the not-connected (accent) or connected (success) colours. Each
// shape drifts on its own endless course for the halo's whole life.
Item {
    id: halo

    property bool connected: false
    property color softColor
    property color shadowColor

    property real driftA: 0.0
    property real driftB: 0.0
    property real breathe: 0.0

    readonly property color baseColor: connected ? Theme.successColor : Theme.accentColor

    width: 252
    height: 252

    Rectangle {
        objectName: "haloDisk"
        width: 230 + 10 * halo.breathe
        height: width
        radius: width / 2
        anchors.centerIn: parent
        color: halo.baseColor
        opacity: halo.connected ? 0.14 : 0.10
    }

    Rectangle {
        objectName: "haloSoftBlob"
        width: 214
        height: 186
        radius: 93
        x: 22 + 14 * halo.driftA
        y: 34 - 8 * halo.breathe
        rotation: 18
        color: halo.softColor
        opacity: 0.24
    }

    Rectangle {
        objectName: "haloShadowBlob"
        width: 196
        height: 220
        radius: 98
        x: 16 - 18 * halo.driftB
        y: 20 + 10 * halo.driftA
        rotation: -20
        color: halo.shadowColor
        opacity: halo.connected ? 0.18 : 0.16
    }

    Rectangle {
        objectName: "haloCoreBlob"
        width: 188
        height: 188
        radius: 94
        x: 32 - 10 * halo.breathe
        y: 30 + 8 * halo.driftB
        color: halo.baseColor
        opacity: halo.connected ? 0.12 : 0.09
    }

    SequentialAnimation {
        loops: Animation.Infinite
        running: true
        NumberAnimation { target: halo; property: "driftA"; from: 0.0; to: 1.0; duration: 2200; easing.type: Easing.InOutSine }
        NumberAnimation { target: halo; property: "driftA"; from: 1.0; to: 0.0; duration: 2200; easing.type: Easing.InOutSine }
    }

    SequentialAnimation {
        loops: Animation.Infinite
        running: true
        NumberAnimation { target: halo; property: "driftB"; from: 0.0; to: 1.0; duration: 2800; easing.type: Easing.InOutSine }
        NumberAnimation { target: halo; property: "driftB"; from: 1.0; to: 0.0; duration: 2800; easing.type: Easing.InOutSine }
    }

    SequentialAnimation {
        loops: Animation.Infinite
        running: true
        NumberAnimation { target: halo; property: "breathe"; from: 0.0; to: 1.0; duration: 1800; easing.type: Easing.InOutSine }
        NumberAnimation { target: halo; property: "breathe"; from: 1.0; to: 0.0; duration: 1800; easing.type: Easing.InOutSine }
    }
}
