// The connection carried over an elevated restart: the pending key in the
// settings, its resume, and the start-up wiring that resumes it once the
// version gate opens.
#include "backend/versionChecker.h"
#include "debugCapture.h"
#include "devPanel.h"
#include "engine/proxyCore.h"
#include "fakeCoreSupport.h"
#include "fakePrivileges.h"
#include "serviceTestKit.h"
#include "shell/databaseHandler.h"
#include "signalRecorder.h"
#include "testMain.h"
#include "testUtils.h"
#include "window/elevatedRestart.h"

#include <QSignalSpy>

#include <memory>

using namespace ServiceTestKit;

namespace {

const QString PendingKey = QStringLiteral("Service/pendingConnectSubscription");
// A text that occurs nowhere else, so finding it in the settings or the log means the token
// leaked.
const QString Token = QStringLiteral("pending-7c41");

// Returned as a variant, so a missing key (invalid) can be told from one that holds an empty text.
QVariant pendingValue()
{
    return appSettings().value(PendingKey);
}

// Writes the text as it is, without the sealing that preparePendingConnection does, and syncs so
// that it is on disk before the service reads it.
void setPendingValue(const QString& value)
{
    QSettings settings = appSettings();
    settings.setValue(PendingKey, value);
    settings.sync();
}

} // namespace

