// The subscription fetch against the panel stand-in: the list, the expiry
// filter, the downloads into the store, the failures, the one retry after a
// refused session and the load generation.
#include "catalogueTestKit.h"
#include "failureKit.h"
#include "engine/subscription.h"
#include "shell/databaseHandler.h"
#include "shell/utils.h"
#include "signalRecorder.h"
#include "storeKit.h"
#include "testMain.h"
#include "testUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <optional>

using namespace CatalogueTest;

Q_DECLARE_METATYPE(DevResponse)

namespace {

using Code = Failure::Code;

const Failure NotLoggedIn(Code::AuthRequired);
const Failure AuthExpired(Code::AuthExpired);
const Failure FetchFailed(Code::FetchFailed);

const QStringList LoadSignals{"isLoadingChanged", "subscriptionsChanged", "nodesFetched", "fetchFailed"};
const QStringList Succeeded{"isLoadingChanged", "subscriptionsChanged", "isLoadingChanged", "nodesFetched"};

QList<QString> storedTags(const QString& url)
{
    return SubscriptionHandler::getInstance()->getSubscription(url).tags;
}

QStringList clusterNames(const QVariantList& clusters)
{
    QStringList names;
    for (const QVariant& entry : clusters)
        names.append(entry.toMap().value("name").toString());
    return names;
}

QString requestLog()
{
    QFile file(QDir(ensureAppDataDir()).filePath("log.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Downloads answered so far: the request log has their line before the
// handler hears of them.
int completedDownloads()
{
    static const QRegularExpression completed(QStringLiteral("request completed in \\d+ms: \\S*/api/subscribe"));
    return int(requestLog().count(completed));
}

int completedLists()
{
    static const QRegularExpression completed(QStringLiteral("request completed in \\d+ms: \\S*/v1/public/user/subscribe"));
    return int(requestLog().count(completed));
}

// Imports go in their order: once one handed in now is done, every import
// handed in before it is too (a body that goes nowhere, nothing stored).
bool importsSettled()
{
    QObject context;
    bool done = false;
    SubscriptionHandler::getInstance()->addSubContentInTurns(
        QUrl(QStringLiteral("https://panel.example/api/subscribe?token=settled")), QByteArray(), &context,
        [&done](bool) { done = true; });
    return QTest::qWaitFor([&done] { return done; }, 30000);
}


// The database as committed, through a connection of its own that never
// waits for a lock.
class DatabaseProbe
{
public:
    DatabaseProbe()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        db.setDatabaseName(QDir(ensureAppDataDir()).filePath(QStringLiteral("db/app.db")));
        db.open();
    }
    ~DatabaseProbe() { QSqlDatabase::removeDatabase(Name); }

    // The row's content; nothing without a row.
    std::optional<QByteArray> content(const QString& name) const
    {
        QSqlQuery query(QSqlDatabase::database(Name));
        query.prepare(QStringLiteral("SELECT CAST(content AS BLOB) FROM subscriptions WHERE name = ?"));
        query.addBindValue(name);
        if (query.exec() && query.next())
            return query.value(0).toByteArray();
        return std::nullopt;
    }

    // Another connection is writing: it holds the write lock.
    bool isBeingWritten() const
    {
        QSqlQuery query(QSqlDatabase::database(Name));
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return true;
        query.exec(QStringLiteral("ROLLBACK"));
        return false;
    }

private:
    static inline const QString Name = QStringLiteral("probe");
};

// The store shows exactly the row the database holds under the name: the
// name with the row's tags, or neither.
bool storeAgreesWithDatabase(const DatabaseProbe& probe, const QString& name)
{
    const std::optional<QByteArray> row = probe.content(name);
    SubscriptionHandler* store = SubscriptionHandler::getInstance();
    if (!row)
        return !store->subscriptionNames().contains(name);
    const QList<QString> rowTags =
        SubscriptionHandler::extractFromConfig(QJsonDocument::fromJson(*row).object()).tags;
    return store->subscriptionNames().contains(name) && store->storedTags(name) == rowTags;
}

} // namespace

class TestSubscriptionFetch : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;
    std::unique_ptr<SubscribeHandler> m_handler;

    AuthHandler* auth() { return AuthHandler::getInstance(); }

    // Starts a load and waits for its end; the recorder saw its signals.
    void load(SignalRecorder& recorder)
    {
        recorder.clear();
        QVERIFY(m_handler->fetchNodes());
        QVERIFY(m_handler->isLoading());
        QVERIFY(waitForLoadEnd(*m_handler));
    }

    void succeed()
    {
        SignalRecorder recorder(m_handler.get());
        load(recorder);
        QCOMPARE(recorder.only(LoadSignals), Succeeded);
    }

    void failWith(const Failure& error)
    {
        QSignalSpy failed(m_handler.get(), &SubscribeHandler::fetchFailed);
        SignalRecorder recorder(m_handler.get());
        load(recorder);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failureOf(failed.at(0).at(0)), error);
        QVERIFY(!recorder.names().contains("nodesFetched"));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(DatabaseHandler::getInstance()->initializeDatabase()); }

