/*
 * Turns an order ask into the bodies sent to the panel and the record kept of it, and matches an
 * ask against orders read back. fromJson takes the keys toJson writes, while listed takes the
 * panel's own field names, so placedAs can compare either kind. Amounts from both pass through
 * rawCents, which keeps an unreadable one empty instead of zero.
 */
#include "orderAsk.h"

#include "api.h"

#include <QJsonDocument>

namespace {

QByteArray orderBody(QLatin1String subject, int id, const OrderAsk& ask)
{
    QJsonObject body{{subject, id},
                     {QStringLiteral("quantity"), ask.quantity},
                     {QStringLiteral("payment"), ask.paymentId}};
    // An empty coupon is left out of the body, though toJson still records it.
    if (!ask.coupon.isEmpty())
        body.insert(QStringLiteral("coupon"), ask.coupon);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace

QJsonObject OrderAsk::toJson() const
{
    QJsonObject asked{{QStringLiteral("subscribeId"), subscribeId},
                      {QStringLiteral("quantity"), quantity},
                      {QStringLiteral("paymentId"), paymentId},
                      {QStringLiteral("coupon"), coupon},
                      {QStringLiteral("balance"), balance}};
    // Without a price the key is absent, so fromJson gives back no amount rather than 0 cents.
    if (amount)
        asked.insert(QStringLiteral("amount"), double(*amount));
    return asked;
}

OrderAsk OrderAsk::fromJson(const QJsonObject& asked)
{
    OrderAsk ask;
    ask.subscribeId = asked.value(QLatin1String("subscribeId")).toInt();
    ask.quantity = asked.value(QLatin1String("quantity")).toInt();
    ask.paymentId = asked.value(QLatin1String("paymentId")).toInt();
    ask.coupon = asked.value(QLatin1String("coupon")).toString();
    ask.amount = StoreMoney::rawCents(asked.value(QLatin1String("amount")));
    ask.balance = asked.value(QLatin1String("balance")).toBool();
    return ask;
}

OrderAsk OrderAsk::listed(const QJsonObject& order)
{
    OrderAsk listed;
    listed.subscribeId = API::fromJson<API::OrderDetail>(order).plan();
    listed.quantity = order.value(QLatin1String("quantity")).toInt();
    // A missing payment object gives 0, which placedAs takes as no method named.
    listed.paymentId = order.value(QLatin1String("payment")).toObject().value(QLatin1String("id")).toInt();
    listed.coupon = order.value(QLatin1String("coupon")).toString();
    listed.amount = StoreMoney::rawCents(order.value(QLatin1String("amount")));
    return listed;
}

bool OrderAsk::placedAs(const OrderAsk& order) const
{
    // Not symmetric: an ask at 1000 cents rejects an order at 900 or with no amount, while an ask
    // with no amount accepts either.
    return subscribeId == order.subscribeId && quantity == order.quantity
        && (order.paymentId == 0 || order.paymentId == paymentId)
        && coupon.compare(order.coupon, Qt::CaseInsensitive) == 0 && (!amount || order.amount == amount);
}

bool OrderAsk::paidInsteadBy(const OrderAsk& order) const
{
    // The amount is tested first because placedAs alone lets an unpriced ask match an order at any
    // price.
    return amount && placedAs(order);
}

QByteArray OrderAsk::body() const
{
    return orderBody(QLatin1String("subscribe_id"), subscribeId, *this);
}

QByteArray OrderAsk::renewalBody(int userSubscribeId) const
{
    return orderBody(QLatin1String("user_subscribe_id"), userSubscribeId, *this);
}

namespace OrderStates {

OrderState orderState(int status)
{
    // Only listed numbers are cast, so 7 becomes OrderUnknown.
    switch (status) {
    case OrderPending:
    case OrderPaid:
    case OrderClosed:
    case OrderFailed:
    case OrderFinished:
        return OrderState(status);
    default:
        return OrderUnknown;
    }
}

} // namespace OrderStates

namespace StoreMoney {

std::optional<qint64> rawCents(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    double cents = 0.0;
    bool malformed = false;
    API::Json::readAmount(QJsonObject{{QStringLiteral("amount"), value}}, "amount", cents, malformed);
    if (malformed)
        return std::nullopt;
    return qint64(cents);
}

double toUnits(double cents)
{
    // For example, 1234.5 rounds to 1235 and gives 12.35.
    return double(qRound64(cents)) / 100.0;
}

} // namespace StoreMoney
