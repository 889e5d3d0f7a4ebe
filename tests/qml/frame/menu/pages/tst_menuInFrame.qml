import QtQuick
import QtTest
import Qt.labs.settings
import appclient
import "../../../harness/windowKit.js" as WindowKit
import "../../../harness/signIn.js" as SignIn

// The side menu inside the section frame, as a user meets it: every section
// reached from it, locked rows while signed out, the appearance switch
// kept in the native store, the about box over the open menu, signing out.
Item {
    id: root
    width: 400
    height: 760

    Component {
        id: frameComponent
        MainView {
            anchors.fill: parent
        }
    }

    Component {
        id: storeReader
        // No declared properties: reading writes nothing.
        Settings {}
    }

    TestCase {
        id: testCase
        name: "MenuInFrame"
        when: windowShown

        readonly property var rowNames: ["connectButton", "storeButton", "ticketButton", "rewardButton",
                                         "languageButton", "announcementButton"]

        function init() {
            Theme.darkMode = false
        }

        function cleanup() {
            auth.logout()
            panel.reset()
            Theme.darkMode = false
        }

        function createFrame() {
            const frame = createTemporaryObject(frameComponent, root)
            verify(frame)
            waitForRendering(frame)
            return frame
        }

        // Once the menu has slid out of sight, as a user would. It is made
        // when first shown.
        function openMenu(frame) {
            let overlay = findChild(frame, "menuOverlay")
            if (overlay)
                tryCompare(overlay, "x", -overlay.width)
            WindowKit.waitUntilNoPageLoads(testCase, frame.Window.window)
            mouseClick(findChild(frame, "menuButton"))
            verify(frame.showingMenu)
            overlay = findChild(frame, "menuOverlay")
            tryCompare(overlay, "x", 0)
            return findChild(frame, "menuPage")
        }

        function test_menuReachesEverySection() {
            verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
            const frame = createFrame()
            const stack = findChild(frame, "pageStack")
            for (const index of [1, 2, 3, 4, 5, 0]) {
                const menu = openMenu(frame)
                mouseClick(findChild(menu, rowNames[index]))
                verify(!frame.showingMenu)
                tryCompare(frame, "currentSection", index)
                compare(stack.currentIndex, index)
                compare(menu.currentSection, index)
            }
        }

        function test_signedOutMenuLocksRowsAndLeavesTheSignInView() {
            const frame = createFrame()
            frame.showLoginPage()
            let menu = openMenu(frame)
            compare(findChild(menu, "profilePrompt").text, "Please log in")
            for (const index of [1, 2, 5]) {
                mouseClick(findChild(menu, rowNames[index]))
                verify(frame.showingMenu)
                compare(frame.authPage, "login")
            }
            mouseClick(findChild(menu, "rewardButton"))
            verify(!frame.showingMenu)
            tryCompare(frame, "currentSection", 3)
            compare(frame.authPage, "")

            menu = openMenu(frame)
            mouseClick(findChild(menu, "profileBlock"))
            compare(frame.authPage, "login")
            verify(!frame.showingMenu)
        }

        function test_appearanceSwitchIsKeptInTheNativeStore() {
            const frame = createFrame()
            const nativeStore = createTemporaryObject(storeReader, testCase, {category: "Theme"})
            const fileStore = createTemporaryObject(storeReader, testCase,
                                                    {category: "Theme", fileName: appInfo.settingsFilePath})
            const menu = openMenu(frame)
            const knob = findChild(findChild(menu, "themeButton"), "switchKnob")

            mouseClick(findChild(menu, "themeButton"))
            verify(Theme.darkMode)
            compare(String(nativeStore.value("darkMode")), "true")
            compare(fileStore.value("darkMode"), undefined)
            verify(frame.showingMenu, "the menu stays open")
            verify(knob.x < 21, "the knob jumped instead of sliding")
            tryCompare(knob, "x", 21, 1000 * testTimeFactor)

            mouseClick(findChild(menu, "themeButton"))
            verify(!Theme.darkMode)
            compare(String(nativeStore.value("darkMode")), "false")
        }

        function test_aboutBoxOpensOverTheMenuAndClosesBackToIt() {
            const frame = createFrame()
            const menu = openMenu(frame)
            // Made when first asked for.
            verify(!findChild(frame, "aboutDialog"))
            mouseClick(findChild(menu, "versionLabel"))
            const about = findChild(frame, "aboutDialog")
            tryCompare(about, "opened", true)
            verify(frame.showingMenu)

            mouseClick(findChild(about.contentItem, "closeXButton"))
            tryCompare(about, "visible", false)
            verify(frame.showingMenu)

            mouseClick(findChild(menu, "versionLabel"))
            tryCompare(about, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(about, "visible", false)
            verify(frame.showingMenu)

            mouseClick(findChild(menu, "versionLabel"))
            tryCompare(about, "opened", true)
            mouseClick(root, 4, 4)
            tryCompare(about, "visible", false)
            verify(frame.showingMenu)
        }

        function test_signingOutFromTheMenu() {
            verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
            const frame = createFrame()
            frame.currentSection = 2
            const menu = openMenu(frame)
            compare(findChild(menu, "profileEmail").text, panel.demoEmail)
            verify(!service.isConnected)
            mouseClick(findChild(menu, "logoutButton"))
            verify(!auth.isLoggedIn)
            compare(frame.currentSection, 0)
            compare(frame.authPage, "login")
            verify(!frame.showingMenu)
        }
    }
}
