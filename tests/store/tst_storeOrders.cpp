// The order side of the store against the panel stand-in: price previews and
// their cache, the pre-order, new and renewal orders, checkout in the browser
// or from the balance, and the status of the order being paid.
#include "signalRecorder.h"
#include "storeTestKit.h"
#include "testMain.h"
#include "testUtils.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>

#include <memory>

using namespace StoreTest;

namespace {

using Code = Failure::Code;

// Takes the response by value, so a caller can wrap one it builds in place and get back a copy
// marked as held. The panel then keeps that answer back until a test calls releaseHeldAnswers or
// releaseFirstHeldAnswer, which is how the tests make replies arrive in an order of their
// choosing.
DevResponse held(DevResponse response)
{
    response.held = true;
    return response;
}

// Builds a price reply in hundredths, the unit the panel answers in: preview(1500, 1400) reaches
// the store as a price of 15.00 and an amount of 14.00. The discount is derived from the two, here
// 100, so the three figures agree. The coupon and fee fields say that neither applies.
DevResponse preview(qint64 price, qint64 amount)
{
    return DevResponse::success(QJsonObject{{QStringLiteral("price"), price},
                                            {QStringLiteral("amount"), amount},
                                            {QStringLiteral("discount"), price - amount},
                                            {QStringLiteral("coupon"), QString()},
                                            {QStringLiteral("coupon_discount"), 0},
                                            {QStringLiteral("fee_amount"), 0}});
}

// Makes one entry of the panel's list of owned subscriptions. The expiry goes in exactly as
// passed, so rows can give seconds, milliseconds or 0, and an empty token stays an empty string.
// renewalChoice relies on these raw values.
QJsonObject userSubscription(int id, int planId, const QString& token, qint64 expireTime)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("subscribe_id"), planId},
                       {QStringLiteral("token"), token},
                       {QStringLiteral("expire_time"), expireTime}};
}

} // namespace

// Each test, and each data row of a test, runs between init and cleanup, so it gets its own panel
// with no orders left from an earlier one and an account already signed in. Tests make their own
// StoreHandler after that, and compare its signals with what the panel recorded in requestsTo and
// store().
class TestStoreOrders : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;
    // Separate from the store's own networking, so a page opened here is not among the calls the
    // store makes and its request is built from nothing but the address. It lives as long as the
    // test object, while the panel is replaced for each test.
    QNetworkAccessManager m_browser;

    // Usable from init until cleanup resets the pointer; there is no panel to refer to outside
    // that span.
    DevPanel& panel() { return *m_panel; }

    // What a user's browser does with a page of the stand-in.
    QByteArray browse(const QUrl& url)
    {
        QNetworkReply* reply = m_browser.get(QNetworkRequest(url));
        // The spy can be attached after get() because the reply reports its end from the event
        // loop, which does not run again until the wait below.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // A timeout is not reported here. The body is then whatever has arrived, and
        // followPaymentLink fails with that text when the link is not in it.
        finished.wait(scaledMs(5000));
        const QByteArray body = reply->readAll();
        // The access manager leaves a reply to its caller, so it has to be released here.
        // deleteLater puts that off until control is back in the event loop, since the reply has
        // just been signalling.
        reply->deleteLater();
        return body;
    }

    // Pays or fails an order by following the link on its payment page.
    void followPaymentLink(const QString& checkoutUrl, const QString& label)
    {
        const QString page = QString::fromUtf8(browse(QUrl(checkoutUrl)));
        // The label becomes part of the pattern as it stands, so it must hold no characters
        // special to regular expressions; the tests pass Pay and Fail. The captured group is the
        // link's address, up to its closing quote.
        const QRegularExpression link(QStringLiteral("<a href=\"([^\"]+)\">%1</a>").arg(label));
        const QRegularExpressionMatch match = link.match(page);
        // A failure here returns from this helper alone. The calling test is marked as failed but
        // runs on, so its later checks may fail as a consequence.
        QVERIFY2(match.hasMatch(), qPrintable(page));
        // The address comes out of HTML, where an ampersand is written as an entity. Left
        // undecoded, a query such as a=1&amp;b=2 would send a second parameter named "amp;b"
        // instead of "b".
        const QString href = match.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        // Resolving against the page's own address lets the link be relative, as it would be in a
        // browser. Opening it is what pays or fails the order, so the body that comes back is not
        // needed.
        browse(QUrl(checkoutUrl).resolved(QUrl(href)));
    }

    // The next request to path loses its answer, after the panel acted or
    // before.
    void dropNextAnswer(const QString& path, bool panelActs)
    {
        // The two cases leave different records behind. With panelActs the order or payment exists
        // on the panel although the store never hears of it; otherwise the injected fault takes
        // the place of the panel's handling and nothing is recorded. In both, the count of 1 lets
        // the following request to the path through.
        if (panelActs) {
            panel().dropAfterActing(path, 1);
            return;
        }
        DevResponse drop;
        drop.dropConnection = true;
        panel().injectFault(path, drop, 1);
    }

    // Balance in hundredths: the demo account starts with 12800, which is 128.00, and one month of
    // plan 1 takes 1500 from it.
    qint64 demoBalance()
    {
        return balanceOf(panel(), Demo);
    }

