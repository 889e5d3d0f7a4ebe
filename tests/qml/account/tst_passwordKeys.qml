import QtQuick
import QtTest
import appclient

// The password fields and their eyes by keys, in the three views: Tab goes
// from field to field and the eyes come after the fields, Shift+Tab walks
// the same way back; what is typed after a Tab lands in the field the focus
// went to; Space, Return and Enter on an eye show or hide the passwords and
// no key typed there reaches a field; the one ring that shows is on the
// control with the keys, and an eye's ring lies on its eye wherever the
// layout moves it.
TestCase {
    id: testCase
    name: "PasswordKeys"
    when: windowShown
    visible: true
    width: 400
    height: 760

    Component {
        id: loginComponent
        LoginView {
            width: testCase.width
            height: testCase.height
        }
    }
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

    readonly property string newcomer: "keys@nuvrel.dev"

    // Each view at its passwords, with what the form needs to offer its
    // button; `order` is its Tab order from the first field on, an eye named
    // by its field; `visible` reads whether the passwords show.
    readonly property var signIn: ({
        tag: "sign-in", component: loginComponent, visible: view => view.passwordVisible,
        fields: ["passwordField"],
        order: ["emailField", "passwordField", "eye of passwordField", "forgotLink", "loginButton",
                "registerLink"],
        reach: function(view) {
            part(view, "emailField").text = panel.demoEmail
        }
    })
    readonly property var registration: ({
        tag: "registration", component: registerComponent, visible: view => view.passwordsVisible,
        fields: ["passwordField", "confirmPasswordField", "inviteCodeField"],
        order: ["passwordField", "confirmPasswordField", "inviteCodeField", "eye of passwordField",
                "eye of confirmPasswordField", "createButton", "loginLink"],
        reach: function(view) {
            auth.sendVerificationCode(newcomer)
            settleAuth()
            auth.verifyCode(newcomer, panel.registrationCode(newcomer))
            settleAuth()
        }
    })
    readonly property var passwordReset: ({
        tag: "password reset", component: resetComponent, visible: view => view.passwordsVisible,
        fields: ["passwordField", "confirmPasswordField"],
        order: ["passwordField", "confirmPasswordField", "eye of passwordField", "eye of confirmPasswordField",
                "resetButton", "loginLink"],
        reach: function(view) {
            auth.sendPasswordResetCode(panel.demoEmail)
            settleAuth()
            auth.verifyPasswordResetCode(panel.demoEmail, panel.resetCode(panel.demoEmail))
            settleAuth()
        }
    })

    function views(rows) {
        const table = []
        for (const view of [signIn, registration, passwordReset]) {
            for (const row of (rows || [{tag: "view"}]))
                table.push(Object.assign({}, row, {tag: view.tag + ": " + row.tag, view: view}))
        }
        return table
    }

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

    function part(view, name) {
        const found = findChild(view, name)
        verify(found, "no " + name)
        return found
    }

    // Every item under `root` named `name`.
    function all(root, name) {
        const found = []
        const walk = function(item) {
            if (item.objectName === name)
                found.push(item)
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(root)
        return found
    }

    function eyeKeyOf(view, fieldName) {
        const keys = all(view, "visibilityKey").filter(key => key.field === part(view, fieldName))
        compare(keys.length, 1, "the keys of the eye of " + fieldName)
        return keys[0]
    }

    // The view at its passwords, the focus by keys on its first field.
    function open(entry) {
        const view = createTemporaryObject(entry.component, testCase)
        entry.reach(view)
        // The step just shown is laid out at its next frame.
        waitForRendering(view)
        part(view, entry.order[0]).forceActiveFocus(Qt.TabFocusReason)
        return view
    }

    function focusName(view) {
        const item = testCase.Window.activeFocusItem
        if (!item)
            return "nothing"
        if (item.objectName === "visibilityKey")
            return "eye of " + item.field.objectName
        return item.objectName !== "" ? item.objectName : String(item)
    }

    function sceneRect(item) {
        return item.mapToItem(null, 0, 0, item.width, item.height)
    }

    // The one ring that shows in the view is the focused control's, and an
    // eye's keys lie on the eye itself; a text field shows its focus by its
    // own border and no ring shows.
    function verifyRingOnFocus(view, step) {
        const item = testCase.Window.activeFocusItem
        const shown = all(view, "focusRing").filter(ring => ring.visible)
        if (item.cursorPosition !== undefined) {
            compare(shown.length, 0, step + ": a ring shows beside the field with the keys")
            return
        }
        compare(shown.length, 1, step + ": one ring shows")
        compare(shown[0].parent, item, step + ": the ring is on the control with the keys")
        if (item.objectName === "visibilityKey")
            compare(sceneRect(item), sceneRect(item.field.eye), step + ": the eye's keys lie on the eye")
    }

    function test_tabOrder_data() {
        return views()
    }

    function test_tabOrder(data) {
        const entry = data.view
        const view = open(entry)
        for (const name of entry.fields)
            part(view, name).text = "Keyed-pass1"
        const order = entry.order
        compare(focusName(view), order[0])
        for (let i = 1; i < order.length; ++i) {
            keyClick(Qt.Key_Tab)
            compare(focusName(view), order[i], "Tab " + i)
            verifyRingOnFocus(view, "Tab " + i)
        }
        for (let i = order.length - 2; i >= 0; --i) {
            keyClick(Qt.Key_Backtab)
            compare(focusName(view), order[i], "Shift+Tab back to " + order[i])
            verifyRingOnFocus(view, "Shift+Tab back to " + order[i])
        }
    }

    // Typed as people type a form: each text, then Tab to the next field.
    function test_typingAfterTabLandsInTheNextField_data() {
        return views()
    }

    function test_typingAfterTabLandsInTheNextField(data) {
        const entry = data.view
        const view = open(entry)
        const fields = entry.order.slice(0, entry.order.indexOf(entry.fields[entry.fields.length - 1]) + 1)
        const typed = {emailField: "typed@nuvrel.dev", passwordField: "First-1", confirmPasswordField: "Second-2",
                       inviteCodeField: "NUV8"}
        if (entry === signIn)
            part(view, "emailField").text = ""
        for (let i = 0; i < fields.length; ++i) {
            if (i > 0)
                keyClick(Qt.Key_Tab)
            for (const character of typed[fields[i]])
                keyClick(character)
        }
        for (const name of fields)
            compare(part(view, name).text, typed[name], name)
        // The next Tab goes to the first eye, where typing changes nothing.
        keyClick(Qt.Key_Tab)
        compare(focusName(view), "eye of passwordField")
        keyClick("z")
        for (const name of fields)
            compare(part(view, name).text, typed[name], name + " after typing on the eye")
    }

    // On each eye: Space, Return and Enter each switch the passwords, once
    // per press, and type nothing; no other key changes a field or moves
    // the focus off the eye.
    function test_keysOnAnEye_data() {
        const rows = [
            {tag: "letters and digits", keys: [["x"], ["Q"], ["7"]]},
            {tag: "erasing", keys: [[Qt.Key_Backspace], [Qt.Key_Home], [Qt.Key_Delete], [Qt.Key_End],
                                    [Qt.Key_Backspace]]},
            {tag: "all selected, then erased", keys: [["a", Qt.ControlModifier], [Qt.Key_Backspace]]},
            {tag: "cut", keys: [["a", Qt.ControlModifier], ["x", Qt.ControlModifier]]}
        ]
        return views(rows)
    }

    function test_keysOnAnEye(data) {
        const entry = data.view
        const view = open(entry)
        const names = entry.order.filter(name => name.indexOf("eye of ") !== 0)
                                 .filter(name => part(view, name).cursorPosition !== undefined)
        const texts = {}
        for (const name of names) {
            part(view, name).text = "Keyed-pass1"
            texts[name] = "Keyed-pass1"
        }
        for (const fieldName of entry.fields.filter(name => name !== "inviteCodeField")) {
            const eyeKey = eyeKeyOf(view, fieldName)
            const step = "eye of " + fieldName
            while (!eyeKey.activeFocus && focusName(view) !== entry.order[entry.order.length - 1])
                keyClick(Qt.Key_Tab)
            verify(eyeKey.activeFocus, step + " reached by Tab")
            verifyRingOnFocus(view, step)
            let shown = entry.visible(view)
            for (const key of [Qt.Key_Space, Qt.Key_Return, Qt.Key_Enter]) {
                keyClick(key)
                shown = !shown
                compare(entry.visible(view), shown, step + ": key " + key + " switches the passwords")
                compare(part(view, fieldName).echoMode, shown ? TextInput.Normal : TextInput.Password)
            }
            for (const key of data.keys)
                keyClick(key[0], key[1] || Qt.NoModifier)
            verify(eyeKey.activeFocus, step + ": the keys stay on the eye")
            compare(entry.visible(view), shown, step + ": " + data.tag + " switch nothing")
            for (const name of names)
                compare(part(view, name).text, texts[name], step + ": " + data.tag + " reach " + name)
        }
    }

    // The eyes' keys follow their eyes as the layout moves them: the notice
    // of a refused character opens between the two passwords.
    function test_theEyesKeysFollowTheLayout_data() {
        return [{tag: "registration", view: registration}, {tag: "password reset", view: passwordReset}]
    }

    function test_theEyesKeysFollowTheLayout(data) {
        const view = open(data.view)
        const confirmEye = eyeKeyOf(view, "confirmPasswordField")
        const before = sceneRect(confirmEye).y
        part(view, "passwordField").text = "with space 1"
        tryVerify(() => part(view, "passwordCharacterErrorBox").visible)
        waitForRendering(view)
        verify(sceneRect(confirmEye).y > before, "the confirmation moved down")
        for (const fieldName of ["passwordField", "confirmPasswordField"])
            compare(sceneRect(eyeKeyOf(view, fieldName)), sceneRect(part(view, fieldName).eye), fieldName)
    }
}
