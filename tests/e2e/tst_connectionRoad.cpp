// The road of a connection end to end, with the real parts: the panel
// stand-in, the session, the node catalogue, the subscription store, the
// connection service and the fake proxy core, then the rights for TUN mode
// granted to the running program and the connection made in it.
#include "account/authHandler.h"
#include "account/subscribeHandler.h"
#include "debugCapture.h"
#include "devPanel.h"
#include "engine/proxyCore.h"
#include "engine/service.h"
#include "engine/subscription.h"
#include "fakeCoreSupport.h"
#include "fakePrivileges.h"
#include "shell/databaseHandler.h"
#include "shell/secretSeal.h"
#include "shell/utils.h"
#include "signInKit.h"
#include "testMain.h"
#include "testUtils.h"
#include "window/connectionLinks.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString PremiumToken = QStringLiteral("demo-premium-5b8e1c");
const QString BasicToken = QStringLiteral("demo-basic-93d7a0");

QJsonObject configOnDisk()
{
    QFile file(QDir(ensureAppDataDir()).filePath(QStringLiteral("config.json")));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

QString inboundType()
{
    return configOnDisk().value(QLatin1String("inbounds")).toArray().first().toObject().value(QLatin1String("type")).toString();
}

} // namespace

class TestConnectionRoad : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_record;

    QList<FakeCore::Selection> selections() const { return FakeCore::selections(m_record); }

    // The two pushes after connecting: one node, the same body, 600 ms apart;
    // the last two of this many.
    void checkPushedTwice(const QString& tag, int total = 2)
    {
        QTRY_COMPARE_WITH_TIMEOUT(selections().size(), total, 5000);
        const QList<FakeCore::Selection> pushed = selections().mid(total - 2);
        QCOMPARE(pushed.at(0).name, tag);
        QCOMPARE(pushed.at(1).name, tag);
        QCOMPARE(pushed.at(0).body, QByteArray("{\"name\": \"") + tag.toUtf8() + "\"}");
        QCOMPARE(pushed.at(1).body, pushed.at(0).body);
        QVERIFY2(pushed.at(1).timeMs - pushed.at(0).timeMs >= 595,
                 qPrintable(QString::number(pushed.at(1).timeMs - pushed.at(0).timeMs)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_record = m_dir.filePath(QStringLiteral("selections.jsonl"));
        qputenv("FAKECORE_RECORD", m_record.toLocal8Bit());
        ProxyCore::setTestExecutable(FakeCore::executable());
    }

    void cleanupTestCase() { ProxyCore::setTestExecutable(QString()); }

    void fromSignInToTheTunConnection()
    {
        DevPanel panel;
        QVERIFY(panel.listenForEnvironment());
        FakePrivileges privileges;
        DebugCapture capture;
        QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
        SubscriptionHandler::getInstance()->loadFromDatabase();

        // Sign in and fetch the subscriptions with their nodes.
        AuthHandler* auth = AuthHandler::getInstance();
        QVERIFY(SignInKit::signsIn(*auth, QString::fromLatin1(DevPanel::DemoEmail),
                                   QString::fromLatin1(DevPanel::DemoPassword)));
        const QString sessionToken = auth->authToken();
        SubscribeHandler* catalogue = SubscribeHandler::getInstance();
        QSignalSpy fetched(catalogue, &SubscribeHandler::nodesFetched);
        QVERIFY(catalogue->fetchNodes());
        QVERIFY(fetched.wait(scaledMs(10000)));
        QCOMPARE(catalogue->subscriptionCount(), 2);
        const QString premium = catalogue->getSubscription(0).value(QStringLiteral("url")).toString();
        const QString basic = catalogue->getSubscription(1).value(QStringLiteral("url")).toString();
        QCOMPARE(premium, panel.baseUrl() + QStringLiteral("/api/subscribe?token=") + PremiumToken);
        QCOMPARE(panel.requestsTo(QStringLiteral("/api/subscribe")).size(), 2);
        // The bodies are in the store, vmess and trojan lines left out.
        QCOMPARE(SubscriptionHandler::getInstance()->getSubscription(premium).tags.size(), 12);
        QCOMPARE(SubscriptionHandler::getInstance()->getSubscription(basic).tags.size(), 6);

        auto connection = std::make_unique<service>();

        ConnectionLinks::attach(*connection);
        QVERIFY(!connection->getHasPrivileges());

        // The picker, while disconnected: Japan for the premium subscription.
        QVERIFY(connection->selectSubscription(premium));
        QVERIFY(connection->selectProxy(catalogue->randomTagForCluster(0, QStringLiteral("JP"))));
        QCOMPARE(catalogue->rememberedClusterForSubscription(premium), QStringLiteral("JP"));
        QVERIFY(selections().isEmpty());

        // Connecting pushes a Japanese node from the remembered choice, twice.
        QVERIFY(FakeCore::settleToggle(*connection));
        QVERIFY(connection->isConnected());
        QCOMPARE(inboundType(), QStringLiteral("mixed"));
        const QString tokyoOrOsaka = connection->selectedProxy();
        QVERIFY2(tokyoOrOsaka.startsWith(QLatin1String("JP-")), qPrintable(tokyoOrOsaka));
        QVERIFY(!connection->autoRoute());
        checkPushedTwice(tokyoOrOsaka);

        // Switching country while connected goes out at once.
        const QString american = catalogue->randomTagForCluster(0, QStringLiteral("US"));
        QVERIFY(american.startsWith(QLatin1String("US-")));
        QVERIFY(connection->selectProxy(american));
        QTRY_COMPARE(selections().size(), 3);
        QCOMPARE(selections().last().name, american);
        QCOMPARE(catalogue->rememberedClusterForSubscription(premium), QStringLiteral("US"));

        QVERIFY(FakeCore::settleToggle(*connection));
        QVERIFY(!connection->isConnected());
        QVERIFY(connection->selectedProxy().isEmpty());
        // Nothing more goes out for this connection: a push left over from
        // it would land before the next connection's second push, 600 ms
        // after its first, and be counted among that connection's below.
        QCOMPARE(selections().size(), 3);

        // The basic subscription, with TUN: no rights yet. As the connection
        // page does it: keep it pending, ask, and with the rights now held by
        // this very process, drop the pending entry and connect in place.
        QSignalSpy granted(connection.get(), &service::hasPrivilegesChanged);
        QSignalSpy answered(connection.get(), &service::privilegeRequestFinished);
        connection->preparePendingConnection(basic);
        QVERIFY(connection->requestPrivileges());
        QCOMPARE(privileges.prompts.size(), 1);
        QVERIFY(answered.wait(scaledMs(5000)));
        QVERIFY(answered.first().first().toBool());
        QCOMPARE(granted.size(), 1);
        QVERIFY(connection->getHasPrivileges());
        connection->clearPendingConnection();
        connection->setTunEnabled(true);
        QVERIFY(connection->tunEnabled());
        QVERIFY(connection->selectSubscription(basic));
        QVERIFY(FakeCore::settleToggle(*connection));
        QVERIFY(connection->isConnected());
        QCOMPARE(connection->selectedSubscription(), basic);
        QCOMPARE(inboundType(), QStringLiteral("tun"));
        QVERIFY(!appSettings().contains(QStringLiteral("Service/pendingConnectSubscription")));
        // Nothing remembered for it: the automatic choice.
        QVERIFY(connection->autoRoute());
        checkPushedTwice(connection->selectedProxy(), 5);
        QCOMPARE(selections().size(), 5);
        QVERIFY(SubscriptionHandler::getInstance()->getSubscription(basic).tags.contains(connection->selectedProxy()));

        QVERIFY(FakeCore::settleToggle(*connection));
        QVERIFY(!connection->isConnected());

        // No credential reached the debug output along the way.
        const QString secret = configOnDisk()
                                   .value(QLatin1String("experimental")).toObject()
                                   .value(QLatin1String("clash_api")).toObject()
                                   .value(QLatin1String("secret")).toString();
        QVERIFY(!secret.isEmpty());
        const QString log = capture.text();
        for (const QString& credential :
             {PremiumToken, BasicToken, secret, sessionToken, QString::fromLatin1(DevPanel::DemoPassword)})
            QVERIFY2(!log.contains(credential), qPrintable(credential));
    }
};

NUVREL_TEST_MAIN(TestConnectionRoad)
#include "tst_connectionRoad.moc"
