import QtQuick
import QtTest
import appclient
import "checks.js" as Checks
import "../../../harness/signIn.js" as SignIn

// The side menu on its own: which rows are locked, what every click
// emits and in which order, the active row, the expiry line and its date.
// Runs in a zone that is neither UTC nor UTC+8.
Item {
    id: root
    width: 400
    height: 760

    Component {
        id: menuComponent
        MenuPage {
            anchors.fill: parent
            property var emitted: []
            onSectionSelected: index => emitted.push("section " + index)
            onThemeToggleRequested: emitted.push("theme")
            onLoginRequested: emitted.push("login")
            onLogoutRequested: emitted.push("logout")
            onCloseRequested: emitted.push("close")
            onAboutRequested: emitted.push("about")
        }
    }

    TestCase {
        id: testCase
        name: "MenuPage"
        when: windowShown

        readonly property var rowNames: ["connectButton", "storeButton", "ticketButton", "rewardButton",
                                         "languageButton", "announcementButton"]

        SignalSpy {
            id: nodesSpy
            target: subscribeHandler
            signalName: "nodesFetched"
        }

        function init() {
            Theme.darkMode = false
            nodesSpy.clear()
        }

        function cleanup() {
            auth.logout()
            panel.reset()
        }

        // Over the profile, away from every row.
        function parkPointer(menu) {
            mouseMove(findChild(menu, "profileBlock"))
        }

        function createMenu(properties) {
            const menu = createTemporaryObject(menuComponent, root, properties || {})
            verify(menu)
            waitForRendering(menu)
            return menu
        }

        // A page's ISO date in UTC+8, worked out without the function under test.
        function plus8(milliseconds) {
            return new Date(milliseconds + 8 * 3600 * 1000).toISOString().substring(0, 16).replace("T", " ")
                    + " UTC+8"
        }

        function test_sectionRows_data() {
            const rows = []
            for (const signedIn of [false, true]) {
                for (let index = 0; index < 6; ++index) {
                    const locked = !signedIn && (index === 1 || index === 2 || index === 5)
                    rows.push({tag: rowNames[index] + (signedIn ? " signed in" : " signed out"),
                               signedIn: signedIn, index: index, locked: locked})
                }
            }
            return rows
        }
        function test_sectionRows(data) {
            const menu = createMenu({isLoggedIn: data.signedIn})
            const row = findChild(menu, rowNames[data.index])
            compare(row.enabled, !data.locked)
            compare(findChild(row, "rowLock").visible, data.locked)
            compare(row.hoverEnabled, !data.locked)
            mouseClick(row)
            compare(menu.emitted, data.locked ? [] : ["section " + data.index, "close"])
            if (data.locked) {
                verify(Checks.sameColor(findChild(row, "rowTitle").color, Theme.subtleTextColor))
                verify(Checks.sameColor(findChild(row, "rowIcon").tint, Theme.iconDisabledColor))
            }
        }

        function test_otherClicks_data() {
            return [
                {tag: "close button", signedIn: true, item: "closeButton", emitted: ["close"]},
                {tag: "profile signed out", signedIn: false, item: "profileBlock", emitted: ["login", "close"]},
                {tag: "profile signed in", signedIn: true, item: "profileBlock", emitted: []},
                {tag: "bottom row signed out", signedIn: false, item: "logoutButton", emitted: ["login", "close"]},
                {tag: "bottom row signed in", signedIn: true, item: "logoutButton", emitted: ["logout", "close"]},
                {tag: "appearance", signedIn: false, item: "themeButton", emitted: ["theme"]},
                {tag: "version label", signedIn: true, item: "versionLabel", emitted: ["about"]}
            ]
        }
        function test_otherClicks(data) {
            const menu = createMenu({isLoggedIn: data.signedIn})
            mouseClick(findChild(menu, data.item))
            compare(menu.emitted, data.emitted)
        }

        function test_signedInAndOutForms() {
            const menu = createMenu({isLoggedIn: false, userEmail: "someone@nuvrel.example"})
            verify(findChild(menu, "profilePrompt").visible)
            verify(findChild(menu, "profileHint").visible)
            verify(!findChild(menu, "profileEmail").visible)
            compare(findChild(menu, "profileTap").cursorShape, Qt.PointingHandCursor)
            compare(findChild(findChild(menu, "logoutButton"), "rowTitle").text, "Click to log in")

            menu.isLoggedIn = true
            verify(!findChild(menu, "profilePrompt").visible)
            verify(findChild(menu, "profileEmail").visible)
            compare(findChild(menu, "profileEmail").text, "someone@nuvrel.example")
            verify(!findChild(menu, "profileTap").enabled)
            compare(findChild(findChild(menu, "logoutButton"), "rowTitle").text, Translations.t("logout"))
            compare(findChild(menu, "versionLabel").text, "v1.0.0")
        }

        function test_onlyTheCurrentSectionIsMarked() {
            const menu = createMenu({isLoggedIn: true})
            parkPointer(menu)
            for (let current = 0; current < 6; ++current) {
                menu.currentSection = current
                for (let index = 0; index < 6; ++index) {
                    const row = findChild(menu, rowNames[index])
                    const title = findChild(row, "rowTitle")
                    const active = index === current
                    verify(Checks.sameColor(title.color, active ? Theme.accentColor : Theme.textColor), rowNames[index])
                    verify(Checks.sameColor(findChild(row, "rowIcon").tint, active ? Theme.accentColor : Theme.iconColor))
                    compare(title.font.weight, active ? Theme.emphasisFontWeight : Theme.bodyFontWeight)
                    verify(Checks.sameColor(row.background.color, active ? Theme.activeBackgroundColor : "transparent"))
                }
            }
        }

        function test_hoverFillsAnIdleRowButNotTheActiveOne() {
            const menu = createMenu({isLoggedIn: true, currentSection: 0})
            const idle = findChild(menu, "rewardButton")
            mouseMove(idle)
            tryVerify(() => idle.hovered)
            verify(Checks.sameColor(idle.background.color, Theme.hoverBackgroundColor))
            const active = findChild(menu, "connectButton")
            mouseMove(active)
            tryVerify(() => active.hovered)
            verify(Checks.sameColor(active.background.color, Theme.activeBackgroundColor))
        }

        function test_formatDate_data() {
            return [
                {tag: "the example instant", value: 1767225600000, text: "2026-01-01 08:00 UTC+8"},
                {tag: "day turns in UTC+8 only", value: Date.UTC(2025, 11, 31, 16, 0, 0), text: "2026-01-01 00:00 UTC+8"},
                {tag: "seconds dropped, not rounded", value: Date.UTC(2025, 11, 31, 15, 59, 59, 999),
                 text: "2025-12-31 23:59 UTC+8"},
                {tag: "leap day", value: Date.UTC(2024, 1, 28, 16, 5), text: "2024-02-29 00:05 UTC+8"},
                {tag: "first instant", value: 1, text: "1970-01-01 08:00 UTC+8"},
                {tag: "five-digit year", value: Date.UTC(9999, 11, 31, 23, 59), text: "10000-01-01 07:59 UTC+8"},
                {tag: "zero", value: 0, text: "No Subscription Info"},
                {tag: "negative", value: -1000, text: "No Subscription Info"},
                {tag: "missing", value: undefined, text: "No Subscription Info"},
                {tag: "beyond dates", value: 9e15, text: "No Subscription Info"}
            ]
        }
        function test_formatDate(data) {
            const menu = createMenu()
            compare(menu.formatDate(data.value), data.text)
        }

        // The panel sends seconds or milliseconds; both reach the same date.
        function test_expiryNormalisation_data() {
            return [
                {tag: "missing", value: undefined, ms: 0},
                {tag: "null", value: null, ms: 0},
                {tag: "zero", value: 0, ms: 0},
                {tag: "below one", value: 0.5, ms: 0},
                {tag: "negative", value: -1767225600, ms: 0},
                {tag: "not a number", value: "soon", ms: 0},
                {tag: "one second", value: 1, ms: 1000},
                {tag: "seconds", value: 1767225600, ms: 1767225600000},
                {tag: "seconds as text", value: "1767225600", ms: 1767225600000},
                {tag: "largest seconds", value: 99999999999, ms: 99999999999000},
                {tag: "smallest milliseconds", value: 100000000000, ms: 100000000000},
                {tag: "milliseconds", value: 1767225600000, ms: 1767225600000}
            ]
        }
        function test_expiryNormalisation(data) {
            const menu = createMenu()
            compare(menu.expiryMilliseconds(data.value), data.ms)
            if (data.ms > 0)
                compare(menu.formatDate(menu.expiryMilliseconds(data.value)), plus8(data.ms))
        }

        function subscriptionItem(id, token, expireTime) {
            return {id: id, token: token, expire_time: expireTime, subscribe_id: id + 10,
                    subscribe: {id: id + 10, name: "Plan " + id}}
        }

        // The panel's list of the user's subscriptions, as the stand-in's
        // demo tokens (whose contents it serves) with the given expiries.
        function serveSubscriptions(expiries) {
            const tokens = ["demo-premium-5b8e1c", "demo-basic-93d7a0"]
            const list = expiries.map((expiry, index) => subscriptionItem(201 + index, tokens[index % 2], expiry))
            panel.injectFault("/v1/public/user/subscribe", {status: 200, body: {code: 200, msg: "success",
                                                                                 data: {list: list}}})
        }

        function test_displayedSubscription_data() {
            const inSeconds = Date.UTC(2100, 0, 1) / 1000
            const inMs = Date.UTC(2099, 0, 1)
            return [
                {tag: "later expiry in seconds beats milliseconds", expiries: [inMs, inSeconds], shown: 202,
                 date: "2100-01-01 08:00 UTC+8"},
                {tag: "later expiry in milliseconds beats seconds", expiries: [inSeconds, inMs + 3 * 365 * 86400000],
                 shown: 202, date: plus8(inMs + 3 * 365 * 86400000)},
                {tag: "a tie keeps the first", expiries: [inSeconds, inSeconds * 1000], shown: 201,
                 date: "2100-01-01 08:00 UTC+8"},
                {tag: "a dated expiry beats none", expiries: [0, inSeconds], shown: 202,
                 date: "2100-01-01 08:00 UTC+8"},
                {tag: "all without expiry", expiries: [0, 0], shown: 201, date: "No Subscription Info"}
            ]
        }
        function test_displayedSubscription(data) {
            const menu = createMenu({isLoggedIn: true, userEmail: panel.demoEmail})
            const line = findChild(menu, "profileSubscription")
            serveSubscriptions(data.expiries)
            verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
            compare(line.text, "Loading...")

            verify(subscribeHandler.fetchNodes())
            tryCompare(nodesSpy, "count", 1, 20000)
            compare(subscribeHandler.subscriptionCount, data.expiries.length)
            compare(menu.currentSubscription.id, data.shown)
            compare(line.text, "Valid until " + data.date)
        }

        function test_signingOutDropsTheExpiry() {
            const menu = createMenu({isLoggedIn: true})
            serveSubscriptions([Date.UTC(2100, 0, 1) / 1000])
            verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
            verify(subscribeHandler.fetchNodes())
            tryCompare(nodesSpy, "count", 1, 20000)
            compare(menu.currentSubscription.id, 201)

            auth.logout()
            compare(subscribeHandler.subscriptionCount, 0)
            compare(Object.keys(menu.currentSubscription).length, 0)
            verify(findChild(menu, "profileSubscription").text.indexOf("Valid until") < 0)
        }

        // A list not read yet tells nothing of the user's plans: the line
        // says it is loading while the list comes, and that it could not be
        // had when it failed. Shown with the list unread and no read under
        // way (a sign-in on another section, a failed read), the menu asks
        // for it.
        function test_lineBeforeTheListIsRead_data() {
            return [
                {tag: "slow list", fault: {held: true, times: 1}, meanwhile: "Loading..."},
                {tag: "failed list", fault: {status: 500, body: {msg: "Server busy"}, times: 1},
                 meanwhile: "Your subscription could not be loaded"}
            ]
        }
        function test_lineBeforeTheListIsRead(data) {
            verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
            panel.injectFault("/v1/public/user/subscribe", data.fault)
            const menu = createMenu({isLoggedIn: true, userEmail: panel.demoEmail})
            const line = findChild(menu, "profileSubscription")
            tryVerify(() => panel.requestCount("/v1/public/user/subscribe") === 1)
            tryCompare(line, "text", data.meanwhile)
            verify(!subscribeHandler.hasFetchedNodes)

            if (data.fault.held) {
                panel.releaseHeldAnswers()
            } else {
                menu.visible = false
                menu.visible = true
                compare(line.text, "Loading...")
                tryVerify(() => panel.requestCount("/v1/public/user/subscribe") === 2)
            }
            tryCompare(nodesSpy, "count", 1, 20000)
            verify(line.text.indexOf("Valid until ") === 0, line.text)
        }

        function test_longAddressIsElided() {
            const menu = createMenu({isLoggedIn: true, userEmail: "a.very.long.address.for.someone" +
                                     "@subscribers.of.the.nuvrel.service.example"})
            const email = findChild(menu, "profileEmail")
            verify(email.truncated)
            compare(email.lineCount, 1)
            verify(email.width <= findChild(menu, "profileInfoColumn").width)
        }

        function test_lowWindowScrollsHighWindowPinsTheBottom() {
            const menu = createMenu({isLoggedIn: true})
            const flickable = findChild(menu, "menuFlickable")
            const column = findChild(menu, "menuColumn")
            compare(column.height, flickable.height)
            const bottomRow = findChild(menu, "logoutButton")
            const version = findChild(menu, "versionLabel")
            // The version label sits at the foot of the page, the sign-out row above it.
            fuzzyCompare(version.mapToItem(menu, 0, version.height).y + 6, menu.height, 1)
            verify(bottomRow.mapToItem(menu, 0, bottomRow.height).y < version.mapToItem(menu, 0, 0).y)

            menu.anchors.fill = undefined
            menu.height = 300
            tryVerify(() => column.height > flickable.height)
            compare(column.height, column.implicitHeight)
            compare(flickable.contentHeight, column.height)
        }

        function test_themeKnobSlidesOnlyAfterCreation() {
            Theme.darkMode = true
            const menu = createMenu()
            const knob = findChild(menu, "switchKnob")
            const track = findChild(menu, "switchTrack")
            compare(knob.x, 21)
            verify(Checks.sameColor(track.color, Theme.accentColor))
            compare(String(findChild(findChild(menu, "themeButton"), "rowIcon").source), "qrc:/icons/moon.svg")

            Theme.darkMode = false
            verify(Checks.sameColor(track.color, "#dce4ef"))
            compare(String(findChild(findChild(menu, "themeButton"), "rowIcon").source), "qrc:/icons/sun.svg")
            verify(knob.x > 3, "the knob jumped instead of sliding")
            tryCompare(knob, "x", 3, 1000 * testTimeFactor)
        }

        function test_versionLabelLightsUpUnderThePointer() {
            const menu = createMenu()
            const version = findChild(menu, "versionLabel")
            verify(Checks.sameColor(version.color, Theme.mutedTextColor))
            mouseMove(version)
            tryVerify(() => Checks.sameColor(version.color, Theme.accentColor))
        }
    }
}
