#pragma once

#include "apiReply.h"

#include <QJsonDocument>

// The store's replies: site configuration, payment methods, the plan
// catalogue, order previews, orders and checkout. Money is in cents.
namespace API {

// A shop sells a handful of plans, each in up to five durations: a page of
// rows that stays quick to build and to price.
inline constexpr qsizetype MaxPlans = 100;
// The checkout sheet lists every method at once.
inline constexpr qsizetype MaxPaymentMethods = 16;
// A plan is sold in five durations; its discount steps only name them.
inline constexpr qsizetype MaxDiscountSteps = 16;

struct SiteConfig
{
    QString host;
    QString site_name;
    QString site_desc;
    QString site_logo;
    QString keywords;
    QString custom_html;
    QString custom_data;
    // Both from the nested "currency" object.
    QString currency_unit;
    QString currency_symbol;

    friend bool operator==(const SiteConfig&, const SiteConfig&) = default;
};

struct SiteConfigResponse
{
    QString msg;
    SiteConfig data;

    friend bool operator==(const SiteConfigResponse&, const SiteConfigResponse&) = default;
};

struct PaymentMethod
{
    int id = 0;
    QString name;
    QString platform;
    QString description;
    QString icon;
    int fee_mode = 0;
    double fee_percent = 0.0;
    double fee_amount = 0.0; // cents
    // The fixed fee cannot be right (readAmount). The window shows a fee
    // only from a price preview, whose own amounts are read apart.
    bool malformedAmount = false;

    friend bool operator==(const PaymentMethod&, const PaymentMethod&) = default;
};

struct PaymentMethodListResponse
{
    QString msg;
    std::vector<PaymentMethod> list;

    friend bool operator==(const PaymentMethodListResponse&, const PaymentMethodListResponse&) = default;
};

struct SubscribeDiscount
{
    int quantity = 0;
    double discount = 0.0;

    friend bool operator==(const SubscribeDiscount&, const SubscribeDiscount&) = default;
};

struct Subscribe
{
    int id = 0;
    QString name;
    QString language;
    QString description;
    double unit_price = 0.0; // cents
    QString unit_time;
    std::vector<SubscribeDiscount> discount;
    int replacement = 0;
    int inventory = 0;
    qint64 traffic = 0;
    int speed_limit = 0;
    int device_limit = 0;
    int quota = 0;
    std::vector<int> nodes;
    QStringList node_tags;
    bool show = false;
    bool sell = false;
    int sort = 0;
    double deduction_ratio = 0.0;
    bool allow_deduction = false;
    int reset_cycle = 0;
    bool renewal_reset = false;
    bool show_original_price = false;
    qint64 created_at = 0;
    qint64 updated_at = 0;
    // The unit price cannot be right (readAmount): the plan is not offered.
    bool malformedAmount = false;

    friend bool operator==(const Subscribe&, const Subscribe&) = default;
};

struct PortalSubscribeListResponse
{
    QString msg;
    std::vector<Subscribe> list;

    friend bool operator==(const PortalSubscribeListResponse&, const PortalSubscribeListResponse&) = default;
};

// All amounts in cents.
struct PreOrderData
{
    double price = 0.0;
    double amount = 0.0;
    double discount = 0.0;
    QString coupon;
    double coupon_discount = 0.0;
    double fee_amount = 0.0;
    // An amount cannot be right (readAmount): the preview is refused.
    bool malformedAmount = false;

    friend bool operator==(const PreOrderData&, const PreOrderData&) = default;
};

struct PreOrderResponse
{
    QString msg;
    PreOrderData data;

    friend bool operator==(const PreOrderResponse&, const PreOrderResponse&) = default;
};

struct OrderDetail
{
    int id = 0;
    int user_id = 0;
    QString order_no;
    int type = 0;
    int quantity = 0;
    double price = 0.0;
    double amount = 0.0;
    double gift_amount = 0.0;
    double discount = 0.0;
    QString coupon;
    double coupon_discount = 0.0;
    std::optional<double> commission;
    PaymentMethod payment;
    QString method;
    double fee_amount = 0.0;
    QString trade_no;
    int status = 0;
    int subscribe_id = 0;
    Subscribe subscribe;
    qint64 created_at = 0;
    qint64 updated_at = 0;
    // An amount cannot be right (readAmount). The window reads only an
    // order's number and status, which stay good.
    bool malformedAmount = false;

