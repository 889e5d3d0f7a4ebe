// The help desk against the stand-in: list pages and their per-user cache,
// detail and replies, create and close, the failure texts and the one repeat
// of the list and the detail after a refused token.
#include "backend/ticketHandler.h"
#include "session/unsettledChanges.h"
#include "helpDeskTestKit.h"
#include "signalRecorder.h"
#include "testMain.h"
#include "testUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

using namespace HelpDeskTest;

namespace {

const QString ListPath = QStringLiteral("/v1/public/ticket/list");
const QString DetailPath = QStringLiteral("/v1/public/ticket/detail");
const QString TicketPath = QStringLiteral("/v1/public/ticket/");
const QString FollowPath = QStringLiteral("/v1/public/ticket/follow");
using Code = Failure::Code;
const Failure AuthExpired(Code::AuthExpired);
const Failure NotReceived(Code::NotReceived);
// A new ticket's or a reply's signals before its outcome: busy and being
// prepared, sent, then neither.
const QStringList ChangeSignals{"isLoadingChanged", "changeStateChanged", "changeStateChanged", "isLoadingChanged",
                                "changeStateChanged"};
// A close's: busy and sending, then neither.
const QStringList CloseSignals{"isLoadingChanged", "changeStateChanged", "isLoadingChanged", "changeStateChanged"};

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
    std::unique_ptr<QTemporaryDir> m_records;
    qint64 m_now = 0;
    int m_openId = 0;
    int m_answeredId = 0;
    int m_closedId = 0;

    TicketHandler& handler() { return *m_handler; }

    // A handler as a start makes it, its page showing where the changes are
    // offered (the list, the answered ticket's detail) unless told not to.
    void startHandler(bool placesShown = true)
    {
        m_handler = std::make_unique<TicketHandler>();
        if (placesShown)
            m_handler->setShown(true, m_answeredId);
    }

    // Runs a call and waits for its end: true when its success signal came
    // and no failure.
    bool settled(const char* success, const std::function<bool()>& call)
    {
        QSignalSpy done(&handler(), success);
        QSignalSpy failed(&handler(), &TicketHandler::operationFailed);
        QSignalSpy changeFailed(&handler(), &TicketHandler::changeFailed);
        if (!call())
            return false;
        if (!QTest::qWaitFor([&] {
                return !handler().isLoading() && (!done.isEmpty() || !failed.isEmpty() || !changeFailed.isEmpty());
            }, scaledMs(5000)))
            return false;
        return !done.isEmpty() && failed.isEmpty() && changeFailed.isEmpty();
    }
    bool list(int page, int size, int status)
    {
        return settled(SIGNAL(ticketsChanged()), [=, this] { return handler().fetchTickets(page, size, status); });
    }
    bool ensure(int page, int size, int status)
    {
        return settled(SIGNAL(ticketsChanged()), [=, this] { return handler().ensureTickets(page, size, status); });
    }
    bool detail(int ticketId)
    {
        return settled(SIGNAL(ticketDetailFetched()), [=, this] { return handler().fetchTicketDetail(ticketId); });
    }
    bool create(const QString& title, const QString& text)
    {
        return settled(SIGNAL(ticketCreated(int,bool)), [=, this] { return handler().createTicket(title, text); });
    }
    bool follow(int ticketId, const QString& text)
    {
        return settled(SIGNAL(followCreated(int,bool)), [=, this] { return handler().createFollow(ticketId, text); });
    }
    bool close(int ticketId)
    {
        return settled(SIGNAL(ticketClosed()), [=, this] { return handler().closeTicket(ticketId); });
    }

    // The single calls by name, for the failure tables.
    bool callOperation(const QString& name)
    {
        if (name == "detail")
            return detail(m_answeredId);
        if (name == "create")
            return create("Title", "Text");
        if (name == "follow")
            return follow(m_answeredId, "More");
        if (name == "close")
            return close(m_openId);
        if (name == "list")
            return list(1, 50, -1);
        return ensure(1, 50, -1);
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
        // Records of changes of unknown outcome start empty, on a clock the
        // test moves.
        m_records = std::make_unique<QTemporaryDir>();
        UnsettledChanges::instance()->setFolder(m_records->path());
        m_now = QDateTime::currentMSecsSinceEpoch();
        UnsettledChanges::instance()->setClock([this] { return m_now; });
        m_panel = startPanel();
        QVERIFY(m_panel);
        m_openId = m_panel->addTicket(Ana, "Cannot connect", "Nothing loads").value("id").toInt();
        m_answeredId = m_panel->addTicket(Ana, "Slow", "Evenings", 2).value("id").toInt();
        m_closedId = m_panel->addTicket(Ana, "Refund", "Twice", 4).value("id").toInt();
        m_panel->addTicketFollow(m_answeredId, "Admin", "Try Singapore");
        m_panel->addTicketFollow(m_answeredId, "User", "Better now");
        m_panel->addTicketFollow(m_answeredId, "user", "Lower-case sender");
        m_panel->addTicket(Ben, "Ben's own", "Not Ana's");
        QVERIFY(SignInKit::signsIn(*auth(), Ana, AnaPassword));
        startHandler();
        m_panel->clearRequests();
    }

    void cleanup()
    {
        m_handler.reset();
        auth()->logout();
        m_panel.reset();
        UnsettledChanges::instance()->setClock({});
        m_records.reset();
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

        QVERIFY(list(1, 50, status));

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
        QVERIFY(list(1, 10, -1));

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

    // The states the window tells apart keep their names; any other status
    // the panel sends is unknown, in the list and in the detail alike.
    void ticketStates_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("state");
        QTest::newRow("waiting") << QJsonValue(1) << int(TicketHandler::TicketPending);
        QTest::newRow("answered") << QJsonValue(2) << int(TicketHandler::TicketAnswered);
        QTest::newRow("closed") << QJsonValue(4) << int(TicketHandler::TicketClosed);
        for (const auto& [tag, value] : std::initializer_list<std::pair<const char*, QJsonValue>>{
                 {"0", QJsonValue(0)}, {"3", QJsonValue(3)}, {"99", QJsonValue(99)}, {"-1", QJsonValue(-1)},
                 {"1.5", QJsonValue(1.5)}, {"\"open\"", QJsonValue("open")}, {"\"1\"", QJsonValue("1")},
                 {"null", QJsonValue(QJsonValue::Null)}, {"missing", QJsonValue(QJsonValue::Undefined)},
                 {"true", QJsonValue(true)}}) {
            QTest::newRow(tag) << value << int(TicketHandler::TicketUnknown);
        }
    }

    void ticketStates()
    {
        QFETCH(QJsonValue, value);
        QFETCH(int, state);
        QJsonObject record{{"id", 7}, {"title", "Seven"}};
        if (!value.isUndefined())
            record.insert("status", value);
        m_panel->injectFault(ListPath, listReply({record}, 1, 50, 1), 1);
        m_panel->injectFault(DetailPath, DevResponse::success(record), 1);
        QVERIFY(list(1, 50, -1));
        QVERIFY(detail(7));
        QCOMPARE(handler().getTicket(0).value("status").toInt(), state);
        QCOMPARE(handler().getDetailTicket().value("status").toInt(), state);
    }

    void ensureAnswersFromTheCache()
    {
        QVERIFY(list(1, 50, -1));
        QVERIFY(list(1, 50, 4));
        QCOMPARE(handler().ticketCount(), 1);
        QVERIFY(handler().hasFetchedTickets(4, 1, 50));
        QVERIFY(handler().hasFetchedTickets(-1, 1, 50));
        m_panel->clearRequests();

        QSignalSpy changed(&handler(), &TicketHandler::ticketsChanged);
        QSignalSpy loading(&handler(), &TicketHandler::isLoadingChanged);
        QVERIFY(ensure(1, 50, -1));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(loading.size(), 0);
        QCOMPARE(handler().ticketCount(), 2);
        QVERIFY(m_panel->requests().isEmpty());

        // Another key is fetched.
        QVERIFY(ensure(2, 50, -1));
        QCOMPARE(m_panel->requestsTo(ListPath).size(), 1);
        QCOMPARE(handler().ticketCount(), 0);
    }

