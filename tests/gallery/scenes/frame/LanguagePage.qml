import QtQuick
import appclient

// The language section in the window's frame, the language shown marked.
Item {
    id: scene

    readonly property var sceneStates: ["current"]

    function showState(state) {
        frame.currentSection = 4
        frame.clearAuthPage()
    }

    MainView {
        id: frame
        anchors.fill: parent
    }
}