    void init()
    {
        m_panel = std::make_unique<DevPanel>();
        QVERIFY(m_panel->listenForEnvironment());
        m_handler = std::make_unique<SubscribeHandler>();
        QVERIFY(SignInKit::signsIn(*auth(), Demo, DemoPassword));
        m_panel->clearRequests();
    }

    void cleanup()
    {
        auth()->logout();
        m_handler.reset();
        m_panel.reset();
    }

    void loadsTheUsableSubscriptionsIntoTheStore()
    {
        succeed();

        // The expired and the token-less items are left out, the order kept.
        QCOMPARE(m_handler->subscriptionCount(), 2);
        QVERIFY(m_handler->hasFetchedNodes());
        const QString premiumUrl = subscriptionUrl(*m_panel, PremiumToken);
        const QString basicUrl = subscriptionUrl(*m_panel, BasicToken);
        QCOMPARE(m_handler->getSubscriptionUrl(0), premiumUrl);
        QCOMPARE(m_handler->getSubscriptionUrl(1), basicUrl);

        // The list goes out with the raw session token, the downloads with
        // the user agent and no session at all.
        const auto lists = m_panel->requestsTo(ListPath);
        QCOMPARE(lists.size(), 1);
        QCOMPARE(QString::fromUtf8(lists.at(0).header("Authorization")), auth()->authToken());
        const auto downloads = m_panel->requestsTo(ContentPath);
        const QStringList downloaded = tokensOf(downloads);
        QCOMPARE(QSet<QString>(downloaded.begin(), downloaded.end()),
                 (QSet<QString>{PremiumToken, BasicToken}));
        for (const DevRequest& download : downloads) {
            QCOMPARE(download.header("User-Agent"), QByteArray("Nuvrel VPN/1.0.0 (windows)"));
            QVERIFY(!download.hasHeader("Authorization"));
        }

        // Each body is stored under the very URL string the list hands out;
        // the refused vmess and trojan lines are not among the nodes.
        QCOMPARE(storedTags(premiumUrl).size(), 12);
        QCOMPARE(storedTags(basicUrl),
                 (QList<QString>{"HK-01", "KR-Seoul", "SG-Singapore 02", "US-Dallas", "CA-Toronto", "AU-Sydney"}));

        const QVariantMap premium = m_handler->getSubscription(0);
        QCOMPARE(premium.size(), 12);
        QCOMPARE(premium.value("id").toInt(), 101);
        QCOMPARE(premium.value("name").toString(), QStringLiteral("Premium"));
        QCOMPARE(premium.value("token").toString(), PremiumToken);
        QCOMPARE(premium.value("url").toString(), premiumUrl);
        QCOMPARE(premium.value("subscribe_id").toInt(), 111);
        QCOMPARE(premium.value("traffic").typeId(), QMetaType::Double);
        QCOMPARE(premium.value("traffic").toDouble(), 200.0 * 1024 * 1024 * 1024);
        QCOMPARE(premium.value("created_at").toDouble(), 1767225600000.0);
        // Clusters, not nodes: US, JP, HK, SG, TW, GB, DE and 日本.
        QCOMPARE(premium.value("node_count").toInt(), 8);
        // Expiry as received: seconds here, milliseconds for the other.
        QVERIFY(premium.value("expire_time").toDouble() < 1e11);
        QVERIFY(m_handler->getSubscription(1).value("expire_time").toDouble() > 1e11);

        QCOMPARE(clusterNames(m_handler->getNodes(0)),
                 (QStringList{"US", "JP", "HK", "SG", "TW", "日本", "GB", "DE"}));
        QCOMPARE(m_handler->clusterForTag(0, "JP-VIP Osaka"), QStringLiteral("JP"));
        QCOMPARE(m_handler->clusterForTag(0, "KR-Seoul"), QString()); // the other subscription's
        QCOMPARE(m_handler->clusterForTag(1, "KR-Seoul"), QStringLiteral("KR"));
        QCOMPARE(m_handler->clusterForTag(1, ""), QString());

        for (int index : {-1, 2}) {
            QVERIFY(m_handler->getSubscription(index).isEmpty());
            QVERIFY(m_handler->getSubscriptionUrl(index).isEmpty());
            QVERIFY(m_handler->getNodes(index).isEmpty());
            QVERIFY(m_handler->clusterForTag(index, "HK-01").isEmpty());
            QVERIFY(m_handler->randomTagForSubscription(index).isEmpty());
            QVERIFY(m_handler->randomTagForCluster(index, "HK").isEmpty());
        }

        // Nothing of the tokens reaches the request log.
        const QString log = requestLog();
        QVERIFY(log.contains("/api/subscribe"));
        QVERIFY(!log.contains(PremiumToken));
        QVERIFY(!log.contains(BasicToken));

        // Loaded once: asking again sends nothing.
        m_panel->clearRequests();
        QVERIFY(m_handler->ensureNodesLoaded());
        QVERIFY(!m_handler->isLoading());
        QVERIFY(m_panel->requests().isEmpty());
    }

