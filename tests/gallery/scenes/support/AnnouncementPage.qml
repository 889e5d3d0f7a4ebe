import QtQuick
import appclient
import "../parts/SceneItems.js" as SceneItems

// The announcements section in the whole window, against the stand-in: no
// announcements, the list (pinned first, a long title, one without a title),
// a row opened in the window's announcement dialog (with a link), a body too big to lay
// out as rich text (a node table of 8,000 rows), shown cut as plain text,
// one that asks to draw past the card (an image of 4000 by 3000, a long
// word, a pre block, deep lists, a font of 20000 px), kept inside it, a list
// that could not be loaded, a refresh under way (its scrim over the page
// alone, the header free), and titles as long and as stacked with marks as
// the panel could send them, each kept in its row.
Main {
    id: scene

    readonly property var sceneStates: ["empty", "loaded", "dialog", "bigDialog", "wideDialog", "failed",
                                        "refreshing", "hostile"]
    property bool sceneReady: false
    property string sceneState: ""

    readonly property var board: [
        {id: 21, title: "New nodes in Singapore", content: "<p>Four new Singapore nodes are online.</p>",
         show: true, pinned: false, popup: false},
        {id: 22, title: "Scheduled maintenance on Sunday",
         content: "<p>Hong Kong nodes restart between <b>02:00 and 02:30</b> UTC+8. Connections move to "
                  + "Singapore meanwhile.</p><p>See the <a href=\"https://nuvrel.com/status\">status page</a>.</p>",
         show: true, pinned: true, popup: false},
        {id: 23, title: "Our apps for Windows, macOS and Linux now share one account and one subscription list",
         content: "<p>Sign in once.</p>", show: true, pinned: false, popup: false},
        {id: 24, title: "", content: "<p>No title.</p>", show: true, pinned: false, popup: false},
        {id: 25, title: "Spring offer: 15% off yearly plans", content: "<p>Until the end of the month.</p>",
         show: true, pinned: true, popup: false}
    ]

    readonly property var bigTable: ({id: 26, title: "Every node and its state",
        content: "<table>" + "<tr><td>Tokyo 01</td><td>Japan</td><td>1 Gbit/s</td><td>online</td></tr>".repeat(8000)
                 + "</table>"})

    // The image the stand-in serves: 1200 by 900 as it says.
    readonly property string wideImage: "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"900\">"
        + "<rect width=\"1200\" height=\"900\" fill=\"#3a7\"/><circle cx=\"600\" cy=\"450\" r=\"300\" fill=\"#fff\"/></svg>"
    readonly property var wideBody: ({id: 27, title: "Bigger than the card",
        content: "<h2 style='font-size:20000px'>New apps</h2><p>Release notes:</p><img width=4000 height=3000 src=\""
                 + panel.baseUrl + "/img/wide.svg\"><p>" + "x".repeat(200) + "</p><pre>nuvrel --connect "
                 + "--node=JP-Tokyo-01 --protocol=automatic --log-level=debug</pre>"
                 + "<ul><li>one".repeat(8) + "</ul>".repeat(8)})

    readonly property var hostileBoard: [
        {id: 31, title: "Z" + "\u0301".repeat(10000) + "algo " + "Maintenance ".repeat(90000), content: "<p>x</p>",
         show: true, pinned: true, popup: false},
        {id: 32, title: "One line\n".repeat(2000), content: "<p>y</p>", show: true, pinned: false, popup: false},
        {id: 33, title: "W".repeat(1 << 20), content: "<p>z</p>", show: true, pinned: false, popup: false}
    ]

    function findChild(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findChild(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function showState(state) {
        sceneState = state
        auth.logout()
        panel.clearFaults()
        panel.injectFault("/img/wide.svg", {body: wideImage, contentType: "image/svg+xml"})
        panel.setAnnouncements(state === "empty" ? [] : state === "hostile" ? hostileBoard : board)
        if (state === "failed")
            panel.injectFault("/v1/public/announcement/list", {status: 502, body: "<html>bad gateway</html>"})
        SceneItems.signIn(auth, panel.demoEmail, panel.demoPassword, () => readyCheck.start())
    }

    // Ready once the frame shows the section, the start-up overlay is gone
    // and the list is in; the dialog states then hand a row to the window.
    Timer {
        id: readyCheck
        interval: 100
        repeat: true
        onTriggered: {
            // The frame is built after the window's first frame.
            const frame = scene.findChild(scene.contentItem, "mainContent")
            if (!frame)
                return
            frame.currentSection = 5
            const page = scene.findChild(scene.contentItem, "announcementPage")
            const overlay = scene.findChild(scene.contentItem, "loadingOverlay")
            if (!page || overlay.active || page.showingPageLoading || announcement.isLoading)
                return
            if (scene.sceneState === "wideDialog") {
                // Ready once its image has come.
                if (scene.activeAnnouncement.id !== scene.wideBody.id)
                    page.announcementSelected(scene.wideBody)
                const content = scene.findChild(scene.windowLayers().announcementDialog.contentItem,
                                                "announcementContent")
                if (content.text.indexOf("<img") < 0)
                    return
            }
            stop()
            // As while a pull's fetch runs: the fetch itself holds the
            // event loop, and the picture with it.
            if (scene.sceneState === "refreshing")
                page.manualRefreshInProgress = true
            if (scene.sceneState === "dialog")
                page.announcementSelected(announcement.getPageAnnouncement(0))
            else if (scene.sceneState === "bigDialog")
                page.announcementSelected(scene.bigTable)
            scene.sceneReady = true
        }
    }
}
