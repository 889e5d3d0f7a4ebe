// The store's reference data against the panel stand-in: the load of site
// configuration, plan catalogue and payment methods, their freshness, the
// load generation, the retry after an expired session, the single fetches
// and the reset on every sign-in change.
#include "network/decoderPool.h"
#include "network/resourceFetcher.h"
#include "signalRecorder.h"
#include "session/session.h"
#include "storeTestKit.h"
#include "testMain.h"
#include "testUtils.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

using namespace StoreTest;

// Drives a StoreHandler of the test's own against a DevPanel that init starts afresh, and checks
// both ends: the requests the panel recorded and the signals and getters of the store. Tests shape
// the panel's answers beforehand with injected faults, held answers or replaced lists, then load
// and wait in the event loop until the store is idle. Sign-in state is reached through auth() and
// outlives a single store, so cleanup has to end it. Request counts mean something only from the
// last clearRequests on, and a fault must be in place before the request that is to meet it.
class TestStoreData : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;

    DevPanel& panel() { return *m_panel; }

    // Requests of the three reference-data paths, in arrival order.
    QStringList dataRequests() const
    {
        // Sign-in, order and preview requests are left out, so a silent re-login does not disturb
        // the counts. The order is kept because several tests compare the whole list: site
        // configuration, catalogue, payment methods.
        QStringList paths;
        for (const DevRequest& request : m_panel->requests()) {
            if (request.path == SiteConfigPath || request.path == CataloguePath
                || request.path == PaymentMethodPath)
                paths.append(request.path);
        }
        return paths;
    }

