import QtQuick
import QtQuick.Layouts
import appclient

// One step of a code flow, shown only in its flow states. A step that hides
// leaves no keyboard focus behind: the hidden send button would take Space
// past the resend cooldown, the hidden code field Backspace and Return.
ColumnLayout {
    id: step

    property CodeFlowView view

    Layout.fillWidth: true

    onVisibleChanged: {
        if (!visible)
            view.takeFocusFrom(step)
    }
}
