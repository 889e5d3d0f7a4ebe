import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// The section frame: which of the six sections is current, whether a
// sign-in view covers it, and whether the side menu is shown. It hosts the
// nine views in one stack, tells each section page when it is in use, and
// passes the pages' requests for the window's dialogs on. A view is made the
// first time it is shown and kept from then on, so only the one shown is
// made before the window's first frame.
Rectangle {
    id: mainView
    objectName: "mainContent"

    readonly property bool isMobile: Qt.platform.os === "android" || Qt.platform.os === "ios"
    readonly property color shellBackgroundColor: Theme.appBackgroundColor
    readonly property color contentPanelColor: Theme.contentBackgroundColor

    property int currentSection: 0
    property string authPage: ""
    property bool showingMenu: false

    readonly property bool menuBlockedByPayment: currentSection === 1 && storeView.item !== null
                                                 && storeView.item.paymentOverlayOpen
    readonly property bool showingAuthPage: authPage !== ""
    readonly property bool canShowStartupAnnouncement: !menuBlockedByPayment

    signal showMessage(string title, string text)
    signal announcementSelected(var item)

    color: shellBackgroundColor

    function requiresLogin(sectionIndex) {
        return sectionIndex === 1 || sectionIndex === 2 || sectionIndex === 5
    }

    function showLoginPage() {
        authPage = "login"
        showingMenu = false
    }

    function showRegisterPage() {
        authPage = "register"
        showingMenu = false
    }

    function showResetPasswordPage() {
        authPage = "reset"
        showingMenu = false
    }

    function clearAuthPage() {
        authPage = ""
    }

    function showMenuPage() {
        showingMenu = true
    }

    onShowingMenuChanged: {
        if (showingMenu)
            menuLoader.active = true
    }

    function hideMenuPage() {
        showingMenu = false
    }

    function selectMenuSection(sectionIndex) {
        if (requiresLogin(sectionIndex) && !auth.isLoggedIn)
            return
        hideMenuPage()
        // The section follows once the menu has gone, one loop turn later.
        Qt.callLater(function() {
            mainView.currentSection = sectionIndex
            mainView.clearAuthPage()
        })
    }

    function ensureCurrentSectionLoaded() {
        if (!auth.isLoggedIn || showingAuthPage)
            return
        switch (currentSection) {
        case 0:
            subscriptionsView.withView(view => view.ensureSubscriptionsLoaded())
            break
        case 1:
            storeView.withView(view => view.ensureStoreDataLoaded())
            break
        case 2:
            ticketView.withView(view => view.ensureTicketsLoaded())
            break
        case 5:
            announcementView.withView(view => view.ensureAnnouncementsLoaded())
            break
        }
    }

    function sectionActive(sectionIndex) {
        return !showingAuthPage && !showingMenu && currentSection === sectionIndex
    }

    function openStore() {
        currentSection = 1
        clearAuthPage()
    }

    // The connection service takes a running connection down with the
    // session, as after every other end of a session.
    function signOut() {
        auth.logout()
    }

    // A change of sign-in; the signal can come without one, so the value is
    // read each time.
    function followSignIn() {
        if (auth.isLoggedIn) {
            clearAuthPage()
            hideMenuPage()
            Qt.callLater(ensureCurrentSectionLoaded)
        } else {
            currentSection = 0
            hideMenuPage()
            showLoginPage()
        }
    }

    // The session set-up may have ended before the frame was made: the frame
    // takes the state it finds. A session that ended with a reason shows the
    // sign-in view, as the end itself would have.
    Component.onCompleted: {
        if (!auth.isLoggedIn && auth.signOutReason.isFailure)
            followSignIn()
        else
            Qt.callLater(ensureCurrentSectionLoaded)
    }

    Connections {
        target: auth
        function onIsLoggedInChanged() {
            mainView.followSignIn()
        }
    }

    // A view of the stack: made when it is first shown, then kept. A view
    // named by its document is not even read before then.
    component StackEntry: Loader {
        id: entry
        property url document
        // Its properties when made from the document; Qt.binding for live ones.
        property var initialProperties: ({})
        // Read from the stack's current index: Qt 6.4 never frees the
        // attached objects that StackLayout.isCurrentItem makes.
        readonly property bool current: parent !== null && parent.children[parent.currentIndex] === entry

        // Calls waiting for the view while it is being made.
        property var viewUsers: []

        function showing() {
            if (current)
                make()
        }
        function make() {
            if (document.toString() !== "" && !item)
                setSource(document, initialProperties)
            active = true
        }
        // Calls use with the view, made now if it is not yet (the stack
        // marks the current entry only when it next lays out), or once it is
        // there when the frame itself is still being built around it.
        function withView(use) {
            make()
            if (item)
                use(item)
            else
                viewUsers = viewUsers.concat([use])
        }
        // Beside the handlers the entries declare.
        Connections {
            function onLoaded() {
                const entry = target
                const users = entry.viewUsers
                entry.viewUsers = []
                for (const use of users)
                    use(entry.item)
            }
        }
        active: false
        onCurrentChanged: showing()
        Component.onCompleted: showing()
    }

    // A title of the header row, shown alone.
    component HeaderTitle: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font.pixelSize: 24
        font.weight: Theme.emphasisFontWeight
        color: Theme.textColor
        verticalAlignment: Text.AlignVCenter
    }

    Rectangle {
        id: contentPanel
        objectName: "contentPanel"
        anchors.fill: parent
        clip: true
        color: mainView.contentPanelColor

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12

            RowLayout {
                objectName: "headerRow"
                Layout.fillWidth: true
                spacing: 12

                Button {
                    id: menuButton
                    objectName: "menuButton"
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    enabled: !mainView.menuBlockedByPayment
                    hoverEnabled: true
                    opacity: enabled ? 1.0 : 0.38
                    padding: 0

                    HoverHandler {
                        enabled: menuButton.enabled
                        cursorShape: Qt.PointingHandCursor
                    }

                    background: Rectangle {
                        radius: Theme.menuItemRadius
                        color: menuButton.down || menuButton.hovered ? Theme.hoverBackgroundColor : "transparent"
                    }

                    contentItem: Item {
                        AppIcon {
                            anchors.centerIn: parent
                            source: "qrc:/icons/menu.svg"
                            tint: Theme.iconColor
                        }
                    }

                    onClicked: mainView.showMenuPage()

                    FocusRing {}
                }

                HeaderTitle {
                    visible: !mainView.showingAuthPage && mainView.currentSection === 0
                    text: Translations.t("connect")
                }
                HeaderTitle {
                    visible: !mainView.showingAuthPage && mainView.currentSection === 1
                    text: Translations.t("store")
                }
                HeaderTitle {
                    visible: !mainView.showingAuthPage && mainView.currentSection === 2
                    text: Translations.t("tickets")
                }
                HeaderTitle {
                    visible: mainView.authPage === "login"
                    text: Translations.t("login")
                }
                HeaderTitle {
                    visible: mainView.authPage === "register"
                    text: Translations.t("create_account")
                }
                HeaderTitle {
                    visible: mainView.authPage === "reset"
                    text: Translations.t("reset_password")
                }
                HeaderTitle {
                    visible: !mainView.showingAuthPage && mainView.currentSection === 3
                    text: Translations.t("rewards")
                }
                HeaderTitle {
                    visible: !mainView.showingAuthPage && mainView.currentSection === 4
                    text: Translations.t("language")
                }
                HeaderTitle {
                    visible: !mainView.showingAuthPage && mainView.currentSection === 5
                    text: Translations.t("announcement")
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Theme.dividerColor
            }

            // Over every page of the account: earlier changes could not be
            // checked.
            EarlierChangesNote {
                Layout.fillWidth: true
            }

            StackLayout {
                id: pageStack
                objectName: "pageStack"
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: mainView.authPage === "login" ? 6
                            : mainView.authPage === "register" ? 7
                            : mainView.authPage === "reset" ? 8
                            : mainView.currentSection

                StackEntry {
                    id: subscriptionsView
                    sourceComponent: SubscriptionsPage {
                        objectName: "subscriptionsPage"
                        active: mainView.sectionActive(0)
                        onShowMessage: (title, text) => mainView.showMessage(title, text)
                        onLoginRequested: mainView.showLoginPage()
                        onOpenStoreRequested: mainView.openStore()
                    }
                }

                StackEntry {
                    id: storeView
                    document: "../store/StorePage.qml"
                    initialProperties: ({
                        objectName: "storePage",
                        menuOpen: Qt.binding(() => mainView.showingMenu),
                        active: Qt.binding(() => mainView.sectionActive(1))
                    })
                }

                StackEntry {
                    id: ticketView
                    document: "../support/TicketPage.qml"
                    initialProperties: ({
                        objectName: "ticketPage",
                        active: Qt.binding(() => mainView.sectionActive(2))
                    })
                }

                StackEntry {
                    document: "../rewards/RewardPage.qml"
                    initialProperties: ({
                        objectName: "rewardPage",
                        active: Qt.binding(() => mainView.sectionActive(3))
                    })
                    onLoaded: {
                        item.loginRequested.connect(mainView.showLoginPage)
                        item.openStoreRequested.connect(mainView.openStore)
                    }
                }

                StackEntry {
                    document: "LanguagePage.qml"
                    initialProperties: ({
                        objectName: "languagePage",
                        active: Qt.binding(() => mainView.sectionActive(4))
                    })
                }

                StackEntry {
                    id: announcementView
                    document: "../support/AnnouncementPage.qml"
                    initialProperties: ({
                        objectName: "announcementPage",
                        active: Qt.binding(() => mainView.sectionActive(5))
                    })
                    onLoaded: item.announcementSelected.connect(mainView.announcementSelected)
                }

                StackEntry {
                    document: "../account/LoginView.qml"
                    initialProperties: ({objectName: "loginView"})
                    onLoaded: {
                        item.navigateToRegister.connect(mainView.showRegisterPage)
                        item.navigateToResetPassword.connect(mainView.showResetPasswordPage)
                    }
                }

                StackEntry {
                    document: "../account/RegisterView.qml"
                    initialProperties: ({objectName: "registerView"})
                    onLoaded: item.navigateToLogin.connect(mainView.showLoginPage)
                }

                StackEntry {
                    document: "../account/ResetPasswordView.qml"
                    initialProperties: ({objectName: "resetPasswordView"})
                    onLoaded: item.navigateToLogin.connect(mainView.showLoginPage)
                }
            }
        }

        // The side menu: slides in from the left over the whole panel. It
        // lies in the window's pop-up layer, above every section's drawers
        // and sheets, also one that opens while it is shown, and takes the
        // keys while shown: Tab goes round its own controls, and the closed
        // menu is out of the window's Tab order. Only the part of it in view
        // takes the pointer. Made the first time it is shown, and kept.
        Loader {
            id: menuLoader
            active: false
            sourceComponent: Popup {
                id: menuLayer
                objectName: "menuLayer"
                parent: contentPanel
                x: 0
                y: 0
                z: 1
                width: contentPanel.width * menuOverlay.shownFraction
                height: contentPanel.height
                padding: 0
                clip: true
                modal: false
                dim: false
                focus: true
                closePolicy: Popup.NoAutoClose
                background: null
                visible: mainView.showingMenu

                KeyedPopup {
                    target: menuLayer
                    layer: menuLayer.Overlay.overlay
                    first: menuPage.firstControl
                }

                // A slide reversed half-way turns back from where it is.
                enter: Transition {
                    NumberAnimation {
                        target: menuOverlay
                        property: "shownFraction"
                        to: 1
                        duration: 260
                        easing.type: Easing.OutCubic
                    }
                }
                exit: Transition {
                    NumberAnimation {
                        target: menuOverlay
                        property: "shownFraction"
                        to: 0
                        duration: 260
                        easing.type: Easing.OutCubic
                    }
                }

                contentItem: Item {
                    Item {
                        id: menuOverlay
                        objectName: "menuOverlay"
                        height: parent.height
                        width: contentPanel.width
                        // How far the menu is in, 0 to 1, moved only by the
                        // slides: a resize moves it along at once, so the hidden
                        // menu never shows as a strip while the window widens.
                        property real shownFraction: 0
                        x: menuLayer.width - width

                        Rectangle {
                            anchors.fill: parent
                            color: mainView.contentPanelColor
                        }

                        MouseArea {
                            objectName: "menuInputBlocker"
                            anchors.fill: parent
                            enabled: mainView.showingMenu
                            acceptedButtons: Qt.AllButtons
                            hoverEnabled: true
                            preventStealing: true
                        }

                        MenuPage {
                            id: menuPage
                            objectName: "menuPage"
                            anchors.fill: parent
                            anchors.margins: 12
                            isLoggedIn: auth.isLoggedIn
                            userEmail: auth.userEmail
                            currentSection: mainView.currentSection

                            onSectionSelected: index => mainView.selectMenuSection(index)
                            onThemeToggleRequested: Theme.darkMode = !Theme.darkMode
                            onLoginRequested: mainView.showLoginPage()
                            onLogoutRequested: mainView.signOut()
                            onCloseRequested: mainView.hideMenuPage()
                            onAboutRequested: {
                                aboutLoader.active = true
                                aboutLoader.item.open()
                            }
                        }
                    }
                }
            }
        }
    }

    // Over the open menu, level with it, which opens it; made the first
    // time it is asked for.
    Loader {
        id: aboutLoader
        active: false
        sourceComponent: AboutDialog {
            objectName: "aboutDialog"
            parent: mainView
            z: 1
        }
    }
}