// Every test gets a new service on the same stored subscriptions and a fake core. The pending key
// lives in the settings and outlasts a service, so init() removes it before each test.
class TestPendingConnection : public QObject
{
    Q_OBJECT

private:
    // The addresses the two subscriptions are stored under, which is also how the service selects
    // them.
    QString m_nodes;
    QString m_otherNodes;
    std::unique_ptr<service> m_service;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
        ProxyCore::setTestExecutable(FakeCore::executable());
        m_nodes = storeSubscription(Token, {QStringLiteral("US-1"), QStringLiteral("JP-1")});
        m_otherNodes = storeSubscription(QStringLiteral("other"), {QStringLiteral("DE-1")});
        // An empty name means that storing failed, and every later test would then fail for the
        // wrong reason.
        QVERIFY(!m_nodes.isEmpty());
        QVERIFY(!m_otherNodes.isEmpty());
    }

    void cleanupTestCase() { ProxyCore::setTestExecutable(QString()); }

    void init()
    {
        appSettings().remove(PendingKey);
        m_service = std::make_unique<service>();
        ConnectionLinks::attach(*m_service);
    }

    void cleanup()
    {
        // The service goes first, then the fake core is set again, since one row of the resume
        // test leaves a path that does not exist.
        m_service.reset();
        ProxyCore::setTestExecutable(FakeCore::executable());
    }

    void pendingKeyIsSealedAndWrittenAtOnce()
    {
        // The second call must replace the first: one connection is pending at a time, the latest.
        m_service->preparePendingConnection(m_otherNodes);
        m_service->preparePendingConnection(m_nodes);
        // Another reader of the file sees it at once, without the token.
        const QString stored = pendingValue().toString();
        QVERIFY(SecretSeal::isSealed(stored));
        QVERIFY(!stored.contains(Token));
        QCOMPARE(SecretSeal::unseal(stored), m_nodes);

        // The rest of the group stays.
        const QString sibling = QStringLiteral("Service/clashSecret");
        // A neighbour in the same settings group, to show that clearing removes the one key and
        // not the group.
        appSettings().setValue(sibling, QStringLiteral("kept"));
        m_service->clearPendingConnection();
        QVERIFY(!pendingValue().isValid());
        QCOMPARE(appSettings().value(sibling).toString(), QStringLiteral("kept"));
    }

    // The column "stored" names a way of writing the key, not its value; the test turns it into a
    // call, and an empty name writes nothing. "started" is what the resume returns, "connected"
    // how the attempt ends, and "line" a text the log must contain, if one is given.
    void resumeTakesThePendingKeyOnce_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("core");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("line");
        const QString fake = FakeCore::executable();
        QTest::newRow("nothing pending") << QString() << fake << false << false << QString();
        QTest::newRow("sealed") << QStringLiteral("sealed") << fake << true << true
                                << QStringLiteral("Resuming pending connection for: https://panel.example/api/subscribe");
        QTest::newRow("plain, from an older build") << QStringLiteral("plain") << fake << true << true << QString();
        // Marked as sealed but not readable with this user's key, so it counts as nothing pending,
        // and the key is removed all the same.
        QTest::newRow("sealed under another key") << QStringLiteral("foreign") << fake << false << false << QString();
        // Nothing to connect through: the core is never started on it.
        QTest::newRow("not in the store") << QStringLiteral("unknown") << fake << false << false
                                          << QStringLiteral("[Service][ResumePendingConnection]: Failed to restore subscription");
        // The resume itself succeeds and returns true; the failure comes afterwards as a signal.
        QTest::newRow("core does not start") << QStringLiteral("sealed") << QStringLiteral("/nonexistent/sing-box")
                                             << true << false << QStringLiteral("[Service][Connect]: ");
    }

    void resumeTakesThePendingKeyOnce()
    {
        QFETCH(QString, stored);
        QFETCH(QString, core);
        QFETCH(bool, started);
        QFETCH(bool, connected);
        QFETCH(QString, line);
        ProxyCore::setTestExecutable(core);
        const QString unknown = QStringLiteral("https://panel.example/api/subscribe?token=gone");
        if (stored == QLatin1String("sealed"))
            m_service->preparePendingConnection(m_nodes);
        else if (stored == QLatin1String("plain"))
            setPendingValue(m_nodes);
        else if (stored == QLatin1String("foreign"))
            setPendingValue(QStringLiteral("sealed:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
        else if (stored == QLatin1String("unknown"))
            m_service->preparePendingConnection(unknown);

        // Set up after the key is written, so they record only what the resume does.
        SignalRecorder recorder(m_service.get());
        QSignalSpy resumed(m_service.get(), &service::pendingConnectionResumeStarted);
        QSignalSpy changed(m_service.get(), &service::isConnectedChanged);
        QSignalSpy failed(m_service.get(), &service::connectionFailed);
        DebugCapture capture;
        // True while the connection it started is under way.
        QCOMPARE(m_service->resumePendingConnection(), started);
        // Ends on either outcome, so a failed connection does not have to run into the time-out.
        if (started)
            QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty() || !failed.isEmpty(), 30000);

        // Used up in every row, also when the connection fails or the value cannot be read;
        // otherwise each later start would try it again.
        QVERIFY(!pendingValue().isValid());
        QCOMPARE(resumed.size(), started ? 1 : 0);
        if (started) {
            QCOMPARE(resumed.first().first().toString(), m_nodes);
            QCOMPARE(m_service->selectedSubscription(), m_nodes);
        }
        QCOMPARE(m_service->isConnected(), connected);
        // A resume that does not come about says why, as a toggle would.
        if (started && !connected)
            QCOMPARE(failed.value(0).value(0).value<Failure>(), Failure(Failure::Code::CoreNotInstalled, {core}));
        // A failure is told only for a connection that was started. The subscription missing from
        // the store ends with a log line and no signal.
        QCOMPARE(failed.size(), started && !connected ? 1 : 0);
        if (connected) {
            // Told before the connection is made, so the card can show it.
            QCOMPARE(recorder.only({"pendingConnectionResumeStarted", "isConnectedChanged"}),
                     (QStringList{"pendingConnectionResumeStarted", "isConnectedChanged"}));
        }
        if (!line.isEmpty())
            QVERIFY2(capture.text().contains(line), qPrintable(capture.text()));
        QVERIFY(!capture.text().contains(Token));

        // Tried once: a second resume finds nothing.
        resumed.clear();
        // The spy was emptied first because it still held the signal of the first resume.
        QVERIFY(!m_service->resumePendingConnection());
        QVERIFY(resumed.isEmpty());
    }

    void resumeWhileConnectedDoesNotToggle()
    {
        // The toggle connects through the selected subscription, so the choice comes first.
        QVERIFY(m_service->selectSubscription(m_nodes));
        QVERIFY(FakeCore::settleToggle(*m_service));
        QVERIFY(m_service->isConnected());
        m_service->preparePendingConnection(m_nodes);

        SignalRecorder recorder(m_service.get());
        // Returns true and tells of the resume, yet isConnectedChanged must not come: a plain
        // toggle would have ended the connection here.
        QVERIFY(m_service->resumePendingConnection());
        QVERIFY(m_service->isConnected());
        QCOMPARE(recorder.only({"pendingConnectionResumeStarted", "isConnectedChanged"}),
                 QStringList{QStringLiteral("pendingConnectionResumeStarted")});
        QVERIFY(!pendingValue().isValid());
    }

    // Last: the version gate is the process's one instance.
    void startUpResumesOnceTheGateOpens()
    {
        DevPanel panel;
        QVERIFY(panel.listenForEnvironment());
        FakePrivileges privileges;
        privileges.granted = true;
        VersionChecker* gate = VersionChecker::getInstance();
        // The steps below need a gate that is still shut. Once opened it stays so for the rest of
        // the process, which is why no test may follow.
        QVERIFY(!gate->canUseApp());

        m_service->preparePendingConnection(m_nodes);
        ElevatedRestart::resumePendingConnectionWhenAllowed(*m_service, *gate);
        QSignalSpy resumed(m_service.get(), &service::pendingConnectionResumeStarted);

        // Told while the gate is shut: nothing, and nothing used up.
        Q_EMIT gate->canUseAppChanged();
        QVERIFY(turnTheEventLoop());
        QVERIFY(resumed.isEmpty());
        QVERIFY(!m_service->tunEnabled());
        QVERIFY(pendingValue().isValid());

        // The resume waits for the event loop, after the gate's news is out.
        bool resumedWhileAnnounced = true;
        QObject announced;
        // Connected after the service's own listener and therefore called after it: a resume made
        // directly inside that listener would already be visible here.
        connect(gate, &VersionChecker::canUseAppChanged, &announced,
                [&] { resumedWhileAnnounced = !resumed.isEmpty() || m_service->isConnected(); });
        gate->checkMinimumSupportedVersion();
        QTRY_VERIFY_WITH_TIMEOUT(m_service->isConnected(), 10000);
        QVERIFY(gate->canUseApp());
        QVERIFY(!resumedWhileAnnounced);
        QCOMPARE(resumed.size(), 1);
        // The resume has turned the tunnel on, which was off above, and the configuration written
        // for the core has to say so too.
        QVERIFY(m_service->tunEnabled());
        QCOMPARE(QJsonDocument::fromJson(readConfigFile())["inbounds"][0]["type"].toString(), QStringLiteral("tun"));
        QVERIFY(!pendingValue().isValid());

        // A check that passes again resumes nothing more.
        m_service->preparePendingConnection(m_otherNodes);
        QSignalSpy changes(gate, &VersionChecker::canUseAppChanged);
        gate->checkMinimumSupportedVersion();
        // A repeated check announces twice, so the second signal marks its end; only then does a
        // missing resume mean anything.
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 2, 10000);
        QVERIFY(gate->canUseApp());
        QVERIFY(turnTheEventLoop());
        QCOMPARE(resumed.size(), 1);
        // The key for the other subscription stays unused and serves the next part of the test.
        QVERIFY(pendingValue().isValid());
        QCOMPARE(m_service->selectedSubscription(), m_nodes);

        // Asked while the gate is already open, as start-up asks once the
        // stored subscriptions are read: from the event loop, and once.
        QVERIFY(FakeCore::settleToggle(*m_service));
        QVERIFY(!m_service->isConnected());
        resumed.clear();
        ElevatedRestart::resumePendingConnectionWhenAllowed(*m_service, *gate);
        // Even with the gate open, nothing happens inside the call itself; the resume comes from
        // the event loop.
        QVERIFY(resumed.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_service->isConnected(), 10000);
        QCOMPARE(resumed.size(), 1);
        // The subscription left pending above is the one taken, not the one selected last.
        QCOMPARE(m_service->selectedSubscription(), m_otherNodes);
        QVERIFY(!pendingValue().isValid());
        m_service->preparePendingConnection(m_nodes);
        // Asking with the gate open also resumes only once: a later announcement finds a pending
        // key and leaves it alone.
        Q_EMIT gate->canUseAppChanged();
        QVERIFY(turnTheEventLoop());
        QCOMPARE(resumed.size(), 1);
    }
};

NUVREL_TEST_MAIN(TestPendingConnection)
#include "tst_pendingConnection.moc"
