#pragma once

#include "backend/heldPurchases.h"
#include "backend/orderAsk.h"
#include "network/failure.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

class QUrl;

namespace API {
struct CheckoutResponse;
}
namespace PanelCall {
struct Call;
}

// A purchase, one at a time: the order (new or a renewal), its checkout from
// a payment page or the balance, and a read of the panel when an answer was
// lost. Owned by the store, which gives it what it needs of the catalogue
// and the payment methods. The order and the checkout are sent, kept and
// read through the store's held changes (HeldPurchases).
//
// An order of the same ask placed and left unpaid is paid instead of placing
// another: the one a read found (kept), or one the orders list as the order
// is about to go out; either only at the amount priced now (one of another
// price is left, and one order at the price shown is placed). When the
// panel refuses its checkout, the order is read: paid, the press is told
// so; closed, failed or gone, it is forgotten and the press places a new
// order (nothing was paid); else the refusal is told and the order stays
// kept.
//
// Every press (a purchase, a redemption, a check, the published order
// operations) gets an id, which comes last in each signal telling it. A
// press that finds a purchase under way starts nothing: one of the same
// screen joins it and is told all it is told from then on, what it asked
// (going on to checkout) kept; one of another screen is told at once that
// another purchase is under way.
//
// What the purchase has come to is published (step, order, page, failure)
// with the presses it serves, so every screen shows the same state whoever
// moved it on: a press, the window's own read of a held change, another
// page. A purchase that ended with its outcome unknown follows its held
// change until a read settles it.
class PurchaseChain : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString step READ stepName NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString screen READ screen NOTIFY changed)
    Q_PROPERTY(QVariantList presses READ presses NOTIFY changed)
    Q_PROPERTY(QString orderNo READ orderNo NOTIFY changed)
    Q_PROPERTY(double amount READ amount NOTIFY changed)
    Q_PROPERTY(QString checkoutUrl READ checkoutUrl NOTIFY changed)
    Q_PROPERTY(Failure failure READ failure NOTIFY changed)

public:
    enum class Step {
        Idle,
        // Under way: the order (its price, the renewal, the note, the
        // order), its checkout, or a read of the held change.
        Preparing,
        Opening,
        Checking,
        // Ended: its page given, paid, refused or not made, not known
        // (held), or found placed and kept unpaid for the next purchase of
        // its ask.
        Paying,
        Paid,
        Failed,
        Unknown,
        Unpaid,
    };

    // What the chain asks of the store around it.
    struct Shop
    {
        // Names an order's record: the plan's name and unit, its price.
        std::function<void(QJsonObject& asked, int subscribeId, int quantity)> describe;
        std::function<int()> balanceMethod;
        std::function<bool()> paymentMethodsFresh;
        // Loads the payment methods; `done` learns whether they arrived.
        std::function<bool(std::function<void(bool)>)> loadPaymentMethods;
        // The amount of the price check the window holds, when it priced
        // this very ask.
        std::function<std::optional<qint64>(const OrderAsk&)> pricedAmount;
        // An order was placed: what the user holds and pays with changes.
        std::function<void()> orderPlaced;
        std::function<void(bool)> setLoading;
        // The site the checkout returns to; empty when none is known.
        std::function<QString()> publicBase;
        // Milliseconds since the epoch, for the renewal's choice.
        std::function<qint64()> now;
    };

    PurchaseChain(Shop shop, HeldPurchases* held, QObject* parent = nullptr);

    // The longest a price check, an order or a checkout may take; 0 for
    // the request layer's own limit.
    void setChangeTimeout(int milliseconds) { m_changeTimeout = milliseconds; }

    // The presses. Each gives its id (0 when it ended at once, told).
    // An order and its checkout.
    int purchase(OrderAsk ask, const QString& screen);
    // The same, paid from the balance.
    int redeem(int subscribeId, int quantity, const QString& screen);
    // The checkout of an order; false when refused at once (told).
    bool checkout(const QString& orderNo, const QString& screen);
    // Reads what the held change came to, never sends it again; with
    // `proceed` an order found unpaid goes on to its checkout. 0 when
    // nothing is held.
    int checkAgain(bool proceed, const QString& screen);

    QString stepName() const;
    Step step() const { return m_story.step; }
    bool busy() const;
    QString screen() const { return m_story.screen; }
    QVariantList presses() const;
    QString orderNo() const { return m_story.orderNo; }
    // The order's amount in units: the price checked for it, else what the
    // panel holds it at once read; -1 while not known.
    double amount() const { return m_story.amount; }
    QString checkoutUrl() const { return m_story.checkoutUrl; }
    Failure failure() const { return m_story.failure; }

