#pragma once

#include "api.h"
#include "backend/purchaseChain.h"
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
// methods (cached, dropped on every sign-in change), price previews and the
// status of the order being paid; the purchase itself (an order and its
// checkout, from a payment page or the balance) runs in its chain
// (PurchaseChain), one at a time, and its order and checkout are kept, sent
// and read as the store's held changes (HeldPurchases). Published to QML as
// `store`, the chain's state as `store.purchaseChain`.
//
// Money arrives from the panel in cents and is divided by 100 only when it
// is handed to QML; payment-method fees and discount factors pass unchanged.
//
// Every call is sent without waiting; its answer comes to a continuation,
// and never one of a session before the current one.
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
    // The pre-order held: it also goes when a check of its ask fails, which
    // is not an answer, so they follow each change of it.
    Q_PROPERTY(double calculatedAmount READ calculatedAmount NOTIFY preOrderRevisionChanged)
    Q_PROPERTY(double calculatedPrice READ calculatedPrice NOTIFY preOrderRevisionChanged)
    Q_PROPERTY(double couponDiscount READ couponDiscount NOTIFY preOrderRevisionChanged)
    Q_PROPERTY(QString currencySymbol READ currencySymbol NOTIFY siteConfigChanged)
    Q_PROPERTY(int orderPreviewRevision READ orderPreviewRevision NOTIFY orderPreviewChanged)
    Q_PROPERTY(int preOrderRevision READ preOrderRevision NOTIFY preOrderRevisionChanged)
    Q_PROPERTY(bool outcomeUnsettled READ outcomeUnsettled NOTIFY outcomeUnsettledChanged)
    Q_PROPERTY(QVariantMap heldChange READ heldChange NOTIFY outcomeUnsettledChanged)
    // What the purchase under way, or the last one, has come to.
    Q_PROPERTY(PurchaseChain* purchaseChain READ purchaseChain CONSTANT)

public:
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
    void setChangeTimeout(int milliseconds);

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
    // The figures of the pre-order held, in units: the last check that
    // answered, unless a later check of its ask failed (0 when none).
    double calculatedAmount() const;
    double calculatedPrice() const;
    double couponDiscount() const;
    QString currencySymbol() const { return m_currencySymbol; }
    int orderPreviewRevision() const { return m_orderPreviewRevision; }
    // Counts each change of the pre-order held: getPreOrder follows it.
    int preOrderRevision() const { return m_preOrderRevision; }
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
    PurchaseChain* purchaseChain() const { return m_chain; }

Q_SIGNALS:
    void isLoadingChanged();
    void siteConfigChanged();
    void subscriptionsChanged();
    void paymentMethodsChanged();
    void storeDataChanged();
    void availabilityChanged();
    // The newest price check answered; or failed, with why.
    void preOrderChanged();
    void preOrderFailed(const Failure& failure);
    void orderPreviewChanged();
    void preOrderRevisionChanged();
    void outcomeUnsettledChanged();
    // The purchase's id comes last in each of its signals; 0 for a failure
    // of no purchase (a load).
    // The amount is the order's in units, when known; else -1.
    void orderCreated(const QString& orderNo, double amount, int purchase);
    void checkoutReady(const QString& checkoutUrl, int purchase);
    // The order is paid (from the balance, or found paid by a check).
    void balanceCheckoutCompleted(const QString& orderNo, int purchase);
    // The state is an OrderState (orderAsk.h): any number the panel gives
    // but those is OrderUnknown.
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
    // A purchase of the store page: the order (or the one of the same ask
    // kept unpaid), then its checkout. Its id, or 0 when nothing was started
    // (told).
    int purchase(int subscribeId, int quantity, int paymentId, const QString& coupon = QString());
    // The same, paid from the balance, of the rewards page.
    int redeem(int subscribeId, int quantity);
    // The same presses, of no page: an order and its checkout (a checkout
    // asked for the order on its way is that one), or a checkout alone.
    bool createOrder(int subscribeId, int quantity, int paymentId, const QString& coupon = QString());
    bool createBalanceOrder(int subscribeId, int quantity);
    bool checkoutOrder(const QString& orderNo);
    // Asks the panel what the held change came to; never sends it again.
    // What it finds comes under the id given back (0: nothing is held). With
    // `proceed`, an order found unpaid goes on to its checkout as the
    // purchase that placed it would; else it is kept for the next purchase
    // of the same ask. `screen` names the page pressing ("store",
    // "rewards"): while a purchase is under way only its own screen's press
    // joins it.
    int checkAgain(bool proceed = false, const QString& screen = QString());
    bool fetchOrderStatus(const QString& orderNo);
    void cancelOrderStatusPolling();
    QVariantMap getSubscription(int index) const;
    QVariantMap getPaymentMethod(int index) const;
    bool fetchOrderPreview(int subscribeId, int quantity, int paymentId);
    // A row's coupon-less price, as the panel's preview gave it for that
    // method ("price", "amount", "discount", "coupon_discount",
    // "fee_amount"); only "failed" when its last check failed (until it is
    // asked again); empty while there is none (not asked, or on its way).
    QVariantMap getOrderPreview(int subscribeId, int quantity, int paymentId) const;
    // The pre-order held ("price", "amount", "coupon_discount") when its
    // check priced this very ask, plan, quantity, method and coupon; empty
    // when none did, or the last check of the ask failed.
    QVariantMap getPreOrder(int subscribeId, int quantity, int paymentId, const QString& coupon) const;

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
        bool hadOne = false;
        bool failed = false;
        bool unavailable() const { return failed && !hadOne; }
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
    // What a pre-order is held for: plan, quantity, method and coupon.
    QString preOrderAskKey(int subscribeId, int quantity, int paymentId, const QString& coupon) const;
    // The pre-order held from now on: the answer of the check numbered
    // `request` for `ask`; none when `ask` is empty.
    void holdPreOrder(const API::PreOrderData& preOrder, const QString& ask, int request);
    static Failure preOrderFailure(const PreOrderAsk& ask, const PanelCall::Answer& answer);
    void settlePreOrder(const PreOrderAsk& ask, const PanelCall::Answer& answer);
    // A call the user's own action waits on: within the change time-out.
    PanelCall::Call changeOf(const QUrl& url, const QByteArray& body) const;
    // What the chain asks of the store.
    PurchaseChain::Shop shop();
    // An order was placed: the lists it changes are stale.
    void orderPlaced();
    // What a change of this account is named by: the plan's name and its price.
    void describe(QJsonObject& asked, int subscribeId, int quantity) const;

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
    // Marks a new preview request for key; its reply may fill the cache
    // only while no newer request for the key came.
    int startPreviewRequest(const QString& key);
    bool previewRequestIsCurrent(const QString& key, int serial) const;
    void storeOrderPreview(const QString& key, const API::PreOrderData& preview);
    // The last request for the key's preview failed: none is held.
    void failOrderPreview(const QString& key);
    // A request for the key's preview is about to go out.
    void askOrderPreviewAgain(const QString& key);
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
    // What the current pre-order priced (preOrderAskKey), and the number of
    // the check that did; empty and 0 when none is held.
    QString currentPreOrderAsk;
    int currentPreOrderRequest = 0;
    int m_preOrderRevision = 0;
    QHash<QString, API::PreOrderData> orderPreviewCache;
    // Keys whose last preview request failed, until asked again.
    QSet<QString> failedOrderPreviewKeys;
    bool orderStatusInFlight = false;
    QString pollingOrderNo;
    bool storeDataLoading = false;
    HeldPurchases* m_held = nullptr;
    PurchaseChain* m_chain = nullptr;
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
