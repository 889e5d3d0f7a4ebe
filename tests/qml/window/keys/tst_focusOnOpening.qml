import QtQuick
import QtTest
import appclient
import "../../harness"

// Where the keyboard focus goes when something opens or closes by keys:
// the sign-in view on its Email field, each step of a code flow on its first
// field, the redemption sheet on its first control, the store on its first
// control after "Return to Store", a message box on its button, and the node
// button again once the picker it opened goes. Each road by Return and by
// Space, in both themes.
WindowKeysCase {
    id: testCase
    name: "FocusOnOpening"

    function keys_data() {
        return [
            {tag: "Return", key: Qt.Key_Return, dark: false},
            {tag: "Space", key: Qt.Key_Space, dark: true}
        ]
    }

    function start(data) {
        Theme.darkMode = data.dark
        openWindow()
    }

    function verifyFocusOn(name, step) {
        tryVerify(() => window.activeFocusItem && window.activeFocusItem.objectName === name, 5000,
                  step + ": the focus is on " + name + ", not on " + nameOf(window.activeFocusItem))
        verifyFocusShows(step)
    }

    // --- The sign-in view ---

    function test_theSignInViewFromTheMenu_data() { return keys_data() }
    function test_theSignInViewFromTheMenu(data) {
        start(data)
        tabTo("menuButton")
        keyClick(data.key)
        tryCompare(part("menuOverlay"), "x", 0)
        tabTo("profileBlock")
        keyClick(data.key)
        compare(frame().authPage, "login")
        menuSlidOut()
        verifyFocusOn("emailField", "the menu gone")
        keyClick(Qt.Key_A)
        compare(findChild(part("loginView"), "emailField").text, "a")
    }

    function test_theSignInViewFromThePowerButton_data() { return keys_data() }
    function test_theSignInViewFromThePowerButton(data) {
        start(data)
        tabTo("emptyPowerButton")
        keyClick(data.key)
        compare(frame().authPage, "login")
        verifyFocusOn("emailField", "the view open")
    }

    // --- The steps of registration and password reset ---

    // From the sign-in view by keys to the view, the address, the code and
    // the password: each step takes the focus on its first field, and what
    // is typed lands there.
    function test_eachStepOfACodeFlowTakesTheFocus_data() {
        return [
            {tag: "registration, Return", link: "registerLink", view: "registerView", key: Qt.Key_Return,
             dark: false, code: email => panel.registrationCode(email), email: "steps.return@example.com"},
            {tag: "registration, Space", link: "registerLink", view: "registerView", key: Qt.Key_Space,
             dark: true, code: email => panel.registrationCode(email), email: "steps.space@example.com"},
            {tag: "reset, Return", link: "forgotLink", view: "resetPasswordView", key: Qt.Key_Return,
             dark: true, code: email => panel.resetCode(email), email: panel.demoEmail},
            {tag: "reset, Space", link: "forgotLink", view: "resetPasswordView", key: Qt.Key_Space,
             dark: false, code: email => panel.resetCode(email), email: panel.demoEmail}
        ]
    }

    function test_eachStepOfACodeFlowTakesTheFocus(data) {
        start(data)
        tabTo("emptyPowerButton")
        keyClick(Qt.Key_Space)
        verifyFocusOn("emailField", "sign-in")
        tabTo(data.link)
        keyClick(data.key)
        const view = part(data.view)
        tryVerify(() => view.visible)
        verifyFocusOn("emailField", "the address step")
        const emailField = findChild(view, "emailField")
        verify(emailField.activeFocus, "the view's own address field")
        keyClick(Qt.Key_X)
        emailField.text = data.email
        if (data.key === Qt.Key_Space)
            tabTo("sendCodeButton")
        keyClick(data.key)
        tryVerify(() => view.showingCodeStep && !auth.isLoading, 10000, "the code is sent")
        verifyFocusOn("codeField", "the code step")
        const code = data.code(data.email)
        verify(code.length > 0)
        for (const digit of code)
            keyClick(digit)
        compare(findChild(view, "codeField").text, code, "typed digits land in the code field")
        if (data.key === Qt.Key_Space)
            tabTo("verifyButton")
        keyClick(data.key)
        tryVerify(() => view.showingPasswordStep && !auth.isLoading, 10000, "the code is taken")
        verifyFocusOn("passwordField", "the password step")
        keyClick(Qt.Key_B)
        compare(view.passwordField.text, "b")
    }

    // --- Sheets and layers ---

    function test_theRedemptionSheetOpensOnItsFirstControl_data() { return keys_data() }
    function test_theRedemptionSheetOpensOnItsFirstControl(data) {
        start(data)
        signIn()
        const page = openSection("rewardButton", "rewardPage")
        tryVerify(() => auth.hasUserInfo && store.hasStoreSubscriptions && findChild(page, "redeemButton").enabled,
                  10000, "the rewards are read")
        waitForRendering(page)
        const button = tabTo("redeemButton")
        keyClick(data.key)
        const drawer = part("redeemCheckoutDrawer")
        tryCompare(drawer, "opened", true)
        verify(contains(popupItem(drawer), window.activeFocusItem), "the focus is in the sheet")
        verifyFocusOn("submitButton", "the sheet open")
        keyClick(Qt.Key_Escape)
        tryCompare(drawer, "visible", false)
        verify(button.activeFocus, "the redeem button has the focus back")
    }

    // Bought by keys, left waiting by "Return to Store": the store's first
    // control has the focus, shown.
    function test_returnToStoreGivesTheStoreTheFocus_data() { return keys_data() }
    function test_returnToStoreGivesTheStoreTheFocus(data) {
        start(data)
        signIn()
        const page = openSection("storeButton", "storePage")
        tryVerify(() => store.hasStoreData && page.catalogPlanOptions.length > 0, 10000)
        tabTo("planRow0")
        keyClick(data.key)
        const drawer = part("purchaseDrawer")
        tryCompare(drawer, "opened", true)
        tryVerify(() => !page.previewLoading)
        tabTo("submitButton")
        keyClick(data.key)
        tryCompare(page, "paymentState", "waiting", 10000)
        tabTo("paymentReturnButton")
        keyClick(data.key)
        tryVerify(() => !part("paymentOverlayLayer").visible)
        verifyFocusOn("planRow0", "back in the store")
        keyClick(Qt.Key_Tab)
        verifyFocusIn(window.contentItem, "the next Tab")
    }

    // --- Message boxes ---

    // "Link not opened" from the update blocker's Download, and "Different
    // subscription" as the node picker asks for it: the box opens on its
    // button, which closes it.
    function test_aMessageBoxOpensOnItsButton_data() {
        return [
            {tag: "link not opened, Return", key: Qt.Key_Return, dark: false, open: function() {
                openBlockedWindow()
                tabTo("downloadButton")
                urlRecorder.failing = true
                keyClick(Qt.Key_Return)
            }},
            {tag: "different subscription, Space", key: Qt.Key_Space, dark: true, open: function() {
                openWindow()
                signIn()
                tabTo("nodeSelectorButton")
                keyClick(Qt.Key_Space)
                part("subscriptionsPage").showMessage(Translations.t("different_subscription"),
                                                      Translations.t("different_subscription_msg"))
            }}
        ]
    }

    function test_aMessageBoxOpensOnItsButton(data) {
        Theme.darkMode = data.dark
        data.open()
        const dialog = window.windowLayers().messageDialog
        tryCompare(dialog, "opened", true)
        verifyFocusOn("messageOkButton", "the box open")
        keyClick(data.key)
        tryCompare(dialog, "visible", false)
    }

    // --- The node picker ---

    // Opened by either key, left by Escape or its back button: the node
    // button has the focus back.
    function test_theNodePickerGivesTheFocusBack_data() {
        return [
            {tag: "Return, Escape", key: Qt.Key_Return, leave: Qt.Key_Escape, dark: false},
            {tag: "Return, back", key: Qt.Key_Return, leave: Qt.Key_Return, dark: true},
            {tag: "Space, Escape", key: Qt.Key_Space, leave: Qt.Key_Escape, dark: true},
            {tag: "Space, back", key: Qt.Key_Space, leave: Qt.Key_Space, dark: false}
        ]
    }

    function test_theNodePickerGivesTheFocusBack(data) {
        start(data)
        signIn()
        const button = tabTo("nodeSelectorButton")
        keyClick(data.key)
        const page = part("subscriptionsPage")
        verify(page.nodePickerOpen)
        verifyFocusOn("nodePickerBackButton", "the picker open")
        keyClick(data.leave)
        verify(!page.nodePickerOpen)
        verify(button.activeFocus, "the node button has the focus back, not " + nameOf(window.activeFocusItem))
        verifyFocusShows("the picker closed")
    }
}
