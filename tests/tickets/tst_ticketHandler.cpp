// The help desk against the stand-in: list pages and their per-user cache,
// detail and replies, create and close, the failure texts and the one repeat
// of the list and the detail after a refused token.
#include "backend/ticketHandler.h"
#include "helpDeskTestKit.h"
#include "signalRecorder.h"
#include "testMain.h"
#include "testUtils.h"

#include <QSignalSpy>
#include <QTimer>

using namespace HelpDeskTest;

namespace {

const QString ListPath = QStringLiteral("/v1/public/ticket/list");
const QString DetailPath = QStringLiteral("/v1/public/ticket/detail");
const QString TicketPath = QStringLiteral("/v1/public/ticket/");
const QString FollowPath = QStringLiteral("/v1/public/ticket/follow");
const QString AuthExpired = QStringLiteral("Authentication expired, please log in again");

QJsonObject ticketRecord(int id, const QString& title, int status)
{
    return QJsonObject{{"id", id},       {"user_id", 9},          {"title", title},
                       {"description", title + " (details)"}, {"status", status},
                       {"created_at", qint64(1767225600000)}, {"updated_at", "1767225600123"}};
}

DevResponse listReply(const QJsonArray& tickets, int page, int size, const QJsonValue& total)
{
    return DevResponse::success(
        QJsonObject{{"page", page}, {"size", size}, {"total", total}, {"list", tickets}});
}

} // namespace

Q_DECLARE_METATYPE(DevPanel::AuthRefusal)

class TestTicketHandler : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;
    std::unique_ptr<TicketHandler> m_handler;
    int m_openId = 0;
    int m_answeredId = 0;
    int m_closedId = 0;

    TicketHandler& handler() { return *m_handler; }

    // The single calls by name, for the failure tables.
    bool callOperation(const QString& name)
    {
        if (name == "detail")
            return handler().fetchTicketDetail(m_answeredId);
        if (name == "create")
            return handler().createTicket("Title", "Text");
        if (name == "follow")
            return handler().createFollow(m_answeredId, "More");
        if (name == "close")
            return handler().closeTicket(m_openId);
        if (name == "list")
            return handler().fetchTickets(1, 50, -1);
        return handler().ensureTickets(1, 50, -1);
    }

    static QString pathOf(const QString& name)
    {
        if (name == "detail")
            return DetailPath;
        if (name == "follow")
            return FollowPath;
        if (name == "create" || name == "close")
            return TicketPath;
        return ListPath;
    }

