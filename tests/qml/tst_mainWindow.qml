import QtQuick
import QtTest
import appclient

// The window's own rules: which update pages it hands to the browser, and
// what the version gate lets through.
TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    function find(window, name) {
        return findChild(window.contentItem, name)
    }

    function setGate(state) {
        for (const key in state)
            versionChecker[key] = state[key]
        versionChecker.notify()
    }

    function init() {
        setGate({isChecking: false, checked: false, updateRequired: false, canUseApp: false,
                 minimumVersion: "", updateUrl: "", errorMessage: ""})
    }

    function test_onlyWebPagesGoToTheBrowser_data() {
        return [
            {tag: "https", url: "https://nuvrel.com/download", web: true},
            {tag: "http with path", url: "http://nuvrel.com/a?b#c", web: true},
            {tag: "upper case scheme", url: "HTTPS://NUVREL.COM", web: true},
            {tag: "no host", url: "https://", web: false},
            {tag: "javascript", url: "javascript:alert(1)", web: false},
            {tag: "file", url: "file:///etc/passwd", web: false},
            {tag: "other handler", url: "ftp://nuvrel.com/client", web: false},
            {tag: "leading space", url: " https://nuvrel.com", web: false},
            {tag: "empty", url: "", web: false}
        ]
    }
    function test_onlyWebPagesGoToTheBrowser(data) {
        const window = createTemporaryObject(mainComponent, testCase)
        compare(window.isWebPageUrl(data.url), data.web)
        setGate({checked: true, updateRequired: true, minimumVersion: "2.0.0", updateUrl: data.url})
        compare(window.updateUrl, data.web ? data.url : "")
    }

    function test_gateStates_data() {
        return [
            {tag: "before the check", gate: {}, overlay: true, blocker: false, content: false},
            {tag: "checking", gate: {isChecking: true}, overlay: true, blocker: false, content: false},
            {tag: "passed", gate: {checked: true, canUseApp: true}, overlay: false, blocker: false, content: true},
            {tag: "too old", gate: {checked: true, updateRequired: true, minimumVersion: "2.0.0"},
             overlay: false, blocker: true, content: false},
            {tag: "failed", gate: {checked: true, updateRequired: true, errorMessage: "Invalid version response"},
             overlay: false, blocker: true, content: false}
        ]
    }
    function test_gateStates(data) {
        setGate(data.gate)
        const window = createTemporaryObject(mainComponent, testCase)
        verify(window)
        compare(find(window, "loadingOverlay").visible, data.overlay)
        compare(find(window, "updateBlocker").visible, data.blocker)
        const content = find(window, "content")
        compare(content.visible && content.enabled, data.content)
    }

    function test_failedCheckIsToldApartFromAnUpdate() {
        setGate({checked: true, updateRequired: true, errorMessage: "Invalid version response"})
        const window = createTemporaryObject(mainComponent, testCase)
        verify(window.versionCheckFailed)
        compare(find(window, "blockerTitle").text, window.t("version_check_failed"))
        verify(!find(window, "updateButton").visible)
    }

    function test_unknownTextKeysShowAsThemselves() {
        const window = createTemporaryObject(mainComponent, testCase)
        compare(window.t("login"), "Sign in")
        compare(window.t("no_such_key"), "no_such_key")
    }
}
