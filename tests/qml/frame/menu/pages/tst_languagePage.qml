import QtQuick
import QtTest
import Qt.labs.settings
import appclient
import "checks.js" as Checks

// The language page: its rows and looks, the click rule (a click stores the
// language unless it is already the stored choice), and every text of the
// window following the choice at once.
Item {
    id: root
    width: 400
    height: 600

    Component {
        id: pageComponent
        LanguagePage {
            anchors.fill: parent
        }
    }

    Component {
        id: storeReader
        // No declared properties: reading writes nothing.
        Settings {}
    }

    Text {
        id: boundTitle
        text: Translations.t("language")
    }

    TestCase {
        id: testCase
        name: "LanguagePage"
        when: windowShown

        readonly property var codes: ["en", "zh", "zh-Hant"]
        property var languageFile: null

        function init() {
            languageFile = createTemporaryObject(storeReader, testCase,
                                                 {category: "Language", fileName: appInfo.settingsFilePath})
        }

        // Later files of this program start from English.
        function cleanup() {
            Translations.setLanguagePreference("en")
        }

        function createPage() {
            const page = createTemporaryObject(pageComponent, root)
            verify(page)
            waitForRendering(page)
            return page
        }

        function row(page, code) {
            return findChild(page, "languageOption_" + code)
        }

        // The state the window starts in, and a stored file whose keys show
        // whether the click wrote them.
        function prepare(current, preference) {
            Translations.currentLanguage = current
            Translations.hasLanguagePreference = preference
            languageFile.setValue("language", "untouched")
            languageFile.setValue("languagePreferenceSaved", "untouched")
            languageFile.sync()
        }

        function test_rowsInTheirOrderWithTheCurrentOneMarked() {
            prepare("zh", true)
            const page = createPage()
            mouseMove(root, root.width / 2, root.height - 2)
            const names = ["English", "简体中文", "繁體中文"]
            let previousBottom = -1
            for (let i = 0; i < codes.length; ++i) {
                const option = row(page, codes[i])
                verify(option, codes[i])
                const selected = codes[i] === "zh"
                compare(option.height, 60)
                verify(option.y > previousBottom)
                previousBottom = option.y + option.height
                compare(findChild(option, "languageName").text, names[i])
                verify(!findChild(option, "languageLabel").visible, "label and native label are the same")
                compare(findChild(option, "languageCheck").visible, selected)
                verify(Checks.sameColor(findChild(option, "languageName").color,
                                        selected ? Theme.accentColor : Theme.textColor))
                compare(findChild(option, "languageName").font.weight,
                        selected ? Theme.emphasisFontWeight : Theme.bodyFontWeight)
                verify(Checks.sameColor(option.background.color,
                                        selected ? Theme.activeBackgroundColor : "transparent"))
            }
        }

        function test_hoverFillsOtherRowsOnly() {
            prepare("en", true)
            const page = createPage()
            const other = row(page, "zh")
            mouseMove(other)
            tryVerify(() => other.hovered)
            verify(Checks.sameColor(other.background.color, Theme.hoverBackgroundColor))
            const selected = row(page, "en")
            mouseMove(selected)
            tryVerify(() => selected.hovered)
            verify(Checks.sameColor(selected.background.color, Theme.activeBackgroundColor))
            verify(Checks.sameColor(other.background.color, "transparent"))
        }

        function test_clickRule_data() {
            return [
                {tag: "the locale's language becomes the choice", current: "en", preference: false,
                 click: "en", stored: true},
                {tag: "the stored choice clicked again", current: "en", preference: true,
                 click: "en", stored: false},
                {tag: "another language over a stored choice", current: "en", preference: true,
                 click: "zh", stored: true},
                {tag: "another language over the locale's", current: "zh-Hant", preference: false,
                 click: "en", stored: true},
                {tag: "Traditional Chinese from the locale", current: "zh-Hant", preference: false,
                 click: "zh-Hant", stored: true}
            ]
        }
        function test_clickRule(data) {
            prepare(data.current, data.preference)
            const page = createPage()
            mouseClick(row(page, data.click))
            compare(Translations.currentLanguage, data.click)
            verify(Translations.hasLanguagePreference)
            compare(languageFile.value("language"), data.stored ? data.click : "untouched")
            compare(String(languageFile.value("languagePreferenceSaved")), data.stored ? "true" : "untouched")
        }

        function test_textsFollowTheChoiceAtOnce() {
            prepare("en", true)
            const page = createPage()
            compare(boundTitle.text, "Language")
            mouseClick(row(page, "zh"))
            compare(boundTitle.text, "语言")
            verify(findChild(row(page, "zh"), "languageCheck").visible)
            verify(!findChild(row(page, "en"), "languageCheck").visible)
            mouseClick(row(page, "zh-Hant"))
            compare(boundTitle.text, "語言")
            compare(languageFile.value("language"), "zh-Hant")
            compare(String(languageFile.value("languagePreferenceSaved")), "true")
        }

        function test_pageNeverDependsOnBeingActive() {
            prepare("en", true)
            const page = createPage()
            compare(page.active, false)
            mouseClick(row(page, "zh"))
            compare(Translations.currentLanguage, "zh")
        }
    }
}
