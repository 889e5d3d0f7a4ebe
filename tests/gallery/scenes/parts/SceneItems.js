.pragma library

// The first item of that object name under item, itself included.
function named(item, name) {
    if (item.objectName === name)
        return item
    for (let i = 0; i < item.children.length; ++i) {
        const found = named(item.children[i], name)
        if (found)
            return found
    }
    return null
}

// The first object of that name under item, animations and other objects
// that are not items included.
function namedObject(item, name) {
    if (item.objectName === name)
        return item
    for (let i = 0; i < item.resources.length; ++i) {
        if (item.resources[i].objectName === name)
            return item.resources[i]
    }
    for (let i = 0; i < item.children.length; ++i) {
        const found = namedObject(item.children[i], name)
        if (found)
            return found
    }
    return null
}

// Signs in and runs `then` once the answer is in (at once when that account
// is signed in already): the sign-in answers later.
function signIn(auth, email, password, then) {
    if (auth.isLoggedIn && auth.userEmail === email) {
        if (then)
            then()
        return
    }
    const answered = () => {
        auth.loginSucceeded.disconnect(answered)
        auth.loginFailed.disconnect(answered)
        if (then)
            then()
    }
    auth.loginSucceeded.connect(answered)
    auth.loginFailed.connect(answered)
    auth.login(email, password)
}
