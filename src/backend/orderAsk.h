#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <optional>

// An order as asked: what the order it places must carry. Money is in the
// panel's cents throughout.
struct OrderAsk
{
    int subscribeId = 0;
    int quantity = 0;
    int paymentId = 0;
    QString coupon;
    // In cents, when a price check priced this very ask.
    std::optional<qint64> amount;
    // Paid from the balance (a redemption).
    bool balance = false;

    // An order placed for this ask, as kept or as the panel lists it: the
    // same plan, quantity and coupon (in any case), the method asked where
    // the order names one, and the amount asked when it is known.
    bool placedAs(const OrderAsk& order) const;
    // An unpaid order of this ask is paid instead of placing another only
    // at the amount priced now: at another, or with none priced, it is left.
    bool paidInsteadBy(const OrderAsk& order) const;
    QJsonObject toJson() const;
    static OrderAsk fromJson(const QJsonObject& asked);
    // An order as the panel lists it, in the panel's own fields: its plan
    // as OrderDetail::plan() reads it; no amount where none can be read.
    static OrderAsk listed(const QJsonObject& order);
    // What the panel is sent for it: a new order of the plan (also its price
    // check), or a renewal of the user's subscription.
    QByteArray body() const;
    QByteArray renewalBody(int userSubscribeId) const;
};

// An order placed and known unpaid (its checkout was not made), kept for
// the next purchase of the same ask, which pays it instead of placing
// another.
struct KeptOrder
{
    // Its amount is the order's own.
    OrderAsk ask;
    QString orderNo;
};

// An order's state as the panel numbers it; any other number is unknown.
// The window reads them by name (StoreHandler.OrderPaid, ...).
namespace OrderStates {
Q_NAMESPACE

enum OrderState { OrderUnknown = 0, OrderPending = 1, OrderPaid = 2, OrderClosed = 3, OrderFailed = 4,
                  OrderFinished = 5 };
Q_ENUM_NS(OrderState)

OrderState orderState(int status);

} // namespace OrderStates

using OrderStates::OrderState;

namespace StoreMoney {

// An amount as the panel wrote it, in whole cents, read as every record
// reads one; nothing when there is none or it cannot be right.
std::optional<qint64> rawCents(const QJsonValue& value);
// Cents as the window shows them. Whole cents first, so the one division is
// the only rounding and two-decimal amounts reach QML as their nearest double.
double toUnits(double cents);

} // namespace StoreMoney
