import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The rewards section in a plain form until the full rewards page replaces
// this one: the points balance and the invite code, or the way to sign in.
Item {
    id: rewardPage

    property bool active: false
    property string userInfoLoadedFor: ""

    signal loginRequested()
    signal openStoreRequested()

    function formatPointCost(value) {
        const number = Number(value)
        const whole = Math.abs(number - Math.round(number)) < 0.001
        return (whole ? Math.round(number).toString() : number.toFixed(2)) + " " + Translations.t("points_unit")
    }

    onActiveChanged: {
        if (!active || !auth.isLoggedIn)
            return
        // The user facts once per sign-in, then the store data.
        if (userInfoLoadedFor !== auth.userEmail) {
            userInfoLoadedFor = auth.userEmail
            auth.refreshUserInfo()
        }
        store.ensureStoreData()
    }

    Connections {
        target: auth
        function onIsLoggedInChanged() { rewardPage.userInfoLoadedFor = "" }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 10

        Text {
            Layout.fillWidth: true
            text: auth.isLoggedIn ? Translations.t("reward_points") + ": " + rewardPage.formatPointCost(auth.userBalance)
                                  : Translations.t("reward_points_login_hint")
            textFormat: Text.PlainText
            color: Theme.textColor
            font.pixelSize: Theme.bodyFontSize
            wrapMode: Text.Wrap
        }

        Text {
            Layout.fillWidth: true
            visible: auth.isLoggedIn
            text: Translations.t("my_invite_code") + ": " + auth.userReferCode
            textFormat: Text.PlainText
            color: Theme.mutedTextColor
            font.pixelSize: Theme.bodyFontSize
            wrapMode: Text.Wrap
        }

        Button {
            visible: !auth.isLoggedIn
            text: Translations.t("login_now")
            onClicked: rewardPage.loginRequested()
        }
    }
}
