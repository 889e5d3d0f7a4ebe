// Connecting and disconnecting through the fake core, config.json, and
// loading a subscription straight from a URL.
#include "debugCapture.h"
#include "engine/config.h"
#include "engine/processCore.h"
#include "engine/proxyCore.h"
#include "fakeCoreSupport.h"
#include "network/networkHandler.h"
#include "serviceTestKit.h"
#include "shell/databaseHandler.h"
#include "signalRecorder.h"
#include "testMain.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>

#include <memory>
#include <optional>

#include <csignal>
#include <sys/prctl.h>

using namespace ServiceTestKit;

namespace {

// The status the control API answers to a node switch, 0 when nothing
// answers.
int controlApiStatus(const QString& secret, const QString& tag)
{
    QObject context;
    // Empty until one of the two callbacks has run. That keeps "no reply yet" apart from a status
    // of 0, which an error without an HTTP answer gives.
    std::optional<int> status;
    NetworkHandler::getDirectInstance()
        ->request()
        .url(QUrl(QStringLiteral("http://127.0.0.1:9090/proxies/proxy")))
        .authToken(secret)
        .body(QJsonDocument(QJsonObject{{QStringLiteral("name"), tag}}).toJson(QJsonDocument::Compact))
        .timeout(2000)
        .jsonAsync("PUT", &context, [&status](const QJsonDocument&) { status = 204; },
                   [&status](const NetworkError& error) { status = error.httpStatusCode(); });
    // Waits longer than the request's own 2000 ms timeout, so a silent peer normally ends in the
    // error callback. If neither callback comes, the result is 0 as well.
    QTest::qWaitFor([&status] { return status.has_value(); }, 10000);
    return status.value_or(0);
}

// Processes of this test's cores: the fake core, and the guard each one
// forks before it becomes the core (a copy of this program). Only this
// test's own, below it: other runs on the machine have cores too.
QList<qint64> coreProcesses()
{
    // A forked guard keeps the command line of this program, so it is recognised by comparing the
    // whole of /proc/<pid>/cmdline with our own.
    QFile own(QStringLiteral("/proc/self/cmdline"));
    const QByteArray self = own.open(QIODevice::ReadOnly) ? own.readAll() : QByteArray();
    QList<qint64> found;
    for (const qint64 pid : descendantProcesses(QCoreApplication::applicationPid())) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // A process may end between being listed and being opened here; it is then simply not
        // counted.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray command = cmdline.readAll();
        // Arguments in cmdline are separated by zero bytes. Including that byte in the prefix
        // makes the whole program path match, not just the beginning of a longer one.
        if (command == self || command.startsWith(FakeCore::executable().toLocal8Bit() + '\0'))
            found.append(pid);
    }
    return found;
}

// True when neither group nor others have any permission: mode 0600 passes, 0604 does not. The
// owner's bits are not looked at.
bool isPrivate(const QString& path)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return !(QFileInfo(path).permissions() & others);
}

} // namespace

class TestServiceConnection : public QObject
{
    Q_OBJECT

private:
    QString m_twoNodes;
    QString m_noNodes;
    // Made anew by init() and destroyed by cleanup(), so no state of one test's service, nor a
    // core it started, reaches the next test.
    std::unique_ptr<service> m_service;

    QString secret() const { return SecretSeal::unseal(storedSecretValue()); }

    // A failing QVERIFY leaves only this helper: the test is marked as failed, but the calling
    // function goes on with its next line.
    void connectTo(const QString& name)
    {
        QVERIFY(m_service->selectSubscription(name));
        QVERIFY(FakeCore::settleToggle(*m_service));
        QVERIFY(m_service->isConnected());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A guard that outlives its core for a moment is handed to this
        // program rather than to init, so it is counted until it is gone.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
        ProxyCore::setTestExecutable(FakeCore::executable());
        m_twoNodes = storeSubscription(QStringLiteral("two"), {QStringLiteral("US-1"), QStringLiteral("JP-1")});
        QVERIFY(!m_twoNodes.isEmpty());
        m_noNodes = QStringLiteral("https://panel.example/api/subscribe?token=none");
        // A row without nodes, as an earlier version may have stored it.
        QVERIFY(StoreKit::insertRow(StoreKit::idOf(m_noNodes), m_noNodes, QStringLiteral("{}")));
        // The row above was inserted past the SubscriptionHandler, which learns of it only by
        // loading the database again.
        SubscriptionHandler::getInstance()->loadFromDatabase();
    }