    // The plan it is of: its own field, else its nested subscription's
    // (some panels name it there alone); 0 when it names none (a deposit
    // to the balance).
    int plan() const { return subscribe_id != 0 ? subscribe_id : subscribe.id; }

    friend bool operator==(const OrderDetail&, const OrderDetail&) = default;
};

struct OrderDetailResponse
{
    QString msg;
    OrderDetail data;

    friend bool operator==(const OrderDetailResponse&, const OrderDetailResponse&) = default;
};

struct CheckoutData
{
    QString type;
    // Held whenever the key is present and not null, even as an empty text.
    std::optional<QString> checkout_url;

    friend bool operator==(const CheckoutData&, const CheckoutData&) = default;
};

struct CheckoutResponse
{
    QString msg;
    CheckoutData data;

    friend bool operator==(const CheckoutResponse&, const CheckoutResponse&) = default;
};

template <>
inline SiteConfig fromJson<SiteConfig>(const QJsonObject& json)
{
    using Json::read;
    SiteConfig config;
    read(json, "host", config.host, TextKind::Code);
    read(json, "site_name", config.site_name, TextKind::Name);
    read(json, "site_desc", config.site_desc, TextKind::Body);
    read(json, "site_logo", config.site_logo, TextKind::Code);
    read(json, "keywords", config.keywords, TextKind::Body);
    read(json, "custom_html", config.custom_html, TextKind::Rich);
    read(json, "custom_data", config.custom_data, TextKind::Body);
    const QJsonObject currency = Json::at(json, "currency").toObject();
    read(currency, "currency_unit", config.currency_unit, TextKind::Label);
    read(currency, "currency_symbol", config.currency_symbol, TextKind::Label);
    return config;
}

template <>
inline SiteConfigResponse fromJson<SiteConfigResponse>(const QJsonObject& json)
{
    using Json::read;
    SiteConfigResponse response;
    response.msg = msgOf(json);
    read(json, "data", response.data);
    return response;
}

// A payment method's name is a name, or the text of a JSON object of names
// by language. A cut would break the object, so each name in it is bounded
// instead; the text stays as sent when none needed it.
inline QString paymentMethodName(const QString& text)
{
    const qsizetype start = std::find_if_not(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); })
        - text.cbegin();
    if (start == text.size() || text.at(start) != u'{')
        return shownText(text, TextKind::Name);
    QJsonObject names = QJsonDocument::fromJson(text.toUtf8()).object();
    // Not an object, or an empty one: shown as it is, so bounded as a name.
    if (names.isEmpty())
        return shownText(text, TextKind::Name);
    bool bounded = false;
    for (auto it = names.begin(); it != names.end(); ++it) {
        if (!it.value().isString())
            continue;
        const QString name = it.value().toString();
        const QString shown = shownText(name, TextKind::Name);
        if (shown != name) {
            it.value() = shown;
            bounded = true;
        }
    }
    return bounded ? QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact)) : text;
}

template <>
inline PaymentMethod fromJson<PaymentMethod>(const QJsonObject& json)
{
    using Json::read;
    PaymentMethod method;
    read(json, "id", method.id);
    method.name = paymentMethodName(Json::at(json, "name").toString());
    read(json, "platform", method.platform, TextKind::Code);
    read(json, "description", method.description, TextKind::Body);
    read(json, "icon", method.icon, TextKind::Code);
    read(json, "fee_mode", method.fee_mode);
    read(json, "fee_percent", method.fee_percent);
    Json::readAmount(json, "fee_amount", method.fee_amount, method.malformedAmount);
    return method;
}

template <>
inline PaymentMethodListResponse fromJson<PaymentMethodListResponse>(const QJsonObject& json)
{
    using Json::read;
    PaymentMethodListResponse response;
    response.msg = msgOf(json);
    read(Json::at(json, "data").toObject(), "list", response.list, MaxPaymentMethods);
    return response;
}

template <>
inline SubscribeDiscount fromJson<SubscribeDiscount>(const QJsonObject& json)
{
    using Json::read;
    SubscribeDiscount step;
    read(json, "quantity", step.quantity);
    read(json, "discount", step.discount);
    return step;
}