    void nodeCountFollowsTheStore()
    {
        succeed();
        QCOMPARE(m_handler->getSubscription(0).value("node_count").toInt(), 8);

        // The same subscription stored again with other nodes, as by another
        // load or another handler.
        const QString premiumUrl = subscriptionUrl(*m_panel, PremiumToken);
        m_panel->setSubscriptionContent(PremiumToken, DevPanel::shareLinks({"FR-1", "FR-2", "IT-1"}));
        QVERIFY(StoreKit::storeBody(QUrl(premiumUrl), m_panel->subscriptionBody(PremiumToken)));
        QCOMPARE(m_handler->getSubscription(0).value("node_count").toInt(), 2);
        SubscriptionHandler::getInstance()->loadFromDatabase();
        QCOMPARE(m_handler->getSubscription(0).value("node_count").toInt(), 2);

        m_panel->setSubscriptionContent(PremiumToken, DevPanel::shareLinks({"US-1", "US-2"}));
        succeed();
        QCOMPARE(m_handler->getSubscription(0).value("node_count").toInt(), 1);
        QCOMPARE(m_handler->getSubscription(1).value("node_count").toInt(), 6);
    }

    void randomDraws()
    {
        succeed();
        const QSet<QString> vip{"US-VIP Seattle", "JP-VIP Osaka", "HK-VIP 01"};
        const QList<QString> basic = storedTags(subscriptionUrl(*m_panel, BasicToken));
        QSet<QString> autoDrawn, basicDrawn, usDrawn;
        for (int i = 0; i < 300; ++i) {
            autoDrawn.insert(m_handler->randomTagForSubscription(0));
            basicDrawn.insert(m_handler->randomTagForSubscription(1));
            usDrawn.insert(m_handler->randomTagForCluster(0, "US"));
        }
        // VIP nodes only while there are any; otherwise every node; in a
        // cluster every node of it, VIP or not.
        QCOMPARE(autoDrawn, vip);
        QCOMPARE(basicDrawn, QSet<QString>(basic.begin(), basic.end()));
        QCOMPARE(usDrawn, (QSet<QString>{"US-New York 01", "US-Los Angeles 02", "US-VIP Seattle"}));
        QCOMPARE(m_handler->randomTagForCluster(0, "us"), QString()); // exact match only
        QCOMPARE(m_handler->randomTagForCluster(0, "KR"), QString());
    }

    void signedOutStartsNothing()
    {
        auth()->logout();
        m_panel->clearRequests();
        QSignalSpy failed(m_handler.get(), &SubscribeHandler::fetchFailed);
        SignalRecorder recorder(m_handler.get());
        QVERIFY(!m_handler->fetchNodes());
        QVERIFY(!m_handler->ensureNodesLoaded());
        QCOMPARE(recorder.names(), (QStringList{"fetchFailed", "fetchFailed"}));
        QCOMPARE(failureOf(failed.at(0).at(0)), NotLoggedIn);
        QVERIFY(!m_handler->isLoading());
        QVERIFY(m_panel->requests().isEmpty());
    }

    void secondCallWhileLoadingSendsNothing()
    {
        QVERIFY(m_handler->ensureNodesLoaded());
        SignalRecorder recorder(m_handler.get());
        QVERIFY(m_handler->fetchNodes());
        QVERIFY(m_handler->ensureNodesLoaded());
        QVERIFY(recorder.names().isEmpty());
        QVERIFY(waitForLoadEnd(*m_handler));
        QCOMPARE(m_panel->requestsTo(ListPath).size(), 1);
        QCOMPARE(m_handler->subscriptionCount(), 2);
    }

    void expiryFilter_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<qint64>("expireTime");
        QTest::addColumn<bool>("kept");

