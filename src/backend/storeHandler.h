#pragma once

#include "api.h"
#include "network/failure.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QUrl;

namespace PanelCall {
struct Answer;
struct Call;
}

// The store: the site's currency symbol, the plan catalogue and the payment
// methods (cached, dropped on every sign-in change), price previews, orders
// (new or renewal), their checkout and the status of the order being paid.
// Published to QML as `store`.
//
// Money arrives from the panel in cents and is divided by 100 only when it
// is handed to QML; payment-method fees and discount factors pass unchanged.
//
// Every call is sent without waiting; its answer comes to a continuation,
// and never one of a session before the current one.
//
// A purchase (an order and its checkout, from a payment page or the balance)
// runs as one chain here; every signal of it carries the purchase's id, so a
// page follows only the purchases it started.
//
// A change whose answer was lost (an order, a checkout) is kept on disk for
// the account (UnsettledChanges) until what the panel holds settles it: the
// order that was not listed before with what was asked, the order's status.
// Until then, across sign-outs and restarts, the order or checkout it would
// repeat is held, and the pages offer to check again instead; a read taken
// before the panel can no longer act on the request settles it only by
// finding it.
class StoreHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QStringList subscriptionNames READ subscriptionNames NOTIFY subscriptionsChanged)
    Q_PROPERTY(QStringList paymentMethodNames READ paymentMethodNames NOTIFY paymentMethodsChanged)
    Q_PROPERTY(bool hasSiteConfig READ hasSiteConfig NOTIFY siteConfigChanged)
    Q_PROPERTY(bool hasStoreSubscriptions READ hasStoreSubscriptions NOTIFY subscriptionsChanged)
    Q_PROPERTY(bool hasPaymentMethods READ hasPaymentMethods NOTIFY paymentMethodsChanged)
    Q_PROPERTY(bool hasStoreData READ hasStoreData NOTIFY storeDataChanged)
    Q_PROPERTY(bool subscriptionsUnavailable READ subscriptionsUnavailable NOTIFY availabilityChanged)
    Q_PROPERTY(bool paymentMethodsUnavailable READ paymentMethodsUnavailable NOTIFY availabilityChanged)
    Q_PROPERTY(bool hasBalancePaymentMethod READ hasBalancePaymentMethod NOTIFY paymentMethodsChanged)
    Q_PROPERTY(double calculatedAmount READ calculatedAmount NOTIFY preOrderChanged)
    Q_PROPERTY(double calculatedPrice READ calculatedPrice NOTIFY preOrderChanged)
    Q_PROPERTY(double couponDiscount READ couponDiscount NOTIFY preOrderChanged)
    Q_PROPERTY(QString currencySymbol READ currencySymbol NOTIFY siteConfigChanged)
    Q_PROPERTY(int orderPreviewRevision READ orderPreviewRevision NOTIFY orderPreviewChanged)
    Q_PROPERTY(bool outcomeUnsettled READ outcomeUnsettled NOTIFY outcomeUnsettledChanged)
    Q_PROPERTY(QVariantMap heldChange READ heldChange NOTIFY outcomeUnsettledChanged)

