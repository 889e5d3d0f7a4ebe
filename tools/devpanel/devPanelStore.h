#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

// The stand-in's shop: site configuration, plan catalogue, payment methods,
// coupons and orders. Money in cents, as the panel keeps it. Tests may edit
// the public fields between requests. The plan time an order buys goes to
// the buyer's subscriptions (DevPanel::setOrderStatus).
class DevStore
{
public:
    // Order states as the panel numbers them.
    enum OrderStatus { Pending = 1, Paid = 2, Closed = 3, Failed = 4, Finished = 5 };

    struct Order
    {
        QString orderNo;
        QString email; // lower case
        int planId = 0;
        int quantity = 0;
        int paymentId = 0;
        QString coupon;
        int renewalOf = 0; // the user subscription renewed; 0: a new purchase
        QJsonObject amounts; // price, amount, discount, coupon, coupon_discount, fee_amount
        int status = Pending;
        bool granted = false; // its plan time has been added
    };

    DevStore();

    QJsonObject siteConfig;
    QJsonArray plans;
    // The methods served; unset, the defaults, one icon of each form.
    std::optional<QJsonArray> paymentMethodList;
    QHash<QString, int> couponPercent; // code -> percent off
    QMap<QString, Order> orders;

    QJsonArray paymentMethods(const QString& panelBaseUrl) const;
    QJsonObject plan(int id) const;
    // The plan's price changes: orders placed before keep theirs.
    void setUnitPrice(int planId, qint64 cents);
    QJsonObject paymentMethod(int id) const;
    static bool isBalanceMethod(const QJsonObject& method);

    // The order preview in cents, or the panel's refusal in error.
    QJsonObject price(int planId, int quantity, int paymentId, const QString& coupon, QString* error) const;
    Order& addOrder(const QString& email, int planId, int quantity, int paymentId, const QString& coupon,
                    int renewalOf, const QJsonObject& amounts);
    Order* order(const QString& orderNo);

private:
    int m_orderSerial = 0;
};