        const qint64 seconds = QDateTime::currentSecsSinceEpoch();
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        QTest::newRow("no expiry") << "t" << qint64(0) << true;
        QTest::newRow("negative expiry") << "t" << qint64(-5) << true;
        QTest::newRow("seconds, an hour ahead") << "t" << seconds + 3600 << true;
        QTest::newRow("seconds, a second ago") << "t" << seconds - 1 << false;
        QTest::newRow("seconds, expires this second") << "t" << seconds << false;
        QTest::newRow("milliseconds, a minute ahead") << "t" << ms + 60000 << true;
        QTest::newRow("milliseconds, just passed") << "t" << ms - 1 << false;
        QTest::newRow("largest seconds value") << "t" << qint64(99'999'999'999) << true;
        QTest::newRow("smallest milliseconds value") << "t" << qint64(100'000'000'000) << false;
        QTest::newRow("no token") << "" << qint64(0) << false;
    }

    void expiryFilter()
    {
        QFETCH(QString, token);
        QFETCH(qint64, expireTime);
        QFETCH(bool, kept);
        giveSubscriptions(*m_panel, Demo, {{token, {"US-1"}}}, expireTime);

        succeed();
        QCOMPARE(m_handler->subscriptionCount(), kept ? 1 : 0);
        QCOMPARE(m_panel->requestsTo(ContentPath).size(), kept ? 1 : 0);
        QVERIFY(m_handler->hasFetchedNodes());
    }

    void emptyListIsASuccess_data()
    {
        QTest::addColumn<DevResponse>("reply");
        QTest::newRow("empty list") << DevResponse::success(QJsonObject{{"list", QJsonArray{}}});
        QTest::newRow("no list") << DevResponse::success(QJsonObject{});
        QTest::newRow("no data") << DevResponse::envelope("success");
    }

    void emptyListIsASuccess()
    {
        QFETCH(DevResponse, reply);
        m_panel->injectFault(ListPath, reply);
        succeed();
        QCOMPARE(m_handler->subscriptionCount(), 0);
        QVERIFY(m_handler->hasFetchedNodes());
        QVERIFY(m_panel->requestsTo(ContentPath).isEmpty());
    }

    // One bad download of three: the load fails, the last good list stays
    // (the good bodies are stored all the same).
    void failedDownloadKeepsTheLastList_data()
    {
        QTest::addColumn<bool>("unknownToken");
        QTest::addColumn<DevResponse>("badReply");

        QTest::newRow("unknown token") << true << DevResponse();
        QTest::newRow("no usable link")
            << false << DevResponse::text(DevPanel::refusedShareLinks().join('\n').toUtf8().toBase64());
        QTest::newRow("empty body") << false << DevResponse::text("");
        QTest::newRow("server error") << false << DevResponse::text("busy", 503);
        DevResponse dropped;
        dropped.dropConnection = true;
        QTest::newRow("connection dropped") << false << dropped;
    }

    void failedDownloadKeepsTheLastList()
    {
        QFETCH(bool, unknownToken);
        QFETCH(DevResponse, badReply);

        giveSubscriptions(*m_panel, Demo, {{"a", {"US-1"}}});
        succeed();
        QCOMPARE(m_handler->subscriptionCount(), 1);

        giveSubscriptions(*m_panel, Demo, {{"a", {"US-2"}}, {"b", {"JP-1"}}, {"c", {"HK-1"}}});
        if (unknownToken) {
            m_panel->account(Demo)->subscriptions.replace(
                1, DevPanel::subscriptionRecord(2, "Plan b", "no-such-token", 0));
        } else {
            DevPanel* panel = m_panel.get();
            m_panel->route("GET", ContentPath, [panel, badReply](const DevRequest& request) {
                const QString token = request.query.queryItemValue("token");
                return token == "b" ? badReply : DevResponse::text(panel->subscriptionBody(token));
            });
        }

        QSignalSpy listChanged(m_handler.get(), &SubscribeHandler::subscriptionsChanged);
        failWith(FetchFailed);
        QVERIFY(listChanged.isEmpty());
        QCOMPARE(m_handler->subscriptionCount(), 1);
        QCOMPARE(m_handler->getSubscriptionUrl(0), subscriptionUrl(*m_panel, "a"));
        QVERIFY(m_handler->hasFetchedNodes());
        QCOMPARE(storedTags(subscriptionUrl(*m_panel, "a")), QList<QString>{"US-2"});
        QCOMPARE(storedTags(subscriptionUrl(*m_panel, "c")), QList<QString>{"HK-1"});

        // Loaded once already: nothing starts until asked for explicitly.
        m_panel->clearRequests();
        QVERIFY(m_handler->ensureNodesLoaded());
        QVERIFY(m_panel->requests().isEmpty());
    }

    // A failed list request keeps the last good list.
    void listFailures_data()
    {
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<Failure>("error");

        QTest::newRow("panel message") << DevResponse::envelope("Plan not found")
                                       << Failure::fromPanel("Plan not found");
        QTest::newRow("empty message") << DevResponse::envelope("") << FetchFailed;
        QTest::newRow("no envelope") << DevResponse::json(QJsonObject{}) << FetchFailed;
        QTest::newRow("HTTP 500") << DevResponse::text("oops", 500) << Failure(Code::ServerError);
        QTest::newRow("HTTP 404") << DevResponse::text("<html>gone</html>", 404, "text/html")
                                  << Failure(Code::HttpStatus, {"404"});
        DevResponse dropped;
        dropped.dropConnection = true;
        QTest::newRow("connection dropped") << dropped << Failure(Code::Unreachable);
    }

    void listFailures()
    {
        QFETCH(DevResponse, reply);
        QFETCH(Failure, error);
        succeed();
        m_panel->clearRequests();

        m_panel->injectFault(ListPath, reply);
        failWith(error);
        // No retry and no silent sign-in for any of these (a dropped
        // connection Qt itself may resend once); a refused session: below.
        if (!reply.dropConnection)
            QCOMPARE(m_panel->requestsTo(ListPath).size(), 1);
        QVERIFY(m_panel->requestsTo(LoginPath).isEmpty());
        QCOMPARE(m_handler->subscriptionCount(), 2);
        QVERIFY(m_handler->hasFetchedNodes());
    }

    // A refusal of the session, by status or worded as one, renews the
    // session once and repeats the request with the new token.
    void refusedSessionIsRetriedOnce_data()
    {
        QTest::addColumn<DevResponse>("refusal");
        QTest::newRow("invalid access") << DevResponse::envelope("Invalid access token");
        QTest::newRow("invalid access, any case") << DevResponse::envelope("INVALID ACCESS!");
        QTest::newRow("please sign in") << DevResponse::envelope("请先登录");
        QTest::newRow("please sign in, variant") << DevResponse::envelope("请先登陆");
        QTest::newRow("HTTP 401") << DevResponse::envelope("Invalid access token", {}, 401);
        QTest::newRow("HTTP 403") << DevResponse::text("forbidden", 403);
    }

    void refusedSessionIsRetriedOnce()
    {
        QFETCH(DevResponse, refusal);
        const QString firstToken = auth()->authToken();
        m_panel->injectFault(ListPath, refusal, 1);

        succeed();
        const auto lists = m_panel->requestsTo(ListPath);
        QCOMPARE(lists.size(), 2);
        QCOMPARE(QString::fromUtf8(lists.at(0).header("Authorization")), firstToken);
        QCOMPARE(QString::fromUtf8(lists.at(1).header("Authorization")), auth()->authToken());
        QVERIFY(auth()->authToken() != firstToken);
        QCOMPARE(m_panel->requestsTo(LoginPath).size(), 1);
        QCOMPARE(m_handler->subscriptionCount(), 2);
    }

    // Words that only contain what a refusal might say are the list's own
    // failure: no renewal, no second request.
    void otherWordsAreTheLoadsFailure_data()
    {
        QTest::addColumn<QString>("words");
        QTest::newRow("unauthorized, any case") << QStringLiteral("UnAuthorized");
        QTest::newRow("login") << QStringLiteral("LOGIN REQUIRED");
        QTest::newRow("login, meant otherwise") << QStringLiteral("Login history unavailable");
    }

    void otherWordsAreTheLoadsFailure()
    {
        QFETCH(QString, words);
        m_panel->injectFault(ListPath, DevResponse::envelope(words), 1);
        failWith(Failure::fromPanel(words));
        QCOMPARE(m_panel->requestsTo(ListPath).size(), 1);
        QCOMPARE(m_panel->requestsTo(LoginPath).size(), 0);
        QVERIFY(auth()->isLoggedIn());
    }

    void secondRefusalEndsTheLoad_data()
    {
        QTest::addColumn<DevResponse>("refusal");
        QTest::newRow("in words") << DevResponse::envelope("Invalid access token");
        QTest::newRow("HTTP 401") << DevResponse::envelope("Invalid access token", {}, 401);
    }

    void secondRefusalEndsTheLoad()
    {
        QFETCH(DevResponse, refusal);
        m_panel->injectFault(ListPath, refusal);
        failWith(AuthExpired);
        QCOMPARE(m_panel->requestsTo(ListPath).size(), 2);
        QVERIFY(auth()->isLoggedIn());
    }

    // A renewal that fails keeps the session, and the load says why. One the
    // panel refuses the password of ends the session, and with it the load,
    // which says nothing more; the password is never sent again.
    void failedRenewal_data()
    {
        QTest::addColumn<DevResponse>("signInReply");
        QTest::addColumn<Failure>("error"); // none: the session ended
        const QString maintenance = QStringLiteral("The service is under maintenance. Please try again later.");
        QTest::newRow("maintenance") << DevResponse::envelope(maintenance) << Failure::fromPanel(maintenance);
        QTest::newRow("panel down") << DevResponse::text("<html>down</html>", 503, "text/html")
                                    << Failure(Code::ServerError);
        QTest::newRow("password refused") << DevResponse::envelope("User password error") << Failure();
        QTest::newRow("refused with a bare 401") << DevResponse::envelope(QString(), {}, 401) << Failure();
        // A gateway's JSON is not the panel's: its "code" refuses nothing.
        QTest::newRow("a gateway's 401 JSON with a code")
            << DevResponse::frontJson(401, true) << Failure(Code::HttpStatus, {QStringLiteral("401")});
        QTest::newRow("401 in words of its own")
            << DevResponse::envelope("Unauthorized", {}, 401) << Failure::fromPanel("Unauthorized");
    }

    void failedRenewal()
    {
        QFETCH(DevResponse, signInReply);
        QFETCH(Failure, error);
        succeed();
        m_panel->revokeToken(auth()->authToken());
        m_panel->setAuthRefusal(DevPanel::AuthRefusal::PleaseSignIn);
        m_panel->injectFault(LoginPath, signInReply);
        m_panel->clearRequests();
        QSignalSpy failed(m_handler.get(), &SubscribeHandler::fetchFailed);
        SignalRecorder recorder(m_handler.get());
        load(recorder);

        QCOMPARE(m_panel->requestsTo(ListPath).size(), 1);
        QCOMPARE(m_panel->requestsTo(LoginPath).size(), 1);
        QVERIFY(!recorder.names().contains("nodesFetched"));
        QCOMPARE(auth()->isLoggedIn(), error.isFailure());
        if (!error.isFailure()) {
            QVERIFY(failed.isEmpty());
            QCOMPARE(m_handler->subscriptionCount(), 0);
            QVERIFY(!m_handler->fetchNodes());
            QCOMPARE(m_panel->requestsTo(LoginPath).size(), 1);
            return;
        }
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failureOf(failed.at(0).at(0)), error);
        // The last good list stays.
        QCOMPARE(m_handler->subscriptionCount(), 2);
    }

