// One purchase at a time: a press that finds one under way joins it (of the
// same screen, told all it is told, what it asked kept) or is told at once
// that another purchase is under way (of another screen), and nothing more
// reaches the panel. What a held change is matched by, told apart from the
// orders that look like it; and a held checkout whose order the panel no
// longer holds is settled as not made. An order kept unpaid is paid by the
// next press of its ask, of its account alone, whatever comes between, and
// dropped once the panel has closed it; one paid meanwhile is told paid.
#include "storeTestKit.h"
#include "testMain.h"

#include <QMetaProperty>
#include <QSignalSpy>

#include <memory>

using namespace StoreTest;

namespace {

using Code = Failure::Code;
const QString& ListPath = OrderListPath;
constexpr int PageMethod = 1;
constexpr int BalanceMethod = 6;
constexpr int ChangeTimeoutMs = 1500;

DevResponse unreadable()
{
    return DevResponse::text("<html>busy</html>", 503, "text/html");
}

// The orders of an answer (a list's, or one order's) reshaped as `reshape`
// says; an answer that holds none passes as it is.
DevResponse reshapedOrders(const DevResponse& answered, const std::function<void(QJsonObject&)>& reshape)
{
    QJsonObject envelope = QJsonDocument::fromJson(answered.body).object();
    if (envelope.value(QStringLiteral("msg")).toString() != QLatin1String("success"))
        return answered;
    QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
    if (data.contains(QStringLiteral("list"))) {
        QJsonArray list;
        for (const QJsonValue& value : data.value(QStringLiteral("list")).toArray()) {
            QJsonObject order = value.toObject();
            reshape(order);
            list.append(order);
        }
        data.insert(QStringLiteral("list"), list);
    } else {
        reshape(data);
    }
    envelope.insert(QStringLiteral("data"), data);
    DevResponse reshaped = answered;
    reshaped.body = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    return reshaped;
}

// An order as some panels give it: its plan named only in its nested
// subscription, no "subscribe_id" of its own.
void planInItsSubscriptionOnly(QJsonObject& order)
{
    order.insert(QStringLiteral("subscribe"),
                 QJsonObject{{QStringLiteral("id"), order.take(QStringLiteral("subscribe_id"))}});
}

// A price check that fails as the row says: a 500, a JSON cut short, a
// front's page.
DevResponse failedCheck(const QString& how)
{
    if (how == QLatin1String("a 500"))
        return DevResponse::text("Internal Server Error", 500);
    if (how == QLatin1String("a cut JSON"))
        return DevResponse::text("{\"msg\":\"success\",\"data\":{\"price\":900,\"amou", 200, "application/json");
    return DevResponse::frontPage(502);
}

// The ids each outcome signal carried, in order.
struct Told
{
    explicit Told(StoreHandler* store)
        : created(store, &StoreHandler::orderCreated),
          ready(store, &StoreHandler::checkoutReady),
          paid(store, &StoreHandler::balanceCheckoutCompleted),
          failed(store, &StoreHandler::operationFailed),
          settled(store, &StoreHandler::heldChangeSettled)
    {
    }

    static QList<int> ids(const QSignalSpy& spy, int argument)
    {
        QList<int> found;
        for (const QList<QVariant>& signal : spy)
            found.append(signal.at(argument).toInt());
        return found;
    }

    // The failures told to a press.
    QList<Failure> failuresOf(int id) const
    {
        QList<Failure> found;
        for (const QList<QVariant>& signal : failed) {
            if (signal.at(1).toInt() == id)
                found.append(failureOf(signal.at(0)));
        }
        return found;
    }

    QSignalSpy created;
    QSignalSpy ready;
    QSignalSpy paid;
    QSignalSpy failed;
    QSignalSpy settled;
};

} // namespace

