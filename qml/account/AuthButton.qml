import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// The primary action button of an account view. While an account request
// runs every such button is disabled and shows the turning indicator with
// its busy text; `ready` is the view's own condition besides that.
Button {
    id: button

    property AuthView view
    property bool ready: true
    property string idleText
    property string busyText

    readonly property bool busy: auth.isLoading

    Layout.fillWidth: true
    Layout.preferredHeight: 56
    hoverEnabled: true
    enabled: ready && !busy
    text: busy ? busyText : idleText

    HoverHandler {
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    background: Rectangle {
        objectName: "buttonBackground"
        radius: 18
        color: !button.enabled ? button.view.disabledButtonColor
             : button.down ? button.view.accentPressedColor
             : button.hovered ? button.view.accentHoverColor
             : button.view.accentColor
    }

    contentItem: RowLayout {
        spacing: 10

        BusyIndicator {
            objectName: "busyIndicator"
            visible: button.busy
            running: button.busy
            implicitWidth: 18
            implicitHeight: 18
            // The style's inset would leave a dot of 6 pixels.
            padding: 0
            Layout.alignment: Qt.AlignVCenter
            palette.dark: button.view.buttonTextColor
        }

        Text {
            objectName: "buttonLabel"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignCenter
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            elide: Text.ElideRight
            text: button.text
            color: button.view.buttonTextColor
            font.pixelSize: 16
            font.weight: Theme.emphasisFontWeight
        }
    }

    FocusRing {
        controlRadius: 18
    }
}
