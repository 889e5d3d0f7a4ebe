import QtQuick
import QtQuick.Layouts
import appclient

// The design tokens: every colour swatch with its name, then the type scale.
Rectangle {
    id: scene

    readonly property var sceneStates: ["colours", "type"]
    property string shown: "colours"
    readonly property var colourTokens: [
        "accentColor", "accentStrongColor", "textColor", "mutedTextColor", "subtleTextColor",
        "iconColor", "iconDisabledColor", "appBackgroundColor", "contentBackgroundColor", "surfaceColor",
        "elevatedSurfaceColor", "dividerColor", "hairlineColor", "activeBackgroundColor",
        "hoverBackgroundColor", "hoverBackgroundTransparentColor", "authShellColor", "authTextColor",
        "authMutedTextColor", "authPlaceholderColor", "authFieldFillColor", "authFieldDisabledFillColor",
        "authFieldBorderColor", "authDividerColor", "authAccentColor", "authAccentStrongColor",
        "authAccentHoverColor", "authAccentPressedColor", "authButtonDisabledColor", "authButtonTextColor",
        "authErrorBackgroundColor", "authErrorBorderColor", "authErrorTextColor",
        "authSuccessBackgroundColor", "authSuccessBorderColor", "authSuccessTextColor", "ownBubbleColor",
        "otherBubbleColor", "dangerColor", "successColor"
    ]

    function showState(state) {
        shown = state
    }

    color: Theme.appBackgroundColor

    GridLayout {
        visible: scene.shown === "colours"
        anchors.fill: parent
        anchors.margins: 10
        columns: 2
        rowSpacing: 3
        columnSpacing: 8

        Repeater {
            model: scene.colourTokens
            RowLayout {
                required property string modelData
                Layout.fillWidth: true
                spacing: 6
                Rectangle {
                    width: 24
                    height: 24
                    radius: 6
                    color: Theme[modelData]
                    border.width: 1
                    border.color: Theme.dividerColor
                }
                Text {
                    Layout.fillWidth: true
                    text: modelData.replace(/Color$/, "")
                    textFormat: Text.PlainText
                    color: Theme.textColor
                    font.pixelSize: 11
                    elide: Text.ElideRight
                }
            }
        }
    }

    Column {
        visible: scene.shown === "type"
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        Repeater {
            model: [
                {token: "emphasisFontSize", weight: "strongFontWeight"},
                {token: "emphasisFontSize", weight: "emphasisFontWeight"},
                {token: "bodyFontSize", weight: "bodyFontWeight"},
                {token: "sectionFontSize", weight: "emphasisFontWeight"},
                {token: "metaFontSize", weight: "bodyFontWeight"},
                {token: "captionFontSize", weight: "bodyFontWeight"}
            ]
            Text {
                required property var modelData
                width: parent.width
                text: modelData.token + " " + Theme[modelData.token] + " / " + modelData.weight
                      + " — Connect 连接 連線"
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: Theme[modelData.token]
                font.weight: Theme[modelData.weight]
                wrapMode: Text.WordWrap
            }
        }

        Rectangle {
            width: parent.width
            height: Theme.menuItemHeight
            radius: Theme.menuItemRadius
            color: Theme.activeBackgroundColor
            Text {
                anchors.verticalCenter: parent.verticalCenter
                x: 16
                text: "menuItemHeight " + Theme.menuItemHeight + ", radius " + Theme.menuItemRadius
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: Theme.sectionFontSize
            }
        }

        Rectangle {
            width: parent.width
            height: 44
            radius: Theme.menuItemRadius
            color: Theme.accentColor
            Text {
                anchors.centerIn: parent
                text: "Accent button"
                textFormat: Text.PlainText
                color: Theme.darkMode ? "#0b1322" : "white"
                font.pixelSize: Theme.bodyFontSize
                font.weight: Theme.emphasisFontWeight
            }
        }
    }
}