    // A token another call already renewed is used without a new sign-in.
    void tokenRenewedMeanwhileIsUsedAsIs()
    {
        m_panel->setTokenRotation(true);
        const QString stale = auth()->authToken();
        m_panel->setAuthRefusal(DevPanel::AuthRefusal::InvalidAccessToken);
        m_panel->route("GET", ListPath, [&](const DevRequest& request) {
            if (QString::fromUtf8(request.header("Authorization")) == stale) {
                // Another handler renews the session while this reply travels.
                auth()->setAuthToken(m_panel->issueToken(Demo));
                return m_panel->refuseAuthorisation();
            }
            return DevResponse::success(QJsonObject{{"list", m_panel->account(Demo)->subscriptions}});
        });
        succeed();
        QCOMPARE(m_panel->requestsTo(ListPath).size(), 2);
        QVERIFY(m_panel->requestsTo(LoginPath).isEmpty());
    }

    // Replies of an abandoned load change nothing; a sign-in change abandons it.
    void lateListReplyIsDropped()
    {
        DevResponse late = DevResponse::success(QJsonObject{{"list", m_panel->account(Demo)->subscriptions}});
        late.held = true;
        m_panel->injectFault(ListPath, late, 1);
        QVERIFY(m_handler->fetchNodes());
        QTRY_COMPARE(m_panel->requestsTo(ListPath).size(), 1);

        SignalRecorder recorder(m_handler.get());
        auth()->logout();
        QCOMPARE(recorder.names(), QStringList{"isLoadingChanged"});
        QVERIFY(!m_handler->isLoading());

        QVERIFY(SignInKit::signsIn(*auth(), Demo, DemoPassword));
        recorder.clear();
        QVERIFY(m_handler->fetchNodes());
        QVERIFY(waitForLoadEnd(*m_handler));
        const int lists = completedLists();
        m_panel->releaseHeldAnswers();
        QTRY_COMPARE(completedLists(), lists + 1);
        // Whatever the late list set going has reached the stand-in by now.
        QVERIFY(passAMoment(m_panel->baseUrl()));
        QVERIFY(importsSettled());
        QCOMPARE(recorder.only(LoadSignals), Succeeded);
        // Only the second load downloaded anything.
        QCOMPARE(m_panel->requestsTo(ContentPath).size(), 2);
    }

