// Connecting and disconnecting through the fake core, config.json, and
// loading a subscription straight from a URL.
#include "debugCapture.h"
#include "devHttpServer.h"
#include "engine/config.h"
#include "engine/proxyCore.h"
#include "fakeCoreSupport.h"
#include "network/networkHandler.h"
#include "serviceTestKit.h"
#include "shell/databaseHandler.h"
#include "signalRecorder.h"
#include "testMain.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QSqlQuery>
#include <QTcpServer>

#include <memory>

using namespace ServiceTestKit;

namespace {

const QString Token = QStringLiteral("tok-5f1e2d3c");

// The status the control API answers to a node switch, 0 when nothing
// answers.
int controlApiStatus(const QString& secret, const QString& tag)
{
    try {
        NetworkHandler::getDirectInstance()
            ->request()
            .url(QUrl(QStringLiteral("http://127.0.0.1:9090/proxies/proxy")))
            .authToken(secret)
            .body(QJsonDocument(QJsonObject{{QStringLiteral("name"), tag}}).toJson(QJsonDocument::Compact))
            .timeout(2000)
            .put();
        return 204;
    } catch (const NetworkError& error) {
        return error.httpStatusCode();
    }
}

QString storedContent(const QString& name)
{
    QSqlQuery query;
    query.prepare(QStringLiteral("SELECT content FROM subscriptions WHERE name = :name"));
    query.bindValue(QStringLiteral(":name"), name);
    return query.exec() && query.next() ? query.value(0).toString() : QString();
}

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
    std::unique_ptr<service> m_service;

    QString secret() const { return SecretSeal::unseal(storedSecretValue()); }

    void connectTo(const QString& name)
    {
        QVERIFY(m_service->selectSubscription(name));
        m_service->ToggleConnection();
        QVERIFY(m_service->isConnected());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
        ProxyCore::setTestExecutable(FakeCore::executable());
        m_twoNodes = storeSubscription(QStringLiteral("two"), {QStringLiteral("US-1"), QStringLiteral("JP-1")});
        QVERIFY(!m_twoNodes.isEmpty());
        m_noNodes = QStringLiteral("https://panel.example/api/subscribe?token=none");
        QVERIFY(SubscriptionHandler::getInstance()->addSubJson(m_noNodes, QJsonObject()));
    }

    void cleanupTestCase() { ProxyCore::setTestExecutable(QString()); }

    void init()
    {
        QCOMPARE(controlApiStatus(QString(), QString()), 0);
        m_service = std::make_unique<service>();
    }

    void cleanup()
    {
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
        const QJsonObject expected = buildConfig(stored.outbounds, stored.tags, QStringLiteral("127.0.0.1:9090"),
                                                 secret(), QStringLiteral("proxy"), false);
        QCOMPARE(first, QJsonDocument(expected).toJson(QJsonDocument::Compact));
        QCOMPARE(readConfigFile(), first);
        QVERIFY(isPrivate(configPath()));
        QCOMPARE(recorder.names(), (QStringList{"proxyTagsChanged", "selectedSubscriptionChanged",
                                                "proxyTagsChanged", "selectedSubscriptionChanged"}));
        QCOMPARE(m_service->proxyTags(), (QList<QString>{"US-1", "JP-1"}));
        QCOMPARE(m_service->outbounds(), stored.outbounds);
        QCOMPARE(m_service->selectedSubscription(), m_twoNodes);
        QVERIFY(!m_service->isConnected());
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
        QVERIFY(m_service->selectSubscription(m_twoNodes));

        SignalRecorder recorder(m_service.get());
        QVERIFY(!m_service->selectSubscription(name));
        QVERIFY(m_service->proxyTags().isEmpty());
        QVERIFY(m_service->outbounds().isEmpty());
        QCOMPARE(m_service->selectedSubscription(), name);
        QCOMPARE(readConfigFile(), QByteArray("{}"));

        // Nothing to connect through: the core is not started, not even on
        // a runnable file.
        QVERIFY(FakeCore::writeConfig(configPath(), FakeCore::config({QStringLiteral("US-1")}, secret())));
        recorder.clear();
        DebugCapture capture;
        m_service->ToggleConnection();
        QVERIFY(!m_service->isConnected());
        QVERIFY(recorder.names().isEmpty());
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
        m_service->ToggleConnection();
        QVERIFY(m_service->isConnected());
        QCOMPARE(recorder.names().value(0), QStringLiteral("isConnectedChanged"));
        QVERIFY(!recorder.names().contains(QLatin1String("proxyTagsChanged")));
        // The core runs this configuration, guarded by the stored secret.
        QCOMPARE(controlApiStatus(secret(), QStringLiteral("JP-1")), 204);
        QCOMPARE(controlApiStatus(QStringLiteral("wrong"), QStringLiteral("JP-1")), 401);
        QCOMPARE(readConfigFile(), written);

        m_service->setAutoRoute(autoRoute);
        recorder.clear();
        m_service->ToggleConnection();
        QCOMPARE(recorder.names(), disconnectSignals);
        QVERIFY(!m_service->isConnected());
        QVERIFY(!m_service->autoRoute());
        QVERIFY(m_service->proxyTags().isEmpty());
        QVERIFY(m_service->outbounds().isEmpty());
        QVERIFY(m_service->selectedProxy().isEmpty());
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
        m_service->ToggleConnection();
        QVERIFY(m_service->isConnected());
        QCOMPARE(controlApiStatus(other, QStringLiteral("XX")), 204);
    }

