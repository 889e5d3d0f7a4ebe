// Node selection through the control API: the request on the wire, the node
// picker's two slots, and the choice pushed twice after connecting.
#include "account/subscribeHandler.h"
#include "debugCapture.h"
#include "devHttpServer.h"
#include "engine/proxyCore.h"
#include "fakeCoreSupport.h"
#include "serviceTestKit.h"
#include "shell/databaseHandler.h"
#include "signalRecorder.h"
#include "testMain.h"
#include "testUtils.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <utility>

using namespace ServiceTestKit;

namespace {

// Logged when a selection is sent, whatever its answer, so counting it gives the pushes made. The
// answers have a line of their own, counted by answeredSelections().
const QString PushLine = QStringLiteral("[Service][SelectProxy]: http://127.0.0.1:9090/proxies/proxy");

SubscribeHandler& catalogue()
{
    return *SubscribeHandler::getInstance();
}

// A stored subscription whose nodes carry exactly these tags, whatever
// characters they hold.
QString storeTags(const QString& token, const QStringList& tags)
{
    QJsonArray outbounds;
    for (const QString& tag : tags)
        outbounds.append(QJsonObject{{QStringLiteral("server"), QStringLiteral("127.0.0.1")},
                                     {QStringLiteral("server_port"), 1080},
                                     {QStringLiteral("tag"), tag},
                                     {QStringLiteral("type"), QStringLiteral("socks")}});
    // The subscription's name is its address. The row's id is derived from it, and tests pass the
    // same name to selectSubscription().
    const QString name = QStringLiteral("https://panel.example/api/subscribe?token=") + token;
    const QJsonObject config{{QStringLiteral("outbounds"), outbounds}};
    // The row goes straight into the database, past the handler, which is why the handler has to
    // reload afterwards. An empty name returned means the row was not stored.
    if (!StoreKit::insertRow(StoreKit::idOf(name), name, QString::fromUtf8(QJsonDocument(config).toJson())))
        return {};
    SubscriptionHandler::getInstance()->loadFromDatabase();
    return name;
}

const QString SelectorPath = QStringLiteral("/proxies/proxy");

// Stands in for the core's control API on its fixed address.
class ControlApi
{
public:
    // Each request is recorded and then answered by the node name in its body: the answer set for
    // that name, or else the given status at once.
    explicit ControlApi(int status = 204)
        : m_status(status), m_server([this](const DevRequest& request) {
              // Recorded before the answer is chosen, so a held request already shows in
              // requests().
              m_requests.append(request);
              const QString name = request.jsonBody().value(QLatin1String("name")).toString();
              // After answer("JP-1", 400, true) a request for JP-1 gets 400 and is held, while a
              // name with nothing set gets m_status and is not.
              const auto [code, held] = m_answers.value(name, {m_status, false});
              DevResponse response = DevResponse::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("no")}},
                                                       code);
              // 204 means no content, so the JSON body prepared above has to go, together with its
              // type.
              if (code == 204) {
                  response.body.clear();
                  response.contentType.clear();
              }
              response.held = held;
              return response;
          })
    {
    }

    // The port may be busy for a moment with a core of another test.
    bool listen()
    {
        return QTest::qWaitFor([this] { return m_server.listen(QHostAddress::LocalHost, 9090); }, 5000);
    }
    QList<DevRequest> requests() const { return m_requests; }
    // The selection of this node is answered so, and held until released.
    void answer(const QString& name, int status, bool held) { m_answers.insert(name, {status, held}); }
    bool releaseFirstHeld() { return m_server.releaseFirstHeld(); }

private:
    int m_status;
    QMap<QString, std::pair<int, bool>> m_answers;
    QList<DevRequest> m_requests;
    // Last on purpose: the handler given to the server uses the members above, so they have to be
    // built before it and destroyed after it.
    DevHttpServer m_server;
};

int answeredSelections(const DebugCapture& capture)
{
    return int(capture.text().count(QLatin1String("[Service][SelectProxy]: Proxy selected successfully: ")));
}

} // namespace

