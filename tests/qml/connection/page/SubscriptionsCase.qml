import QtQuick
import QtTest
import appclient
import "../../harness/signIn.js" as SignIn

// What the connection page's cases share: a page in a 400 × 720 window over
// the real objects (alone, or in the section frame with its side menu), the
// demo account of the stand-in, the fake core, and a clean slate after each
// case.
TestCase {
    id: testCase

    property Item page: null
    property Item frame: null

    visible: true
    when: windowShown
    width: 400
    height: 720

    Component {
        id: pageComponent
        SubscriptionsPage {
            width: testCase.width
            height: testCase.height
        }
    }

    Component {
        id: frameComponent
        MainView {
            width: testCase.width
            height: testCase.height
        }
    }

    SignalSpy { id: loginRequestedSpy; signalName: "loginRequested" }
    SignalSpy { id: storeRequestedSpy; signalName: "openStoreRequested" }
    SignalSpy { id: messageSpy; signalName: "showMessage" }
    SignalSpy { id: progressSpy; signalName: "connectProgressRequested" }
    SignalSpy { id: flashSpy; signalName: "reconnectFlashRequested" }

    property alias loginRequests: loginRequestedSpy
    property alias storeRequests: storeRequestedSpy
    property alias messages: messageSpy
    property alias progressRequests: progressSpy
    property alias flashRequests: flashSpy

    function makePage(active) {
        page = createTemporaryObject(pageComponent, testCase, {active: active === undefined ? true : active})
        listenTo(page)
        return page
    }

    // The page as section 0 of the frame.
    function makeFrame() {
        frame = createTemporaryObject(frameComponent, testCase)
        page = child(frame, "subscriptionsPage")
        listenTo(page)
        return frame
    }

    function listenTo(target) {
        for (const spy of [loginRequestedSpy, storeRequestedSpy, messageSpy, progressSpy, flashSpy]) {
            spy.target = target
            spy.clear()
        }
    }

    function signIn(email, password) {
        verify(SignIn.signIn(testCase, auth, email || panel.demoEmail, password || panel.demoPassword))
    }

    // Signed in with the demo account and its two subscriptions shown.
    function signInWithList() {
        signIn()
        if (!page)
            makePage(true)
        page.ensureSubscriptionsLoaded()
        tryCompare(subscribeHandler, "hasFetchedNodes", true, 10000)
        tryCompare(page, "showingSubscriptionLoadingState", false)
        compare(subscribeHandler.subscriptionCount, 2)
        waitForRendering(page)
    }

    function child(item, objectName) {
        return findChild(item, objectName)
    }

    function card(index) {
        const list = child(page, "subscriptionCardsList")
        list.positionViewAtIndex(index, ListView.Beginning)
        return list.itemAtIndex(index)
    }

    function subscriptionUrl(index) {
        return String(subscribeHandler.getSubscription(index).url)
    }

    function flash() {
        return child(page, "claimFlash")
    }

    // The service's answer to a click comes once the page's work has ended
    // and the core has started or stopped.
    function settle() {
        tryVerify(() => !page.connectionBusy && page.afterCoreSettles === null && !service.busy, 20000,
                  "the page's connection work has ended")
    }

    function clickPower(cardItem) {
        mouseClick(child(cardItem, "powerMouseArea"))
        settle()
    }

    // Whether the settings file holds a pending connection, read afresh.
    function pendingKeyStored() {
        const settings = Qt.createQmlObject('import Qt.labs.settings; Settings { category: "Service" }', testCase)
        settings.fileName = appInfo.settingsFilePath
        const stored = settings.value("pendingConnectSubscription", "") !== ""
        settings.destroy()
        return stored
    }

    function cleanup() {
        if (frame)
            frame.destroy()
        else if (page)
            page.destroy()
        frame = null
        page = null
        tryCompare(service, "busy", false, 20000)
        if (service.isConnected)
            service.ToggleConnection()
        tryCompare(service, "busy", false, 20000)
        service.clearPendingConnection()
        auth.logout()
        panel.reset()
        machine.reset()
        Theme.darkMode = false
        Translations.setLanguagePreference("en")
    }
}
