import QtQuick
import QtTest

// Made to fail: a warning of Qt itself, which bypasses the QML engine.
TestCase {
    name: "QtWarning"

    function test_asksForAFontOfNoSize() {
        verify(Qt.font({pointSize: -1}))
    }
}
