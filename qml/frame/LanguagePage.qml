import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// The interface languages, one row each, the current one marked. A click
// makes that language the user's stored choice; every text follows at once.
Item {
    id: languagePage

    // Set by the frame; the page loads nothing and runs nothing.
    property bool active: false

    readonly property int rowRadius: Theme.menuItemRadius
    readonly property int rowHeight: 60
    readonly property int bodySize: Theme.bodyFontSize
    readonly property int metaSize: Theme.metaFontSize

    function rowBackground(isActive, isHovered, isDown) {
        if (isActive)
            return Theme.activeBackgroundColor
        if (isDown || isHovered)
            return Theme.hoverBackgroundColor
        return "transparent"
    }

    ScrollView {
        id: languageScroll
        objectName: "languageScroll"
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth

        ColumnLayout {
            width: languageScroll.availableWidth
            spacing: 4

            Repeater {
                model: Translations.supportedLanguages

                Button {
                    id: languageOption
                    objectName: "languageOption_" + option.code

                    required property var modelData
                    readonly property var option: modelData
                    readonly property bool selected: Translations.currentLanguage === option.code
                    readonly property bool hasSubtitle: option.label !== option.nativeLabel

                    Layout.fillWidth: true
                    Layout.preferredHeight: languagePage.rowHeight
                    leftPadding: 16
                    rightPadding: 16
                    hoverEnabled: true

                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }

                    background: Rectangle {
                        radius: languagePage.rowRadius
                        color: languagePage.rowBackground(languageOption.selected, languageOption.hovered,
                                                          languageOption.down)
                    }

                    contentItem: RowLayout {
                        spacing: 12

                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                            spacing: 2

                            Text {
                                objectName: "languageName"
                                Layout.fillWidth: true
                                text: languageOption.option.nativeLabel
                                textFormat: Text.PlainText
                                color: languageOption.selected ? Theme.accentColor : Theme.textColor
                                font.pixelSize: languagePage.bodySize
                                font.weight: languageOption.selected ? Theme.emphasisFontWeight
                                                                     : Theme.bodyFontWeight
                                elide: Text.ElideRight
                            }

                            Text {
                                objectName: "languageLabel"
                                Layout.fillWidth: true
                                visible: languageOption.hasSubtitle
                                text: languageOption.option.label
                                textFormat: Text.PlainText
                                color: languageOption.selected ? Theme.accentColor : Theme.mutedTextColor
                                font.pixelSize: languagePage.metaSize
                                font.weight: Font.Normal
                                elide: Text.ElideRight
                            }
                        }

                        AppIcon {
                            objectName: "languageCheck"
                            Layout.alignment: Qt.AlignVCenter
                            visible: languageOption.selected
                            implicitWidth: 18
                            implicitHeight: 18
                            source: "qrc:/icons/check.svg"
                            tint: Theme.accentColor
                        }
                    }

                    // Choosing the language shown still stores it while it
                    // only follows the system's locale.
                    onClicked: {
                        if (Translations.currentLanguage !== option.code || !Translations.hasLanguagePreference)
                            Translations.setLanguagePreference(option.code)
                    }

                    FocusRing {
                        controlRadius: languagePage.rowRadius
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 8
            }
        }
    }
}
