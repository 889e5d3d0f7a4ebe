import QtQuick
import QtTest
import appclient
import "../harness/signIn.js" as SignIn

// The sign-in view against the real `auth` and the panel stand-in: what
// each event does to the form, Enter, the e-mail as typed, the busy look,
// the links while a sign-in runs, translated failures that keep their
// language, and focus.
TestCase {
    id: testCase
    name: "LoginView"
    when: windowShown
    visible: true
    width: 400
    height: 700

    Component {
        id: viewComponent
        LoginView {
            width: testCase.width
            height: testCase.height
        }
    }

    SignalSpy {
        id: loginSucceededSpy
        target: auth
        signalName: "loginSucceeded"
    }

    function init() {
        auth.logout()
        panel.reset()
        panel.clearRequests()
        Theme.darkMode = false
        Translations.setLanguagePreference("en")
        loginSucceededSpy.clear()
    }

    function cleanup() {
        panel.clearFaults()
        auth.logout()
    }

    function part(view, name) {
        const found = findChild(view, name)
        verify(found, "no " + name)
        return found
    }

    function createView() {
        return createTemporaryObject(viewComponent, testCase)
    }

    function type(field, text) {
        field.forceActiveFocus()
        field.insert(field.cursorPosition, text)
    }

    // A form with something in each of its four state items.
    function fillForm(view) {
        part(view, "emailField").text = "someone@nuvrel.dev"
        part(view, "passwordField").text = "typed-secret"
        view.passwordVisible = true
        part(view, "errorText").text = "An earlier failure"
    }

    function loginBodies() {
        return panel.requests("/v1/auth/login").map(r => JSON.parse(r.body))
    }

    // Clicks Login and waits for the sign-in's answer.
    function submit(view) {
        mouseClick(part(view, "loginButton"))
        tryVerify(() => !auth.isLoading, 10000, "the sign-in answered")
    }

    // Runs `check` once while a sign-in that the stand-in holds is out,
    // then lets it end and waits for its answer.
    function whileSigningIn(view, answer, check) {
        panel.injectFault("/v1/auth/login", Object.assign({held: true, times: 1}, answer))
        mouseClick(part(view, "loginButton"))
        tryVerify(() => panel.heldAnswerCount() === 1, 10000, "the sign-in reached the stand-in")
        check()
        panel.releaseHeldAnswers()
        tryVerify(() => !auth.isLoading, 10000, "the sign-in answered")
    }

    function test_stateTable_data() {
        const refused = {status: 200, body: {code: 200, msg: "Invalid email or password"}}
        return [
            {tag: "shown while signed out", act: function(view) {
                view.visible = false; view.visible = true },
             email: "", password: "", visible: false, error: ""},
            {tag: "shown while signed in", act: function(view) {
                view.visible = false
                verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
                fillForm(view)
                view.visible = true },
             email: "someone@nuvrel.dev", password: "typed-secret", visible: true, error: "An earlier failure"},
            {tag: "hidden", act: function(view) { view.visible = false },
             email: "someone@nuvrel.dev", password: "typed-secret", visible: true, error: "An earlier failure"},
            {tag: "signed out (even with nobody signed in)", act: function(view) { auth.logout() },
             email: "", password: "", visible: false, error: ""},
            {tag: "signed in by a registration", act: function(view) {
                const email = "newcomer@nuvrel.dev"
                auth.sendVerificationCode(email)
                tryCompare(auth, "registrationState", 2)
                auth.verifyCode(email, panel.registrationCode(email))
                tryCompare(auth, "registrationState", 4)
                auth.registerAccount(email, "Newcomer123", "")
                tryCompare(auth, "isLoggedIn", true) },
             email: "someone@nuvrel.dev", password: "typed-secret", visible: true, error: "An earlier failure"},
            {tag: "sign-in succeeded", act: function(view) {
                verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword)) },
             email: "someone@nuvrel.dev", password: "", visible: false, error: ""},
            {tag: "sign-in failed", act: function(view) {
                panel.injectFault("/v1/auth/login", refused)
                verify(!SignIn.signIn(testCase, auth, "someone@nuvrel.dev", "typed-secret")) },
             email: "someone@nuvrel.dev", password: "typed-secret", visible: true,
             error: Translations.t("error_invalid_credentials")},
            {tag: "e-mail edited", act: function(view) { type(part(view, "emailField"), "x") },
             email: "someone@nuvrel.devx", password: "typed-secret", visible: true, error: ""},
            {tag: "password edited", act: function(view) {
                const field = part(view, "passwordField")
                field.forceActiveFocus()
                field.cursorPosition = field.length
                keyClick(Qt.Key_Backspace) },
             email: "someone@nuvrel.dev", password: "typed-secre", visible: true, error: ""},
            {tag: "visibility toggled", act: function(view) {
                mouseClick(findChild(part(view, "passwordField"), "visibilityToggle")) },
             email: "someone@nuvrel.dev", password: "typed-secret", visible: false, error: "An earlier failure"}
        ]
    }

    function test_stateTable(data) {
        const view = createView()
        fillForm(view)
        data.act(view)
        compare(part(view, "emailField").text, data.email)
        compare(part(view, "passwordField").text, data.password)
        compare(view.passwordVisible, data.visible)
        compare(part(view, "errorText").text, data.error)
        compare(part(view, "errorText").visible, data.error !== "" && view.visible)
    }

    function test_signInSucceedsAndClearsThePasswordOnly() {
        const view = createView()
        type(part(view, "emailField"), panel.demoEmail)
        verify(!part(view, "loginButton").enabled)
        type(part(view, "passwordField"), panel.demoPassword)
        verify(part(view, "loginButton").enabled)
        submit(view)
        verify(auth.isLoggedIn)
        compare(auth.userEmail, panel.demoEmail)
        compare(loginSucceededSpy.count, 1)
        compare(part(view, "emailField").text, panel.demoEmail)
        compare(part(view, "passwordField").text, "")
    }

    function test_failureShowsTheTranslatedText_data() {
        return [
            {tag: "refused with 401", fault: {status: 401, body: {code: 401, msg: ""}}, language: "en",
             key: "error_invalid_credentials"},
            {tag: "refused with 401, Chinese", fault: {status: 401, body: {code: 401, msg: ""}}, language: "zh",
             key: "error_invalid_credentials"},
            {tag: "unreachable panel", fault: {drop: true}, language: "en", key: "error_connection"},
            {tag: "unreachable panel, Traditional Chinese", fault: {drop: true}, language: "zh-Hant",
             key: "error_connection"},
            {tag: "the panel's refusal", fault: null, language: "zh", key: "error_invalid_credentials"},
            {tag: "words the catalogue lacks", fault: {body: {msg: "Account under review"}}, language: "en",
             shown: "Account under review"},
            {tag: "empty message", fault: {body: {code: 500, msg: ""}}, language: "zh", key: "error_login_failed"}
        ]
    }

    function test_failureShowsTheTranslatedText(data) {
        Translations.setLanguagePreference(data.language)
        const view = createView()
        if (data.fault)
            panel.injectFault("/v1/auth/login", data.fault)
        type(part(view, "emailField"), panel.demoEmail)
        type(part(view, "passwordField"), "not-the-password")
        submit(view)
        verify(!auth.isLoggedIn)
        compare(part(view, "errorText").text, data.key ? Translations.t(data.key) : data.shown)
        verify(part(view, "errorText").visible)
        compare(part(view, "emailField").text, panel.demoEmail)
        compare(part(view, "passwordField").text, "not-the-password")
    }

    function test_aShownFailureKeepsItsLanguage() {
        const view = createView()
        type(part(view, "emailField"), panel.demoEmail)
        type(part(view, "passwordField"), "wrong")
        panel.injectFault("/v1/auth/login", {status: 401, body: {code: 401, msg: ""}})
        submit(view)
        const refused = Translations.t("error_invalid_credentials")
        compare(part(view, "errorText").text, refused)
        Translations.setLanguagePreference("zh")
        compare(part(view, "errorText").text, refused)
        compare(part(view, "loginButton").text, Translations.t("login"))
        compare(part(view, "registerLink").text, "没有账号？注册")
        compare(part(view, "forgotLink").text, "忘记密码？")
    }

    function test_aSecondFailureReplacesTheFirstAtItsEnd() {
        const view = createView()
        type(part(view, "emailField"), panel.demoEmail)
        type(part(view, "passwordField"), "wrong")
        panel.injectFault("/v1/auth/login", {status: 401, body: {code: 401, msg: ""}})
        submit(view)
        const refused = Translations.t("error_invalid_credentials")
        compare(part(view, "errorText").text, refused)
        let shownWhileWaiting = "not checked"
        whileSigningIn(view, {status: 401, body: {code: 401, msg: ""}}, function() {
            shownWhileWaiting = part(view, "errorText").text
        })
        compare(shownWhileWaiting, "")
        compare(part(view, "errorText").text, refused)
    }

    function test_enter_data() {
        return [
            {tag: "e-mail field, form complete", field: "emailField", password: "pw", requests: 0},
            {tag: "password field, form complete", field: "passwordField", password: "pw", requests: 1},
            {tag: "password field, password empty", field: "passwordField", password: "", requests: 0}
        ]
    }

    function test_enter(data) {
        const view = createView()
        part(view, "emailField").text = panel.demoEmail
        part(view, "passwordField").text = data.password
        part(view, data.field).forceActiveFocus()
        keyClick(Qt.Key_Return)
        panel.passAMoment()
        compare(panel.requestCount("/v1/auth/login"), data.requests)
        tryVerify(() => !auth.isLoading, 10000, "the sign-in answered")
        verify(part(view, data.field).activeFocus)
    }

    function test_theAddressGoesAsTyped() {
        const view = createView()
        part(view, "emailField").text = "   "
        part(view, "passwordField").text = " "
        verify(part(view, "loginButton").enabled)
        part(view, "emailField").text = "  Demo@Nuvrel.dev "
        submit(view)
        compare(loginBodies().length, 1)
        compare(loginBodies()[0].email, "  Demo@Nuvrel.dev ")
        compare(loginBodies()[0].password, " ")
    }

    function test_busyWhileSigningIn() {
        const view = createView()
        part(view, "emailField").text = panel.demoEmail
        part(view, "passwordField").text = "wrong"
        const toggle = findChild(part(view, "passwordField"), "visibilityToggle")
        const button = part(view, "loginButton")
        let seen = {}
        whileSigningIn(view, {status: 401, body: {code: 401, msg: ""}}, function() {
            seen.emailEnabled = part(view, "emailField").enabled
            seen.passwordEnabled = part(view, "passwordField").enabled
            seen.toggleEnabled = toggle.enabled
            seen.buttonEnabled = button.enabled
            seen.text = button.text
            seen.indicator = findChild(button, "busyIndicator").visible
            // Colours are read as text: a colour value would follow the property.
            seen.fill = findChild(button, "buttonBackground").color.toString()
            seen.fieldFill = part(view, "emailField").background.color.toString()
            mouseClick(toggle)
            seen.visibleAfterClick = view.passwordVisible
        })
        compare(seen.emailEnabled, false)
        compare(seen.passwordEnabled, false)
        compare(seen.toggleEnabled, false)
        compare(seen.buttonEnabled, false)
        compare(seen.text, "Logging in...")
        compare(seen.indicator, true)
        compare(seen.fill, view.disabledButtonColor.toString())
        compare(seen.fieldFill, view.fieldDisabledFillColor.toString())
        compare(seen.visibleAfterClick, false)
        // Enabled again with the idle look once the answer is in.
        verify(button.enabled)
        compare(button.text, "Login")
        verify(!findChild(button, "busyIndicator").visible)
        compare(part(view, "emailField").background.color, view.fieldFillColor)
    }

    function test_linksWorkWhileASignInRuns() {
        const view = createView()
        const register = spyOn(view, "navigateToRegister")
        const reset = spyOn(view, "navigateToResetPassword")
        part(view, "emailField").text = panel.demoEmail
        part(view, "passwordField").text = "wrong"
        whileSigningIn(view, {status: 401, body: {code: 401, msg: ""}}, function() {
            // Far left of both rows, away from their texts.
            mouseClick(part(view, "forgotLink"), 4, part(view, "forgotLink").height / 2)
            mouseClick(part(view, "registerLink"), 4, part(view, "registerLink").height / 2)
        })
        compare(reset.count, 1)
        compare(register.count, 1)
        // Neither link touched the form.
        compare(part(view, "emailField").text, panel.demoEmail)
    }

    function spyOn(target, signalName) {
        const spy = createTemporaryQmlObject("import QtTest; SignalSpy {}", testCase)
        spy.target = target
        spy.signalName = signalName
        return spy
    }

    function test_noFieldHasFocusWhenShown() {
        const view = createView()
        view.visible = false
        view.visible = true
        verify(!part(view, "emailField").activeFocus)
        verify(!part(view, "passwordField").activeFocus)
    }
}
