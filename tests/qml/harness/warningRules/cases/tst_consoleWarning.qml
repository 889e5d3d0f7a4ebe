import QtQuick
import QtTest

// Made to fail: a document's console warning in a test function.
TestCase {
    name: "ConsoleWarning"

    function test_warns() {
        console.warn("a warning of the document")
    }

    function test_staysQuiet() {
        verify(true)
    }
}