    void cleanupTestCase() { ProxyCore::setTestExecutable(QString()); }

    void init()
    {
        // Nothing may answer on the control port before a test begins. A core left running would
        // answer with some HTTP status even without a valid secret, and later checks would then be
        // talking to the wrong core.
        QCOMPARE(controlApiStatus(QString(), QString()), 0);
        m_service = std::make_unique<service>();
        ConnectionLinks::attach(*m_service);
    }

    void cleanup()
    {
        // Destroying the service also stops a core that a failed test left connected. The
        // executable is set again because failedStartSaysWhy() points it elsewhere.
        m_service.reset();
        ProxyCore::setTestExecutable(FakeCore::executable());
    }

    void selectingWritesTheFullConfiguration()
    {
        // An older file readable by others is replaced by a private one.
        QVERIFY(FakeCore::writeConfig(configPath(), QJsonObject{{QStringLiteral("old"), true}}));
        QVERIFY(QFile::setPermissions(configPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ReadGroup | QFileDevice::ReadOther));

        SignalRecorder recorder(m_service.get());
        QVERIFY(m_service->selectSubscription(m_twoNodes));
        const QByteArray first = readConfigFile();
        QVERIFY(m_service->selectSubscription(m_twoNodes));

        const Subscription stored = SubscriptionHandler::getInstance()->getSubscription(m_twoNodes);
        // The expected text comes from the same buildConfig() the program has. This test therefore
        // checks which values go in and how the result is written, not whether the configuration
        // itself makes sense.
        const QJsonObject expected = buildConfig(stored.outbounds, stored.tags, QStringLiteral("127.0.0.1:9090"),
                                                 secret(), QStringLiteral("proxy"), false);
        QCOMPARE(first, QJsonDocument(expected).toJson(QJsonDocument::Compact));
        QCOMPARE(readConfigFile(), first);
        QVERIFY(isPrivate(configPath()));
        // The second selection changes nothing, yet both signals come again, in the same order.
        QCOMPARE(connectionSignals(recorder), (QStringList{"proxyTagsChanged", "selectedSubscriptionChanged",
                                                "proxyTagsChanged", "selectedSubscriptionChanged"}));
        QCOMPARE(m_service->proxyTags(), (QList<QString>{"US-1", "JP-1"}));
        QCOMPARE(m_service->outbounds(), stored.outbounds);
        QCOMPARE(m_service->selectedSubscription(), m_twoNodes);
        // Selecting only prepares the file and the node list; the connection starts with the
        // toggle.
        QVERIFY(!m_service->isConnected());
    }