    void cacheBelongsToTheUser()
    {
        QVERIFY(list(1, 50, -1));
        QVERIFY(this->detail(m_answeredId));
        QSignalSpy changed(&handler(), &TicketHandler::ticketsChanged);

        QVERIFY(SignInKit::signsIn(*auth(), Ben, BenPassword));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(handler().ticketCount(), 0);
        QVERIFY(handler().getDetailTicket().isEmpty());
        QVERIFY(!handler().hasFetchedTickets(-1, 1, 50));

        m_panel->clearRequests();
        QVERIFY(ensure(1, 50, -1));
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
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("listRequests");
        QTest::addColumn<bool>("openCached");

        const QStringList open{"Slow", "Cannot connect"};
        const QStringList closed{"Refund"};
        QTest::newRow("the other filter") << false << QStringList{"fetch 4"} << closed << 2 << false;
        QTest::newRow("the other filter, cached") << false << QStringList{"ensure 4"} << closed << 1 << false;
        QTest::newRow("the other filter, the first failing") << true << QStringList{"fetch 4"} << closed << 2 << false;
        QTest::newRow("the same list") << false << QStringList{"fetch -1"} << open << 1 << true;
        QTest::newRow("away and back") << false << QStringList{"ensure 4", "ensure -1"} << open << 1 << true;
        // The new ticket reads the newest tickets before it goes out.
        QTest::newRow("a ticket opened") << false << QStringList{"create"} << open << 2 << false;
        QTest::newRow("a ticket opened, then the list")
            << false << QStringList{"create", "fetch -1"} << QStringList{"New", "Slow", "Cannot connect"} << 3 << true;
    }

    void callsWhileTheListWaits()
    {
        QFETCH(bool, firstFails);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, shown);
        QFETCH(int, listRequests);
        QFETCH(bool, openCached);
        if (steps.contains("ensure 4")) {
            QVERIFY(list(1, 50, 4));
            m_panel->clearRequests();
        }
        if (firstFails) {
            DevResponse busy = DevResponse::envelope("Server busy", {}, 500);
            busy.held = true;
            m_panel->injectFault(ListPath, busy, 1);
        } else {
            m_panel->holdAnswers(ListPath, 1);
        }
        QSignalSpy failed(&handler(), &TicketHandler::operationFailed);

