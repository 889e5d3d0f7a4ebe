import QtQuick
import appclient
import "../parts/SceneItems.js" as SceneItems

// The section frame with the page stand-ins, signed out and in, with the
// side menu closed and open, and the sign-in view; the menu open over a
// ticket's drawer; and the note that earlier changes could not be checked.
Item {
    id: scene

    readonly property var sceneStates: ["signedOut", "signedOutMenu", "login", "signedIn", "signedInMenu",
                                        "signedInMenuOverDrawer", "signedInEarlierUnchecked"]
    property bool sceneReady: false

    function showState(state) {
        const signedIn = state.indexOf("signedIn") === 0
        if (state === "signedInEarlierUnchecked") {
            // Read at the sign-in: a records file cut short.
            auth.logout()
            panel.writeHeldRecords(panel.demoEmail, "{")
        }
        if (signedIn) {
            SceneItems.signIn(auth, panel.demoEmail, panel.demoPassword, () => arrange(state, signedIn))
            return
        }
        auth.logout()
        arrange(state, signedIn)
    }

    function arrange(state, signedIn) {
        // Told once is enough for the other states.
        if (state !== "signedInEarlierUnchecked" && unsettledChanges.earlierUnchecked)
            unsettledChanges.acknowledgeEarlier()
        if (state !== "login")
            frame.clearAuthPage()
        if (state === "signedInMenuOverDrawer") {
            frame.currentSection = 2
            drawerStep.start()
            return
        }
        if (state.indexOf("Menu") > 0)
            Qt.callLater(frame.showMenuPage)
        readyCheck.signedIn = signedIn
        readyCheck.start()
    }

    function part(name) {
        return SceneItems.named(frame, name)
    }

    // The tickets listed, the first one's drawer opened, then the menu.
    Timer {
        id: drawerStep
        interval: 50
        repeat: true
        onTriggered: {
            const page = scene.part("ticketPage")
            if (!page || ticket.isLoading || ticket.ticketCount === 0)
                return
            let drawer = null
            for (let i = 0; i < page.data.length; ++i) {
                if (page.data[i].objectName === "detailDrawer")
                    drawer = page.data[i]
            }
            if (!drawer.opened) {
                if (!drawer.visible)
                    page.openTicket(ticket.getTicket(0).id)
                return
            }
            stop()
            frame.showMenuPage()
            scene.sceneReady = true
        }
    }

    Timer {
        id: readyCheck
        property bool signedIn: false
        interval: 50
        repeat: true
        onTriggered: {
            if (!signedIn || (subscribeHandler.hasFetchedNodes && !subscribeHandler.isLoading)) {
                stop()
                scene.sceneReady = true
            }
        }
    }

    MainView {
        id: frame
        anchors.fill: parent
    }
}