private Q_SLOTS:
    // Runs before every test and every data row. The order matters: the page is set on a running
    // panel, and the sign-in needs that panel to answer it. A failure here keeps the test itself
    // from running.
    void init()
    {
        QVERIFY(startPanel(m_panel));
        // The page is set with a trailing slash, while checkoutOutcome expects the returnUrl sent
        // with a checkout to be PublicSite without one.
        QVERIFY(setUpdatePage(*m_panel, PublicSite + QStringLiteral("/")));
        QVERIFY(signIn());
    }

    // Also runs after a test that failed, so the next one does not inherit its session. Signing
    // out comes first, while the panel the session belongs to still exists.
    void cleanup()
    {
        signOut();
        m_panel.reset();
    }

    void signedOutCalls()
    {
        // init has signed in, so the signed-out state has to be made before the store is built.
        signOut();
        StoreHandler store;
        QSignalSpy failed(&store, &StoreHandler::operationFailed);
        QSignalSpy statusFailed(&store, &StoreHandler::orderStatusFailed);
        QVERIFY(!store.fetchOrderPreview(1, 1, 1));
        QVERIFY(!store.preCreateOrder(1, 1, 1));
        QVERIFY(!store.createOrder(1, 1, 1));
        QVERIFY(!store.createBalanceOrder(1, 1));
        QVERIFY(!store.checkoutOrder(QStringLiteral("NV1")));
        QVERIFY(!store.fetchOrderStatus(QStringLiteral("NV1")));
        // The four are the pre-order, the order, the balance order and the checkout. A pre-order
        // without a session is thus told through operationFailed, not preOrderFailed, and the
        // status request has its own signal, checked next.
        QCOMPARE(failed.size(), 4); // previews stay silent
        for (qsizetype i = 0; i < failed.size(); ++i)
            QCOMPARE(failureOf(failed, i), Failure(Code::AuthRequired));
        QCOMPARE(statusFailed.size(), 1);
        QCOMPARE(statusFailed.first().at(0).toString(), QStringLiteral("NV1"));
        // The last argument of failureOf picks which signal argument holds the failure. It is 1
        // here because orderStatusFailed carries the order number first.
        QCOMPARE(failureOf(statusFailed, 0, 1), Failure(Code::AuthRequired));
        QVERIFY(store.getOrderPreview(1, 1, 1).isEmpty());
        QVERIFY(!store.isLoading());
        // A Check Again is told as its own press, never as the window's (0),
        // which the other page would show too.
        failed.clear();
        // A return of 0 means no check was started. The failure is still told, and its second
        // argument is the number of this press, which must differ from 0 so that the page that
        // asked can recognise it.
        QCOMPARE(store.checkAgain(false, QStringLiteral("store")), 0);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failureOf(failed), Failure(Code::AuthRequired));
        QVERIFY(failed.first().at(1).toInt() != 0);
        // The panel also recorded the sign-in done by init, so the list is not empty. What must be
        // absent is a request under the public path, where the store's calls go.
        for (const DevRequest& request : panel().requests())
            QVERIFY2(!request.path.startsWith(QLatin1String("/v1/public/")), qPrintable(request.path));
    }

    void previewsAreCachedPerKey()
    {
        StoreHandler store;
        QSignalSpy changed(&store, &StoreHandler::orderPreviewChanged);
        // Quantity 3 of the Standard plan, 95 % of 89.70 paid: 85.22.
        QVERIFY(store.fetchOrderPreview(2, 3, 1));
        // Asked again before the first answer is in. The call reports success because a request
        // for this key is already on its way, and it must not send a second.
        QVERIFY(store.fetchOrderPreview(2, 3, 1));
        // A preview does not raise the busy flag, so pages stay usable while prices load.
        QVERIFY(!store.isLoading());
        QVERIFY(changed.wait(scaledMs(5000)));
        // Now answered from the cache: true again, with no request and no further change signal.
        QVERIFY(store.fetchOrderPreview(2, 3, 1));
        // The next key's request is the next to arrive: the cached one sent none.
        panel().holdAnswers(PrePath, 1);
        // This answer is held by the panel, so it cannot add a second change signal or raise the
        // revision before both are checked below.
        QVERIFY(store.fetchOrderPreview(2, 1, 1));
        QTRY_COMPARE(panel().requestsTo(PrePath).size(), 2);
        // The raw bytes are compared, so the test also fixes that no coupon key is sent when there
        // is none. The keys stand in alphabetical order because that is how Qt writes a JSON
        // object.
        QCOMPARE(panel().requestsTo(PrePath).last().body,
                 QByteArray(R"({"payment":1,"quantity":1,"subscribe_id":2})"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(store.orderPreviewRevision(), 1);
        QCOMPARE(panel().requestsTo(PrePath).first().body,
                 QByteArray(R"({"payment":1,"quantity":3,"subscribe_id":2})"));
        // Worked in hundredths: three times 2990 is 8970, of which 95 % is 8521.5, rounded up to
        // 8522; the discount is the remaining 448. The store hands these out as 89.7, 85.22 and
        // 4.48, and leaves out the coupon name.
        QCOMPARE(store.getOrderPreview(2, 3, 1),
                 (QVariantMap{{QStringLiteral("price"), 89.7},
                              {QStringLiteral("amount"), 85.22},
                              {QStringLiteral("discount"), 4.48},
                              {QStringLiteral("coupon_discount"), 0.0},
                              {QStringLiteral("fee_amount"), 0.0}}));
        // The payment method is part of the key, so the same plan and quantity with method 4 finds
        // nothing.
        QVERIFY(store.getOrderPreview(2, 3, 4).isEmpty());
    }

    void previewRefusedForNonPositiveNumbers_data()
    {
        QTest::addColumn<int>("plan");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<int>("payment");
        QTest::newRow("plan 0") << 0 << 1 << 1;
        QTest::newRow("quantity 0") << 1 << 0 << 1;
        QTest::newRow("payment 0") << 1 << 1 << 0;
        // Minus one is refused for a preview, yet a pre-order sends it as "no method" (see
        // preOrderBodies). The two calls therefore cannot share one argument check.
        QTest::newRow("payment -1") << 1 << 1 << -1;
    }

    void previewRefusedForNonPositiveNumbers()
    {
        QFETCH(int, plan);
        QFETCH(int, quantity);
        QFETCH(int, payment);
        StoreHandler store;
        // The refusal is immediate and returns false. That nothing was sent is shown by what
        // arrives next, not by waiting for a request that should not come.
        QVERIFY(!store.fetchOrderPreview(plan, quantity, payment));
        // A valid one asked next is the first to arrive.
        QVERIFY(store.fetchOrderPreview(1, 1, 1));
        // Had the refused call sent anything, it would have arrived before this one and the body
        // compared below would carry its zero or negative number.
        QTRY_COMPARE(panel().requestsTo(PrePath).size(), 1);
        QCOMPARE(panel().requestsTo(PrePath).first().body,
                 QByteArray(R"({"payment":1,"quantity":1,"subscribe_id":1})"));
    }

    void failedPreviewIsAskedAgain_data()
    {
        // Three ways for a preview to fail: the panel answers with a refusal, with a server error
        // whose body is not JSON, or not at all. All must leave the same trace in the store.
        QTest::addColumn<DevResponse>("reply");
        QTest::newRow("refused") << DevResponse::envelope(QStringLiteral("Subscribe plan does not exist"));
        QTest::newRow("500") << DevResponse::text("oops", 500);
        // The lambda is called on the spot, because dropConnection has to be set on an object
        // before it can go into the row.
        QTest::newRow("dropped") << [] {
            DevResponse r;
            r.dropConnection = true;
            return r;
        }();
    }

    void failedPreviewIsAskedAgain()
    {
        QFETCH(DevResponse, reply);
        StoreHandler store;
        SignalRecorder recorder(&store);
        // Injected without a count, so it stays in force for each request to the path until
        // clearFaults. A repeat of the request would fail just the same.
        panel().injectFault(PrePath, reply);
        // Taken before the call, so that the wait below looks for one more handled request and not
        // for a total.
        const int handled = handledRequests(PrePath);
        QVERIFY(store.fetchOrderPreview(1, 1, 1));
        QTRY_COMPARE(handledRequests(PrePath), handled + 1);
        // Told as failed (its row shows no price on its way), nothing kept.
        QTRY_COMPARE(recorder.names(), QStringList{QStringLiteral("orderPreviewChanged")});
        // The entry for a failed key holds the single flag and no price, which lets a row tell
        // "failed" from "not asked yet", where the map is empty.
        QCOMPARE(store.getOrderPreview(1, 1, 1), (QVariantMap{{QStringLiteral("failed"), true}}));

        panel().clearFaults();
        // The base is read here, after the failure, so that the last line counts what the new ask
        // sent and nothing from before it.
        const qsizetype sent = panel().requestsTo(PrePath).size();
        QVERIFY(store.fetchOrderPreview(1, 1, 1));
        // On its way again: no longer failed.
        QVERIFY(store.getOrderPreview(1, 1, 1).isEmpty());
        // Waiting for the map to be non-empty would not do, as a failed entry is not empty either.
        // The amount is present only once a price has been read.
        QTRY_VERIFY(store.getOrderPreview(1, 1, 1).contains(QStringLiteral("amount")));
        QCOMPARE(panel().requestsTo(PrePath).size(), sent + 1);
    }

    // A preview asked for by one user must not fill the next user's cache.
    void previewAnsweringAfterASignInChangeIsDropped()
    {
        StoreHandler store;
        // The held answer has the price the panel itself would give, 15.00, so the figure could
        // not reveal a mix-up. The signal count and the token of the second request do that
        // instead.
        panel().injectFault(PrePath, held(preview(1500, 1500)), 1);
        QVERIFY(store.fetchOrderPreview(1, 1, 1));
        // The request must have reached the panel under the first user before the sign-in changes,
        // or it might go out with the new user's token and the case would not arise.
        QTRY_COMPARE(panel().heldAnswerCount(), 1);
        QVERIFY(signIn(Other, OtherPassword));

        // Attached after the sign-in, so that a signal caused by the change of user is not
        // mistaken for one caused by the late answer.
        QSignalSpy changed(&store, &StoreHandler::orderPreviewChanged);
        const int handled = handledRequests(PrePath);
        panel().releaseHeldAnswers();
        // Wait until the late answer has been dealt with. Without this the two checks that follow
        // could pass merely because nothing had arrived yet.
        QTRY_COMPARE(handledRequests(PrePath), handled + 1);
        QVERIFY(changed.isEmpty());
        QVERIFY(store.getOrderPreview(1, 1, 1).isEmpty());

        // The key is free again for the new user; the old answer never lands.
        QVERIFY(store.fetchOrderPreview(1, 1, 1));
        QVERIFY(changed.wait(scaledMs(5000)));
        // One signal for the new user's answer. The late one would have made it two.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(panel().requestsTo(PrePath).size(), 2);
        QCOMPARE(QString::fromUtf8(panel().requestsTo(PrePath).last().header("Authorization")),
                 auth()->authToken());
    }

    // A pre-order of the same selection sent later answers first: the older
    // preview reply must not replace it.
    void olderPreviewDoesNotReplaceANewerPreOrder()
    {
        StoreHandler store;
        // The held reply says 14.00 and the panel's own says 15.00, so the amount kept for the
        // selection shows which of the two answers won.
        panel().injectFault(PrePath, held(preview(1500, 1400)), 1);
        QVERIFY(store.fetchOrderPreview(1, 1, 1));
        QTRY_COMPARE(panel().heldAnswerCount(), 1);
        QVERIFY(store.preCreateOrder(1, 1, 1));
        // The pre-order's answer fills the preview cache as well, since no coupon was given. That
        // makes it the newer answer for the same key as the preview still held.
        QVERIFY(settles(store));
        QCOMPARE(store.getOrderPreview(1, 1, 1).value(QStringLiteral("amount")).toDouble(), 15.0);

        // The older answer arrives; a later preview's answer proves it came
        // and changed nothing.
        const int handled = handledRequests(PrePath);
        panel().releaseHeldAnswers();
        QTRY_COMPARE(handledRequests(PrePath), handled + 1);
        // Quantity 2 is a different key, so its answer cannot touch the entry under test.
        QVERIFY(store.fetchOrderPreview(1, 2, 1));
        QTRY_VERIFY(!store.getOrderPreview(1, 2, 1).isEmpty());
        QCOMPARE(store.getOrderPreview(1, 1, 1).value(QStringLiteral("amount")).toDouble(), 15.0);
        // One step for the pre-order and one for the preview of quantity 2. Had the older reply
        // been stored, the revision would stand at 3.
        QCOMPARE(store.orderPreviewRevision(), 2);
    }

    // The drawer asks again while a pre-order waits: the later answer is the
    // current one, and the earlier ends without a word.
    void olderPreOrderDoesNotBecomeCurrent()
    {
        StoreHandler store;
        SignalRecorder recorder(&store);
        panel().injectFault(PrePath, held(preview(1500, 1400)), 1);
        QVERIFY(store.preCreateOrder(1, 1, 1));
        // The fault applies to a single request, the first to arrive. Waiting for it here makes
        // sure that the held answer belongs to quantity 1 and not to quantity 3.
        QTRY_COMPARE(panel().requestsTo(PrePath).size(), 1);
        QVERIFY(store.preCreateOrder(1, 3, 1));
        QTRY_COMPARE(recorder.only({QStringLiteral("preOrderChanged")}).size(), 1);
        panel().releaseHeldAnswers();
        // The late answer is kept in the preview cache although it no longer sets the current
        // price, so its entry appearing proves that it has arrived and been handled.
        QTRY_VERIFY(!store.getOrderPreview(1, 1, 1).isEmpty());
        QCOMPARE(recorder.only({QStringLiteral("preOrderChanged"), QStringLiteral("preOrderFailed")}),
                 QStringList{QStringLiteral("preOrderChanged")});
        // Three times 15.00 is 45.00, and the 5 % off for that quantity leaves 42.75. With the
        // older answer as the current one the figures would be 15.00 and 14.00.
        QCOMPARE(store.calculatedPrice(), 45.0);
        QCOMPARE(store.calculatedAmount(), 42.75);
        // Both requests have ended, so the busy flag has to be down, including for the one whose
        // result was passed over.
        QVERIFY(!store.isLoading());
        // Each answer is still the newest for its own key.
        QCOMPARE(store.getOrderPreview(1, 1, 1).value(QStringLiteral("amount")).toDouble(), 14.0);
        QCOMPARE(store.getOrderPreview(1, 3, 1).value(QStringLiteral("amount")).toDouble(), 42.75);
    }

    // A check failing unprices its ask, but not what a newer check of it,
    // answered first, found.
    void anOlderCheckFailingLateUnpricesNothingNewer()
    {
        StoreHandler store;
        // The first check is both delayed and failing. The fault is used up by it, so the second
        // check of the same ask gets the panel's normal answer.
        panel().injectFault(PrePath, held(DevResponse::text("oops", 500)), 1);
        QVERIFY(store.preCreateOrder(1, 1, 1));
        QTRY_COMPARE(panel().heldAnswerCount(), 1);
        // Asks for exactly what the waiting check asks for, so the two share one key and the late
        // failure could wipe out the good price.
        QVERIFY(store.preCreateOrder(1, 1, 1));
        QTRY_VERIFY(!store.getPreOrder(1, 1, 1, QString()).isEmpty());
        const int handled = handledRequests(PrePath);
        panel().releaseHeldAnswers();
        // The failure has now been handled, which makes the unchanged amounts below meaningful.
        QTRY_COMPARE(handledRequests(PrePath), handled + 1);
        QCOMPARE(store.getPreOrder(1, 1, 1, QString()).value(QStringLiteral("amount")).toDouble(), 15.0);
        QCOMPARE(store.getOrderPreview(1, 1, 1).value(QStringLiteral("amount")).toDouble(), 15.0);
        QVERIFY(!store.isLoading());
    }

    void preOrderWithAndWithoutCoupon()
    {
        StoreHandler store;
        SignalRecorder recorder(&store);
        QVERIFY(store.preCreateOrder(1, 12, 1));
        QVERIFY(settles(store));
        // The revision and the cached price change while the store is still busy, and
        // preOrderChanged comes last. A handler of it therefore sees an idle store with the new
        // prices in place.
        QCOMPARE(recorder.names(),
                 QStringList({QStringLiteral("isLoadingChanged"), QStringLiteral("preOrderRevisionChanged"),
                              QStringLiteral("orderPreviewChanged"), QStringLiteral("isLoadingChanged"),
                              QStringLiteral("preOrderChanged")}));
        // Twelve months at 15.00 are 180.00, and 85 % of that is 153.00.
        QCOMPARE(store.calculatedPrice(), 180.0);
        QCOMPARE(store.calculatedAmount(), 153.0);
        QCOMPARE(store.couponDiscount(), 0.0);

        // With a coupon: current, never cached.
        recorder.clear();
        QVERIFY(store.preCreateOrder(1, 12, 1, QStringLiteral("SAVE10")));
        QVERIFY(settles(store));
        QCOMPARE(recorder.names(),
                 QStringList({QStringLiteral("isLoadingChanged"), QStringLiteral("preOrderRevisionChanged"),
                              QStringLiteral("isLoadingChanged"), QStringLiteral("preOrderChanged")}));
        // The coupon's 10 % is taken from the amount after the quantity discount: 15.30 of 153.00,
        // leaving 137.70.
        QCOMPARE(store.calculatedAmount(), 137.7);
        QCOMPARE(store.couponDiscount(), 15.3);
        // The cached preview keeps the price without the coupon, and the revision below stays at
        // 1. Otherwise a row that lists plain prices would show one user's coupon price.
        QCOMPARE(store.getOrderPreview(1, 12, 1).value(QStringLiteral("amount")).toDouble(), 153.0);
        QCOMPARE(store.orderPreviewRevision(), 1);
        QCOMPARE(panel().requestsTo(PrePath).last().jsonBody().value(QStringLiteral("coupon")).toString(),
                 QStringLiteral("SAVE10"));
    }

    void preOrderBodies_data()
    {
        QTest::addColumn<int>("payment");
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no coupon") << 1 << QString()
                                   << QByteArray(R"({"payment":1,"quantity":1,"subscribe_id":1})");
        // An empty coupon leaves the key out, but spaces count as a coupon and are passed on
        // untrimmed. The panel, not the store, decides whether it is valid.
        QTest::newRow("coupon of spaces, unchanged")
            << 1 << QStringLiteral("  ")
            << QByteArray(R"({"coupon":"  ","payment":1,"quantity":1,"subscribe_id":1})");
        QTest::newRow("no method") << -1 << QString()
                                   << QByteArray(R"({"payment":-1,"quantity":1,"subscribe_id":1})");
    }

    void preOrderBodies()
    {
        QFETCH(int, payment);
        QFETCH(QString, coupon);
        QFETCH(QByteArray, body);
        StoreHandler store;
        store.preCreateOrder(1, 1, payment, coupon);
        QVERIFY(settles(store));
        // Compared as bytes and not as parsed JSON, so that an extra or missing key and a changed
        // type all show up.
        QCOMPARE(panel().requestsTo(PrePath).last().body, body);
        QCOMPARE(QString::fromUtf8(panel().requestsTo(PrePath).last().header("Authorization")),
                 auth()->authToken());
    }

    void preOrderFailures_data()
    {
        // The replies differ in status and wording while the reported failure depends on what they
        // say: a mention of a coupon, in either case of letters, gives CouponInvalid, other panel
        // words are passed through, and a body that is not JSON gives OrderFailed.
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<Failure>("reported");
        // The panel's refusal of the coupon, in whatever words, is told as one.
        QTest::newRow("bad coupon") << DevResponse::envelope(QStringLiteral("coupon does not exist"))
                                    << Failure(Code::CouponInvalid);
        QTest::newRow("bad coupon as 400")
            << DevResponse::envelope(QStringLiteral("coupon not found"), QJsonValue::Undefined, 400)
            << Failure(Code::CouponInvalid);
        QTest::newRow("coupon in other words")
            << DevResponse::envelope(QStringLiteral("This COUPON has been used up"), QJsonValue::Undefined, 400)
            << Failure(Code::CouponInvalid);
        QTest::newRow("other words") << DevResponse::envelope(QStringLiteral("Plan sold out"), QJsonValue::Undefined, 400)
                                     << Failure::fromPanel(QStringLiteral("Plan sold out"));
        QTest::newRow("not JSON") << DevResponse::text("bad gateway") << Failure(Code::OrderFailed);
        // Renewed, and asked once more: the panel's own answer is told.
        QTest::newRow("401") << DevResponse::envelope(QStringLiteral("x"), QJsonValue::Undefined, 401)
                             << Failure(Code::CouponInvalid);
    }

    void preOrderFailures()
    {
        QFETCH(DevResponse, reply);
        QFETCH(Failure, reported);
        StoreHandler store;
        // A pre-order that succeeds first gives the store a current price of 15.00, so that the
        // failing one has something it could wrongly clear.
        QVERIFY(store.preCreateOrder(1, 1, 1));
        QVERIFY(settles(store));
        // Attached once that first pre-order has settled, so its signals are not in the list
        // compared below.
        SignalRecorder recorder(&store);
        QSignalSpy failed(&store, &StoreHandler::preOrderFailed);
        // One reply is replaced. In the 401 row the repeat after the renewal therefore reaches the
        // panel itself, which refuses the coupon BAD, and that refusal is what gets reported.
        panel().injectFault(PrePath, reply, 1);
        QVERIFY(store.preCreateOrder(1, 3, 1, QStringLiteral("BAD")));
        QVERIFY(settles(store));
        QCOMPARE(failureOf(failed), reported);
        // No revision or preview signal appears: a failed check with a coupon changes neither the
        // current pre-order nor the cache.
        QCOMPARE(recorder.names(),
                 QStringList({QStringLiteral("isLoadingChanged"), QStringLiteral("isLoadingChanged"),
                              QStringLiteral("preOrderFailed")}));
        QCOMPARE(store.calculatedAmount(), 15.0); // the previous pre-order stays
        // One repeat, after a 401 alone.
        const bool refused = QTest::currentDataTag() == QLatin1String("401");
        // The first pre-order counts as one. Most rows add a single refused request, making 2; the
        // 401 row adds the refused one and its repeat, making 3.
        QCOMPARE(panel().requestsTo(PrePath).size(), refused ? 3 : 2);
    }

    void renewalChoice_data()
    {
        // Each row gives what the user owns and names the one request that must follow for three
        // months of plan 2: a purchase, or the renewal of a particular subscription.
        QTest::addColumn<QJsonArray>("owned");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");

        // The clock of these rows stands at 1,700,000,000 seconds.
        const qint64 past = 1699999999;
        // One second either side of the clock, so a row also catches a comparison that is off or
        // that uses the real time.
        const qint64 future = 1700000001;
        const QJsonObject purchase = json(R"({"subscribe_id":2,"quantity":3,"payment":1})");
        // A renewal names the owned subscription and not the plan: user_subscribe_id takes the
        // place of subscribe_id, and the rest of the body is the same as for a purchase.
        const auto renewal = [](int id) {
            return QJsonObject{{QStringLiteral("user_subscribe_id"), id},
                               {QStringLiteral("quantity"), 3},
                               {QStringLiteral("payment"), 1}};
        };
        QTest::newRow("no subscription of the plan")
            << QJsonArray{userSubscription(1, 1, QStringLiteral("t"), future)} << PurchasePath << purchase;
        QTest::newRow("the unexpired one, though second")
            << QJsonArray{userSubscription(4, 2, QStringLiteral("t"), past),
                          userSubscription(5, 2, QStringLiteral("t"), future)}
            << RenewalPath << renewal(5);
        QTest::newRow("all expired: the first")
            << QJsonArray{userSubscription(4, 2, QStringLiteral("t"), past),
                          userSubscription(5, 2, QStringLiteral("t"), past)}
            << RenewalPath << renewal(4);
        // Being unexpired does not help an entry whose token is empty. Entry 4 is passed over and
        // the expired entry 5 is renewed.
        QTest::newRow("never one without a token")
            << QJsonArray{userSubscription(4, 2, QString(), future),
                          userSubscription(5, 2, QStringLiteral("t"), past)}
            << RenewalPath << renewal(5);
        QTest::newRow("only one without a token")
            << QJsonArray{userSubscription(4, 2, QString(), future)} << PurchasePath << purchase;
        QTest::newRow("expired with id 0 skipped")
            << QJsonArray{userSubscription(0, 2, QStringLiteral("t"), past),
                          userSubscription(6, 2, QStringLiteral("t"), past)}
            << RenewalPath << renewal(6);
        // The value is 1,700,000,001,000, one second ahead of the clock when read as milliseconds,
        // so it is preferred to the expired entry before it.
        QTest::newRow("milliseconds, unexpired")
            << QJsonArray{userSubscription(4, 2, QStringLiteral("t"), past),
                          userSubscription(7, 2, QStringLiteral("t"), future * 1000)}
            << RenewalPath << renewal(7);
        QTest::newRow("milliseconds, expired")
            << QJsonArray{userSubscription(8, 2, QStringLiteral("t"), past * 1000),
                          userSubscription(9, 2, QStringLiteral("t"), past)}
            << RenewalPath << renewal(8);
        // An expiry of 0 counts as unexpired, so entry 3 is chosen over the expired entry 4. Read
        // as a plain time it would be long past, and entry 4 would win as the first.
        QTest::newRow("no expiry") << QJsonArray{userSubscription(4, 2, QStringLiteral("t"), past),
                                                 userSubscription(3, 2, QStringLiteral("t"), 0)}
                                   << RenewalPath << renewal(3);
        // The expiry is a JSON string here. It has to be read as the number it spells, or entry 11
        // would not count as unexpired on its own merits.
        QTest::newRow("expiry as text")
            << QJsonArray{userSubscription(4, 2, QStringLiteral("t"), past),
                          json(R"({"id":11,"subscribe_id":2,"token":"t","expire_time":"1700000001"})")}
            << RenewalPath << renewal(11);
    }

    void renewalChoice()
    {
        QFETCH(QJsonArray, owned);
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        // Replaces the account's whole list on the panel before the order is made, because
        // createOrder looks up what the user owns before it decides between the two paths.
        panel().account(Demo)->subscriptions = owned;
        // Declared before the store, so it is destroyed after it and outlasts the use the store
        // makes of it.
        ManualClock clock;
        // The clock runs in milliseconds. The LL suffix matters: 1,700,000,000 fits an int, but a
        // thousand times that does not.
        clock.now = 1700000000LL * 1000;
        StoreHandler store;
        store.setClock(clock.function());
        store.createOrder(2, 3, 1);
        QVERIFY(settles(store));
        // The two paths are counted together first, so that an order sent to both, or to the wrong
        // one, is caught before the body is compared.
        QCOMPARE(panel().requestsTo(PurchasePath).size() + panel().requestsTo(RenewalPath).size(), 1);
        QCOMPARE(panel().requestsTo(path).size(), 1);
        QCOMPARE(panel().requestsTo(path).first().jsonBody(), body);
    }

    void createdOrderMarksTheListsStale()
    {
        StoreHandler store;
        // The lists have to be loaded beforehand, or there would be no stamp for the order to
        // remove and the stale state could not be told from the initial one.
        QVERIFY(loadStoreData(store));
        SignalRecorder recorder(&store);
        QSignalSpy created(&store, &StoreHandler::orderCreated);
        QVERIFY(store.createOrder(1, 1, 1, QStringLiteral("SAVE10")));
        QVERIFY(settles(store));
        // Both stamps go, and their properties say so, before the order is
        // told; the lists stay. Its checkout follows.
        QCOMPARE(recorder.names(),
                 QStringList({QStringLiteral("isLoadingChanged"), QStringLiteral("isLoadingChanged"),
                              QStringLiteral("subscriptionsChanged"), QStringLiteral("paymentMethodsChanged"),
                              QStringLiteral("storeDataChanged"), QStringLiteral("orderCreated"),
                              QStringLiteral("isLoadingChanged"), QStringLiteral("isLoadingChanged"),
                              QStringLiteral("checkoutReady")}));
        // Being stale is not the same as having failed to load: both "has" properties turn false
        // while both "unavailable" ones stay false, so pages do not show an error.
        QVERIFY(!store.hasStoreSubscriptions() && !store.hasPaymentMethods());
        QVERIFY(!store.subscriptionsUnavailable() && !store.paymentMethodsUnavailable());
        QVERIFY(firstArgument(created).startsWith(QStringLiteral("NV")));
        QCOMPARE(
            panel().requestsTo(PurchasePath).first().jsonBody().value(QStringLiteral("coupon")).toString(),
            QStringLiteral("SAVE10"));
        QVERIFY(!store.hasStoreData());
        QVERIFY(store.hasSiteConfig());
        // The names and the balance method can still be read from the old lists, so a page keeps
        // its content until the reload is in.
        QCOMPARE(store.subscriptionNames().size(), 3);
        QVERIFY(store.hasBalancePaymentMethod());

        panel().clearRequests();
        QVERIFY(loadStoreData(store));
        // Just the catalogue and the payment methods are fetched again. The site configuration was
        // not made stale by the order, so the reload does not ask for it.
        QCOMPARE(panel().requestsTo(CataloguePath).size(), 1);
        QCOMPARE(panel().requestsTo(PaymentMethodPath).size(), 1);
        QVERIFY(panel().requestsTo(SiteConfigPath).isEmpty());

        // A success without an order number still reports the order.
        panel().injectFault(PurchasePath, DevResponse::success(QJsonObject()), 1);
        // The spy still holds the first order, and firstArgument would otherwise return its number
        // instead of the new one.
        created.clear();
        QVERIFY(store.createOrder(1, 1, 1));
        QVERIFY(settles(store));
        QCOMPARE(firstArgument(created), QString());
    }

    void orderFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<Failure>("reported");
        // Tells which of the two steps fails: the lookup of owned subscriptions, after which no
        // order is sent, or the order itself. The test needs it because the two report at
        // different moments.
        QTest::addColumn<bool>("lookupFailed");
        QTest::newRow("lookup refused")
            << UserSubscribePath << DevResponse::envelope(QStringLiteral("Invalid params"))
            << Failure::fromPanel(QStringLiteral("Invalid params")) << true;
        QTest::newRow("lookup not JSON") << UserSubscribePath << DevResponse::text("x")
                                         << Failure(Code::FetchFailed) << true;
        // The token is refused both before and after its renewal, so the session is given up and
        // the failure is AuthExpired, not the panel's text.
        QTest::newRow("lookup 401") << UserSubscribePath
                                    << DevResponse::envelope(QStringLiteral("x"), QJsonValue::Undefined, 401)
                                    << Failure(Code::AuthExpired) << true;
        QTest::newRow("order refused")
            << PurchasePath << DevResponse::envelope(QStringLiteral("Subscribe is sold out"))
            << Failure::fromPanel(QStringLiteral("Subscribe is sold out")) << false;
        // An unreadable answer may follow an order placed: the orders do not
        // show it, but a read this soon cannot tell it was not.
        QTest::newRow("order not JSON") << PurchasePath << DevResponse::text("x")
                                        << Failure(Code::OrderNotListedYet) << false;
    }

    void orderFailures()
    {
        QFETCH(QString, path);
        QFETCH(DevResponse, reply);
        QFETCH(Failure, reported);
        QFETCH(bool, lookupFailed);
        StoreHandler store;
        QVERIFY(loadStoreData(store));
        SignalRecorder recorder(&store);
        // A refusal of the token is renewed, and refused again.
        const int times = reply.status == 401 ? 2 : 1;
        // With a count of 2 the repeat after the renewal meets the same refusal. A count of 1
        // would let the repeat succeed and the row would not fail at all.
        panel().injectFault(path, reply, times);
        QVERIFY(store.createOrder(1, 1, 1));
        QVERIFY(settles(store));
        // The lookup reports before the busy flag falls; the order after.
        const QStringList expected = lookupFailed
            ? QStringList{QStringLiteral("isLoadingChanged"), QStringLiteral("operationFailed"),
                          QStringLiteral("isLoadingChanged")}
            : QStringList{QStringLiteral("isLoadingChanged"), QStringLiteral("isLoadingChanged"),
                          QStringLiteral("operationFailed")};
        QStringList told = recorder.names();
        // Only the rows with an unknown outcome may raise this signal, so it is taken out to
        // compare all rows with the same lists. The property itself is checked two lines down.
        told.removeAll(QStringLiteral("outcomeUnsettledChanged"));
        QCOMPARE(told, expected);
        QCOMPARE(store.outcomeUnsettled(), reported.outcomeUnknown());
        if (reported.outcomeUnknown()) {
            // Held: pressing again only reads, and tells it is still not known.
            QSignalSpy failed(&store, &StoreHandler::operationFailed);
            QVERIFY(store.createOrder(1, 1, 1));
            QVERIFY(settles(store));
            QCOMPARE(failureOf(failed), reported);
            // The count is still 1 after the second press. Sending the order again could buy the
            // plan twice if the first one had in fact been placed.
            QCOMPARE(panel().requestsTo(path).size(), 1);
            return;
        }
        QSignalSpy failed(&store, &StoreHandler::operationFailed);
        // The first injected replies are used up, so the same fault is set again. After a definite
        // failure the order may be sent anew, and it must be told in the same way.
        panel().injectFault(path, reply, times);
        QVERIFY(store.createOrder(1, 1, 1));
        QVERIFY(settles(store));
        QCOMPARE(failureOf(failed), reported);
        // A failed order leaves the lists valid. Making them stale belongs to a success, as
        // createdOrderMarksTheListsStale shows.
        QVERIFY(store.hasStoreData());
    }

    void balanceOrderNeedsABalanceMethod()
    {
        StoreHandler store;
        QSignalSpy failed(&store, &StoreHandler::operationFailed);
        panel().store().paymentMethodList =
            QJsonArray{paymentMethod(3, QStringLiteral("Card"), QStringLiteral("stripe"))};
        // The call returns true although no balance method exists, because the store has to fetch
        // the payment methods before it can know. The failure follows as a signal, and no purchase
        // is sent.
        QVERIFY(store.createBalanceOrder(1, 1));
        QVERIFY(settles(store));
        QCOMPARE(failureOf(failed), Failure(Code::BalancePaymentUnavailable));
        QVERIFY(panel().requestsTo(PurchasePath).isEmpty());

        failed.clear();
        panel().store().paymentMethodList.reset();
        panel().injectFault(PaymentMethodPath, DevResponse::text("down", 503), 1);
        // A second store is needed because the first has already loaded its payment methods. With
        // the methods failing to load, the reason told is the server error and not that paying by
        // balance is unavailable.
        StoreHandler unloaded;
        QSignalSpy unloadedFailed(&unloaded, &StoreHandler::operationFailed);
        QVERIFY(unloaded.createBalanceOrder(1, 1));
        QVERIFY(settles(unloaded));
        QCOMPARE(failureOf(unloadedFailed), Failure(Code::ServerError));
    }

    void checkoutOutcome_data()
    {
        // Each row gives the data of an accepted checkout, the one signal that must follow, and
        // that signal's argument: the page's address, the order number, or the key of the failure.
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("signal");
        // A failure's key.
        QTest::addColumn<QString>("argument");

        const QString page = QStringLiteral("https://pay.example.com/c/1?s=2");
        QTest::newRow("https page") << QJsonObject{{QStringLiteral("type"), QStringLiteral("url")},
                                                   {QStringLiteral("checkout_url"), page}}
                                    << "checkoutReady" << page;
        QTest::newRow("http page") << json("{\"checkout_url\":\"http://127.0.0.1:9/pay\"}") << "checkoutReady"
                                   << QStringLiteral("http://127.0.0.1:9/pay");
        // A usable page takes precedence over the type, so the user is sent to pay even when the
        // reply calls itself a balance checkout.
        QTest::newRow("page wins over balance")
            << QJsonObject{{QStringLiteral("type"), QStringLiteral("balance")},
                           {QStringLiteral("checkout_url"), page}}
            << "checkoutReady" << page;
        QTest::newRow("balance") << json(R"({"type":"balance"})") << "balanceCheckoutCompleted"
                                 << QStringLiteral("NV7");
        // The type is compared with its letter case, so "Balance" does not count as paid. With no
        // address either, the reply is told as one lacking its checkout page.
        QTest::newRow("Balance with a capital, null address")
            << json(R"({"type":"Balance","checkout_url":null})") << "operationFailed"
            << QStringLiteral("error_checkout_url_missing");
        QTest::newRow("empty address, no type") << json(R"({"checkout_url":""})") << "operationFailed"
                                                << QStringLiteral("error_checkout_url_missing");
        QTest::newRow("address not text") << json(R"({"checkout_url":5})") << "operationFailed"
                                          << QStringLiteral("error_checkout_url_missing");
        QTest::newRow("javascript") << json("{\"type\":\"url\",\"checkout_url\":\"javascript:alert(1)\"}")
                                    << "operationFailed" << QStringLiteral("error_checkout_url_missing");
        QTest::newRow("local file") << json("{\"checkout_url\":\"file:///etc/passwd\"}") << "operationFailed"
                                    << QStringLiteral("error_checkout_url_missing");
        QTest::newRow("other handler") << json("{\"checkout_url\":\"smb://host/share\"}") << "operationFailed"
                                       << QStringLiteral("error_checkout_url_missing");
        QTest::newRow("web scheme without host")
            << json("{\"checkout_url\":\"https:///pay\"}") << "operationFailed"
            << QStringLiteral("error_checkout_url_missing");
        // The unusable address is treated as none, after which the type decides and the checkout
        // counts as paid from the balance.
        QTest::newRow("no page, but balance")
            << json(R"({"type":"balance","checkout_url":"data:text/html,x"})") << "balanceCheckoutCompleted"
            << QStringLiteral("NV7");
    }

    // The panel accepted every one of these: one outcome signal fires.
    void checkoutOutcome()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QString, signal);
        QFETCH(QString, argument);
        StoreHandler store;
        SignalRecorder recorder(&store);
        QSignalSpy ready(&store, &StoreHandler::checkoutReady);
        QSignalSpy balance(&store, &StoreHandler::balanceCheckoutCompleted);
        QSignalSpy failed(&store, &StoreHandler::operationFailed);
        panel().injectFault(CheckoutPath, DevResponse::success(data));
        QVERIFY(store.checkoutOrder(QStringLiteral("NV7")));
        QVERIFY(settles(store));
        // The whole list is compared, so a second outcome signal would fail the test. The outcome
        // comes after the busy flag has fallen, which lets its handler start the next call.
        QCOMPARE(
            recorder.names(),
            QStringList({QStringLiteral("isLoadingChanged"), QStringLiteral("isLoadingChanged"), signal}));
        // Picks the spy of the expected signal by reference, since a QSignalSpy cannot be copied.
        // The address comparison below then tells whether its argument is a failure, to be read as
        // a key, or plain text.
        const QSignalSpy& fired = signal == QLatin1String("checkoutReady") ? ready
            : signal == QLatin1String("balanceCheckoutCompleted")          ? balance
                                                                           : failed;
        QCOMPARE(&fired == &failed ? failureOf(failed).key() : firstArgument(fired), argument);
        QCOMPARE(panel().requestsTo(CheckoutPath).first().jsonBody(),
                 (QJsonObject{{QStringLiteral("orderNo"), QStringLiteral("NV7")},
                              {QStringLiteral("returnUrl"), PublicSite}}));
    }

    void checkoutRefusals_data()
    {
        QTest::addColumn<QString>("orderNo");
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<Failure>("reported");
        // An empty DevResponse stands for no fault: the test leaves the panel to answer by itself,
        // and it refuses the order it does not know.
        QTest::newRow("unknown order, empty number")
            << QString() << DevResponse() << Failure::fromPanel(QStringLiteral("Order does not exist"));
        // An unreadable answer may follow a payment made; the order read
        // after it is one the panel says it does not hold: nothing to pay.
        QTest::newRow("not JSON, no such order")
            << QStringLiteral("NV1") << DevResponse::text("x")
            << Failure::fromPanel(QStringLiteral("Order does not exist"));
    }

    void checkoutRefusals()
    {
        QFETCH(QString, orderNo);
        QFETCH(DevResponse, reply);
        QFETCH(Failure, reported);
        if (!reply.body.isEmpty())
            panel().injectFault(CheckoutPath, reply);
        StoreHandler store;
        QSignalSpy failed(&store, &StoreHandler::operationFailed);
        // An empty number is sent to the panel as it is, unlike in fetchOrderStatus, which refuses
        // one without a request.
        QVERIFY(store.checkoutOrder(orderNo));
        QVERIFY(settles(store));
        QCOMPARE(failureOf(failed), reported);
        QVERIFY(!store.isLoading());
        QCOMPARE(panel().requestsTo(CheckoutPath).first().jsonBody().value(QStringLiteral("orderNo")),
                 QJsonValue(orderNo));
    }

    // Only one status request at a time; a reply counts only for the
    // request outstanding, under the number the panel gives back.
    void oneStatusRequestInFlight()
    {
        StoreHandler store;
        QVERIFY(store.createOrder(1, 1, 1));
        QVERIFY(settles(store));
        // The store has just placed the sole order on this panel, so the first key is its number.
        const QString orderA = panel().store().orders.firstKey();
        panel().setOrderStatus(orderA, DevStore::Closed);

        QSignalSpy updated(&store, &StoreHandler::orderStatusUpdated);
        QVERIFY(store.fetchOrderStatus(orderA));
        // Asked while the first request is out. It returns true but sends nothing and is not
        // queued, as the single signal and the single request below show.
        QVERIFY(store.fetchOrderStatus(QStringLiteral("NV-other")));
        QVERIFY(!store.isLoading());
        QVERIFY(updated.wait(scaledMs(5000)));
        // The 3 is how the closed status set above comes back from the panel.
        QCOMPARE(updated.first(), (QVariantList{orderA, 3}));
        QCOMPARE(panel().requestsTo(DetailPath).size(), 1);
        QCOMPARE(panel().requestsTo(DetailPath).first().query.queryItemValue(QStringLiteral("order_no")),
                 orderA);

        // The panel may answer for another number.
        updated.clear();
        panel().injectFault(DetailPath, DevResponse::success(json(R"({"order_no":"NV-real"})")), 1);
        QVERIFY(store.fetchOrderStatus(orderA));
        QVERIFY(updated.wait(scaledMs(5000)));
        // The number in the reply is used in place of the one asked for, and a reply without a
        // status is told as 0.
        QCOMPARE(updated.first(), (QVariantList{QStringLiteral("NV-real"), 0}));
    }

    void cancelledStatusRequest()
    {
        StoreHandler store;
        int served = 0;
        // Takes over the path with a counter, so each answer shows which request it belongs to:
        // status 1 for the first and 2 for the next. Both are held until the test lets them go.
        panel().route("GET", DetailPath, [&served](const DevRequest&) {
            ++served;
            DevResponse reply =
                DevResponse::success(json(served == 1 ? R"({"status":1})" : R"({"status":2})"));
            reply.held = true;
            return reply;
        });
        QSignalSpy updated(&store, &StoreHandler::orderStatusUpdated);

        // A reply after cancelling, with nothing asked since, changes nothing.
        QVERIFY(store.fetchOrderStatus(QStringLiteral("NV1")));
        QTRY_COMPARE(panel().heldAnswerCount(), 1);
        store.cancelOrderStatusPolling();
        int handled = handledRequests(DetailPath);
        panel().releaseHeldAnswers();
        // The cancelled request still gets its answer; cancelling just stops the store from
        // counting it. The test waits for it to be handled before it checks that no update was
        // told.
        QTRY_COMPARE(handledRequests(DetailPath), handled + 1);
        QVERIFY(updated.isEmpty());

        // Asked again for the same number, the late reply of the cancelled
        // request answers, and the new one's is ignored.
        served = 0;
        QVERIFY(store.fetchOrderStatus(QStringLiteral("NV1")));
        // The first request must have been served before it is cancelled, so that status 1 belongs
        // to it and 2 to the one asked afterwards.
        QTRY_COMPARE(served, 1);
        store.cancelOrderStatusPolling();
        QVERIFY(store.fetchOrderStatus(QStringLiteral("NV1")));
        QTRY_COMPARE(panel().heldAnswerCount(), 2);
        // Answers are released oldest first, so this is the reply to the cancelled request. It
        // carries the number the store is waiting for again, which is why it is accepted.
        QVERIFY(panel().releaseFirstHeldAnswer());
        QTRY_COMPARE(updated.size(), 1);
        handled = handledRequests(DetailPath);
        QVERIFY(panel().releaseFirstHeldAnswer());
        QTRY_COMPARE(handledRequests(DetailPath), handled + 1);
        QCOMPARE(served, 2);
        // The second reply finds no request outstanding, so the status told stays at 1 and no
        // second update follows.
        QCOMPARE(updated.size(), 1);
        QCOMPARE(updated.first(), (QVariantList{QStringLiteral("NV1"), 1}));
    }

    void statusFailures_data()
    {
        QTest::addColumn<QString>("orderNo");
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<Failure>("reported");
        // An empty number fails in the store itself and makes fetchOrderStatus return false. The
        // other rows start a request and fail when its answer comes.
        QTest::newRow("empty number") << QString() << DevResponse() << Failure(Code::OrderFailed);
        QTest::newRow("unknown order")
            << QStringLiteral("NV404") << DevResponse() << Failure::fromPanel(QStringLiteral("Order does not exist"));
        QTest::newRow("not JSON") << QStringLiteral("NV1") << DevResponse::text("x") << Failure(Code::FetchFailed);
        QTest::newRow("500") << QStringLiteral("NV1") << DevResponse::text("x", 502) << Failure(Code::ServerError);
    }

    // Status failures go to orderStatusFailed only, with the number asked for.
    void statusFailures()
    {
        QFETCH(QString, orderNo);
        QFETCH(DevResponse, reply);
        QFETCH(Failure, reported);
        if (!reply.body.isEmpty())
            panel().injectFault(DetailPath, reply, 1);
        StoreHandler store;
        QSignalSpy failed(&store, &StoreHandler::orderStatusFailed);
        QSignalSpy operationFailed(&store, &StoreHandler::operationFailed);
        const bool started = store.fetchOrderStatus(orderNo);
        QCOMPARE(started, !orderNo.isEmpty());
        // The spies are attached before the call because the empty number may be reported during
        // it. Waiting here covers both that case and the ones that need an answer.
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(0).toString(), orderNo);
        QCOMPARE(failureOf(failed, 0, 1), reported);
        QVERIFY(operationFailed.isEmpty());
        // Nothing stays in flight.
        QVERIFY(store.fetchOrderStatus(QStringLiteral("NV2")));
        // The panel has no order NV2, so this request fails as well. Its failure shows that it was
        // really sent and not swallowed by a request still counted as outstanding.
        QTRY_COMPARE(failed.size(), 2);
    }

    void statusQueryIsEncoded()
    {
        StoreHandler store;
        // Each special character would break an unencoded query: the ampersand would start a
        // parameter x with the value 2, and everything from the hash on would be cut off as a
        // fragment.
        const QString orderNo = QStringLiteral("NV 1&x=2#3");
        QVERIFY(store.fetchOrderStatus(orderNo));
        QTRY_COMPARE(panel().requestsTo(DetailPath).size(), 1);
        const QUrlQuery query = panel().requestsTo(DetailPath).first().query;
        QCOMPARE(query.queryItemValue(QStringLiteral("order_no"), QUrl::FullyDecoded), orderNo);
        QVERIFY(!query.hasQueryItem(QStringLiteral("x")));
    }

    // The window's chain: create, check out inside orderCreated, pay in the
    // browser, poll; the next order of the plan renews what was bought.
    void purchaseThroughTheBrowser()
    {
        StoreHandler store;
        QVERIFY(loadStoreData(store));
        QString orderNo;
        QString checkoutUrl;
        // The checkout is started from inside the signal, so the store must be ready to take a new
        // call at the moment it tells of the order.
        connect(&store, &StoreHandler::orderCreated, &store, [&](const QString& number) {
            orderNo = number;
            store.checkoutOrder(number);
        });
        connect(&store, &StoreHandler::checkoutReady, &store, [&](const QString& url) { checkoutUrl = url; });
        QVERIFY(store.createOrder(2, 3, 1));
        QVERIFY(settles(store));
        QVERIFY(!orderNo.isEmpty());
        QVERIFY2(checkoutUrl.startsWith(panel().baseUrl() + QStringLiteral("/pay?")),
                 qPrintable(checkoutUrl));

        QSignalSpy updated(&store, &StoreHandler::orderStatusUpdated);
        QVERIFY(store.fetchOrderStatus(orderNo));
        QVERIFY(updated.wait(scaledMs(5000)));
        // Status 1 is an order still waiting for payment. takeFirst empties the spy, so that the
        // next check cannot read this update again.
        QCOMPARE(updated.takeFirst(), (QVariantList{orderNo, 1}));

        followPaymentLink(checkoutUrl, QStringLiteral("Pay"));
        QVERIFY(store.fetchOrderStatus(orderNo));
        QVERIFY(updated.wait(scaledMs(5000)));
        // The first read after the payment gives 2 and the next gives 5, so a poll has to expect
        // both and not treat 2 as the end.
        QCOMPARE(updated.takeFirst(), (QVariantList{orderNo, 2}));
        QVERIFY(store.fetchOrderStatus(orderNo));
        QVERIFY(updated.wait(scaledMs(5000)));
        QCOMPARE(updated.takeFirst(), (QVariantList{orderNo, 5}));

        const QJsonArray bought = subscriptionsOfPlan(panel(), Demo, 2);
        QCOMPARE(bought.size(), 1);
        const QJsonObject owned = bought.first().toObject();
        // Kept for comparison with the expiry after the renewal.
        const qint64 expiry = owned.value(QStringLiteral("expire_time")).toInteger();
        // Its nodes are served like those of any subscription.
        QVERIFY(!panel().subscriptionBody(owned.value(QStringLiteral("token")).toString()).isEmpty());

        QVERIFY(store.createOrder(2, 1, 1));
        QVERIFY(settles(store));
        const QList<DevRequest> renewals = panel().requestsTo(RenewalPath);
        QCOMPARE(renewals.size(), 1);
        // The choice tested in renewalChoice, now with a subscription the panel made itself: the
        // order for plan 2 names the id of what was just bought.
        QCOMPARE(renewals.first().jsonBody().value(QStringLiteral("user_subscribe_id")),
                 owned.value(QStringLiteral("id")));
        // The handler above has replaced checkoutUrl with the page of the renewal, so this pays
        // the second order and not the first again.
        followPaymentLink(checkoutUrl, QStringLiteral("Pay"));
        const QJsonArray renewed = subscriptionsOfPlan(panel(), Demo, 2);
        // A renewal extends the subscription in place. A second entry would mean that the plan had
        // been bought anew.
        QCOMPARE(renewed.size(), 1);
        QVERIFY(renewed.first().toObject().value(QStringLiteral("expire_time")).toInteger() > expiry);
    }

    void failedPaymentInTheBrowser()
    {
        StoreHandler store;
        QString checkoutUrl;
        connect(&store, &StoreHandler::orderCreated, &store,
                [&](const QString& number) { store.checkoutOrder(number); });
        connect(&store, &StoreHandler::checkoutReady, &store, [&](const QString& url) { checkoutUrl = url; });
        QSignalSpy created(&store, &StoreHandler::orderCreated);
        QVERIFY(store.createOrder(1, 1, 3));
        QVERIFY(settles(store));
        followPaymentLink(checkoutUrl, QStringLiteral("Fail"));
        QSignalSpy updated(&store, &StoreHandler::orderStatusUpdated);
        QVERIFY(store.fetchOrderStatus(firstArgument(created)));
        QVERIFY(updated.wait(scaledMs(5000)));
        // Status 4 is a failed payment, and the panel must not have granted the plan for it.
        QCOMPARE(updated.first().at(1).toInt(), 4);
        QVERIFY(subscriptionsOfPlan(panel(), Demo, 1).isEmpty());
    }

    // An order or a checkout whose connection drops after it went out, before
    // or after the panel acted: it goes out once, and the panel's own record
    // tells what came of it; when that cannot be read, or does not show it
    // while the panel could still act on it, the user is told it may have
    // gone through, never that it failed. Once that time has passed the
    // window reads again by itself, and only then is it not made.
    void droppedAnswers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("panelActs");
        // A path whose answers fail meanwhile: the record cannot be read.
        QTest::addColumn<QString>("unreadable");
        QTest::addColumn<Failure>("told"); // none: the call goes on as answered

        const QString listPath = QStringLiteral("/v1/public/order/list");
        // The rows pair each path with both sides of the loss. Where the record can be read and
        // shows the order or payment, nothing is told as failed; where it lacks it, the outcome is
        // "not yet"; where it cannot be read, the outcome is unknown.
        QTest::newRow("order, not placed") << PurchasePath << false << QString() << Failure(Code::OrderNotListedYet);
        QTest::newRow("order, placed") << PurchasePath << true << QString() << Failure();
        QTest::newRow("order, placed, orders unreadable")
            << PurchasePath << true << listPath << Failure(Code::OrderOutcomeUnknown);
        QTest::newRow("balance checkout, not paid")
            << CheckoutPath << false << QString() << Failure(Code::PaymentNotSettledYet);
        QTest::newRow("balance checkout, paid") << CheckoutPath << true << QString() << Failure();
        QTest::newRow("balance checkout, paid, status unreadable")
            << CheckoutPath << true << DetailPath << Failure(Code::PaymentOutcomeUnknown);
    }

    void droppedAnswers()
    {
        QFETCH(QString, path);
        QFETCH(bool, panelActs);
        QFETCH(QString, unreadable);
        QFETCH(Failure, told);

        StoreHandler store;
        QSignalSpy created(&store, &StoreHandler::orderCreated);
        QSignalSpy paid(&store, &StoreHandler::balanceCheckoutCompleted);
        QSignalSpy failed(&store, &StoreHandler::operationFailed);
        // The store's user does the paying: createBalanceOrder places the order, and this handler
        // checks it out, which takes the money from the balance.
        connect(&store, &StoreHandler::orderCreated, &store,
                [&](const QString& number) { store.checkoutOrder(number); });
        dropNextAnswer(path, panelActs);
        const DevResponse busy = DevResponse::text("<html>busy</html>", 503, "text/html");
        // The orders are noted before the order goes out; only the record
        // read after the loss fails.
        const bool listUnreadable = unreadable == QLatin1String("/v1/public/order/list");
        // The store reads the order list twice: once before ordering, to know what was there, and
        // once after the loss. Holding the first answer gives the test a moment to make the later
        // reads fail without spoiling that first one.
        if (listUnreadable)
            panel().holdAnswers(unreadable, 1);
        else if (!unreadable.isEmpty())
            panel().injectFault(unreadable, busy);

        store.createBalanceOrder(1, 1);
        if (listUnreadable) {
            // The first read has arrived and its answer is waiting. The fault is set before the
            // release, because once the answer is out the store moves on to the order and then to
            // the second read.
            QTRY_COMPARE(panel().requestsTo(unreadable).size(), 1);
            panel().injectFault(unreadable, busy);
            panel().releaseHeldAnswers();
        }
        QVERIFY(settles(store));
        // The lost request is not sent again by the store, whatever the record says, since a
        // repeat could order or pay twice.
        QCOMPARE(panel().requestsTo(path).size(), 1);
        // A default Failure in the row means that no failure is expected, and the spy has to be
        // empty.
        QCOMPARE(failed.size(), told.isFailure() ? 1 : 0);
        QCOMPARE(failureOf(failed), told);
        QVERIFY(!store.isLoading());

        const QMap<QString, DevStore::Order>& orders = panel().store().orders;
        // In the checkout rows the order went through normally before the loss, so one exists. In
        // the purchase rows it exists only if the panel acted.
        const bool ordered = path == CheckoutPath || panelActs;
        QCOMPARE(orders.size(), ordered ? 1 : 0);
        // The order the panel placed is the one paid, and only once.
        QCOMPARE(created.size(), ordered && (path == CheckoutPath || !told.isFailure()) ? 1 : 0);
        // A checkout row is paid exactly when the panel acted. A purchase row is paid when the
        // order was found in the record, as the checkout then follows and succeeds; when the order
        // stays unknown no checkout is started.
        const bool panelPaid = path == CheckoutPath ? panelActs : !told.isFailure();
        QCOMPARE(demoBalance(), panelPaid ? 12800 - 1500 : 12800);
        QCOMPARE(paid.size(), panelPaid && !told.isFailure() ? 1 : 0);
        if (!paid.isEmpty())
            QCOMPARE(paid.first().at(0).toString(), orders.firstKey());
        QCOMPARE(store.outcomeUnsettled(), told.outcomeUnknown());
        // The rows that continue are the two where the record was readable but did not show the
        // change. With a known outcome there is nothing to settle, and with the record still
        // unreadable no later read could settle it.
        if (!told.outcomeUnknown() || !unreadable.isEmpty())
            return;

        // The panel can no longer act on it: the window reads by itself, and
        // a read that does not show it settles it as not made.
        passChangeTimeLimit();
        QTRY_VERIFY(!store.outcomeUnsettled());
        // Settling is quiet: the user was told once, and finding that nothing was made adds no
        // second failure. The request count below shows that the window only read.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(panel().requestsTo(path).size(), 1);
        // Redeemed again: one order paid, never two.
        QVERIFY(store.createBalanceOrder(1, 1));
        QTRY_COMPARE(paid.size(), 1);
        QVERIFY(settles(store));
        // One order in both rows, by different ways. After the lost purchase this is the first
        // order placed; after the lost checkout it is the order already waiting, paid now instead
        // of a second one.
        QCOMPARE(panel().store().orders.size(), 1);
        QCOMPARE(demoBalance(), 12800 - 1500);
    }

    // An order whose answer is lost while an older order of the same plan
    // is listed (unpaid and dearer, or of the same ask and paid): only an
    // order that was not there before, with the plan, quantity, coupon and
    // amount asked, is the one placed.
    void lostOrderBesideAnOlderOne_data()
    {
        // The older order's coupon decides how alike the two are. Without one it costs 15.00
        // against the 13.50 asked; with SAVE10 it matches the new ask in everything but its number
        // and its paid status.
        QTest::addColumn<QString>("olderCoupon");
        QTest::addColumn<bool>("panelActs");
        QTest::newRow("dearer older order, not placed") << QString() << false;
        QTest::newRow("same older order paid, not placed") << QStringLiteral("SAVE10") << false;
        QTest::newRow("dearer older order, placed") << QString() << true;
        QTest::newRow("same older order paid, placed") << QStringLiteral("SAVE10") << true;
    }

    void lostOrderBesideAnOlderOne()
    {
        QFETCH(QString, olderCoupon);
        QFETCH(bool, panelActs);
        StoreHandler store;
        QSignalSpy created(&store, &StoreHandler::orderCreated);
        QSignalSpy failed(&store, &StoreHandler::operationFailed);
        // Placed with its answer intact, so the store and the panel both know this order before
        // the loss is set up.
        QVERIFY(store.createOrder(1, 1, 1, olderCoupon));
        QVERIFY(settles(store));
        const QString older = firstArgument(created);
        QVERIFY(panel().store().orders.contains(older));
        // One of the same ask left unpaid would be paid instead of a new one.
        if (!olderCoupon.isEmpty())
            panel().store().orders[older].status = DevStore::Finished;
        created.clear();

        // 15.00 less SAVE10's 10 %: the amount asked.
        QVERIFY(store.preCreateOrder(1, 1, 1, QStringLiteral("SAVE10")));
        // The pre-order has to settle before the order goes out, because its amount of 13.50 is
        // what an order in the panel's record is compared with.
        QVERIFY(settles(store));
        QCOMPARE(store.calculatedAmount(), 13.5);
        // Set as late as this so that the fault hits the new order and not the older one.
        dropNextAnswer(PurchasePath, panelActs);
        QVERIFY(store.createOrder(1, 1, 1, QStringLiteral("SAVE10")));
        QVERIFY(settles(store));
        QCOMPARE(panel().store().orders.size(), panelActs ? 2 : 1);
        if (!panelActs) {
            QVERIFY(created.isEmpty());
            // The older order is listed for the same plan, yet it must not be reported as the one
            // just placed, even in the row where it matches in plan, quantity, coupon and amount.
            QCOMPARE(failureOf(failed), Failure(Code::OrderNotListedYet));
            passChangeTimeLimit();
            QTRY_VERIFY(!store.outcomeUnsettled());
            QCOMPARE(failed.size(), 1);
            // Checked once more after the later read, which sees the older order again and must
            // still not take it for the lost one.
            QVERIFY(created.isEmpty());
            return;
        }
        QVERIFY(failed.isEmpty());
        const QString placed = firstArgument(created);
        // In the row with equal orders nothing but the number differs, so this shows that the
        // store remembered which orders were there before.
        QVERIFY(placed != older);
        QCOMPARE(panel().store().orders.value(placed).coupon, QStringLiteral("SAVE10"));
        // The panel keeps hundredths: 1350 is the 13.50 of the pre-order.
        QCOMPARE(panel().store().orders.value(placed).amounts.value(QStringLiteral("amount")).toInt(), 1350);
    }

    // The rewards page's chain: the balance pays at once, or refuses.
    void balanceCheckout()
    {
        StoreHandler store;
        QSignalSpy completed(&store, &StoreHandler::balanceCheckoutCompleted);
        QSignalSpy failed(&store, &StoreHandler::operationFailed);
        connect(&store, &StoreHandler::orderCreated, &store,
                [&](const QString& number) { store.checkoutOrder(number); });
        QCOMPARE(demoBalance(), 12800);

        QVERIFY(store.createBalanceOrder(1, 1));
        QVERIFY(settles(store));
        QCOMPARE(completed.size(), 1);
        // A single order has been placed so far, so the last key is the number that the completed
        // checkout must name.
        QCOMPARE(completed.first().at(0).toString(), panel().store().orders.lastKey());
        QCOMPARE(demoBalance(), 12800 - 1500);
        QCOMPARE(panel().store().orders.last().status, int(DevStore::Finished));
        QCOMPARE(subscriptionsOfPlan(panel(), Demo, 1).size(), 1);

        // Pro Annual costs 199.00: more than is left.
        QVERIFY(store.createBalanceOrder(3, 1));
        QVERIFY(settles(store));
        // The refused payment adds no completion. Of the 128.00 there were 113.00 left, less than
        // the 199.00 asked, and the balance below is unchanged by the attempt.
        QCOMPARE(completed.size(), 1);
        QCOMPARE(failureOf(failed), Failure::fromPanel(QStringLiteral("Insufficient balance")));
        QCOMPARE(demoBalance(), 12800 - 1500);
    }
};

// The class is declared with Q_OBJECT in a source file and not in a header, so the moc output has
// to be included here, after the class it refers to.
NUVREL_TEST_MAIN(TestStoreOrders)
#include "tst_storeOrders.moc"