    void signingOutDuringDownloadsDropsTheLoad()
    {
        succeed();
        DevResponse late = DevResponse::text(
            DevPanel::shareLinks({"FR-Late"}).join('\n').toUtf8().toBase64());
        late.held = true;
        m_panel->injectFault(ContentPath, late);
        m_panel->clearRequests();
        const int downloadsBefore = completedDownloads();

        QVERIFY(m_handler->fetchNodes());
        QTRY_COMPARE(m_panel->requestsTo(ContentPath).size(), 2);
        SignalRecorder recorder(m_handler.get());
        auth()->logout();
        QCOMPARE(recorder.names(), (QStringList{"isLoadingChanged", "subscriptionsChanged"}));
        QVERIFY(!m_handler->isLoading());
        QCOMPARE(m_handler->subscriptionCount(), 0);
        QVERIFY(!m_handler->hasFetchedNodes());

        // The handler hears nothing of the bodies when they come.
        m_panel->releaseHeldAnswers();
        QTRY_COMPARE(completedDownloads(), downloadsBefore + 2);
        QVERIFY(importsSettled());
        QCOMPARE(recorder.names(), (QStringList{"isLoadingChanged", "subscriptionsChanged"}));
    }

    // A body downloaded under an earlier sign-in is never stored: not when
    // it comes after the sign-in changed, nor when it waited to be stored
    // (behind a big one) while it did. What the store holds stays, or the
    // new sign-in's load replaces it.
    void lateDownloadsNeverWin_data()
    {
        QTest::addColumn<bool>("waitsInTheQueue");
        QTest::addColumn<bool>("loadAgain");
        QTest::newRow("arrives late, signed in again and loaded") << false << true;
        QTest::newRow("arrives late") << false << false;
        QTest::newRow("waits to be stored") << true << false;
        QTest::newRow("waits to be stored, signed in again and loaded") << true << true;
    }

