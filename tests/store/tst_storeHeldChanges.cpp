// A change whose outcome is not known (an order, a checkout from a payment
// page or the balance, a redemption), whatever happens before the window
// learns it (nothing, a sign-out and sign-in, another account, a quit and
// start, sessions begun with the saved password alone) and however the panel answers (it acts only after the window gave
// up, its list lags once, a look-alike order shows on top, the re-read
// fails): after doing whatever the window then offers, the panel holds the
// change once, and the window said what is so.
#include "session/session.h"
#include "storeTestKit.h"
#include "testMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>

#include <memory>

using namespace StoreTest;

namespace {

const QString& ListPath = OrderListPath;

using Code = Failure::Code;
// The stand-in's payment methods: a payment page, and the balance.
constexpr int PageMethod = 1;
constexpr int BalanceMethod = 6;
// Long enough for the stand-in to answer a read on a busy machine, short
// enough that a slow front's wait ends soon.
constexpr int ChangeTimeoutMs = 1500;

DevResponse unreadable()
{
    return DevResponse::text("<html>busy</html>", 503, "text/html");
}

} // namespace

class TestStoreHeldChanges : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;
    std::unique_ptr<StoreHandler> m_store;
    QString m_records;

    DevPanel& panel() { return *m_panel; }
    StoreHandler& store() { return *m_store; }

    // The demo account's orders of the plan the rows buy.
    int ordersOfPlan(int planId = 1)
    {
        int count = 0;
        for (const DevStore::Order& order : std::as_const(panel().store().orders))
            count += order.email == Demo.toLower() && order.planId == planId;
        return count;
    }

    void newHandler()
    {
        m_store = std::make_unique<StoreHandler>();
        store().setChangeTimeout(ChangeTimeoutMs);
    }

    // The window starts again over the records left on disk.
    void startAgain()
    {
        UnsettledChanges::instance()->setFolder(m_records);
        newHandler();
    }

    // What the user presses for the change: an order paid on a page, or
    // one paid from the balance.
    int press(bool fromBalance)
    {
        return fromBalance ? store().redeem(1, 1) : store().purchase(1, 1, PageMethod);
    }

    // An order of the plan placed meanwhile elsewhere, like the one asked
    // (the same method) but for what differs, finished and listed above it.
    void placeLookAlike(const QString& differs, bool fromBalance)
    {
        const int method = fromBalance ? BalanceMethod : PageMethod;
        const QString coupon = differs == QLatin1String("coupon") ? QStringLiteral("SAVE10") : QString();
        QJsonObject amounts = panel().store().price(1, 1, method, coupon, nullptr);
        if (differs == QLatin1String("amount"))
            amounts.insert(QStringLiteral("amount"), PlanPrice + 100);
        // Within a rounding of the amount asked, but no amount in cents.
        if (differs == QLatin1String("fraction"))
            amounts.insert(QStringLiteral("amount"), PlanPrice + 0.4);
        DevStore::Order& order = panel().store().addOrder(Demo.toLower(), 1, 1, method, coupon, 0, amounts);
        order.status = DevStore::Finished;
    }

    void heldChange(const QString& site);

    // The rows of a change site: what happens between × how the panel answers.
    static void rowsOf(const char* site)
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<QString>("answer");
        for (const char* between : {"nothing", "sign-out and sign-in", "another account", "quit and start"}) {
            for (const char* answer : {"acts after the limit", "re-read lags once", "look-alike coupon on top",
                                       "look-alike amount on top", "look-alike fraction on top",
                                       "re-read fails"}) {
                // A checkout is read by its order's number: no look-alike.
                if (QByteArray(site).endsWith("checkout") && QByteArray(answer).startsWith("look-alike"))
                    continue;
                // How an amount is read does not depend on who reads it.
                if (QByteArray(answer) == "look-alike fraction on top" && QByteArray(between) != "nothing")
                    continue;
                // A payment page pays nothing by itself: an order still
                // unpaid after it is known unpaid at once (the store's
                // outcome tests); only an order that cannot be read leaves
                // it held.
                if (QByteArray(site) == "page checkout" && QByteArray(answer) != "re-read fails")
                    continue;
                QTest::addRow("%s, %s", between, answer) << between << answer;
            }
        }
        // Sessions begun with the saved password alone (no token stored)
        // keep the change, and the next such start reads it.
        const char* answer = QByteArray(site) == "page checkout" ? "re-read fails" : "acts after the limit";
        QTest::addRow("token-less starts, %s", answer) << QStringLiteral("token-less starts") << answer;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(startPanel(m_panel));
        m_records = freshRecords();
        QVERIFY(setUpdatePage(*m_panel, PublicSite + QStringLiteral("/")));
        QVERIFY(signIn());
        newHandler();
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

    // The program ends while an order is out (a slow front): the record
    // has no time it was given up at, so a read is taken to tell only once
    // two time limits have passed since it left. Whether the panel then
    // acts or not, the next start places one order at most.
    void quitWhileAnOrderIsOut_data()
    {
        QTest::addColumn<bool>("panelActs");
        QTest::newRow("the panel acts meanwhile") << true;
        QTest::newRow("the panel never acts") << false;
    }

    void quitWhileAnOrderIsOut()
    {
        QFETCH(bool, panelActs);
        panel().actLater(PurchasePath, 1);
        QVERIFY(store().purchase(1, 1, PageMethod) != 0);
        QTRY_COMPARE(panel().waitingRequestCount(), 1);
        QVERIFY(store().isLoading());
        signOut();
        m_store.reset();
        if (panelActs)
            QCOMPARE(panel().actOnWaitingRequests(), 1);

        startAgain();
        QSignalSpy settled(&store(), &StoreHandler::heldChangeSettled);
        QVERIFY(signIn());
        QVERIFY(store().outcomeUnsettled());
        QCOMPARE(store().heldChange().value(QStringLiteral("kind")).toString(), QStringLiteral("order"));
        if (panelActs) {
            QTRY_COMPARE(settled.size(), 1);
            QCOMPARE(settled.first().at(0).value<Failure>(), Failure(Code::OrderKeptUnpaid));
        } else {
            // Read at once, too soon to tell; once both limits have passed
            // the window reads again and it was not made.
            QTRY_COMPARE(store().heldChange().value(QStringLiteral("detailKey")).toString(),
                         Failure(Code::OrderNotListedYet).key());
            QVERIFY(settled.isEmpty());
            // One limit past its leaving is not enough: no read is due.
            passChangeTimeLimit(ChangeTimeoutMs);
            QVERIFY(!store().heldChange().value(QStringLiteral("checking")).toBool());
            QVERIFY(store().outcomeUnsettled());
            passChangeTimeLimit(2 * ChangeTimeoutMs);
            QTRY_COMPARE(settled.size(), 1);
            QCOMPARE(settled.first().at(0).value<Failure>(), Failure(Code::ConnectionDropped));
        }
        QVERIFY(!store().outcomeUnsettled());

        QSignalSpy ready(&store(), &StoreHandler::checkoutReady);
        QVERIFY(store().purchase(1, 1, PageMethod) != 0);
        QTRY_COMPARE(ready.size(), 1);
        QCOMPARE(ordersOfPlan(), 1);
        QCOMPARE(int(panel().requestsTo(PurchasePath).size()), panelActs ? 1 : 2);
    }

    // A change whose record cannot be kept is not sent: the press ends as
    // not sent, saying why, and nothing is held. So too in a session
    // restored with a token but no e-mail in the settings: there is no
    // account to keep it for.
    void whatCannotBeKeptIsNotSent_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("order") << "order";
        QTest::newRow("checkout") << "checkout";
        QTest::newRow("order, a session without an account") << "order without an account";
    }

    void whatCannotBeKeptIsNotSent()
    {
        QFETCH(QString, change);
        const bool order = change.startsWith("order");
        if (change == "order without an account") {
            QVERIFY(SignInKit::startsWithoutAccount(*auth()));
            QVERIFY(loadStoreData(store()));
        }
        // The checkout's order is on the panel already, unpaid.
        const QString orderNo = order ? QString() : unpaidOrder(panel(), PageMethod);
        // A file where the records' folder should be.
        if (change != "order without an account") {
            const QString blocked = QDir(m_records).filePath(QStringLiteral("file"));
            QFile file(blocked);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            UnsettledChanges::instance()->setFolder(QDir(blocked).filePath(QStringLiteral("unsettled")));
        }
        const QString path = order ? PurchasePath : CheckoutPath;
        const qsizetype sentBefore = panel().requestsTo(path).size();
        const int ordersBefore = ordersOfPlan();
        QSignalSpy failed(&store(), &StoreHandler::operationFailed);

        const int purchase = order ? store().purchase(1, 1, PageMethod) : int(store().checkoutOrder(orderNo));
        QVERIFY(purchase != 0);
        QTRY_COMPARE(failed.size(), 1);
        // Without an account, the words say so: signing in again names one.
        QCOMPARE(failed.first().at(0).value<Failure>(),
                 Failure(change == "order without an account" ? Code::SessionWithoutAccount : Code::ChangeNotKept));
        if (order)
            QCOMPARE(failed.first().at(1).toInt(), purchase);
        QVERIFY(!store().isLoading());
        QCOMPARE(panel().requestsTo(path).size(), sentBefore);
        QCOMPARE(ordersOfPlan(), ordersBefore);
        QVERIFY(!store().outcomeUnsettled());
    }

    // Records as the window wrote them before the store's held changes had
    // their one owner: an order whose answer was lost (the panel placed it,
    // unpaid; a finished order of the same ask was listed before it) and a
    // checkout from the balance (the panel paid it). A start reads both and
    // settles each by what it asked and what it noted; Purchase then pays
    // the order found, never placing a second one.
    void recordsWrittenBeforeAreRead()
    {
        const QJsonObject price = panel().store().price(1, 1, PageMethod, QString(), nullptr);
        const QString placed = panel().store().addOrder(Demo.toLower(), 1, 1, PageMethod, QString(), 0, price).orderNo;
        DevStore::Order& listedBefore = panel().store().addOrder(Demo.toLower(), 1, 1, PageMethod, QString(), 0, price);
        listedBefore.status = DevStore::Finished;
        const QJsonObject balancePrice = panel().store().price(1, 1, BalanceMethod, QString(), nullptr);
        DevStore::Order& redeemed =
            panel().store().addOrder(Demo.toLower(), 1, 1, BalanceMethod, QString(), 0, balancePrice);
        redeemed.status = DevStore::Paid;
        signOut();
        m_store.reset();

        // Given up on ten minutes ago, with a limit of 1.5 s: a read now tells.
        const qint64 sent = UnsettledChanges::instance()->now() - 600'000;
        const QByteArray written =
            QStringLiteral(
                R"({"changes":[{"abandonedAt":%1,"asked":{"amount":%5,"balance":false,"coupon":"",)"
                R"("name":"Basic","paymentId":1,"quantity":1,"renewalOf":0,"subscribeId":1,"unitTime":"Month"},)"
                R"("id":"5b0e4f7c-3a41-4d8e-9f0a-7c2d1e6b8a90","kind":"order","noted":{"orders":["%3"]},)"
                R"("sentAt":%2,"timeLimit":1500},)"
                R"({"abandonedAt":%1,"asked":{"amount":%6,"balance":true,"coupon":"","name":"Basic",)"
                R"("orderNo":"%4","paymentId":6,"quantity":1,"renewalOf":0,"subscribeId":1,"unitTime":"Month"},)"
                R"("id":"9d3c2b1a-6e5f-4a7b-8c9d-0e1f2a3b4c5d","kind":"checkout","noted":{},)"
                R"("sentAt":%2,"timeLimit":1500}]})")
                .arg(sent + 2000)
                .arg(sent)
                .arg(listedBefore.orderNo, redeemed.orderNo)
                .arg(qint64(price.value(QStringLiteral("amount")).toDouble()))
                .arg(qint64(balancePrice.value(QStringLiteral("amount")).toDouble()))
                .toUtf8();
        const QByteArray digest =
            QCryptographicHash::hash(Demo.trimmed().toLower().toUtf8(), QCryptographicHash::Sha256).toHex();
        QFile file(QDir(m_records).filePath(QString::fromLatin1(digest) + QStringLiteral(".json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(written) == written.size());
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        startAgain();
        QSignalSpy settled(&store(), &StoreHandler::heldChangeSettled);
        QVERIFY(signIn());
        QVERIFY(store().outcomeUnsettled());
        QCOMPARE(store().heldChange().value(QStringLiteral("kind")).toString(), QStringLiteral("order"));
        QCOMPARE(store().heldChange().value(QStringLiteral("planName")).toString(), QStringLiteral("Basic"));
        QTRY_COMPARE(settled.size(), 2);
        QVERIFY(!UnsettledChanges::instance()->earlierUnchecked());
        // Oldest first: the order found unpaid, then the checkout found paid.
        QCOMPARE(settled.at(0).at(0).value<Failure>(), Failure(Code::OrderKeptUnpaid));
        QCOMPARE(settled.at(1).at(0).value<Failure>(), Failure());
        QCOMPARE(settled.at(0).at(1).toInt(), 0);
        QVERIFY(!store().outcomeUnsettled());
        QVERIFY(store().heldChange().isEmpty());

        QVERIFY(loadStoreData(store()));
        QSignalSpy created(&store(), &StoreHandler::orderCreated);
        QSignalSpy ready(&store(), &StoreHandler::checkoutReady);
        QVERIFY(store().purchase(1, 1, PageMethod) != 0);
        QTRY_COMPARE(ready.size(), 1);
        QCOMPARE(firstArgument(created), placed);
        QVERIFY(panel().requestsTo(PurchasePath).isEmpty());
        QVERIFY(panel().requestsTo(CheckoutPath).size() == 1);
        QCOMPARE(int(panel().store().orders.size()), 3);
    }

    void order_data() { rowsOf("order"); }
    void order() { heldChange(QStringLiteral("order")); }
    void pageCheckout_data() { rowsOf("page checkout"); }
    void pageCheckout() { heldChange(QStringLiteral("page checkout")); }
    void balanceCheckout_data() { rowsOf("balance checkout"); }
    void balanceCheckout() { heldChange(QStringLiteral("balance checkout")); }
    void redemption_data() { rowsOf("redemption"); }
    void redemption() { heldChange(QStringLiteral("redemption")); }
};

void TestStoreHeldChanges::heldChange(const QString& site)
{
    QFETCH(QString, between);
    QFETCH(QString, answer);
    const bool fromBalance = site == "balance checkout" || site == "redemption";
    const bool checkout = site.endsWith("checkout");
    const QString path = checkout ? CheckoutPath : PurchasePath;
    const QString record = checkout ? DetailPath : ListPath;
    const bool lookAlike = answer.startsWith("look-alike");
    const bool tokenless = between == "token-less starts";
    if (tokenless) {
        QVERIFY(SignInKit::startsWithSavedPassword(*auth(), Demo, DemoPassword));
        QVERIFY(loadStoreData(store()));
    }

    QSignalSpy failed(&store(), &StoreHandler::operationFailed);
    // How the panel answers the change, and the window's first read.
    if (answer == "acts after the limit") {
        panel().actLater(path, 1);
    } else {
        if (lookAlike) {
            // Lost before the panel acted.
            DevResponse dropped;
            dropped.dropConnection = true;
            panel().injectFault(path, dropped, 1);
        } else {
            panel().dropAfterActing(path, 1);
        }
        if (answer == "re-read lags once") {
            // The orders noted before the order are listed as they are;
            // the first read after it leaves the newest out.
            auto reads = std::make_shared<int>(checkout ? 1 : 0);
            panel().reshapeAnswers(record, [reads](const DevResponse& answered) {
                if (++*reads == 1)
                    return answered;
                DevResponse lagging = answered;
                QJsonObject envelope = QJsonDocument::fromJson(answered.body).object();
                QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
                if (data.contains(QStringLiteral("list"))) {
                    QJsonArray list = data.value(QStringLiteral("list")).toArray();
                    if (!list.isEmpty())
                        list.removeFirst();
                    data.insert(QStringLiteral("list"), list);
                } else {
                    data.insert(QStringLiteral("status"), int(DevStore::Pending));
                }
                envelope.insert(QStringLiteral("data"), data);
                lagging.body = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
                return lagging;
            }, checkout ? 1 : 2);
        }
    }
    // The orders are noted before an order goes out: that read is
    // answered; what changes after it is what the re-read sees.
    const bool afterNote = !checkout && (answer == "re-read fails" || lookAlike);
    if (afterNote)
        panel().holdAnswers(ListPath, 1);
    else if (answer == "re-read fails")
        panel().injectFault(record, unreadable());
    const int purchase = press(fromBalance);
    QVERIFY(purchase != 0);
    if (afterNote) {
        QTRY_COMPARE(panel().heldAnswerCount(), 1);
        if (lookAlike)
            placeLookAlike(answer.section(u' ', 1, 1), fromBalance);
        else
            panel().injectFault(record, unreadable());
        panel().releaseHeldAnswers();
    }
    QTRY_VERIFY_WITH_TIMEOUT(store().outcomeUnsettled() && !store().isLoading(), 15000);

    // Never told as failed: not known, with what the read found.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().at(1).toInt(), purchase);
    const Failure told = failureOf(failed);
    QVERIFY2(told.outcomeUnknown(), qPrintable(told.logText()));
    if (answer == "re-read fails")
        QCOMPARE(told, Failure(checkout ? Code::PaymentOutcomeUnknown : Code::OrderOutcomeUnknown));
    else
        QCOMPARE(told, Failure(checkout ? Code::PaymentNotSettledYet : Code::OrderNotListedYet));
    QCOMPARE(store().heldChange().value(QStringLiteral("kind")).toString(),
             checkout ? QStringLiteral("checkout") : QStringLiteral("order"));
    QCOMPARE(store().heldChange().value(QStringLiteral("redemption")).toBool(), fromBalance);
    QCOMPARE(store().heldChange().value(QStringLiteral("detailKey")).toString(), told.key());
    // Pressed again, it only reads (a list that lagged once would show
    // it then).
    if (answer != "re-read lags once") {
        const int asks = int(panel().requestsTo(path).size());
        QVERIFY(press(fromBalance) != 0);
        QTRY_VERIFY(!store().isLoading());
        QVERIFY(store().outcomeUnsettled());
        QCOMPARE(int(panel().requestsTo(path).size()), asks);
    }

    // The slow front acts now, after the window gave up.
    if (answer == "acts after the limit")
        QCOMPARE(panel().actOnWaitingRequests(), 1);
    panel().clearFaults();

    auto settled = std::make_unique<QSignalSpy>(&store(), &StoreHandler::heldChangeSettled);
    if (between == "sign-out and sign-in" || between == "another account") {
        signOut();
        QVERIFY(!store().outcomeUnsettled());
        if (between == "another account") {
            // Another account never sees it, and is not held by it.
            QVERIFY(signIn(Other, OtherPassword));
            QVERIFY(!store().outcomeUnsettled());
            QVERIFY(store().heldChange().isEmpty());
            signOut();
        }
        QVERIFY(signIn());
    } else if (between == "quit and start" || tokenless) {
        signOut();
        m_store.reset();
        UnsettledChanges::instance()->setFolder(m_records);
        newHandler();
        settled = std::make_unique<QSignalSpy>(&store(), &StoreHandler::heldChangeSettled);
        QVERIFY(tokenless ? SignInKit::startsWithSavedPassword(*auth(), Demo, DemoPassword) : signIn());
    }
    // Held from the start, before anything is offered; read at once
    // after a sign-in, else once its time has come.
    if (between != "nothing")
        QVERIFY(store().outcomeUnsettled());
    else
        passChangeTimeLimit();
    QTRY_VERIFY_WITH_TIMEOUT(!settled->isEmpty() || (!store().heldChange().value("checking").toBool()
                                                    && store().heldChange().value("detailKey").toString()
                                                        == QLatin1String("error_order_not_listed_yet")),
                             10000);
    if (settled->isEmpty()) {
        // Read too soon after the sign-in to tell it was not made.
        QVERIFY(lookAlike);
        QVERIFY(store().outcomeUnsettled());
        passChangeTimeLimit();
        QTRY_VERIFY(!settled->isEmpty());
    }
    QVERIFY(!store().outcomeUnsettled());
    QVERIFY(store().heldChange().isEmpty());
    QCOMPARE(settled->first().at(1).toInt(), 0);
    const Failure found = settled->first().at(0).value<Failure>();

    // What the window says the panel holds.
    Failure expected;
    if (lookAlike)
        expected = Failure(Code::ConnectionDropped);
    else if (!checkout)
        expected = Failure(Code::OrderKeptUnpaid);
    else if (site == "page checkout")
        expected = Failure(Code::PaymentPageLost);
    QCOMPARE(found, expected);
    if (found.isFailure()) {
        // Offered again: pressed, it places or pays one order.
        QSignalSpy created(&store(), &StoreHandler::orderCreated);
        QSignalSpy ready(&store(), &StoreHandler::checkoutReady);
        QSignalSpy paid(&store(), &StoreHandler::balanceCheckoutCompleted);
        const int again = press(fromBalance);
        QVERIFY(again != 0);
        if (fromBalance)
            QTRY_COMPARE(paid.size(), 1);
        else
            QTRY_COMPARE(ready.size(), 1);
        QCOMPARE(created.first().at(2).toInt(), again);
    }
    QVERIFY(settles(store()));

    // The panel holds the change once: one order (besides a look-alike),
    // paid from the balance once, each order and checkout sent once.
    QCOMPARE(ordersOfPlan(), 1 + (lookAlike ? 1 : 0));
    QCOMPARE(balanceOf(panel(), Demo), fromBalance ? Balance - PlanPrice : Balance);
    QCOMPARE(int(panel().requestsTo(PurchasePath).size()) + int(panel().requestsTo(RenewalPath).size()),
             lookAlike ? 2 : 1);
    if (fromBalance)
        QCOMPARE(int(panel().requestsTo(CheckoutPath).size()), 1);
    QVERIFY(!store().outcomeUnsettled());
}

NUVREL_TEST_MAIN(TestStoreHeldChanges)
#include "tst_storeHeldChanges.moc"
