import QtQuick
import QtTest
import appclient

// The code step's cooldown and resend link, and the new-password block:
// the characters a password may hold and the notice for the others, the
// live checklist, the mismatch notice and Enter. Over both flow views, with
// the real `auth`.
TestCase {
    id: testCase
    name: "CodeStepAndPassword"
    when: windowShown
    visible: true
    width: 400
    height: 760

    Component {
        id: registerComponent
        RegisterView {
            width: testCase.width
            height: testCase.height
        }
    }
    Component {
        id: resetComponent
        ResetPasswordView {
            width: testCase.width
            height: testCase.height
        }
    }

    readonly property var flows: [
        {tag: "registration", component: registerComponent, email: "newcomer@nuvrel.dev",
         code: email => panel.registrationCode(email), send: email => auth.sendVerificationCode(email),
         codeSent: () => auth.verificationCodeSent(), submitButton: "createButton",
         submitPath: "/v1/auth/register"},
        {tag: "password reset", component: resetComponent, email: "demo@nuvrel.dev",
         code: email => panel.resetCode(email), send: email => auth.sendPasswordResetCode(email),
         codeSent: () => auth.passwordResetCodeSent(), submitButton: "resetButton",
         submitPath: "/v1/auth/reset"}
    ]

    // Account requests settle after the call that makes them: waits until
    // none is under way (at once when none started).
    function settleAuth() {
        tryCompare(auth, "isLoading", false)
    }

    function bothFlows(rows) {
        const table = []
        for (const flow of flows) {
            for (const row of (rows || [{tag: "view"}]))
                table.push(Object.assign({}, row, {tag: flow.tag + ": " + row.tag, flow: flow}))
        }
        return table
    }

    function init() {
        auth.logout()
        auth.resetRegistrationState()
        auth.resetPasswordResetState()
        panel.reset()
        panel.clearRequests()
        Theme.darkMode = false
        Translations.setLanguagePreference("en")
    }

    function cleanup() {
        panel.clearFaults()
    }

    function part(view, name) {
        const found = findChild(view, name)
        verify(found, "no " + name)
        return found
    }

    function openAt(flow, step) {
        const view = createTemporaryObject(flow.component, testCase)
        part(view, "emailField").text = flow.email
        mouseClick(part(view, "sendCodeButton"))
        settleAuth()
        compare(view.flowState, 2)
        if (step === "password") {
            part(view, "codeField").text = flow.code(flow.email)
            mouseClick(part(view, "verifyButton"))
            settleAuth()
            compare(view.flowState, 4)
        }
        return view
    }

    function tick(view, times) {
        const timer = part(view, "resendTimer")
        for (let i = 0; i < times; ++i)
            timer.triggered()
    }

    // --- Cooldown and resend link ---

    function test_cooldownCountsDownFromTheCodeSent_data() { return bothFlows() }

    function test_cooldownCountsDownFromTheCodeSent(data) {
        const view = createTemporaryObject(data.flow.component, testCase)
        const timer = part(view, "resendTimer")
        compare(timer.interval, 1000)
        verify(timer.repeat)
        verify(!timer.triggeredOnStart)
        verify(!timer.running)
        compare(view.resendCooldown, 0)
        part(view, "emailField").text = data.flow.email
        const sent = Date.now()
        mouseClick(part(view, "sendCodeButton"))
        settleAuth()
        const link = part(view, "resendLink")
        compare(view.resendCooldown, 60)
        verify(timer.running)
        compare(link.text, "Resend in 60s")
        verify(!link.active)
        verify(Qt.colorEqual(link.color, "#66768f"))
        compare(findChild(link, "linkArea").cursorShape, Qt.ArrowCursor)
        // No tick at the start: the first comes a whole beat later (a
        // coarse timer may fire a little early, never a tenth).
        tryCompare(view, "resendCooldown", 59, 2000 * testTimeFactor)
        verify(Date.now() - sent >= 900, "the first tick came after " + (Date.now() - sent) + " ms")
        tick(view, 58)
        compare(link.text, "Resend in 1s")
        mouseClick(link)
        settleAuth()
        compare(panel.requestCount("/v1/common/send_code"), 1)
        tick(view, 1)
        compare(view.resendCooldown, 0)
        verify(!timer.running)
        compare(link.text, "Resend Code")
        verify(link.active)
        verify(Qt.colorEqual(link.color, "#1f5fd5"))
        compare(findChild(link, "linkArea").cursorShape, Qt.PointingHandCursor)
        tick(view, 1)
        compare(view.resendCooldown, 0)
        Translations.setLanguagePreference("zh")
        view.resendCooldown = 42
        compare(link.text, "42 秒后重发")
    }

    function test_aNewCodeSentDoesNotRestartTheBeat_data() { return bothFlows() }

    function test_aNewCodeSentDoesNotRestartTheBeat(data) {
        const view = openAt(data.flow, "code")
        const timer = part(view, "resendTimer")
        tryCompare(view, "resendCooldown", 59, 2000 * testTimeFactor)
        tick(view, 22)
        compare(view.resendCooldown, 37)
        part(view, "errorText").text = "An error"
        // The timer runs on through the new code: stopped or started again,
        // it would change its running state and begin a new beat.
        const restarts = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"runningChanged\" }",
                                                  testCase)
        restarts.target = timer
        data.flow.codeSent()
        compare(view.resendCooldown, 60)
        compare(part(view, "errorText").text, "")
        verify(timer.running)
        compare(restarts.count, 0)
        tryCompare(view, "resendCooldown", 59, 2000 * testTimeFactor)
    }

    function test_resend_data() {
        return bothFlows([{tag: "accepted", fault: null}, {tag: "refused", fault: "User does not exist", key: "error_user_not_found"}])
    }

    function test_resend(data) {
        const view = openAt(data.flow, "code")
        part(view, "codeField").text = "12"
        part(view, "emailField").text = "somebody-else@nuvrel.dev"
        part(view, "errorText").text = "Shown before"
        view.resendCooldown = 0
        const link = part(view, "resendLink")
        // A click beside the text, on the empty part of the row, does nothing.
        mouseClick(part(view, "resendRow"), 5, 2)
        settleAuth()
        compare(panel.requestCount("/v1/common/send_code"), 1)
        if (data.fault)
            panel.injectFault("/v1/common/send_code", {body: {code: 400, msg: data.fault}})
        let during = null
        const probe = Qt.createQmlObject("import QtQuick; Timer { interval: 5; repeat: true }", testCase)
        probe.triggered.connect(function() {
            if (panel.heldAnswerCount() === 0)
                return
            probe.stop()
            during = {state: view.flowState, sending: part(view, "sendCodeButton").visible,
                      text: part(view, "sendCodeButton").text, error: part(view, "errorText").text}
            panel.releaseHeldAnswers()
        })
        panel.injectFault("/v1/common/send_code", {held: true, times: 1,
                                                   body: data.fault ? {code: 400, msg: data.fault}
                                                                    : {code: 200, msg: "success", data: {status: true}}})
        probe.start()
        mouseClick(link)
        settleAuth()
        probe.destroy()
        compare(during.state, 1)
        compare(during.sending, true)
        compare(during.text, "Sending...")
        compare(during.error, "Shown before")
        const sent = panel.requests("/v1/common/send_code").map(r => JSON.parse(r.body))
        compare(sent[1].email, data.flow.email)
        if (data.fault) {
            compare(view.flowState, 0)
            compare(part(view, "errorText").text, Translations.t(data.key))
            compare(view.resendCooldown, 0)
            verify(part(view, "sendCodeButton").enabled)
        } else {
            compare(view.flowState, 2)
            compare(part(view, "errorText").text, "")
            compare(view.resendCooldown, 60)
            compare(part(view, "codeField").text, "12")
        }
    }

    function test_aReadyLinkWaitsWhileARequestRuns_data() { return bothFlows() }

    function test_aReadyLinkWaitsWhileARequestRuns(data) {
        const view = openAt(data.flow, "code")
        view.resendCooldown = 0
        part(view, "codeField").text = "000000"
        const link = part(view, "resendLink")
        let during = null
        const probe = Qt.createQmlObject("import QtQuick; Timer { interval: 5; repeat: true }", testCase)
        probe.triggered.connect(function() {
            if (panel.heldAnswerCount() === 0)
                return
            probe.stop()
            during = {active: link.active, text: link.text, color: link.color.toString(),
                      cursor: findChild(link, "linkArea").cursorShape}
            mouseClick(link)
            panel.releaseHeldAnswers()
        })
        panel.injectFault("/v1/common/check_verification_code", {held: true, times: 1,
                                                                   body: {code: 200, msg: "success", data: {status: false}}})
        probe.start()
        mouseClick(part(view, "verifyButton"))
        settleAuth()
        probe.destroy()
        compare(during.active, false)
        compare(during.text, "Resend Code")
        compare(during.color, "#66768f")
        compare(during.cursor, Qt.ArrowCursor)
        compare(panel.requestCount("/v1/common/send_code"), 1)
    }

    function test_codeField_data() { return bothFlows() }

    function test_codeField(data) {
        const view = openAt(data.flow, "code")
        const field = part(view, "codeField")
        compare(field.maximumLength, 6)
        compare(field.inputMethodHints & Qt.ImhDigitsOnly, Qt.ImhDigitsOnly)
        verify(!part(view, "verifyButton").enabled)
        field.forceActiveFocus()
        keyClick(Qt.Key_Return)
        settleAuth()
        compare(panel.requestCount("/v1/common/check_verification_code"), 0)
        field.insert(0, "12ab 5678")
        compare(field.text, "12ab 5")
        keyClick(Qt.Key_Return)
        settleAuth()
        compare(panel.requestCount("/v1/common/check_verification_code"), 1)
        compare(JSON.parse(panel.requests("/v1/common/check_verification_code")[0].body).code, "12ab 5")
        compare(part(view, "codePrompt").text, "Code sent to " + data.flow.email)
    }

    function test_theTwoCooldownsRunApart() {
        const register = openAt(flows[0], "code")
        const reset = createTemporaryObject(resetComponent, testCase)
        compare(reset.resendCooldown, 0)
        tick(register, 10)
        part(reset, "emailField").text = flows[1].email
        mouseClick(part(reset, "sendCodeButton"))
        settleAuth()
        compare(register.resendCooldown, 50)
        compare(reset.resendCooldown, 60)
    }

    // --- New password ---

    // A password takes only the 93 printable ASCII characters other than the
    // space and the backquote; anything else stays as typed, is named in a
    // notice, and keeps the submit button disabled: what is sent is always
    // what was typed.
    function test_refusedCharactersStayAsTypedAndAreShown_data() {
        let allowed = ""
        for (let code = 0x21; code < 0x7f; ++code) {
            if (code !== 0x60)
                allowed += String.fromCharCode(code)
        }
        return bothFlows([
            {tag: "a space", text: "pass word1", refused: true},
            {tag: "a backquote", text: "pass`word1", refused: true},
            {tag: "an accented letter", text: "passw\u00f6rd1", refused: true},
            {tag: "a Chinese character", text: "\u4e2dpassword1", refused: true},
            {tag: "a non-breaking space", text: "pass\u00a0word1", refused: true},
            {tag: "a full-width letter", text: "\uff41password1", refused: true},
            {tag: "a tab", text: "pass\tword1", refused: true},
            {tag: "a line break", text: "password1\n", refused: true},
            {tag: "every allowed character", text: allowed.slice(0, 64), refused: false},
            {tag: "the later allowed ones", text: allowed.slice(20, 84), refused: false}
        ])
    }

    function test_refusedCharactersStayAsTypedAndAreShown(data) {
        const view = openAt(data.flow, "password")
        const password = part(view, "passwordField")
        const notice = part(view, "passwordCharacterError")
        verify(!notice.visible)
        compare(notice.text, "Spaces, backquotes and non-ASCII characters are not allowed")
        password.insert(0, data.text)
        part(view, "confirmPasswordField").insert(0, data.text)
        compare(password.text, data.text)
        compare(part(view, "confirmPasswordField").text, data.text)
        compare(notice.visible, data.refused)
        compare(view.passwordHasValidCharacters(), !data.refused)
        compare(part(view, data.flow.submitButton).enabled, !data.refused)
        part(view, "confirmPasswordField").forceActiveFocus()
        keyClick(Qt.Key_Return)
        settleAuth()
        if (data.refused) {
            compare(panel.requestCount(data.flow.submitPath), 0)
            Translations.setLanguagePreference("zh")
            compare(notice.text, "不能包含空格、反引号或非 ASCII 字符")
            // Taking the character out is all it needs.
            password.text = "Password1"
            verify(!notice.visible)
        } else {
            compare(JSON.parse(panel.requests(data.flow.submitPath)[0].body).password, data.text)
        }
    }

    function test_typedSpacesAndBackquotesStay_data() { return bothFlows() }

    function test_typedSpacesAndBackquotesStay(data) {
        const view = openAt(data.flow, "password")
        const field = part(view, "passwordField")
        field.forceActiveFocus()
        for (const key of [Qt.Key_A, Qt.Key_Space, Qt.Key_QuoteLeft, Qt.Key_1])
            keyClick(key)
            settleAuth()
        compare(field.text, "a `1")
        verify(part(view, "passwordCharacterError").visible)
        // At most 64: a 65th character is refused, a long paste cut.
        field.text = ""
        field.insert(0, "A1" + "b".repeat(70))
        compare(field.length, 64)
        field.cursorPosition = 64
        keyClick(Qt.Key_C)
        settleAuth()
        compare(field.length, 64)
        verify(!part(view, "passwordCharacterError").visible)
    }

    function test_rules_data() {
        const rows = [
            {tag: "empty", text: "", length: false, letter: false, number: false, valid: false},
            {tag: "seven", text: "abc1234", length: false, letter: true, number: true, valid: true},
            {tag: "seven letters and a digit", text: "abcdefg1", length: true, letter: true, number: true, valid: true},
            {tag: "eight letters", text: "abcdefgh", length: true, letter: true, number: false, valid: true},
            {tag: "eight digits", text: "12345678", length: true, letter: false, number: true, valid: true},
            {tag: "sixty-four", text: "A1" + "b".repeat(62), length: true, letter: true, number: true, valid: true},
            {tag: "marks", text: "Ab1!@#$%", length: true, letter: true, number: true, valid: true}
        ]
        return bothFlows(rows)
    }

    function test_rules(data) {
        const view = openAt(data.flow, "password")
        part(view, "passwordField").text = data.text
        compare(view.passwordLengthValid(), data.length)
        compare(view.passwordHasLetter(), data.letter)
        compare(view.passwordHasNumber(), data.number)
        compare(view.passwordHasValidCharacters(), data.valid)
        const all = data.length && data.letter && data.number && data.valid
        compare(view.passwordMeetsRequirements(), all)
        const rows = ["lengthRequirement", "letterRequirement", "numberRequirement"]
        const met = [data.length, data.letter, data.number]
        for (let i = 0; i < 3; ++i) {
            const mark = findChild(part(view, rows[i]), "requirementMark")
            const label = findChild(part(view, rows[i]), "requirementLabel")
            compare(mark.text, met[i] ? "\u2713" : "\u25CB", rows[i])
            verify(Qt.colorEqual(mark.color, met[i] ? view.accentDarkColor : view.mutedTextColor))
            verify(Qt.colorEqual(label.color, met[i] ? view.textColor : view.mutedTextColor))
        }
        compare(findChild(part(view, rows[0]), "requirementLabel").text, "8 to 64 characters")
        // The confirmation plays no part in the checklist, but in the button.
        const button = part(view, data.flow.submitButton)
        verify(!button.enabled)
        part(view, "confirmPasswordField").text = data.text
        compare(button.enabled, all)
        compare(findChild(part(view, rows[1]), "requirementMark").text, data.letter ? "\u2713" : "\u25CB")
    }

    function test_mismatchNotice_data() {
        return bothFlows([
            {tag: "empty confirmation", password: "Abcdefg1", confirm: "", notice: false, enabled: false},
            {tag: "partly typed", password: "Abcdefg1", confirm: "Abc", notice: true, enabled: false},
            {tag: "letter case", password: "Abcdefg1", confirm: "abcdefg1", notice: true, enabled: false},
            {tag: "equal", password: "Abcdefg1", confirm: "Abcdefg1", notice: false, enabled: true},
            {tag: "equal but weak", password: "abcdefgh", confirm: "abcdefgh", notice: false, enabled: false}
        ])
    }

    function test_mismatchNotice(data) {
        const view = openAt(data.flow, "password")
        part(view, "passwordField").text = data.password
        part(view, "confirmPasswordField").text = data.confirm
        compare(part(view, "passwordMatchError").visible, data.notice)
        compare(part(view, "passwordMatchError").text, "Passwords do not match")
        compare(part(view, data.flow.submitButton).enabled, data.enabled)
        // Enter in the confirmation submits exactly when the button is enabled;
        // in the password field it never does.
        part(view, "passwordField").forceActiveFocus()
        keyClick(Qt.Key_Return)
        settleAuth()
        compare(panel.requestCount(data.flow.submitPath), 0)
        part(view, "confirmPasswordField").forceActiveFocus()
        keyClick(Qt.Key_Return)
        settleAuth()
        compare(panel.requestCount(data.flow.submitPath), data.enabled ? 1 : 0)
    }

    function test_aLaterPasswordEditBringsTheNoticeBack() {
        const view = openAt(flows[1], "password")
        part(view, "passwordField").text = "Abcdefg1"
        part(view, "confirmPasswordField").text = "Abcdefg1"
        verify(!part(view, "passwordMatchError").visible)
        part(view, "passwordField").text = "Abcdefg12"
        verify(part(view, "passwordMatchError").visible)
    }

    function test_theFieldsStayAcrossARestartedFlow_data() { return bothFlows() }

    function test_theFieldsStayAcrossARestartedFlow(data) {
        let view = openAt(data.flow, "password")
        part(view, "passwordField").text = "Abcdefg1"
        view.passwordsVisible = true
        mouseClick(part(view, "loginLink"))
        settleAuth()
        compare(view.flowState, 0)
        mouseClick(part(view, "sendCodeButton"))
        settleAuth()
        part(view, "codeField").text = data.flow.code(data.flow.email)
        mouseClick(part(view, "verifyButton"))
        settleAuth()
        compare(view.flowState, 4)
        compare(part(view, "passwordField").text, "Abcdefg1")
        verify(view.passwordsVisible)
        compare(findChild(part(view, "lengthRequirement"), "requirementMark").text, "\u2713")
    }
}