private Q_SLOTS:
    // Qt Test calls this before each test and before each row of a data-driven one, so no fault,
    // list or recorded request carries over from one row to the next.
    void init() { QVERIFY(startPanel(m_panel)); }

    void cleanup()
    {
        // Signing out comes first, while the panel still stands. Without it the next test would
        // begin signed in, which signedOutCallsAreRefused cannot bear. The reset below does
        // nothing when a test has already dropped the panel itself.
        signOut();
        m_panel.reset();
    }

    void signedOutCallsAreRefused()
    {
        StoreHandler store;
        // The spy is read with no wait in between: each of the four refusals is reported before
        // its call returns false. One report per call makes 4, and all carry AuthRequired.
        QSignalSpy failed(&store, &StoreHandler::operationFailed);
        QVERIFY(!store.ensureStoreData());
        QVERIFY(!store.refreshStoreData());
        QVERIFY(!store.fetchSubscriptions());
        QVERIFY(!store.fetchPaymentMethods());
        QCOMPARE(failed.size(), 4);
        for (qsizetype i = 0; i < failed.size(); ++i)
            QCOMPARE(failureOf(failed, i), Failure(Failure::Code::AuthRequired));
        QVERIFY(panel().requests().isEmpty());
        QVERIFY(!store.isLoading());

        // The site configuration needs nobody signed in, and never a token.
        QVERIFY(store.fetchSiteConfig());
        QVERIFY(settles(store));
        // A store without a site configuration gives "$", so "¥" proves that the answer was taken
        // in and is not just the default.
        QCOMPARE(store.currencySymbol(), QStringLiteral("¥"));
        QVERIFY(store.hasSiteConfig());
        QVERIFY(!panel().requestsTo(SiteConfigPath).first().hasHeader("Authorization"));
    }

    void firstLoadFetchesAllThreeTogether()
    {
        QVERIFY(signIn());
        StoreHandler store;
        SignalRecorder recorder(&store);
        QCOMPARE(store.currencySymbol(), QStringLiteral("$"));

        // The spy is made before the call because ensureStoreData may emit storeDataChanged before
        // it returns, as it does when nothing is stale.
        QSignalSpy done(&store, &StoreHandler::storeDataChanged);
        QVERIFY(store.ensureStoreData());
        // No event has been processed since the call, so the busy flag is raised inside
        // ensureStoreData itself and not when the first reply comes.
        QVERIFY(store.isLoading());
        QVERIFY(done.wait(scaledMs(5000)));
        QCOMPARE(done.size(), 1);
        QVERIFY(!store.isLoading());
        QVERIFY(store.hasStoreData());
        QVERIFY(store.hasBalancePaymentMethod());
        QCOMPARE(store.currencySymbol(), QStringLiteral("¥"));
        QCOMPARE(
            store.subscriptionNames(),
            QStringList({QStringLiteral("Basic"), QStringLiteral("Standard"), QStringLiteral("Pro Annual")}));
        // Only the two ends of the sequence are fixed: the busy flag rises first, then it falls
        // and storeDataChanged closes the load. The signals between are left unchecked, since
        // three requests under way together may be answered in any order.
        QCOMPARE(recorder.names().first(), QStringLiteral("isLoadingChanged"));
        QCOMPARE(recorder.names().mid(recorder.names().size() - 2),
                 QStringList({QStringLiteral("isLoadingChanged"), QStringLiteral("storeDataChanged")}));

        QCOMPARE(dataRequests().size(), 3);
        // The site configuration goes out without a token even though a user is signed in. The two
        // lists carry the token exactly as authToken() gives it, with nothing put in front.
        QVERIFY(!panel().requestsTo(SiteConfigPath).first().hasHeader("Authorization"));
        const DevRequest catalogue = panel().requestsTo(CataloguePath).first();
        QCOMPARE(catalogue.query.toString(), QStringLiteral("language=zh-CN"));
        QCOMPARE(QString::fromUtf8(catalogue.header("Authorization")), auth()->authToken());
        QCOMPARE(QString::fromUtf8(panel().requestsTo(PaymentMethodPath).first().header("Authorization")),
                 auth()->authToken());
    }

    void freshnessFollowsTheClock()
    {
        ManualClock clock;
        QVERIFY(signIn());
        StoreHandler store;
        // The clock is replaced before the first load, so that the fetch times are taken from the
        // same clock the ages are later measured with. It stands still unless the test moves it.
        store.setClock(clock.function());
        QVERIFY(loadStoreData(store));
        panel().clearRequests();

        // Nothing stale: one storeDataChanged before returning, nothing sent.
        SignalRecorder recorder(&store);
        // With nothing to fetch, the call still announces storeDataChanged, so a caller waiting
        // for that signal is not left hanging. The busy flag never moves.
        QVERIFY(store.ensureStoreData());
        QCOMPARE(recorder.names(), QStringList{QStringLiteral("storeDataChanged")});
        QVERIFY(!store.isLoading());

        // One millisecond short of the limit: at an age of 599,999 ms the lists still count as
        // fresh.
        clock.now += 10 * 60 * 1000 - 1;
        QVERIFY(loadStoreData(store));
        QVERIFY(dataRequests().isEmpty());

        // The user's lists age out after 10 minutes, the site after 30.
        clock.now += 1;
        // At exactly 600,000 ms they are stale, so the limit itself belongs to the stale side. The
        // site configuration is just as old but has 30 minutes, and is not asked for.
        QVERIFY(loadStoreData(store));
        QCOMPARE(dataRequests(), QStringList({CataloguePath, PaymentMethodPath}));

        panel().clearRequests();
        // The lists were fetched again at minute 10, the site configuration still dates from
        // minute 0. Twenty minutes on, the lists are 20 minutes old and the configuration exactly
        // 30, so all three are due.
        clock.now += 20 * 60 * 1000;
        QVERIFY(loadStoreData(store));
        QCOMPARE(dataRequests(), QStringList({SiteConfigPath, CataloguePath, PaymentMethodPath}));

        // A clock set back gives a negative age, which counts as fresh.
        panel().clearRequests();
        // The last fetches now lie a day ahead of the clock, an age of -86,400,000 ms. That is
        // below both limits, so nothing is sent until the clock catches up or a load is forced.
        clock.now -= 24 * 3600 * 1000LL;
        QVERIFY(loadStoreData(store));
        QVERIFY(dataRequests().isEmpty());

        // Forced, everything goes out again.
        QVERIFY(loadStoreData(store, true));
        QCOMPARE(dataRequests().size(), 3);
    }

    void signInChangeKeepsOnlyTheSiteConfiguration()
    {
        QVERIFY(signIn());
        StoreHandler store;
        QVERIFY(loadStoreData(store));
        panel().clearRequests();

        // The store is alive during the sign-in and drops the first user's lists at once, with no
        // call from the test. The site configuration belongs to no user, so "¥" stays and the next
        // load asks for the two lists only.
        QVERIFY(signIn(Other, OtherPassword));
        QVERIFY(!store.hasStoreData());
        QCOMPARE(store.currencySymbol(), QStringLiteral("¥"));
        QVERIFY(loadStoreData(store));
        QCOMPARE(dataRequests(), QStringList({CataloguePath, PaymentMethodPath}));
    }

    void forcedRefreshDuringALoadIsDropped()
    {
        QVERIFY(signIn());
        StoreHandler store;
        DevResponse slow = DevResponse::success(QJsonObject{{QStringLiteral("list"), QJsonArray()}});
        slow.held = true;
        // The count of 1 uses the held answer up on the first catalogue request, so the forced
        // load at the end gets an ordinary answer and can finish.
        panel().injectFault(CataloguePath, slow, 1);

        QSignalSpy done(&store, &StoreHandler::storeDataChanged);
        QVERIFY(store.ensureStoreData());
        // The refresh returns true although it starts nothing: a load is already under way and its
        // result serves both callers. True therefore does not promise new requests.
        QVERIFY(store.refreshStoreData());
        // All three requests must have arrived before the release. A catalogue request coming
        // later would be held after the only release, and the load would never end.
        QTRY_COMPARE(dataRequests().size(), 3);
        panel().releaseHeldAnswers();
        QVERIFY(done.wait(scaledMs(5000)));
        QCOMPARE(done.size(), 1);
        QCOMPARE(dataRequests().size(), 3);
        // A refresh asked now is the next load: nothing of the dropped one
        // came between.
        QVERIFY(loadStoreData(store, true));
        // Two loads make two signals and 3 + 3 requests. A refresh that had been queued instead of
        // dropped would show up here as a larger count.
        QCOMPARE(done.size(), 2);
        QCOMPARE(dataRequests().size(), 6);
    }

    // Replies of a load begun before a sign-in change touch nothing, not even
    // an authentication failure among them.
    void repliesOfAnAbandonedLoadAreIgnored()
    {
        QVERIFY(signIn());
        StoreHandler store;
        // Each of the three held answers would leave a trace if it were taken in: the symbol would
        // turn to "€", the 401 would set off a re-login and a repeat, and the empty list would
        // replace the payment methods.
        DevResponse slowSite = DevResponse::success(
            QJsonObject{{QStringLiteral("currency"),
                         QJsonObject{{QStringLiteral("currency_symbol"), QStringLiteral("€")}}}});
        slowSite.held = true;
        DevResponse slowRefusal =
            DevResponse::envelope(QStringLiteral("Invalid access token"), QJsonValue::Undefined, 401);
        slowRefusal.held = true;
        DevResponse slowMethods = DevResponse::success(QJsonObject{{QStringLiteral("list"), QJsonArray()}});
        slowMethods.held = true;
        panel().injectFault(SiteConfigPath, slowSite, 1);
        panel().injectFault(CataloguePath, slowRefusal, 1);
        panel().injectFault(PaymentMethodPath, slowMethods, 1);
        QVERIFY(store.ensureStoreData());
        // All three reached the stand-in before the sign-in, so that none of
        // them is counted below as a retry.
        QTRY_COMPARE(dataRequests().size(), 3);

        SignalRecorder recorder(&store);
        QVERIFY(signIn(Other, OtherPassword));
        // The sign-in change ends the load at once, without waiting for its replies. No list
        // signal comes before these two, as nothing had been loaded that could be cleared.
        QCOMPARE(recorder.names(),
                 QStringList({QStringLiteral("isLoadingChanged"), QStringLiteral("storeDataChanged")}));
        QVERIFY(!store.isLoading());

        recorder.clear();
        panel().clearRequests();
        // An ignored reply emits nothing that could be waited for. The test therefore takes the
        // count of handled requests before the release and waits for it to rise by 3; only then
        // does an empty recorder prove anything.
        const int handled = handledRequests(SiteConfigPath) + handledRequests(CataloguePath)
            + handledRequests(PaymentMethodPath);
        panel().releaseHeldAnswers();
        QTRY_COMPARE(handledRequests(SiteConfigPath) + handledRequests(CataloguePath)
                         + handledRequests(PaymentMethodPath),
                     handled + 3);
        QVERIFY(recorder.names().isEmpty());
        QVERIFY(panel().requests().isEmpty()); // no retry, no re-login
        QCOMPARE(store.currencySymbol(), QStringLiteral("$"));
        QVERIFY(!store.hasSiteConfig());

        // The next load starts afresh.
        QVERIFY(loadStoreData(store));
        QVERIFY(store.hasStoreData());
    }

    void expiredSessionIsRetriedOnce_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<DevResponse>("refusal");
        QTest::addColumn<int>("refusals");
        QTest::addColumn<Failure>("reported");

        // A refused session shows itself in two ways, by wording in the envelope or by status 401,
        // and both must lead to the same re-login. The refusals column says how many requests are
        // turned down: with 1 the repeat succeeds, with 2 the repeat is refused as well.
        const DevResponse login = DevResponse::envelope(QStringLiteral("INVALID access!"));
        const DevResponse status401 =
            DevResponse::envelope(QStringLiteral("token expired"), QJsonValue::Undefined, 401);
        const DevResponse chinese = DevResponse::envelope(QStringLiteral("请先登陆"));
        const Failure expired(Failure::Code::AuthExpired);
        QTest::newRow("catalogue, message, once") << CataloguePath << login << 1 << Failure();
        // Refused in words even with the renewed token: told as the session's end.
        QTest::newRow("catalogue, message, twice") << CataloguePath << login << 2 << expired;
        QTest::newRow("payment, 401, once") << PaymentMethodPath << status401 << 1 << Failure();
        QTest::newRow("payment, 401, twice") << PaymentMethodPath << status401 << 2 << expired;
        QTest::newRow("payment, chinese message, once") << PaymentMethodPath << chinese << 1 << Failure();
    }

    void expiredSessionIsRetriedOnce()
    {
        QFETCH(QString, path);
        QFETCH(DevResponse, refusal);
        QFETCH(int, refusals);
        QFETCH(Failure, reported);

        QVERIFY(signIn());
        // The token has to be noted before the load, because the silent re-login replaces it and
        // the first request can only be compared with the old one.
        const QString firstToken = auth()->authToken();
        StoreHandler store;
        QSignalSpy failed(&store, &StoreHandler::operationFailed);
        panel().injectFault(path, refusal, refusals);
        QVERIFY(loadStoreData(store));

        // The repeat carries the token of the silent re-login; no third try.
        const QList<DevRequest> sent = panel().requestsTo(path);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(QString::fromUtf8(sent.at(0).header("Authorization")), firstToken);
        QCOMPARE(QString::fromUtf8(sent.at(1).header("Authorization")), auth()->authToken());
        QVERIFY(auth()->authToken() != firstToken);
        // Even after the second refusal the user stays signed in: the store reports AuthExpired
        // but does not log anyone out.
        QVERIFY(auth()->isLoggedIn());
        // A default Failure stands for no failure, which is how the rows with one refusal mark
        // that the user must notice nothing. In the others a single report comes for the two
        // refused requests, and the store lacks one list, so hasStoreData stays false.
        if (!reported.isFailure()) {
            QVERIFY(failed.isEmpty());
            QVERIFY(store.hasStoreData());
        } else {
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failureOf(failed), reported);
            QVERIFY(!store.hasStoreData());
        }
    }

    void failuresReportTheirText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<Failure>("reported");

        // Words sent by the panel are passed on as they are, an answer that is not JSON becomes
        // FetchFailed, and status 500 becomes ServerError whatever its body says. The row with the
        // capital letter shows that the success word is matched by case: "Success" is taken for an
        // error text.
        const DevResponse notJson = DevResponse::text("<html>busy</html>", 200, "text/html");
        const DevResponse status500 = DevResponse::text("oops", 500);
        const Failure notFetched(Failure::Code::FetchFailed);
        QTest::newRow("site, not JSON") << SiteConfigPath << notJson << notFetched;
        QTest::newRow("site, message") << SiteConfigPath << DevResponse::envelope(QStringLiteral("maintenance"))
                                       << Failure::fromPanel(QStringLiteral("maintenance"));
        QTest::newRow("catalogue, not JSON") << CataloguePath << notJson << notFetched;
        QTest::newRow("catalogue, Success with a capital")
            << CataloguePath << DevResponse::envelope(QStringLiteral("Success"), QJsonObject())
            << Failure::fromPanel(QStringLiteral("Success"));
        QTest::newRow("payment, not JSON") << PaymentMethodPath << notJson << notFetched;
        QTest::newRow("payment, 500") << PaymentMethodPath << status500 << Failure(Failure::Code::ServerError);
    }

    // Each failed request reports on its own; the load still ends, and what
    // was cached before stays.
    void failuresReportTheirText()
    {
        QFETCH(QString, path);
        QFETCH(DevResponse, reply);
        QFETCH(Failure, reported);

        QVERIFY(signIn());
        StoreHandler store;
        // This first load fills the cache that must survive. The fault is injected only
        // afterwards, and the second load has to be forced, since the data just fetched is still
        // fresh and would not be asked for again.
        QVERIFY(loadStoreData(store));
        const QStringList names = store.subscriptionNames();
        const QStringList methods = store.paymentMethodNames();

        QSignalSpy failed(&store, &StoreHandler::operationFailed);
        panel().injectFault(path, reply);
        QVERIFY(loadStoreData(store, true));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failureOf(failed), reported);
        QVERIFY(!store.isLoading());
        QCOMPARE(store.currencySymbol(), QStringLiteral("¥"));
        QCOMPARE(store.subscriptionNames(), names);
        QCOMPARE(store.paymentMethodNames(), methods);
        QVERIFY(store.hasBalancePaymentMethod());
    }

    // A transfer that brought no readable answer is told by a fixed text,
    // never by the platform's own words (here "Decompression failed").
    void unreadableAnswerIsToldByAFixedText()
    {
        QVERIFY(signIn());
        StoreHandler store;
        QSignalSpy failed(&store, &StoreHandler::operationFailed);
        // The port must be read while the panel exists, and the panel must be gone before the
        // other server listens, because two listeners cannot share the port. The store goes on
        // sending to the same address and so reaches the replacement.
        const quint16 port = quint16(QUrl(panel().baseUrl()).port());
        m_panel.reset();
        // In the panel's place, a server whose compressed bodies are not.
        QTcpServer garbled;
        QVERIFY(garbled.listen(QHostAddress::LocalHost, port));
        connect(&garbled, &QTcpServer::newConnection, &garbled, [&garbled] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = garbled.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // The request is read and thrown away; whatever was asked, the answer is the
                    // same. It is well-formed HTTP with status 200 and a body of the announced 10
                    // bytes, so only the unpacking of the body can fail.
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\n"
                                  "not gzip!!");
                    socket->disconnectFromHost();
                });
            }
        });
        QVERIFY(loadStoreData(store, true));
        // Each of the three requests reports on its own. All come out as ServerError despite the
        // status 200, because no body could be read.
        QCOMPARE(failed.size(), 3);
        for (qsizetype i = 0; i < failed.size(); ++i)
            QCOMPARE(failureOf(failed, i), Failure(Failure::Code::ServerError));
    }

    // A list that could not be had, while none of this sign-in is held, is
    // unavailable until one arrives. One held stays available through a
    // failed refresh and through an order, which only makes it stale. A
    // sign-in change forgets it all.
    void listsThatCouldNotBeHad()
    {
        QVERIFY(signIn());
        StoreHandler store;
        QSignalSpy changed(&store, &StoreHandler::availabilityChanged);
        QVERIFY(!store.subscriptionsUnavailable() && !store.paymentMethodsUnavailable());

        // The fault lasts for one request. The failed list is not counted as fetched, so the plain
        // load that follows asks for it again, and its arrival takes the unavailable mark away.
        panel().injectFault(CataloguePath, DevResponse::envelope(QStringLiteral("busy")), 1);
        QVERIFY(loadStoreData(store));
        QVERIFY(store.subscriptionsUnavailable());
        QVERIFY(!store.paymentMethodsUnavailable());
        QCOMPARE(changed.size(), 1);
        QVERIFY(loadStoreData(store));
        QVERIFY(!store.subscriptionsUnavailable());
        QCOMPARE(changed.size(), 2);

        const DevResponse serverError = DevResponse::text("oops", 500);
        panel().injectFault(CataloguePath, serverError, 1);
        panel().injectFault(PaymentMethodPath, serverError, 1);
        QVERIFY(loadStoreData(store, true));
        // After the failed refresh the order makes both lists stale, so neither has-getter holds
        // any more. The load below then fails for the payment methods once again, yet the old list
        // still counts as held, and the change count stays at 2.
        QVERIFY(store.createOrder(1, 1, 1));
        QVERIFY(settles(store));
        QVERIFY(!store.hasStoreSubscriptions() && !store.hasPaymentMethods());
        panel().injectFault(PaymentMethodPath, serverError, 1);
        QVERIFY(loadStoreData(store));
        QVERIFY(!store.subscriptionsUnavailable() && !store.paymentMethodsUnavailable());
        QCOMPARE(changed.size(), 2);

        // Another user holds nothing yet; a fetch of its own tells as a load.
        QVERIFY(signIn(Other, OtherPassword));
        panel().injectFault(PaymentMethodPath, DevResponse::envelope(QStringLiteral("busy")), 1);
        QSignalSpy fetchFailed(&store, &StoreHandler::operationFailed);
        QVERIFY(store.fetchPaymentMethods());
        QVERIFY(fetchFailed.wait(scaledMs(20000)));
        QVERIFY(store.paymentMethodsUnavailable());
        QCOMPARE(changed.size(), 3);
        // The mark is withdrawn during logout itself, with the signal emitted before the call
        // returns. Nobody signed in means no list is expected.
        auth()->logout();
        QVERIFY(!store.paymentMethodsUnavailable());
        QCOMPARE(changed.size(), 4);
    }

    // Payment methods with icons start the decoders their icons need as
    // the list arrives (two at the most), not when the checkout opens; icons
    // the door would not fetch start none.
    void listedIconsStartDecoders_data()
    {
        QTest::addColumn<QJsonArray>("methods");
        QTest::addColumn<int>("decoders");

        const QString icon = QStringLiteral("https://example.com/card.png");
        QTest::newRow("no icons") << QJsonArray{paymentMethod(3, QStringLiteral("Card"), QStringLiteral("stripe"))}
                                  << 0;
        QTest::newRow("an icon not fetched")
            << QJsonArray{paymentMethod(3, QStringLiteral("Card"), QStringLiteral("stripe"),
                                        QStringLiteral("file:///etc/card.png"))}
            << 0;
        QTest::newRow("an icon")
            << QJsonArray{paymentMethod(3, QStringLiteral("Card"), QStringLiteral("stripe"), icon)} << 1;
        // The three methods share one icon address and still call for the full limit, so the
        // number of decoders follows the methods with icons and not the different addresses.
        QTest::newRow("three icons")
            << QJsonArray{paymentMethod(3, QStringLiteral("Card"), QStringLiteral("stripe"), icon),
                          paymentMethod(4, QStringLiteral("Wallet"), QStringLiteral("alipay"), icon),
                          paymentMethod(5, QStringLiteral("Coins"), QStringLiteral("crypto"), icon)}
            << ResourceFetcher::DecodeLimit;
    }

    void listedIconsStartDecoders()
    {
        QFETCH(QJsonArray, methods);
        QFETCH(int, decoders);

        panel().store().paymentMethodList = methods;
        QVERIFY(signIn());
        // A door of its own, without the decoders earlier tests started.
        delete ResourceFetcher::getInstance();
        // Deleting the fetcher has to take its decoders along. Starting from 0, the count after
        // the load belongs to this row alone.
        QCOMPARE(DecoderPool::processes().size(), 0);
        StoreHandler store;
        QVERIFY(loadStoreData(store));
        QCOMPARE(DecoderPool::processes().size(), decoders);
    }

    void balanceMethodIsKeptApart()
    {
        // The type is compared without regard to case, so "BaLaNcE" is a balance record too. Both
        // such records stay out of the list shown, and index 0 is therefore the card with id 3,
        // not the first record sent.
        panel().store().paymentMethodList = QJsonArray{
            paymentMethod(7, QStringLiteral("Balance"), QStringLiteral("balance")),
            paymentMethod(3, QStringLiteral("Card"), QStringLiteral("stripe")),
            paymentMethod(9, QStringLiteral("Wallet"), QStringLiteral("BaLaNcE")),
        };
        QVERIFY(signIn());
        StoreHandler store;
        QVERIFY(loadStoreData(store));
        QCOMPARE(store.paymentMethodNames(), QStringList{QStringLiteral("Card")});
        QCOMPARE(store.getPaymentMethod(0).value(QStringLiteral("id")).toInt(), 3);
        QVERIFY(store.hasBalancePaymentMethod());

        // The later balance record is the one orders are paid with.
        QVERIFY(store.createBalanceOrder(1, 1));
        QVERIFY(settles(store));
        QCOMPARE(panel().requestsTo(PurchasePath).last().jsonBody().value(QStringLiteral("payment")).toInt(),
                 9);

        // A balance record with id 0 cannot be paid with: the store gives up the method it had (id
        // 9) and takes no new one. The record is still kept out of the visible list, which ends up
        // empty.
        panel().store().paymentMethodList =
            QJsonArray{paymentMethod(0, QStringLiteral("Balance"), QStringLiteral("balance"))};
        QVERIFY(loadStoreData(store, true));
        QVERIFY(!store.hasBalancePaymentMethod());
        QVERIFY(store.paymentMethodNames().isEmpty());
    }

    void currencySymbolAsReceived_data()
    {
        QTest::addColumn<QJsonObject>("config");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("empty") << json(R"({"currency":{"currency_symbol":""}})") << QString();
        // Once a configuration has arrived, a symbol left out of it gives an empty string; the "$"
        // default holds only as long as there is no configuration.
        QTest::newRow("missing") << json(R"({"site_name":"x"})") << QString();
        QTest::newRow("dollar") << json(R"({"currency":{"currency_unit":"USD","currency_symbol":"$"}})")
                                << QStringLiteral("$");
    }

    void currencySymbolAsReceived()
    {
        QFETCH(QJsonObject, config);
        QFETCH(QString, symbol);
        panel().store().siteConfig = config;
        StoreHandler store;
        QSignalSpy changed(&store, &StoreHandler::siteConfigChanged);
        // The symbol is in place by the time the busy flag falls.
        bool storedWhenIdle = false;
        // Looking at the symbol after the fetch could not show which came first. The state is
        // therefore captured inside the signal, at the moment the flag falls, when a listener
        // would read it.
        connect(&store, &StoreHandler::isLoadingChanged, &store, [&] {
            if (!store.isLoading())
                storedWhenIdle = store.hasSiteConfig() && store.currencySymbol() == symbol;
        });
        QVERIFY(store.fetchSiteConfig());
        QVERIFY(settles(store));
        QCOMPARE(store.currencySymbol(), symbol);
        QCOMPARE(changed.size(), 1);
        QVERIFY(storedWhenIdle);
    }

    void catalogueRowsForTheWindow()
    {
        // The numbers are chosen for their edges: 1099511627777 is 2^40 + 1, which does not fit 32
        // bits, the second discount has no quantity, and the second plan has an empty name.
        QJsonObject plan = json(R"({"id":4,"name":"Trial","description":"d","unit_price":990,
            "unit_time":"Day","discount":[{"quantity":3,"discount":95.5},{"discount":80}],
            "traffic":1099511627777,"speed_limit":100,"device_limit":2})");
        panel().store().plans = QJsonArray{plan, json(R"({"id":5,"name":"","unit_price":1999})")};
        QVERIFY(signIn());
        StoreHandler store;
        QVERIFY(loadStoreData(store));

        QCOMPARE(store.subscriptionNames(), QStringList({QStringLiteral("Trial"), QString()}));
        const QVariantMap row = store.getSubscription(0);
        QCOMPARE(row.value(QStringLiteral("id")).toInt(), 4);
        // Prices arrive in hundredths and are handed out in whole units: 990 becomes 9.9, and 1999
        // further down becomes 19.99.
        QCOMPARE(row.value(QStringLiteral("unit_price")).toDouble(), 9.9);
        QCOMPARE(row.value(QStringLiteral("unit_time")).toString(), QStringLiteral("Day"));
        // The stored type is checked as well as the value, since toLongLong would also convert a
        // double and hide that the number had been kept as one.
        QCOMPARE(row.value(QStringLiteral("traffic")).typeId(), QMetaType::LongLong);
        QCOMPARE(row.value(QStringLiteral("traffic")).toLongLong(), 1099511627777LL);
        QCOMPARE(row.value(QStringLiteral("speed_limit")).toInt(), 100);
        QCOMPARE(row.value(QStringLiteral("device_limit")).toInt(), 2);
        const QVariantList discounts = row.value(QStringLiteral("discount")).toList();
        QCOMPARE(discounts.size(), 2);
        QCOMPARE(discounts.at(0).toMap().value(QStringLiteral("quantity")).toInt(), 3);
        QCOMPARE(discounts.at(0).toMap().value(QStringLiteral("discount")).toDouble(), 95.5);
        // A discount without a quantity keeps its place in the list and reads as quantity 0.
        QCOMPARE(discounts.at(1).toMap().value(QStringLiteral("quantity")).toInt(), 0);
        QCOMPARE(store.getSubscription(1).value(QStringLiteral("unit_price")).toDouble(), 19.99);

        // Valid rows here are 0 and 1. An index on either side of them gives an empty map, so
        // callers can tell by isEmpty.
        QVERIFY(store.getSubscription(-1).isEmpty());
        QVERIFY(store.getSubscription(2).isEmpty());
    }

    void blockingFetches()
    {
        ManualClock clock;
        QVERIFY(signIn());
        StoreHandler store;
        store.setClock(clock.function());
        SignalRecorder recorder(&store);
        QVERIFY(store.fetchSubscriptions());
        QVERIFY(settles(store));
        QVERIFY(store.fetchPaymentMethods());
        QVERIFY(settles(store));
        QVERIFY(store.fetchSiteConfig());
        QVERIFY(settles(store));
        // Each fetch was left to settle before the next, which makes the whole sequence
        // predictable: four signals per fetch, the busy flag up and down, then the signal of the
        // data itself, then storeDataChanged.
        QCOMPARE(recorder.names(),
                 QStringList({QStringLiteral("isLoadingChanged"), QStringLiteral("isLoadingChanged"),
                              QStringLiteral("subscriptionsChanged"), QStringLiteral("storeDataChanged"),
                              QStringLiteral("isLoadingChanged"), QStringLiteral("isLoadingChanged"),
                              QStringLiteral("paymentMethodsChanged"), QStringLiteral("storeDataChanged"),
                              QStringLiteral("isLoadingChanged"), QStringLiteral("isLoadingChanged"),
                              QStringLiteral("siteConfigChanged"), QStringLiteral("storeDataChanged")}));
        QVERIFY(store.hasStoreData());

        // Fresh: nothing is sent and nothing is said.
        recorder.clear();
        panel().clearRequests();
        QVERIFY(store.fetchSubscriptions());
        QVERIFY(store.fetchPaymentMethods());
        QVERIFY(store.ensureSiteConfig());
        // This differs from ensureStoreData, which announces storeDataChanged even when everything
        // is fresh.
        QVERIFY(recorder.names().isEmpty());
        QVERIFY(panel().requests().isEmpty());

        // A refusal, by status or in words, is renewed and asked once more.
        clock.now += 10 * 60 * 1000;
        QSignalSpy failed(&store, &StoreHandler::operationFailed);
        panel().injectFault(PaymentMethodPath,
                            DevResponse::envelope(QStringLiteral("expired"), QJsonValue::Undefined, 401), 1);
        QVERIFY(store.fetchPaymentMethods());
        QVERIFY(settles(store));
        QCOMPARE(failed.size(), 0);
        QCOMPARE(panel().requestsTo(PaymentMethodPath).size(), 2);

        panel().injectFault(CataloguePath, DevResponse::envelope(QStringLiteral("Invalid access token")), 1);
        QVERIFY(store.fetchSubscriptions());
        QVERIFY(settles(store));
        QCOMPARE(panel().requestsTo(CataloguePath).size(), 2);
        QCOMPARE(QString::fromUtf8(panel().requestsTo(CataloguePath).last().header("Authorization")),
                 auth()->authToken());
    }

    // A list asked for one user that answers after another has signed in
    // stays that user's: the next load fetches it again.
    void blockingListAnsweringAfterASignInChangeIsStale()
    {
        QVERIFY(signIn());
        StoreHandler store;
        // With the site configuration already in place, the load at the end can be expected to ask
        // for the two lists and nothing else.
        QVERIFY(store.fetchSiteConfig());
        QVERIFY(settles(store));
        panel().store().paymentMethodList =
            QJsonArray{paymentMethod(3, QStringLiteral("Demo's card"), QStringLiteral("stripe"))};
        panel().holdAnswers(PaymentMethodPath, 1);
        QVERIFY(store.fetchPaymentMethods());
        // The request has to reach the panel before the sign-in, so that it is the first user's
        // request whose answer is late.
        QTRY_COMPARE(panel().requestsTo(PaymentMethodPath).size(), 1);
        QVERIFY(signIn(Other, OtherPassword));
        // The store is idle straight after the sign-in change, although the old answer is still
        // held back: an abandoned fetch does not keep it busy.
        QVERIFY(!store.isLoading());
        panel().releaseHeldAnswers();
        panel().store().paymentMethodList =
            QJsonArray{paymentMethod(4, QStringLiteral("Other's card"), QStringLiteral("stripe"))};

        // The held request is taken off the record, so the comparison below sees only what the new
        // load sends. The late answer may come in while that load runs and must not slip into its
        // list.
        panel().clearRequests();
        QVERIFY(loadStoreData(store));
        QCOMPARE(dataRequests(), QStringList({CataloguePath, PaymentMethodPath}));
        QVERIFY(!store.paymentMethodNames().contains(QStringLiteral("Demo's card")));
    }

    void resetSignalsInOrder()
    {
        QVERIFY(signIn());
        StoreHandler store;
        QVERIFY(loadStoreData(store));
        // Every part that the reset can clear is filled first: the lists, a pre-order and a
        // preview. A part left empty would stay silent and its place in the order would go
        // unchecked.
        QVERIFY(store.preCreateOrder(1, 1, 1));
        QVERIFY(settles(store));
        QVERIFY(store.fetchOrderPreview(1, 3, 1));
        QTRY_VERIFY(!store.getOrderPreview(1, 3, 1).isEmpty());
        const int revision = store.orderPreviewRevision();
        // An answer that stalls keeps the refresh open, so the logout meets a busy store and the
        // fall of the busy flag becomes part of the sequence.
        DevResponse stalled;
        stalled.stall = true;
        panel().injectFault(SiteConfigPath, stalled);
        QVERIFY(store.refreshStoreData());
        QVERIFY(store.isLoading());

        SignalRecorder recorder(&store);
        auth()->logout();
        // The cleared data is announced first, then the busy flag falls, and storeDataChanged
        // comes last, once the other changes have been told. There is no siteConfigChanged, as the
        // configuration survives.
        QCOMPARE(recorder.names(),
                 QStringList({QStringLiteral("subscriptionsChanged"), QStringLiteral("paymentMethodsChanged"),
                              QStringLiteral("preOrderRevisionChanged"), QStringLiteral("preOrderChanged"),
                              QStringLiteral("orderPreviewChanged"),
                              QStringLiteral("isLoadingChanged"), QStringLiteral("storeDataChanged")}));
        QCOMPARE(store.orderPreviewRevision(), revision + 1);
        QVERIFY(store.subscriptionNames().isEmpty());
        QVERIFY(!store.hasBalancePaymentMethod());
        QCOMPARE(store.calculatedAmount(), 0.0);
        QVERIFY(store.getOrderPreview(1, 3, 1).isEmpty());
        QVERIFY(store.hasSiteConfig());

        // Everything is already empty and idle the second time.
        recorder.clear();
        // The signal is raised by hand to run the reset again with nothing left to clear. Parts
        // without a change stay silent and the preview revision does not move; storeDataChanged
        // alone is sent regardless.
        emit Session::instance()->epochChanged();
        QCOMPARE(recorder.names(), QStringList{QStringLiteral("storeDataChanged")});
        QCOMPARE(store.orderPreviewRevision(), revision + 1);
        panel().clearFaults();
    }
};

NUVREL_TEST_MAIN(TestStoreData)
#include "tst_storeData.moc"
