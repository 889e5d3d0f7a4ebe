import QtQuick
import QtTest

// A folder's fakes replace the published object of their name, and a tray
// host makes the real tray handler available.
TestCase {
    name: "FakesAndTray"

    function test_theFakeGateStandsInForTheRealOne() {
        verify(typeof versionChecker.notify === "function")
        verify(versionChecker.canUseApp)
        versionChecker.updateRequired = true
        versionChecker.canUseApp = false
        versionChecker.notify()
        verify(!versionChecker.canUseApp)
    }

    function test_theOtherObjectsAreStillTheRealOnes() {
        compare(typeof auth.initializeSession, "function")
        compare(typeof panel.reset, "function")
    }

    function test_theTrayIsAvailable() {
        verify(trayHandler.available)
    }
}
