import QtQuick
import QtQuick.Controls
import appclient

// What the two e-mailed-code views share at their root: the address the
// code went to, the resend cooldown, one show/hide flag for both password
// fields, the password rules and the steps the flow state selects. The flow
// itself lives in `auth`; each view binds flowState to its state there.
AuthView {
    id: flowView

    readonly property color mutedTextColor: Theme.authMutedTextColor
    readonly property int metaFontSize: 12

    // The e-mail field's text at the last send-code click: the code step,
    // the resend and the final request all use it.
    property string pendingEmail: ""
    property bool passwordsVisible: false
    property int resendCooldown: 0
    readonly property int resendCooldownSeconds: 60
    readonly property int minPasswordLength: 8
    readonly property int maxPasswordLength: 64

    // The numbers of the flow states in `auth`.
    readonly property int stateIdle: 0
    readonly property int stateSendingCode: 1
    readonly property int stateCodeSent: 2
    readonly property int stateVerifyingCode: 3
    readonly property int stateCodeVerified: 4
    readonly property int stateCompleted: 6

    property int flowState: stateIdle
    readonly property bool showingEmailStep: flowState === stateIdle || flowState === stateSendingCode
    readonly property bool showingCodeStep: flowState === stateCodeSent || flowState === stateVerifyingCode
    readonly property bool showingPasswordStep: flowState >= stateCodeVerified && flowState < stateCompleted

    // The view's address and code fields, its new password and its confirmation.
    property TextField emailField
    property TextField codeField
    property TextField passwordField
    property TextField confirmPasswordField
    // Every field besides the passwords that holds what a user typed
    // (address, code, the registration's invite code): the next user of the
    // window finds none of it.
    property list<TextField> userFields

    signal navigateToLogin()

    firstField: showingEmailStep ? emailField : showingCodeStep ? codeField
              : showingPasswordStep ? passwordField : null

    // Another step shows: its first field takes the focus the step before
    // gave up (typed digits land in the code field), unless the user has
    // taken the focus out of the view meanwhile.
    onFirstFieldChanged: {
        if (made && visible && KeyPolicy.unused(Window.window, flowView))
            focusFirstField(KeyPolicy.byKeys(Window.window))
    }
    // The first step shown when the view is made is no change of step.
    property bool made: false
    Component.onCompleted: made = true

    function passwordLengthValid() {
        const length = passwordField.text.length
        return length >= minPasswordLength && length <= maxPasswordLength
    }

    function passwordHasLetter() {
        return /[A-Za-z]/.test(passwordField.text)
    }

    function passwordHasNumber() {
        return /[0-9]/.test(passwordField.text)
    }

    function passwordHasValidCharacters() {
        return /^[A-Za-z0-9!@#$%^&*()_+\-=\[\]{};':"\\|,.<>\/?~]+$/.test(passwordField.text)
    }

    function passwordMeetsRequirements() {
        return passwordLengthValid() && passwordHasLetter() && passwordHasNumber()
            && passwordHasValidCharacters()
    }

    // A code was sent: a new wait before the next resend. A timer already
    // running keeps its beat.
    function startResendCooldown() {
        resendCooldown = resendCooldownSeconds
    }

    // Passwords do not outlive their use: gone after the flow's success and
    // whenever it starts over, kept across failures.
    function forgetPasswords() {
        passwordField.text = ""
        confirmPasswordField.text = ""
        passwordsVisible = false
    }

    Timer {
        id: resendTimer
        objectName: "resendTimer"
        interval: 1000
        repeat: true
        triggeredOnStart: false
        running: flowView.resendCooldown > 0
        onTriggered: flowView.resendCooldown = Math.max(0, flowView.resendCooldown - 1)
    }

    function forgetUserFields() {
        for (let i = 0; i < userFields.length; ++i)
            userFields[i].text = ""
    }

    // Every opening of the view and every change of sign-in start the flow
    // over at the e-mail step: nothing typed, sent or said for an earlier
    // try shows again, least of all to another account. A request still
    // under way keeps its step and address: its answer is on its way.
    function startOver() {
        clearErrors()
        forgetUserFields()
        forgetPasswords()
        if (auth.isLoading)
            return
        restartFlowInAuth()
        pendingEmail = ""
        resendCooldown = 0
    }

    onVisibleChanged: {
        if (visible && !auth.isLoading)
            startOver()
    }

    Connections {
        target: auth
        function onIsLoggedInChanged() { flowView.startOver() }
    }
}