        // The steps run once the stand-in holds the first request.
        QVERIFY(handler().fetchTickets(1, 50, -1));
        QTRY_COMPARE(m_panel->requestsTo(ListPath).size(), 1);
        for (const QString& step : std::as_const(steps)) {
            const int status = step.section(u' ', 1).toInt();
            if (step.startsWith("fetch"))
                QVERIFY(handler().fetchTickets(1, 50, status));
            else if (step.startsWith("ensure"))
                QVERIFY(handler().ensureTickets(1, 50, status));
            else {
                QSignalSpy created(&handler(), &TicketHandler::ticketCreated);
                QVERIFY(handler().createTicket("New", "Ticket"));
                QTRY_COMPARE(created.size(), 1);
            }
        }
        QVERIFY2(handler().isLoading(), "the first list still waits");
        m_panel->releaseHeldAnswers();
        QTRY_VERIFY(networkIdle() && !handler().isLoading());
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
        QVERIFY(this->detail(m_answeredId));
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
        QVERIFY(follow(m_answeredId, "Still slow on Friday"));
        QCOMPARE(recorder.names(), ChangeSignals + QStringList{"followCreated"});
        QCOMPARE(m_panel->requestsTo(FollowPath).value(0).body,
                 compact({{"ticket_id", m_answeredId},
                          {"from", "User"},
                          {"type", 1},
                          {"content", "Still slow on Friday"}}));
        QCOMPARE(handler().getDetailTicket().value("follow_count").toInt(), 3);
        QVERIFY(this->detail(m_answeredId));
        QCOMPARE(handler().getFollows().size(), 4);
    }

    // What a careless panel sends reaches the pages bounded: a page of
    // tickets past its cap, subjects of many lines, a conversation of
    // thousands of replies (its newest kept).
    void listAndDetailStayWithinBounds()
    {
        // Past every text's bound, within the replies' own size.
        const QString subject = QStringLiteral("Refund\nplease ").repeated(64);
        QJsonArray tickets;
        for (int id = 1; id <= 150; ++id)
            tickets.append(QJsonObject{{"id", id}, {"title", subject}, {"status", 1}});
        m_panel->injectFault(ListPath, DevResponse::success(QJsonObject{{"list", tickets}, {"total", 150}}));
        QVERIFY(list(1, 50, -1));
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
                                             {"description", QString(1 << 18, u'w')}, {"follow", follows}}));
        QVERIFY(this->detail(m_openId));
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
        QVERIFY(list(1, 50, -1));
        QVERIFY(list(1, 50, 4));
        QSignalSpy created(&handler(), &TicketHandler::ticketCreated);
        SignalRecorder recorder(&handler());

        QVERIFY(create("Need a refund", "Line one\n\"quoted\""));
        QCOMPARE(recorder.names(), ChangeSignals + QStringList{"ticketCreated"});
        const int newId = created.value(0).value(0).toInt();
        QVERIFY(newId > m_closedId);
        const auto sent = m_panel->requestsTo(TicketPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("POST"));
        QCOMPARE(sent[0].body, compact({{"title", "Need a refund"}, {"description", "Line one\n\"quoted\""}}));

        QVERIFY(!handler().hasFetchedTickets(-1, 1, 50));
        QVERIFY(!handler().hasFetchedTickets(4, 1, 50));
        QCOMPARE(handler().ticketCount(), 1);

        QVERIFY(list(1, 50, -1));
        QCOMPARE(handler().getTicket(0).value("id").toInt(), newId);
    }

    void createWithoutIdInReply()
    {
        m_panel->injectFault(TicketPath, DevResponse::success(), 1);
        QSignalSpy created(&handler(), &TicketHandler::ticketCreated);
        QVERIFY(create("A", "B"));
        QCOMPARE(created.value(0).value(0).toInt(), 0);
    }

    void closeTicket()
    {
        QVERIFY(list(1, 50, -1));
        SignalRecorder recorder(&handler());
        QVERIFY(close(m_openId));
        QCOMPARE(recorder.names(), CloseSignals + QStringList{"ticketClosed"});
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
        QTest::addColumn<Failure>("error");

        QTest::newRow("msg error") << DevResponse::envelope("error") << Failure::fromPanel(QStringLiteral("error"));
        // Unreadable: the ticket, still open, says it was not closed.
        QTest::newRow("empty msg") << DevResponse::envelope("") << NotReceived;
        QTest::newRow("no body") << DevResponse::text("", 200) << NotReceived;
    }

    void closeRefusedIsReported()
    {
        QFETCH(DevResponse, reply);
        QFETCH(Failure, error);
        QVERIFY(list(1, 50, -1));
        m_panel->injectFault(TicketPath, reply, 1);
        QSignalSpy closed(&handler(), &TicketHandler::ticketClosed);
        QSignalSpy failed(&handler(), &TicketHandler::operationFailed);

        QVERIFY(!close(m_openId));
        QCOMPARE(closed.size(), 0);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failureOf(failed), error);
        QVERIFY(handler().hasFetchedTickets(-1, 1, 50));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<Failure>("error");
        QTest::addColumn<int>("sends");

        const QStringList operations{"list", "ensure", "detail", "create", "follow", "close"};
        const Failure notFetched(Code::FetchFailed);
        for (int i = 0; i < operations.size(); ++i) {
            const QByteArray op = operations[i].toUtf8();
            // Every call asks once more after a renewal (the panel acted on
            // neither); the panel refuses again.
            const int refusedSends = 2;
            // An empty message tells a change nothing: the record, without
            // it, says it was not received (a close), or leaves it unknown
            // until the panel can no longer act on it.
            QTest::newRow(op + ": empty msg")
                << operations[i] << DevResponse::envelope("")
                << (i < 3 ? notFetched : i < 5 ? Failure(Code::MessageCheckOutcomeUnknown) : NotReceived) << 1;
            QTest::newRow(op + ": own msg") << operations[i] << DevResponse::envelope("Quota reached")
                                           << Failure::fromPanel(QStringLiteral("Quota reached")) << 1;
            QTest::newRow(op + ": Success is no success")
                << operations[i] << DevResponse::envelope("Success") << Failure::fromPanel(QStringLiteral("Success"))
                << 1;
            QTest::newRow(op + ": 401") << operations[i] << DevResponse::envelope("nope", {}, 401) << AuthExpired
                                       << refusedSends;
            // A bare 403 refuses a read's session; to a change it is not the
            // panel's envelope but a front's answer: the change may have
            // been made, and is not sent again.
            QTest::newRow(op + ": 403")
                << operations[i] << DevResponse::text("forbidden", 403)
                << (i < 3 ? AuthExpired : i < 5 ? Failure(Code::MessageCheckOutcomeUnknown) : NotReceived)
                << (i < 3 ? refusedSends : 1);
            // A 403 in words of the panel refuses the call, not the session.
            QTest::newRow(op + ": 403 in words") << operations[i] << DevResponse::envelope("nope", {}, 403)
                                                << Failure::fromPanel(QStringLiteral("nope")) << 1;
            QTest::newRow(op + ": 500") << operations[i] << DevResponse::envelope("boom", {}, 500)
                                       << Failure(Code::ServerError) << 1;
        }
    }

    void failures()
    {
        QFETCH(QString, operation);
        QFETCH(DevResponse, reply);
        QFETCH(Failure, error);
        QFETCH(int, sends);
        QVERIFY(list(1, 50, 4));
        QVERIFY(this->detail(m_openId));
        m_panel->clearRequests();
        m_panel->injectFault(pathOf(operation), reply);
        SignalRecorder recorder(&handler());
        // A new ticket's and a reply's failures are told by their ticket.
        const bool change = operation == "create" || operation == "follow";
        QSignalSpy failed(&handler(), change ? SIGNAL(changeFailed(int,Failure)) : SIGNAL(operationFailed(Failure)));

        QVERIFY(!callOperation(operation));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failureOf(failed, 0, change ? 1 : 0), error);
        if (change)
            QCOMPARE(failed.at(0).at(0).toInt(), operation == "follow" ? m_answeredId : 0);
        // The flag is down before the failure is told; nothing else changed.
        const bool list = operation == "list" || operation == "ensure";
        if (change) {
            QCOMPARE(recorder.names().last(), QStringLiteral("changeFailed"));
            QCOMPARE(recorder.names().count("isLoadingChanged"), 2);
        } else {
            QCOMPARE(recorder.names(), (operation == "close" ? CloseSignals
                                                             : QStringList{"isLoadingChanged", "isLoadingChanged"})
                                           + (list ? QStringList{"listFailed"} : QStringList())
                                           + QStringList{"operationFailed"});
        }
        QVERIFY(!handler().isLoading());
        QCOMPARE(m_panel->requestsTo(pathOf(operation)).size(), sends);
        QCOMPARE(handler().getTicket(0).value("id").toInt(), m_closedId);
        QVERIFY(handler().hasFetchedTickets(4, 1, 50));
        QCOMPARE(handler().getDetailTicket().value("id").toInt(), m_openId);
    }

    // Makes the panel give a change to `path` the answer named: refused,
    // dropped before or after acting, cut, a gateway's page, or none in
    // time after acting.
    void armAnswer(const QString& path, const QString& answer)
    {
        if (answer == "refused") {
            m_panel->injectFault(path, DevResponse::envelope("Ticket quota reached"), 1);
        } else if (answer == "dropped before acting") {
            DevResponse drop;
            drop.dropConnection = true;
            m_panel->injectFault(path, drop, 1);
        } else if (answer == "dropped after acting") {
            m_panel->dropAfterActing(path, 1);
        } else if (answer == "cut 2xx") {
            DevResponse cut;
            cut.cutAt = 6;
            m_panel->loseAnswerAfterActing(path, cut, 1);
        } else if (answer.startsWith("gateway")) {
            const int status = answer.section(u' ', 1).toInt();
            m_panel->loseAnswerAfterActing(
                path, DevResponse::text("<html>" + QByteArray::number(status) + "</html>", status, "text/html"), 1);
        } else if (answer.startsWith("front")) {
            // A front's own 401 or 403, a page or JSON of its own.
            const int status = answer.section(u' ', 1, 1).toInt();
            m_panel->loseAnswerAfterActing(
                path, answer.endsWith("JSON") ? DevResponse::frontJson(status, answer.contains("coded")) : DevResponse::frontPage(status), 1);
        } else if (answer == "timed out after acting") {
            // The clock is what is tested: the panel acted, its answer never came.
            handler().setChangeTimeout(1000);
            m_panel->holdAnswers(path, 1);
        }
    }

    // Every change × every answer it may get × whether the record can be
    // read afterwards: the panel holds the change at most once, and the
    // handler says what is so and offers the change again only when it is
    // known not to be made. A lost answer is settled by a new id holding
    // the text sent as the panel keeps it, never as the window bounds it for
    // showing: the texts here come back reshaped there.
    void outcomes_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("rereadWorks");
        QTest::addColumn<int>("held");      // what the panel holds after
        QTest::addColumn<Failure>("told");  // none: done
        QTest::addColumn<bool>("unchecked");

        const Failure quota = Failure::fromPanel(QStringLiteral("Ticket quota reached"));
        const Failure notSent(Code::NotSent);
        for (const QString& operation : {QStringLiteral("create"), QStringLiteral("follow")}) {
            const QByteArray op = operation.toUtf8();
            const Failure unchecked(Code::MessageCheckOutcomeUnknown);
            QTest::newRow(op + ", read") << operation << "read" << true << 1 << Failure() << false;
            QTest::newRow(op + ", refused") << operation << "refused" << true << 0 << quota << false;
            QTest::newRow(op + ", not sent") << operation << "not sent" << true << 0 << notSent << false;
            // The panel may still take a new ticket or a reply the window gave
            // up on: unknown until its time limit has passed.
            QTest::newRow(op + ", dropped before acting")
                << operation << "dropped before acting" << true << 0 << unchecked << true;
            for (const char* lost : {"dropped after acting", "cut 2xx", "gateway 502", "gateway 504",
                                     "timed out after acting", "front 401 page", "front 403 JSON",
                                 "front 401 coded JSON", "front 403 coded JSON"}) {
                QTest::newRow(op + ", " + lost + ", re-read") << operation << lost << true << 1 << Failure() << false;
                QTest::newRow(op + ", " + lost + ", re-read fails")
                    << operation << lost << false << 1 << unchecked << true;
            }
        }
    }

    void outcomes()
    {
        QFETCH(QString, operation);
        QFETCH(QString, answer);
        QFETCH(bool, rereadWorks);
        QFETCH(int, held);
        QFETCH(Failure, told);
        QFETCH(bool, unchecked);
        const QString path = pathOf(operation);
        const QString record = operation == "create" ? ListPath : DetailPath;
        const DevResponse unreadable = DevResponse::text("<html>busy</html>", 503, "text/html");
        // A title past its bound, a web address, 60 Chinese characters, line breaks.
        const QString title = QStringLiteral("Refund for order https://nuvrel.dev/orders/42 ") + QString(240, u'R');
        const QString chinese = QStringLiteral("晚上八点到十一点之间东京节点的速度非常慢请问香港节点什么时候能够恢复正常使用我已经尝试重新连接多次但是仍然无法打开任何网页谢谢").left(60);
        QCOMPARE(chinese.size(), 60);
        const QString text = chinese + QStringLiteral("\nSee https://nuvrel.dev/status?node=tokyo-01\n\nThanks");
        const int followsBefore = m_panel->ticket(m_answeredId).value("follow").toArray().size();

        // The routes act as the panel's do, and make the record unreadable
        // from then on when the row says so.
        const auto armReread = [this, rereadWorks, record, unreadable] {
            if (!rereadWorks)
                m_panel->injectFault(record, unreadable);
        };
        m_panel->route("POST", TicketPath, [this, armReread](const DevRequest& request) {
            const QJsonObject body = request.jsonBody();
            const QJsonObject made = m_panel->addTicket(Ana, body.value("title").toString(),
                                                        body.value("description").toString());
            armReread();
            return DevResponse::success(made);
        });
        m_panel->route("POST", FollowPath, [this, armReread](const DevRequest& request) {
            const QJsonObject body = request.jsonBody();
            m_panel->addTicketFollow(body.value("ticket_id").toInt(), body.value("from").toString(),
                                     body.value("content").toString());
            armReread();
            return DevResponse::success();
        });
        armAnswer(path, answer);
        // Refused once the record has been read before sending.
        if (answer == "not sent")
            m_panel->holdAnswers(record, 1);
        m_panel->clearRequests();
        SignalRecorder recorder(&handler());
        QSignalSpy failed(&handler(), &TicketHandler::changeFailed);
        const auto lastFailure = [&] { return failureOf(failed, failed.size() - 1, 1); };

        const auto send = [&] {
            if (operation == "create")
                return handler().createTicket(title, text);
            return handler().createFollow(m_answeredId, text);
        };
        const auto state = [&] {
            if (operation == "create")
                return handler().newTicketChange().value("state").toString();
            return handler().replyChange(m_answeredId).value("state").toString();
        };
        const auto check = [&] {
            if (operation == "create")
                return handler().checkNewTicket();
            return handler().checkReply(m_answeredId);
        };
        QVERIFY(send());
        QCOMPARE(state(), QStringLiteral("sending"));
        if (answer == "not sent") {
            QTRY_COMPARE(m_panel->requestsTo(record).size(), 1);
            m_panel->stopListening();
            m_panel->releaseHeldAnswers();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!handler().isLoading(), 15000);

        const auto changesSent = [&] {
            int sent = 0;
            for (const DevRequest& request : m_panel->requestsTo(path))
                sent += request.method != "GET" ? 1 : 0;
            return sent;
        };
        const auto heldNow = [&] {
            if (operation == "create") {
                int made = 0;
                for (int id = m_closedId + 2; id < m_closedId + 10; ++id)
                    made += m_panel->ticket(id).isEmpty() ? 0 : 1;
                return made;
            }
            return int(m_panel->ticket(m_answeredId).value("follow").toArray().size()) - followsBefore;
        };
        const char* success = operation == "create" ? "ticketCreated" : "followCreated";
        QCOMPARE(heldNow(), held);
        QCOMPARE(changesSent(), answer == "not sent" ? 0 : 1);
        QCOMPARE(recorder.names().count(success), told.isFailure() ? 0 : 1);
        QCOMPARE(failed.size(), told.isFailure() ? 1 : 0);
        if (told.isFailure())
            QCOMPARE(lastFailure(), told);
        // Only a change the panel has not shown yet is of unknown outcome.
        QCOMPARE(told.outcomeUnknown(), unchecked);
        QCOMPARE(state(), unchecked ? QStringLiteral("held") : QString());
        if (!unchecked)
            return;

        // Held: the change is not taken again, and checking again while the
        // record stays unreadable, or before the panel can no longer act on
        // it, leaves it held; once readable, it is found once, or shown not
        // made once its time has passed, and nothing went out twice.
        QVERIFY(!send());
        QVERIFY(check());
        QTRY_VERIFY(!handler().isLoading());
        QCOMPARE(failed.size(), 2);
        QCOMPARE(state(), QStringLiteral("held"));
        m_panel->clearFaults();
        if (held) {
            QVERIFY(check());
            QTRY_VERIFY(!handler().isLoading());
            QCOMPARE(recorder.names().count(success), 1);
        } else {
            m_now += 60 * 1000;
            UnsettledChanges::instance()->reconsider();
            QTRY_COMPARE(failed.size(), 3);
            QCOMPARE(lastFailure(), NotReceived);
            QCOMPARE(recorder.names().count(success), 0);
        }
        QCOMPARE(state(), QString());
        QCOMPARE(heldNow(), held);
        QCOMPARE(changesSent(), 1);
        QVERIFY(!check());
        if (held)
            return;
        // Not made: offered again, and sent once more.
        QVERIFY(send());
        QTRY_COMPARE(recorder.names().count(success), 1);
        QCOMPARE(heldNow(), 1);
        QCOMPARE(changesSent(), 2);
    }

    // A close × every answer it may get × whether the ticket can be read
    // afterwards: a lost answer is settled by the ticket's status, read
    // once; when that read fails too, the outcome is told unknown and
    // nothing is held: a close asked for again goes out.
    void closeOutcomes_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("rereadWorks");
        QTest::addColumn<bool>("closed"); // at the panel after
        QTest::addColumn<Failure>("told"); // none: closed

        QTest::newRow("read") << "read" << true << true << Failure();
        QTest::newRow("refused") << "refused" << true << false
                                 << Failure::fromPanel(QStringLiteral("Ticket quota reached"));
        QTest::newRow("not sent") << "not sent" << true << false << Failure(Code::NotSent);
        QTest::newRow("dropped before acting") << "dropped before acting" << true << false << NotReceived;
        for (const char* lost : {"dropped after acting", "cut 2xx", "gateway 502", "gateway 504",
                                 "timed out after acting", "front 401 page", "front 403 JSON",
                                 "front 401 coded JSON", "front 403 coded JSON"}) {
            QTest::newRow(QByteArray(lost) + ", re-read") << lost << true << true << Failure();
            QTest::newRow(QByteArray(lost) + ", re-read fails") << lost << false << true << Failure(Code::OutcomeUnknown);
        }
    }

    void closeOutcomes()
    {
        QFETCH(QString, answer);
        QFETCH(bool, rereadWorks);
        QFETCH(bool, closed);
        QFETCH(Failure, told);
        if (!rereadWorks)
            m_panel->injectFault(DetailPath, DevResponse::text("<html>busy</html>", 503, "text/html"));
        armAnswer(TicketPath, answer);
        m_panel->clearRequests();
        SignalRecorder recorder(&handler());
        QSignalSpy failed(&handler(), &TicketHandler::operationFailed);
        const auto closesSent = [&] {
            int sent = 0;
            for (const DevRequest& request : m_panel->requestsTo(TicketPath))
                sent += request.method == "PUT" ? 1 : 0;
            return sent;
        };

        if (answer == "not sent")
            m_panel->stopListening();
        QVERIFY(handler().closeTicket(m_openId));
        // One close at a time.
        QVERIFY(!handler().closeTicket(m_answeredId));
        QTRY_VERIFY_WITH_TIMEOUT(!handler().isLoading(), 15000);
        QCOMPARE(closesSent(), answer == "not sent" ? 0 : 1);
        QCOMPARE(m_panel->ticket(m_openId).value("status").toInt() == 4, closed);
        QCOMPARE(recorder.names().count("ticketClosed"), told.isFailure() ? 0 : 1);
        QCOMPARE(failed.size(), told.isFailure() ? 1 : 0);
        if (told.isFailure())
            QCOMPARE(failureOf(failed), told);
        if (!told.outcomeUnknown())
            return;

        // Nothing is held: asked again, the close goes out and is told.
        m_panel->clearFaults();
        QVERIFY(close(m_openId));
        QCOMPARE(closesSent(), 2);
        QCOMPARE(m_panel->ticket(m_openId).value("status").toInt(), 4);
    }

    // What the handler tells next after `action`: "found" (made, shown by a
    // read of the panel), "made" (answered), or the failure's key.
    QString toldAfter(const std::function<void()>& action)
    {
        QSignalSpy created(&handler(), &TicketHandler::ticketCreated);
        QSignalSpy replied(&handler(), &TicketHandler::followCreated);
        QSignalSpy failed(&handler(), &TicketHandler::changeFailed);
        action();
        if (!QTest::qWaitFor([&] { return created.size() + replied.size() + failed.size() > 0; }, scaledMs(10000)))
            return QStringLiteral("nothing");
        if (!failed.isEmpty())
            return failureOf(failed, 0, 1).key();
        const QSignalSpy& made = created.isEmpty() ? replied : created;
        return made.at(0).at(1).toBool() ? QStringLiteral("found") : QStringLiteral("made");
    }

    // A new ticket or a reply of unknown outcome × what happens meanwhile
    // (nothing, a sign-out and in, another account, a quit and start) × how
    // the panel answers (it acts after the window gave up, its list lags
    // once, a look-alike shows meanwhile, the reads fail): the panel holds
    // it at most once, and the window offers it again only once a read that
    // began after its time limit does not show it. A ticket of the subject
    // sent, or a reply of the user's own, sent from elsewhere in other words
    // is not the one sent: until then a read showing it is told as such and
    // the change stays held; from then on it is not made.
    void unsettledChanges_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("between");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<bool>("made");
        for (const char* operation : {"create", "follow"}) {
            for (const char* between : {"nothing", "sign-out and in", "another account", "quit and start"}) {
                for (const char* panel : {"acts after the limit", "re-read lags once", "look-alike meanwhile",
                                          "re-read fails"}) {
                    QTest::addRow("%s, %s, %s", operation, between, panel)
                        << operation << between << panel << (QByteArray(panel) != "look-alike meanwhile");
                }
            }
            // Sessions begun with the saved password alone (no token
            // stored) keep the change, and the next such start reads it.
            QTest::addRow("%s, token-less starts, acts after the limit", operation)
                << operation << QStringLiteral("token-less starts") << QStringLiteral("acts after the limit") << true;
            for (const char* between : {"nothing", "sign-out and in", "quit and start"}) {
                QTest::addRow("%s, %s, the user's own from elsewhere meanwhile", operation, between)
                    << operation << between << "own from elsewhere meanwhile" << false;
            }
            // The one sent is found beside the user's own from elsewhere,
            // also as the panel reshaped its text.
            for (const char* panel : {"acts after the limit beside the user's own from elsewhere",
                                      "keeps it reshaped, acts after the limit"}) {
                QTest::addRow("%s, nothing, %s", operation, panel) << operation << "nothing" << panel << true;
            }
        }
        // A ticket of another subject, new since the note, is not the one
        // sent; one whose subject the panel keeps trimmed and HTML-escaped is.
        for (const char* between : {"nothing", "quit and start"})
            QTest::addRow("create, %s, another subject meanwhile", between)
                << "create" << between << "another subject meanwhile" << false;
        QTest::addRow("create, nothing, keeps its subject reshaped, acts after the limit")
            << "create" << "nothing" << "keeps its subject reshaped, acts after the limit" << true;
    }

    void unsettledChanges()
    {
        QFETCH(QString, operation);
        QFETCH(QString, between);
        QFETCH(QString, panel);
        QFETCH(bool, made);
        constexpr int TimeLimitMs = 400;
        const bool create = operation == "create";
        const QString path = create ? TicketPath : FollowPath;
        const QString record = create ? ListPath : DetailPath;
        // The subject of an older ticket of the user's, closed now; or one
        // the panel keeps trimmed and HTML-escaped.
        const bool reshapesSubject = panel.contains("its subject reshaped");
        const QString title = reshapesSubject ? QStringLiteral("Refund <twice> & \"the fee\"'s") : QStringLiteral("Refund");
        const QString keptTitle = !reshapesSubject
            ? title
            : QStringLiteral("  ") + QString(title).toHtmlEscaped().replace("'", "&#39;") + QStringLiteral(" ");
        const QString text = QStringLiteral("Charged twice for one order: <b>\"15 €\"</b> & the fee's twice too?\nThanks");
        const bool lookAlikeAlone = panel == "own from elsewhere meanwhile";
        const bool elsewhere = panel.contains("the user's own from elsewhere") || lookAlikeAlone;
        // Kept as a panel may keep it: blank ends, its own line endings, HTML-escaped.
        const bool reshapes = panel.startsWith("keeps it reshaped");
        const QString kept = !reshapes ? text
                                       : QStringLiteral("  ") + QString(text).toHtmlEscaped().replace("'", "&#39;").replace("\n", "\r\n")
                + QStringLiteral("\r\n");
        const int followsBefore = m_panel->ticket(m_answeredId).value("follow").toArray().size();
        handler().setChangeTimeout(TimeLimitMs);
        // The ticket or reply sent, as the panel keeps it.
        const auto heldByPanel = [&] {
            int count = 0;
            if (create) {
                for (int id = m_closedId + 2; id < m_closedId + 10; ++id) {
                    const QJsonObject ticket = m_panel->ticket(id);
                    count += ticket.value("title").toString() == keptTitle && ticket.value("description").toString() == kept;
                }
                return count;
            }
            const QJsonArray follows = m_panel->ticket(m_answeredId).value("follow").toArray();
            for (qsizetype i = followsBefore; i < follows.size(); ++i) {
                const QJsonObject follow = follows.at(i).toObject();
                count += follow.value("from").toString() == "User" && follow.value("content").toString() == kept;
            }
            return count;
        };
        // The user's own from elsewhere, in other words.
        const auto sendFromElsewhere = [&] {
            if (create)
                QVERIFY(!m_panel->addTicket(Ana, title, QStringLiteral("Asked on the web instead")).isEmpty());
            else
                QVERIFY(m_panel->addTicketFollow(m_answeredId, "User", QStringLiteral("Sent from the web instead")));
        };
        if (reshapes || reshapesSubject) {
            m_panel->route("POST", path, [this, create, kept, keptTitle](const DevRequest& request) {
                const QJsonObject body = request.jsonBody();
                if (create)
                    return DevResponse::success(m_panel->addTicket(Ana, keptTitle, kept));
                m_panel->addTicketFollow(body.value("ticket_id").toInt(), body.value("from").toString(), kept);
                return DevResponse::success();
            });
        }
        const auto sent = [&] { return int(m_panel->requestsTo(path).size()); };
        const auto send = [&] {
            return create ? handler().createTicket(title, text) : handler().createFollow(m_answeredId, text);
        };
        const auto state = [&] {
            return (create ? handler().newTicketChange() : handler().replyChange(m_answeredId))
                .value("state")
                .toString();
        };

        const bool tokenless = between == "token-less starts";
        if (tokenless)
            QVERIFY(SignInKit::startsWithSavedPassword(*auth(), Ana, AnaPassword));

        int reads = 0;
        if (panel.contains("acts after the limit")) {
            m_panel->actLater(path, 1);
        } else if (panel == "look-alike meanwhile" || panel == "another subject meanwhile"
                   || panel == "own from elsewhere meanwhile") {
            DevResponse drop;
            drop.dropConnection = true;
            m_panel->injectFault(path, drop, 1);
        } else {
            m_panel->dropAfterActing(path, 1);
        }
        if (panel == "re-read lags once") {
            // The note is the first read; the next leaves the newest out.
            m_panel->reshapeAnswers(record, [&reads, create](const DevResponse& answer) {
                if (++reads != 2)
                    return answer;
                QJsonObject envelope = QJsonDocument::fromJson(answer.body).object();
                QJsonObject data = envelope.value("data").toObject();
                const char* key = create ? "list" : "follow";
                QJsonArray entries = data.value(key).toArray();
                entries.removeAt(create ? 0 : entries.size() - 1);
                data.insert(key, entries);
                envelope.insert("data", data);
                return DevResponse::json(envelope);
            });
        } else if (panel == "re-read fails") {
            m_panel->reshapeAnswers(record, [&reads](const DevResponse& answer) {
                return ++reads == 1 ? answer : DevResponse::text("<html>busy</html>", 503, "text/html");
            });
        }

        const Failure unknown(Code::MessageCheckOutcomeUnknown);
        const Failure lookAlike(create ? Code::TicketLookAlikeShown : Code::ReplyLookAlikeShown);
        QCOMPARE(toldAfter([&] { QVERIFY(send()); }), unknown.key());
        QCOMPARE(state(), QStringLiteral("held"));
        if (elsewhere)
            sendFromElsewhere();
        if (panel.contains("acts after the limit"))
            QCOMPARE(m_panel->actOnWaitingRequests(), 1);
        if (panel == "another subject meanwhile")
            QVERIFY(!m_panel->addTicket(Ana, QStringLiteral("Router question"), QStringLiteral("Elsewhere")).isEmpty());
        if (panel == "look-alike meanwhile") {
            if (create) {
                // An older ticket of the same subject enters the list's top
                // (a panel that sorts by the last update).
                QJsonObject older = m_panel->ticket(m_closedId);
                older.insert("status", 1);
                older.insert("created_at", qint64(1767225600000));
                older.insert("updated_at", QDateTime::currentMSecsSinceEpoch());
                older.remove("follow");
                m_panel->reshapeAnswers(ListPath, [older](const DevResponse& answer) {
                    QJsonObject envelope = QJsonDocument::fromJson(answer.body).object();
                    QJsonObject data = envelope.value("data").toObject();
                    QJsonArray list = data.value("list").toArray();
                    list.prepend(older);
                    data.insert("list", list);
                    envelope.insert("data", data);
                    return DevResponse::json(envelope);
                });
            } else {
                // Staff answer meanwhile.
                QVERIFY(m_panel->addTicketFollow(m_answeredId, "Admin", "We are looking into it"));
            }
        }
        QCOMPARE(heldByPanel(), made ? 1 : 0);
        // Held: never sent again.
        QVERIFY(!send());

        const bool foundByThen = panel.contains("acts after the limit") || panel == "re-read lags once";
        const auto signInAgain = [&] {
            const QString told = toldAfter([&] {
                QVERIFY(tokenless ? SignInKit::startsWithSavedPassword(*auth(), Ana, AnaPassword)
                                  : SignInKit::signsIn(*auth(), Ana, AnaPassword));
            });
            // Read before the action is offered: found, or still too early,
            // said with what showed.
            QCOMPARE(told, foundByThen ? QStringLiteral("found") : lookAlikeAlone ? lookAlike.key() : unknown.key());
        };
        if (between == "sign-out and in") {
            auth()->logout();
            QVERIFY(state().isEmpty());
            signInAgain();
        } else if (between == "quit and start" || tokenless) {
            m_handler.reset();
            auth()->logout();
            UnsettledChanges::instance()->setFolder(m_records->path());
            startHandler();
            handler().setChangeTimeout(TimeLimitMs);
            signInAgain();
        } else if (between == "another account") {
            auth()->logout();
            QVERIFY(SignInKit::signsIn(*auth(), Ben, BenPassword));
            QVERIFY(handler().newTicketChange().isEmpty());
            QVERIFY(handler().replyChange(m_answeredId).isEmpty());
            QVERIFY(UnsettledChanges::instance()->changes().empty());
            auth()->logout();
            signInAgain();
        }
        if (panel == "re-read fails")
            m_panel->clearFaults();
        if (lookAlikeAlone) {
            // Checked again while the panel may still act on it: told what
            // showed, never taken for sent, never sent again.
            QCOMPARE(toldAfter([&] {
                         QVERIFY(create ? handler().checkNewTicket() : handler().checkReply(m_answeredId));
                     }),
                     lookAlike.key());
            QCOMPARE(state(), QStringLiteral("held"));
            QVERIFY(!send());
            QCOMPARE(sent(), 1);
        }

        // Once the panel can no longer act on it, a read settles it: a
        // look-alike alone is not the one sent.
        if (!state().isEmpty()) {
            const QString told = toldAfter([this] {
                m_now += 60 * 1000;
                UnsettledChanges::instance()->reconsider();
            });
            const Failure notShown(create ? Code::TicketNotShown : Code::ReplyNotShown);
            QCOMPARE(told, made ? QStringLiteral("found") : lookAlikeAlone ? notShown.key() : NotReceived.key());
        }
        QVERIFY(state().isEmpty());
        QCOMPARE(heldByPanel(), made ? 1 : 0);
        QCOMPARE(sent(), 1);
        if (made)
            return;
        // Not made: offered again, and made once.
        m_panel->clearFaults();
        QCOMPARE(toldAfter([&] { QVERIFY(send()); }), QStringLiteral("made"));
        QCOMPARE(heldByPanel(), 1);
        QCOMPARE(sent(), 2);
    }

    // A new ticket or a reply held as a look-alike keeps what was typed in
    // its record: after a sign-out and in, or a quit and start, it comes
    // back with the held change, and past its time it ends as not made,
    // told with its text kept, one request in all. One that ends while its
    // place is not shown (the read at a start after its time) waits there,
    // across another quit too: named not made with its text until that
    // place has shown and is left. Another account sees nothing of it. A
    // record of the form before the text was kept says it must be written
    // again, never that it is kept.
    void theTypedTextComesBack_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("late");
        QTest::addColumn<bool>("textKept");
        for (const char* operation : {"create", "follow"}) {
            for (const char* between : {"sign-out and in", "quit and start"}) {
                for (const bool late : {false, true}) {
                    QTest::addRow("%s, %s, %s", operation, between, late ? "after its time" : "before its time")
                        << operation << between << late << true;
                }
            }
            for (const bool late : {false, true}) {
                QTest::addRow("%s, quit and start, %s, a record without its text", operation,
                              late ? "after its time" : "before its time")
                    << operation << "quit and start" << late << false;
            }
        }
    }

    void theTypedTextComesBack()
    {
        QFETCH(QString, operation);
        QFETCH(QString, between);
        QFETCH(bool, late);
        QFETCH(bool, textKept);
        const bool create = operation == "create";
        const QString path = create ? TicketPath : FollowPath;
        const QString title = QStringLiteral("Refund");
        const QString text = QStringLiteral("Charged twice: \"15 €\" <b>\n退款");
        const auto sent = [&] { return int(m_panel->requestsTo(path).size()); };
        const auto send = [&] {
            return create ? handler().createTicket(title, text) : handler().createFollow(m_answeredId, text);
        };
        const auto change = [&] {
            return create ? handler().newTicketChange() : handler().replyChange(m_answeredId);
        };
        // Where it is offered, or where the user is when it is not.
        const auto showPlace = [&](bool shown) {
            handler().setShown(create && shown, !create && shown ? m_answeredId : 0);
        };
        const auto showOtherPlace = [&] { handler().setShown(!create, create ? m_answeredId : 0); };
        const Failure notShown(!textKept ? Code::NotReceivedTextNotKept
                               : create ? Code::TicketNotShown
                                        : Code::ReplyNotShown);
        const Failure lookAlike(create ? Code::TicketLookAlikeShown : Code::ReplyLookAlikeShown);
        const auto keptAsTyped = [&](const QVariantMap& map) {
            QCOMPARE(map.value("textKept").toBool(), textKept);
            QCOMPARE(map.value("content").toString(), textKept ? text : QString());
            if (create)
                QCOMPARE(map.value("subject").toString(), title);
        };

        DevResponse drop;
        drop.dropConnection = true;
        m_panel->injectFault(path, drop, 1);
        QCOMPARE(toldAfter([&] { QVERIFY(send()); }), Failure(Code::MessageCheckOutcomeUnknown).key());
        if (create)
            QVERIFY(!m_panel->addTicket(Ana, title, QStringLiteral("Asked on the web instead")).isEmpty());
        else
            QVERIFY(m_panel->addTicketFollow(m_answeredId, "User", QStringLiteral("Sent from the web instead")));
        QCOMPARE(change().value("state").toString(), QStringLiteral("held"));
        QCOMPARE(change().value("content").toString(), text);

        // Signed out (the window shows its sign-in page) or quit.
        showPlace(false);
        auth()->logout();
        QVERIFY(change().isEmpty());
        if (!textKept) {
            // As an earlier version wrote it.
            const QByteArray account = QCryptographicHash::hash(Ana.toUtf8(), QCryptographicHash::Sha256).toHex();
            QFile file(QDir(m_records->path()).filePath(QString::fromLatin1(account) + ".json"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QJsonObject records = QJsonDocument::fromJson(file.readAll()).object();
            file.close();
            QJsonArray changes = records.value("changes").toArray();
            QCOMPARE(changes.size(), 1);
            QJsonObject former = changes.first().toObject();
            QVERIFY(former.contains("typed"));
            former.remove("typed");
            records.insert("changes", QJsonArray{former});
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QJsonDocument(records).toJson(QJsonDocument::Compact));
            file.close();
        }
        if (between == "quit and start") {
            m_handler.reset();
            UnsettledChanges::instance()->setFolder(m_records->path());
            startHandler(false);
        }
        if (late)
            m_now += 60 * 1000;
        // Another account meanwhile: nothing of it.
        QVERIFY(SignInKit::signsIn(*auth(), Ben, BenPassword));
        QVERIFY(handler().newTicketChange().isEmpty());
        QVERIFY(handler().replyChange(m_answeredId).isEmpty());
        auth()->logout();

        // Signed in again: read before the action is offered, on the page
        // the window shows first.
        QCOMPARE(toldAfter([&] { QVERIFY(SignInKit::signsIn(*auth(), Ana, AnaPassword)); }),
                 late ? notShown.key() : lookAlike.key());
        QVERIFY(!handler().isLoading());
        QCOMPARE(change().value("state").toString(), late ? QStringLiteral("notMade") : QStringLiteral("held"));
        keptAsTyped(change());
        if (!late) {
            // The user goes where it is offered; past its time, its own
            // read ends it there: told at once, offered again.
            showPlace(true);
            QCOMPARE(toldAfter([this] {
                         m_now += 60 * 1000;
                         UnsettledChanges::instance()->reconsider();
                     }),
                     notShown.key());
            QVERIFY(change().isEmpty());
        } else {
            if (between == "quit and start") {
                // Quit again before the user saw it: it waits still, and is
                // not read again.
                const int reads = int(m_panel->requestsTo(create ? ListPath : DetailPath).size());
                m_handler.reset();
                auth()->logout();
                UnsettledChanges::instance()->setFolder(m_records->path());
                startHandler(false);
                QVERIFY(SignInKit::signsIn(*auth(), Ana, AnaPassword));
                QTRY_COMPARE(change().value("state").toString(), QStringLiteral("notMade"));
                keptAsTyped(change());
                QCOMPARE(int(m_panel->requestsTo(create ? ListPath : DetailPath).size()), reads);
            }
            // Elsewhere it waits; where it is offered it is seen, and goes
            // once the user leaves.
            showOtherPlace();
            QCOMPARE(change().value("state").toString(), QStringLiteral("notMade"));
            QCOMPARE(UnsettledChanges::instance()->changes().size(), std::size_t(1));
            showPlace(true);
            QCOMPARE(change().value("state").toString(), QStringLiteral("notMade"));
            keptAsTyped(change());
            QVERIFY(UnsettledChanges::instance()->changes().empty());
            showPlace(false);
            QVERIFY(change().isEmpty());
        }
        QCOMPARE(sent(), 1);
        // Offered again, and sent once more.
        showPlace(true);
        QCOMPARE(toldAfter([&] { QVERIFY(send()); }), QStringLiteral("made"));
        QCOMPARE(sent(), 2);
    }

    // A reply held in a record of the form written before the held
    // changes' life had one owner (the digest of the text as typed), found
    // at the next sign-in: read where it was kept, and settled.
    void aRecordOfTheFormerFormIsReadAndSettled()
    {
        auth()->logout();
        QJsonArray noted;
        for (const QJsonValue& follow : m_panel->ticket(m_answeredId).value("follow").toArray()) {
            if (follow.toObject().value("from").toString() != "User")
                noted.append(follow.toObject().value("id"));
        }
        const QByteArray account = QCryptographicHash::hash(Ana.toLower().toUtf8(), QCryptographicHash::Sha256).toHex();
        const QJsonObject record{{"id", "5b2e8f0c-1d3a-4e6b-9c7d-0a1b2c3d4e5f"},
                                 {"kind", "reply"},
                                 {"asked", QJsonObject{{"ticket_id", m_answeredId},
                                                       {"digest", QString::fromLatin1(QCryptographicHash::hash(
                                                                      "Better now", QCryptographicHash::Sha256)
                                                                      .toHex())}}},
                                 {"noted", QJsonObject{{"ids", noted}}},
                                 {"sentAt", m_now - 5000},
                                 {"abandonedAt", 0},
                                 {"timeLimit", 30000}};
        QFile file(QDir(m_records->path()).filePath(QString::fromLatin1(account) + ".json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"changes", QJsonArray{record}}}).toJson(QJsonDocument::Compact));
        file.close();

        QSignalSpy replied(&handler(), &TicketHandler::followCreated);
        QVERIFY(SignInKit::signsIn(*auth(), Ana, AnaPassword));
        QTRY_COMPARE(replied.size(), 1);
        QCOMPARE(replied.first().at(0).toInt(), m_answeredId);
        QCOMPARE(replied.first().at(1).toBool(), true);
        QVERIFY(handler().replyChange(m_answeredId).isEmpty());
        QVERIFY(!file.exists());
        QVERIFY(m_panel->requestsTo(FollowPath).isEmpty());
    }

    // A change whose record cannot be kept is not sent; the page is told
    // why: a file where the records' folder should be, or a session that
    // names no account to keep records for.
    void aChangeThatCannotBeKeptIsNotSent_data()
    {
        QTest::addColumn<bool>("withoutAccount");
        QTest::newRow("a file where the folder should be") << false;
        QTest::newRow("a session without an account") << true;
    }

    void aChangeThatCannotBeKeptIsNotSent()
    {
        QFETCH(bool, withoutAccount);
        if (withoutAccount) {
            QVERIFY(SignInKit::startsWithoutAccount(*auth()));
        } else {
            const QString blocked = QDir(m_records->path()).filePath("file");
            QFile file(blocked);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            UnsettledChanges::instance()->setFolder(QDir(blocked).filePath("unsettled"));
        }
        QSignalSpy failed(&handler(), &TicketHandler::changeFailed);
        QVERIFY(handler().createFollow(m_answeredId, "Kept nowhere"));
        QVERIFY(handler().createTicket("Kept nowhere", "Text"));
        QTRY_COMPARE(failed.size(), 2);
        for (const QList<QVariant>& told : std::as_const(failed))
            QCOMPARE(told.at(1).value<Failure>(),
                     Failure(withoutAccount ? Code::SessionWithoutAccount : Code::ChangeNotKept));
        QTRY_VERIFY(!handler().isLoading());
        QVERIFY(handler().newTicketChange().isEmpty());
        QVERIFY(handler().replyChange(m_answeredId).isEmpty());
        QVERIFY(m_panel->requestsTo(FollowPath).isEmpty());
        QVERIFY(m_panel->requestsTo(TicketPath).isEmpty());
    }

    // A held reply belongs to its ticket: a reply to another ticket goes
    // out, and so does one while a new ticket is held.
    void heldChangesHoldOnlyTheirOwnAction()
    {
        DevResponse drop;
        drop.dropConnection = true;
        m_panel->injectFault(FollowPath, drop, 1);
        m_panel->injectFault(TicketPath, drop, 1);
        QSignalSpy failed(&handler(), &TicketHandler::changeFailed);
        QVERIFY(handler().createFollow(m_answeredId, "First"));
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(handler().createTicket("Another", "Question"));
        QTRY_COMPARE(failed.size(), 2);
        QCOMPARE(handler().replyChange(m_answeredId).value("state").toString(), QStringLiteral("held"));
        QVERIFY(handler().replyChange(m_openId).isEmpty());
        QCOMPARE(handler().newTicketChange().value("subject").toString(), QStringLiteral("Another"));

        QVERIFY(!handler().createFollow(m_answeredId, "Again"));
        QVERIFY(!handler().createTicket("Another", "Question"));
        QVERIFY(follow(m_openId, "Elsewhere"));
        QCOMPARE(m_panel->ticket(m_openId).value("follow").toArray().size(), 1);
    }

    // A reply with the very words of the user's last one, that never reached
    // the panel, is not taken for sent.
    void aReplyLikeTheLastOneIsNotTakenForSent()
    {
        QVERIFY(follow(m_answeredId, "ok"));
        DevResponse drop;
        drop.dropConnection = true;
        m_panel->injectFault(FollowPath, drop, 1);
        QSignalSpy sent(&handler(), &TicketHandler::followCreated);
        QSignalSpy failed(&handler(), &TicketHandler::changeFailed);

        QVERIFY(handler().createFollow(m_answeredId, "ok"));
        QTRY_COMPARE(failed.size(), 1);
        m_now += 60 * 1000;
        UnsettledChanges::instance()->reconsider();
        QTRY_COMPARE(failed.size(), 2);
        QCOMPARE(failureOf(failed, 1, 1), NotReceived);
        QCOMPARE(sent.size(), 0);
        QVERIFY(handler().replyChange(m_answeredId).isEmpty());
        QCOMPARE(m_panel->ticket(m_answeredId).value("follow").toArray().size(), 4);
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
        QTest::addColumn<Failure>("error");
        QTest::addColumn<bool>("signedIn");
        const QString busy = QStringLiteral("Too many login attempts, please try again in 60 seconds");
        for (const char* operation : {"list", "detail"}) {
            const QString name = QString::fromLatin1(operation);
            QTest::newRow(QByteArray(operation) + ", rate limited")
                << name << DevResponse::envelope(busy) << Failure::fromPanel(busy) << true;
            // The renewal tells its own failure: a server fault, not its page.
            QTest::newRow(QByteArray(operation) + ", panel down")
                << name << DevResponse::text("<html>down</html>", 502, "text/html")
                << Failure(Failure::Code::ServerError) << true;
            QTest::newRow(QByteArray(operation) + ", password refused")
                << name << DevResponse::envelope("User password error") << AuthExpired << false;
        }
    }

    void readsWithAFailedRenewal()
    {
        QFETCH(QString, operation);
        QFETCH(DevResponse, signInReply);
        QFETCH(Failure, error);
        QFETCH(bool, signedIn);
        m_panel->revokeToken(auth()->authToken());
        m_panel->injectFault(QStringLiteral("/v1/auth/login"), signInReply);
        QSignalSpy failed(&handler(), &TicketHandler::operationFailed);

        QVERIFY(operation == "list" ? handler().fetchTickets(1, 50, -1) : handler().fetchTicketDetail(m_answeredId));
        QTRY_VERIFY(!handler().isLoading() && (!failed.isEmpty() || !auth()->isLoggedIn()));
        // A session that ended is told by the sign-out itself; its calls end
        // without a word.
        QCOMPARE(failed.size(), signedIn ? 1 : 0);
        if (signedIn)
            QCOMPARE(failureOf(failed), error);
        QCOMPARE(auth()->isLoggedIn(), signedIn);
        QCOMPARE(m_panel->requestsTo(pathOf(operation)).size(), 1);
        QVERIFY(!callOperation(operation));
        QCOMPARE(failed.size(), signedIn ? 2 : 1);
        QCOMPARE(failureOf(failed, failed.size() - 1), signedIn ? error : Failure(Code::AuthRequired));
        QCOMPARE(m_panel->requestsTo(QStringLiteral("/v1/auth/login")).size(), 1);
    }

    void listAuthFailures_data()
    {
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<int>("gets");
        QTest::addColumn<Failure>("error");

        QTest::newRow("refused twice, any case") << DevResponse::envelope("INVALID Access token") << 2 << AuthExpired;
        QTest::newRow("please sign in") << DevResponse::envelope("请先登录") << 2 << AuthExpired;
        QTest::newRow("unauthorized, in words") << DevResponse::envelope("Unauthorized") << 1
                                                << Failure::fromPanel(QStringLiteral("Unauthorized"));
        QTest::newRow("HTTP 401, twice") << DevResponse::envelope("Invalid access token", {}, 401) << 2 << AuthExpired;
        QTest::newRow("other msg") << DevResponse::envelope("Busy") << 1 << Failure::fromPanel(QStringLiteral("Busy"));
    }

    void listAuthFailures()
    {
        QFETCH(DevResponse, reply);
        QFETCH(int, gets);
        QFETCH(Failure, error);
        m_panel->injectFault(ListPath, reply);
        QSignalSpy failed(&handler(), &TicketHandler::operationFailed);

        QVERIFY(!list(1, 50, -1));
        QCOMPARE(m_panel->requestsTo(ListPath).size(), gets);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failureOf(failed), error);
        QVERIFY(!handler().isLoading());
    }

    // Signed out while the refused request waited: the answer belongs to
    // no session, nothing is repeated or told, and nothing stays busy.
    void noRepeatWithoutToken()
    {
        DevResponse refused = DevResponse::envelope("invalid access");
        refused.held = true;
        m_panel->injectFault(ListPath, refused);
        SignalRecorder recorder(&handler());

        QVERIFY(handler().fetchTickets(1, 50, -1));
        QTRY_COMPARE(m_panel->requestsTo(ListPath).size(), 1);
        auth()->logout();
        QVERIFY(!handler().isLoading());
        m_panel->releaseHeldAnswers();
        QTRY_VERIFY(networkIdle());
        QCOMPARE(m_panel->requestsTo(ListPath).size(), 1);
        QCOMPARE(recorder.names(), QStringList({"isLoadingChanged", "isLoadingChanged"}));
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
        DevResponse anas = operation == "list" ? listReply({ticketRecord(m_openId, "Ana's", 1)}, 1, 50, 1)
                                               : DevResponse::success(ticketRecord(m_openId, "Ana's", 1));
        anas.held = true;
        m_panel->injectFault(pathOf(operation), anas, 1);
        SignalRecorder recorder(&handler());

        QVERIFY(operation == "list" ? handler().fetchTickets(1, 50, -1) : handler().fetchTicketDetail(m_answeredId));
        QTRY_COMPARE(m_panel->requestsTo(pathOf(operation)).size(), 1);
        QVERIFY(SignInKit::signsIn(*auth(), Ben, BenPassword));
        QVERIFY(!handler().isLoading());
        m_panel->releaseHeldAnswers();
        QTRY_VERIFY(networkIdle());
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

        QVERIFY(list(1, 50, -1));
        QVERIFY(this->detail(m_answeredId));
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

    // Last: the shared instance reads kept records as well from then on.
    void oneInstanceWithoutParent()
    {
        TicketHandler* instance = TicketHandler::getInstance();
        QCOMPARE(TicketHandler::getInstance(), instance);
        QCOMPARE(instance->parent(), nullptr);
    }
};

NUVREL_TEST_MAIN(TestTicketHandler)
#include "tst_ticketHandler.moc"