template <>
inline Subscribe fromJson<Subscribe>(const QJsonObject& json)
{
    using Json::read;
    Subscribe plan;
    read(json, "id", plan.id);
    read(json, "name", plan.name, TextKind::Name);
    read(json, "language", plan.language, TextKind::Code);
    read(json, "description", plan.description, TextKind::Body);
    Json::readAmount(json, "unit_price", plan.unit_price, plan.malformedAmount);
    read(json, "unit_time", plan.unit_time, TextKind::Label);
    read(json, "discount", plan.discount, MaxDiscountSteps);
    read(json, "replacement", plan.replacement);
    read(json, "inventory", plan.inventory);
    read(json, "traffic", plan.traffic);
    read(json, "speed_limit", plan.speed_limit);
    read(json, "device_limit", plan.device_limit);
    read(json, "quota", plan.quota);
    read(json, "nodes", plan.nodes);
    read(json, "node_tags", plan.node_tags, TextKind::Name);
    read(json, "show", plan.show);
    read(json, "sell", plan.sell);
    read(json, "sort", plan.sort);
    read(json, "deduction_ratio", plan.deduction_ratio);
    read(json, "allow_deduction", plan.allow_deduction);
    read(json, "reset_cycle", plan.reset_cycle);
    read(json, "renewal_reset", plan.renewal_reset);
    read(json, "show_original_price", plan.show_original_price);
    read(json, "created_at", plan.created_at);
    read(json, "updated_at", plan.updated_at);
    return plan;
}

template <>
inline PortalSubscribeListResponse fromJson<PortalSubscribeListResponse>(const QJsonObject& json)
{
    using Json::read;
    PortalSubscribeListResponse response;
    response.msg = msgOf(json);
    read(Json::at(json, "data").toObject(), "list", response.list, MaxPlans);
    return response;
}

template <>
inline PreOrderResponse fromJson<PreOrderResponse>(const QJsonObject& json)
{
    using Json::read;
    PreOrderResponse response;
    response.msg = msgOf(json);
    const QJsonObject data = Json::at(json, "data").toObject();
    Json::readAmount(data, "price", response.data.price, response.data.malformedAmount);
    Json::readAmount(data, "amount", response.data.amount, response.data.malformedAmount);
    Json::readAmount(data, "discount", response.data.discount, response.data.malformedAmount);
    read(data, "coupon", response.data.coupon, TextKind::Code);
    Json::readAmount(data, "coupon_discount", response.data.coupon_discount, response.data.malformedAmount);
    Json::readAmount(data, "fee_amount", response.data.fee_amount, response.data.malformedAmount);
    return response;
}

template <>
inline OrderDetail fromJson<OrderDetail>(const QJsonObject& json)
{
    using Json::read;
    OrderDetail order;
    read(json, "id", order.id);
    read(json, "user_id", order.user_id);
    read(json, "order_no", order.order_no, TextKind::Code);
    read(json, "type", order.type);
    read(json, "quantity", order.quantity);
    Json::readAmount(json, "price", order.price, order.malformedAmount);
    Json::readAmount(json, "amount", order.amount, order.malformedAmount);
    Json::readAmount(json, "gift_amount", order.gift_amount, order.malformedAmount);
    Json::readAmount(json, "discount", order.discount, order.malformedAmount);
    read(json, "coupon", order.coupon, TextKind::Code);
    Json::readAmount(json, "coupon_discount", order.coupon_discount, order.malformedAmount);
    read(json, "commission", order.commission);
    read(json, "payment", order.payment);
    read(json, "method", order.method, TextKind::Code);
    Json::readAmount(json, "fee_amount", order.fee_amount, order.malformedAmount);
    read(json, "trade_no", order.trade_no, TextKind::Code);
    read(json, "status", order.status);
    read(json, "subscribe_id", order.subscribe_id);
    read(json, "subscribe", order.subscribe);
    read(json, "created_at", order.created_at);
    read(json, "updated_at", order.updated_at);
    return order;
}

template <>
inline OrderDetailResponse fromJson<OrderDetailResponse>(const QJsonObject& json)
{
    using Json::read;
    OrderDetailResponse response;
    response.msg = msgOf(json);
    read(json, "data", response.data);
    return response;
}

template <>
inline CheckoutResponse fromJson<CheckoutResponse>(const QJsonObject& json)
{
    using Json::read;
    CheckoutResponse response;
    response.msg = msgOf(json);
    const QJsonObject data = Json::at(json, "data").toObject();
    read(data, "type", response.data.type, TextKind::Code);
    read(data, "checkout_url", response.data.checkout_url, TextKind::Code);
    return response;
}

} // namespace API
