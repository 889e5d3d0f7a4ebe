import QtQuick
import QtTest
import appclient
import "../../harness/signIn.js" as SignIn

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

    // Payment icons come from the update page: the stand-in's own.
    function initTestCase() {
        versionChecker.checkMinimumSupportedVersion()
        tryCompare(versionChecker, "canUseApp", true, 5000)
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
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        tryCompare(frame, "authPage", "")
        // The stand-in forgets every token, and the password no longer works.
        panel.reset()
        panel.injectFault("/v1/auth/login", {body: {msg: "User password error"}})
        signInChanges.clear()

        roads[data.road]()
        tryVerify(() => !auth.isLoggedIn, 10000)
        compare(panel.requestCount("/v1/auth/login"), 1)
        compare(auth.signOutReason.panelText, "User password error")
        compare(auth.signOutReason.key, "error_invalid_credentials")
        tryCompare(frame, "authPage", "login")

        for (const road in roads)
            roads[road]()
        findChild(frame, "subscriptionsPage").manualRefreshSubscriptions()
        verify(panel.passAMoment())
        compare(panel.requestCount("/v1/auth/login"), 1)
        compare(signInChanges.count, 1)
    }

    // A sign-in the panel turns away without refusing the password: the
    // session stays, but the password is not sent again, whatever asks,
    // until the user's "Try again" on the connection page, which sends it
    // once more and loads the list.
    function test_turnedAwayOnceUntilTheUserAsks() {
        const frame = createTemporaryObject(frameComponent, testCase)
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        tryCompare(frame, "authPage", "")
        const page = findChild(frame, "subscriptionsPage")
        signInChanges.clear()
        panel.reset()
        panel.injectFault("/v1/auth/login", {body: {msg: "Service under maintenance"}})

        for (const road in roads)
            roads[road]()
        // The page's own first load may still come (its deferred start):
        // it too is turned away before "Try Again" is used.
        tryVerify(() => page.subscriptionListUnavailable && !subscribeHandler.isLoading && !store.isLoading
                  && !page.showingSubscriptionLoadingState, 10000)
        verify(panel.passAMoment())
        compare(panel.requestCount("/v1/auth/login"), 1)
        verify(auth.isLoggedIn)
        verify(!auth.signOutReason.isFailure)

        panel.clearFaults()
        const tryAgain = findChild(page, "emptyNodeSelectorArea")
        compare(findChild(page, "emptyNodeSelectorLabel").text, "Try Again")
        waitForRendering(tryAgain)
        mouseClick(tryAgain)
        tryVerify(() => subscribeHandler.hasFetchedNodes, 10000)
        compare(panel.requestCount("/v1/auth/login"), 2)
        compare(signInChanges.count, 0)
    }

    // The same on the other pages whose load can fail: their "Try again" is
    // the user asking, which lets the password go once more for the page's
    // own load.
    // Payment icons still on their way when the stand-in is reset fail
    // loudly: a case ends once its page's checkout drawer has them.
    function waitForPaymentIcons(sectionPage, drawerName) {
        const drawer = findChild(sectionPage, drawerName)
        tryVerify(() => {
            for (let i = 0; i < store.paymentMethodNames.length; ++i) {
                const icon = findChild(findChild(drawer.contentItem, "paymentButton" + i), "paymentIcon")
                if (icon.status === Image.Loading)
                    return false
            }
            return true
        }, 10000)
    }

    function test_tryAgainLetsTheRenewalGo_data() {
        return [
            {tag: "store", section: 1, page: "storePage", note: "storeLoadFailedNote", drawer: "purchaseDrawer",
             loaded: () => store.hasStoreData},
            {tag: "rewards", section: 3, page: "rewardPage", note: "rewardLoadFailedNote",
             drawer: "redeemCheckoutDrawer", loaded: () => auth.hasUserInfo && store.hasStoreSubscriptions},
            {tag: "announcements", section: 5, page: "announcementPage", note: "announcementLoadFailedNote",
             loaded: () => announcement.pageAnnouncementCount > 0}
        ]
    }

    function test_tryAgainLetsTheRenewalGo(data) {
        const login = "/v1/auth/login"
        const frame = createTemporaryObject(frameComponent, testCase)
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        tryCompare(frame, "authPage", "")
        signInChanges.clear()
        panel.reset()
        panel.injectFault(login, {body: {msg: "Service under maintenance"}})

        frame.currentSection = data.section
        tryVerify(() => findChild(frame, data.page) !== null)
        const note = findChild(findChild(frame, data.page), data.note)
        tryVerify(() => note.visible && !store.isLoading, 10000)
        // A renewal was turned away (the page's own, or the store's); the
        // next loads nobody asked for again send no password.
        for (let i = 0; i < 2; ++i) {
            store.refreshStoreData()
            tryVerify(() => !store.isLoading, 10000)
        }
        compare(panel.requestCount(login), 1)

        panel.clearFaults()
        waitForRendering(note)
        mouseClick(findChild(note, "retryButton"))
        tryVerify(data.loaded, 10000)
        tryVerify(() => !note.visible, 10000)
        compare(panel.requestCount(login), 2)
        compare(signInChanges.count, 0)
        if (data.drawer)
            waitForPaymentIcons(findChild(frame, data.page), data.drawer)
    }
}