    // A rewrite is detected by the file's age. Before each selection the modification time is set
    // 30 days back, and a file that is still old afterwards was left alone.
    void configIsRewrittenOnlyWhenItChanges()
    {
        const QDateTime longAgo = QDateTime::currentDateTimeUtc().addDays(-30);
        const auto backdate = [&longAgo] {
            QFile file(configPath());
            return file.open(QIODevice::ReadOnly) && file.setFileTime(longAgo, QFileDevice::FileModificationTime);
        };
        // The day of margin means "newer than 29 days ago", so a file system that rounds times
        // cannot make an untouched file look rewritten.
        const auto rewritten = [&longAgo] {
            return QFileInfo(configPath()).fileTime(QFileDevice::FileModificationTime) > longAgo.addDays(1);
        };
        QVERIFY(m_service->selectSubscription(m_twoNodes));
        const QByteArray written = readConfigFile();

        // The same subscription again, as for every pick in the node picker.
        QVERIFY(backdate());
        QVERIFY(m_service->selectSubscription(m_twoNodes));
        QVERIFY(!rewritten());
        QCOMPARE(readConfigFile(), written);

        // The same text, but open to others.
        QVERIFY(QFile::setPermissions(configPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ReadOther));
        // The permissions are changed first and the time is set back after that, so a newer time
        // can only come from the selection that follows.
        QVERIFY(backdate());
        QVERIFY(m_service->selectSubscription(m_twoNodes));
        QVERIFY(rewritten());
        QVERIFY(isPrivate(configPath()));

        // Another text of the same size.
        QByteArray changed = written;
        // One digit is swapped for another, so the length stays the same and a comparison by size
        // alone would miss the difference.
        changed.replace("\"US-1\"", "\"US-9\"");
        QVERIFY(changed != written);
        {
            QFile file(configPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(changed), changed.size());
        }
        // Has to come after the block above has closed the file, because writing sets the
        // modification time to now.
        QVERIFY(backdate());
        QVERIFY(m_service->selectSubscription(m_twoNodes));
        QVERIFY(rewritten());
        QCOMPARE(readConfigFile(), written);

        // Another subscription: another text.
        const QString other = storeSubscription(QStringLiteral("other"), {QStringLiteral("SG-1")});
        QVERIFY(backdate());
        QVERIFY(m_service->selectSubscription(other));
        QVERIFY(rewritten());
        QVERIFY(readConfigFile().contains("\"SG-1\""));
    }

