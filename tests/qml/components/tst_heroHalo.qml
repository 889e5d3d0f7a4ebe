import QtQuick
import QtTest
import appclient

// The halo behind a power button: its three courses (0 to 1 and back with a
// sine ease, 2.2 s, 2.8 s and 1.8 s a way), where they put the shapes, and
// that it moves only while it can be seen.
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

    function ease(ms, legMs) {
        const phase = (ms % (2 * legMs)) / legMs
        const way = phase <= 1 ? phase : 2 - phase
        return (1 - Math.cos(Math.PI * way)) / 2
    }

    function shape(halo, name) {
        for (let i = 0; i < halo.children.length; ++i) {
            if (halo.children[i].objectName === name)
                return halo.children[i]
        }
        return null
    }

    function centre(item) {
        return Qt.point(item.x + item.width / 2, item.y + item.height / 2)
    }

    function test_coursesFollowTheSineLegs_data() {
        return [1100, 1800, 2200, 2800, 3300, 4400, 5600, 9999].map(ms => ({tag: ms + " ms", ms: ms}))
    }
    function test_coursesFollowTheSineLegs(data) {
        const halo = createTemporaryObject(haloComponent, testCase, {active: false})
        halo.advance(data.ms)
        fuzzyCompare(halo.driftA, ease(data.ms, 2200), 1e-9)
        fuzzyCompare(halo.driftB, ease(data.ms, 2800), 1e-9)
        fuzzyCompare(halo.breathe, ease(data.ms, 1800), 1e-9)

        // The shapes sit where the halo's table puts them, to the pixel.
        const soft = centre(shape(halo, "haloSoftBlob"))
        fuzzyCompare(soft.x, 22 + 14 * halo.driftA + 107, 1)
        fuzzyCompare(soft.y, 34 - 8 * halo.breathe + 93, 1)
        const shadow = centre(shape(halo, "haloShadowBlob"))
        fuzzyCompare(shadow.x, 16 - 18 * halo.driftB + 98, 1)
        fuzzyCompare(shadow.y, 20 + 10 * halo.driftA + 110, 1)
        const core = centre(shape(halo, "haloCoreBlob"))
        fuzzyCompare(core.x, 32 - 10 * halo.breathe + 94, 1)
        fuzzyCompare(core.y, 30 + 8 * halo.driftB + 94, 1)
        const disk = shape(halo, "haloDisk")
        fuzzyCompare(disk.shapeWidth, 230 + 10 * halo.breathe, 0.5)
        fuzzyCompare(centre(disk).x, 126, 1)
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
