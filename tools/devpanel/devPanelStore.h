#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The stand-in's shop: site configuration, plan catalogue, payment methods,
// coupons, orders and the plan time bought through them. Money in cents, as
// the panel keeps it. Tests may edit the public fields between requests.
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

    // Plan time the account holds through this shop.
    struct OwnedSubscription
    {
        int id = 0;
        int planId = 0;
        QString token;
        qint64 expireTime = 0; // seconds
    };

    DevStore();

    QJsonObject siteConfig;
    QJsonArray plans;
    // The methods served; unset, the defaults, one icon of each form.
    std::optional<QJsonArray> paymentMethodList;
    QHash<QString, int> couponPercent; // code -> percent off
    QMap<QString, Order> orders;
    QMap<QString, QList<OwnedSubscription>> subscriptions; // by e-mail, lower case

    QJsonArray paymentMethods(const QString& panelBaseUrl) const;
    QJsonObject plan(int id) const;
    QJsonObject paymentMethod(int id) const;
    static bool isBalanceMethod(const QJsonObject& method);

    // The order preview in cents, or the panel's refusal in error.
    QJsonObject price(int planId, int quantity, int paymentId, const QString& coupon, QString* error) const;
    Order& addOrder(const QString& email, int planId, int quantity, int paymentId, const QString& coupon,
                    int renewalOf, const QJsonObject& amounts);
    Order* order(const QString& orderNo);
    // A paid order adds its plan time once, however often it is marked paid.
    void setOrderStatus(const QString& orderNo, int status);

    OwnedSubscription* ownedSubscription(const QString& email, int id);
    OwnedSubscription& addSubscription(const QString& email, int planId, qint64 expireTime);
    // The records of GET /v1/public/user/subscribe for what this shop sold.
    QJsonArray userSubscriptions(const QString& email) const;

private:
    void grantPlanTime(const Order& order);

    int m_orderSerial = 0;
    int m_subscriptionSerial = 0;
};