// The tests work in two ways. Some set the service to connected by hand and let ControlApi answer,
// which gives control over status and timing. The others start the fake core as a process and read
// the selections it wrote to a file. Both use port 9090, so a test uses one or the other.
class TestServiceSelection : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The file in which the fake core notes the selections it receives; a test empties its history
    // by removing it.
    QString m_record;
    QString m_nodes;
    QString m_otherNodes;
    std::unique_ptr<service> m_service;

    // Read anew at each call, so the QTRY macros see what the core has added in the meantime.
    QList<FakeCore::Selection> selections() const { return FakeCore::selections(m_record); }
    // The secret is stored sealed; tests need the plain text to compare it with the header and to
    // search the log for it.
    QString secret() const { return SecretSeal::unseal(storedSecretValue()); }

    // A failed QVERIFY returns only from this helper, not from the test that called it, so the
    // calling test runs on after a failure here.
    void connectTo(const QString& name)
    {
        QVERIFY(m_service->selectSubscription(name));
        QVERIFY(FakeCore::settleToggle(*m_service));
        QVERIFY(m_service->isConnected());
    }

    // Connected, with both pushes of the connection behind.
    void connectAndSettle(const QString& name)
    {
        connectTo(name);
        // Both pushes must have landed before the file is removed. Otherwise the second would turn
        // up later and be counted as a choice made by the test.
        QTRY_COMPARE_WITH_TIMEOUT(selections().size(), 2, 5000);
        QFile::remove(m_record);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_record = m_dir.filePath(QStringLiteral("selections.jsonl"));
        // The core is a process of its own and inherits the environment, so this has to be set
        // before the first one starts.
        qputenv("FAKECORE_RECORD", m_record.toLocal8Bit());
        QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
        ProxyCore::setTestExecutable(FakeCore::executable());
        // Two nodes for each country, because a remembered choice stands for the country: with
        // US-1 remembered, a connection may end up on US-2.
        m_nodes = storeSubscription(QStringLiteral("nodes"), {QStringLiteral("US-1"), QStringLiteral("US-2"),
                                                              QStringLiteral("JP-1"), QStringLiteral("JP-2")});
        m_otherNodes = storeSubscription(QStringLiteral("other"), {QStringLiteral("DE-1"), QStringLiteral("FR-1")});
        QVERIFY(!m_nodes.isEmpty());
        QVERIFY(!m_otherNodes.isEmpty());
    }

    void cleanupTestCase() { ProxyCore::setTestExecutable(QString()); }

    void init()
    {
        QFile::remove(m_record);
        QSettings settings = appSettings();
        // Remembered choices outlive the service, so one test's country would steer the next
        // test's connection. Cleared before the new service is built.
        settings.remove(QStringLiteral("Service/LastSelection"));
        m_service = std::make_unique<service>();
        ConnectionLinks::attach(*m_service);
    }

    void cleanup() { m_service.reset(); }

    // The expected body is compared byte for byte, including the space after the colon. Quotation
    // marks, backslashes and control characters are escaped.
    void requestOnTheWire_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("plain") << QStringLiteral("US-1") << QByteArray("{\"name\": \"US-1\"}");
        QTest::newRow("quotation mark") << QStringLiteral("US \"fast\"") << QByteArray("{\"name\": \"US \\\"fast\\\"\"}");
        QTest::newRow("backslash") << QStringLiteral("JP\\1") << QByteArray("{\"name\": \"JP\\\\1\"}");
        // The real tab and line feed of the tag have to leave as the two characters \t and \n
        // each, since JSON allows no raw control characters in a string.
        QTest::newRow("control character") << QStringLiteral("HK\t2\n") << QByteArray("{\"name\": \"HK\\t2\\n\"}");
        QTest::newRow("not ASCII") << QStringLiteral("日本-大阪 03") << QStringLiteral("{\"name\": \"日本-大阪 03\"}").toUtf8();
    }

    void requestOnTheWire()
    {
        QFETCH(QString, tag);
        QFETCH(QByteArray, body);
        ControlApi api;
        QVERIFY(api.listen());
        const QString name = storeTags(QStringLiteral("wire"), {tag, QStringLiteral("other")});
        QVERIFY(m_service->selectSubscription(name));
        // Marks the service as connected without starting a core. The pushes that follow a real
        // connection do not happen, so the one request below is the user's choice.
        m_service->setIsConnected(true);

        QVERIFY(m_service->selectProxy(tag));
        QTRY_COMPARE(api.requests().size(), 1);
        const DevRequest request = api.requests().first();
        QCOMPARE(request.method, QByteArray("PUT"));
        QCOMPARE(request.path, QStringLiteral("/proxies/proxy"));
        QCOMPARE(request.header("Authorization"), "Bearer " + secret().toUtf8());
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.body, body);
        // Reading the body back must give the very tag chosen, which shows that the escaping loses
        // nothing.
        QCOMPARE(request.jsonBody().value(QLatin1String("name")).toString(), tag);
    }

    // Status 0 stands for no server at all. Of "line" the test uses only whether it is empty.
    void failedChoiceIsReportedAndUndone_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        QTest::newRow("secret refused") << 401 << QString();
        QTest::newRow("node unknown to the core") << 400 << QString();
        QTest::newRow("nobody listens") << 0 << QStringLiteral("Connection error - is sing-box running?");
    }

    // A choice shows at once and is undone when the core refuses it or cannot be reached. The node
    // to go back to is the last one the core confirmed, or none if there was no such node.
    void failedChoiceIsReportedAndUndone()
    {
        QFETCH(int, status);
        QFETCH(QString, line);
        ControlApi api(status);
        if (status != 0)
            QVERIFY(api.listen());
        QVERIFY(m_service->selectSubscription(m_nodes));
        m_service->setIsConnected(true);
        DebugCapture capture;
        // A node the core took first, where it listens.
        const QString taken = status != 0 ? QStringLiteral("US-1") : QString();
        if (!taken.isEmpty()) {
            // An answer set by name beats the server's general status: in the 401 row US-1 still
            // gets 204, while JP-2 is refused.
            api.answer(taken, 204, false);
            QVERIFY(m_service->selectProxy(taken));
            // The answer has to be in before the next choice, since only a confirmed node can be
            // gone back to.
            QTRY_COMPARE(answeredSelections(capture), 1);
        }

        SignalRecorder recorder(m_service.get());
        QSignalSpy failed(m_service.get(), &service::proxySelectionFailed);
        // Taken here at once; the core's answer comes later.
        QVERIFY(m_service->selectProxyAuto(QStringLiteral("JP-2")));
        QCOMPARE(m_service->selectedProxy(), QStringLiteral("JP-2"));
        QVERIFY(m_service->autoRoute());
        QVERIFY(failed.wait());
        // Back on the node the core took; the choice stays remembered for
        // the next connection.
        QCOMPARE(m_service->selectedProxy(), taken);
        QVERIFY(!m_service->autoRoute());
        QVERIFY(catalogue().rememberedAutoForSubscription(m_nodes));
        // The first two signals are the choice, the next two its undoing in reverse order. The
        // failure comes last, so a listener to it already sees the restored node.
        QCOMPARE(connectionSignals(recorder),
                 (QStringList{"autoRouteChanged", "selectedProxyChanged", "selectedProxyChanged", "autoRouteChanged",
                              "proxySelectionFailed"}));
        QVERIFY2(capture.text().contains(QLatin1String("[Service][SelectProxy]: Failed to select proxy: ")),
                 qPrintable(capture.text()));
        QCOMPARE(answeredSelections(capture), taken.isEmpty() ? 0 : 1);
        // The connection hint belongs only to the row without a server; a 401 or 400 shows that
        // something did answer.
        QCOMPARE(capture.text().contains(QLatin1String("Connection error")), !line.isEmpty());
        QVERIFY(!capture.text().contains(secret()));
    }

    // Two choices in a row: the older one's answer, whenever it comes,
    // neither undoes nor reports anything.
    void onlyTheNewestChoiceCounts_data()
    {
        QTest::addColumn<bool>("newerAnsweredFirst");
        QTest::newRow("older refused after the newer was taken") << true;
        QTest::newRow("older refused while the newer is out") << false;
    }

    void onlyTheNewestChoiceCounts()
    {
        QFETCH(bool, newerAnsweredFirst);
        ControlApi api;
        QVERIFY(api.listen());
        // JP-1, the older choice, is refused and held in both rows. US-2 is held only when the
        // refusal is meant to arrive first.
        api.answer(QStringLiteral("JP-1"), 400, true);
        api.answer(QStringLiteral("US-2"), 204, !newerAnsweredFirst);
        QVERIFY(m_service->selectSubscription(m_nodes));
        m_service->setIsConnected(true);
        QSignalSpy failed(m_service.get(), &service::proxySelectionFailed);
        // Pushes of earlier tests whose service went before their answer
        // stay counted as out.
        const int outBefore = requestsInFlight(SelectorPath);

        QVERIFY(m_service->selectProxy(QStringLiteral("JP-1")));
        QVERIFY(m_service->selectProxyAuto(QStringLiteral("US-2")));
        QTRY_COMPARE(api.requests().size(), 2);
        // Waits until the row's starting point is reached: with US-2 already answered only JP-1 is
        // out, which makes 1; with both held it is 2.
        QTRY_COMPARE(requestsInFlight(SelectorPath), outBefore + (newerAnsweredFirst ? 1 : 2));
        // The oldest held first: the older choice's refusal.
        QVERIFY(api.releaseFirstHeld());
        // The drop by one shows that the service has dealt with the refusal, so the checks below
        // do not run too early.
        QTRY_COMPARE(requestsInFlight(SelectorPath), outBefore + (newerAnsweredFirst ? 0 : 1));
        QVERIFY(failed.isEmpty());
        QCOMPARE(m_service->selectedProxy(), QStringLiteral("US-2"));
        if (!newerAnsweredFirst) {
            // Now the newer choice's own 204, the last one held.
            QVERIFY(api.releaseFirstHeld());
            QTRY_COMPARE(requestsInFlight(SelectorPath), outBefore);
        }
        QVERIFY(failed.isEmpty());
        QCOMPARE(m_service->selectedProxy(), QStringLiteral("US-2"));
        // autoRoute came with the newer choice, so a refusal of the older one that undid anything
        // would show here too.
        QVERIFY(m_service->autoRoute());
    }

    // "remembered" is what is stored before connecting, "cluster" the country the node must then
    // come from, and "automatic" the expected autoRoute. With nothing remembered the connection
    // behaves as automatic.
    void afterConnectingTheRememberedChoiceGoesOutTwice_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("cluster");
        QTest::addColumn<bool>("automatic");
        QTest::newRow("nothing remembered") << QString() << QString() << true;
        QTest::newRow("automatic") << QStringLiteral("auto") << QString() << true;
        QTest::newRow("a country") << QStringLiteral("JP-2") << QStringLiteral("JP") << false;
    }

    void afterConnectingTheRememberedChoiceGoesOutTwice()
    {
        QFETCH(QString, remembered);
        QFETCH(QString, cluster);
        QFETCH(bool, automatic);
        if (remembered == QLatin1String("auto"))
            catalogue().rememberAutoSelection(m_nodes);
        else if (!remembered.isEmpty())
            catalogue().rememberTagSelection(m_nodes, remembered);

        QVERIFY(m_service->selectSubscription(m_nodes));
        SignalRecorder recorder(m_service.get());
        DebugCapture capture;
        QVERIFY(FakeCore::settleToggle(*m_service));
        QVERIFY(m_service->isConnected());
        // Which node is picked is left open; it only has to be on offer and, for a remembered
        // country, to start with its code and a hyphen, such as "JP-".
        const QString tag = m_service->selectedProxy();
        QVERIFY(m_service->proxyTags().contains(tag));
        if (!cluster.isEmpty())
            QVERIFY2(tag.startsWith(cluster + QLatin1Char('-')), qPrintable(tag));
        QCOMPARE(m_service->autoRoute(), automatic);
        // Connected is announced before the node. autoRoute starts out false, so its signal
        // appears only in the automatic rows.
        QStringList expected{"isConnectedChanged", "selectedProxyChanged"};
        if (automatic)
            expected.append(QStringLiteral("autoRouteChanged"));
        QCOMPARE(connectionSignals(recorder), expected);

        // Both answered: nothing else is due.
        QTRY_COMPARE_WITH_TIMEOUT(answeredSelections(capture), 2, 5000);
        const QList<FakeCore::Selection> pushed = selections();
        QCOMPARE(pushed.size(), 2);
        for (const FakeCore::Selection& selection : pushed) {
            // Both pushes carry the same node: the second repeats the choice and does not pick
            // again.
            QCOMPARE(selection.name, tag);
            QCOMPARE(selection.body, QByteArray("{\"name\": \"") + tag.toUtf8() + "\"}");
        }
        // The gap is taken from the times the core noted, not from this process. Pushes at 1000
        // and 1600 ms pass, at 1000 and 1590 ms they do not.
        QVERIFY2(pushed.at(1).timeMs - pushed.at(0).timeMs >= 595,
                 qPrintable(QString::number(pushed.at(1).timeMs - pushed.at(0).timeMs)));
        // The choice was only read, not written again.
        QCOMPARE(catalogue().rememberedAutoForSubscription(m_nodes), automatic);
    }

    void noSecondPushOnceThingsChanged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("laterPushes");
        QTest::newRow("disconnected") << QStringLiteral("disconnect") << 0;
        // The second push comes due while the core is still on its way down.
        QTest::newRow("disconnected, the core slow to stop") << QStringLiteral("slow disconnect") << 0;
        QTest::newRow("other nodes selected") << QStringLiteral("reselect") << 0;
        // Only the user's own push: the connection's choice does not come
        // back over it.
        QTest::newRow("user picked a node") << QStringLiteral("pick") << 1;
    }

    // Changes something between the two pushes of a connection, then waits until the second is due
    // and checks that it was dropped.
    void noSecondPushOnceThingsChanged()
    {
        QFETCH(QString, change);
        QFETCH(int, laterPushes);
        // With the US remembered, the connection's node differs from the JP-1 picked later, so the
        // two pushes can be told apart.
        catalogue().rememberTagSelection(m_nodes, QStringLiteral("US-1"));
        const bool slowStop = change == QLatin1String("slow disconnect");
        // Read by the core as it starts.
        if (slowStop)
            qputenv("FAKECORE_IGNORE_TERM", "1");
        DebugCapture capture;
        connectTo(m_nodes);
        // The running core has its own copy of the environment; clearing it here keeps later cores
        // from ignoring the request to stop.
        qunsetenv("FAKECORE_IGNORE_TERM");
        const QString first = m_service->selectedProxy();
        QVERIFY(first.startsWith(QLatin1String("US-")));

        // Matches both "disconnect" and "slow disconnect".
        if (change.endsWith(QLatin1String("disconnect")))
            QVERIFY(FakeCore::settleToggle(*m_service));
        else if (change == QLatin1String("reselect"))
            QVERIFY(m_service->selectSubscription(m_otherNodes));
        else
            QVERIFY(m_service->selectProxy(QStringLiteral("JP-1")));
        // The moment the second push came due.
        QTRY_VERIFY_WITH_TIMEOUT(capture.text().contains(QLatin1String("Second push left out")), 10000);

        // The connection's first push, and the user's.
        QCOMPARE(capture.text().count(PushLine), 1 + laterPushes);
        if (slowStop)
            QTRY_VERIFY_WITH_TIMEOUT(!m_service->isConnected(), 30000);
        if (change == QLatin1String("pick")) {
            QCOMPARE(m_service->selectedProxy(), QStringLiteral("JP-1"));
            // The last selection the core noted is the user's, so nothing replaced it.
            QTRY_COMPARE(selections().last().name, QStringLiteral("JP-1"));
        }
    }

    // While the core starts (a toggle, or a connection resumed after a
    // restart, which no page guards) or stops, a node chosen in any picker
    // is turned away: it would be remembered under the subscription the
    // core is busy with, whose node names another plan may share.
    void choicesWhileTheCoreStartsOrStopsAreTurnedAway_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("connect") << QStringLiteral("connect");
        QTest::newRow("resumed connect") << QStringLiteral("resume");
        QTest::newRow("disconnect") << QStringLiteral("disconnect");
    }

    void choicesWhileTheCoreStartsOrStopsAreTurnedAway()
    {
        QFETCH(QString, road);
        const bool stopping = road == QLatin1String("disconnect");
        // The same node names under another plan.
        const QString twin = storeSubscription(QStringLiteral("twin"), {QStringLiteral("US-1"), QStringLiteral("US-2"),
                                                                        QStringLiteral("JP-1"), QStringLiteral("JP-2")});
        QVERIFY(!twin.isEmpty());
        catalogue().rememberTagSelection(m_nodes, QStringLiteral("US-1"));
        if (stopping) {
            // The core ignores the request to stop, which keeps the disconnect under way long
            // enough to ask in the middle of it.
            qputenv("FAKECORE_IGNORE_TERM", "1");
            connectAndSettle(m_nodes);
            qunsetenv("FAKECORE_IGNORE_TERM");
        } else {
            // The core begins to listen only after 800 ms, so the choices below fall within the
            // start.
            qputenv("FAKECORE_LISTEN_DELAY_MS", "800");
            QVERIFY(m_service->selectSubscription(m_otherNodes));
        }
        // Taken after the test's own remembering, so any later change would come from a choice
        // that should have been turned away.
        const int revision = catalogue().rememberedSelectionRevision();

        QSignalSpy changed(m_service.get(), &service::isConnectedChanged);
        if (road == QLatin1String("resume")) {
            m_service->preparePendingConnection(m_nodes);
            QVERIFY(m_service->resumePendingConnection());
        } else {
            if (!stopping)
                QVERIFY(m_service->selectSubscription(m_nodes));
            // ToggleConnection() returns while the core is still starting or stopping.
            // settleToggle(), used elsewhere, would wait past the moment wanted here.
            m_service->ToggleConnection();
        }
        // Asked while the start or stop is under way.
        QCOMPARE(m_service->isConnected(), stopping);
        // The answers are only collected here and compared after the start or stop has ended, so a
        // wrong one does not end the test halfway through it.
        const QList<bool> answers{m_service->selectSubscription(twin), m_service->selectProxy(QStringLiteral("JP-1")),
                                  m_service->selectProxyAuto(QStringLiteral("JP-2"))};
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 30000);
        qunsetenv("FAKECORE_LISTEN_DELAY_MS");

        QCOMPARE(answers, (QList<bool>{false, false, false}));
        QCOMPARE(catalogue().rememberedSelectionRevision(), revision);
        // The country comes from the tag remembered above, US-1. Had JP-1 got through, this would
        // be "JP".
        QCOMPARE(catalogue().rememberedClusterForSubscription(m_nodes), QStringLiteral("US"));
        QCOMPARE(m_service->selectedSubscription(), m_nodes);
        QCOMPARE(m_service->isConnected(), !stopping);
        if (stopping) {
            // connectAndSettle() emptied the record, so a choice that reached the stopping core
            // would be the only entry.
            QVERIFY(selections().isEmpty());
            return;
        }
        // The connection keeps its own plan's choice.
        QVERIFY(m_service->selectedProxy().startsWith(QLatin1String("US-")));
        QVERIFY(!m_service->autoRoute());
        // The refused choices did not cancel the connection's own two pushes either.
        QTRY_COMPARE_WITH_TIMEOUT(selections().size(), 2, 5000);
        for (const FakeCore::Selection& selection : selections())
            QVERIFY2(selection.name.startsWith(QLatin1String("US-")), qPrintable(selection.name));
    }

    void choicesWhileConnectedGoOutAtOnce()
    {
        catalogue().rememberTagSelection(m_nodes, QStringLiteral("US-1"));
        connectAndSettle(m_nodes);
        QVERIFY(!m_service->autoRoute());
        SignalRecorder recorder(m_service.get());
        const int revision = catalogue().rememberedSelectionRevision();

        QVERIFY(m_service->selectProxy(QStringLiteral("JP-2")));
        QTRY_COMPARE(selections().size(), 1);
        QCOMPARE(selections().last().name, QStringLiteral("JP-2"));
        QCOMPARE(m_service->selectedProxy(), QStringLiteral("JP-2"));
        QVERIFY(!m_service->autoRoute());
        QCOMPARE(catalogue().rememberedClusterForSubscription(m_nodes), QStringLiteral("JP"));

        QVERIFY(m_service->selectProxyAuto(QStringLiteral("US-2")));
        QTRY_COMPARE(selections().size(), 2);
        QCOMPARE(selections().last().name, QStringLiteral("US-2"));
        QVERIFY(m_service->autoRoute());
        QVERIFY(catalogue().rememberedAutoForSubscription(m_nodes));
        // One step for each of the two choices, so neither was remembered twice.
        QCOMPARE(catalogue().rememberedSelectionRevision(), revision + 2);
        // The first choice changes only the node, as autoRoute was already off. The second changes
        // both, with autoRoute announced first.
        QCOMPARE(connectionSignals(recorder),
                 (QStringList{"selectedProxyChanged", "autoRouteChanged", "selectedProxyChanged"}));
    }

    void choicesWhileDisconnectedSendNothing()
    {
        QVERIFY(m_service->selectSubscription(m_nodes));
        SignalRecorder recorder(m_service.get());
        DebugCapture capture;

        QVERIFY(m_service->selectProxy(QStringLiteral("JP-1")));
        // Choosing the current node again succeeds but is no change, hence the single signal
        // expected below.
        QVERIFY(m_service->selectProxy(QStringLiteral("JP-1")));
        QCOMPARE(m_service->selectedProxy(), QStringLiteral("JP-1"));
        QCOMPARE(catalogue().rememberedClusterForSubscription(m_nodes), QStringLiteral("JP"));
        QCOMPARE(connectionSignals(recorder), QStringList{QStringLiteral("selectedProxyChanged")});

        // The same node, now as the automatic choice.
        recorder.clear();
        // The node stays the same, so only the flag is announced, though the remembered choice
        // turns from a country into automatic.
        QVERIFY(m_service->selectProxyAuto(QStringLiteral("JP-1")));
        QVERIFY(m_service->autoRoute());
        QVERIFY(catalogue().rememberedAutoForSubscription(m_nodes));
        QCOMPARE(connectionSignals(recorder), QStringList{QStringLiteral("autoRouteChanged")});
        QVERIFY(!capture.text().contains(PushLine));
    }

    void tagNotOnOfferIsRefused_data()
    {
        QTest::addColumn<QString>("tag");
        // DE-1 does exist, but in the other subscription: only the selected one's nodes are on
        // offer.
        QTest::newRow("unknown") << QStringLiteral("DE-1");
        QTest::newRow("other letter case") << QStringLiteral("jp-1");
        QTest::newRow("empty") << QString();
    }

    void tagNotOnOfferIsRefused()
    {
        QFETCH(QString, tag);
        // Tested while connected, because a tag let through by mistake would then really be sent
        // and show in the log and the record.
        connectAndSettle(m_nodes);
        const QString selected = m_service->selectedProxy();
        const bool automatic = m_service->autoRoute();
        const int revision = catalogue().rememberedSelectionRevision();
        SignalRecorder recorder(m_service.get());
        DebugCapture capture;

        QVERIFY(!m_service->selectProxy(tag));
        QVERIFY(!m_service->selectProxyAuto(tag));
        QVERIFY(connectionSignals(recorder).isEmpty());
        QCOMPARE(m_service->selectedProxy(), selected);
        QCOMPARE(m_service->autoRoute(), automatic);
        // A refused tag is not remembered either, so it cannot come back at the next connection.
        QCOMPARE(catalogue().rememberedSelectionRevision(), revision);
        QVERIFY(!capture.text().contains(PushLine));
        QVERIFY(selections().isEmpty());
    }
};

NUVREL_TEST_MAIN(TestServiceSelection)
#include "tst_serviceSelection.moc"
