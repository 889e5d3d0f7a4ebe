import QtQuick
import QtTest
import appclient

// A password changed on the web: the panel refuses the token, then the saved
// password. Whichever call asked for the renewal, the session ends once and
// the refused password is never sent again, however the user goes on:
// list loads, store calls, ticket calls, the user facts, pulls.
TestCase {
    id: testCase
    name: "RefusedPassword"
    visible: true
    when: windowShown
    width: 400
    height: 760

    Component {
        id: frameComponent
        MainView {
            width: 400
            height: 760
        }
    }

    SignalSpy {
        id: signInChanges
        target: auth
        signalName: "isLoggedInChanged"
    }

    function cleanup() {
        auth.logout()
        panel.reset()
    }

    // Every call that may renew a refused token.
    readonly property var roads: ({
        "list load": () => subscribeHandler.fetchNodes(),
        "store call": () => store.ensureStoreData(),
        "ticket list": () => ticket.fetchTickets(1, 50, -1),
        "user facts": () => auth.refreshUserInfo()
    })

    function test_refusedOnceWhateverAsks_data() {
        return Object.keys(roads).map(road => ({tag: road, road: road}))
    }

    function test_refusedOnceWhateverAsks(data) {
        const frame = createTemporaryObject(frameComponent, testCase)
        verify(auth.login(panel.demoEmail, panel.demoPassword))
        tryCompare(frame, "authPage", "")
        // The stand-in forgets every token, and the password no longer works.
        panel.reset()
        panel.injectFault("/v1/auth/login", {body: {msg: "User password error"}})
        signInChanges.clear()

        roads[data.road]()
        tryVerify(() => !auth.isLoggedIn, 10000)
        compare(panel.requestCount("/v1/auth/login"), 1)
        compare(auth.signOutReason, "User password error")
        tryCompare(frame, "authPage", "login")

        for (const road in roads)
            roads[road]()
        findChild(frame, "subscriptionsPage").manualRefreshSubscriptions()
        wait(300)
        compare(panel.requestCount("/v1/auth/login"), 1)
        compare(signInChanges.count, 1)
    }

    // A sign-in the panel turns away without refusing the password: the
    // session stays, but the password is not sent again, whatever asks,
    // until the user's "Try again" on the connection page, which sends it
    // once more and loads the list.
    function test_turnedAwayOnceUntilTheUserAsks() {
        const frame = createTemporaryObject(frameComponent, testCase)
        verify(auth.login(panel.demoEmail, panel.demoPassword))
        tryCompare(frame, "authPage", "")
        const page = findChild(frame, "subscriptionsPage")
        signInChanges.clear()
        panel.reset()
        panel.injectFault("/v1/auth/login", {body: {msg: "Account is disabled"}})

        for (const road in roads)
            roads[road]()
        tryVerify(() => page.subscriptionListUnavailable && !subscribeHandler.isLoading && !store.isLoading, 10000)
        wait(300)
        compare(panel.requestCount("/v1/auth/login"), 1)
        verify(auth.isLoggedIn)
        compare(auth.signOutReason, "")

        panel.clearFaults()
        const tryAgain = findChild(page, "emptyNodeSelectorArea")
        compare(findChild(page, "emptyNodeSelectorLabel").text, "Try Again")
        mouseClick(tryAgain)
        tryVerify(() => subscribeHandler.hasFetchedNodes, 10000)
        compare(panel.requestCount("/v1/auth/login"), 2)
        compare(signInChanges.count, 0)
    }
}