Q_SIGNALS:
    void changed();
    // The amount is the order's in units, when known; else -1.
    void orderCreated(const QString& orderNo, double amount, int purchase);
    void checkoutReady(const QString& checkoutUrl, int purchase);
    void balanceCheckoutCompleted(const QString& orderNo, int purchase);
    void operationFailed(const Failure& failure, int purchase);
    void heldChangeSettled(const Failure& told, int purchase);

private:
    // One purchase's road, and the presses it tells.
    struct Story
    {
        int purchase = 0;
        QString screen;
        // Every press that follows it, and those its signals tell now: a
        // press told its outcome already still follows what comes of it.
        QList<int> presses;
        QList<int> telling;
        // What a purchase asked, for a new order when the one it pays is gone.
        std::optional<OrderAsk> ask;
        // Its checkout pays an order kept, or placed before; a new order is
        // placed once at most in its stead.
        bool paysKept = false;
        bool placedAnew = false;
        Step step = Step::Idle;
        // The change it sent, until it is answered or read.
        std::optional<UnsettledChanges::Kind> sent;
        // The held change it reads, or ended unknown on.
        QString record;
        QString orderNo;
        double amount = -1;
        QString checkoutUrl;
        Failure failure;
    };

    // What a press waiting on a read of a held change asked beside it
    // (HeldChanges::Press::intent): an order found is told as placed, and
    // goes on to its checkout.
    enum Intent { ReadsOnly = 0, GoesOn = 1 };

    void reset();
    // A press that finds the chain under way: joins, or is refused.
    int joinOrRefuse(int id, const QString& screen, bool proceed);
    void begin(int id, const QString& screen, Step step);
    void setStep(Step step);
    bool current(int purchase) const;
    template<typename Tell>
    void tellEach(Tell tell);
    // Ends the purchase with a failure; `tellFirst` tells it before the
    // busy state falls.
    void fail(const Failure& failure, bool tellFirst = false);

    void order(OrderAsk ask);
    void placePriced(const OrderAsk& ask);
    void resolveRenewal(int subscribeId, std::function<void(std::optional<int>, const Failure&)> done);
    void sendOrder(const OrderAsk& ask, int renewalOf);
    void placed(const QString& orderNo, const QJsonObject& asked);
    void readAmount(const QString& orderNo);
    void sendCheckout(const QString& orderNo, const QJsonObject& described);
    void checkoutAnswered(const QString& orderNo, const API::CheckoutResponse& response);
    // The checkout of an order kept, or placed before, was refused: what
    // the order is now decides.
    void readKept(const QString& orderNo, const Failure& refusal);
    void send(UnsettledChanges::Kind kind, const QJsonObject& asked, const PanelCall::Call& call);
    // A change sent ended without a read.
    void answered(const HeldChanges::Ending& ending);
    // The change sent lost its answer and is read: shown as a check.
    void followHeld();
    void check(const QString& record, int intent);
    void readEnded(const HeldPurchases::Finding& finding);
    void windowRead(const HeldPurchases::Finding& finding);
    PanelCall::Call changeOf(const QUrl& url, const QByteArray& body) const;

    Shop m_shop;
    HeldPurchases* m_held;
    Story m_story;
    std::optional<KeptOrder> m_keptOrder;
    int m_serial = 0;
    int m_changeTimeout = 0;
};