public:
    // An order's state as the panel numbers it; any other number is unknown.
    enum OrderState { OrderUnknown = 0, OrderPending = 1, OrderPaid = 2, OrderClosed = 3, OrderFailed = 4,
                      OrderFinished = 5 };
    Q_ENUM(OrderState)

    // Milliseconds since the epoch.
    using Clock = std::function<qint64()>;

    explicit StoreHandler(QObject* parent = nullptr);
    ~StoreHandler() override;

    static StoreHandler* getInstance();

    // Replaces the clock behind the cache ages and the renewal choice, so
    // tests can move time; an empty function restores the system clock.
    void setClock(Clock clock);
    // The longest a price check, an order or a checkout may take, in
    // milliseconds; 0 for the request layer's own limit.
    void setChangeTimeout(int milliseconds) { m_changeTimeout = milliseconds; }

    bool isLoading() const { return m_loading; }
    QStringList subscriptionNames() const;
    QStringList paymentMethodNames() const;
    bool hasSiteConfig() const { return siteConfigFetchedAt > 0; }
    bool hasStoreSubscriptions() const { return subscriptionsFetchedAt > 0; }
    bool hasPaymentMethods() const { return paymentMethodsFetchedAt > 0; }
    bool hasStoreData() const;
    // The last request for the list failed and none of this sign-in is held:
    // the pages say so and offer to ask again. A list never asked for, or on
    // its way, is not unavailable; one held stays shown through a failed
    // refresh.
    bool subscriptionsUnavailable() const { return catalogueState.unavailable(); }
    bool paymentMethodsUnavailable() const { return paymentMethodsState.unavailable(); }
    bool hasBalancePaymentMethod() const { return balancePaymentMethodId != 0; }
    double calculatedAmount() const;
    double calculatedPrice() const;
    double couponDiscount() const;
    QString currencySymbol() const { return m_currencySymbol; }
    int orderPreviewRevision() const { return m_orderPreviewRevision; }
    // An order or checkout of this account whose outcome is not known: the
    // change it would repeat is held.
    bool outcomeUnsettled() const;
    // The oldest such change, named for the pages: "kind" ("order" or
    // "checkout"), "redemption" (paid from the balance), "planName",
    // "unitTime", "quantity", "amount" (units; -1 unknown), "sentAt" (ms since the epoch),
    // "orderNo", "checking" (a read of it is on its way) and "detailKey"
    // (what the last read found, a failure's key; empty before any). Empty
    // when none.
    QVariantMap heldChange() const;
    static OrderState orderState(int status);

Q_SIGNALS:
    void isLoadingChanged();
    void siteConfigChanged();
    void subscriptionsChanged();
    void paymentMethodsChanged();
    void storeDataChanged();
    void availabilityChanged();
    void preOrderChanged();
    void orderPreviewChanged();
    void preOrderFailed(const Failure& failure);
    void outcomeUnsettledChanged();
    // The purchase's id comes last in each of its signals; 0 for a failure
    // of no purchase (a load).
    // The amount is the order's in units, when known; else -1.
    void orderCreated(const QString& orderNo, double amount, int purchase);
    void checkoutReady(const QString& checkoutUrl, int purchase);
    // The order is paid (from the balance, or found paid by a check).
    void balanceCheckoutCompleted(const QString& orderNo, int purchase);
    // The state is an OrderState: any number the panel gives but those is
    // OrderUnknown.
    void orderStatusUpdated(const QString& orderNo, int state);
    void orderStatusFailed(const QString& orderNo, const Failure& failure);
    void operationFailed(const Failure& failure, int purchase);
    // A read settled the held change: paid (no failure), not made, or
    // placed and kept unpaid; under the id of the check that read it, 0 for
    // the window's own read (at a sign-in, a start, once it fell due).
    void heldChangeSettled(const Failure& told, int purchase);

public Q_SLOTS:
    bool fetchSiteConfig();
    bool fetchSubscriptions();
    bool fetchPaymentMethods();
    bool ensureSiteConfig();
    bool ensureStoreData();
    bool refreshStoreData();
    bool preCreateOrder(int subscribeId, int quantity, int paymentId, const QString& coupon = QString());
    // A purchase: the order (or the one of the same ask kept unpaid), then
    // its checkout. Its id, or 0 when nothing was started (told).
    int purchase(int subscribeId, int quantity, int paymentId, const QString& coupon = QString());
    // The same, paid from the balance.
    int redeem(int subscribeId, int quantity);
    // The steps alone: an order, or a checkout, told under an id of its own.
    bool createOrder(int subscribeId, int quantity, int paymentId, const QString& coupon = QString());
    bool createBalanceOrder(int subscribeId, int quantity);
    bool checkoutOrder(const QString& orderNo);
    // Asks the panel what the held change came to; never sends it again.
    // What it finds comes under the id given back (0: nothing is held). With
    // `proceed`, an order found unpaid goes on to its checkout as the
    // purchase that placed it would; else it is kept for the next purchase
    // of the same ask.
    int checkAgain(bool proceed = false);
    bool fetchOrderStatus(const QString& orderNo);
    void cancelOrderStatusPolling();
    QVariantMap getSubscription(int index) const;
    QVariantMap getPaymentMethod(int index) const;
    bool fetchOrderPreview(int subscribeId, int quantity, int paymentId);
    QVariantMap getOrderPreview(int subscribeId, int quantity, int paymentId) const;

