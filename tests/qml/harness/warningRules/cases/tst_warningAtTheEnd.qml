import QtQuick
import QtTest

// Made to fail: a warning once the last test function has passed, while
// the file's items end.
TestCase {
    name: "WarningAtTheEnd"

    Item {
        Component.onDestruction: console.warn("a warning as the file ends")
    }

    function test_passes() {
        verify(true)
    }
}
