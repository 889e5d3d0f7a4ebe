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

    // The same plan, quantity, method and coupon (the coupon in any case).
    bool sameAs(const OrderAsk& other) const;
    QJsonObject toJson() const;
    static OrderAsk fromJson(const QJsonObject& asked);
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
    OrderAsk ask;
    QString orderNo;
    // In cents.
    std::optional<qint64> amount;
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