private:
    // The requests of one store-data load share the count of requests
    // still to answer.
    struct LoadTicket
    {
        std::shared_ptr<int> pending;
    };

    // The two per-user lists of a load, which share the retry rules.
    enum class UserList { Catalogue, PaymentMethods };

    // What this sign-in had of a list: one arrived; the last request failed.
    struct ListState
    {
        bool held = false;
        bool failed = false;
        bool unavailable() const { return failed && !held; }
    };

    // An order as asked: what the order it places must carry.
    struct OrderAsk
    {
        int subscribeId = 0;
        int quantity = 0;
        int paymentId = 0;
        QString coupon;
        // In cents, when the pre-order priced this very ask.
        std::optional<qint64> amount;
        // Paid from the balance (a redemption).
        bool balance = false;

        bool sameAs(const OrderAsk& other) const;
        QJsonObject toJson() const;
        static OrderAsk fromJson(const QJsonObject& asked);
    };
    // An order placed and known unpaid (its checkout was not made): the next
    // purchase of the same ask pays it.
    struct HeldOrder
    {
        OrderAsk ask;
        QString orderNo;
        // In cents.
        std::optional<qint64> amount;
    };
    // The purchase a chain step belongs to; whether the chain goes on from
    // the order to its checkout; and whether it placed the order itself (an
    // order found is then told as placed, else kept for the next purchase).
    struct Chain
    {
        int purchase = 0;
        bool proceeds = false;
        bool placing = false;
    };
    // A pre-order as asked, numbered to tell the newest.
    struct PreOrderAsk
    {
        int subscribeId = 0;
        int quantity = 0;
        int paymentId = 0;
        QString coupon;
        int request = 0;
        int previewSerial = 0;
    };

    bool loadStoreData(bool force);
    bool fetchSiteConfig(bool force);
    bool fetchSubscriptions(bool force);
    bool fetchPaymentMethods(bool force);
    bool isCacheFresh(qint64 stamp, qint64 maxAgeMs) const;
    bool siteConfigIsFresh() const;
    bool catalogueIsFresh() const;
    bool paymentMethodsAreFresh() const;
    void setLoading(bool loading);
    void invalidateUserCache();
    qint64 now() const;

    void sendPreOrder(const PreOrderAsk& ask);
    static Failure preOrderFailure(const PreOrderAsk& ask, const PanelCall::Answer& answer);
    void settlePreOrder(const PreOrderAsk& ask, const PanelCall::Answer& answer);
    void setOrderInFlight(bool inFlight);
    void publishUnsettled();
    void resolveRenewalUserSubscribeId(int subscribeId, std::function<void(std::optional<int>, const Failure&)> done);
    int placeOrder(OrderAsk ask, Chain chain);
    // The order once its amount is known (or could not be): the renewal it
    // is, the orders before it, then the order.
    void placePriced(const OrderAsk& ask, Chain chain);
    int orderFromBalance(int subscribeId, int quantity, Chain chain);
    void sendOrder(const OrderAsk& ask, int renewalOf, const QStringList& listedBefore, Chain chain);
    // `asked` is the order's record: what was asked, its amount and name.
    void orderPlaced(const QString& orderNo, const QJsonObject& asked, Chain chain);
    PanelCall::Call changeOf(const QUrl& url, const QByteArray& body) const;
    qint64 changeTimeLimit() const;
    // What a record names for the pages: the plan's name and its price.
    void describe(QJsonObject& asked, int subscribeId, int quantity) const;
    // The first page of the orders, as the panel lists them; nothing when
    // they cannot be read.
    void readRecentOrders(std::function<void(const std::optional<QJsonArray>&, const PanelCall::Answer&)> done);
    void sendCheckout(const QString& orderNo, const QJsonObject& described, Chain chain);
    void checkoutAnswered(const QString& orderNo, const API::CheckoutResponse& response, int purchase);
    void readOrder(const QString& orderNo, std::function<void(const std::optional<API::OrderDetail>&)> done);

    // Held changes: reading the panel about them.
    bool isOwnRecord(const QString& id) const;
    void followRecords();
    void checkNextRecord();
    void checkRecord(const QString& id, Chain chain);
    void settleOrderRecord(const QString& id, const std::optional<QJsonArray>& orders, qint64 readStartedAt);
    void settleCheckoutRecord(const QString& id, const std::optional<API::OrderDetail>& order,
                              qint64 readStartedAt);
    void endCheck(const std::optional<Failure>& told, Chain chain);

    void requestSiteConfig(const LoadTicket& load);
    // Gives the failure, or nothing when the settings arrived.
    void sendSiteConfigRequest(std::function<void(const std::optional<Failure>&)> done);
    void requestUserList(UserList list, const LoadTicket& load);
    // `done` learns whether the list arrived.
    bool fetchUserList(UserList list, bool force, std::function<void(bool)> done = {});
    QUrl userListUrl(UserList list) const;
    bool userListIsFresh(UserList list) const;
    // Keeps the list when the panel gave it; leftOut tells whether plans of
    // it were left out as malformed.
    bool storeUserList(UserList list, const PanelCall::Answer& answer, bool& leftOut);
    // The list's change, then the failure of the plans left out.
    void emitUserListChanged(UserList list, bool leftOut);
    // Records how the last request for a list ended.
    void noteUserListOutcome(UserList list, bool arrived);
    void completeLoadStep(const LoadTicket& load);
    void failLoadStep(const LoadTicket& load, const Failure& failure);
    void applySiteConfig(const API::SiteConfig& config);
    // The plans with a malformed price are left out: how many.
    qsizetype applyCatalogue(const std::vector<API::Subscribe>& plans);
    void applyPaymentMethods(const std::vector<API::PaymentMethod>& methods);

    QString orderPreviewKey(int subscribeId, int quantity, int paymentId) const;
    QByteArray buildOrderRequestBody(int subscribeId, int quantity, int paymentId,
                                     const QString& coupon) const;
    QByteArray buildRenewalOrderRequestBody(int userSubscribeId, int quantity, int paymentId,
                                            const QString& coupon) const;
    // Marks a new preview request for key; its reply may fill the cache
    // only while no newer request for the key came.
    int startPreviewRequest(const QString& key);
    bool previewRequestIsCurrent(const QString& key, int serial) const;
    void storeOrderPreview(const QString& key, const API::PreOrderData& preview);
    // A preview asked for by the page, waiting for room among those in flight.
    struct PreviewAsk
    {
        int subscribeId = 0;
        int quantity = 0;
        int paymentId = 0;
    };
    void sendWaitingPreviews();
    void sendPreview(const PreviewAsk& ask);

    bool m_loading = false;
    QString m_currencySymbol = QStringLiteral("$");
    std::vector<API::Subscribe> storeSubscriptions;
    std::vector<API::PaymentMethod> paymentMethods;
    std::vector<int> paymentMethodIds;
    int balancePaymentMethodId = 0;
    API::PreOrderData currentPreOrder;
    // What the current pre-order priced: plan, quantity, method and coupon.
    QString currentPreOrderAsk;
    QHash<QString, API::PreOrderData> orderPreviewCache;
    bool orderStatusInFlight = false;
    QString pollingOrderNo;
    bool storeDataLoading = false;
    bool orderInFlight = false;
    bool checkoutInFlight = false;
    std::optional<HeldOrder> heldOrder;
    int m_purchaseSerial = 0;
    // The purchase whose order or checkout is on its way.
    Chain m_chain;
    // The record being read, and the purchase its outcome is told to.
    QString m_checking;
    Chain m_checkChain;
    // Records of this sign-in not read yet, oldest first.
    QStringList m_unchecked;
    QString m_recordsAccount;
    // What the last read of a held record found: a failure's key.
    QString m_heldDetailKey;
    QVariantMap m_publishedHeld;
    // Previews in flight or waiting, by key.
    QSet<QString> pendingOrderPreviewKeys;
    std::deque<PreviewAsk> waitingPreviews;
    int previewsInFlight = 0;
    int m_orderPreviewRevision = 0;
    qint64 siteConfigFetchedAt = 0;
    qint64 subscriptionsFetchedAt = 0;
    qint64 paymentMethodsFetchedAt = 0;
    QString subscriptionsLanguage;
    ListState catalogueState;
    ListState paymentMethodsState;

    // The newest preview request per key (previews and coupon-less
    // pre-orders), numbered from previewRequestCounter.
    QHash<QString, int> latestPreviewRequest;
    int previewRequestCounter = 0;
    // The newest pre-order; an older one that answers later is not current.
    int preOrderRequestCounter = 0;
    Clock m_clock;
    int m_changeTimeout = 0;
};