    void failedStartStaysDisconnectedAndLogsWhy_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no core installed") << QStringLiteral("/nonexistent/sing-box") << false
                                           << QStringLiteral("sing-box is not installed");
        QTest::newRow("core's own error") << FakeCore::executable() << true
                                          << QStringLiteral("start clash api server");
    }

    void failedStartStaysDisconnectedAndLogsWhy()
    {
        QFETCH(QString, executable);
        QFETCH(bool, portTaken);
        QFETCH(QString, reason);
        ProxyCore::setTestExecutable(executable);
        // A listener that never answers: the core cannot open its API there.
        QTcpServer silent;
        if (portTaken)
            QVERIFY(silent.listen(QHostAddress::LocalHost, 9090));

        QVERIFY(m_service->selectSubscription(m_twoNodes));
        SignalRecorder recorder(m_service.get());
        DebugCapture capture;
        m_service->ToggleConnection();
        QVERIFY(!m_service->isConnected());
        QVERIFY(recorder.names().isEmpty());
        QVERIFY2(capture.text().contains(QLatin1String("[Service][Connect]: ")), qPrintable(capture.text()));
        QVERIFY2(capture.text().contains(reason), qPrintable(capture.text()));
        QCOMPARE(m_service->proxyTags(), (QList<QString>{"US-1", "JP-1"}));
    }

    void destroyingTheServiceStopsTheCore()
    {
        connectTo(m_twoNodes);
        QCOMPARE(controlApiStatus(secret(), QStringLiteral("US-1")), 204);
        m_service.reset();
        QCOMPARE(controlApiStatus(secret(), QStringLiteral("US-1")), 0);
    }

    void loadSubscriptionAppendsAndStoresWithoutTheSecret()
    {
        const QByteArray body = subscriptionBody({
            QStringLiteral("ss://YWVzLTEyOC1nY206dGVzdA@127.0.0.1:8388#DE-1"),
            QStringLiteral("vmess://eyJhZGQiOiJjcmVkZW50aWFsLWhvc3QifQ"),
            QStringLiteral("not a link"),
            QStringLiteral("hysteria2://pass@127.0.0.1:443#FR-1"),
        });
        DevHttpServer server([&body](const DevRequest&) { return DevResponse::text(body); });
        QVERIFY(server.listenLocal());
        const QString url = server.baseUrl() + QStringLiteral("/api/subscribe?token=") + Token;

        QVERIFY(m_service->selectSubscription(m_twoNodes));
        SignalRecorder recorder(m_service.get());
        DebugCapture capture;
        m_service->LoadSubscription(url);
        m_service->LoadSubscription(url);

        // Appended to what was selected, once per load.
        QCOMPARE(m_service->proxyTags(), (QList<QString>{"US-1", "JP-1", "DE-1", "FR-1", "DE-1", "FR-1"}));
        QCOMPARE(m_service->outbounds().size(), 6);
        QCOMPARE(recorder.names(), QStringList(4, QStringLiteral("proxyTagsChanged")));
        QCOMPARE(m_service->selectedSubscription(), m_twoNodes);

        // The database keeps no secret; config.json carries it for the core.
        const QString stored = storedContent(url);
        QVERIFY(stored.contains(QLatin1String("clash_api")));
        QVERIFY(!stored.contains(QLatin1String("\"secret\"")));
        QCOMPARE(SubscriptionHandler::getInstance()->getSubscription(url).tags,
                 (QList<QString>{"US-1", "JP-1", "DE-1", "FR-1"}));
        QCOMPARE(configSecret(), secret());
        QVERIFY(isPrivate(configPath()));

        const QString log = capture.text();
        QVERIFY(log.contains(QLatin1String("Cannot handle url: vmess://")));
        QVERIFY(!log.contains(QLatin1String("eyJhZGQi")));
        QVERIFY(!log.contains(Token));
        QVERIFY(!log.contains(secret()));
    }

    void loadSubscriptionFailureChangesNothing_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("line");
        QTest::newRow("not found") << true << QString();
        QTest::newRow("nobody listens") << false << QStringLiteral("[Service][LoadSubscription]: Connection error");
    }

    void loadSubscriptionFailureChangesNothing()
    {
        QFETCH(bool, reachable);
        QFETCH(QString, line);
        DevHttpServer server([](const DevRequest&) { return DevResponse::text(QByteArray(), 404); });
        QVERIFY(server.listenLocal());
        const QString base = server.baseUrl();
        if (!reachable)
            server.close();
        const QString url = base + QStringLiteral("/api/subscribe?token=") + Token;

        QVERIFY(m_service->selectSubscription(m_twoNodes));
        const QByteArray written = readConfigFile();
        SignalRecorder recorder(m_service.get());
        DebugCapture capture;
        m_service->LoadSubscription(url);

        QVERIFY(recorder.names().isEmpty());
        QCOMPARE(m_service->proxyTags(), (QList<QString>{"US-1", "JP-1"}));
        QCOMPARE(readConfigFile(), written);
        QVERIFY(storedContent(url).isEmpty());
        const QString log = capture.text();
        QVERIFY2(log.contains(QLatin1String("[Service][LoadSubscription]: Failed to load subscription: ")),
                 qPrintable(log));
        if (!line.isEmpty())
            QVERIFY2(log.contains(line), qPrintable(log));
        QVERIFY2(!log.contains(Token), qPrintable(log));
    }
};

NUVREL_TEST_MAIN(TestServiceConnection)
#include "tst_serviceConnection.moc"
