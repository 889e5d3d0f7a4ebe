import QtQuick
import QtTest
import appclient
import "../../store"
import "../../store/localPanel.js" as LocalPanel
import "../../harness/signIn.js" as SignIn

// What a careless or hostile panel sends, through the real handlers and the
// pages that show it: every text bounded and in its row, lists shown a
// screenful at a time and priced for the rows in sight, and amounts that
// cannot be right told as such, never shown as a number.
TestCase {
    id: testCase
    name: "HostilePanel"
    visible: true
    when: windowShown
    width: 400
    height: 760

    readonly property string cataloguePath: "/v1/public/subscribe/list"
    readonly property string previewPath: "/v1/public/order/pre"
    readonly property string ticketListPath: "/v1/public/ticket/list"
    readonly property string ticketDetailPath: "/v1/public/ticket/detail"
    readonly property string announcementPath: "/v1/public/announcement/list"
    readonly property string userInfoPath: "/v1/public/user/info"
    readonly property string checkoutPath: "/v1/public/portal/order/checkout"
    // The bounds of the record layer.
    readonly property int nameLimit: 200
    readonly property int bodyLimit: 8192
    readonly property int plansLimit: 100

    Component {
        id: storeComponent
        StoreHost {}
    }

    Component {
        id: ticketComponent
        TicketPage {
            anchors.fill: parent
            active: true
        }
    }

    Component {
        id: announcementComponent
        AnnouncementPage {
            anchors.fill: parent
            active: true
        }
    }

    Component {
        id: rewardComponent
        RewardPage {
            anchors.fill: parent
            active: true
        }
    }

    function cleanup() {
        urlRecorder.failing = false
        urlRecorder.clear()
        panel.clearFaults()
        auth.logout()
        panel.reset()
    }

    function repeated(text, times) {
        let out = ""
        for (let i = 0; i < times; ++i)
            out += text
        return out
    }

    function success(data) {
        return {msg: "success", data: data}
    }

    function plans(count, unitPrice) {
        const list = []
        for (let id = 1; id <= count; ++id)
            list.push({id: id, name: "Plan " + id, unit_price: unitPrice(id), unit_time: "Month",
                       discount: [{quantity: 3, discount: 0.95}, {quantity: 12, discount: 0.85}]})
        return success({list: list})
    }

    // The delegates a list view has made.
    function madeRows(list, prefix) {
        return Array.from(list.contentItem.children).filter(item => item.objectName.startsWith(prefix))
    }

    function longestMarkRun(text) {
        let longest = 0
        let run = 0
        for (const c of text) {
            run = /\p{M}/u.test(c) ? run + 1 : 0
            longest = Math.max(longest, run)
        }
        return longest
    }

    // A text laid out within its row: one line, no wider than the row.
    function verifyInRow(text, row) {
        const box = text.mapToItem(row, 0, 0, text.width, text.height)
        verify(box.x >= 0 && box.x + box.width <= row.width + 0.5, text.objectName + " runs past its row")
        verify(box.y >= 0 && box.y + box.height <= row.height + 0.5, text.objectName + " runs out of its row")
    }

    // Shown as the user opens it: the page loads the store data itself.
    function showStore() {
        LocalPanel.useLocalUpdatePage(testCase)
        const host = createTemporaryObject(storeComponent, testCase)
        verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
        host.page.active = true
        tryVerify(() => store.hasStoreData && !store.isLoading && !host.page.showingPageLoading, 20000)
        return host
    }

    function test_hostileInput_data() {
        const word = repeated("w", 1 << 20)
        const marks = "e" + repeated("\u0301", 10000)
        return [
            {
                tag: "5,000 plans",
                page: "store",
                prepare: () => {
                    panel.injectFault(cataloguePath, {body: plans(5000, () => 1500)})
                    // The stand-in prices only its own plans.
                    panel.injectFault(previewPath, {body: success({price: 1500, amount: 1400})})
                },
                check: host => {
                    const page = host.page
                    const list = findChild(page, "storeScroll")
                    compare(store.subscriptionNames.length, plansLimit)
                    compare(page.catalogPlanOptions.length, plansLimit * 3)
                    // A screenful of rows, each priced; no request for a row not seen.
                    tryVerify(() => {
                        const shown = page.rowsInSight()
                        for (let i = shown.first; i <= shown.last; ++i) {
                            if (!page.planItemHasOrderPreview(page.catalogPlanOptions[i]))
                                return false
                        }
                        return true
                    }, 20000, "the rows in sight are priced")
                    const made = madeRows(list, "planRow").length
                    verify(made > 5 && made < 30, made + " rows made")
                    const screenful = Math.ceil(list.height / page.planRowHeight) + 1
                    verify(panel.requestCount(previewPath) <= screenful, panel.requestCount(previewPath))
                    list.positionViewAtEnd()
                    const last = page.catalogPlanOptions.length - 1
                    tryVerify(() => page.rowsInSight().last === last)
                    tryVerify(() => page.planItemHasOrderPreview(page.catalogPlanOptions[last]), 20000)
                    verify(madeRows(list, "planRow").length < 30)
                    verify(panel.requestCount(previewPath) <= 2 * screenful, panel.requestCount(previewPath))
                }
            },
            {
                tag: "unit price of 20 digits",
                page: "store",
                prepare: () => panel.injectFault(cataloguePath,
                                                 {body: plans(2, id => id === 2 ? 99999999999999999999 : 1500)}),
                check: host => {
                    const page = host.page
                    tryCompare(findChild(page, "storeErrorText"), "text", Translations.t("error_malformed_amount"))
                    compare(store.subscriptionNames, ["Plan 1"])
                    verify(page.catalogPlanOptions.every(item => item.subscribe_index === 0))
                    for (let i = 0; i < page.catalogPlanOptions.length; ++i)
                        verify(host.rowText(testCase, i, "planPrice").indexOf("-") < 0)
                }
            },
            {
                tag: "order amount of 20 digits",
                page: "store",
                prepare: () => panel.injectFault(previewPath,
                                                 {body: success({price: 99999999999999999999,
                                                                 amount: 99999999999999999999})}),
                check: host => {
                    const page = host.page
                    tryVerify(() => panel.requestCount(previewPath) >= 3, 20000)
                    host.pickRow(testCase, 1)
                    verify(!page.hasOrderPreview)
                    // No price of it is known: none shows, never the
                    // catalogue's 3 months of 15.00.
                    verify(!page.selectedPriceKnown)
                    compare(host.rowText(testCase, 1, "planPrice"), "\u2014")
                    verify(!findChild(host.row(testCase, 1), "planPriceBusy").visible)
                    // Priced again in the open drawer: it says why there is no total.
                    page.refreshOrderPreview()
                    tryCompare(page, "drawerErrorMessage", Translations.t("error_malformed_amount"))
                    verify(!page.selectedPriceKnown)
                }
            },
            {
                tag: "a checkout address of 8 KiB, nothing to open it",
                page: "store",
                prepare: () => panel.injectFault(checkoutPath, {body: success({
                    type: "url", checkout_url: "https://pay.nuvrel.dev/" + repeated("a", 8000)})}),
                check: host => {
                    const page = host.page
                    host.pickRow(testCase, 0)
                    urlRecorder.failing = true
                    mouseClick(host.drawerPart(testCase, "submitButton"))
                    tryCompare(page, "paymentState", "waiting", 20000)
                    const unopened = host.overlayPart(testCase, "paymentUnopenedLink")
                    tryVerify(() => unopened.visible)
                    const address = findChild(unopened, "linkAddressText")
                    // Whole, to copy; a few lines of it on the card, the rest scrolled.
                    compare(address.text.length, 8023)
                    waitForRendering(unopened)
                    verify(unopened.height < 200, unopened.height)
                    const card = host.overlayPart(testCase)
                    const box = unopened.mapToItem(card, 0, 0, unopened.width, unopened.height)
                    verify(box.y >= 0 && box.y + box.height <= card.height, "the address stays on the overlay")
                }
            },
            {
                // Together within the size a page of tickets may have.
                tag: "ten ticket subjects of 256 KiB",
                page: "tickets",
                prepare: () => {
                    const tickets = []
                    for (let id = 1; id <= 10; ++id)
                        tickets.push({id: id, title: id % 2 ? repeated("w", 1 << 18) : repeated("Refund\n", 37000),
                                      status: 1})
                    panel.injectFault(ticketListPath, {body: success({list: tickets, total: 10})})
                },
                check: page => {
                    const list = findChild(page, "ticketList")
                    tryVerify(() => madeRows(list, "ticketRow").length === 10, 20000)
                    for (const row of madeRows(list, "ticketRow")) {
                        const subject = findChild(row, "ticketSubject")
                        verify(subject.text.length <= nameLimit)
                        compare(subject.lineCount, 1)
                        verify(subject.truncated)
                        verifyInRow(subject, row)
                    }
                }
            },
            {
                tag: "a ticket message of 1 MiB in one word",
                page: "tickets",
                prepare: () => panel.injectFault(ticketDetailPath, {body: success({
                    id: 3, title: marks, description: word, status: 1,
                    follow: [{id: 1, from: "Admin", content: marks + word}]})}),
                check: page => {
                    const list = findChild(page, "ticketList")
                    tryVerify(() => madeRows(list, "ticketRow").length > 0, 20000)
                    page.openTicket(3)
                    const drawer = findChild(page, "detailDrawer")
                    tryVerify(() => drawer.opened && drawer.hasDetail, 20000)
                    const subject = findChild(drawer.contentItem, "drawerSubject")
                    verify(subject.text.length <= nameLimit)
                    verify(longestMarkRun(subject.text) <= 4)
                    const follows = findChild(drawer.contentItem, "followsList")
                    tryVerify(() => follows.count === 2)
                    for (let i = 0; i < 2; ++i) {
                        follows.positionViewAtIndex(i, ListView.Contain)
                        const message = follows.itemAtIndex(i)
                        const bubble = findChild(message, "bubble")
                        const text = findChild(bubble, "bubbleText")
                        verify(text.text.length <= bodyLimit)
                        verify(longestMarkRun(text.text) <= 4)
                        verify(bubble.width <= follows.width, "the bubble stays within the list")
                        verify(text.contentWidth <= text.width + 0.5)
                    }
                }
            },
            {
                tag: "10,000 combining marks on one letter",
                page: "announcements",
                prepare: () => panel.setAnnouncements([
                    {id: 1, title: marks, content: marks, show: true, pinned: false, popup: true},
                    {id: 2, title: repeated(marks, 100), content: "<p>" + marks + "</p>", show: true,
                     pinned: false, popup: false}]),
                check: page => {
                    tryCompare(announcement, "pageAnnouncementCount", 2, 20000)
                    const list = findChild(page, "announcementScroll")
                    tryVerify(() => madeRows(list, "announcementRow").length === 2)
                    for (const row of madeRows(list, "announcementRow")) {
                        const title = findChild(row, "announcementRowTitle")
                        verify(title.text.length <= nameLimit + 1)
                        verify(longestMarkRun(title.text) <= 4)
                        compare(title.lineCount, 1)
                        verifyInRow(title, row)
                    }
                    verify(announcement.getPageAnnouncement(0).content.length <= 5)
                }
            },
            {
                tag: "balance of 20 digits",
                page: "rewards",
                prepare: () => panel.injectFault(userInfoPath, {body: success({balance: 99999999999999999999,
                                                                               refer_code: "NUVDEMO8"})}),
                check: page => {
                    tryVerify(() => page.userInfoFailed, 20000)
                    verify(page.userFactsMissing)
                    tryVerify(() => findChild(page, "rewardLoadFailedNote").visible, 20000)
                    compare(findChild(page, "pointsValue").text, Translations.t("points_placeholder"))
                }
            }
        ]
    }

    function test_hostileInput(data) {
        Translations.setLanguagePreference("en")
        panel.reset()
        data.prepare()
        let subject
        if (data.page === "store") {
            subject = showStore()
        } else {
            verify(SignIn.signIn(testCase, auth, panel.demoEmail, panel.demoPassword))
            const component = data.page === "tickets" ? ticketComponent
                            : data.page === "announcements" ? announcementComponent : rewardComponent
            subject = createTemporaryObject(component, testCase)
        }
        data.check(subject)
    }
}
