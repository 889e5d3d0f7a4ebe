import QtQuick
import QtTest
import Qt.labs.settings
import appclient

// The whole window on a system whose locale is Traditional Chinese, with a
// tray: the language page reached from the side menu, its first choice
// stored, and every choice followed by the tray menu and the native side.
TestCase {
    id: testCase
    name: "LanguageInWindow"
    when: windowShown

    readonly property var trayTexts: ({
        "en": ["Open app", "Close behavior", "Ask every time", "Minimize to tray", "Exit app", "Exit app"],
        "zh": ["打开应用", "关闭行为", "每次询问", "最小化到托盘", "退出应用", "退出应用"],
        "zh-Hant": ["開啟應用", "關閉行為", "每次詢問", "最小化到托盤", "退出應用", "退出應用"]
    })

    Component {
        id: windowComponent
        Main {}
    }

    Component {
        id: storeReader
        // No declared properties: reading writes nothing.
        Settings {}
    }

    function visibleTitle(window) {
        const row = findChild(window, "headerRow")
        for (let i = 0; i < row.children.length; ++i) {
            const child = row.children[i]
            if (child.visible && child.objectName !== "menuButton" && child.text !== undefined)
                return child.text
        }
        return ""
    }

    function choose(window, code) {
        mouseClick(findChild(window.contentItem, "languageOption_" + code))
        compare(Translations.currentLanguage, code)
        compare(nativeProbe.displayLanguage(), code)
        compare(nativeProbe.trayMenuTexts(), trayTexts[code])
    }

    function test_languageChoiceReachesTheTrayAndTheNativeSide() {
        verify(trayHandler.available)
        const languageFile = createTemporaryObject(storeReader, testCase,
                                                   {category: "Language", fileName: appInfo.settingsFilePath})
        compare(languageFile.value("language"), undefined)

        const window = createTemporaryObject(windowComponent, testCase)
        verify(window)
        tryVerify(() => !findChild(window, "loadingOverlay").active, 15000)
        const frame = findChild(window, "mainContent")
        verify(frame.visible)

        // Nothing stored: the locale decides, on both sides.
        compare(Translations.currentLanguage, "zh-Hant")
        verify(!Translations.hasLanguagePreference)
        compare(nativeProbe.displayLanguage(), "zh-Hant")
        compare(nativeProbe.trayMenuTexts(), trayTexts["zh-Hant"])

        mouseClick(findChild(window, "menuButton"))
        const overlay = findChild(window, "menuOverlay")
        tryCompare(overlay, "x", 0)
        mouseClick(findChild(window, "languageButton"))
        tryCompare(frame, "currentSection", 4)
        tryCompare(overlay, "x", -overlay.width)
        compare(visibleTitle(window), "語言")

        // The language shown, clicked, becomes the stored choice.
        choose(window, "zh-Hant")
        verify(Translations.hasLanguagePreference)
        compare(languageFile.value("language"), "zh-Hant")
        compare(String(languageFile.value("languagePreferenceSaved")), "true")

        // A stored English now holds over the Chinese locale.
        choose(window, "en")
        compare(visibleTitle(window), "Language")
        compare(languageFile.value("language"), "en")

        choose(window, "zh")
        compare(visibleTitle(window), "语言")
        compare(frame.currentSection, 4)
    }
}