    void subscriptionWithoutNodesIsRefused_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("not in the store") << false;
        QTest::newRow("stored without nodes") << true;
    }

    void subscriptionWithoutNodesIsRefused()
    {
        QFETCH(bool, stored);
        const QString name = stored ? m_noNodes : QStringLiteral("https://panel.example/api/subscribe?token=gone");
        // A usable subscription is selected first, so the empty lists and the "{}" below show that
        // the old nodes were really cleared and not merely never set.
        QVERIFY(m_service->selectSubscription(m_twoNodes));

        SignalRecorder recorder(m_service.get());
        QVERIFY(!m_service->selectSubscription(name));
        QVERIFY(m_service->proxyTags().isEmpty());
        QVERIFY(m_service->outbounds().isEmpty());
        // The call is refused, but the name is still taken over as the selected one.
        QCOMPARE(m_service->selectedSubscription(), name);
        QCOMPARE(readConfigFile(), QByteArray("{}"));

        // Nothing to connect through: the core is not started, not even on
        // a runnable file.
        QVERIFY(FakeCore::writeConfig(configPath(), FakeCore::config({QStringLiteral("US-1")}, secret())));
        recorder.clear();
        QSignalSpy failed(m_service.get(), &service::connectionFailed);
        DebugCapture capture;
        QVERIFY(FakeCore::settleToggle(*m_service));
        QVERIFY(!m_service->isConnected());
        QCOMPARE(connectionSignals(recorder), QStringList{QStringLiteral("connectionFailed")});
        QCOMPARE(failed.first().first().value<Failure>(), Failure(Failure::Code::NoNodes));
        // The file written above was runnable, with this secret and this node. No answer on the
        // port therefore means that no core was started on it.
        QCOMPARE(controlApiStatus(secret(), QStringLiteral("US-1")), 0);
        QVERIFY2(capture.text().contains(QLatin1String("[Service][Connect]: No proxy nodes selected")),
                 qPrintable(capture.text()));
    }

    void connectAndDisconnect_data()
    {
        QTest::addColumn<bool>("autoRoute");
        QTest::addColumn<QStringList>("disconnectSignals");
        QTest::newRow("manual choice") << false
                                       << QStringList{"isConnectedChanged", "proxyTagsChanged", "selectedProxyChanged"};
        // Disconnecting switches the automatic choice off. As setAutoRoute() signals only a
        // change, the extra signal appears only when it was on before.
        QTest::newRow("automatic choice") << true
                                          << QStringList{"isConnectedChanged", "proxyTagsChanged", "autoRouteChanged",
                                                         "selectedProxyChanged"};
    }

    void connectAndDisconnect()
    {
        QFETCH(bool, autoRoute);
        QFETCH(QStringList, disconnectSignals);
        QVERIFY(m_service->selectSubscription(m_twoNodes));
        const QByteArray written = readConfigFile();

        SignalRecorder recorder(m_service.get());
        QVERIFY(FakeCore::settleToggle(*m_service));
        QVERIFY(m_service->isConnected());
        // Only the first signal is fixed. Others may follow once the core runs, but the node list
        // must not be announced again, since connecting does not change it.
        QCOMPARE(connectionSignals(recorder).value(0), QStringLiteral("isConnectedChanged"));
        QVERIFY(!connectionSignals(recorder).contains(QLatin1String("proxyTagsChanged")));
        // The core runs this configuration, guarded by the stored secret.
        QCOMPARE(controlApiStatus(secret(), QStringLiteral("JP-1")), 204);
        // The same request with another secret is turned away, so the 204 above depends on the
        // secret and not on an open control API.
        QCOMPARE(controlApiStatus(QStringLiteral("wrong"), QStringLiteral("JP-1")), 401);
        QCOMPARE(readConfigFile(), written);

        // Set while connected, and the recorder is cleared afterwards, so the list compared below
        // holds the signals of the disconnect alone.
        m_service->setAutoRoute(autoRoute);
        recorder.clear();
        QVERIFY(FakeCore::settleToggle(*m_service));
        QCOMPARE(connectionSignals(recorder), disconnectSignals);
        QVERIFY(!m_service->isConnected());
        QVERIFY(!m_service->autoRoute());
        QVERIFY(m_service->proxyTags().isEmpty());
        QVERIFY(m_service->outbounds().isEmpty());
        QVERIFY(m_service->selectedProxy().isEmpty());
        // The selected subscription outlives the disconnect, while its nodes and the selected
        // proxy are cleared. The config file stays as written too.
        QCOMPARE(m_service->selectedSubscription(), m_twoNodes);
        QCOMPARE(readConfigFile(), written);
        QCOMPARE(controlApiStatus(secret(), QStringLiteral("JP-1")), 0);
    }

    void toggleStartsOnTheFileAsItIs()
    {
        QVERIFY(m_service->selectSubscription(m_twoNodes));
        // Whatever the file holds by now is what the core runs.
        const QString other = QStringLiteral("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
        QVERIFY(FakeCore::writeConfig(configPath(), FakeCore::config({QStringLiteral("XX")}, other)));
        QVERIFY(FakeCore::settleToggle(*m_service));
        QVERIFY(m_service->isConnected());
        // Neither this secret nor the node XX comes from the selected subscription. An answer of
        // 204 shows that the toggle started the core on the replaced file without writing it
        // again.
        QCOMPARE(controlApiStatus(other, QStringLiteral("XX")), 204);
    }

    void failedStartSaysWhy_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QByteArray>("versionLine");
        QTest::addColumn<int>("portTaken"); // 0: free, 1: by a silent listener, 2: by a control API
        QTest::addColumn<bool>("configRefused");
        QTest::addColumn<Failure::Code>("code");
        QTest::addColumn<QString>("argument"); // how the first argument begins
        const QString fake = FakeCore::executable();
        QTest::newRow("no core installed") << QStringLiteral("/nonexistent/sing-box") << QByteArray() << 0 << false
                                           << Failure::Code::CoreNotInstalled << QStringLiteral("/nonexistent/sing-box");
        QTest::newRow("wrong version") << fake << QByteArray("sing-box version 1.13.0") << 0 << false
                                       << Failure::Code::CoreVersionUnsupported << QStringLiteral("1.13.0");
        // A port that answers as a control API is reported by its address. With a silent listener,
        // as in the next row, the core is started, cannot use the port and ends, and its own words
        // become the reason.
        QTest::newRow("control port answered by another") << fake << QByteArray() << 2 << false
                                                          << Failure::Code::CorePortTaken
                                                          << QStringLiteral("127.0.0.1:9090");
        QTest::newRow("control port held silently") << fake << QByteArray() << 1 << false
                                                     << Failure::Code::CoreStoppedSaying
                                                     << QStringLiteral("start service");
        QTest::newRow("configuration refused") << fake << QByteArray() << 0 << true
                                               << Failure::Code::CoreStoppedSaying
                                               << QStringLiteral("initialize outbound");
    }

    void failedStartSaysWhy()
    {
        QFETCH(QString, executable);
        QFETCH(QByteArray, versionLine);
        QFETCH(int, portTaken);
        QFETCH(bool, configRefused);
        QFETCH(Failure::Code, code);
        QFETCH(QString, argument);
        ProxyCore::setTestExecutable(executable);
        // The fake answers by its environment: what it said before counts not.
        ProcessCore::forgetReportedVersions();
        // The core inherits this variable from the test's environment, so it must be set before
        // the core is started and is removed again after the toggle.
        if (!versionLine.isEmpty())
            qputenv("FAKECORE_VERSION_LINE", versionLine);
        QTcpServer silent;
        if (portTaken == 1)
            QVERIFY(silent.listen(QHostAddress::LocalHost, 9090));
        // Comes before the other core is started, because that one runs on the same config.json
        // and needs the secret the selection writes there.
        QVERIFY(m_service->selectSubscription(m_twoNodes));
        QProcess other;
        if (portTaken == 2) {
            other.start(FakeCore::executable(), {QStringLiteral("run"), QStringLiteral("-c"), configPath()});
            // Waits until the other core really answers. Toggling earlier would leave open which
            // of the two gets the port first.
            QTRY_COMPARE(controlApiStatus(secret(), QStringLiteral("US-1")), 204);
        }
        // Replaces the file only after the selection, which would otherwise write the full
        // configuration back over it.
        if (configRefused)
            QVERIFY(FakeCore::writeConfig(configPath(), QJsonObject{{QStringLiteral("outbounds"), QJsonArray()}}));

        SignalRecorder recorder(m_service.get());
        QSignalSpy failed(m_service.get(), &service::connectionFailed);
        DebugCapture capture;
        QVERIFY(FakeCore::settleToggle(*m_service));
        qunsetenv("FAKECORE_VERSION_LINE");
        // The other core runs the same fake executable below this process, so coreProcesses()
        // would count it and the last check could not succeed while it was running.
        stopProcess(other);

        QVERIFY(!m_service->isConnected());
        QCOMPARE(connectionSignals(recorder), QStringList{QStringLiteral("connectionFailed")});
        const Failure told = failed.first().first().value<Failure>();
        QCOMPARE(told.code(), code);
        QVERIFY2(told.args().value(0).startsWith(argument), qPrintable(told.logText()));
        // The arguments are meant for a one-line message, so line breaks from the core's output
        // must not get into them.
        QVERIFY2(!told.args().join(QLatin1Char(' ')).contains(QLatin1Char('\n')), qPrintable(told.logText()));
        // The whole story stays in the debug output.
        QVERIFY2(capture.text().contains(QLatin1String("[Service][Connect]: Failed to start the proxy core: ")
                                         + told.logText()),
                 qPrintable(capture.text()));
        // A failed start keeps the nodes, unlike a disconnect, which clears them. The selection is
        // still there for another try.
        QCOMPARE(m_service->proxyTags(), (QList<QString>{"US-1", "JP-1"}));
        QVERIFY(!m_service->outbounds().isEmpty());
        QTRY_VERIFY(coreProcesses().isEmpty());
    }

    void coreEndingWhileConnectedDisconnects()
    {
        connectTo(m_twoNodes);
        SignalRecorder recorder(m_service.get());
        QSignalSpy failed(m_service.get(), &service::connectionFailed);
        // The core ends by itself once connected (the test tells it when).
        QList<qint64> cores;
        // coreProcesses() also lists the guard. Filtering by the executable's path leaves the core
        // alone, which is the process the signal below has to reach.
        for (const qint64 pid : coreProcesses()) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly)
                && cmdline.readAll().startsWith(FakeCore::executable().toLocal8Bit() + '\0'))
                cores.append(pid);
        }
        QCOMPARE(cores.size(), 1);
        QCOMPARE(::kill(pid_t(cores.first()), SIGUSR1), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!m_service->isConnected(), 5000);

        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().value<Failure>(),
                 Failure(Failure::Code::CoreStoppedSaying, {QStringLiteral("fakecore: ending as asked")}));
        // The disconnect as a stop gives it, then the reason.
        const QStringList names = recorder.only({"isConnectedChanged", "proxyTagsChanged", "selectedProxyChanged",
                                                 "connectionFailed"});
        // Only the last four entries are compared, because a proxy change while still connected
        // may have been recorded before them.
        QCOMPARE(names.mid(names.size() - 4),
                 (QStringList{"isConnectedChanged", "proxyTagsChanged", "selectedProxyChanged", "connectionFailed"}));
        QVERIFY(m_service->proxyTags().isEmpty());
        QVERIFY(m_service->selectedProxy().isEmpty());
        QCOMPARE(m_service->selectedSubscription(), m_twoNodes);
        QTRY_VERIFY(coreProcesses().isEmpty());
        QCOMPARE(controlApiStatus(secret(), QStringLiteral("US-1")), 0);

        // Connecting again works as ever.
        connectTo(m_twoNodes);
        // A disconnect that was asked for is not a failure: the count stays at the 1 from the core
        // that ended by itself.
        QVERIFY(FakeCore::settleToggle(*m_service));
        QVERIFY(!m_service->isConnected());
        QCOMPARE(failed.size(), 1);
    }

    // A start goes on from the event loop: the toggle returns at once, and
    // the window asking again meanwhile is turned away until it is done.
    void startGoesOnFromTheEventLoop()
    {
        // Makes the fake core wait 800 ms before it listens, which leaves time to test the calls
        // made in the middle of a start.
        qputenv("FAKECORE_LISTEN_DELAY_MS", "800");
        QVERIFY(m_service->selectSubscription(m_twoNodes));
        QSignalSpy changed(m_service.get(), &service::isConnectedChanged);
        // Called directly instead of through settleToggle(), which would return only when the
        // start is over.
        m_service->ToggleConnection();
        QVERIFY(!m_service->isConnected());
        QVERIFY(changed.isEmpty());
        // Neither cancels the running start nor queues a disconnect: isConnectedChanged comes
        // exactly once, and the service ends up connected.
        m_service->ToggleConnection();
        // Refused because a start is under way, and without side effects: unlike a refused
        // subscription in the idle state, the selected name stays the old one.
        QVERIFY(!m_service->selectSubscription(m_noNodes));
        QTRY_VERIFY_WITH_TIMEOUT(m_service->isConnected(), 30000);
        qunsetenv("FAKECORE_LISTEN_DELAY_MS");

        QCOMPARE(changed.size(), 1);
        QCOMPARE(m_service->selectedSubscription(), m_twoNodes);
        QCOMPARE(coreProcesses().size(), 2); // the core and its guard
    }

    void destroyingTheServiceStopsTheCore()
    {
        connectTo(m_twoNodes);
        // Shows that the core answers first, so the 0 after the reset means it was stopped and not
        // that it never ran. No toggle comes in between: the destructor alone has to end it.
        QCOMPARE(controlApiStatus(secret(), QStringLiteral("US-1")), 204);
        m_service.reset();
        QCOMPARE(controlApiStatus(secret(), QStringLiteral("US-1")), 0);
    }
};

NUVREL_TEST_MAIN(TestServiceConnection)
#include "tst_serviceConnection.moc"