    void lateDownloadsNeverWin()
    {
        QFETCH(bool, waitsInTheQueue);
        QFETCH(bool, loadAgain);
        const QString url = subscriptionUrl(*m_panel, "a");
        giveSubscriptions(*m_panel, Demo, {{"a", {"US-1", "US-2"}}});
        succeed();

        // An older body of half the nodes, slow when it is to come late;
        // else a big body handed in as it goes out keeps it waiting.
        giveSubscriptions(*m_panel, Demo, {{"a", {"JP-old"}}});
        m_panel->clearRequests();
        DevPanel* panel = m_panel.get();
        bool firstServed = false;
        bool aheadDone = false;
        m_panel->route("GET", ContentPath, [&, panel](const DevRequest& request) {
            DevResponse response = DevResponse::text(panel->subscriptionBody(request.query.queryItemValue("token")));
            if (firstServed)
                return response;
            firstServed = true;
            if (!waitsInTheQueue) {
                response.held = true;
            } else {
                QStringList many;
                for (int i = 0; i < 30000; ++i)
                    many.append(QStringLiteral("ss://YWVzLTEyOC1nY206dGVzdA@203.0.113.6:8388#ahead-%1").arg(i));
                SubscriptionHandler::getInstance()->addSubContentInTurns(
                    QUrl(QStringLiteral("https://panel.example/api/subscribe?token=ahead")),
                    many.join('\n').toUtf8().toBase64(), this, [&aheadDone](bool) { aheadDone = true; });
            }
            return response;
        });
        const int downloadsBefore = completedDownloads();
        QVERIFY(m_handler->fetchNodes());
        if (waitsInTheQueue) {
            QTRY_COMPARE(completedDownloads(), downloadsBefore + 1);
            QVERIFY2(!aheadDone, "the body was to wait behind the big one");
        } else {
            QTRY_COMPARE(m_panel->requestsTo(ContentPath).size(), 1);
        }
        auth()->logout();
        QVERIFY(SignInKit::signsIn(*auth(), Demo, DemoPassword));

        if (loadAgain) {
            giveSubscriptions(*m_panel, Demo, {{"a", {"US-1", "US-2", "US-3", "US-4"}}});
            succeed();
        }
        if (waitsInTheQueue) {
            QTRY_VERIFY_WITH_TIMEOUT(aheadDone, 30000);
        } else {
            m_panel->releaseHeldAnswers();
            QTRY_COMPARE_WITH_TIMEOUT(completedDownloads(), downloadsBefore + (loadAgain ? 2 : 1), 10000);
        }
        QVERIFY(importsSettled());
        QCOMPARE(storedTags(url), loadAgain ? QList<QString>({"US-1", "US-2", "US-3", "US-4"})
                                            : QList<QString>({"US-1", "US-2"}));
    }

