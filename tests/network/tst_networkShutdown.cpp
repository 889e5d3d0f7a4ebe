#include "appConstants.h"
#include "networkTestKit.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStandardPaths>

#include <cstdio>

namespace {
// Whether the shared manager was deleted, and whether the application object
// still existed then.
bool managerDeleted = false;
bool deletedWithApplication = false;
} // namespace

// The shared handler's manager runs its transfers on a thread of its own,
// which winds down only while the application object exists. The check
// spans the application's end, so this program has a main of its own.
class TestNetworkShutdown : public QObject
{
    Q_OBJECT

    // Kept past the cases: the stalled request below is still waiting on it
    // when the application object goes.
    DevHttpServer* m_server = nullptr;

private Q_SLOTS:
    void managerEndsWithTheApplication()
    {
        m_server = new DevHttpServer(
            [](const DevRequest& request) {
                DevResponse response = DevResponse::success();
                response.stall = request.path == QLatin1String("/stalled");
                return response;
            },
            QCoreApplication::instance());
        QVERIFY(m_server->listenLocal());

        // One transfer done and one still waiting when the application ends.
        NetTest::Outcome done;
        QVERIFY(done.send(NetTest::request(QUrl(m_server->baseUrl() + QStringLiteral("/done"))), "GET"));
        QVERIFY2(!done.error, qPrintable(done.failure()));
        NetTest::request(QUrl(m_server->baseUrl() + QStringLiteral("/stalled"))).getAsync(nullptr, {}, {});

        auto* manager = NetworkHandler::getDirectInstance()->findChild<QNetworkAccessManager*>();
        QVERIFY(manager);
        connect(manager, &QObject::destroyed, [] {
            managerDeleted = true;
            deletedWithApplication = QCoreApplication::instance() != nullptr;
        });
    }
};

int main(int argc, char* argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    int result = 0;
    {
        QCoreApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QLatin1String(App::OrganizationName));
        QCoreApplication::setApplicationName(QLatin1String(App::ApplicationName));
        TestNetworkShutdown test;
        result = QTest::qExec(&test, argc, argv);
    }
    if (result == 0 && !(managerDeleted && deletedWithApplication)) {
        std::fprintf(stderr, "FAIL: the shared network manager outlived the application object\n");
        return 1;
    }
    if (result != 0)
        return result;

    // A later application object gets a manager of its own.
    QCoreApplication again(argc, argv);
    DevHttpServer server([](const DevRequest&) { return DevResponse::success(QStringLiteral("again")); });
    if (!server.listenLocal()) {
        std::fprintf(stderr, "FAIL: the second stand-in did not start\n");
        return 1;
    }
    NetTest::Outcome reply;
    if (!reply.send(NetTest::request(QUrl(server.baseUrl() + QStringLiteral("/again"))), "GET") || reply.error) {
        std::fprintf(stderr, "FAIL: a request under a second application object failed: %s\n",
                     qPrintable(reply.failure()));
        return 1;
    }
    if (reply.document[QLatin1String("data")].toString() != QLatin1String("again")) {
        std::fprintf(stderr, "FAIL: a request under a second application object got no answer\n");
        return 1;
    }
    return 0;
}

#include "tst_networkShutdown.moc"
