// Page calls that each meet a refused token, through the real handlers of
// the subscription list, the store, the tickets and the rewards page (the
// user facts and the store data), against every kind of reply the silent
// re-login may get: whatever the reply, the stand-in sees at most one
// sign-in until the user asks again, and the saved session goes only when
// the panel refused the password. The time-out row waits out the request
// builder's 30 s, so this program has a longer CTest limit.
#include "account/subscribeHandler.h"
#include "authTestKit.h"
#include "backend/storeHandler.h"
#include "backend/ticketHandler.h"
#include "backend/versionChecker.h"
#include "shell/databaseHandler.h"
#include "testMain.h"

#include <QDeadlineTimer>
#include <QSignalSpy>

using namespace AuthTest;

namespace {

const Failure NotLoggedIn(Failure::Code::AuthRequired);

// Waits, up to a bound past the request builder's time-out, for a
// handler's loading flag to fall.
template <typename Handler>
bool waitUntilIdle(Handler* handler)
{
    QSignalSpy loading(handler, &Handler::isLoadingChanged);
    QDeadlineTimer deadline(60000);
    while (handler->isLoading() && !deadline.hasExpired())
        loading.wait(int(qMax<qint64>(1, deadline.remainingTime())));
    return !handler->isLoading();
}

// Whether a ticket call, which goes out without waiting, ends well: it has
// ended once the handler is idle, and failed when it told a failure.
template <typename Start>
bool ticketCallSucceeds(Start start)
{
    TicketHandler* tickets = TicketHandler::getInstance();
    QSignalSpy failed(tickets, &TicketHandler::operationFailed);
    if (!start(tickets) || !waitUntilIdle(tickets))
        return false;
    return failed.isEmpty();
}

DevResponse withStatus(const char* msg, int status)
{
    return DevResponse::envelope(QString::fromUtf8(msg), QJsonValue::Undefined, status);
}

} // namespace

