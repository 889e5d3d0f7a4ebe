// Every change the store makes × every answer it may get × whether the
// panel's record can be read afterwards. The panel holds the change at most
// once; the handler says what is so and offers the change again only when it
// is known not to be made. A lost answer is settled by what the panel holds:
// an order by the one not listed before it went out, a checkout or a
// redemption by the order's status; while that cannot be read, pressing the
// change again only reads.
#include "signalRecorder.h"
#include "storeTestKit.h"
#include "testMain.h"

#include <QSignalSpy>

#include <memory>

using namespace StoreTest;

namespace {

const QString& ListPath = OrderListPath;

using Code = Failure::Code;

bool isLost(const QString& answer)
{
    return answer != QLatin1String("read") && answer != QLatin1String("refused")
        && answer != QLatin1String("not sent");
}

} // namespace

class TestStoreOutcomes : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;

    DevPanel& panel() { return *m_panel; }

    qint64 demoBalance()
    {
        return balanceOf(panel(), Demo);
    }

    // Changes that reached the panel at path.
    int changesTo(const QString& path)
    {
        return int(panel().requestsTo(path).size());
    }

    // The answer of the next change to path, as the row says.
    void arm(StoreHandler& store, const QString& path, const QString& answer)
    {
        if (answer == "refused") {
            panel().injectFault(path, DevResponse::envelope(QStringLiteral("Plan sold out")), 1);
        } else if (answer == "dropped after acting") {
            panel().dropAfterActing(path, 1);
        } else if (answer == "cut 2xx") {
            DevResponse cut;
            cut.cutAt = 6;
            panel().loseAnswerAfterActing(path, cut, 1);
        } else if (answer.startsWith("gateway")) {
            const int status = answer.section(u' ', 1).toInt();
            panel().loseAnswerAfterActing(
                path, DevResponse::text("<html>" + QByteArray::number(status) + "</html>", status, "text/html"), 1);
        } else if (answer.startsWith("front")) {
            // A front's own 401 or 403, a page or JSON of its own, in place
            // of the panel's answer.
            const int status = answer.section(u' ', 1, 1).toInt();
            panel().loseAnswerAfterActing(
                path, answer.endsWith("JSON") ? DevResponse::frontJson(status, answer.contains("coded")) : DevResponse::frontPage(status), 1);
        } else if (answer == "200 of no words") {
            panel().loseAnswerAfterActing(path, DevResponse::envelope(QStringLiteral("\u200B\u200C\uFEFF")), 1);
        } else if (answer == "timed out after acting") {
            // The clock is what is tested: the panel acted, its answer never came.
            store.setChangeTimeout(1000);
            panel().holdAnswers(path, 1);
        }
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(startPanel(m_panel));
        QVERIFY(setUpdatePage(*m_panel, PublicSite + QStringLiteral("/")));
        QVERIFY(signIn());
    }

    void cleanup()
    {
        panel().releaseHeldAnswers();
        signOut();
        m_panel.reset();
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("rereadWorks");

        const QStringList answers{QStringLiteral("read"),          QStringLiteral("refused"),
                                  QStringLiteral("not sent"),      QStringLiteral("dropped after acting"),
                                  QStringLiteral("cut 2xx"),       QStringLiteral("gateway 502"),
                                  QStringLiteral("gateway 504"),   QStringLiteral("timed out after acting"),
                                  QStringLiteral("front 401 page"), QStringLiteral("front 403 JSON"),
                                  QStringLiteral("front 401 coded JSON"), QStringLiteral("front 403 coded JSON"),
                                  QStringLiteral("200 of no words")};
        for (const char* site : {"order", "page checkout", "balance checkout", "redemption", "coupon"}) {
            for (const QString& answer : answers) {
                for (const bool works : {true, false}) {
                    // Only a lost answer is re-read; a coupon check changes
                    // nothing and is never re-read.
                    if (!works && (!isLost(answer) || QLatin1String(site) == QLatin1String("coupon")))
                        continue;
                    QTest::addRow("%s, %s%s", site, qPrintable(answer), works ? "" : ", re-read fails")
                        << QString::fromLatin1(site) << answer << works;
                }
            }
        }
    }

    void outcomes()
    {
        QFETCH(QString, site);
        QFETCH(QString, answer);
        QFETCH(bool, rereadWorks);
        const bool lost = isLost(answer);
        const bool unsettled = lost && !rereadWorks;
        const DevResponse unreadable = DevResponse::text("<html>busy</html>", 503, "text/html");

        StoreHandler store;
        QVERIFY(loadStoreData(store));
        QSignalSpy created(&store, &StoreHandler::orderCreated);
        QSignalSpy ready(&store, &StoreHandler::checkoutReady);
        QSignalSpy paid(&store, &StoreHandler::balanceCheckoutCompleted);
        QSignalSpy failed(&store, &StoreHandler::operationFailed);
        QSignalSpy priced(&store, &StoreHandler::preOrderChanged);
        QSignalSpy notPriced(&store, &StoreHandler::preOrderFailed);

        // The coupon is checked as the drawer does; it places nothing.
        if (site == "coupon") {
            arm(store, PrePath, answer);
            if (answer == "not sent")
                panel().stopListening();
            QVERIFY(store.preCreateOrder(1, 1, 1, QStringLiteral("SAVE10")));
            QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading(), 10000);
            QCOMPARE(changesTo(PrePath), answer == "not sent" ? 0 : 1);
            QVERIFY(panel().store().orders.isEmpty());
            QCOMPARE(priced.size(), answer == "read" ? 1 : 0);
            QCOMPARE(notPriced.size(), answer == "read" ? 0 : 1);
            if (answer == "read")
                QCOMPARE(store.calculatedAmount(), 13.5);
            else if (answer == "refused")
                QCOMPARE(failureOf(notPriced), Failure::fromPanel(QStringLiteral("Plan sold out")));
            else
                QVERIFY(!failureOf(notPriced).panelText().contains(QLatin1String("<html")));
            QVERIFY(!store.outcomeUnsettled());
            return;
        }

        // The order of a checkout row is on the panel already, unpaid.
        const bool fromBalance = site == "balance checkout" || site == "redemption";
        const bool checkout = site.endsWith("checkout");
        const QString placed = checkout ? unpaidOrder(panel(), fromBalance ? 6 : 1) : QString();
        // Orders go on to their checkout as the window's do.
        connect(&store, &StoreHandler::orderCreated, &store,
                [&](const QString& number) { store.checkoutOrder(number); });

        const QString path = checkout ? CheckoutPath : PurchasePath;
        const QString record = checkout ? DetailPath : ListPath;
        arm(store, path, answer);
        // The orders are listed before an order goes out: that read is
        // answered, those after it follow the row.
        const bool listFirst = !checkout && (answer == "not sent" || !rereadWorks);
        if (listFirst)
            panel().holdAnswers(ListPath, 1);
        else if (!rereadWorks)
            panel().injectFault(record, unreadable);
        if (answer == "not sent" && checkout)
            panel().stopListening();
        panel().clearRequests();

        const auto change = [&] {
            if (checkout)
                return store.checkoutOrder(placed);
            return site == "redemption" ? store.createBalanceOrder(1, 1) : store.createOrder(1, 1, 1);
        };
        QVERIFY(change());
        if (listFirst) {
            QTRY_COMPARE(panel().heldAnswerCount(), 1);
            if (answer == "not sent")
                panel().stopListening();
            else
                panel().injectFault(record, unreadable);
            panel().releaseHeldAnswers();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading(), 10000);

        // What reached the panel and what it holds.
        QCOMPARE(changesTo(path), answer == "not sent" ? 0 : 1);
        const bool acted = answer == "read" || lost;
        const qsizetype orders = panel().store().orders.size();
        QCOMPARE(orders, checkout || acted ? 1 : 0);
        const bool paidByPanel = fromBalance && (checkout ? acted : acted && !unsettled);
        QCOMPARE(demoBalance(), paidByPanel ? Balance - PlanPrice : Balance);
        QCOMPARE(subscriptionsOfPlan(panel(), Demo, 1).size(), paidByPanel ? 1 : 0);

        // What the handler tells.
        const bool done = answer == "read" || (lost && rereadWorks);
        QCOMPARE(store.outcomeUnsettled(), unsettled);
        if (!checkout)
            QCOMPARE(created.size(), done ? 1 : 0);
        if (site == "page checkout") {
            QCOMPARE(ready.size(), answer == "read" ? 1 : 0);
            QCOMPARE(panel().store().orders.first().status, int(DevStore::Pending));
        } else if (site == "order") {
            // Paid on a page: the checkout of the order found goes out once.
            QCOMPARE(ready.size(), done ? 1 : 0);
        } else {
            QCOMPARE(paid.size(), done ? 1 : 0);
        }
        const Failure notSent = failureOf(failed);
        Failure told;
        if (answer == "refused")
            told = Failure::fromPanel(QStringLiteral("Plan sold out"));
        else if (answer == "not sent")
            told = notSent;
        else if (unsettled)
            told = Failure(checkout ? Code::PaymentOutcomeUnknown : Code::OrderOutcomeUnknown);
        else if (lost && site == "page checkout")
            told = Failure(Code::PaymentPageLost);
        QCOMPARE(failed.size(), told.isFailure() ? 1 : 0);
        QCOMPARE(failureOf(failed), told);
        QCOMPARE(told.outcomeUnknown(), unsettled);
        if (answer == "not sent") {
            // A failure of this program's own, never the platform's words.
            QVERIFY(notSent.isFailure());
            QVERIFY(notSent.code() != Code::PanelSaid);
            return;
        }

        // Known not paid (a page checkout whose answer was lost): the next
        // purchase of the same ask pays the same order, never a second.
        if (lost && rereadWorks && site == "page checkout") {
            created.clear();
            QVERIFY(store.createOrder(1, 1, 1));
            QTRY_COMPARE(created.size(), 1);
            QCOMPARE(firstArgument(created), placed);
            QTRY_VERIFY(!store.isLoading());
            QCOMPARE(changesTo(PurchasePath), 0);
            QCOMPARE(panel().store().orders.size(), 1);
        }
        if (!unsettled)
            return;

        // Held: pressing the change again only reads, and while the record
        // stays unreadable the outcome stays unknown.
        const int reads = changesTo(record);
        QVERIFY(change());
        QTRY_VERIFY(!store.isLoading());
        QCOMPARE(changesTo(record), reads + 1);
        QCOMPARE(changesTo(path), 1);
        QVERIFY(store.outcomeUnsettled());
        QCOMPARE(failed.size(), 2);
        QCOMPARE(failureOf(failed, failed.size() - 1), told);

        // Readable again: found once, settled, and nothing went out twice; an
        // order found unpaid goes on to its checkout, as the page asks.
        panel().clearFaults();
        QVERIFY(store.checkAgain(true));
        QTRY_VERIFY(!store.isLoading());
        QVERIFY(!store.outcomeUnsettled());
        QCOMPARE(changesTo(path), 1);
        QCOMPARE(panel().store().orders.size(), 1);
        if (site == "page checkout") {
            QCOMPARE(failureOf(failed, failed.size() - 1), Failure(Code::PaymentPageLost));
        } else if (site == "order") {
            QCOMPARE(created.size(), 1);
            QCOMPARE(firstArgument(created), panel().store().orders.firstKey());
            QTRY_COMPARE(ready.size(), 1);
        } else {
            QTRY_COMPARE(paid.size(), 1);
            QCOMPARE(demoBalance(), Balance - PlanPrice);
            QCOMPARE(subscriptionsOfPlan(panel(), Demo, 1).size(), 1);
        }
        QVERIFY(!store.checkAgain());
    }
};

NUVREL_TEST_MAIN(TestStoreOutcomes)
#include "tst_storeOutcomes.moc"
