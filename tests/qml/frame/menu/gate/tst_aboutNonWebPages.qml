import QtQuick
import QtTest
import appclient

// Update pages the real gate turns away, set on a fake gate: a legal
// address that is not a web page never reaches the system's handlers.
Item {
    id: root
    width: 400
    height: 760

    Component {
        id: aboutComponent
        AboutDialog {}
    }

    TestCase {
        name: "AboutNonWebPages"
        when: windowShown

        function cleanup() {
            versionChecker.updateUrl = ""
            versionChecker.notify()
            urlRecorder.clear()
        }

        function test_onlyWebPagesAreOpened_data() {
            return [
                {tag: "ftp", update: "ftp://files.nuvrel.example/", opened: false},
                {tag: "file", update: "file:///etc/", opened: false},
                {tag: "mailto", update: "mailto:legal@nuvrel.example", opened: false},
                {tag: "custom scheme", update: "nuvrel://legal", opened: false},
                {tag: "https in capitals", update: "HTTPS://NUVREL.EXAMPLE/", opened: true},
                {tag: "https", update: "https://nuvrel.example", opened: true}
            ]
        }
        function test_onlyWebPagesAreOpened(data) {
            urlRecorder.capture("nuvrel")
            versionChecker.updateUrl = data.update
            versionChecker.notify()
            const about = createTemporaryObject(aboutComponent, root)
            about.open()
            tryCompare(about, "opened", true)
            verify(about.termsUrl.endsWith("/en/docs/terms-of-service"))

            mouseClick(findChild(about.contentItem, "termsRow"))
            mouseClick(findChild(about.contentItem, "privacyRow"))
            compare(urlRecorder.count, data.opened ? 2 : 0, urlRecorder.urls.join(", "))
            verify(about.opened)
        }
    }
}
