import QtQuick
import appclient

// The hero of the connection page: the drifting halo, the round power button
// on its corona (with the progress ring of a connect), and the status line
// under it. A subscription card and the empty state both show it; the names
// of its parts start with the button's prefix.
Item {
    id: hero

    // "power" on a card, "emptyPower" in the empty state.
    property string namePrefix: "power"
    property string haloName: ""
    property string statusName: namePrefix + "StatusText"
    property bool haloActive: true
    property bool connected: false
    property color softColor
    property color shadowColor
    property string statusText: ""
    // The gap above the status line, and whether it wraps rather than elides.
    property int statusGap: 18
    property bool statusWraps: false
    property bool ringShown: false
    property alias passesOverlays: powerButton.passesOverlays
    readonly property alias progressRing: progressRing
    readonly property alias powerButton: powerButton

    signal powerClicked()

    HeroHalo {
        objectName: hero.haloName
        anchors.centerIn: parent
        active: hero.haloActive
        connected: hero.connected
        softColor: hero.softColor
        shadowColor: hero.shadowColor
    }

    Item {
        id: heroContent
        anchors.fill: parent
        anchors.margins: 8

        Item {
            id: powerCluster
            objectName: hero.namePrefix + "Cluster"
            width: 214
            height: 214
            anchors.centerIn: parent

            Rectangle {
                objectName: hero.namePrefix + "Corona"
                anchors.centerIn: parent
                width: 200
                height: 200
                radius: 100
                color: hero.softColor
                opacity: 0.30
                // Drawn once: the halo moving beneath repaints it at every step.
                layer.enabled: true
            }

            ProgressRing {
                id: progressRing
                objectName: hero.namePrefix + "ProgressRing"
                anchors.centerIn: parent
                color: Theme.successColor
                visible: hero.ringShown || sweepDeg > 0
            }

            PowerButton {
                id: powerButton
                anchors.centerIn: parent
                namePrefix: hero.namePrefix
                softColor: hero.softColor
                onClicked: hero.powerClicked()
            }
        }

        Text {
            objectName: hero.statusName
            anchors.top: powerCluster.bottom
            anchors.topMargin: hero.statusGap
            anchors.horizontalCenter: parent.horizontalCenter
            width: heroContent.width
            text: hero.statusText
            textFormat: Text.PlainText
            color: Theme.textColor
            font.pixelSize: 18
            font.weight: Theme.emphasisFontWeight
            horizontalAlignment: Text.AlignHCenter
            wrapMode: hero.statusWraps ? Text.Wrap : Text.NoWrap
            elide: hero.statusWraps ? Text.ElideNone : Text.ElideRight
        }
    }
}
