// Announcements against the stand-in: the pop-up list fetched after a sign-in
// and its token guard, the page list (pinned first, kept per user), the show
// and pop-up filters and the failure texts.
#include "backend/announcementHandler.h"
#include "network/decoderPool.h"
#include "network/resourceFetcher.h"
#include "helpDeskTestKit.h"
#include "signalRecorder.h"
#include "testMain.h"
#include "testUtils.h"

#include <QSignalSpy>
#include <QTimer>

using namespace HelpDeskTest;

namespace {

// The tests drive the program's single announcement handler against a local panel that init()
// starts and cleanup() drops. A typical test signs in with signInSettled(), which waits out the
// sign-in's own pop-up fetch and clears the request record, then arms a fault, attaches a recorder
// or spy, makes the call, and compares requests, signals and lists. That order matters: a one-time
// fault armed earlier would be used up by the sign-in's fetch, and a recorder attached earlier
// would hold its signals. The handler outlives each test, so the sign-out in cleanup() is what
// gives the next one an empty start.
const QString ListPath = QStringLiteral("/v1/public/announcement/list");

// A (plain), B (pinned, pop-up), C (plain, pop-up), D (pinned), E (hidden,
// pinned, pop-up).
QJsonArray fixture()
{
    // The three flags are show, pinned and popup. From these the tests expect the pop-ups B, C and
    // the page B, D, A, C. E is pinned and a pop-up, so a missing show filter would put it into
    // either list.
    return QJsonArray{
        DevPanel::announcement(1, "A", "<p>a</p>", true, false, false),
        DevPanel::announcement(2, "B", "<p>b</p>", true, true, true),
        DevPanel::announcement(3, "C", "<p>c</p>", true, false, true),
        DevPanel::announcement(4, "D", "<p>d</p>", true, true, false),
        DevPanel::announcement(5, "E", "<p>e</p>", false, true, true),
    };
}

// Requests to the list the client has opened and not yet handled.
int openListRequests()
{
    // Counted at the client, because a request just opened has not reached the panel's record yet.
    int open = 0;
    // The && binds tighter than the ?:, so a reply adds 1 only when both the path matches and it
    // is unfinished. Only the path is compared, so page and pop-up requests count alike.
    for (const QNetworkReply* reply : NetworkHandler::getDirectInstance()->findChildren<QNetworkReply*>())
        open += reply->url().path() == ListPath && !reply->isFinished() ? 1 : 0;
    return open;
}

// Goes through the count and the index getters, so one comparison covers number, order and titles.
// An index the getter does not know gives an empty map and so an empty title, which makes the
// comparison fail.
QStringList titlesOf(const AnnouncementHandler& handler, bool popups)
{
    QStringList titles;
    const int count = popups ? handler.popupAnnouncementCount() : handler.pageAnnouncementCount();
    for (int i = 0; i < count; ++i) {
        const QVariantMap map = popups ? handler.getPopupAnnouncement(i) : handler.getPageAnnouncement(i);
        titles.append(map.value("title").toString());
    }
    return titles;
}

} // namespace

