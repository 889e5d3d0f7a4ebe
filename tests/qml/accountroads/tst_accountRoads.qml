import QtQuick
import QtTest
import appclient
import "../harness/windowKit.js" as WindowKit

// A new user's first minutes in the real window against the stand-in:
// register, sign out, sign in, reset the forgotten password and sign in
// with the new one, all by clicks and typing.
TestCase {
    id: testCase
    name: "AccountRoads"
    when: windowShown

    Component {
        id: windowComponent
        Main {}
    }

    readonly property string newcomer: "first.minutes@nuvrel.dev"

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
        return window
    }

    function frame(window) {
        return findChild(window, "mainContent")
    }

    function useMenuAccountEntry(window) {
        const menu = findChild(window, "menuOverlay")
        WindowKit.waitUntilNoPageLoads(testCase, window)
        click(window, "menuButton")
        tryCompare(menu, "x", 0)
        click(window, "logoutButton")
        // Until the menu has slid away it covers the page.
        tryCompare(menu, "x", -menu.width)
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
        compare(shown(window.contentItem, "errorText").text, "Incorrect email or password")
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
}
