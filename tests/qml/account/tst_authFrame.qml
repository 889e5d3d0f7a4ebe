import QtQuick
import QtTest
import appclient

// The frame and controls the three account views share, seen through each
// view: the card's size and place, where the pieces start, the error box
// taking room only with a message, the button's colours by state, links
// taking clicks across their row, the eyes of the flow views, the theme.
TestCase {
    id: testCase
    name: "AuthFrame"
    when: windowShown
    visible: true
    width: 400
    height: 760

    Component {
        id: loginComponent
        LoginView {}
    }
    Component {
        id: registerComponent
        RegisterView {}
    }
    Component {
        id: resetComponent
        ResetPasswordView {}
    }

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
        Theme.darkMode = false
        Translations.setLanguagePreference("en")
    }

    function part(item, name) {
        const found = findChild(item, name)
        verify(found, "no " + name)
        return found
    }

    function views() {
        return [
            {tag: "sign-in", component: loginComponent},
            {tag: "registration", component: registerComponent},
            {tag: "password reset", component: resetComponent}
        ]
    }

    function sameColor(actual, expected) {
        return Qt.colorEqual(actual, expected)
    }

    function test_card_data() {
        const rows = []
        for (const view of views()) {
            rows.push({tag: view.tag + ", 760 high", component: view.component, height: 760, card: 560})
            rows.push({tag: view.tag + ", 624 high", component: view.component, height: 624, card: 560})
            rows.push({tag: view.tag + ", 600 high", component: view.component, height: 600, card: 536})
            rows.push({tag: view.tag + ", 500 high", component: view.component, height: 500, card: 436})
        }
        return rows
    }

    function test_card(data) {
        const view = createTemporaryObject(data.component, testCase, {width: 380, height: data.height})
        const shell = part(view, "shell")
        compare(shell.width, 380)
        compare(shell.height, data.card)
        compare(shell.y, (data.height - data.card) / 2)
        compare(shell.radius, 34)
        verify(sameColor(shell.color, Theme.authShellColor))
        compare(view.color, Qt.rgba(0, 0, 0, 0))
        // The first piece: 24 in from the sides, 24 + 8 + 18 below the top.
        const column = part(view, "authColumn")
        const first = column.children[1]
        tryVerify(() => first.mapToItem(shell, 0, 0).y === 50)
        compare(first.mapToItem(shell, 0, 0).x, 24)
        compare(first.width, 380 - 48)
        // The filler comes last and takes what is left.
        compare(column.children[column.children.length - 1].objectName, "bottomFiller")
    }

    function test_colourRoles() {
        const login = createTemporaryObject(loginComponent, testCase)
        const register = createTemporaryObject(registerComponent, testCase)
        const reset = createTemporaryObject(resetComponent, testCase)
        // The sign-in view has no muted or success roles, registration no
        // success roles.
        compare(login.mutedTextColor, undefined)
        compare(login.metaFontSize, undefined)
        verify(sameColor(register.mutedTextColor, "#66768f"))
        compare(register.successTextColor, undefined)
        verify(sameColor(reset.successTextColor, "#2c7a3f"))
        compare(reset.metaFontSize, 12)
        compare(login.labelFontSize, 13)
        compare(login.bodyFontSize, 15)
        Theme.darkMode = true
        verify(sameColor(login.textColor, "#f3f7ff"))
        verify(sameColor(part(login, "shell").color, "#181818"))
        verify(sameColor(part(login, "emailField").background.color, "#2b2b2b"))
        verify(sameColor(reset.successTextColor, "#9ad9af"))
        verify(sameColor(part(register, "loginLink").color, "#1f5fd5"))
    }

    function test_errorBoxTakesRoomOnlyWithAMessage() {
        const view = createTemporaryObject(loginComponent, testCase, {width: 380, height: 760})
        const button = part(view, "loginButton")
        const passwordGroup = part(view, "passwordField").parent
        const error = part(view, "errorTextBox")
        verify(!error.visible)
        tryVerify(() => button.y === passwordGroup.y + passwordGroup.height + 18)
        error.text = "One line"
        verify(error.visible)
        const label = part(error, "errorText")
        compare(error.height, label.implicitHeight + 22)
        tryVerify(() => error.y === passwordGroup.y + passwordGroup.height + 18
                        && button.y === error.y + error.height + 18)
        const oneLine = error.height
        error.text = "A message long enough to wrap onto a second line inside the box, and then a third one as well"
        tryVerify(() => error.height > oneLine)
        compare(error.height, label.implicitHeight + 22)
        compare(label.x, 11)
        compare(label.width, error.width - 22)
    }

    function test_buttonColours() {
        const view = createTemporaryObject(loginComponent, testCase, {width: 380, height: 760})
        const button = part(view, "loginButton")
        const fill = part(button, "buttonBackground")
        verify(!button.enabled)
        verify(sameColor(fill.color, "#b9c7de"))
        // Pointing at a disabled button changes nothing.
        mouseMove(button, button.width / 2, button.height / 2)
        verify(sameColor(fill.color, "#b9c7de"))
        part(view, "emailField").text = "a@b.c"
        part(view, "passwordField").text = "x"
        verify(button.enabled)
        mouseMove(testCase, 1, 1)
        tryVerify(() => !button.hovered)
        verify(sameColor(fill.color, "#327dff"))
        mouseMove(button, button.width / 2, button.height / 2)
        tryVerify(() => button.hovered)
        verify(sameColor(fill.color, "#286ef1"))
        mousePress(button, button.width / 2, button.height / 2)
        verify(sameColor(fill.color, "#1a57c6"))
        mouseRelease(button, button.width / 2, button.height / 2)
        // The sign-in went out; its answer comes later.
        tryVerify(() => !auth.isLoading, 10000, "the sign-in answered")
        compare(panel.requestCount("/v1/auth/login"), 1)
    }

    function test_footerTakesClicksAcrossItsRow_data() {
        return [
            {tag: "sign-in", component: loginComponent, link: "registerLink", signal: "navigateToRegister"},
            {tag: "sign-in forgot row", component: loginComponent, link: "forgotLink",
             signal: "navigateToResetPassword"},
            {tag: "registration", component: registerComponent, link: "loginLink", signal: "navigateToLogin"},
            {tag: "password reset", component: resetComponent, link: "loginLink", signal: "navigateToLogin"}
        ]
    }

    function test_footerTakesClicksAcrossItsRow(data) {
        const view = createTemporaryObject(data.component, testCase, {width: 380, height: 760})
        const spy = createTemporaryQmlObject("import QtTest; SignalSpy {}", testCase)
        spy.target = view
        spy.signalName = data.signal
        const link = part(view, data.link)
        compare(link.width, 380 - 48)
        mouseClick(link, 2, link.height / 2)
        settleAuth()
        compare(spy.count, 1)
        mouseClick(link, link.width - 2, link.height - 2)
        settleAuth()
        compare(spy.count, 2)
        if (data.link !== "forgotLink")
            compare(link.height, link.implicitHeight + 12)
    }

    function test_eitherEyeSwitchesBothPasswordFields_data() {
        return [
            {tag: "registration", component: registerComponent, reach: function() {
                auth.sendVerificationCode("eyes@nuvrel.dev")
                settleAuth()
                auth.verifyCode("eyes@nuvrel.dev", panel.registrationCode("eyes@nuvrel.dev"))
                settleAuth()
            }},
            {tag: "password reset", component: resetComponent, reach: function() {
                auth.sendPasswordResetCode(panel.demoEmail)
                settleAuth()
                auth.verifyPasswordResetCode(panel.demoEmail, panel.resetCode(panel.demoEmail))
                settleAuth()
            }}
        ]
    }

    function test_eitherEyeSwitchesBothPasswordFields(data) {
        const view = createTemporaryObject(data.component, testCase, {width: 380, height: 760})
        const fields = [part(view, "passwordField"), part(view, "confirmPasswordField")]
        const icon = field => findChild(field, "visibilityIcon")
        const toggle = field => findChild(field, "visibilityToggle")
        for (const field of fields) {
            compare(field.echoMode, TextInput.Password)
            compare(String(icon(field).source), "qrc:/icons/eye-off.svg")
            compare(icon(field).width, 18)
            compare(toggle(field).width, 32)
            compare(field.width - toggle(field).x - toggle(field).width, 8)
            compare(field.width - icon(field).x - icon(field).width, 14)
            compare(field.rightPadding, 48)
        }
        data.reach()
        compare(view.flowState, view.stateCodeVerified)
        // The password step has just been shown: click it once laid out.
        waitForRendering(view)
        mouseClick(toggle(fields[1]))
        settleAuth()
        verify(view.passwordsVisible)
        for (const field of fields) {
            compare(field.echoMode, TextInput.Normal)
            compare(String(icon(field).source), "qrc:/icons/eye.svg")
            verify(sameColor(icon(field).tint, view.placeholderColor))
        }
        mouseClick(toggle(fields[0]))
        settleAuth()
        verify(!view.passwordsVisible)
        for (const field of fields)
            compare(field.echoMode, TextInput.Password)
    }
}