    // A sign-out drops an import whole at whatever turn it comes: nothing of
    // it is written, or a row committed already is what the store shows
    // too. The store and the database agree at once and after the write
    // that was under way has ended.
    void signingOutAtEachTurnOfAnImport_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<bool>("storedBefore");
        QTest::addColumn<bool>("loadAgain");
        QTest::newRow("handed in") << "handed in" << false << false;
        QTest::newRow("reading its links") << "reading" << false << false;
        QTest::newRow("writing its row") << "writing" << false << false;
        QTest::newRow("its row written, not taken in yet") << "written" << false << false;
        QTest::newRow("taken in") << "taken in" << false << false;
        QTest::newRow("writing over an earlier row") << "writing" << true << false;
        QTest::newRow("written over an earlier row, not taken in yet") << "written" << true << false;
        QTest::newRow("writing its row, signed in and loaded again at once") << "writing" << true << true;
    }

    void signingOutAtEachTurnOfAnImport()
    {
        QFETCH(QString, moment);
        QFETCH(bool, storedBefore);
        QFETCH(bool, loadAgain);
        const DatabaseProbe probe;
        const QString url = subscriptionUrl(*m_panel, "big");
        QSqlQuery query(QSqlDatabase::database());
        QVERIFY(query.exec(QStringLiteral("DELETE FROM subscriptions")));
        SubscriptionHandler::getInstance()->loadFromDatabase();
        if (storedBefore) {
            giveSubscriptions(*m_panel, Demo, {{"big", {"JP-earlier"}}});
            succeed();
        }
        // Enough nodes for the import to take many turns and its write a while.
        QStringList tags;
        for (int i = 0; i < 30000; ++i)
            tags.append(QStringLiteral("US-%1").arg(i));
        giveSubscriptions(*m_panel, Demo, {{"big", tags}});
        const std::optional<QByteArray> before = probe.content(url);
        const int downloadsBefore = completedDownloads();
        QVERIFY(m_handler->fetchNodes());
        // Handed in as it arrives: at most a turn taken.
        QDeadlineTimer arrival(30000);
        while (completedDownloads() == downloadsBefore && !arrival.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCOMPARE(completedDownloads(), downloadsBefore + 1);

        // Turn after turn up to the moment.
        const auto written = [&] { return probe.content(url) != before; };
        const auto turnUntil = [](const std::function<bool()>& reached) {
            QDeadlineTimer deadline(30000);
            while (!reached() && !deadline.hasExpired())
                QCoreApplication::processEvents();
            return reached();
        };
        if (moment == "reading") {
            QCoreApplication::processEvents();
        } else if (moment == "writing") {
            QVERIFY(turnUntil([&] { return probe.isBeingWritten() || written(); }));
            QVERIFY2(!written(), "the row was written before a turn saw it being written");
        } else if (moment == "written") {
            // Written on a thread of its own, and committed before the event
            // loop hears of it.
            QVERIFY(turnUntil([&] { return probe.isBeingWritten() || written(); }));
            QDeadlineTimer deadline(30000);
            while (!written() && !deadline.hasExpired())
                QThread::usleep(500);
            QVERIFY(written());
        } else if (moment == "taken in") {
            QVERIFY(turnUntil([&] {
                return SubscriptionHandler::getInstance()->storedTags(url).value_or(QList<QString>()).size() == 30000;
            }));
        }
        auth()->logout();
        // A commit under way at the sign-out is not waited for: it settles
        // afterwards, and its row is taken in if it committed.
        const bool mayBeCommitting = moment == "writing";
        if (!mayBeCommitting)
            QVERIFY(storeAgreesWithDatabase(probe, url));
        const std::optional<QByteArray> afterSignOut = probe.content(url);

        // The next load's row goes in after the write that was under way.
        if (loadAgain) {
            QVERIFY(SignInKit::signsIn(*auth(), Demo, DemoPassword));
            giveSubscriptions(*m_panel, Demo, {{"big", {"DE-again"}}});
            succeed();
            QCOMPARE(storedTags(url), QList<QString>{"DE-again"});
            QTRY_VERIFY(!probe.isBeingWritten());
            QVERIFY(storeAgreesWithDatabase(probe, url));
            return;
        }

        // Nothing changes once the write that was under way has ended, but
        // for the commit that settled: the store agrees once it has heard.
        QTRY_VERIFY(!probe.isBeingWritten());
        QVERIFY(importsSettled());
        const std::optional<QByteArray> settled = probe.content(url);
        if (settled != afterSignOut) {
            QVERIFY(mayBeCommitting);
            QCOMPARE(SubscriptionHandler::extractFromConfig(QJsonDocument::fromJson(settled.value_or("")).object())
                         .tags.size(),
                     tags.size());
        }
        QTRY_VERIFY(storeAgreesWithDatabase(probe, url));
        // Its write may have reached its commit by the sign-out.
        if (moment == "handed in" || moment == "reading")
            QCOMPARE(afterSignOut, before);
    }

    // A row that cannot be read when its card asks is counted again at the
    // next ask, never taken for one without nodes.
    void nodeCountIsNotTakenFromAFailedRead()
    {
        succeed();
        SubscriptionHandler::getInstance()->loadFromDatabase();
        QSqlQuery query(QSqlDatabase::database());
        QVERIFY(query.exec(QStringLiteral("ALTER TABLE subscriptions RENAME TO subscriptions_away")));
        QCOMPARE(m_handler->getSubscription(0).value("node_count").toInt(), 0);
        QVERIFY(m_handler->getNodes(0).isEmpty());
        QVERIFY(query.exec(QStringLiteral("ALTER TABLE subscriptions_away RENAME TO subscriptions")));
        QCOMPARE(m_handler->getSubscription(0).value("node_count").toInt(), 8);
        QCOMPARE(m_handler->getNodes(0).size(), 8);
    }

    void signInChangeWithNothingLoadedEmitsNothing()
    {
        SignalRecorder recorder(m_handler.get());
        auth()->logout();
        QVERIFY(SignInKit::signsIn(*auth(), Demo, DemoPassword));
        QVERIFY(recorder.names().isEmpty());
    }
};

NUVREL_TEST_MAIN(TestSubscriptionFetch)
#include "tst_subscriptionFetch.moc"
