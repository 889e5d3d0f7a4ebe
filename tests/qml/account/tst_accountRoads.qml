import QtQuick
import QtTest
import appclient
import "../harness/windowKit.js" as WindowKit

// A new user's first minutes in the real window against the stand-in:
// register, sign out, sign in, reset the forgotten password and sign in
// with the new one, by clicks and typing, and with the keyboard alone.
TestCase {
    id: testCase
    name: "AccountRoads"
    when: windowShown

    Component {
        id: windowComponent
        Main {}
    }

    readonly property string newcomer: "first.minutes@nuvrel.dev"

    // Account requests settle after the call that makes them: waits until
    // none is under way (at once when none started).
    function settleAuth() {
        tryCompare(auth, "isLoading", false)
    }

    function init() {
        auth.logout()
        auth.resetRegistrationState()
        auth.resetPasswordResetState()
        panel.reset()
        panel.setAnnouncements([])
        Translations.setLanguagePreference("en")
    }

    // The shown item of that name: each account view has its own e-mail
    // field, only one of them on screen.
    function shown(root, name) {
        if (root.objectName === name && root.visible)
            return root
        for (let i = 0; i < root.children.length; ++i) {
            const found = shown(root.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function click(window, name) {
        const item = shown(window.contentItem, name)
        verify(item, "nothing shown named " + name)
        mouseClick(item)
        settleAuth()
    }

    function typeInto(window, name, text) {
        const field = shown(window.contentItem, name)
        verify(field, "no field shown named " + name)
        field.forceActiveFocus()
        field.insert(field.cursorPosition, text)
    }

    function openWindow() {
        const window = createTemporaryObject(windowComponent, testCase)
        tryVerify(() => window.startupLoadingDelayElapsed && !auth.isInitializing, 10000)
        // The frame is built after the first frame, behind the start-up
        // overlay, which stays until it is whole: slow on a sanitizer build.
        tryVerify(() => !findChild(window, "loadingOverlay").active, 30000)
        return window
    }

    function frame(window) {
        return findChild(window, "mainContent")
    }

    function useMenuAccountEntry(window) {
        WindowKit.waitUntilNoPageLoads(testCase, window)
        click(window, "menuButton")
        const menu = findChild(window, "menuOverlay")
        tryCompare(menu, "x", 0)
        click(window, "logoutButton")
        // Until the menu has slid away it covers the page.
        tryCompare(menu, "x", -menu.width)
    }

    function openSection(window, entry) {
        WindowKit.waitUntilNoPageLoads(testCase, window)
        click(window, "menuButton")
        const menu = findChild(window, "menuOverlay")
        tryCompare(menu, "x", 0)
        click(window, entry)
        tryCompare(menu, "x", -menu.width)
    }

    function typeKeys(text) {
        for (const character of text)
            keyClick(character)
            settleAuth()
    }

    // Keys go to the window that has the focus.
    function activate(window) {
        window.requestActivate()
        tryVerify(() => window.active)
    }

    // Tab until `item` has the focus, as a keyboard user gets there.
    function tabTo(item) {
        for (let i = 0; i < 40 && !item.activeFocus; ++i)
            keyClick(Qt.Key_Tab)
            settleAuth()
        verify(item.activeFocus, "Tab never reached " + item.objectName)
    }

    // Nothing out of sight holds keyboard focus, nor would get it back.
    function verifyNoHiddenFocus(root) {
        const holders = []
        const walk = function(item) {
            if (!item.visible && (item.focus || item.activeFocus))
                holders.push(item.objectName !== "" ? item.objectName : String(item))
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(root)
        compare(holders, [])
    }

    function signIn(window, email, password) {
        typeInto(window, "emailField", email)
        typeInto(window, "passwordField", password)
        click(window, "loginButton")
    }

    function test_aNewUserRegistersSignsInAndResetsThePassword() {
        const window = openWindow()
        verify(!auth.isLoggedIn)
        useMenuAccountEntry(window)
        tryCompare(frame(window), "authPage", "login")

        // Registration, from the sign-in view's link.
        click(window, "registerLink")
        tryCompare(frame(window), "authPage", "register")
        typeInto(window, "emailField", newcomer)
        click(window, "sendCodeButton")
        compare(auth.registrationState, 2)
        typeInto(window, "codeField", panel.registrationCode(newcomer))
        click(window, "verifyButton")
        compare(auth.registrationState, 4)
        typeInto(window, "passwordField", "First-pass1")
        typeInto(window, "confirmPasswordField", "First-pass1")
        click(window, "createButton")
        verify(auth.isLoggedIn)
        compare(auth.userEmail, newcomer)
        tryCompare(frame(window), "authPage", "")

        // Signing out shows an empty sign-in form.
        useMenuAccountEntry(window)
        verify(!auth.isLoggedIn)
        tryCompare(frame(window), "authPage", "login")
        compare(shown(window.contentItem, "emailField").text, "")
        compare(shown(window.contentItem, "passwordField").text, "")

        // Signing in with the new account.
        signIn(window, newcomer, "First-pass1")
        verify(auth.isLoggedIn)
        tryCompare(frame(window), "authPage", "")
        useMenuAccountEntry(window)
        tryCompare(frame(window), "authPage", "login")

        // A wrong password, then the reset from the forgot-password link.
        signIn(window, newcomer, "not-it")
        verify(!auth.isLoggedIn)
        verify(shown(window.contentItem, "errorText"))
        click(window, "forgotLink")
        tryCompare(frame(window), "authPage", "reset")
        typeInto(window, "emailField", newcomer)
        click(window, "sendCodeButton")
        typeInto(window, "codeField", panel.resetCode(newcomer))
        click(window, "verifyButton")
        typeInto(window, "passwordField", "Second-pass2")
        typeInto(window, "confirmPasswordField", "Second-pass2")
        click(window, "resetButton")
        compare(auth.passwordResetState, 6)
        verify(shown(window.contentItem, "successText"))
        click(window, "loginLink")
        tryCompare(frame(window), "authPage", "login")
        compare(auth.passwordResetState, 0)

        // The old password no longer works; the new one does.
        signIn(window, newcomer, "First-pass1")
        verify(!auth.isLoggedIn)
        compare(shown(window.contentItem, "errorText").text, Translations.t("error_invalid_credentials"))
        shown(window.contentItem, "passwordField").text = ""
        typeInto(window, "passwordField", "Second-pass2")
        click(window, "loginButton")
        verify(auth.isLoggedIn)
        tryCompare(frame(window), "authPage", "")
    }

    function test_theMenuOverAnAccountViewLeavesItsForm() {
        const window = openWindow()
        useMenuAccountEntry(window)
        tryCompare(frame(window), "authPage", "login")
        typeInto(window, "emailField", "typed@nuvrel.dev")
        click(window, "menuButton")
        tryCompare(findChild(window, "menuOverlay"), "x", 0)
        click(window, "closeButton")
        tryCompare(findChild(window, "menuOverlay"), "x", -findChild(window, "menuOverlay").width)
        compare(frame(window).authPage, "login")
        compare(shown(window.contentItem, "emailField").text, "typed@nuvrel.dev")
        // The menu's sign-in entry over the sign-in view changes nothing either.
        useMenuAccountEntry(window)
        compare(frame(window).authPage, "login")
        compare(shown(window.contentItem, "emailField").text, "typed@nuvrel.dev")
    }

    // Signing in with keys only; once the view has gone, keys typed on the
    // connection page reach nothing of it.
    function test_signInWithTheKeyboardAlone() {
        const window = openWindow()
        activate(window)
        useMenuAccountEntry(window)
        tryCompare(frame(window), "authPage", "login")
        const login = findChild(window, "loginView")
        const loginPath = "/v1/auth/login"
        panel.clearRequests()
        tabTo(findChild(login, "emailField"))
        typeKeys(panel.demoEmail)
        keyClick(Qt.Key_Return)
        settleAuth()
        compare(panel.requestCount(loginPath), 0, "Return in the e-mail field signs nobody in")
        keyClick(Qt.Key_Tab)
        settleAuth()
        verify(findChild(login, "passwordField").activeFocus)
        typeKeys(panel.demoPassword)
        keyClick(Qt.Key_Return)
        settleAuth()
        verify(auth.isLoggedIn)
        tryCompare(frame(window), "authPage", "")
        verifyNoHiddenFocus(login)
        typeKeys("x")
        keyClick(Qt.Key_Return)
        settleAuth()
        compare(panel.requestCount(loginPath), 1)
        compare(findChild(login, "emailField").text, panel.demoEmail)
    }

    // Going from the sign-in view to the registration and back, keys reach
    // only the view on show.
    function test_keysFollowTheAccountViewOnShow() {
        const window = openWindow()
        activate(window)
        useMenuAccountEntry(window)
        const login = findChild(window, "loginView")
        const loginEmail = findChild(login, "emailField")
        tabTo(loginEmail)
        typeKeys("a@b")
        click(window, "registerLink")
        tryCompare(frame(window), "authPage", "register")
        // Made when first shown.
        const register = findChild(window, "registerView")
        verifyNoHiddenFocus(login)
        typeKeys("cd")
        compare(loginEmail.text, "a@b")
        tabTo(findChild(register, "emailField"))
        typeKeys("new@nuvrel.dev")
        click(window, "loginLink")
        tryCompare(frame(window), "authPage", "login")
        verifyNoHiddenFocus(register)
        typeKeys("x")
        compare(findChild(register, "emailField").text, "new@nuvrel.dev")
        verify(!loginEmail.activeFocus, "the sign-in view opens with no field in focus")
    }

    // A reset or a registration left half-way through the menu, while
    // another account signs in and out, opens again at the e-mail step
    // with nothing of the first try: no address, no "Code sent to", no
    // countdown and no stale error.
    function test_aFlowLeftBehindStartsOver_data() {
        return [
            {tag: "password reset", link: "forgotLink", authPage: "reset", view: "resetPasswordView",
             email: panel.demoEmail},
            {tag: "registration", link: "registerLink", authPage: "register", view: "registerView", email: newcomer}
        ]
    }

    function test_aFlowLeftBehindStartsOver(data) {
        const window = openWindow()
        useMenuAccountEntry(window)
        click(window, data.link)
        tryCompare(frame(window), "authPage", data.authPage)
        typeInto(window, "emailField", data.email)
        click(window, "sendCodeButton")
        compare(shown(window.contentItem, "codePrompt").text, "Code sent to " + data.email)
        typeInto(window, "codeField", "000000")
        click(window, "verifyButton")
        compare(shown(window.contentItem, "errorText").text, Translations.t("error_invalid_code"))

        openSection(window, "connectButton")
        compare(frame(window).authPage, "")
        const second = "second.account@nuvrel.dev"
        panel.addAccount(second, "Second-pass2")
        useMenuAccountEntry(window)
        tryCompare(frame(window), "authPage", "login")
        signIn(window, second, "Second-pass2")
        verify(auth.isLoggedIn)
        useMenuAccountEntry(window)
        verify(!auth.isLoggedIn)

        click(window, data.link)
        tryCompare(frame(window), "authPage", data.authPage)
        const view = findChild(window, data.view)
        tryVerify(() => shown(view, "sendCodeButton") !== null)
        compare(shown(view, "emailField").text, "")
        compare(shown(view, "codePrompt"), null)
        compare(shown(view, "errorText"), null)
        compare(view.resendCooldown, 0)
    }

    // A registration started from the rewards page signs the new user in
    // and the page shows the new account, as after a sign-in.
    function test_aRegistrationFromTheRewardsPageLoadsIt() {
        const window = openWindow()
        openSection(window, "rewardButton")
        const rewards = findChild(window, "rewardPage")
        tryVerify(() => rewards.active)
        click(window, "inviteActionButton")
        tryCompare(frame(window), "authPage", "login")
        click(window, "registerLink")
        tryCompare(frame(window), "authPage", "register")
        typeInto(window, "emailField", newcomer)
        click(window, "sendCodeButton")
        typeInto(window, "codeField", panel.registrationCode(newcomer))
        click(window, "verifyButton")
        typeInto(window, "passwordField", "First-pass1")
        typeInto(window, "confirmPasswordField", "First-pass1")
        click(window, "createButton")
        verify(auth.isLoggedIn)
        tryCompare(frame(window), "authPage", "")
        verify(rewards.active)
        // The option row is made anew with each change of what it shows.
        const option = () => findChild(rewards, "optionLabel").text + ", " + findChild(rewards, "optionCost").text
        tryVerify(() => option() === "Monthly Pass, 15 points", 5000, "the plan on offer")
        tryVerify(() => findChild(rewards, "inviteCodeText").text.startsWith("REF"), 5000)
        compare(findChild(rewards, "pointsValue").text, "0.00")
    }
}
