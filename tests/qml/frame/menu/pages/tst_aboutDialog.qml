import QtQuick
import QtTest
import appclient

// The about box: the legal pages under the update page the version document
// names (as the real gate reads it from the stand-in), handed to the
// browser only on a click; the program's facts in the chosen language.
Item {
    id: root
    width: 400
    height: 760

    Component {
        id: aboutComponent
        AboutDialog {}
    }

    TestCase {
        id: testCase
        name: "AboutDialog"
        when: windowShown

        function cleanup() {
            Translations.currentLanguage = "en"
            panel.reset()
            urlRecorder.clear()
            urlRecorder.failing = false
        }

        function serveUpdatePage(updateUrl) {
            panel.setVersionDocument(JSON.stringify({min_version: "1.0.0", update_url: updateUrl}))
            versionChecker.checkMinimumSupportedVersion()
            tryCompare(versionChecker, "isChecking", false, 10000)
        }

        function openAbout() {
            const about = createTemporaryObject(aboutComponent, root)
            verify(about)
            about.open()
            tryCompare(about, "opened", true)
            return about
        }

        function test_legalPagesLieUnderTheUpdatePage_data() {
            return [
                {tag: "plain", update: "https://www.nuvrel.example",
                 base: "https://www.nuvrel.example"},
                {tag: "trailing slash", update: "https://www.nuvrel.example/",
                 base: "https://www.nuvrel.example"},
                {tag: "several trailing slashes", update: "https://www.nuvrel.example///",
                 base: "https://www.nuvrel.example"},
                {tag: "with a path", update: "https://nuvrel.example/client/download/",
                 base: "https://nuvrel.example/client/download"},
                {tag: "plain http", update: "http://nuvrel.example:8080",
                 base: "http://nuvrel.example:8080"},
                {tag: "with a query", update: "https://nuvrel.example/get?from=app",
                 base: "https://nuvrel.example/get?from=app"},
                {tag: "with a fragment", update: "https://nuvrel.example/get#latest",
                 base: "https://nuvrel.example/get#latest"},
                {tag: "white space around it", update: "  https://nuvrel.example/  ",
                 base: "https://nuvrel.example"}
            ]
        }
        function test_legalPagesLieUnderTheUpdatePage(data) {
            serveUpdatePage(data.update)
            verify(versionChecker.canUseApp)
            const about = openAbout()
            compare(about.legalBaseUrl, data.base)
            compare(about.termsUrl, data.base + "/en/docs/terms-of-service")
            compare(about.privacyUrl, data.base + "/en/docs/privacy-policy")
            compare(urlRecorder.count, 0)

            mouseClick(findChild(about.contentItem, "termsRow"))
            compare(urlRecorder.urls, [about.termsUrl])
            mouseClick(findChild(about.contentItem, "privacyRow"))
            compare(urlRecorder.urls, [about.termsUrl, about.privacyUrl])
            verify(about.opened, "the box stays open")
        }

        function test_withoutAnUpdatePageTheRowsDoNothing() {
            panel.setVersionDocument("{ not a version document")
            versionChecker.checkMinimumSupportedVersion()
            tryCompare(versionChecker, "isChecking", false, 10000)
            compare(versionChecker.updateUrl, "")
            const about = openAbout()
            compare(about.termsUrl, "")
            compare(about.privacyUrl, "")
            const terms = findChild(about.contentItem, "termsRow")
            mouseMove(terms)
            tryVerify(() => terms.hovered)
            mouseClick(terms)
            mouseClick(findChild(about.contentItem, "privacyRow"))
            compare(urlRecorder.count, 0)
        }

        function test_addressesFollowTheGate() {
            serveUpdatePage("https://old.nuvrel.example/")
            const about = openAbout()
            compare(about.termsUrl, "https://old.nuvrel.example/en/docs/terms-of-service")
            serveUpdatePage("https://new.nuvrel.example")
            compare(about.termsUrl, "https://new.nuvrel.example/en/docs/terms-of-service")
        }

        // A page that nothing on the system opens is shown in the box to be
        // copied, until the box closes.
        function test_pageThatNothingOpensShowsItsAddress() {
            serveUpdatePage("https://nuvrel.example")
            const about = openAbout()
            const unopened = findChild(about.contentItem, "aboutUnopenedLink")
            verify(!unopened.visible)
            urlRecorder.failing = true
            mouseClick(findChild(about.contentItem, "privacyRow"))
            verify(unopened.visible)
            compare(findChild(unopened, "linkAddressText").text, about.privacyUrl)
            compare(findChild(unopened, "linkAddressNote").text,
                    "Nothing on this computer could open this link. Copy it and open it yourself:")
            // A page that opens takes the address away.
            urlRecorder.failing = false
            mouseClick(findChild(about.contentItem, "termsRow"))
            verify(!unopened.visible)
            compare(urlRecorder.urls, [about.termsUrl])
            urlRecorder.failing = true
            mouseClick(findChild(about.contentItem, "privacyRow"))
            verify(unopened.visible)
            about.close()
            tryCompare(about, "visible", false)
            verify(about.unopenedUrl === "")
        }

        function test_factsInEachLanguage_data() {
            return [
                {tag: "en", version: "Version 1.0.0", terms: "Terms of Service", privacy: "Privacy Policy"},
                {tag: "zh", version: "版本 1.0.0", terms: "服务条款", privacy: "隐私政策"},
                {tag: "zh-Hant", version: "版本 1.0.0", terms: "服務條款", privacy: "隱私權政策"}
            ]
        }
        function test_factsInEachLanguage(data) {
            serveUpdatePage("https://nuvrel.example")
            Translations.currentLanguage = data.tag
            const about = openAbout()
            const content = about.contentItem
            compare(findChild(content, "aboutName").text, "Nuvrel VPN")
            compare(findChild(content, "aboutVersion").text, data.version)
            compare(findChild(content, "aboutCopyright").text, "© " + new Date().getFullYear() + " Nuvrel VPN")
            compare(findChild(content, "termsRow").title, data.terms)
            compare(findChild(content, "privacyRow").title, data.privacy)
            // The pages opened stay the English ones.
            compare(about.termsUrl, "https://nuvrel.example/en/docs/terms-of-service")
        }

        function test_boxLayout() {
            const about = openAbout()
            compare(about.width, 360)
            const content = about.contentItem
            const column = findChild(content, "aboutColumn")
            compare(about.height, column.implicitHeight + 48)
            const close = findChild(content, "closeXButton")
            const logo = findChild(content, "aboutLogo")
            compare(logo.status, Image.Ready)
            compare(logo.sourceSize.width, 64)
            // Nothing of the column reaches the close button's corner.
            verify(logo.mapToItem(content, 0, 0).x > close.x + close.width)
            fuzzyCompare(logo.mapToItem(content, logo.width / 2, 0).x, content.width / 2, 1)
        }
    }
}