private Q_SLOTS:
    void init()
    {
        m_panel = startPanel();
        QVERIFY(m_panel);
        m_openId = m_panel->addTicket(Ana, "Cannot connect", "Nothing loads").value("id").toInt();
        m_answeredId = m_panel->addTicket(Ana, "Slow", "Evenings", 2).value("id").toInt();
        m_closedId = m_panel->addTicket(Ana, "Refund", "Twice", 4).value("id").toInt();
        m_panel->addTicketFollow(m_answeredId, "Admin", "Try Singapore");
        m_panel->addTicketFollow(m_answeredId, "User", "Better now");
        m_panel->addTicketFollow(m_answeredId, "user", "Lower-case sender");
        m_panel->addTicket(Ben, "Ben's own", "Not Ana's");
        QVERIFY(auth()->login(Ana, AnaPassword));
        m_handler = std::make_unique<TicketHandler>();
        m_panel->clearRequests();
    }

    void cleanup()
    {
        m_handler.reset();
        auth()->logout();
        m_panel.reset();
    }

    void oneInstanceWithoutParent()
    {
        TicketHandler* instance = TicketHandler::getInstance();
        QCOMPARE(TicketHandler::getInstance(), instance);
        QCOMPARE(instance->parent(), nullptr);
    }

    void listQuery_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("statusItem");
        QTest::addColumn<QStringList>("subjects");

        QTest::newRow("-1: no status, open tickets") << -1 << QString() << QStringList{"Slow", "Cannot connect"};
        QTest::newRow("0 is sent") << 0 << QStringLiteral("0") << QStringList{};
        QTest::newRow("4: closed") << 4 << QStringLiteral("4") << QStringList{"Refund"};
    }

    void listQuery()
    {
        QFETCH(int, status);
        QFETCH(QString, statusItem);
        QFETCH(QStringList, subjects);
        SignalRecorder recorder(&handler());

        QVERIFY(handler().fetchTickets(1, 50, status));

        const auto sent = m_panel->requestsTo(ListPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("GET"));
        QCOMPARE(authorizationOf(sent[0]), auth()->authToken());
        QJsonObject expectedQuery{{"page", "1"}, {"size", "50"}};
        if (!statusItem.isNull())
            expectedQuery.insert("status", statusItem);
        QCOMPARE(queryOf(sent[0]), expectedQuery);

        QStringList shown;
        for (int i = 0; i < handler().ticketCount(); ++i)
            shown.append(handler().getTicket(i).value("subject").toString());
        QCOMPARE(shown, subjects);
        QCOMPARE(handler().totalTickets(), subjects.size());
        QCOMPARE(recorder.names(), QStringList({"isLoadingChanged", "isLoadingChanged", "ticketsChanged"}));
        QVERIFY(!handler().isLoading());
    }

    void replyPagingAndCacheKeys()
    {
        m_panel->injectFault(ListPath,
                             listReply({ticketRecord(7, "Seven", 1), ticketRecord(8, "Eight", 2)}, 3, 7,
                                       "12"),
                             1);
        QVERIFY(handler().fetchTickets());

        // The reply's paging is shown; the cache keeps the requested key.
        QCOMPARE(handler().currentPage(), 3);
        QCOMPARE(handler().pageSize(), 7);
        QCOMPARE(handler().totalTickets(), 12);
        QVERIFY(handler().hasFetchedTickets());
        QVERIFY(handler().hasFetchedTickets(-1, 1, 10));
        QVERIFY(!handler().hasFetchedTickets(-1, 3, 7));
        QVERIFY(!handler().hasFetchedTickets(-1, 1, 50));
        QCOMPARE(TicketHandler::ticketCacheKey(Ana, 1, 50, -1), Ana + ":1:50:-1");
        QCOMPARE(TicketHandler::ticketCacheKey(Ana, -2, 0, 4), Ana + ":-2:0:4");

        QCOMPARE(handler().getTicket(0),
                 QVariantMap({{"id", 7},
                              {"subject", "Seven"},
                              {"content", "Seven (details)"},
                              {"status", 1},
                              {"created_at", 1767225600000.0},
                              {"updated_at", 1767225600123.0}}));
        QVERIFY(handler().getTicket(-1).isEmpty());
        QVERIFY(handler().getTicket(handler().ticketCount()).isEmpty());
        QCOMPARE(handler().tickets().size(), std::size_t(2));
    }

    void ensureAnswersFromTheCache()
    {
        QVERIFY(handler().fetchTickets(1, 50, -1));
        QVERIFY(handler().fetchTickets(1, 50, 4));
        QCOMPARE(handler().ticketCount(), 1);
        QVERIFY(handler().hasFetchedTickets(4, 1, 50));
        QVERIFY(handler().hasFetchedTickets(-1, 1, 50));
        m_panel->clearRequests();

        QSignalSpy changed(&handler(), &TicketHandler::ticketsChanged);
        QSignalSpy loading(&handler(), &TicketHandler::isLoadingChanged);
        QVERIFY(handler().ensureTickets(1, 50, -1));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(loading.size(), 0);
        QCOMPARE(handler().ticketCount(), 2);
        QVERIFY(m_panel->requests().isEmpty());

        // Another key is fetched.
        QVERIFY(handler().ensureTickets(2, 50, -1));
        QCOMPARE(m_panel->requestsTo(ListPath).size(), 1);
        QCOMPARE(handler().ticketCount(), 0);
    }

    void cacheBelongsToTheUser()
    {
        QVERIFY(handler().fetchTickets(1, 50, -1));
        QVERIFY(handler().fetchTicketDetail(m_answeredId));
        QSignalSpy changed(&handler(), &TicketHandler::ticketsChanged);

        QVERIFY(auth()->login(Ben, BenPassword));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(handler().ticketCount(), 0);
        QVERIFY(handler().getDetailTicket().isEmpty());
        QVERIFY(!handler().hasFetchedTickets(-1, 1, 50));

        m_panel->clearRequests();
        QVERIFY(handler().ensureTickets(1, 50, -1));
        QCOMPARE(m_panel->requestsTo(ListPath).size(), 1);
        QCOMPARE(handler().ticketCount(), 1);
        QCOMPARE(handler().getTicket(0).value("subject").toString(), QStringLiteral("Ben's own"));

        auth()->logout();
        QVERIFY(!handler().hasFetchedTickets(-1, 1, 50));
    }

    // Calls made while the open list waits for its reply (the filter
    // switched meanwhile, a ticket opened): the list asked for last is the
    // one fetched and shown, and the older reply then sets neither the list,
    // nor the cache, nor a failure. The list on its way asked for again is
    // not sent twice, and shows when it comes.
    void callsWhileTheListWaits_data()
    {
        QTest::addColumn<bool>("firstFails");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("firstResult");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("listRequests");
        QTest::addColumn<bool>("openCached");

        const QStringList open{"Slow", "Cannot connect"};
        const QStringList closed{"Refund"};
        QTest::newRow("the other filter") << false << QStringList{"fetch 4"} << false << closed << 2 << false;
        QTest::newRow("the other filter, cached") << false << QStringList{"ensure 4"} << false << closed << 1 << false;
        QTest::newRow("the other filter, the first failing")
            << true << QStringList{"fetch 4"} << false << closed << 2 << false;
        QTest::newRow("the same list") << false << QStringList{"fetch -1"} << true << open << 1 << true;
        QTest::newRow("away and back") << false << QStringList{"ensure 4", "ensure -1"} << true << open << 1 << true;
        QTest::newRow("a ticket opened") << false << QStringList{"create"} << true << QStringList{"Slow", "Cannot connect"}
                                         << 1 << false;
        QTest::newRow("a ticket opened, then the list")
            << false << QStringList{"create", "fetch -1"} << false << QStringList{"New", "Slow", "Cannot connect"} << 2
            << true;
    }

    void callsWhileTheListWaits()
    {
        QFETCH(bool, firstFails);
        QFETCH(QStringList, steps);
        QFETCH(bool, firstResult);
        QFETCH(QStringList, shown);
        QFETCH(int, listRequests);
        QFETCH(bool, openCached);
        if (steps.contains("ensure 4")) {
            QVERIFY(handler().fetchTickets(1, 50, 4));
            m_panel->clearRequests();
        }
        if (firstFails)
            m_panel->injectFault(ListPath, held(DevResponse::envelope("Server busy", {}, 500)), 1);
        else
            m_panel->holdAnswers(ListPath, 1);
        QSignalSpy failed(&handler(), &TicketHandler::operationFailed);

        // The steps run once the stand-in holds the first request, which is
        // answered after them.
        bool stepsRan = false;
        bool stillLoading = false;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            if (m_panel->requestsTo(ListPath).isEmpty())
                return;
            poll.stop();
            for (const QString& step : std::as_const(steps)) {
                const int status = step.section(u' ', 1).toInt();
                if (step.startsWith("fetch"))
                    QVERIFY(handler().fetchTickets(1, 50, status));
                else if (step.startsWith("ensure"))
                    QVERIFY(handler().ensureTickets(1, 50, status));
                else
                    QVERIFY(handler().createTicket("New", "Ticket"));
            }
            stillLoading = handler().isLoading();
            stepsRan = true;
            m_panel->releaseHeldAnswers();
        });
        poll.start();

        QCOMPARE(handler().fetchTickets(1, 50, -1), firstResult);
        QVERIFY(stepsRan);
        QVERIFY2(stillLoading, "the first list still waited");
        QVERIFY(!handler().isLoading());
        QStringList subjects;
        for (int i = 0; i < handler().ticketCount(); ++i)
            subjects.append(handler().getTicket(i).value("subject").toString());
        QCOMPARE(subjects, shown);
        QVERIFY(failed.isEmpty());
        QCOMPARE(m_panel->requestsTo(ListPath).size(), listRequests);
        QCOMPARE(handler().hasFetchedTickets(-1, 1, 50), openCached);
    }

    void detailAndReplies()
    {
        SignalRecorder recorder(&handler());
        QVERIFY(handler().fetchTicketDetail(m_answeredId));
        QCOMPARE(recorder.names(),
                 QStringList({"isLoadingChanged", "isLoadingChanged", "ticketDetailFetched"}));
        const auto sent = m_panel->requestsTo(DetailPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(queryOf(sent[0]), QJsonObject({{"id", QString::number(m_answeredId)}}));

        const QVariantMap detail = handler().getDetailTicket();
        QCOMPARE(detail.value("id").toInt(), m_answeredId);
        QCOMPARE(detail.value("subject").toString(), QStringLiteral("Slow"));
        QCOMPARE(detail.value("content").toString(), QStringLiteral("Evenings"));
        QCOMPARE(detail.value("status").toInt(), 2);
        QCOMPARE(detail.value("follow_count").toInt(), 3);
        QCOMPARE(detail.value("older_replies_left_out").toBool(), false);
        QCOMPARE(detail.size(), 8);

        const QVariantList follows = handler().getFollows();
        QCOMPARE(follows.size(), 3);
        QStringList senders;
        QList<bool> admins;
        for (const QVariant& follow : follows) {
            senders.append(follow.toMap().value("from").toString());
            admins.append(follow.toMap().value("is_admin").toBool());
        }
        QCOMPARE(senders, QStringList({"Admin", "User", "user"}));
        QCOMPARE(admins, QList<bool>({true, false, true}));
        const QVariantMap first = follows[0].toMap();
        QCOMPARE(first.value("ticket_id").toInt(), m_answeredId);
        QCOMPARE(first.value("content").toString(), QStringLiteral("Try Singapore"));
        QCOMPARE(first.value("type").toInt(), 1);
        QCOMPARE(first.value("created_at").typeId(), QMetaType::Double);

        // A reply is posted as the user's; the detail waits for the next fetch.
        recorder.clear();
        QVERIFY(handler().createFollow(m_answeredId, "Still slow on Friday"));
        QCOMPARE(recorder.names(), QStringList({"isLoadingChanged", "isLoadingChanged", "followCreated"}));
        QCOMPARE(m_panel->requestsTo(FollowPath).value(0).body,
                 compact({{"ticket_id", m_answeredId},
                          {"from", "User"},
                          {"type", 1},
                          {"content", "Still slow on Friday"}}));
        QCOMPARE(handler().getDetailTicket().value("follow_count").toInt(), 3);
        QVERIFY(handler().fetchTicketDetail(m_answeredId));
        QCOMPARE(handler().getFollows().size(), 4);
    }

    // What a careless panel sends reaches the pages bounded: a page of
    // tickets past its cap, subjects of many lines, a conversation of
    // thousands of replies (its newest kept).
    void listAndDetailStayWithinBounds()
    {
        const QString subject = QStringLiteral("Refund\nplease ").repeated(4096);
        QJsonArray tickets;
        for (int id = 1; id <= 150; ++id)
            tickets.append(QJsonObject{{"id", id}, {"title", subject}, {"status", 1}});
        m_panel->injectFault(ListPath, DevResponse::success(QJsonObject{{"list", tickets}, {"total", 150}}));
        QVERIFY(handler().fetchTickets(1, 50, -1));
        QCOMPARE(handler().ticketCount(), int(API::MaxTickets));
        for (int i = 0; i < handler().ticketCount(); ++i) {
            const QString shown = handler().getTicket(i).value("subject").toString();
            QCOMPARE(shown.size(), API::MaxNameLength);
            QVERIFY(!shown.contains(u'\n'));
        }

        QJsonArray follows;
        for (int id = 1; id <= 5000; ++id)
            follows.append(QJsonObject{{"id", id}, {"from", "Admin"}, {"content", "Try again"}});
        m_panel->injectFault(DetailPath, DevResponse::success(QJsonObject{
                                             {"id", m_openId}, {"title", subject},
                                             {"description", QString(1 << 20, u'w')}, {"follow", follows}}));
        QVERIFY(handler().fetchTicketDetail(m_openId));
        const QVariantMap detail = handler().getDetailTicket();
        QCOMPARE(detail.value("follow_count").toInt(), int(API::MaxTicketReplies));
        QCOMPARE(detail.value("older_replies_left_out").toBool(), true);
        QCOMPARE(detail.value("content").toString().size(), API::MaxBodyLength);
        const QVariantList shown = handler().getFollows();
        QCOMPARE(shown.first().toMap().value("id").toInt(), 5000 - int(API::MaxTicketReplies) + 1);
        QCOMPARE(shown.last().toMap().value("id").toInt(), 5000);
    }

    void createDropsTheCacheButKeepsTheList()
    {
        QVERIFY(handler().fetchTickets(1, 50, -1));
        QVERIFY(handler().fetchTickets(1, 50, 4));
        QSignalSpy created(&handler(), &TicketHandler::ticketCreated);
        SignalRecorder recorder(&handler());

        QVERIFY(handler().createTicket("Need a refund", "Line one\n\"quoted\""));
        QCOMPARE(recorder.names(), QStringList({"isLoadingChanged", "isLoadingChanged", "ticketCreated"}));
        const int newId = created.value(0).value(0).toInt();
        QVERIFY(newId > m_closedId);
        const auto sent = m_panel->requestsTo(TicketPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("POST"));
        QCOMPARE(sent[0].body, compact({{"title", "Need a refund"}, {"description", "Line one\n\"quoted\""}}));

        QVERIFY(!handler().hasFetchedTickets(-1, 1, 50));
        QVERIFY(!handler().hasFetchedTickets(4, 1, 50));
        QCOMPARE(handler().ticketCount(), 1);

        QVERIFY(handler().fetchTickets(1, 50, -1));
        QCOMPARE(handler().getTicket(0).value("id").toInt(), newId);
    }

    void createWithoutIdInReply()
    {
        m_panel->injectFault(TicketPath, DevResponse::success(), 1);
        QSignalSpy created(&handler(), &TicketHandler::ticketCreated);
        QVERIFY(handler().createTicket("A", "B"));
        QCOMPARE(created.value(0).value(0).toInt(), 0);
    }

    void closeTicket()
    {
        QVERIFY(handler().fetchTickets(1, 50, -1));
        SignalRecorder recorder(&handler());
        QVERIFY(handler().closeTicket(m_openId));
        QCOMPARE(recorder.names(), QStringList({"isLoadingChanged", "isLoadingChanged", "ticketClosed"}));
        const auto sent = m_panel->requestsTo(TicketPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("PUT"));
        QCOMPARE(sent[0].body, compact({{"id", m_openId}, {"status", 4}}));
        QVERIFY(!handler().hasFetchedTickets(-1, 1, 50));
        QCOMPARE(m_panel->ticket(m_openId).value("status").toInt(), 4);
    }

    // Only "success" closes: the panel's refusal is no success.
    void closeRefusedIsReported_data()
    {
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<QString>("error");

        QTest::newRow("msg error") << DevResponse::envelope("error") << QStringLiteral("error");
        QTest::newRow("empty msg") << DevResponse::envelope("") << QStringLiteral("Failed to close ticket");
        QTest::newRow("no body") << DevResponse::text("", 200) << QStringLiteral("Failed to close ticket");
    }

    void closeRefusedIsReported()
    {
        QFETCH(DevResponse, reply);
        QFETCH(QString, error);
        QVERIFY(handler().fetchTickets(1, 50, -1));
        m_panel->injectFault(TicketPath, reply, 1);
        QSignalSpy closed(&handler(), &TicketHandler::ticketClosed);
        QSignalSpy failed(&handler(), &TicketHandler::operationFailed);

        QVERIFY(!handler().closeTicket(m_openId));
        QCOMPARE(closed.size(), 0);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toString(), error);
        QVERIFY(handler().hasFetchedTickets(-1, 1, 50));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("sends");

        const QStringList operations{"list", "ensure", "detail", "create", "follow", "close"};
        const QStringList fallbacks{"Failed to fetch tickets", "Failed to fetch tickets",
                                    "Failed to fetch ticket detail", "Failed to create ticket",
                                    "Failed to create reply", "Failed to close ticket"};
        for (int i = 0; i < operations.size(); ++i) {
            const QByteArray op = operations[i].toUtf8();
            // Every call asks once more after a renewal (the panel acted on
            // neither); the panel refuses again.
            const int refusedSends = 2;
            QTest::newRow(op + ": empty msg") << operations[i] << DevResponse::envelope("") << fallbacks[i] << 1;
            QTest::newRow(op + ": own msg") << operations[i] << DevResponse::envelope("Quota reached")
                                           << QStringLiteral("Quota reached") << 1;
            QTest::newRow(op + ": Success is no success")
                << operations[i] << DevResponse::envelope("Success") << QStringLiteral("Success") << 1;
            QTest::newRow(op + ": 401") << operations[i] << DevResponse::envelope("nope", {}, 401) << AuthExpired
                                       << refusedSends;
            QTest::newRow(op + ": 403") << operations[i] << DevResponse::envelope("nope", {}, 403) << AuthExpired
                                       << refusedSends;
            QTest::newRow(op + ": 500") << operations[i] << DevResponse::envelope("boom", {}, 500)
                                       << QStringLiteral("Server error, please try again later") << 1;
        }
    }

    void failures()
    {
        QFETCH(QString, operation);
        QFETCH(DevResponse, reply);
        QFETCH(QString, error);
        QFETCH(int, sends);
        QVERIFY(handler().fetchTickets(1, 50, 4));
        QVERIFY(handler().fetchTicketDetail(m_openId));
        m_panel->clearRequests();
        m_panel->injectFault(pathOf(operation), reply);
        SignalRecorder recorder(&handler());
        QSignalSpy failed(&handler(), &TicketHandler::operationFailed);

        QVERIFY(!callOperation(operation));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toString(), error);
        // The flag is down before the failure is told; nothing else changed.
        QCOMPARE(recorder.names(), QStringList({"isLoadingChanged", "isLoadingChanged", "operationFailed"}));
        QCOMPARE(m_panel->requestsTo(pathOf(operation)).size(), sends);
        QCOMPARE(handler().getTicket(0).value("id").toInt(), m_closedId);
        QVERIFY(handler().hasFetchedTickets(4, 1, 50));
        QCOMPARE(handler().getDetailTicket().value("id").toInt(), m_openId);
    }

    // A change whose connection drops after it went out goes out once; the
    // ticket as the panel has it then tells what came of it, and when it
    // cannot be read the user hears it may have arrived, never a failure.
    void droppedAnswers_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("panelActs");
        QTest::addColumn<bool>("recordReadable");
        QTest::addColumn<QString>("told"); // empty: done

        const QString dropped = QStringLiteral("The connection dropped before the server acted");
        const QString mayHaveArrived =
            QStringLiteral("The connection dropped after your message was sent: it may have arrived");
        const QString mayHaveGone =
            QStringLiteral("The connection dropped after the request was sent: it may have gone through");
        for (const QString& operation : {QStringLiteral("create"), QStringLiteral("follow"), QStringLiteral("close")}) {
            const QByteArray tag = operation.toUtf8();
            QTest::newRow(tag + ", not done") << operation << false << true << dropped;
            QTest::newRow(tag + ", done") << operation << true << true << QString();
            QTest::newRow(tag + ", done, unreadable")
                << operation << true << false << (operation == QLatin1String("close") ? mayHaveGone : mayHaveArrived);
        }
    }

    void droppedAnswers()
    {
        QFETCH(QString, operation);
        QFETCH(bool, panelActs);
        QFETCH(bool, recordReadable);
        QFETCH(QString, told);
        const QString path = pathOf(operation);
        if (panelActs) {
            m_panel->dropAfterActing(path, 1);
        } else {
            DevResponse drop;
            drop.dropConnection = true;
            m_panel->injectFault(path, drop, 1);
        }
        if (!recordReadable)
            m_panel->injectFault(operation == QLatin1String("create") ? ListPath : DetailPath,
                                 DevResponse::text("<html>busy</html>", 503, "text/html"));
        m_panel->clearRequests();
        QSignalSpy failed(&handler(), &TicketHandler::operationFailed);
        QSignalSpy created(&handler(), &TicketHandler::ticketCreated);

        QCOMPARE(callOperation(operation), told.isEmpty());
        QCOMPARE(m_panel->requestsTo(path).size(), 1);
        QCOMPARE(failed.size(), told.isEmpty() ? 0 : 1);
        if (!told.isEmpty())
            QCOMPARE(failed[0][0].toString(), told);
        QVERIFY(!handler().isLoading());
        if (operation == QLatin1String("create") && told.isEmpty())
            QCOMPARE(created[0][0].toInt(), m_panel->addTicket(Ana, "Next", "Text").value("id").toInt() - 1);
    }

    void signedOutRefusesEverything_data()
    {
        QTest::addColumn<QString>("operation");
        for (const char* name : {"list", "ensure", "detail", "create", "follow", "close"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void signedOutRefusesEverything()
    {
        QFETCH(QString, operation);
        auth()->logout();
        m_panel->clearRequests();
        SignalRecorder recorder(&handler());
        QVERIFY(!callOperation(operation));
        QCOMPARE(recorder.names(), QStringList({"operationFailed"}));
        QVERIFY(m_panel->requests().isEmpty());
        QVERIFY(!handler().hasFetchedTickets());
    }

    // A refused token, by status or in words, is renewed with the saved
    // password and the list or the detail asked for once more with the new one.
    void readsRepeatOnceWithRenewedToken_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<DevPanel::AuthRefusal>("refusal");
        for (const char* operation : {"list", "detail"}) {
            QTest::newRow(QByteArray(operation) + ", 401") << QString::fromLatin1(operation)
                                                          << DevPanel::AuthRefusal::Status401;
            QTest::newRow(QByteArray(operation) + ", in words")
                << QString::fromLatin1(operation) << DevPanel::AuthRefusal::InvalidAccessToken;
        }
    }

    void readsRepeatOnceWithRenewedToken()
    {
        QFETCH(QString, operation);
        QFETCH(DevPanel::AuthRefusal, refusal);
        m_panel->setAuthRefusal(refusal);
        const QString oldToken = auth()->authToken();
        m_panel->revokeToken(oldToken);
        QSignalSpy failed(&handler(), &TicketHandler::operationFailed);

        QVERIFY(callOperation(operation));
        const auto sent = m_panel->requestsTo(pathOf(operation));
        QCOMPARE(sent.size(), 2);
        QCOMPARE(authorizationOf(sent[0]), oldToken);
        QVERIFY(auth()->authToken() != oldToken);
        QCOMPARE(authorizationOf(sent[1]), auth()->authToken());
        QCOMPARE(failed.size(), 0);
        if (operation == "list") {
            QCOMPARE(handler().ticketCount(), 2);
            QVERIFY(handler().hasFetchedTickets(-1, 1, 50));
        } else {
            QCOMPARE(handler().getDetailTicket().value("id").toInt(), m_answeredId);
        }
    }

    // A renewal that fails keeps the session: the read says what the panel
    // said of it, and so does the next read, without sending the password
    // again. One the panel refuses the password of ends the session, and the
    // password is never sent again.
    void readsWithAFailedRenewal_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<DevResponse>("signInReply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("signedIn");
        const QString busy = QStringLiteral("Too many login attempts, please try again in 60 seconds");
        for (const char* operation : {"list", "detail"}) {
            const QString name = QString::fromLatin1(operation);
            QTest::newRow(QByteArray(operation) + ", rate limited")
                << name << DevResponse::envelope(busy) << busy << true;
            QTest::newRow(QByteArray(operation) + ", panel down")
                << name << DevResponse::text("<html>down</html>", 502, "text/html")
                << QStringLiteral("The server answered with an error (HTTP 502)") << true;
            QTest::newRow(QByteArray(operation) + ", password refused")
                << name << DevResponse::envelope("User password error") << AuthExpired << false;
        }
    }

    void readsWithAFailedRenewal()
    {
        QFETCH(QString, operation);
        QFETCH(DevResponse, signInReply);
        QFETCH(QString, error);
        QFETCH(bool, signedIn);
        m_panel->revokeToken(auth()->authToken());
        m_panel->injectFault(QStringLiteral("/v1/auth/login"), signInReply);
        QSignalSpy failed(&handler(), &TicketHandler::operationFailed);

        QVERIFY(!callOperation(operation));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toString(), error);
        QVERIFY(!handler().isLoading());
        QCOMPARE(auth()->isLoggedIn(), signedIn);
        QCOMPARE(m_panel->requestsTo(pathOf(operation)).size(), 1);
        QVERIFY(!callOperation(operation));
        QCOMPARE(failed.size(), 2);
        QCOMPARE(failed[1][0].toString(), signedIn ? error : QStringLiteral("Not logged in"));
        QCOMPARE(m_panel->requestsTo(QStringLiteral("/v1/auth/login")).size(), 1);
    }

    void listAuthFailures_data()
    {
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<int>("gets");
        QTest::addColumn<QString>("error");

        QTest::newRow("refused twice, any case") << DevResponse::envelope("INVALID Access token") << 2 << AuthExpired;
        QTest::newRow("please sign in") << DevResponse::envelope("请先登录") << 2 << AuthExpired;
        QTest::newRow("unauthorized") << DevResponse::envelope("Unauthorized") << 2 << AuthExpired;
        QTest::newRow("HTTP 401, twice") << DevResponse::envelope("Invalid access token", {}, 401) << 2 << AuthExpired;
        QTest::newRow("other msg") << DevResponse::envelope("Busy") << 1 << QStringLiteral("Busy");
    }

    void listAuthFailures()
    {
        QFETCH(DevResponse, reply);
        QFETCH(int, gets);
        QFETCH(QString, error);
        m_panel->injectFault(ListPath, reply);
        QSignalSpy failed(&handler(), &TicketHandler::operationFailed);

        QVERIFY(!handler().fetchTickets(1, 50, -1));
        QCOMPARE(m_panel->requestsTo(ListPath).size(), gets);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toString(), error);
        QVERIFY(!handler().isLoading());
    }

    // Signed out while the refused request waited: the recovery says a newer
    // token exists, but there is none to repeat with.
    void noRepeatWithoutToken()
    {
        m_panel->injectFault(ListPath, held(DevResponse::envelope("invalid access")), 1);
        once([this] { return m_panel->heldAnswerCount() == 1; }, [this] {
            auth()->logout();
            m_panel->releaseHeldAnswers();
        });
        QSignalSpy failed(&handler(), &TicketHandler::operationFailed);

        QVERIFY(!handler().fetchTickets(1, 50, -1));
        QCOMPARE(m_panel->requestsTo(ListPath).size(), 1);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toString(), AuthExpired);
    }

    // A list or detail that arrives after another user signed in is not shown
    // to them, nor cached under their name.
    void replyForThePreviousUserIsDropped_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("list") << QStringLiteral("list");
        QTest::newRow("detail") << QStringLiteral("detail");
    }

    void replyForThePreviousUserIsDropped()
    {
        QFETCH(QString, operation);
        m_panel->injectFault(pathOf(operation),
                             held(operation == "list"
                                      ? listReply({ticketRecord(m_openId, "Ana's", 1)}, 1, 50, 1)
                                      : DevResponse::success(ticketRecord(m_openId, "Ana's", 1))),
                             1);
        once([this] { return m_panel->heldAnswerCount() == 1; }, [this] {
            QVERIFY(auth()->login(Ben, BenPassword));
            m_panel->releaseHeldAnswers();
        });
        SignalRecorder recorder(&handler());

        QVERIFY(!callOperation(operation));
        QCOMPARE(auth()->userEmail(), Ben);
        QVERIFY(!recorder.names().contains("ticketsChanged"));
        QVERIFY(!recorder.names().contains("ticketDetailFetched"));
        QVERIFY(!recorder.names().contains("operationFailed"));
        QVERIFY(!handler().isLoading());
        QCOMPARE(handler().ticketCount(), 0);
        QVERIFY(handler().getDetailTicket().isEmpty());
        QVERIFY(!handler().hasFetchedTickets(-1, 1, 50));
    }

    void invalidateCache()
    {
        QSignalSpy changed(&handler(), &TicketHandler::ticketsChanged);
        handler().invalidateCache();
        QCOMPARE(changed.size(), 0);

        QVERIFY(handler().fetchTickets(1, 50, -1));
        QVERIFY(handler().fetchTicketDetail(m_answeredId));
        changed.clear();
        handler().invalidateCache();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(handler().ticketCount(), 0);
        QCOMPARE(handler().totalTickets(), 0);
        QCOMPARE(handler().currentPage(), 1);
        QCOMPARE(handler().pageSize(), 50);
        QVERIFY(handler().getDetailTicket().isEmpty());
        QVERIFY(handler().getFollows().isEmpty());
        QVERIFY(!handler().hasFetchedTickets(-1, 1, 50));

        handler().invalidateCache();
        QCOMPARE(changed.size(), 1);
    }
};

NUVREL_TEST_MAIN(TestTicketHandler)
#include "tst_ticketHandler.moc"
