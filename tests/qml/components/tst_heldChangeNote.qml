import QtQuick
import QtQuick.Controls
import QtTest
import appclient

// The note of an earlier change whose outcome is not known: the notice look
// in both themes, Check Again pressed by keys keeps the focus through its
// check and asks once per press, and once the note goes the focus goes to
// the action offered again, past a control between them.
TestCase {
    id: testCase
    name: "HeldChangeNote"
    when: windowShown
    visible: true
    width: 460
    height: 400

    Component {
        id: pageWithNote
        Column {
            property alias note: note
            property alias before: before
            property alias action: action
            property int checks: 0
            width: 400
            spacing: 8
            Button {
                id: before
                objectName: "before"
                text: "Before"
            }
            HeldChangeNote {
                id: note
                width: parent.width
                text: "An order of Basic for ¥15.00 placed at 14:02 may have gone through."
                successor: action
                onCheckRequested: ++parent.checks
            }
            Button {
                id: action
                objectName: "action"
                text: "Purchase"
            }
        }
    }

    // The action comes after another control: the keys skip it.
    Component {
        id: pageWithMiddle
        Column {
            property alias note: note
            property alias before: before
            property alias middle: middle
            property alias action: action
            property alias middleKind: middle.sourceComponent
            property int actions: 0
            width: 400
            spacing: 8
            Button {
                id: before
                text: "Before"
                FocusRing {}
            }
            HeldChangeNote {
                id: note
                width: parent.width
                text: "A ticket about refunds sent at 14:02 may have reached the support desk."
                successor: action
            }
            Loader {
                id: middle
                width: parent.width
            }
            Button {
                id: action
                text: "New ticket"
                onClicked: ++parent.actions
                FocusRing {}
            }
        }
    }
    Component {
        id: middleButton
        Button {
            property int presses: 0
            text: "Filter"
            onClicked: ++presses
            FocusRing {}
        }
    }
    Component {
        id: middleField
        TicketTextField {
            property int presses: 0
            onAccepted: ++presses
        }
    }

    function cleanup() {
        Theme.darkMode = false
    }

    function sameColor(actual, expected) {
        const e = Qt.color(expected)
        return Math.abs(actual.r - e.r) < 0.002 && Math.abs(actual.g - e.g) < 0.002
               && Math.abs(actual.b - e.b) < 0.002
    }

    function tabTo(page, target) {
        page.before.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        tryVerify(() => target.activeFocus)
    }

    function test_keys_data() {
        return [{tag: "light", dark: false}, {tag: "dark", dark: true}]
    }
    function test_keys(data) {
        Theme.darkMode = data.dark
        const page = createTemporaryObject(pageWithNote, testCase)
        const note = page.note
        // The notice look, never the failure's.
        verify(sameColor(note.color, Theme.noticeBackgroundColor))
        verify(sameColor(note.border.color, Theme.noticeBorderColor))
        verify(!sameColor(note.color, Theme.dangerColor))
        compare(findChild(note, "heldChangeText").textFormat, Text.PlainText)
        compare(findChild(note, "heldChangeDetail").visible, false)

        tabTo(page, note.button)
        verify(KeyPolicy.showsFocus(note.button))
        // Each press asks once and keeps the keys, also while it checks.
        keyClick(Qt.Key_Return)
        compare(page.checks, 1)
        note.checking = true
        verify(note.button.activeFocus)
        verify(findChild(note, "heldChangeBusy").visible)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Space)
        compare(page.checks, 1)
        note.checking = false
        note.detail = "The orders could not be read."
        verify(findChild(note, "heldChangeDetail").visible)
        verify(note.button.activeFocus)
        verify(KeyPolicy.showsFocus(note.button))
        keyClick(Qt.Key_Return)
        compare(page.checks, 2)

        // Settled: the action offered again takes the keys.
        note.visible = false
        tryVerify(() => page.action.activeFocus)
        verify(KeyPolicy.showsFocus(page.action))
    }

    // A note that goes while the keys are elsewhere takes nothing.
    function test_goesWithoutKeys() {
        const page = createTemporaryObject(pageWithNote, testCase)
        page.before.forceActiveFocus(Qt.TabFocusReason)
        mouseClick(page.note.button)
        compare(page.checks, 1)
        page.before.forceActiveFocus(Qt.TabFocusReason)
        page.note.visible = false
        wait(0)
        verify(page.before.activeFocus)
    }

    function shownRings(root) {
        const rings = []
        const walk = function(item) {
            if (item.objectName === "focusRing" && item.visible)
                rings.push(item)
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(root)
        return rings
    }

    // Settled with a control between the note and its action: the keys and
    // the one ring that shows go to the action, and Return and typing reach
    // it alone.
    function test_keysSkipAControlBetween_data() {
        return [{tag: "a button", middle: middleButton, middleText: "Filter"},
                {tag: "a text field", middle: middleField, middleText: ""}]
    }
    function test_keysSkipAControlBetween(data) {
        const page = createTemporaryObject(pageWithMiddle, testCase, {middleKind: data.middle})
        tabTo(page, page.note.button)
        page.note.visible = false
        tryVerify(() => page.action.activeFocus)
        verify(KeyPolicy.showsFocus(page.action))
        const rings = shownRings(page)
        compare(rings.length, 1)
        compare(rings[0].parent, page.action)
        keyClick(Qt.Key_Return)
        keyClick("x")
        compare(page.actions, 1)
        compare(page.middle.item.presses, 0)
        compare(page.middle.item.text, data.middleText)
        verify(page.action.activeFocus)
    }
}
