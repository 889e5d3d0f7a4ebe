// The store against a careless or hostile panel: a catalogue far past its
// cap, plans and previews whose amounts cannot be right, and previews asked
// for faster than the panel answers them.
#include "apiEndpoints.h"
#include "signalRecorder.h"
#include "storeTestKit.h"
#include "testMain.h"
#include "testUtils.h"

#include <memory>

using namespace StoreTest;

namespace {

QJsonObject plan(int id, const QJsonValue& unitPrice)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), QStringLiteral("Plan %1").arg(id)},
                       {QStringLiteral("unit_price"), unitPrice},
                       {QStringLiteral("unit_time"), QStringLiteral("Month")}};
}

DevResponse catalogue(const QJsonArray& plans)
{
    return DevResponse::success(QJsonObject{{QStringLiteral("list"), plans}});
}

DevResponse preview(const QJsonValue& amount, bool held = false)
{
    DevResponse response =
        DevResponse::success(QJsonObject{{QStringLiteral("price"), 1500}, {QStringLiteral("amount"), amount}});
    response.held = held;
    return response;
}

} // namespace

class TestStoreBounds : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;

    DevPanel& panel() { return *m_panel; }

private Q_SLOTS:
    void init() { QVERIFY(startPanel(m_panel)); }

    void cleanup()
    {
        signOut();
        m_panel.reset();
    }

    // 5,000 plans: the first of them, up to the cap, are the catalogue.
    void catalogueStopsAtItsCap()
    {
        QJsonArray plans;
        for (int id = 1; id <= 5000; ++id)
            plans.append(plan(id, 1500));
        panel().injectFault(CataloguePath, catalogue(plans));
        QVERIFY(signIn());
        StoreHandler store;
        QVERIFY(loadStoreData(store));
        QCOMPARE(store.subscriptionNames().size(), API::MaxPlans);
        QCOMPARE(store.getSubscription(0).value(QStringLiteral("id")).toInt(), 1);
        QCOMPARE(store.getSubscription(int(API::MaxPlans) - 1).value(QStringLiteral("id")).toInt(), int(API::MaxPlans));
    }

    // A catalogue past what a page of plans can be (a panel sending its
    // whole list) fails before it is read: the plans shown stay.
    void anOversizedCatalogueIsRefused()
    {
        QVERIFY(signIn());
        StoreHandler store;
        QVERIFY(loadStoreData(store));
        const QStringList shown = store.subscriptionNames();
        QVERIFY(!shown.isEmpty());

        QJsonArray plans;
        QJsonObject padded = plan(1, 1500);
        padded.insert(QStringLiteral("description"), QString(4000, u'd'));
        for (int id = 1; id <= 1200; ++id) {
            padded.insert(QStringLiteral("id"), id);
            plans.append(padded);
        }
        const DevResponse whole = catalogue(plans);
        QVERIFY(whole.body.size() > ApiEndpoints::maxReplyBytes(QUrl(ApiEndpoints::Subscribe::List)));
        panel().injectFault(CataloguePath, whole);
        QSignalSpy failed(&store, &StoreHandler::operationFailed);
        QSignalSpy changed(&store, &StoreHandler::subscriptionsChanged);
        QVERIFY(loadStoreData(store, true));
        QCOMPARE(panel().requestsTo(CataloguePath).size(), 2);
        QCOMPARE(failed.size(), 1);
        QVERIFY(changed.isEmpty());
        QCOMPARE(store.subscriptionNames(), shown);
    }

    // A plan whose price cannot be right is left out, never shown at a
    // wrapped or made-up price; the rest stay, and the store says why one
    // is missing once the list has changed.
    void malformedPlansAreLeftOut_data()
    {
        QTest::addColumn<QJsonValue>("unitPrice");
        QTest::newRow("20 digits") << QJsonValue(99999999999999999999.0);
        QTest::newRow("negative") << QJsonValue(-1500);
        QTest::newRow("past the largest") << QJsonValue(API::MaxAmountCents * 10);
        QTest::newRow("string NaN") << QJsonValue(QStringLiteral("NaN"));
        QTest::newRow("words") << QJsonValue(QStringLiteral("free"));
    }

    void malformedPlansAreLeftOut()
    {
        QFETCH(QJsonValue, unitPrice);
        panel().injectFault(CataloguePath, catalogue({plan(1, 1500), plan(2, unitPrice), plan(3, 2990)}));
        QVERIFY(signIn());
        StoreHandler store;
        SignalRecorder recorder(&store);
        QSignalSpy failed(&store, &StoreHandler::operationFailed);
        QVERIFY(loadStoreData(store));
        QCOMPARE(store.subscriptionNames(), (QStringList{QStringLiteral("Plan 1"), QStringLiteral("Plan 3")}));
        QCOMPARE(store.getSubscription(1).value(QStringLiteral("unit_price")).toDouble(), 29.9);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failureOf(failed), Failure(Failure::Code::MalformedAmount));
        const QStringList order = recorder.only({QStringLiteral("subscriptionsChanged"),
                                                 QStringLiteral("operationFailed")});
        QCOMPARE(order, (QStringList{QStringLiteral("subscriptionsChanged"), QStringLiteral("operationFailed")}));

        // The blocking fetch tells it the same way.
        failed.clear();
        store.setClock([] { return QDateTime::currentMSecsSinceEpoch() + 3600 * 1000; });
        QVERIFY(store.fetchSubscriptions());
        QVERIFY(settles(store));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(store.subscriptionNames().size(), 2);
    }

    // A pre-order or a preview whose amount cannot be right: the drawer
    // says so, and no price of it is kept.
    void malformedPreviewsAreRefused()
    {
        QVERIFY(signIn());
        StoreHandler store;
        QVERIFY(loadStoreData(store));
        QSignalSpy failed(&store, &StoreHandler::preOrderFailed);
        panel().injectFault(PrePath, preview(99999999999999999999.0));
        QVERIFY(store.preCreateOrder(1, 1, 1));
        QVERIFY(settles(store));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failureOf(failed), Failure(Failure::Code::MalformedAmount));
        QCOMPARE(store.calculatedAmount(), 0.0);
        const QVariantMap failedPreview{{QStringLiteral("failed"), true}};
        QCOMPARE(store.getOrderPreview(1, 1, 1), failedPreview);

        QVERIFY(store.fetchOrderPreview(1, 3, 1));
        QTRY_COMPARE(panel().requestsTo(PrePath).size(), 2);
        // Answered and dropped, as failed: asked again, it goes out again.
        QTRY_COMPARE(store.getOrderPreview(1, 3, 1), failedPreview);
        QVERIFY(store.fetchOrderPreview(1, 3, 1));
        QVERIFY(store.getOrderPreview(1, 3, 1).isEmpty());
        QTRY_COMPARE(panel().requestsTo(PrePath).size(), 3);
        QTRY_COMPARE(store.getOrderPreview(1, 3, 1), failedPreview);
        QCOMPARE(failed.size(), 1);
    }

    // Previews go a few at a time, each as the one before it is answered;
    // asks past the waiting room drop the oldest still waiting.
    void previewsGoAFewAtATime()
    {
        QVERIFY(signIn());
        StoreHandler store;
        QVERIFY(loadStoreData(store));
        panel().clearRequests();
        panel().injectFault(PrePath, preview(1400, true));
        const int asked = 4 + 40;
        for (int quantity = 1; quantity <= asked; ++quantity)
            QVERIFY(store.fetchOrderPreview(1, quantity, 1));
        QTRY_COMPARE(panel().requestsTo(PrePath).size(), 4);
        // Held: nothing more goes out until an answer comes.
        QVERIFY(passAMoment(panel().baseUrl()));
        QCOMPARE(panel().requestsTo(PrePath).size(), 4);
        panel().releaseHeldAnswers();
        QTRY_COMPARE(panel().requestsTo(PrePath).size(), 8);
        QVERIFY(passAMoment(panel().baseUrl()));
        QCOMPARE(panel().requestsTo(PrePath).size(), 8);

        panel().clearFaults();
        panel().injectFault(PrePath, preview(1400));
        panel().releaseHeldAnswers();
        // The first 4 went at once; of the 40 that waited, the 8 oldest
        // made room for the newest.
        QTRY_VERIFY(!store.getOrderPreview(1, asked, 1).isEmpty());
        QTRY_COMPARE(panel().requestsTo(PrePath).size(), 4 + 32);
        QVERIFY(!store.getOrderPreview(1, 1, 1).isEmpty());
        QVERIFY(store.getOrderPreview(1, 5, 1).isEmpty());
        QVERIFY(!store.getOrderPreview(1, 4 + 8 + 1, 1).isEmpty());

        // A dropped one asked again goes out.
        QVERIFY(store.fetchOrderPreview(1, 5, 1));
        QTRY_VERIFY(!store.getOrderPreview(1, 5, 1).isEmpty());
    }

    // A sign-in change forgets what waited: the new session's previews
    // are not held up by the old one's.
    void signInChangeDropsWaitingPreviews()
    {
        QVERIFY(signIn());
        StoreHandler store;
        QVERIFY(loadStoreData(store));
        panel().injectFault(PrePath, preview(1400, true));
        for (int quantity = 1; quantity <= 10; ++quantity)
            QVERIFY(store.fetchOrderPreview(1, quantity, 1));
        QTRY_COMPARE(panel().requestsTo(PrePath).size(), 4);
        QVERIFY(signIn(Other, OtherPassword));
        QVERIFY(loadStoreData(store));
        panel().clearFaults();
        panel().clearRequests();
        QVERIFY(store.fetchOrderPreview(1, 1, 1));
        QTRY_VERIFY(!store.getOrderPreview(1, 1, 1).isEmpty());
        const int handled = handledRequests(PrePath);
        panel().releaseHeldAnswers();
        QTRY_COMPARE(handledRequests(PrePath), handled + 4);
        QVERIFY(passAMoment(panel().baseUrl()));
        QCOMPARE(panel().requestsTo(PrePath).size(), 1);
    }
};

NUVREL_TEST_MAIN(TestStoreBounds)
#include "tst_storeBounds.moc"
