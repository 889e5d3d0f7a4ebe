import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// The side menu: the account with its subscription's expiry, the six
// sections, the appearance switch, sign-in or sign-out and the version. It
// decides nothing itself: every action leaves as a signal for the frame.
Item {
    id: menuPage

    property bool isLoggedIn: false
    property string userEmail: ""
    property int currentSection: 0

    // The subscription whose expiry the profile shows; written only by
    // syncCurrentSubscription().
    property var currentSubscription: ({})
    // The last read of the list failed, and none has succeeded since the
    // sign-in: the profile says so instead of "loading".
    property bool subscriptionListFailed: false

    readonly property bool isDarkMode: Theme.darkMode
    readonly property int metaFontSize: Theme.metaFontSize
    readonly property int emphasisFontSize: Theme.emphasisFontSize
    readonly property int sectionFontSize: Theme.sectionFontSize
    readonly property int menuItemHeight: Theme.menuItemHeight
    readonly property color accentColor: Theme.accentColor
    readonly property color activeBackgroundColor: Theme.activeBackgroundColor
    readonly property color hoverBackgroundColor: Theme.hoverBackgroundColor

    // The panel sends expiries in seconds or in milliseconds: up to this
    // value a number counts as seconds.
    readonly property real largestSecondsExpiry: 99999999999
    readonly property real utcPlus8Offset: 8 * 3600 * 1000
    readonly property real logoBoxWidth: 124
    readonly property real logoBoxHeight: 124 * 598 / 1851

    // The knob slides only once the page stands: the theme read at start
    // puts it in place at once.
    property bool switchAnimationReady: false

    signal sectionSelected(int index)
    signal themeToggleRequested()
    signal loginRequested()
    signal logoutRequested()
    signal closeRequested()
    signal aboutRequested()

    function menuItemBackground(isActive, isHovered, isDown) {
        if (isActive)
            return Theme.activeBackgroundColor
        if (isHovered || isDown)
            return Theme.hoverBackgroundColor
        return "transparent"
    }

    function menuItemTitleColor(isActive) {
        return isActive ? Theme.accentColor : Theme.textColor
    }

    function menuItemIconColor(isActive) {
        return isActive ? Theme.accentColor : Theme.iconColor
    }

    function disabledMenuItemBackground() {
        return "transparent"
    }

    function disabledMenuItemTitleColor() {
        return Theme.subtleTextColor
    }

    function disabledMenuItemIconColor() {
        return Theme.iconDisabledColor
    }

    // An expiry as the panel sent it, in milliseconds since the epoch: 1 to
    // largestSecondsExpiry are seconds, larger values milliseconds, anything
    // below 1 (or not a number) no expiry, 0.
    function expiryMilliseconds(value) {
        const number = Number(value)
        if (!(number >= 1))
            return 0
        return number <= largestSecondsExpiry ? number * 1000 : number
    }

    // "YYYY-MM-DD HH:mm UTC+8" of an instant in milliseconds, whatever the
    // machine's zone; seconds are dropped.
    function formatDate(timestamp) {
        const milliseconds = Number(timestamp)
        if (!(milliseconds > 0))
            return Translations.t("no_subscription_info")
        const shifted = new Date(milliseconds + utcPlus8Offset)
        if (isNaN(shifted.getTime()))
            return Translations.t("no_subscription_info")
        const pad = number => (number < 10 ? "0" : "") + number
        return shifted.getUTCFullYear() + "-" + pad(shifted.getUTCMonth() + 1) + "-" + pad(shifted.getUTCDate())
                + " " + pad(shifted.getUTCHours()) + ":" + pad(shifted.getUTCMinutes()) + " UTC+8"
    }

    // The latest expiry wins; a tie keeps the earlier subscription, and one
    // without an expiry still beats none at all.
    function syncCurrentSubscription() {
        let selection = null
        let bestExpiry = -1
        const count = subscribeHandler.subscriptionCount
        for (let index = 0; index < count; ++index) {
            const item = subscribeHandler.getSubscription(index)
            const raw = item ? Number(item.expire_time) : 0
            if (raw < 0)
                continue
            const expiry = expiryMilliseconds(raw)
            if (expiry > bestExpiry) {
                selection = item
                bestExpiry = expiry
            }
        }
        currentSubscription = selection ? selection : {}
    }

    // A list not read yet tells nothing of the user's plans: loading until
    // it is, or failed.
    function subscriptionLine() {
        if (!subscribeHandler.hasFetchedNodes)
            return Translations.t(subscriptionListFailed && !subscribeHandler.isLoading ? "subscription_unavailable"
                                                                                        : "loading")
        if (subscribeHandler.subscriptionCount <= 0)
            return Translations.t("no_valid_subscription")
        return Translations.t("valid_until") + " "
                + formatDate(expiryMilliseconds(currentSubscription ? currentSubscription.expire_time : 0))
    }

    // The menu opens with the focus here, never on the row used last: a
    // Space more than meant then closes the menu, and sign-out is reached
    // only by walking down to it.
    readonly property Item firstControl: closeButton

    Keys.onEscapePressed: closeRequested()

    // Shown with the list not read and no read under way (the sign-in came
    // on another section, or the last read failed): the menu asks for it.
    function readSubscriptionsWhenShown() {
        if (visible && auth.isLoggedIn && !auth.isInitializing && !subscribeHandler.hasFetchedNodes
                && !subscribeHandler.isLoading)
            subscribeHandler.fetchNodes()
    }

    onVisibleChanged: readSubscriptionsWhenShown()
    onIsLoggedInChanged: subscriptionListFailed = false

    Component.onCompleted: {
        syncCurrentSubscription()
        switchAnimationReady = true
        readSubscriptionsWhenShown()
    }

    Connections {
        target: subscribeHandler
        function onSubscriptionsChanged() { menuPage.syncCurrentSubscription() }
        function onNodesFetched() { menuPage.subscriptionListFailed = false }
        function onFetchFailed(error) { menuPage.subscriptionListFailed = true }
    }

    // One row of the menu: icon, title and, for a section that needs a
    // signed-in user, a lock while it is locked.
    component MenuRow: Button {
        id: row

        property url iconSource
        property string title
        property bool isActive: false
        property bool lockable: false
        // Section rows take the active look and weight; the others only hover.
        property bool sectionRow: false
        property bool showsSwitch: false

        Layout.fillWidth: true
        Layout.preferredHeight: Theme.menuItemHeight
        leftPadding: 14
        rightPadding: 14
        hoverEnabled: enabled

        HoverHandler {
            cursorShape: row.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        }

        background: Rectangle {
            radius: 14
            color: !row.enabled ? menuPage.disabledMenuItemBackground()
                                : menuPage.menuItemBackground(row.sectionRow && row.isActive, row.hovered, row.down)
        }

        contentItem: RowLayout {
            spacing: 14

            AppIcon {
                objectName: "rowIcon"
                source: row.iconSource
                tint: !row.enabled ? menuPage.disabledMenuItemIconColor()
                                   : menuPage.menuItemIconColor(row.sectionRow && row.isActive)
            }

            Text {
                objectName: "rowTitle"
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                color: !row.enabled ? menuPage.disabledMenuItemTitleColor()
                                    : menuPage.menuItemTitleColor(row.sectionRow && row.isActive)
                font.pixelSize: Theme.sectionFontSize
                font.weight: !row.sectionRow ? Font.Normal
                           : row.enabled && row.isActive ? Theme.emphasisFontWeight : Theme.bodyFontWeight
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }

            AppIcon {
                objectName: "rowLock"
                visible: row.lockable && !row.enabled
                implicitWidth: 16
                implicitHeight: 16
                source: "qrc:/icons/lock.svg"
                tint: Theme.iconDisabledColor
            }

            Rectangle {
                objectName: "switchTrack"
                visible: row.showsSwitch
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: 44
                implicitHeight: 26
                radius: 13
                color: menuPage.isDarkMode ? Theme.accentColor : "#dce4ef"

                Rectangle {
                    objectName: "switchKnob"
                    width: 20
                    height: 20
                    radius: 10
                    y: 3
                    x: menuPage.isDarkMode ? 21 : 3
                    color: "white"

                    Behavior on x {
                        enabled: menuPage.switchAnimationReady
                        NumberAnimation { duration: 160; easing.type: Easing.OutCubic }
                    }
                }
            }
        }

        FocusRing {}
    }

    // A section row: chosen with its index, then the menu closes.
    component SectionRow: MenuRow {
        property int sectionIndex: 0
        sectionRow: true
        isActive: menuPage.currentSection === sectionIndex
        onClicked: {
            menuPage.sectionSelected(sectionIndex)
            menuPage.closeRequested()
        }
    }

    Flickable {
        id: menuFlickable
        objectName: "menuFlickable"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: menuColumn.height
        boundsBehavior: Flickable.DragOverBounds

        ColumnLayout {
            id: menuColumn
            objectName: "menuColumn"
            width: menuFlickable.width
            height: Math.max(menuFlickable.height, implicitHeight)
            spacing: 18

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                Button {
                    id: closeButton
                    objectName: "closeButton"
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    hoverEnabled: true
                    padding: 0

                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }

                    background: Rectangle {
                        radius: 14
                        color: menuPage.menuItemBackground(false, closeButton.hovered, closeButton.down)
                    }

                    contentItem: Item {
                        AppIcon {
                            anchors.centerIn: parent
                            source: "qrc:/icons/close.svg"
                            tint: Theme.iconColor
                        }
                    }

                    onClicked: menuPage.closeRequested()

                    FocusRing {}
                }

                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: menuPage.logoBoxHeight
                    Layout.alignment: Qt.AlignVCenter

                    Image {
                        objectName: "menuLogo"
                        anchors.centerIn: parent
                        width: menuPage.logoBoxWidth
                        height: menuPage.logoBoxHeight
                        source: "qrc:/branding/logo.svg"
                        sourceSize.width: menuPage.logoBoxWidth * 2
                        sourceSize.height: menuPage.logoBoxHeight * 2
                        fillMode: Image.PreserveAspectFit
                        smooth: true
                        mipmap: true
                        opacity: menuPage.isDarkMode ? 0.96 : 0.9
                    }
                }

                // Balances the close button, so the logo sits on the menu's centre.
                Item {
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                }
            }

            Item {
                id: profileBlock
                objectName: "profileBlock"
                Layout.fillWidth: true
                implicitHeight: profileInfoColumn.implicitHeight + 4
                // Signed out, it leads to the sign-in view, from the keys too.

                function signIn() {
                    if (menuPage.isLoggedIn)
                        return
                    menuPage.loginRequested()
                    menuPage.closeRequested()
                }

                ColumnLayout {
                    id: profileInfoColumn
                    objectName: "profileInfoColumn"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 4
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4

                    Text {
                        objectName: "profileEmail"
                        Layout.fillWidth: true
                        visible: menuPage.isLoggedIn
                        text: menuPage.userEmail
                        textFormat: Text.PlainText
                        color: Theme.textColor
                        font.pixelSize: Theme.emphasisFontSize
                        font.weight: Theme.emphasisFontWeight
                        elide: Text.ElideRight
                    }

                    Text {
                        objectName: "profileSubscription"
                        Layout.fillWidth: true
                        visible: menuPage.isLoggedIn
                        text: menuPage.subscriptionLine()
                        textFormat: Text.PlainText
                        color: Theme.mutedTextColor
                        font.pixelSize: Theme.metaFontSize
                        elide: Text.ElideRight
                    }

                    Text {
                        objectName: "profilePrompt"
                        Layout.fillWidth: true
                        visible: !menuPage.isLoggedIn
                        text: Translations.t("please_login")
                        textFormat: Text.PlainText
                        color: Theme.accentColor
                        font.pixelSize: Theme.emphasisFontSize
                        font.weight: Theme.emphasisFontWeight
                    }

                    Text {
                        objectName: "profileHint"
                        Layout.fillWidth: true
                        visible: !menuPage.isLoggedIn
                        text: Translations.t("click_to_login")
                        textFormat: Text.PlainText
                        color: Theme.mutedTextColor
                        font.pixelSize: Theme.metaFontSize
                        wrapMode: Text.WordWrap
                    }
                }

                MouseArea {
                    objectName: "profileTap"
                    anchors.fill: parent
                    enabled: !menuPage.isLoggedIn
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: profileBlock.signIn()
                }

                KeyedControl {
                    tabStop: !menuPage.isLoggedIn
                    onActivated: profileBlock.signIn()
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Theme.dividerColor
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                SectionRow {
                    id: connectButton
                    objectName: "connectButton"
                    sectionIndex: 0
                    iconSource: "qrc:/icons/connect.svg"
                    title: Translations.t("connect")
                }

                SectionRow {
                    id: storeButton
                    objectName: "storeButton"
                    sectionIndex: 1
                    lockable: true
                    enabled: menuPage.isLoggedIn
                    iconSource: "qrc:/icons/store.svg"
                    title: Translations.t("store")
                }

                SectionRow {
                    id: ticketButton
                    objectName: "ticketButton"
                    sectionIndex: 2
                    lockable: true
                    enabled: menuPage.isLoggedIn
                    iconSource: "qrc:/icons/ticket.svg"
                    title: Translations.t("tickets")
                }

                SectionRow {
                    id: rewardButton
                    objectName: "rewardButton"
                    sectionIndex: 3
                    iconSource: "qrc:/icons/reward.svg"
                    title: Translations.t("rewards")
                }

                SectionRow {
                    id: languageButton
                    objectName: "languageButton"
                    sectionIndex: 4
                    iconSource: "qrc:/icons/language.svg"
                    title: Translations.t("language")
                }

                SectionRow {
                    id: announcementButton
                    objectName: "announcementButton"
                    sectionIndex: 5
                    lockable: true
                    enabled: menuPage.isLoggedIn
                    iconSource: "qrc:/icons/announcement.svg"
                    title: Translations.t("announcement")
                }

                MenuRow {
                    id: themeButton
                    objectName: "themeButton"
                    showsSwitch: true
                    iconSource: menuPage.isDarkMode ? "qrc:/icons/moon.svg" : "qrc:/icons/sun.svg"
                    title: Translations.t("appearance")
                    onClicked: menuPage.themeToggleRequested()
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                MenuRow {
                    id: logoutButton
                    objectName: "logoutButton"
                    iconSource: "qrc:/icons/logout.svg"
                    title: menuPage.isLoggedIn ? Translations.t("logout") : Translations.t("click_to_login")
                    onClicked: {
                        if (menuPage.isLoggedIn)
                            menuPage.logoutRequested()
                        else
                            menuPage.loginRequested()
                        menuPage.closeRequested()
                    }
                }

                Text {
                    id: versionLabel
                    objectName: "versionLabel"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 6
                    Layout.bottomMargin: 6
                    text: "v" + appInfo.version
                    textFormat: Text.PlainText
                    color: versionTap.containsMouse ? Theme.accentColor : Theme.mutedTextColor
                    font.pixelSize: Theme.metaFontSize

                    MouseArea {
                        id: versionTap
                        objectName: "versionTap"
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: menuPage.aboutRequested()
                    }

                    KeyedControl {
                        spread: 3
                        controlRadius: 4
                        onActivated: menuPage.aboutRequested()
                    }
                }
            }
        }
    }
}
