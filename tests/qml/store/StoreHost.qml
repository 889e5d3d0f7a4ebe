import QtQuick
import appclient
import "localPanel.js" as LocalPanel
import "../harness/signIn.js" as SignIn

// A store page filling a test window, signed in to the stand-in's demo
// account with the store data loaded and every row's preview in, plus the
// lookups the store cases share.
Item {
    id: host

    property alias page: storePage
    property var drawer: null
    // Why the last sign-in failed, for the failure's message.
    property string loginFailure: ""

    anchors.fill: parent

    StorePage {
        id: storePage
        anchors.fill: parent
    }

    Connections {
        target: auth
        function onLoginFailed(failure) { host.loginFailure = failure.key + failure.panelText }
    }

    Component.onCompleted: {
        for (let i = 0; i < storePage.data.length; ++i) {
            if (storePage.data[i].objectName === "purchaseDrawer")
                drawer = storePage.data[i]
        }
    }

    // Signs in afresh (previews and lists are per sign-in) and shows the
    // page once the data is in.
    function signInAndShow(testCase) {
        panel.reset()
        urlRecorder.clear()
        LocalPanel.useLocalUpdatePage(testCase)
        host.loginFailure = ""
        testCase.verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword),
                        "signed in " + host.loginFailure)
        store.refreshStoreData()
        testCase.tryVerify(() => store.hasStoreData && !store.isLoading, 10000)
        storePage.active = true
        waitForPreviews(testCase)
    }

    function waitForPreviews(testCase) {
        testCase.tryVerify(() => {
            const items = storePage.catalogPlanOptions
            return items.length > 0 && items.every(item => storePage.planItemHasOrderPreview(item))
        }, 10000, "every row has its preview")
    }

    function row(testCase, index) {
        const found = testCase.findChild(storePage, "planRow" + index)
        testCase.verify(found, "row " + index)
        return found
    }

    function rowText(testCase, index, name) {
        return testCase.findChild(row(testCase, index), name).text
    }

    // Clicks a row and waits for its preview in the open drawer.
    function pickRow(testCase, index) {
        testCase.mouseClick(row(testCase, index))
        testCase.tryVerify(() => drawer.opened)
        testCase.tryCompare(storePage, "previewLoading", false)
    }

    function drawerPart(testCase, name) {
        const found = testCase.findChild(drawer.contentItem, name)
        testCase.verify(found, name)
        return found
    }

    function overlayPart(testCase, name) {
        const layer = testCase.findChild(storePage.Window.window.contentItem, "paymentOverlayLayer")
        return name ? testCase.findChild(layer, name) : layer
    }
}