class TestPurchaseChain : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;
    std::unique_ptr<StoreHandler> m_store;

    DevPanel& panel() { return *m_panel; }
    StoreHandler& store() { return *m_store; }
    PurchaseChain& chain() { return *store().purchaseChain(); }

    int ordersSent()
    {
        return int(panel().requestsTo(PurchasePath).size() + panel().requestsTo(RenewalPath).size());
    }

    // An order of the store (or a redemption) whose answer was lost after
    // the panel placed it, and whose orders could not be read after: held.
    // The purchase's id.
    int holdAnOrder(bool redemption = false)
    {
        panel().dropAfterActing(PurchasePath, 1);
        // The orders are noted before it goes out; the read after it fails.
        panel().injectFault(ListPath, unreadable(), 1);
        panel().deferFault(ListPath, 1);
        const int purchase = redemption ? store().redeem(1, 1) : store().purchase(1, 1, PageMethod);
        if (!QTest::qWaitFor([this] { return store().outcomeUnsettled() && !store().isLoading(); }, 10000))
            return 0;
        panel().clearFaults();
        return chain().stepName() == QLatin1String("unknown") ? purchase : 0;
    }

    // The same, then found by the window's own read once the panel can no
    // longer act on it: placed and kept unpaid. Its number.
    QString keepAnOrder(bool redemption = false)
    {
        if (holdAnOrder(redemption) == 0)
            return QString();
        passChangeTimeLimit(2 * ChangeTimeoutMs + 1000);
        if (!QTest::qWaitFor([this] { return chain().stepName() == QLatin1String("unpaid"); }, 10000))
            return QString();
        return chain().failure() == Failure(Code::OrderKeptUnpaid) ? chain().orderNo() : QString();
    }

    void newStore()
    {
        m_store = std::make_unique<StoreHandler>();
        store().setChangeTimeout(ChangeTimeoutMs);
    }

    // What may come between: a sign-out and sign-in, or a quit and start.
    bool passBetween(const QString& between)
    {
        if (between == QLatin1String("nothing"))
            return true;
        signOut();
        if (between == QLatin1String("quit and start")) {
            m_store.reset();
            newStore();
        }
        return signIn() && loadStoreData(store());
    }

    // Presses the ask again and waits for what it comes to.
    int pressAgain(bool redemption, int method = PageMethod, const QString& coupon = QString())
    {
        const int press = redemption ? store().redeem(1, 1) : store().purchase(1, 1, method, coupon);
        if (!QTest::qWaitFor([this] { return !chain().busy() && !store().isLoading(); }, 10000))
            return 0;
        return press;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(startPanel(m_panel));
        QVERIFY(setUpdatePage(*m_panel, PublicSite + QStringLiteral("/")));
        QVERIFY(signIn());
        newStore();
        QVERIFY(loadStoreData(store()));
    }

    void cleanup()
    {
        panel().releaseHeldAnswers();
        panel().actOnWaitingRequests();
        signOut();
        m_store.reset();
        m_panel.reset();
    }

    // A press while a purchase is under way, of the same screen or another.
    void onePurchaseAtATime_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("sameScreen");
        for (const char* first : {"purchase", "redemption", "check"}) {
            QTest::addRow("%s, then the same screen", first) << QString::fromLatin1(first) << true;
            QTest::addRow("%s, then another screen", first) << QString::fromLatin1(first) << false;
        }
    }

    void onePurchaseAtATime()
    {
        QFETCH(QString, first);
        QFETCH(bool, sameScreen);
        const QString screen = first == "redemption" ? QStringLiteral("rewards") : QStringLiteral("store");
        const QString other = first == "redemption" ? QStringLiteral("store") : QStringLiteral("rewards");
        // A purchase that ended not knowing its order is followed on by the
        // check of it.
        QList<int> before;
        if (first == "check") {
            before.append(holdAnOrder());
            QVERIFY(before.first() != 0);
        }
        // The first press waits for the panel's answer.
        panel().holdAnswers(first == "check" ? ListPath : PurchasePath, 1);
        Told told(&store());
        const int one = first == "purchase"   ? store().purchase(1, 1, PageMethod)
                        : first == "redemption" ? store().redeem(1, 1)
                                                : store().checkAgain(false, screen);
        QVERIFY(one != 0);
        QTRY_COMPARE(panel().heldAnswerCount(), 1);
        QVERIFY(chain().busy());
        QCOMPARE(chain().screen(), screen);

        // Pressed again: a purchase of another plan, or a check that would
        // go on to pay what it finds.
        const QString pressing = sameScreen ? screen : other;
        const int two = pressing == QLatin1String("rewards") && first != "check" ? store().redeem(2, 1)
                        : first == "check"                                        ? store().checkAgain(true, pressing)
                                                                                  : store().purchase(2, 1, PageMethod);
        QVERIFY(two != 0 && two != one);
        if (!sameScreen) {
            QCOMPARE(told.failuresOf(two), QList<Failure>{Failure(Code::AnotherPurchaseUnderWay)});
            QVERIFY(!chain().presses().contains(two));
        } else {
            QVERIFY(told.failuresOf(two).isEmpty());
        }
        // Followed by every press it serves (one that ended not knowing
        // its order too), and told to those that wait on it.
        QList<int> tellsTo{one};
        if (sameScreen)
            tellsTo.append(two);
        QVariantList presses;
        for (const int id : before + tellsTo)
            presses.append(id);
        QCOMPARE(chain().presses(), presses);
        QVERIFY(chain().busy());

        panel().releaseHeldAnswers();
        QTRY_VERIFY_WITH_TIMEOUT(!chain().busy() && !store().isLoading(), 10000);
        // One change at the panel: the first press's. The order found by a
        // check goes on to its page only when the same screen asked so.
        QCOMPARE(ordersSent(), 1);
        QCOMPARE(panel().store().orders.size(), 1);
        QCOMPARE(panel().store().orders.first().planId, 1);
        if (first == "redemption") {
            QCOMPARE(Told::ids(told.paid, 1), tellsTo);
            QCOMPARE(chain().stepName(), QStringLiteral("paid"));
            QCOMPARE(balanceOf(panel(), Demo), Balance - PlanPrice);
        } else if (first == "purchase" || sameScreen) {
            QCOMPARE(Told::ids(told.ready, 1), tellsTo);
            QCOMPARE(chain().stepName(), QStringLiteral("paying"));
            QCOMPARE(int(panel().requestsTo(CheckoutPath).size()), 1);
        } else {
            // A check that only reads: the order is kept for the next purchase.
            QCOMPARE(told.failuresOf(one), QList<Failure>{Failure(Code::OrderKeptUnpaid)});
            QCOMPARE(chain().stepName(), QStringLiteral("unpaid"));
            QVERIFY(panel().requestsTo(CheckoutPath).isEmpty());
        }
    }

    // The window reads a held change by itself while a press comes: the
    // press waits on that read and is told what it found; a check that asks
    // to pay goes on to the payment page.
    void aPressDuringTheWindowsOwnRead()
    {
        const int purchase = holdAnOrder();
        QVERIFY(purchase != 0);
        panel().holdAnswers(ListPath, 1);
        passChangeTimeLimit(2 * ChangeTimeoutMs + 1000);
        QTRY_COMPARE(panel().heldAnswerCount(), 1);
        QVERIFY(store().heldChange().value(QStringLiteral("checking")).toBool());
        QVERIFY(!chain().busy());
        Told told(&store());
        const int press = store().checkAgain(true, QStringLiteral("store"));
        QVERIFY(press != 0);
        QCOMPARE(chain().stepName(), QStringLiteral("checking"));
        panel().releaseHeldAnswers();
        QTRY_COMPARE(told.ready.size(), 1);
        QCOMPARE(Told::ids(told.ready, 1), QList<int>{press});
        QCOMPARE(Told::ids(told.created, 2), QList<int>{press});
        QCOMPARE(chain().presses(), (QVariantList{purchase, press}));
        // The window's own read was the press's: nothing told to nobody.
        QVERIFY(told.settled.isEmpty());
        QCOMPARE(int(panel().requestsTo(ListPath).size()), 3);
        QCOMPARE(ordersSent(), 1);
    }

    // The window's own read settles the change a purchase ended not knowing:
    // the chain shows what is so now, the order named.
    void theWindowsOwnReadMovesThePurchaseOn()
    {
        QVERIFY(holdAnOrder() != 0);
        const QVariantList presses = chain().presses();
        passChangeTimeLimit(2 * ChangeTimeoutMs + 1000);
        QTRY_COMPARE(chain().stepName(), QStringLiteral("unpaid"));
        QCOMPARE(chain().presses(), presses);
        QCOMPARE(chain().orderNo(), panel().store().orders.firstKey());
        QCOMPARE(chain().failure(), Failure(Code::OrderKeptUnpaid));
        // Bought again, the same order is paid.
        QSignalSpy ready(&store(), &StoreHandler::checkoutReady);
        QVERIFY(store().purchase(1, 1, PageMethod) != 0);
        QTRY_COMPARE(ready.size(), 1);
        QCOMPARE(ordersSent(), 1);
    }

    // Orders that look like the one whose answer was lost, and the rules
    // that tell them apart: an order is the one placed only when it was not
    // listed before (on the list as the panel gives it, paid and finished
    // ones included), with the payment method, coupon (in any case) and
    // amount asked.
    void matchingRules_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("placed");
        QTest::newRow("a finished order of the same ask listed before") << "finished before" << false;
        QTest::newRow("a look-alike of another payment method meanwhile") << "other method" << false;
        QTest::newRow("a look-alike of another coupon at the same amount") << "other coupon" << false;
        QTest::newRow("the coupon listed in another case than typed") << "coupon case" << true;
        QTest::newRow("the plan listed only in the order's subscription") << "plan nested" << true;
    }

    void matchingRules()
    {
        QFETCH(QString, row);
        QFETCH(bool, placed);
        const QString coupon = row == "coupon case" ? QStringLiteral("save10") : QString();
        panel().store().couponPercent.insert(QStringLiteral("save10"), 10);
        panel().store().couponPercent.insert(QStringLiteral("OTHER"), 0);
        const QJsonObject asked = panel().store().price(1, 1, PageMethod, coupon, nullptr);
        // An order like the one asked, but for what differs.
        const auto lookAlike = [&](int method, const QString& itsCoupon, int status) {
            QJsonObject amounts = asked;
            amounts.insert(QStringLiteral("coupon"), itsCoupon);
            DevStore::Order& order = panel().store().addOrder(Demo.toLower(), 1, 1, method, itsCoupon, 0, amounts);
            order.status = status;
        };
        if (row == "finished before")
            lookAlike(PageMethod, QString(), DevStore::Finished);
        const int before = int(panel().store().orders.size());

        if (placed) {
            panel().dropAfterActing(PurchasePath, 1);
            // The panel keeps the coupon in its own case, or names the plan
            // in the order's subscription alone.
            panel().reshapeAnswers(ListPath, [row](const DevResponse& answered) {
                if (row == "plan nested")
                    return reshapedOrders(answered, planInItsSubscriptionOnly);
                DevResponse listed = answered;
                listed.body.replace("\"save10\"", "\"SAVE10\"");
                return listed;
            });
        } else {
            DevResponse dropped;
            dropped.dropConnection = true;
            panel().injectFault(PurchasePath, dropped, 1);
            // The look-alike shows after the note, before the read.
            panel().holdAnswers(ListPath, 1);
        }
        Told told(&store());
        QVERIFY(store().purchase(1, 1, PageMethod, coupon) != 0);
        if (!placed) {
            QTRY_COMPARE(panel().heldAnswerCount(), 1);
            if (row != "finished before")
                lookAlike(row == "other method" ? 2 : PageMethod,
                          row == "other coupon" ? QStringLiteral("OTHER") : QString(), DevStore::Pending);
            panel().releaseHeldAnswers();
            QTRY_VERIFY(store().outcomeUnsettled() && !store().isLoading());
            // Once the panel can no longer act on it, a read that does not
            // find it settles it as not made.
            passChangeTimeLimit(2 * ChangeTimeoutMs + 1000);
            QTRY_COMPARE(told.settled.size(), 1);
            QCOMPARE(failureOf(told.settled), Failure(Code::ConnectionDropped));
            QVERIFY(told.ready.isEmpty());
            QCOMPARE(int(panel().store().orders.size()), before + (row == "finished before" ? 0 : 1));
            return;
        }
        QTRY_COMPARE(told.ready.size(), 1);
        QVERIFY(told.failed.isEmpty());
        QCOMPARE(ordersSent(), 1);
        QCOMPARE(int(panel().store().orders.size()), 1);
        QVERIFY(!store().outcomeUnsettled());
    }

    // A checkout whose outcome is not known, of an order the panel then no
    // longer holds: the read is told "Order does not exist", which settles
    // it as not made, so the plan may be bought again.
    void aHeldCheckoutOfAnOrderGone_data()
    {
        QTest::addColumn<bool>("fromBalance");
        QTest::newRow("a payment page's, checked again") << false;
        QTest::newRow("the balance's, read by the window") << true;
    }

    void aHeldCheckoutOfAnOrderGone()
    {
        QFETCH(bool, fromBalance);
        // An order left unpaid; its checkout's answer is lost before the
        // panel acts, and its order cannot be read after.
        const QString placedNo = unpaidOrder(panel(), fromBalance ? BalanceMethod : PageMethod);
        DevResponse dropped;
        dropped.dropConnection = true;
        panel().injectFault(CheckoutPath, dropped, 1);
        panel().injectFault(DetailPath, unreadable(), 1);
        QVERIFY(store().checkoutOrder(placedNo));
        QTRY_VERIFY(store().outcomeUnsettled() && !store().isLoading());
        panel().clearFaults();
        panel().store().orders.remove(placedNo);

        Told told(&store());
        int checked = 0;
        if (fromBalance)
            passChangeTimeLimit(2 * ChangeTimeoutMs + 1000);
        else
            QVERIFY((checked = store().checkAgain(false, QStringLiteral("store"))) != 0);
        // Told to the press that waited on it, or as the window's own.
        QTRY_VERIFY(!told.settled.isEmpty());
        QCOMPARE(Told::ids(told.settled, 1), QList<int>{fromBalance ? 0 : checked});
        const Failure gone = failureOf(told.settled);
        QCOMPARE(gone, Failure::fromPanel(QStringLiteral("Order does not exist")));
        QCOMPARE(gone.key(), QStringLiteral("error_order_not_found"));
        QVERIFY(!gone.outcomeUnknown());
        QVERIFY(!store().outcomeUnsettled());
        QCOMPARE(chain().stepName(), QStringLiteral("failed"));

        // Offered again: a new order, paid.
        QSignalSpy ready(&store(), &StoreHandler::checkoutReady);
        QSignalSpy paid(&store(), &StoreHandler::balanceCheckoutCompleted);
        QVERIFY(fromBalance ? store().redeem(1, 1) != 0 : store().purchase(1, 1, PageMethod) != 0);
        QTRY_COMPARE((fromBalance ? paid : ready).size(), 1);
        QCOMPARE(ordersSent(), 1);
        QCOMPARE(int(panel().store().orders.size()), 1);
        QVERIFY(!panel().store().orders.contains(placedNo));
    }

    // An order found placed and kept unpaid ("buying the same plan again
    // pays this same order"), of a purchase or a redemption; what the panel
    // does with it meanwhile and what comes between; then the same ask is
    // pressed again. Kept as it is, that order is paid, after a sign-out
    // or a start too; closed, failed or gone, nothing was paid, and one new
    // order is; at a price changed since, it is left as it is and one new
    // order at the price now asked is paid, whether the order is kept in
    // the session or found on the orders list; paid elsewhere, the press is
    // told it was paid; refused for a balance too small, it stays kept for
    // the next Redeem.
    void aKeptOrder_data()
    {
        QTest::addColumn<bool>("redemption");
        QTest::addColumn<QString>("panelDoes");
        QTest::addColumn<QString>("between");
        const auto row = [](bool redemption, const char* does, const char* between) {
            QTest::addRow("%s, %s, %s", redemption ? "redemption" : "purchase", does, between)
                << redemption << QString::fromLatin1(does) << QString::fromLatin1(between);
        };
        for (const bool redemption : {false, true}) {
            for (const char* between : {"nothing", "sign-out and sign-in", "quit and start"}) {
                row(redemption, "nothing", between);
                row(redemption, "changes the price", between);
            }
            row(redemption, redemption ? "fails it" : "closes it", "nothing");
            row(redemption, "marks it paid", "nothing");
        }
        row(false, "removes it", "nothing");
        row(false, "closes it", "quit and start");
        row(true, "lowers the balance", "nothing");
    }

    void aKeptOrder()
    {
        QFETCH(bool, redemption);
        QFETCH(QString, panelDoes);
        QFETCH(QString, between);
        const QString kept = keepAnOrder(redemption);
        QVERIFY(!kept.isEmpty());
        QCOMPARE(ordersSent(), 1);
        if (panelDoes == "closes it" || panelDoes == "fails it")
            panel().store().orders[kept].status = panelDoes == "closes it" ? DevStore::Closed : DevStore::Failed;
        else if (panelDoes == "removes it")
            panel().store().orders.remove(kept);
        else if (panelDoes == "marks it paid")
            panel().setOrderStatus(kept, DevStore::Paid);
        else if (panelDoes == "lowers the balance")
            panel().account(Demo)->user.insert(QStringLiteral("balance"), double(PlanPrice - 1));
        const qint64 price = panelDoes == "changes the price" ? PlanPrice + 600 : PlanPrice;
        panel().store().setUnitPrice(1, price);
        QVERIFY(passBetween(between));
        const qint64 balance = balanceOf(panel(), Demo);

        Told told(&store());
        const int press = pressAgain(redemption);
        QVERIFY(press != 0);
        const QList<int> toPress{press};
        if (panelDoes == "marks it paid") {
            // Told paid, as a check finds one: nothing ordered or paid again.
            QCOMPARE(chain().stepName(), QStringLiteral("paid"));
            QCOMPARE(Told::ids(told.paid, 1), toPress);
            QCOMPARE(firstArgument(told.paid), kept);
            QVERIFY(told.failed.isEmpty() && told.ready.isEmpty());
            QCOMPARE(ordersSent(), 1);
            QCOMPARE(balanceOf(panel(), Demo), balance);
            return;
        }
        if (panelDoes == "lowers the balance") {
            // Refused for the balance: told so, and the order stays kept.
            QCOMPARE(told.failuresOf(press),
                     QList<Failure>{Failure::fromPanel(QStringLiteral("Insufficient balance"))});
            QCOMPARE(firstArgument(told.created), kept);
            panel().account(Demo)->user.insert(QStringLiteral("balance"), double(Balance));
            told.created.clear();
            QVERIFY(pressAgain(redemption) != 0);
            QCOMPARE(firstArgument(told.created), kept);
            QCOMPARE(chain().stepName(), QStringLiteral("paid"));
            QCOMPARE(ordersSent(), 1);
            QCOMPARE(balanceOf(panel(), Demo), Balance - PlanPrice);
            return;
        }
        // Paid, never refused: the kept order, or one new order, at the
        // price asked now, in the stead of one the panel no longer lets pay
        // or that asks another price.
        const bool anew = panelDoes != "nothing";
        QVERIFY2(told.failed.isEmpty(), qPrintable(failureOf(told.failed).logText()));
        QCOMPARE(Told::ids(redemption ? told.paid : told.ready, 1), toPress);
        QCOMPARE(chain().stepName(), redemption ? QStringLiteral("paid") : QStringLiteral("paying"));
        QCOMPARE(ordersSent(), anew ? 2 : 1);
        const QString paidNo = chain().orderNo();
        QCOMPARE(paidNo == kept, !anew);
        QVERIFY(panel().store().orders.contains(paidNo));
        QCOMPARE(panel().store().orders.value(paidNo).status,
                 int(redemption ? DevStore::Finished : DevStore::Pending));
        QCOMPARE(panel().store().orders.value(paidNo).amounts.value(QStringLiteral("amount")).toDouble(),
                 double(price));
        QCOMPARE(told.created.first().at(1).toDouble(), double(price) / 100.0);
        QCOMPARE(balanceOf(panel(), Demo), redemption ? balance - price : balance);
        if (panelDoes == "changes the price")
            QCOMPARE(panel().store().orders.value(kept).status, int(DevStore::Pending));
    }

    // An order kept unpaid is paid only by its own ask and account: a
    // purchase with another coupon (at the same amount) or another payment
    // method, in the same session or after a sign-in, places an order of
    // its own, and so does another account buying the same; the kept order
    // is still the one the same ask then pays.
    void aKeptOrderIsTheAsksOwn_data()
    {
        QTest::addColumn<QString>("differs");
        QTest::addColumn<QString>("between");
        for (const char* differs : {"coupon", "payment method"}) {
            for (const char* between : {"nothing", "sign-out and sign-in"})
                QTest::addRow("another %s, %s", differs, between) << differs << between;
        }
        QTest::newRow("another account") << "account" << "sign-out and sign-in";
    }

    void aKeptOrderIsTheAsksOwn()
    {
        QFETCH(QString, differs);
        QFETCH(QString, between);
        panel().store().couponPercent.insert(QStringLiteral("OTHER"), 0);
        const QString kept = keepAnOrder();
        QVERIFY(!kept.isEmpty());
        if (differs != "account")
            QVERIFY(passBetween(between));

        QSignalSpy created(&store(), &StoreHandler::orderCreated);
        if (differs == "account") {
            signOut();
            QVERIFY(signIn(Other, OtherPassword));
            QVERIFY(loadStoreData(store()));
        }
        QVERIFY(pressAgain(false, differs == "payment method" ? 2 : PageMethod,
                           differs == "coupon" ? QStringLiteral("OTHER") : QString())
                != 0);
        QCOMPARE(ordersSent(), 2);
        const QString placed = firstArgument(created);
        QVERIFY(placed != kept);
        QCOMPARE(panel().store().orders.value(placed).email, (differs == "account" ? Other : Demo).toLower());
        QCOMPARE(chain().stepName(), QStringLiteral("paying"));
        QCOMPARE(panel().store().orders.value(kept).status, int(DevStore::Pending));

        if (differs == "account")
            QVERIFY(passBetween(between));
        created.clear();
        QVERIFY(pressAgain(false) != 0);
        QCOMPARE(firstArgument(created), kept);
        QCOMPARE(ordersSent(), 2);
    }

    // An order whose answer was lost, which the panel closes (or fails)
    // before the read: not found, it was not made; never told paid. The
    // plan is offered again, and pressed it places one new order.
    void aLostOrderClosedBeforeItsRead_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("closed") << int(DevStore::Closed);
        QTest::newRow("failed") << int(DevStore::Failed);
    }

    void aLostOrderClosedBeforeItsRead()
    {
        QFETCH(int, status);
        QVERIFY(holdAnOrder() != 0);
        const QString lost = panel().store().orders.firstKey();
        panel().store().orders[lost].status = status;
        Told told(&store());
        passChangeTimeLimit(2 * ChangeTimeoutMs + 1000);
        QTRY_COMPARE_WITH_TIMEOUT(told.settled.size(), 1, 10000);
        QCOMPARE(failureOf(told.settled), Failure(Code::ConnectionDropped));
        QCOMPARE(chain().stepName(), QStringLiteral("failed"));
        QVERIFY(told.paid.isEmpty() && told.created.isEmpty());
        QVERIFY(!store().outcomeUnsettled());

        QVERIFY(pressAgain(false) != 0);
        QCOMPARE(told.ready.size(), 1);
        QVERIFY(firstArgument(told.created) != lost);
        QCOMPARE(ordersSent(), 2);
        QCOMPARE(panel().store().orders.value(lost).status, status);
    }

    // The plan's price changed, and the price check then fails (a 500, a
    // cut JSON, a front's page): nothing is priced for the ask, whatever an
    // earlier check found. A press checks the price itself and, finding
    // none, leaves an order kept unpaid (in the session, listed after a
    // start, or found by the read of a lost one, which the first press only
    // reads) and places one new order, whose amount is the panel's once
    // read, never the earlier check's.
    void aPressWhileThePriceCheckFails_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("check");
        for (const char* check : {"a 500", "a cut JSON", "a front's page"}) {
            QTest::addRow("an order kept, %s", check) << "kept" << check;
            QTest::addRow("no order kept, %s", check) << "none" << check;
        }
        QTest::newRow("an order listed after a start, a 500") << "listed" << "a 500";
        QTest::newRow("a lost order, a 500") << "lost" << "a 500";
    }

    void aPressWhileThePriceCheckFails()
    {
        QFETCH(QString, order);
        QFETCH(QString, check);
        constexpr qint64 NewPrice = 900;
        QString kept;
        if (order == "kept" || order == "listed") {
            kept = keepAnOrder();
            QVERIFY(!kept.isEmpty());
            QVERIFY(passBetween(order == "listed" ? QStringLiteral("quit and start") : QStringLiteral("nothing")));
        } else if (order == "lost") {
            QVERIFY(holdAnOrder() != 0);
            kept = panel().store().orders.firstKey();
        }
        // The sheet's check found the old price.
        QVERIFY(store().preCreateOrder(1, 1, PageMethod));
        QVERIFY(settles(store()));
        QCOMPARE(store().getPreOrder(1, 1, PageMethod, QString()).value(QStringLiteral("amount")).toDouble(),
                 PlanPrice / 100.0);
        panel().store().setUnitPrice(1, NewPrice);
        panel().injectFault(PrePath, failedCheck(check));
        QSignalSpy checkFailed(&store(), &StoreHandler::preOrderFailed);
        const QMetaProperty published =
            store().metaObject()->property(store().metaObject()->indexOfProperty("calculatedAmount"));
        QSignalSpy unpriced(&store(), published.notifySignal());
        QVERIFY(store().preCreateOrder(1, 1, PageMethod));
        QVERIFY(settles(store()));
        QCOMPARE(checkFailed.size(), 1);
        QVERIFY(store().getPreOrder(1, 1, PageMethod, QString()).isEmpty());
        QVERIFY(!store().getOrderPreview(1, 1, PageMethod).contains(QStringLiteral("amount")));
        QCOMPARE(store().calculatedAmount(), 0.0);
        // Told to what binds the published figure too.
        QCOMPARE(published.read(&store()).toDouble(), 0.0);
        QVERIFY(!unpriced.isEmpty());

        Told told(&store());
        if (order == "lost") {
            // Held: the press reads it, never prices or places anything.
            const qsizetype checksBefore = panel().requestsTo(PrePath).size();
            QVERIFY(pressAgain(false) != 0);
            QCOMPARE(chain().stepName(), QStringLiteral("unpaid"));
            QCOMPARE(chain().orderNo(), kept);
            QCOMPARE(panel().requestsTo(PrePath).size(), checksBefore);
            QCOMPARE(ordersSent(), 1);
            QVERIFY(panel().requestsTo(CheckoutPath).isEmpty());
            told.created.clear();
            told.failed.clear();
        }
        const qsizetype checks = panel().requestsTo(PrePath).size();
        const int press = pressAgain(false);
        QVERIFY(press != 0);
        QCOMPARE(panel().requestsTo(PrePath).size(), checks + 1);
        QVERIFY2(told.failed.isEmpty(), qPrintable(failureOf(told.failed).logText()));
        QCOMPARE(Told::ids(told.ready, 1), QList<int>{press});
        QCOMPARE(chain().stepName(), QStringLiteral("paying"));
        const QString placed = chain().orderNo();
        QVERIFY(!placed.isEmpty() && placed != kept);
        QCOMPARE(ordersSent(), kept.isEmpty() ? 1 : 2);
        for (const DevRequest& request : panel().requestsTo(CheckoutPath))
            QVERIFY(request.jsonBody().value(QStringLiteral("orderNo")).toString() != kept);
        if (!kept.isEmpty())
            QCOMPARE(panel().store().orders.value(kept).status, int(DevStore::Pending));
        QCOMPARE(panel().store().orders.value(placed).amounts.value(QStringLiteral("amount")).toDouble(),
                 double(NewPrice));
        // Placed at no price known: told so, then the panel's own amount.
        QCOMPARE(told.created.first().at(1).toDouble(), -1.0);
        QTRY_COMPARE(chain().amount(), NewPrice / 100.0);
    }

    // An order kept unpaid whose plan the panel names only in its nested
    // subscription is still its ask's: listed when the next order is about
    // to go out (after a start), or read after its checkout's answer was
    // lost; the next press pays it, placing none.
    void aKeptOrderNamingItsPlanInItsSubscription_data()
    {
        QTest::addColumn<bool>("checkoutLost");
        QTest::newRow("listed after a start") << false;
        QTest::newRow("read after its checkout's answer was lost") << true;
    }

    void aKeptOrderNamingItsPlanInItsSubscription()
    {
        QFETCH(bool, checkoutLost);
        QString kept;
        if (checkoutLost) {
            kept = unpaidOrder(panel(), PageMethod);
            panel().dropAfterActing(CheckoutPath, 1);
        } else {
            kept = keepAnOrder();
            QVERIFY(!kept.isEmpty());
            QVERIFY(passBetween(QStringLiteral("quit and start")));
        }
        for (const QString& path : {ListPath, DetailPath})
            panel().reshapeAnswers(path, [](const DevResponse& answered) {
                return reshapedOrders(answered, planInItsSubscriptionOnly);
            });
        if (checkoutLost) {
            QSignalSpy failed(&store(), &StoreHandler::operationFailed);
            QVERIFY(store().checkoutOrder(kept));
            QTRY_VERIFY(!failed.isEmpty() && !store().isLoading());
            QCOMPARE(failureOf(failed), Failure(Code::PaymentPageLost));
        }
        const int sentBefore = ordersSent();
        Told told(&store());
        QVERIFY(pressAgain(false) != 0);
        QVERIFY(told.failed.isEmpty());
        QCOMPARE(firstArgument(told.created), kept);
        QCOMPARE(chain().stepName(), QStringLiteral("paying"));
        QCOMPARE(ordersSent(), sentBefore);
    }

    // An order whose answer was lost, asked at no price known (its check
    // failed), and listed without an amount that can be read: found, and
    // kept without an amount, never at 0; the payment shows what the
    // panel's order holds once read.
    void aLostOrderListedWithoutAReadableAmount_data()
    {
        QTest::addColumn<QJsonValue>("amount");
        QTest::newRow("no amount") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("words") << QJsonValue(QStringLiteral("abc"));
        QTest::newRow("negative") << QJsonValue(-5);
    }

    void aLostOrderListedWithoutAReadableAmount()
    {
        QFETCH(QJsonValue, amount);
        panel().injectFault(PrePath, failedCheck(QStringLiteral("a 500")));
        panel().dropAfterActing(PurchasePath, 1);
        panel().reshapeAnswers(ListPath, [amount](const DevResponse& answered) {
            return reshapedOrders(answered, [amount](QJsonObject& order) {
                if (amount.isUndefined())
                    order.remove(QStringLiteral("amount"));
                else
                    order.insert(QStringLiteral("amount"), amount);
            });
        });
        Told told(&store());
        const int press = pressAgain(false);
        QVERIFY(press != 0);
        QCOMPARE(Told::ids(told.ready, 1), QList<int>{press});
        QCOMPARE(ordersSent(), 1);
        QCOMPARE(firstArgument(told.created), panel().store().orders.firstKey());
        QCOMPARE(told.created.first().at(1).toDouble(), -1.0);
        QTRY_COMPARE(chain().amount(), PlanPrice / 100.0);
    }
};

NUVREL_TEST_MAIN(TestPurchaseChain)
#include "tst_purchaseChain.moc"