// Qt Test runs init() and cleanup() around each test slot and around each row of its _data slot,
// so every row has a fresh panel and starts signed out.
class TestAnnouncementHandler : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;

    // The program's one instance: any other would answer the same sign-ins.
    // Every sign-out empties it.
    AnnouncementHandler& handler() { return *AnnouncementHandler::getInstance(); }

    // Runs a list call and waits for its end: true when its list came and
    // no failure.
    bool settled(const char* success, const std::function<bool()>& call)
    {
        // Both spies are connected before the call, so a signal emitted inside it is counted too.
        // The success signal comes as SIGNAL() text, which lets one helper wait for either list.
        QSignalSpy done(&handler(), success);
        QSignalSpy failed(&handler(), &AnnouncementHandler::operationFailed);
        // A refused call starts nothing, so there is no end to wait for. A failure it emitted
        // still reaches the recorders of the test itself.
        if (!call())
            return false;
        // Neither half is enough alone: isLoading falls before the result signal is emitted, and a
        // pop-up or page signal says nothing about the flag. Running out of time counts as not
        // settled.
        if (!QTest::qWaitFor([&] { return !handler().isLoading() && (!done.isEmpty() || !failed.isEmpty()); }))
            return false;
        return !done.isEmpty() && failed.isEmpty();
    }
    bool fetchedPage(int page = 1, int size = 50)
    {
        return settled(SIGNAL(pageAnnouncementsChanged()),
                       [=, this] { return handler().fetchPageAnnouncements(page, size); });
    }
    bool fetchedPopups(int page = 1, int size = 10)
    {
        return settled(SIGNAL(popupAnnouncementsChanged()),
                       [=, this] { return handler().fetchPopupAnnouncements(page, size); });
    }
    bool ensuredPage(int page = 1, int size = 50)
    {
        // With a list already held, ensurePageAnnouncements() answers without any signal, so
        // settled() would wait for one that never comes and report false.
        if (handler().hasFetchedPageAnnouncements())
            return handler().ensurePageAnnouncements(page, size);
        return settled(SIGNAL(pageAnnouncementsChanged()),
                       [=, this] { return handler().ensurePageAnnouncements(page, size); });
    }

    // Signed in as Ana with her pop-up fetch done, requests and signals after.
    void signInSettled(const QString& email = Ana, const QString& password = AnaPassword)
    {
        // Only this sign-in's fetch is waited for.
        m_panel->clearRequests();
        QVERIFY(SignInKit::signsIn(*auth(), email, password));
        // The fetch starts only after the sign-in has returned, so the network can be idle before
        // it was even sent. The request must be seen first, and only then does idle mean done.
        QTRY_VERIFY(!m_panel->requestsTo(ListPath).isEmpty() && networkIdle());
        m_panel->clearRequests();
    }

