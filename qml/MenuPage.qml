import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The side menu in a plain form until the full menu replaces this one: the
// account, the six sections (those that need a signed-in user locked while
// nobody is), the appearance switch, sign-in or sign-out, and the version.
Item {
    id: menuPage

    property bool isLoggedIn: false
    property string userEmail: ""
    property int currentSection: 0

    signal sectionSelected(int index)
    signal themeToggleRequested()
    signal loginRequested()
    signal logoutRequested()
    signal closeRequested()
    signal aboutRequested()

    readonly property var sections: [
        { "key": "connect", "icon": "connect" },
        { "key": "store", "icon": "store" },
        { "key": "tickets", "icon": "ticket" },
        { "key": "rewards", "icon": "reward" },
        { "key": "language", "icon": "language" },
        { "key": "announcement", "icon": "announcement" }
    ]

    function needsSignIn(index) {
        return index === 1 || index === 2 || index === 5
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            ToolButton {
                objectName: "menuCloseButton"
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                contentItem: Item {
                    AppIcon {
                        anchors.centerIn: parent
                        source: "qrc:/icons/close.svg"
                    }
                }
                onClicked: menuPage.closeRequested()
            }

            Text {
                objectName: "menuProfile"
                Layout.fillWidth: true
                text: menuPage.isLoggedIn ? menuPage.userEmail : Translations.t("click_to_login")
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: Theme.emphasisFontSize
                font.weight: Theme.emphasisFontWeight
                elide: Text.ElideMiddle

                TapHandler {
                    enabled: !menuPage.isLoggedIn
                    onTapped: {
                        menuPage.loginRequested()
                        menuPage.closeRequested()
                    }
                }
            }
        }

        Repeater {
            model: menuPage.sections

            ItemDelegate {
                id: row
                objectName: "menuRow" + index
                required property int index
                required property var modelData
                readonly property bool locked: !menuPage.isLoggedIn && menuPage.needsSignIn(index)
                Layout.fillWidth: true
                Layout.preferredHeight: Theme.menuItemHeight
                enabled: !locked
                highlighted: menuPage.currentSection === index

                contentItem: RowLayout {
                    spacing: 12
                    AppIcon {
                        source: "qrc:/icons/" + (row.locked ? "lock" : row.modelData.icon) + ".svg"
                        tint: row.locked ? Theme.iconDisabledColor
                                         : row.highlighted ? Theme.accentColor : Theme.iconColor
                    }
                    Text {
                        Layout.fillWidth: true
                        text: Translations.t(row.modelData.key)
                        textFormat: Text.PlainText
                        color: row.locked ? Theme.subtleTextColor
                                          : row.highlighted ? Theme.accentColor : Theme.textColor
                        font.pixelSize: Theme.bodyFontSize
                        font.weight: row.highlighted ? Theme.emphasisFontWeight : Theme.bodyFontWeight
                        elide: Text.ElideRight
                    }
                }

                onClicked: {
                    menuPage.sectionSelected(index)
                    menuPage.closeRequested()
                }
            }
        }

        Switch {
            objectName: "appearanceSwitch"
            Layout.fillWidth: true
            text: Translations.t("appearance")
            checked: Theme.darkMode
            onToggled: menuPage.themeToggleRequested()
        }

        Item { Layout.fillHeight: true }

        ItemDelegate {
            objectName: "menuAccountRow"
            Layout.fillWidth: true
            text: menuPage.isLoggedIn ? Translations.t("logout") : Translations.t("sign_in_account")
            onClicked: {
                if (menuPage.isLoggedIn)
                    menuPage.logoutRequested()
                else
                    menuPage.loginRequested()
                menuPage.closeRequested()
            }
        }

        Text {
            objectName: "menuVersion"
            Layout.alignment: Qt.AlignHCenter
            text: Translations.t("version_label") + " " + appInfo.version
            textFormat: Text.PlainText
            color: Theme.mutedTextColor
            font.pixelSize: Theme.captionFontSize

            TapHandler {
                onTapped: menuPage.aboutRequested()
            }
        }
    }
}
