// The user's sign-in as the tests make it. It answers later, so every test
// signs in here and goes on once the answer is in.
.pragma library

// Signs in and waits for loginSucceeded or loginFailed: true once signed
// in, false once refused or failed; the test fails when no answer comes.
function signIn(testCase, auth, email, password) {
    let outcome = null
    const succeeded = () => { outcome = true }
    const failed = () => { outcome = false }
    auth.loginSucceeded.connect(succeeded)
    auth.loginFailed.connect(failed)
    try {
        auth.login(email, password)
        testCase.tryVerify(() => outcome !== null, 20000, "the sign-in answered")
    } finally {
        auth.loginSucceeded.disconnect(succeeded)
        auth.loginFailed.disconnect(failed)
    }
    return outcome
}