private Q_SLOTS:
    void init()
    {
        m_panel = startPanel();
        QVERIFY(m_panel);
        m_panel->setAnnouncements(fixture());
        // Checks that the previous test left the shared handler empty.
        QCOMPARE(handler().popupAnnouncementCount(), 0);
    }

    void cleanup()
    {
        // The order matters: the sign-out empties the handler, the wait lets open requests end,
        // and only then does the panel they talk to go away.
        auth()->logout();
        QTRY_VERIFY(networkIdle());
        m_panel.reset();
    }

    void oneInstanceWithoutParent()
    {
        AnnouncementHandler* instance = AnnouncementHandler::getInstance();
        QCOMPARE(AnnouncementHandler::getInstance(), instance);
        QCOMPARE(instance->parent(), nullptr);
    }

    void signInFetchesPopupsAfterReturning()
    {
        SignalRecorder recorder(&handler());
        QVERIFY(SignInKit::signsIn(*auth(), Ana, AnaPassword));
        // No event loop has run since the sign-in returned, so a fetch opened inside it would show
        // here as an open reply. The panel's record alone could miss it, as the request might not
        // have arrived yet.
        QCOMPARE(openListRequests(), 0);
        QVERIFY(m_panel->requestsTo(ListPath).isEmpty());

        QTRY_COMPARE(handler().popupAnnouncementCount(), 2);
        QTRY_VERIFY(networkIdle());
        const auto sent = m_panel->requestsTo(ListPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(queryOf(sent[0]), QJsonObject({{"page", "1"}, {"size", "10"}, {"popup", "true"}}));
        QCOMPARE(authorizationOf(sent[0]), auth()->authToken());
        // The pop-up fetch of a sign-in never raises the busy flag, so no isLoadingChanged appears
        // beside the list's own signal.
        QCOMPARE(recorder.names(), QStringList({"popupAnnouncementsChanged"}));
        QVERIFY(!handler().isLoading());

        // In the panel's order, hidden ones left out; the content unchanged.
        QCOMPARE(titlesOf(handler(), true), QStringList({"B", "C"}));
        // Comparing the whole map also fails on an extra or missing key. Both times are the base
        // plus the id times 86400000, so id 2 gives 1767398400000.
        QCOMPARE(handler().getPopupAnnouncement(0),
                 QVariantMap({{"id", 2},
                              {"title", "B"},
                              {"content", "<p>b</p>"},
                              {"show", true},
                              {"pinned", true},
                              {"popup", true},
                              {"created_at", 1767225600000.0 + 2 * 86400000.0},
                              {"updated_at", 1767225600000.0 + 2 * 86400000.0}}));
        QVERIFY(handler().getPopupAnnouncement(2).isEmpty());
        QVERIFY(handler().getPopupAnnouncement(-1).isEmpty());
    }

    void restoredSessionFetchesAndRegistrationDoesNot()
    {
        // Registration signs in without a pop-up fetch.
        const QString newcomer = QStringLiteral("cara@nuvrel.dev");
        auth()->sendVerificationCode(newcomer);
        QTRY_VERIFY(!auth()->isLoading());
        auth()->verifyCode(newcomer, m_panel->verificationCode(newcomer, 1));
        QTRY_VERIFY(!auth()->isLoading());
        auth()->registerAccount(newcomer, "pw-cara-3");
        QTRY_VERIFY(auth()->isLoggedIn());
        // Runs the events already queued, so that a fetch queued by the registration would have
        // been opened before the network is asked whether it is idle.
        QTest::qWait(0);
        QTRY_VERIFY(networkIdle());
        QVERIFY(m_panel->requestsTo(ListPath).isEmpty());

        // The stored session taken over at start does fetch.
        auth()->initializeSession();
        QCOMPARE(auth()->userEmail(), newcomer);
        // The record was empty just before, so this one request belongs to the restored session.
        QTRY_COMPARE(m_panel->requestsTo(ListPath).size(), 1);
        QTRY_COMPARE(handler().popupAnnouncementCount(), 2);
    }

    void oneRequestPerToken()
    {
        signInSettled();
        // Only the first request is held. It keeps the token's fetch open while the second call is
        // made.
        m_panel->injectFault(ListPath, held(DevResponse::success(QJsonObject{{"announcements", fixture()}})), 1);
        handler().fetchPopupAnnouncementsAsync(1, 10);
        handler().fetchPopupAnnouncementsAsync(1, 10);
        QTRY_COMPARE(m_panel->heldAnswerCount(), 1);
        // Counting as soon as the first request arrives could miss a second one still on its way.
        QVERIFY(passAMoment(m_panel->baseUrl()));
        QCOMPARE(m_panel->requestsTo(ListPath).size(), 1);
        m_panel->releaseHeldAnswers();
        QTRY_VERIFY(networkIdle());

        // Once answered, the next call asks again.
        handler().fetchPopupAnnouncementsAsync(1, 10);
        QTRY_VERIFY(networkIdle());
        // Two in all: the held request and this one. The call made while the first was open added
        // none.
        QCOMPARE(m_panel->requestsTo(ListPath).size(), 2);
    }

    void replyAfterSignOutIsDropped()
    {
        m_panel->injectFault(ListPath, held(DevResponse::success(QJsonObject{{"announcements", fixture()}})));
        QVERIFY(SignInKit::signsIn(*auth(), Ana, AnaPassword));
        QTRY_COMPARE(m_panel->heldAnswerCount(), 1);
        auth()->logout();
        // Attached after the sign-out, so only what the late reply causes would be recorded.
        SignalRecorder recorder(&handler());
        m_panel->releaseHeldAnswers();

        QTRY_VERIFY(networkIdle());
        QCOMPARE(handler().popupAnnouncementCount(), 0);
        QVERIFY(recorder.names().isEmpty());
    }

    // Ana's late reply must not land in Ben's session; Ben's own does.
    void replyForAnotherTokenIsDropped()
    {
        // Ana's list differs from Ben's by one shown pop-up. Were her reply accepted, the titles
        // would end in "Ana only"; with equal lists the mistake would not show.
        QJsonArray anasList = fixture();
        anasList.append(DevPanel::announcement(6, "Ana only", "", true, false, true));
        m_panel->injectFault(ListPath, held(DevResponse::success(QJsonObject{{"announcements", anasList}})),
                             1);
        QVERIFY(SignInKit::signsIn(*auth(), Ana, AnaPassword));
        // Ana's request must have taken the one held answer before Ben signs in, or his fetch
        // would be held instead.
        QTRY_COMPARE(m_panel->heldAnswerCount(), 1);

        // Ana's comes after Ben's.
        QVERIFY(SignInKit::signsIn(*auth(), Ben, BenPassword));
        QTRY_COMPARE(handler().popupAnnouncementCount(), 2);
        m_panel->releaseHeldAnswers();
        QTRY_VERIFY(networkIdle());
        QCOMPARE(m_panel->requestsTo(ListPath).size(), 2);
        QCOMPARE(titlesOf(handler(), true), QStringList({"B", "C"}));
    }

    void failedPopupFetchIsSilent_data()
    {
        QTest::addColumn<DevResponse>("reply");
        QTest::newRow("msg error") << DevResponse::envelope("error");
        QTest::newRow("HTTP 500") << DevResponse::envelope("boom", {}, 500);
        QTest::newRow("HTTP 401") << DevResponse::envelope("Invalid access token", {}, 401);
    }

    // A failed fetch leaves the earlier pop-ups in place and emits nothing. The 401 row also shows
    // that this fetch does not renew the token: one request is sent and no second follows, unlike
    // the page list in aRefusedTokenIsRenewed().
    void failedPopupFetchIsSilent()
    {
        QFETCH(DevResponse, reply);
        signInSettled();
        QCOMPARE(handler().popupAnnouncementCount(), 2);
        m_panel->injectFault(ListPath, reply, 1);
        SignalRecorder recorder(&handler());

        handler().fetchPopupAnnouncementsAsync(1, 10);
        QTRY_VERIFY(networkIdle());
        QCOMPARE(m_panel->requestsTo(ListPath).size(), 1);
        QCOMPARE(handler().popupAnnouncementCount(), 2);
        QVERIFY(recorder.names().isEmpty());
    }

    void pageListIsPinnedFirst()
    {
        signInSettled();
        SignalRecorder recorder(&handler());
        QVERIFY(fetchedPage());
        // The flag goes up and down before the list is announced, so a listener to
        // pageAnnouncementsChanged finds the handler no longer loading.
        QCOMPARE(recorder.names(),
                 QStringList({"isLoadingChanged", "isLoadingChanged", "pageAnnouncementsChanged"}));
        const auto sent = m_panel->requestsTo(ListPath);
        QCOMPARE(sent.size(), 1);
        // The page request carries no popup item at all, which is how it differs from the pop-up
        // request to the same path.
        QCOMPARE(queryOf(sent[0]), QJsonObject({{"page", "1"}, {"size", "50"}}));
        QCOMPARE(authorizationOf(sent[0]), auth()->authToken());

        // Pinning moves B and D to the front but keeps the panel's order within each group: B
        // before D, then A before C.
        QCOMPARE(titlesOf(handler(), false), QStringList({"B", "D", "A", "C"}));
        QVERIFY(handler().hasFetchedPageAnnouncements());
        QVERIFY(handler().getPageAnnouncement(handler().pageAnnouncementCount()).isEmpty());
        QVERIFY(handler().getPageAnnouncement(-1).isEmpty());
    }

    // A list whose shown bodies hold images starts their decoders as it
    // arrives (two at the most), so the first body opened does not wait on
    // their start; hidden bodies and bodies without images start none.
    void listedImagesStartDecoders_data()
    {
        QTest::addColumn<QJsonArray>("list");
        QTest::addColumn<int>("decoders");

        // The tag is in capitals, so finding images must not depend on the case of the tag.
        const QString image = QStringLiteral("<p>x</p><IMG src=\"https://example.com/a.png\">");
        QTest::newRow("no images") << fixture() << 0;
        QTest::newRow("an image in a hidden one")
            << QJsonArray{DevPanel::announcement(1, "A", image, false, false, false)} << 0;
        QTest::newRow("an image") << QJsonArray{DevPanel::announcement(1, "A", image, true, false, false)} << 1;
        // Three images in two bodies would want three decoders, so this row reaches the limit.
        QTest::newRow("images in two")
            << QJsonArray{DevPanel::announcement(1, "A", image, true, false, false),
                          DevPanel::announcement(2, "B", "<p>b</p>", true, false, false),
                          DevPanel::announcement(3, "C", image + image, true, false, false)}
            << ResourceFetcher::DecodeLimit;
    }

    void listedImagesStartDecoders()
    {
        QFETCH(QJsonArray, list);
        QFETCH(int, decoders);

        signInSettled();
        // A door of its own, without the decoders earlier rows started.
        delete ResourceFetcher::getInstance();
        // Confirms a start from none, so the count at the end comes from this row's list alone.
        QCOMPARE(DecoderPool::processes().size(), 0);
        // Set after the sign-in, whose pop-up fetch was served the plain fixture.
        m_panel->setAnnouncements(list);
        QVERIFY(fetchedPage());
        QCOMPARE(DecoderPool::processes().size(), decoders);
    }

    // Only JSON true shows; the pop-up list keeps the panel's order.
    void blockingPopupFetchFilters()
    {
        signInSettled();
        // A pop-up whose show is the number 1. It is put first in the list, so accepting it would
        // change the titles to begin with "Number one".
        QJsonObject numericShow = DevPanel::announcement(7, "Number one", "", true, false, true);
        numericShow.insert("show", 1);
        QJsonArray list = fixture();
        list.prepend(numericShow);
        m_panel->injectFault(ListPath, DevResponse::success(QJsonObject{{"announcements", list}}), 1);
        QSignalSpy changed(&handler(), &AnnouncementHandler::popupAnnouncementsChanged);

        // Values other than the helper's defaults, so the query shows that both arguments are
        // passed on.
        QVERIFY(fetchedPopups(2, 5));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(queryOf(m_panel->requestsTo(ListPath).value(0)),
                 QJsonObject({{"page", "2"}, {"size", "5"}, {"popup", "true"}}));
        QCOMPARE(titlesOf(handler(), true), QStringList({"B", "C"}));
        // The two lists are kept apart: a pop-up fetch fills nothing on the page.
        QCOMPARE(handler().pageAnnouncementCount(), 0);
    }

    void ensureKeepsTheListPerUser()
    {
        signInSettled();
        QVERIFY(ensuredPage());
        QCOMPARE(m_panel->requestsTo(ListPath).size(), 1);

        SignalRecorder recorder(&handler());
        // A held list answers for any page and size, so asking for page 3 of 7 neither sends a
        // request nor signals.
        QVERIFY(ensuredPage(3, 7));
        QCOMPARE(m_panel->requestsTo(ListPath).size(), 1);
        QVERIFY(recorder.names().isEmpty());

        // Ben signs in without a sign-out in between, so the change of user alone has to drop
        // Ana's list. The request record is cleared here as well, and the count below is Ben's
        // only.
        signInSettled(Ben, BenPassword);
        QVERIFY(!handler().hasFetchedPageAnnouncements());
        QCOMPARE(handler().pageAnnouncementCount(), 0);
        QVERIFY(ensuredPage());
        QCOMPARE(m_panel->requestsTo(ListPath).size(), 1);
        QVERIFY(handler().hasFetchedPageAnnouncements());
    }

    void blockingFetchWhileLoadingIsRefused()
    {
        signInSettled();
        // Both results start as true, so they turn false only through a refused call, and
        // nestedTaken proves that the nested calls ran.
        bool nestedPage = true;
        bool nestedPopup = true;
        bool nestedTaken = false;
        SignalRecorder recorder(&handler());
        // Set up before the fetch, because the nested calls have to happen while that fetch is
        // loading.
        whileLoading(&handler(), [&] {
            nestedPage = handler().fetchPageAnnouncements();
            nestedPopup = handler().fetchPopupAnnouncements();
            nestedTaken = true;
        });

        QVERIFY(fetchedPage());
        QVERIFY(nestedTaken);
        QVERIFY(!nestedPage);
        QVERIFY(!nestedPopup);
        QCOMPARE(m_panel->requestsTo(ListPath).size(), 1);
        // The refused calls are silent: there is no operationFailed, and the flag is not touched a
        // second time.
        QCOMPARE(recorder.names(),
                 QStringList({"isLoadingChanged", "isLoadingChanged", "pageAnnouncementsChanged"}));
    }

    void pageFailures_data()
    {
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<Failure>("error");

        QTest::newRow("empty msg") << DevResponse::envelope("") << Failure(Failure::Code::FetchFailed);
        QTest::newRow("own msg") << DevResponse::envelope("Maintenance")
                                 << Failure::fromPanel(QStringLiteral("Maintenance"));
        // The success word is matched with its case, so "Success" is treated as a message of the
        // panel and shown as a failure.
        QTest::newRow("Success is no success") << DevResponse::envelope("Success")
                                               << Failure::fromPanel(QStringLiteral("Success"));
        // The two 403 rows differ in the body only. Plain text is taken as a refused session,
        // while an envelope keeps the panel's own words. A 502 stays a server error even with an
        // envelope.
        QTest::newRow("HTTP 403") << DevResponse::text("forbidden", 403) << Failure(Failure::Code::AuthExpired);
        QTest::newRow("HTTP 403 in words") << DevResponse::envelope("no", {}, 403) << Failure::fromPanel(QStringLiteral("no"));
        QTest::newRow("HTTP 502") << DevResponse::envelope("no", {}, 502) << Failure(Failure::Code::ServerError);
    }

    void pageFailures()
    {
        QFETCH(DevResponse, reply);
        QFETCH(Failure, error);
        signInSettled();
        // Loads a good list first, so the end of the test can show that a failure neither empties
        // it nor marks it as not fetched.
        QVERIFY(fetchedPage());
        // Every answer, the one after a renewal too.
        m_panel->injectFault(ListPath, reply);
        SignalRecorder recorder(&handler());
        QSignalSpy failed(&handler(), &AnnouncementHandler::operationFailed);

        QVERIFY(!fetchedPage());
        QCOMPARE(failureOf(failed), error);
        QCOMPARE(recorder.names(), QStringList({"isLoadingChanged", "isLoadingChanged", "operationFailed"}));
        QCOMPARE(titlesOf(handler(), false), QStringList({"B", "D", "A", "C"}));
        QVERIFY(handler().hasFetchedPageAnnouncements());
    }

    // The page renews a refused token as the other pages do, and asks once
    // more with the new one.
    void aRefusedTokenIsRenewed_data()
    {
        QTest::addColumn<DevResponse>("refusal");
        QTest::newRow("HTTP 401") << DevResponse::envelope("Invalid access token", {}, 401);
        QTest::newRow("in words") << DevResponse::envelope(QStringLiteral("请先登录"));
    }

    void aRefusedTokenIsRenewed()
    {
        QFETCH(DevResponse, refusal);
        signInSettled();
        // Copied before the fetch, since the renewal replaces the handler's token.
        const QString refused = AuthHandler::getInstance()->authToken();
        m_panel->clearRequests();
        // Only the first request is refused, so the repeat gets the real list.
        m_panel->injectFault(ListPath, refusal, 1);

        QVERIFY(fetchedPage());
        QCOMPARE(titlesOf(handler(), false), QStringList({"B", "D", "A", "C"}));
        // The record was cleared after the sign-in, so this one login is the renewal.
        QCOMPARE(m_panel->requestsTo(QStringLiteral("/v1/auth/login")).size(), 1);
        const QList<DevRequest> asked = m_panel->requestsTo(ListPath);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[0].header("Authorization"), refused.toUtf8());
        QCOMPARE(asked[1].header("Authorization"), AuthHandler::getInstance()->authToken().toUtf8());
        QVERIFY(asked[1].header("Authorization") != asked[0].header("Authorization"));
    }

    void signedOutRefuses()
    {
        SignalRecorder recorder(&handler());
        QVERIFY(!fetchedPage());
        QVERIFY(!ensuredPage());
        QVERIFY(!fetchedPopups());
        handler().fetchPopupAnnouncementsAsync(1, 10);
        // Four calls but three failures: the asynchronous pop-up fetch is refused without a word.
        QCOMPARE(recorder.names(), QStringList({"operationFailed", "operationFailed", "operationFailed"}));
        QSignalSpy failed(&handler(), &AnnouncementHandler::operationFailed);
        fetchedPage();
        QCOMPARE(failureOf(failed), Failure(Failure::Code::AuthRequired));
        // Looks at every path, so a refused call may not reach the panel with anything, a login
        // included.
        QVERIFY(m_panel->requests().isEmpty());
    }

    // A page list that arrives after another user signed in is not theirs.
    void pageReplyForThePreviousUserIsDropped()
    {
        signInSettled();
        DevResponse anas = DevResponse::success(QJsonObject{{"announcements", fixture()}});
        anas.held = true;
        m_panel->injectFault(ListPath, anas, 1);

        // The call returns true once the request is started, not when the list has come, so the
        // test can act while the answer is held.
        QVERIFY(handler().fetchPageAnnouncements());
        // Waits until this request has taken the single held answer. Otherwise the pop-up fetch of
        // Ben's sign-in could take it.
        QTRY_COMPARE(m_panel->requestsTo(ListPath).size(), 1);
        QVERIFY(SignInKit::signsIn(*auth(), Ben, BenPassword));
        // The change of user lowers the busy flag at once, although the answer to the old request
        // is still outstanding.
        QVERIFY(!handler().isLoading());
        m_panel->releaseHeldAnswers();
        QTRY_VERIFY(networkIdle());
        QCOMPARE(auth()->userEmail(), Ben);
        QCOMPARE(handler().pageAnnouncementCount(), 0);
        QVERIFY(!handler().hasFetchedPageAnnouncements());
        QVERIFY(!handler().isLoading());
    }

    void signOutResetSignals_data()
    {
        QTest::addColumn<bool>("withPopups");
        QTest::addColumn<QStringList>("expected");

        // The two lists signal by different rules on a sign-out. The pop-up list does so only when
        // it held something, the page list whenever it had been fetched, even if it was empty.
        QTest::newRow("pop-ups and a fetched page")
            << true << QStringList({"popupAnnouncementsChanged", "pageAnnouncementsChanged"});
        QTest::newRow("no pop-ups, an empty fetched page") << false << QStringList({"pageAnnouncementsChanged"});
    }

    void signOutResetSignals()
    {
        QFETCH(bool, withPopups);
        QFETCH(QStringList, expected);
        // Has to come before the sign-in, whose fetch would otherwise bring in B and C.
        if (!withPopups)
            m_panel->setAnnouncements({});
        signInSettled();
        QVERIFY(fetchedPage());
        QCOMPARE(handler().pageAnnouncementCount(), withPopups ? 4 : 0);
        SignalRecorder recorder(&handler());

        auth()->logout();
        // Compared without waiting: the reset happens inside logout().
        QCOMPARE(recorder.names(), expected);
        QCOMPARE(handler().popupAnnouncementCount(), 0);
        QVERIFY(!handler().hasFetchedPageAnnouncements());

        recorder.clear();
        QVERIFY(SignInKit::signsIn(*auth(), Ana, AnaPassword));
        // The page list was reset by the sign-out, so the next sign-in has nothing to announce for
        // it. A pop-up signal may come and is not checked.
        QVERIFY(!recorder.names().contains("pageAnnouncementsChanged"));
    }
};

NUVREL_TEST_MAIN(TestAnnouncementHandler)
#include "tst_announcementHandler.moc"
