import QtQuick
import QtTest
import appclient

// The halo behind a power button: its shapes drift smoothly within the
// halo, and only while it can be seen.
TestCase {
    id: testCase
    name: "HeroHalo"
    when: windowShown
    visible: true
    width: 300
    height: 300

    Component {
        id: haloComponent
        HeroHalo {
            softColor: "#3aa3eb"
            shadowColor: "#1289e0"
        }
    }

    readonly property var shapeNames: ["haloDisk", "haloSoftBlob", "haloShadowBlob", "haloCoreBlob"]

    function shape(halo, name) {
        for (let i = 0; i < halo.children.length; ++i) {
            if (halo.children[i].objectName === name)
                return halo.children[i]
        }
        return null
    }

    function place(item) {
        return {x: item.x + item.width / 2, y: item.y + item.height / 2, size: item.shapeWidth}
    }

    function places(halo) {
        return shapeNames.map(name => place(shape(halo, name)))
    }

    // Twelve seconds at the timer's pace: every course goes out and back
    // more than once.
    function test_shapesDriftWithinTheHaloWithoutJumps() {
        const halo = createTemporaryObject(haloComponent, testCase, {active: false})
        const rest = places(halo)
        let last = rest
        const reach = shapeNames.map(() => 0)
        for (let ms = 0; ms < 12000; ms += 50) {
            halo.advance(50)
            for (const course of [halo.driftA, halo.driftB, halo.breathe])
                verify(course >= 0 && course <= 1, "a course out of its range at " + ms + " ms")
            const now = places(halo)
            for (let i = 0; i < shapeNames.length; ++i) {
                const item = shape(halo, shapeNames[i])
                // A soft edge may hang over the halo a little, no more.
                verify(item.x >= -10 && item.y >= -10 && item.x + item.width <= halo.width + 10
                       && item.y + item.height <= halo.height + 10,
                       shapeNames[i] + " left the halo at " + ms + " ms")
                const away = Math.hypot(now[i].x - rest[i].x, now[i].y - rest[i].y)
                verify(away <= 24, shapeNames[i] + " strayed " + away + " px")
                reach[i] = Math.max(reach[i], away, Math.abs(now[i].size - rest[i].size))
                const step = Math.hypot(now[i].x - last[i].x, now[i].y - last[i].y)
                verify(step <= 2, shapeNames[i] + " jumped " + step + " px at " + ms + " ms")
                verify(Math.abs(now[i].size - last[i].size) <= 1, shapeNames[i] + " changed size at a jump")
            }
            last = now
        }
        // And every shape does move.
        for (let i = 0; i < shapeNames.length; ++i)
            verify(reach[i] >= 6, shapeNames[i] + " hardly moved: " + reach[i] + " px")
    }

    // Where a shape stands depends on the time moved, not on how the
    // timer cut it: a late tick does not make the motion race.
    function test_aLateTickLandsWhereSmallStepsWould() {
        const stepped = createTemporaryObject(haloComponent, testCase, {active: false})
        const late = createTemporaryObject(haloComponent, testCase, {active: false})
        for (let ms = 0; ms < 3700; ms += 50)
            stepped.advance(50)
        late.advance(3700)
        compare(JSON.stringify(places(late)), JSON.stringify(places(stepped)))
    }

    function test_movesOnlyWhileItCanBeSeen() {
        const halo = createTemporaryObject(haloComponent, testCase)
        verify(halo.moving)
        tryVerify(() => halo.motionMs > 0)

        halo.active = false
        verify(!halo.moving)
        let stopped = halo.motionMs
        wait(200)
        compare(halo.motionMs, stopped)

        halo.active = true
        halo.visible = false
        verify(!halo.moving)
        halo.visible = true
        verify(halo.moving)

        // Its window minimised or hidden.
        const window = halo.Window.window
        window.showMinimized()
        tryVerify(() => !halo.moving)
        stopped = halo.motionMs
        wait(200)
        compare(halo.motionMs, stopped)
        window.showNormal()
        tryVerify(() => halo.moving)
        window.hide()
        tryVerify(() => !halo.moving)
        window.show()
        tryVerify(() => halo.moving)
        // It goes on from where it stood.
        verify(halo.motionMs >= stopped)
        tryVerify(() => halo.motionMs > stopped)
    }
}
