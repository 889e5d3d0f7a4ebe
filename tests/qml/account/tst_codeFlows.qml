import QtQuick
import QtTest
import appclient
import "../harness/signIn.js" as SignIn

// The registration and password-reset views, case by case over both, with
// the real `auth` against the panel stand-in: which step each flow state
// shows, what goes to `auth`, what each event clears or keeps, and the
// full roads.
TestCase {
    id: testCase
    name: "CodeFlows"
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

    readonly property string newcomer: "newcomer@nuvrel.dev"
    readonly property string sendPath: "/v1/common/send_code"
    readonly property string checkPath: "/v1/common/check_verification_code"

    // What differs between the two flows, as the tests drive them.
    readonly property var registration: ({
        tag: "registration", component: registerComponent, email: newcomer,
        state: () => auth.registrationState,
        code: email => panel.registrationCode(email),
        submitPath: "/v1/auth/register", submitButton: "createButton",
        submitText: "Create Account", submitBusyText: "Creating Account...",
        restart: () => auth.resetRegistrationState(),
        succeeded: "registrationSucceeded",
        // The sign-in the registration makes starts its flow over.
        finalState: 0, finalStep: "sendCodeButton"
    })
    readonly property var passwordReset: ({
        tag: "password reset", component: resetComponent, email: "demo@nuvrel.dev",
        state: () => auth.passwordResetState,
        code: email => panel.resetCode(email),
        submitPath: "/v1/auth/reset", submitButton: "resetButton",
        submitText: "Reset Password", submitBusyText: "Resetting...",
        restart: () => auth.resetPasswordResetState(),
        succeeded: "passwordResetSucceeded",
        finalState: 6, finalStep: "successText"
    })

    // Account requests settle after the call that makes them: waits until
    // none is under way (at once when none started).
    function settleAuth() {
        tryCompare(auth, "isLoading", false)
    }

    function flows() {
        return [registration, passwordReset]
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

    // A spy on a published object is let go of before it is destroyed: the
    // object's signal would still reach it after its test.
    property var spies: []

    function cleanup() {
        panel.clearFaults()
        for (const spy of spies)
            spy.target = null
        spies = []
    }

    function part(view, name) {
        const found = findChild(view, name)
        verify(found, "no " + name)
        return found
    }

    function type(field, text) {
        field.forceActiveFocus()
        field.insert(field.cursorPosition, text)
    }

    function bodies(path) {
        return panel.requests(path).map(r => JSON.parse(r.body))
    }

    function spyOn(target, signalName) {
        const spy = createTemporaryQmlObject("import QtTest; SignalSpy {}", testCase)
        spy.target = target
        spy.signalName = signalName
        spies = spies.concat([spy])
        return spy
    }

    // The view of a flow, walked by clicks to the step asked for.
    function openAt(flow, step) {
        const view = createTemporaryObject(flow.component, testCase)
        if (step === "email")
            return view
        type(part(view, "emailField"), flow.email)
        mouseClick(part(view, "sendCodeButton"))
        settleAuth()
        compare(flow.state(), 2)
        if (step === "code")
            return view
        type(part(view, "codeField"), flow.code(flow.email))
        mouseClick(part(view, "verifyButton"))
        settleAuth()
        compare(flow.state(), 4)
        return view
    }

    // Runs `check` once while a request that the stand-in holds is waiting,
    // then lets it end: `start` makes the request.
    function whileWaiting(path, answer, start, check) {
        panel.injectFault(path, Object.assign({held: true, times: 1}, answer))
        start()
        tryVerify(function() { return panel.heldAnswerCount() === 1 }, 5000 * testTimeFactor,
                  "the stand-in holds the answer")
        verify(auth.isLoading, "the request settled before the check")
        check()
        panel.releaseHeldAnswers()
        settleAuth()
    }

    function typeKeys(text) {
        for (const character of text)
            keyClick(character)
        settleAuth()
    }

    // Nothing out of sight holds keyboard focus, nor would get it back when
    // shown or enabled again.
    function verifyNoHiddenFocus(view) {
        const holders = []
        const walk = function(item) {
            if (!item.visible && (item.focus || item.activeFocus))
                holders.push(item.objectName !== "" ? item.objectName : String(item))
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(view)
        compare(holders, [])
    }

    function shownSteps(view) {
        const shown = []
        for (const name of ["sendCodeButton", "codeField", "passwordField", "successText"]) {
            if (findChild(view, name) && findChild(view, name).visible)
                shown.push(name)
        }
        return shown.join(" ")
    }

    function bothFlows(rows) {
        const table = []
        for (const flow of flows()) {
            for (const row of rows)
                table.push(Object.assign({}, row, {tag: flow.tag + ": " + row.tag, flow: flow}))
        }
        return table
    }

    // --- Steps by state ---

    function test_stepsFollowTheSettledStates_data() {
        return bothFlows([{tag: "idle", step: "email", state: 0, shown: "sendCodeButton"},
                          {tag: "code sent", step: "code", state: 2, shown: "codeField"},
                          {tag: "code verified", step: "password", state: 4, shown: "passwordField"}])
    }

    function test_stepsFollowTheSettledStates(data) {
        const view = openAt(data.flow, data.step)
        compare(data.flow.state(), data.state)
        compare(view.flowState, data.state)
        tryVerify(() => shownSteps(view) === data.shown)
        verify(part(view, "loginLink").visible)
    }

    function test_busyStepsWhileRequestsRun_data() {
        return bothFlows([
            {tag: "sending a code", step: "email", state: 1, shown: "sendCodeButton", button: "sendCodeButton",
             busyText: "Sending...", path: "sendPath", answer: {body: {code: 200, msg: "success", data: {status: true}}},
             act: view => mouseClick(part(view, "sendCodeButton"))},
            {tag: "checking the code", step: "code", state: 3, shown: "codeField", button: "verifyButton",
             busyText: "Verifying...", path: "checkPath", answer: {body: {code: 200, msg: "success", data: {status: false}}},
             act: view => mouseClick(part(view, "verifyButton"))},
            {tag: "the final request", step: "password", state: 5, shown: "passwordField", button: "submit",
             path: "submit", answer: {body: {code: 200, msg: "Refused for the test"}},
             act: (view, flow) => mouseClick(part(view, flow.submitButton))}
        ])
    }

    function test_busyStepsWhileRequestsRun(data) {
        const view = openAt(data.flow, data.step)
        part(view, "emailField").text = data.flow.email
        part(view, "codeField").text = "123456"
        part(view, "passwordField").text = "Abcdefg1"
        part(view, "confirmPasswordField").text = "Abcdefg1"
        const buttonName = data.button === "submit" ? data.flow.submitButton : data.button
        const path = data.path === "submit" ? data.flow.submitPath : testCase[data.path]
        const seen = {}
        whileWaiting(path, data.answer, () => data.act(view, data.flow), function() {
            seen.state = view.flowState
            seen.shown = shownSteps(view)
            seen.buttonEnabled = part(view, buttonName).enabled
            seen.text = part(view, buttonName).text
            seen.indicator = findChild(part(view, buttonName), "busyIndicator").visible
            seen.fieldsEnabled = ["emailField", "codeField", "passwordField", "confirmPasswordField",
                                  "inviteCodeField"].filter(n => findChild(view, n) && findChild(view, n).enabled)
            seen.eyeEnabled = findChild(part(view, "passwordField"), "visibilityToggle").enabled
            seen.resendActive = part(view, "resendLink").active
            seen.footerEnabled = findChild(part(view, "loginLink"), "linkArea").enabled
        })
        compare(seen.state, data.state)
        compare(seen.shown, data.shown)
        compare(seen.buttonEnabled, false)
        compare(seen.text, data.busyText || data.flow.submitBusyText)
        compare(seen.indicator, true)
        compare(seen.fieldsEnabled, [])
        compare(seen.eyeEnabled, false)
        compare(seen.resendActive, false)
        compare(seen.footerEnabled, true)
    }

    // A finished reset shows its notice alone; a finished registration has
    // signed its user in, which starts the flow over.
    function test_afterTheLastStep_data() {
        return bothFlows([{tag: "completed"}])
    }

    function test_afterTheLastStep(data) {
        const view = openAt(data.flow, "password")
        type(part(view, "passwordField"), "Abcdefg1")
        type(part(view, "confirmPasswordField"), "Abcdefg1")
        mouseClick(part(view, data.flow.submitButton))
        settleAuth()
        compare(data.flow.state(), data.flow.finalState)
        tryVerify(() => shownSteps(view) === data.flow.finalStep)
        verify(!part(view, "errorText").visible)
        verify(part(view, "loginLink").visible)
        if (data.flow === passwordReset)
            compare(part(view, "successText").text,
                    "Password reset successfully. You can now log in with your new password.")
    }

    // --- The full roads ---

    function test_fullRegistrationSignsTheNewUserIn() {
        const view = createTemporaryObject(registerComponent, testCase)
        const succeeded = spyOn(auth, "registrationSucceeded")
        type(part(view, "emailField"), newcomer)
        mouseClick(part(view, "sendCodeButton"))
        settleAuth()
        compare(part(view, "codePrompt").text, "Code sent to " + newcomer)
        compare(view.resendCooldown, 60)
        type(part(view, "codeField"), "000000")
        mouseClick(part(view, "verifyButton"))
        settleAuth()
        compare(part(view, "errorText").text, Translations.t("error_invalid_code"))
        part(view, "codeField").text = panel.registrationCode(newcomer)
        part(view, "codeField").forceActiveFocus()
        keyClick(Qt.Key_Return)
        settleAuth()
        compare(auth.registrationState, 4)
        verify(!part(view, "errorText").visible)
        type(part(view, "passwordField"), "Newcomer123")
        type(part(view, "inviteCodeField"), "NUVDEMO8")
        type(part(view, "confirmPasswordField"), "Newcomer123")
        verify(part(view, "createButton").enabled)
        verify(part(view, "confirmPasswordField").activeFocus)
        keyClick(Qt.Key_Enter)
        settleAuth()
        compare(succeeded.count, 1)
        verify(auth.isLoggedIn)
        compare(auth.userEmail, newcomer)
        // The sign-in it made starts the flow over: the password is gone
        // with its use, and what else was typed with it.
        compare(auth.registrationState, 0)
        for (const name of ["passwordField", "confirmPasswordField", "inviteCodeField", "emailField", "codeField"])
            compare(part(view, name).text, "", name)
        compare(view.pendingEmail, "")
        // The new account signs in with its password.
        auth.logout()
        verify(SignIn.signIn(testCase, auth, newcomer, "Newcomer123"))
    }

    function test_fullResetChangesThePassword() {
        const view = createTemporaryObject(resetComponent, testCase)
        const email = panel.demoEmail
        type(part(view, "emailField"), email)
        mouseClick(part(view, "sendCodeButton"))
        settleAuth()
        type(part(view, "codeField"), panel.resetCode(email))
        mouseClick(part(view, "verifyButton"))
        settleAuth()
        type(part(view, "passwordField"), "Brand-new-9")
        type(part(view, "confirmPasswordField"), "Brand-new-9")
        view.passwordsVisible = true
        mouseClick(part(view, "resetButton"))
        settleAuth()
        compare(auth.passwordResetState, 6)
        verify(part(view, "successText").visible)
        compare(part(view, "passwordField").text, "")
        compare(part(view, "confirmPasswordField").text, "")
        verify(!view.passwordsVisible)
        verify(!SignIn.signIn(testCase, auth, email, panel.demoPassword))
        verify(SignIn.signIn(testCase, auth, email, "Brand-new-9"))
    }

    // --- What goes to auth ---

    function test_callsCarryWhatWasTyped_data() {
        return bothFlows([{tag: "untrimmed"}])
    }

    function test_callsCarryWhatWasTyped(data) {
        const view = createTemporaryObject(data.flow.component, testCase)
        const typed = "  " + data.flow.email + " "
        // The stand-in knows accounts by their address as given.
        if (data.flow === passwordReset)
            panel.addAccount(typed, "Old-password1")
        type(part(view, "emailField"), typed)
        mouseClick(part(view, "sendCodeButton"))
        settleAuth()
        compare(bodies(sendPath)[0].email, typed)
        compare(view.pendingEmail, typed)
        // Later edits of the e-mail field change nothing that follows.
        part(view, "emailField").text = "other@nuvrel.dev"
        type(part(view, "codeField"), "12 4a")
        mouseClick(part(view, "verifyButton"))
        settleAuth()
        compare(bodies(checkPath)[0].account, typed)
        compare(bodies(checkPath)[0].code, "12 4a")
        // The resend goes to the address of the code step.
        view.resendCooldown = 0
        mouseClick(part(view, "resendLink"))
        settleAuth()
        compare(bodies(sendPath)[1].email, typed)
        // On to the last step with a code the stand-in knows.
        part(view, "codeField").text = data.flow.code(typed)
        mouseClick(part(view, "verifyButton"))
        settleAuth()
        compare(data.flow.state(), 4)
        type(part(view, "passwordField"), "Abcdefg1")
        type(part(view, "confirmPasswordField"), "Abcdefg1")
        if (data.flow === registration)
            type(part(view, "inviteCodeField"), " NUVDEMO8 ")
        // The step just shown is laid out before the click aims at it.
        waitForRendering(view)
        mouseClick(part(view, data.flow.submitButton))
        settleAuth()
        const submitted = bodies(data.flow.submitPath)[0]
        compare(submitted.email, typed)
        compare(submitted.password, "Abcdefg1")
        if (data.flow === registration)
            compare(submitted.invite, " NUVDEMO8 ")
    }

    function test_anEmptyInviteCodeIsLeftOut() {
        const view = openAt(registration, "password")
        type(part(view, "passwordField"), "Abcdefg1")
        type(part(view, "confirmPasswordField"), "Abcdefg1")
        mouseClick(part(view, "createButton"))
        settleAuth()
        verify(!bodies("/v1/auth/register")[0].hasOwnProperty("invite"))
        verify(auth.isLoggedIn)
    }

    function test_enterInTheEmailFieldSendsWhenTheButtonWould_data() {
        return bothFlows([{tag: "enter"}])
    }

    function test_enterInTheEmailFieldSendsWhenTheButtonWould(data) {
        const view = createTemporaryObject(data.flow.component, testCase)
        part(view, "emailField").forceActiveFocus()
        keyClick(Qt.Key_Return)
        settleAuth()
        compare(panel.requestCount(sendPath), 0)
        type(part(view, "emailField"), " ")
        verify(part(view, "sendCodeButton").enabled)
        keyClick(Qt.Key_Enter)
        settleAuth()
        compare(bodies(sendPath).map(body => body.email), [" "])
    }

    // --- The keyboard ---

    // A flow from end to end with the keyboard: Tab into the first step,
    // type, submit; each next step takes the focus on its first field.
    // Whichever way a step was submitted, once it hides Space, Backspace and
    // Return reach nothing in it: no send past the cooldown, no second check
    // of the code; they reach the field in view, and send nothing from it.
    function test_keysReachOnlyTheStepInView_data() {
        const rows = []
        for (const submit of ["Return", "click"])
            rows.push({tag: "submitted by " + submit, submit: submit})
        return bothFlows(rows)
    }

    function test_keysReachOnlyTheStepInView(data) {
        const flow = data.flow
        const view = createTemporaryObject(flow.component, testCase)
        const submit = function(button) {
            if (data.submit === "click")
                mouseClick(part(view, button))
            else
                keyClick(Qt.Key_Return)
            settleAuth()
        }
        const pressStrayKeys = function() {
            for (const key of [Qt.Key_Space, Qt.Key_Backspace, Qt.Key_Return])
                keyClick(key)
                settleAuth()
        }
        verifyNoHiddenFocus(view)
        verify(!part(view, "emailField").activeFocus, "no field has focus when the view is shown")

        keyClick(Qt.Key_Tab)
        settleAuth()
        verify(part(view, "emailField").activeFocus)
        typeKeys(flow.email)
        submit("sendCodeButton")
        compare(flow.state(), 2)
        verifyNoHiddenFocus(view)
        pressStrayKeys()
        compare(panel.requestCount(sendPath), 1)
        compare(part(view, "resendLink").text, "Resend in 60s")

        verify(part(view, "codeField").activeFocus, "the code step takes the focus")
        typeKeys(flow.code(flow.email))
        submit("verifyButton")
        compare(flow.state(), 4)
        verifyNoHiddenFocus(view)
        pressStrayKeys()
        compare(panel.requestCount(checkPath), 1)
        compare(part(view, "codeField").text, flow.code(flow.email))
        compare(flow.state(), 4)

        verify(part(view, "passwordField").activeFocus, "the password step takes the focus")
        typeKeys("Keyed-pass1")
        // Field to field: the eyes come after the fields.
        keyClick(Qt.Key_Tab)
        settleAuth()
        verify(part(view, "confirmPasswordField").activeFocus)
        typeKeys("Keyed-pass1")
        if (flow === registration) {
            // Return in the invite code submits too.
            keyClick(Qt.Key_Tab)
            settleAuth()
            verify(part(view, "inviteCodeField").activeFocus)
            typeKeys("NUVDEMO8")
        }
        submit(flow.submitButton)
        compare(flow.state(), flow.finalState)
        verifyNoHiddenFocus(view)
        pressStrayKeys()
        compare(panel.requestCount(flow.submitPath), 1)
        compare(bodies(flow.submitPath)[0].password, "Keyed-pass1")
    }

    // A view that hides takes its focus with it: keys typed while another
    // view shows land nowhere in it.
    function test_aHiddenViewKeepsNoFocus_data() {
        return bothFlows([{tag: "hidden"}])
    }

    function test_aHiddenViewKeepsNoFocus(data) {
        const view = createTemporaryObject(data.flow.component, testCase)
        const field = part(view, "emailField")
        type(field, "typed")
        view.visible = false
        verifyNoHiddenFocus(view)
        typeKeys("xy")
        keyClick(Qt.Key_Return)
        settleAuth()
        compare(field.text, "typed")
        compare(panel.requestCount(sendPath), 0)
        view.visible = true
        verify(!field.activeFocus)
    }

    // --- What clears and what stays ---

    function test_failuresShowTranslatedAndKeepTheForm_data() {
        return bothFlows([
            {tag: "code refused", step: "email", fault: sendPath, msg: "User already exists", state: 0,
             key: "error_email_taken"},
            {tag: "code rejected", step: "code", fault: checkPath, msg: "", state: 2, key: "error_invalid_code"},
            {tag: "final request refused", step: "password", fault: "submit", msg: "A reason of the panel's own",
             state: 4, words: "A reason of the panel's own"}
        ])
    }

    function test_failuresShowTranslatedAndKeepTheForm(data) {
        const view = openAt(data.flow, data.step)
        part(view, "emailField").text = data.flow.email
        part(view, "codeField").text = "123456"
        if (data.step === "password") {
            type(part(view, "passwordField"), "Abcdefg1")
            type(part(view, "confirmPasswordField"), "Abcdefg1")
            view.passwordsVisible = true
        }
        const path = data.fault === "submit" ? data.flow.submitPath : data.fault
        panel.injectFault(path, {body: {code: 400, msg: data.msg, data: {status: false}}})
        Translations.setLanguagePreference("zh")
        const button = {email: "sendCodeButton", code: "verifyButton", password: data.flow.submitButton}[data.step]
        mouseClick(part(view, button))
        settleAuth()
        compare(data.flow.state(), data.state)
        const shown = data.key ? Translations.t(data.key) : data.words
        compare(part(view, "errorText").text, shown)
        verify(part(view, "errorText").visible)
        // It keeps the language it arrived in.
        Translations.setLanguagePreference("en")
        compare(part(view, "errorText").text, shown)
        compare(part(view, "codeField").text, "123456")
        compare(part(view, "emailField").text, data.flow.email)
        if (data.step === "password") {
            compare(part(view, "passwordField").text, "Abcdefg1")
            compare(part(view, "confirmPasswordField").text, "Abcdefg1")
            verify(view.passwordsVisible)
            verify(part(view, data.flow.submitButton).enabled)
        }
    }

    function test_clearingRules_data() {
        const rows = [
            {tag: "send-code click", step: "email", act: function(v) {
                part(v, "emailField").text = "nobody"
                whileWaiting(sendPath, {body: {code: 200, msg: "Refused"}},
                             () => mouseClick(part(v, "sendCodeButton")),
                             () => compare(part(v, "errorText").text, "")) },
             error: "Refused"},
            {tag: "submit click", step: "password", act: function(v, flow) {
                part(v, "passwordField").text = "Abcdefg1"
                part(v, "confirmPasswordField").text = "Abcdefg1"
                whileWaiting(flow.submitPath, {body: {code: 200, msg: "Refused"}},
                             () => mouseClick(part(v, flow.submitButton)),
                             () => compare(part(v, "errorText").text, "")) },
             error: "Refused"},
            {tag: "confirm click", step: "code", act: function(v) {
                part(v, "codeField").text = "1"
                whileWaiting(checkPath, {body: {code: 200, msg: "success", data: {status: true}}},
                             () => mouseClick(part(v, "verifyButton")),
                             () => compare(part(v, "errorText").text, "")) },
             error: ""},
            {tag: "resend click", step: "code", act: function(v) {
                v.resendCooldown = 0
                panel.injectFault(sendPath, {body: {code: 400, msg: "Refused"}})
                mouseClick(part(v, "resendLink")) },
             error: "Refused"},
            {tag: "resend click, accepted", step: "code", act: function(v) {
                v.resendCooldown = 0
                mouseClick(part(v, "resendLink")) },
             error: ""},
            {tag: "footer click", step: "code", act: v => mouseClick(part(v, "loginLink")), error: "kept"},
            {tag: "code typed", step: "code", act: v => type(part(v, "codeField"), "1"), error: ""},
            {tag: "e-mail typed", step: "email", act: v => type(part(v, "emailField"), "x"), error: ""},
            {tag: "password typed", step: "password", act: v => type(part(v, "passwordField"), "x"), error: ""},
            {tag: "confirmation typed", step: "password", act: v => type(part(v, "confirmPasswordField"), "x"),
             error: ""},
            {tag: "hidden", step: "code", act: function(v) { v.visible = false }, error: "kept"},
            {tag: "hidden and shown", step: "code", act: function(v) { v.visible = false; v.visible = true },
             error: ""},
            {tag: "signed in elsewhere", step: "code",
             act: () => verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword)), error: ""}
        ]
        return bothFlows(rows)
    }

    function test_clearingRules(data) {
        const view = openAt(data.flow, data.step)
        part(view, "errorText").text = "kept"
        data.act(view, data.flow)
        settleAuth()
        compare(part(view, "errorText").text, data.error)
    }

    // Every change of sign-in and every new opening start the flow over
    // at the e-mail step: nothing typed, sent or said for the last try is
    // left. Leaving without coming back, the footer link and a restart of
    // the flow in auth keep the view as it was.
    function test_startingOver_data() {
        const hideAndShow = function(view) { view.visible = false; view.visible = true }
        return bothFlows([
            {tag: "signed out", act: () => auth.logout(), startsOver: true},
            {tag: "signed in elsewhere",
             act: () => verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword)), startsOver: true},
            {tag: "opened again", act: hideAndShow, startsOver: true},
            {tag: "footer link", act: v => mouseClick(part(v, "loginLink")), startsOver: false},
            {tag: "view hidden", act: function(v) { v.visible = false }, startsOver: false},
            {tag: "flow restarted", act: (v, flow) => flow.restart(), startsOver: false}
        ])
    }

    function test_startingOver(data) {
        const view = openAt(data.flow, "password")
        type(part(view, "passwordField"), "Abcdefg1")
        type(part(view, "confirmPasswordField"), "Abcdefg2")
        if (data.flow === registration)
            type(part(view, "inviteCodeField"), "NUVDEMO8")
        part(view, "codeField").text = "654321"
        view.passwordsVisible = true
        part(view, "errorText").text = "An error"
        const cooldown = view.resendCooldown
        data.act(view, data.flow)
        const gone = data.startsOver
        compare(part(view, "passwordField").text, gone ? "" : "Abcdefg1")
        compare(part(view, "confirmPasswordField").text, gone ? "" : "Abcdefg2")
        compare(view.passwordsVisible, !gone)
        compare(part(view, "emailField").text, gone ? "" : data.flow.email)
        compare(part(view, "codeField").text, gone ? "" : "654321")
        if (data.flow === registration)
            compare(part(view, "inviteCodeField").text, gone ? "" : "NUVDEMO8")
        compare(view.pendingEmail, gone ? "" : data.flow.email)
        compare(part(view, "errorText").text, gone ? "" : "An error")
        if (gone) {
            compare(data.flow.state(), 0)
            compare(view.resendCooldown, 0)
        } else {
            verify(view.resendCooldown > 0 && view.resendCooldown <= cooldown)
        }
    }

    // Whatever step or outcome the last opening left, the next one shows
    // the e-mail step, empty; a finished reset is not shown again, to the
    // same user or the next.
    function test_openingAnew_data() {
        const hideAndShow = function(view) { view.visible = false; view.visible = true }
        const finishReset = function(view) {
            type(part(view, "passwordField"), "Abcdefg1")
            type(part(view, "confirmPasswordField"), "Abcdefg1")
            mouseClick(part(view, "resetButton"))
            settleAuth()
            compare(auth.passwordResetState, 6)
        }
        const rows = [
            {tag: "at rest", step: "email", act: hideAndShow},
            {tag: "a code sent", step: "code", act: hideAndShow},
            {tag: "a code refused", step: "code", act: function(view) {
                part(view, "codeField").text = "000000"
                mouseClick(part(view, "verifyButton"))
                settleAuth()
                verify(part(view, "errorText").visible)
                hideAndShow(view)
            }},
            {tag: "at the last step", step: "password", act: hideAndShow}
        ]
        return bothFlows(rows).concat([
            {tag: "finished reset, opened again", flow: passwordReset, step: "password",
             act: function(view) { finishReset(view); hideAndShow(view) }},
            {tag: "finished reset, signed in", flow: passwordReset, step: "password",
             act: function(view) {
                 finishReset(view)
                 verify(SignIn.signIn(testCase, auth, panel.demoEmail, "Abcdefg1"))
             }},
            {tag: "finished reset, signed out", flow: passwordReset, step: "password",
             act: function(view) { finishReset(view); auth.logout() }}
        ])
    }

    function test_openingAnew(data) {
        const view = openAt(data.flow, data.step)
        part(view, "emailField").text = data.flow.email
        data.act(view)
        compare(data.flow.state(), 0)
        compare(part(view, "emailField").text, "")
        compare(part(view, "errorText").text, "")
        compare(view.resendCooldown, 0)
        verify(!findChild(view, "successText") || !findChild(view, "successText").visible)
        tryVerify(() => shownSteps(view) === "sendCodeButton")
        verify(part(view, "sendCodeButton").visible)
    }

    // A view opened again while its own request is still on its way keeps
    // that request's step and address: the answer lands as it would have.
    function test_reopenedWhileItsRequestRuns_data() {
        return bothFlows([{tag: "code on its way"}])
    }

    function test_reopenedWhileItsRequestRuns(data) {
        const view = createTemporaryObject(data.flow.component, testCase)
        type(part(view, "emailField"), data.flow.email)
        whileWaiting(sendPath, {body: {code: 200, msg: "success", data: {status: true}}},
                     () => mouseClick(part(view, "sendCodeButton")), function() {
            view.visible = false
            view.visible = true
        })
        compare(data.flow.state(), 2)
        compare(view.pendingEmail, data.flow.email)
        compare(part(view, "codePrompt").text, "Code sent to " + data.flow.email)
        compare(view.resendCooldown, 60)
    }

    function test_aSignInChangeStartsBothFlowsOver_data() {
        return [
            {tag: "signed out", act: () => auth.logout()},
            {tag: "signed in", act: () => verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))}
        ]
    }

    function test_aSignInChangeStartsBothFlowsOver(data) {
        const register = openAt(registration, "code")
        const reset = openAt(passwordReset, "code")
        data.act()
        for (const view of [register, reset]) {
            compare(view.flowState, 0)
            compare(view.pendingEmail, "")
            compare(view.resendCooldown, 0)
            compare(part(view, "emailField").text, "")
            tryVerify(() => shownSteps(view) === "sendCodeButton")
        }
    }

    function test_footerRestartsTheFlowBeforeLeaving_data() {
        return bothFlows([{tag: "footer"}])
    }

    function test_footerRestartsTheFlowBeforeLeaving(data) {
        const view = openAt(data.flow, "code")
        part(view, "codeField").text = "1234"
        let stateAtSignal = -1
        view.navigateToLogin.connect(() => stateAtSignal = data.flow.state())
        mouseClick(part(view, "loginLink"), 3, 3)
        settleAuth()
        compare(stateAtSignal, 0)
        compare(part(view, "codeField").text, "1234")
        compare(part(view, "emailField").text, data.flow.email)
        verify(view.resendCooldown > 0)
        // A new code can be asked for at once from the e-mail step.
        verify(part(view, "sendCodeButton").enabled)
    }

    // A registration whose answer is lost and whose account cannot be
    // checked is named in the notice look, never beside a failure, with
    // Check Again, which signs in with what was sent and never registers
    // again; the keys stay on it through each press.
    function test_registrationOfUnknownOutcome_data() {
        return [{tag: "light", dark: false}, {tag: "dark", dark: true}]
    }
    function test_registrationOfUnknownOutcome(data) {
        Theme.darkMode = data.dark
        const view = openAt(registration, "password")
        part(view, "passwordField").text = "Nuvrel-2026"
        part(view, "confirmPasswordField").text = "Nuvrel-2026"
        panel.dropAfterActing("/v1/auth/register", 1)
        panel.injectFault("/v1/auth/login", {status: 502, body: "<html>bad gateway</html>", contentType: "text/html"})
        mouseClick(part(view, "createButton"))
        settleAuth()
        compare(auth.registrationState, 7)
        const note = part(view, "heldRegistrationNote")
        tryCompare(note, "visible", true)
        compare(part(view, "errorText").text, "")

        const button = part(note, "heldChangeCheckButton")
        part(view, "loginLink").forceActiveFocus()
        keyClick(Qt.Key_Backtab)
        tryVerify(() => button.activeFocus, 1000, "Check Again takes the keys")
        for (let press = 0; press < 2; ++press) {
            const tries = panel.requestCount("/v1/auth/login")
            keyClick(Qt.Key_Return)
            tryVerify(() => panel.requestCount("/v1/auth/login") === tries + 1 && !auth.isLoading)
            compare(auth.registrationState, 7)
            verify(button.activeFocus, "the keys stay on Check Again")
        }
        compare(panel.requestCount("/v1/auth/register"), 1)

        panel.clearFaults()
        keyClick(Qt.Key_Return)
        tryCompare(auth, "isLoggedIn", true)
        compare(panel.requestCount("/v1/auth/register"), 1)
        Theme.darkMode = false
    }

    // Going back while a step's answer is on its way: the busy state goes,
    // and the late answer moves the flow nowhere.
    function test_goingBackDropsTheLateAnswer_data() {
        return flows()
    }
    function test_goingBackDropsTheLateAnswer(flow) {
        const view = createTemporaryObject(flow.component, testCase)
        type(part(view, "emailField"), flow.email)
        panel.injectFault(sendPath, {held: true, times: 1})
        mouseClick(part(view, "sendCodeButton"))
        tryVerify(() => panel.heldAnswerCount() === 1)
        verify(auth.isLoading)
        part(view, "loginLink").activated()
        compare(auth.isLoading, false)
        compare(flow.state(), 0)
        panel.releaseHeldAnswers()
        tryVerify(() => panel.heldAnswerCount() === 0 && panel.requestsInFlight(sendPath) === 0)
        compare(flow.state(), 0)
        verify(!auth.isLoading)
        verify(part(view, "sendCodeButton").visible)
    }
}