class TestRenewalRounds : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;
    // The back-off's clock stands still: every call of a round comes
    // within its first wait, however slow the machine.
    qint64 m_clock = 1000000;
    // Every failure the page calls were told, in order; and the texts of
    // the handlers that still tell texts.
    QList<Failure> m_told;

    AuthHandler* auth() { return AuthHandler::getInstance(); }

    int signIns() const { return int(m_panel->requestsTo(LoginPath).size()); }

    // Ten calls, as the pages make them: the connection page's list, the
    // store's data, the tickets page's list and a ticket, the rewards page's
    // user facts; twice over.
    void tenPageCalls()
    {
        SubscribeHandler* list = SubscribeHandler::getInstance();
        StoreHandler* store = StoreHandler::getInstance();
        TicketHandler* tickets = TicketHandler::getInstance();
        QSignalSpy listFailed(list, &SubscribeHandler::fetchFailed);
        QSignalSpy storeFailed(store, &StoreHandler::operationFailed);
        QSignalSpy ticketFailed(tickets, &TicketHandler::operationFailed);
        QSignalSpy factsFailed(auth(), &AuthHandler::userInfoFailed);
        for (int round = 0; round < 2; ++round) {
            QVERIFY(!list->fetchNodes() || waitUntilIdle(list));
            QVERIFY(!store->refreshStoreData() || waitUntilIdle(store));
            QVERIFY(!ticketCallSucceeds([](TicketHandler* t) { return t->fetchTickets(1, 50, -1); }));
            QVERIFY(!ticketCallSucceeds([](TicketHandler* t) { return t->fetchTicketDetail(1); }));
            // Without a session the facts are not asked for at all.
            const bool signedIn = auth()->isLoggedIn();
            const qsizetype factsBefore = factsFailed.size();
            auth()->refreshUserInfo();
            if (signedIn)
                QTRY_VERIFY_WITH_TIMEOUT(factsFailed.size() > factsBefore || !auth()->isLoggedIn(), 60000);
        }
        for (const QSignalSpy* spy : {&listFailed, &storeFailed, &ticketFailed, &factsFailed}) {
            for (const QList<QVariant>& arguments : *spy)
                m_told.append(failureOf(arguments.first()));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
        auth()->setClock([this] { return m_clock; });
    }

    void init()
    {
        clearSettings();
        m_panel = std::make_unique<DevPanel>();
        QVERIFY(m_panel->listenForEnvironment());
        m_told.clear();
    }

    void cleanup()
    {
        auth()->logout();
        m_panel.reset();
    }

    void atMostOneSignInPerRound_data()
    {
        QTest::addColumn<DevResponse>("signInReply");
        QTest::addColumn<bool>("refused");
        // Sign-in requests one renewal makes reach the stand-in.
        QTest::addColumn<int>("perRenewal");
        // What the calls fail with while the session is kept; the sign-out
        // reason when it is not.
        QTest::addColumn<Failure>("told");

        const auto kept = [](const char* tag, const DevResponse& reply, const Failure& told, int perRenewal = 1) {
            QTest::newRow(tag) << reply << false << perRenewal << told;
        };
        const auto refused = [](const char* tag, const DevResponse& reply, const Failure& reason) {
            QTest::newRow(tag) << reply << true << 1 << reason;
        };
        const auto said = [](const char* msg) { return Failure::fromPanel(QString::fromUtf8(msg)); };
        // The panel's known refusals, at any status.
        refused("200, the stand-in's old words", withStatus("Incorrect email or password", 200),
                said("Incorrect email or password"));
        refused("200, account disabled", withStatus("Account is disabled", 200), said("Account is disabled"));
        refused("200, wrong password in Chinese", withStatus("密码错误", 200), said("密码错误"));
        refused("400, listed words", withStatus("User password error", 400), said("User password error"));
        refused("422, no such account", withStatus("User does not exist", 422), said("User does not exist"));
        refused("403 without a message", withStatus("", 403),
                Failure(Failure::Code::InvalidCredentials));
        refused("500, listed words", withStatus("User password error", 500), said("User password error"));
        // Other words, at any status: not a refusal, but no replay.
        kept("maintenance", withStatus("The service is under maintenance. Please try again later.", 200),
             said("The service is under maintenance. Please try again later."));
        kept("400, maintenance", withStatus("The service is under maintenance. Please try again later.", 400),
             said("The service is under maintenance. Please try again later."));
        kept("rate limit, 429", withStatus("Too many login attempts, please try again in 60 seconds", 429),
             said("Too many login attempts, please try again in 60 seconds"));
        kept("408 with a message", withStatus("Request timeout", 408), said("Request timeout"));
        kept("500 JSON", withStatus("db down", 500), said("db down"));
        kept("404 JSON without a message", DevResponse::json(QJsonObject{{"code", 404}}, 404), statusFailure(404));
        kept("503 HTML", DevResponse::text("<html>busy</html>", 503, "text/html"),
             Failure(Failure::Code::ServerError));
        // Not the panel's answer: a front's page refuses no password.
        kept("a front's 403 page", DevResponse::text("<html>forbidden</html>", 403, "text/html"),
             statusFailure(403));
        kept("a gateway's 401 JSON with a code", DevResponse::frontJson(401, true), statusFailure(401));
        kept("a gateway's 403 JSON with a code", DevResponse::frontJson(403, true), statusFailure(403));
        DevResponse dropped;
        dropped.dropConnection = true;
        // The connection closes after the sign-in went out: the panel may
        // count it, so it is not sent again.
        kept("connection dropped", dropped, Failure(Failure::Code::Unreachable));
        DevResponse stalled;
        stalled.stall = true;
        kept("time-out", stalled, Failure(Failure::Code::Timeout));
    }

    void atMostOneSignInPerRound()
    {
        QFETCH(DevResponse, signInReply);
        QFETCH(bool, refused);
        QFETCH(int, perRenewal);
        QFETCH(Failure, told);
        QVERIFY(SignInKit::signsIn(*auth(), Demo, DemoPassword));
        m_panel->clearRequests();
        const QVariantMap stored = storedAuth();
        // The stand-in forgets the token: every call below is refused.
        m_panel->revokeToken(auth()->authToken());
        m_panel->injectFault(LoginPath, signInReply);

        tenPageCalls();
        QCOMPARE(signIns(), perRenewal);
        QCOMPARE(auth()->isLoggedIn(), !refused);
        if (refused) {
            QVERIFY(storedAuth().isEmpty());
            QCOMPARE(auth()->signOutReason(), told);
            QVERIFY(m_told.contains(NotLoggedIn));
        } else {
            QCOMPARE(storedAuth(), stored);
            QVERIFY(!auth()->signOutReason().isFailure());
            // Every call says why, the first as the held back ones.
            QCOMPARE(m_told, QList<Failure>(m_told.size(), told));
        }
        if (QTest::currentDataTag() == QLatin1String("time-out"))
            return; // asking again would wait out another 30 s

        // The user's "Try again": exactly one more sign-in for the round,
        // none after a refusal.
        auth()->allowSilentRenewal();
        m_told.clear();
        tenPageCalls();
        QCOMPARE(signIns(), refused ? perRenewal : 2 * perRenewal);
        QCOMPARE(auth()->isLoggedIn(), !refused);
        if (!refused)
            QCOMPARE(m_told, QList<Failure>(m_told.size(), told));
    }

    // Only a failed sign-in that reached the panel holds the next one back:
    // with nothing listening, the next renewal may go at once.
    void backOffCountsWhatReachedThePanel_data()
    {
        QTest::addColumn<QString>("fault"); // "down": nothing listens
        QTest::addColumn<int>("laterSignIns");
        QTest::newRow("nothing listens") << QStringLiteral("down") << 1;
        QTest::newRow("dropped after reading") << QStringLiteral("drop") << 0;
        QTest::newRow("503") << QStringLiteral("503") << 0;
    }

    void backOffCountsWhatReachedThePanel()
    {
        QFETCH(QString, fault);
        QFETCH(int, laterSignIns);
        QVERIFY(SignInKit::signsIn(*auth(), Demo, DemoPassword));
        const QString token = auth()->authToken();
        if (fault == QLatin1String("down")) {
            m_panel.reset();
        } else {
            DevResponse reply = DevResponse::text("<html>busy</html>", 503, "text/html");
            reply.dropConnection = fault == QLatin1String("drop");
            m_panel->injectFault(LoginPath, reply, 1);
        }
        Failure failure;
        QVERIFY(!recover(*auth(), token, &failure));
        QVERIFY(failure.isFailure());

        if (!m_panel) {
            m_panel = std::make_unique<DevPanel>();
            QVERIFY(m_panel->listenForEnvironment());
        }
        m_panel->clearRequests();
        QCOMPARE(recover(*auth(), token, &failure), laterSignIns > 0);
        QCOMPARE(signIns(), laterSignIns);
        QVERIFY(auth()->isLoggedIn());
    }

    // A user's own action that needs the session asks again, as "Try again"
    // does: a renewal held back goes once more, and the action goes through.
    void ownActionsAskAgain_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("reply") << QStringLiteral("reply");
        QTest::newRow("new ticket") << QStringLiteral("ticket");
        QTest::newRow("redemption") << QStringLiteral("redemption");
    }

    void ownActionsAskAgain()
    {
        QFETCH(QString, action);
        QVERIFY(SignInKit::signsIn(*auth(), Demo, DemoPassword));
        const int ticketId = m_panel->addTicket(Demo, QStringLiteral("Slow"), QStringLiteral("Nodes")).value("id").toInt();
        m_panel->clearRequests();
        m_panel->revokeToken(auth()->authToken());
        m_panel->injectFault(LoginPath, DevResponse::text("<html>busy</html>", 503, "text/html"), 1);
        QVERIFY(!ticketCallSucceeds([](TicketHandler* t) { return t->fetchTickets(1, 50, -1); }));
        QVERIFY(!ticketCallSucceeds([](TicketHandler* t) { return t->fetchTickets(1, 50, 4); }));
        QCOMPARE(signIns(), 1); // the second call was held back

        bool done = false;
        if (action == QLatin1String("reply")) {
            done = ticketCallSucceeds([ticketId](TicketHandler* t) {
                return t->createFollow(ticketId, QStringLiteral("Still slow"));
            });
        } else if (action == QLatin1String("ticket")) {
            done = ticketCallSucceeds([](TicketHandler* t) {
                return t->createTicket(QStringLiteral("New"), QStringLiteral("Help"));
            });
        } else {
            // The checkout's return address is the stand-in's own page.
            VersionChecker::getInstance()->checkMinimumSupportedVersion();
            QTRY_VERIFY(!VersionChecker::getInstance()->isChecking());
            StoreHandler* store = StoreHandler::getInstance();
            QSignalSpy paid(store, &StoreHandler::balanceCheckoutCompleted);
            const auto chain = connect(store, &StoreHandler::orderCreated, store,
                                       [store](const QString& number) { store->checkoutOrder(number); });
            store->createBalanceOrder(1, 1);
            // The order, then its checkout, answer later.
            done = QTest::qWaitFor([&paid] { return paid.size() == 1; }, 20000);
            disconnect(chain);
        }
        QVERIFY(done);
        QCOMPARE(signIns(), 2);
    }

    // A path that refuses even a freshly renewed token does not sign in on
    // every call: after one renewal that did not help, its calls fail until
    // the user asks again.
    void aRenewalThatDidNotHelpIsNotRepeated()
    {
        QVERIFY(SignInKit::signsIn(*auth(), Demo, DemoPassword));
        m_panel->clearRequests();
        m_panel->injectFault(QStringLiteral("/v1/public/ticket/list"),
                             DevResponse::envelope(QStringLiteral("Invalid access token"), {}, 401));
        for (int call = 0; call < 3; ++call) {
            const int status = call % 2 ? 4 : -1;
            QVERIFY(!ticketCallSucceeds([status](TicketHandler* t) { return t->fetchTickets(1, 50, status); }));
        }
        QCOMPARE(signIns(), 1);
        QVERIFY(auth()->isLoggedIn());
        // Other paths take the renewed token.
        QVERIFY(SubscribeHandler::getInstance()->fetchNodes());
        QVERIFY(waitUntilIdle(SubscribeHandler::getInstance()));
        QVERIFY(SubscribeHandler::getInstance()->hasFetchedNodes());

        auth()->allowSilentRenewal();
        QVERIFY(!ticketCallSucceeds([](TicketHandler* t) { return t->fetchTickets(1, 50, -1); }));
        QVERIFY(!ticketCallSucceeds([](TicketHandler* t) { return t->fetchTickets(1, 50, 4); }));
        QCOMPARE(signIns(), 2);
    }

    // Once the panel signs in again, the user's "Try again" renews the
    // session and the calls go through.
    void askingAgainRenews()
    {
        QVERIFY(SignInKit::signsIn(*auth(), Demo, DemoPassword));
        m_panel->clearRequests();
        m_panel->revokeToken(auth()->authToken());
        m_panel->injectFault(LoginPath, DevResponse::text("<html>busy</html>", 503, "text/html"));
        QVERIFY(!ticketCallSucceeds([](TicketHandler* t) { return t->fetchTickets(1, 50, -1); }));
        m_panel->clearFaults();
        QVERIFY(!ticketCallSucceeds([](TicketHandler* t) { return t->fetchTickets(1, 50, 4); }));
        QCOMPARE(signIns(), 1);

        auth()->allowSilentRenewal();
        QVERIFY(ticketCallSucceeds([](TicketHandler* t) { return t->fetchTickets(1, 50, 4); }));
        QVERIFY(SubscribeHandler::getInstance()->fetchNodes());
        QVERIFY(waitUntilIdle(SubscribeHandler::getInstance()));
        QVERIFY(SubscribeHandler::getInstance()->hasFetchedNodes());
        QCOMPARE(signIns(), 2);
        QCOMPARE(storedSecret("token"), auth()->authToken());
    }
};

NUVREL_TEST_MAIN(TestRenewalRounds)
#include "tst_renewalRounds.moc"
