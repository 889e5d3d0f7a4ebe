/*
 * Sells plans from an in-memory catalogue: it prices an order, stores it, takes the payment and
 * gives the buyer the plan time. DevStore holds the catalogue and the orders, while DevPanel's
 * routes check the token, call it and turn its results into answers. An order goes from purchase
 * or renewal to checkout, which either takes the balance at once or leads to the /pay page and
 * /pay/confirm. Both ways end in setOrderStatus(), which calls grantPlanTime() once per order.
 * Money is in whole cents throughout.
 */
#include "devPanel.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

constexpr qint64 GiB = 1024LL * 1024 * 1024;

// unitPrice is for one unitTime, and traffic is in bytes, hence the GiB factor in the callers.
QJsonObject planRecord(int id, const QString& name, const QString& description, int unitPrice,
                       const QString& unitTime, const QJsonArray& discount, qint64 traffic, int deviceLimit)
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("language"), QStringLiteral("zh-CN")},
        {QStringLiteral("description"), description},
        {QStringLiteral("unit_price"), unitPrice},
        {QStringLiteral("unit_time"), unitTime},
        {QStringLiteral("discount"), discount},
        {QStringLiteral("traffic"), traffic},
        {QStringLiteral("speed_limit"), 0},
        {QStringLiteral("device_limit"), deviceLimit},
        {QStringLiteral("show"), true},
        {QStringLiteral("sell"), true},
    };
}

// The percentage is what the buyer still pays: discountStep(3, 95) takes 5 percent off an order of
// three units.
QJsonObject discountStep(int quantity, int percentPaid)
{
    return QJsonObject{{QStringLiteral("quantity"), quantity}, {QStringLiteral("discount"), percentPaid}};
}

// price() reads the fee fields: mode 1 charges feePercent of the sum due, mode 2 the fixed
// feeAmount in cents, and other modes nothing.
QJsonObject methodRecord(int id, const QString& name, const QString& platform, const QString& icon,
                         int feeMode = 0, double feePercent = 0, int feeAmount = 0)
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("platform"), platform},
        {QStringLiteral("description"), QString()},
        {QStringLiteral("icon"), icon},
        {QStringLiteral("fee_mode"), feeMode},
        {QStringLiteral("fee_percent"), feePercent},
        {QStringLiteral("fee_amount"), feeAmount},
    };
}

// The name field then holds JSON text inside a string, one entry per language, while methods such
// as Card carry a plain name.
QString languageNames(const QString& chinese, const QString& english)
{
    const QJsonObject names{{QStringLiteral("zh-CN"), chinese}, {QStringLiteral("en-US"), english}};
    return QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact));
}

// Whole cents, halves rounded up.
qint64 percentOf(qint64 cents, double percent)
{
    // 95 percent of 8970 is 8521.5 and becomes 8522.
    return qRound64(double(cents) * percent / 100.0);
}

qint64 secondsPerUnit(const QString& unitTime)
{
    // "Month" has no branch of its own: it ends at the last line, as an unknown unit does, and
    // counts 30 days. Three months are therefore 90 days.
    const QString unit = unitTime.toLower();
    if (unit == QLatin1String("year"))
        return 365LL * 24 * 3600;
    if (unit == QLatin1String("week"))
        return 7LL * 24 * 3600;
    if (unit == QLatin1String("day"))
        return 24LL * 3600;
    if (unit == QLatin1String("hour"))
        return 3600;
    return 30LL * 24 * 3600;
}

// Solid 16 x 16 squares (blue, green, grey) for the icons the stand-in serves.
constexpr char BlueSquarePng[] = "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR42mMQK/"
                                 "9PEmIY1TCqYfhqAACdg4wQ/O6OnQAAAABJRU5ErkJggg==";
constexpr char GreenSquarePng[] = "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR42mPg3M1OEmIY1TCqYf"
                                  "hqAADvOssBBYtxPwAAAABJRU5ErkJggg==";
constexpr char GreySquarePng[] = "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR42mPIK2skCTGMahjVMHw"
                                 "1AAC4DmUQMmzfhQAAAABJRU5ErkJggg==";

DevResponse pngResponse(const char* base64)
{
    return DevResponse::text(QByteArray::fromBase64(base64), 200, "image/png");
}

QString htmlPage(const QString& title, const QString& body)
{
    // Only the title is escaped here. The body goes in as markup, so callers escape what they put
    // into it. Both go through one arg() call, which does not look for markers inside inserted
    // text.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                          "<body style=\"font-family:sans-serif;max-width:32em;margin:3em auto\">"
                          "<h1>%1</h1>%2</body></html>")
        .arg(title.toHtmlEscaped(), body);
}

// expire_time in seconds, whether the panel wrote seconds or milliseconds.
qint64 secondsOf(qint64 expireTime)
{
    // A value of more than eleven digits is taken as milliseconds: 1767225600000 becomes
    // 1767225600, while 1767225600 stays as it is.
    return expireTime > 99999999999LL ? expireTime / 1000 : expireTime;
}

// Searches this owner's records alone, so a renewal cannot name another account's subscription.
// The result is a copy, and empty when nothing was found.
QJsonObject subscriptionOf(const DevPanel::Account& owner, int id)
{
    for (const QJsonValue& item : owner.subscriptions) {
        if (item.toObject().value(QStringLiteral("id")).toInt() == id)
            return item.toObject();
    }
    return {};
}

QString money(qint64 cents)
{
    return QString::number(double(cents) / 100.0, 'f', 2);
}

} // namespace

DevStore::DevStore()
{
    siteConfig = QJsonObject{
        {QStringLiteral("host"), QStringLiteral("nuvrel.com")},
        {QStringLiteral("site_name"), QStringLiteral("Nuvrel")},
        {QStringLiteral("site_desc"), QStringLiteral("Nuvrel VPN")},
        {QStringLiteral("currency"),
         QJsonObject{{QStringLiteral("currency_unit"), QStringLiteral("CNY")},
                     {QStringLiteral("currency_symbol"), QStringLiteral("¥")}}},
    };
    // The first plan is the one reward points buy.
    plans = QJsonArray{
        planRecord(1, QStringLiteral("Basic"), QStringLiteral("100 GB a month, 3 devices"), 1500,
                   QStringLiteral("Month"), QJsonArray{discountStep(3, 95), discountStep(12, 85)}, 100 * GiB,
                   3),
        planRecord(
            2, QStringLiteral("Standard"), QStringLiteral("300 GB a month, 5 devices"), 2990,
            QStringLiteral("Month"),
            QJsonArray{discountStep(3, 95), discountStep(6, 90), discountStep(12, 80), discountStep(24, 70)},
            300 * GiB, 5),
        planRecord(3, QStringLiteral("Pro Annual"), QStringLiteral("1 TB a month, 8 devices"), 19900,
                   QStringLiteral("Year"), QJsonArray{discountStep(2, 90)}, 1024 * GiB, 8),
    };
    // A percentage taken off, the reverse of a plan step's percentage paid.
    couponPercent.insert(QStringLiteral("SAVE10"), 10);
}

QJsonArray DevStore::paymentMethods(const QString& panelBaseUrl) const
{
    // When set, this list replaces the built-in one as a whole, and paymentMethod() searches it
    // too.
    if (paymentMethodList)
        return *paymentMethodList;
    // Icons in the forms the panel uses: absolute, or relative to the
    // public site (the update page), where the client completes them.
    return QJsonArray{
        methodRecord(1, languageNames(QStringLiteral("支付宝"), QStringLiteral("Alipay")),
                     QStringLiteral("alipay"), panelBaseUrl + QStringLiteral("/download/img/alipay.png")),
        methodRecord(2, languageNames(QStringLiteral("微信支付"), QStringLiteral("WeChat Pay")),
                     QStringLiteral("wechat"), QStringLiteral("/img/wechat.png")),
        methodRecord(3, QStringLiteral("Card"), QStringLiteral("stripe"), QStringLiteral("/img/card.png"), 1,
                     3.0),
        methodRecord(4, languageNames(QStringLiteral("加密货币"), QStringLiteral("Crypto")),
                     QStringLiteral("crypto"), QStringLiteral("/img/crypto.png"), 2, 0, 100),
        methodRecord(5, QStringLiteral("PayPal"), QStringLiteral("paypal"),
                     QStringLiteral("img/paypal.png")),
        methodRecord(6, languageNames(QStringLiteral("余额"), QStringLiteral("Balance")),
                     QStringLiteral("balance"), QStringLiteral("img/balance.png")),
    };
}

// Gives a copy, so changing it leaves the catalogue alone. An empty object means no such plan,
// which price() turns into an error.
QJsonObject DevStore::plan(int id) const
{
    for (const QJsonValue& value : plans) {
        if (value.toObject().value(QStringLiteral("id")).toInt() == id)
            return value.toObject();
    }
    return {};
}

void DevStore::setUnitPrice(int planId, qint64 cents)
{
    for (qsizetype i = 0; i < plans.size(); ++i) {
        QJsonObject record = plans.at(i).toObject();
        if (record.value(QStringLiteral("id")).toInt() != planId)
            continue;
        // The record is a copy and has to be put back with replace(). Orders placed earlier keep
        // the amounts stored with them.
        record.insert(QStringLiteral("unit_price"), double(cents));
        plans.replace(i, record);
    }
}

QJsonObject DevStore::paymentMethod(int id) const
{
    // Callers want the platform, the fees or whether the method exists, so the icon address needs
    // no base URL.
    for (const QJsonValue& value : paymentMethods(QString())) {
        if (value.toObject().value(QStringLiteral("id")).toInt() == id)
            return value.toObject();
    }
    return {};
}

bool DevStore::isBalanceMethod(const QJsonObject& method)
{
    // A method that was not found is an empty object and so counts as not paid from the balance.
    return method.value(QStringLiteral("platform"))
               .toString()
               .compare(QLatin1String("balance"), Qt::CaseInsensitive)
        == 0;
}

// Applies the plan's step, then the coupon to what is left, then the fee to the sum due. Three
// units of plan 2 with SAVE10 and payment 3: 2990 * 3 is 8970; the step leaves 8522, so discount
// is 448; the coupon takes 852 and leaves 7670; 3 percent of that is a fee of 230, and amount is
// 7900. error must not be null and is written only on failure, so callers pass an empty string and
// test it afterwards.
QJsonObject DevStore::price(int planId, int quantity, int paymentId, const QString& coupon,
                            QString* error) const
{
    const QJsonObject chosen = plan(planId);
    if (chosen.isEmpty()) {
        *error = QStringLiteral("Subscribe plan does not exist");
        return {};
    }
    if (quantity < 1) {
        *error = QStringLiteral("Invalid params");
        return {};
    }
    const qint64 price = qint64(chosen.value(QStringLiteral("unit_price")).toDouble()) * quantity;
    // A step's "discount" is the percentage of the price paid.
    qint64 discount = 0;
    // Only a step of exactly this quantity counts: plan 2 has steps at 3 and 6, and four units
    // cost the full price.
    for (const QJsonValue& step : chosen.value(QStringLiteral("discount")).toArray()) {
        if (step.toObject().value(QStringLiteral("quantity")).toInt() == quantity)
            discount = price - percentOf(price, step.toObject().value(QStringLiteral("discount")).toDouble());
    }
    qint64 couponDiscount = 0;
    if (!coupon.isEmpty()) {
        if (!couponPercent.contains(coupon)) {
            *error = QStringLiteral("coupon does not exist");
            return {};
        }
        // Taken from the price after the plan discount, so the two percentages do not simply add
        // up.
        couponDiscount = percentOf(price - discount, couponPercent.value(coupon));
    }
    const QJsonObject method = paymentMethod(paymentId);
    const qint64 due = price - discount - couponDiscount;
    qint64 fee = 0;
    // An unknown payment id gives an empty method, hence mode 0 and no fee; placeOrder turns such
    // an id away before it asks for a price.
    switch (method.value(QStringLiteral("fee_mode")).toInt()) {
    case 1:
        fee = percentOf(due, method.value(QStringLiteral("fee_percent")).toDouble());
        break;
    case 2:
        fee = qint64(method.value(QStringLiteral("fee_amount")).toDouble());
        break;
    default:
        break;
    }
    return QJsonObject{
        {QStringLiteral("price"), price},
        {QStringLiteral("amount"), due + fee},
        {QStringLiteral("discount"), discount},
        {QStringLiteral("coupon"), coupon},
        {QStringLiteral("coupon_discount"), couponDiscount},
        {QStringLiteral("fee_amount"), fee},
    };
}

DevStore::Order& DevStore::addOrder(const QString& email, int planId, int quantity, int paymentId,
                                    const QString& coupon, int renewalOf, const QJsonObject& amounts)
{
    Order order;
    // The UTC day and a running number, so the first order ends in 0001. The serial does not
    // restart with a new day, and the padding keeps the numbers in text order up to 9999.
    order.orderNo = QStringLiteral("NV%1%2")
                        .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd")))
                        .arg(++m_orderSerial, 4, 10, QLatin1Char('0'));
    // Lower case, because the routes compare it with the buyer's address in lower case.
    order.email = email.toLower();
    order.planId = planId;
    order.quantity = quantity;
    order.paymentId = paymentId;
    order.coupon = coupon;
    order.renewalOf = renewalOf;
    order.amounts = amounts;
    return orders.insert(order.orderNo, order).value();
}

DevStore::Order* DevStore::order(const QString& orderNo)
{
    auto it = orders.find(orderNo);
    return it == orders.end() ? nullptr : &*it;
}

void DevPanel::setOrderStatus(const QString& orderNo, int status)
{
    DevStore::Order* order = m_store.order(orderNo);
    if (!order)
        return;
    order->status = status;
    // An order can be marked Paid and later Finished; granted keeps the second from adding the
    // plan time again.
    if ((status == DevStore::Paid || status == DevStore::Finished) && !order->granted) {
        order->granted = true;
        grantPlanTime(*order);
    }
}

// A renewal extends the subscription it names; a purchase adds one, with
// nodes the client can connect to.
void DevPanel::grantPlanTime(const DevStore::Order& order)
{
    Account* buyer = account(order.email);
    if (!buyer)
        return;
    const QJsonObject plan = m_store.plan(order.planId);
    // Two units of a yearly plan give 730 days. The unit is read from the catalogue at payment,
    // not from the order.
    const qint64 length = secondsPerUnit(plan.value(QStringLiteral("unit_time")).toString()) * order.quantity;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonArray& owned = buyer->subscriptions;
    // The highest id so far. A purchase takes the next one, so ids stay unique for this buyer.
    int lastId = 0;
    for (qsizetype i = 0; i < owned.size(); ++i) {
        QJsonObject item = owned.at(i).toObject();
        const int id = item.value(QStringLiteral("id")).toInt();
        lastId = std::max(lastId, id);
        if (order.renewalOf == 0 || id != order.renewalOf)
            continue;
        const qint64 expiry = secondsOf(item.value(QStringLiteral("expire_time")).toVariant().toLongLong());
        // Time left is kept, and a lapsed subscription starts again from now: with 10 days left,
        // 90 more give 100; lapsed 5 days ago, it runs 90 days from today. The result is in
        // seconds even where the old value was in milliseconds.
        item.insert(QStringLiteral("expire_time"), std::max(expiry, now) + length);
        owned.replace(i, item);
        return;
    }
    // A renewal also gets here when its subscription is no longer in the list, and is then added
    // as a new one.
    const QString name = plan.value(QStringLiteral("name")).toString();
    // Made from the order number, so each order has a token of its own.
    const QString token = QStringLiteral("order-") + order.orderNo.toLower();
    QJsonObject record = subscriptionRecord(lastId + 1, name, token, now + length);
    // A later renewal finds the plan through this field.
    record.insert(QStringLiteral("subscribe_id"), order.planId);
    record.insert(QStringLiteral("subscribe"),
                  QJsonObject{{QStringLiteral("id"), order.planId},
                              {QStringLiteral("name"), name},
                              {QStringLiteral("description"), plan.value(QStringLiteral("description"))}});
    owned.append(record);
    // Without content under this token, the subscription address would answer 404.
    setSubscriptionContent(
        token,
        shareLinks({QStringLiteral("US-%1 01").arg(name), QStringLiteral("JP-%1 01").arg(name),
                    QStringLiteral("SG-%1 01").arg(name)}));
}

namespace {

// An order as the detail and the list routes give it.
QJsonObject orderRecord(const DevStore::Order& order)
{
    // Starts from the amounts fixed when the order was placed, so a later price change does not
    // show here.
    QJsonObject record = order.amounts;
    record.insert(QStringLiteral("order_no"), order.orderNo);
    record.insert(QStringLiteral("quantity"), order.quantity);
    record.insert(QStringLiteral("subscribe_id"), order.planId);
    record.insert(QStringLiteral("payment"), QJsonObject{{QStringLiteral("id"), order.paymentId}});
    record.insert(QStringLiteral("type"), order.renewalOf ? 2 : 1);
    record.insert(QStringLiteral("status"), order.status);
    return record;
}

} // namespace

void DevPanel::registerStoreRoutes()
{
    // Needs no token, unlike the plan and order routes below.
    route("GET", QStringLiteral("/v1/common/site/config"),
          [this](const DevRequest&) { return DevResponse::success(m_store.siteConfig); });

    route("GET", QStringLiteral("/v1/public/subscribe/list"), [this](const DevRequest& request) {
        if (!authorisedAccount(request))
            return refuseAuthorisation();
        return DevResponse::success(QJsonObject{{QStringLiteral("list"), m_store.plans},
                                                {QStringLiteral("total"), m_store.plans.size()}});
    });

    route("GET", QStringLiteral("/v1/public/portal/payment-method"), [this](const DevRequest& request) {
        if (!authorisedAccount(request))
            return refuseAuthorisation();
        return DevResponse::success(QJsonObject{{QStringLiteral("list"), m_store.paymentMethods(baseUrl())}});
    });

    route("POST", QStringLiteral("/v1/public/order/pre"), [this](const DevRequest& request) {
        if (!authorisedAccount(request))
            return refuseAuthorisation();
        const QJsonObject body = request.jsonBody();
        QString error;
        // Only a quote: nothing is stored, so it can be asked for again and again. placeOrder
        // prices the order anew with the same function and takes no amount from the request.
        const QJsonObject amounts = m_store.price(body.value(QStringLiteral("subscribe_id")).toInt(),
                                                  body.value(QStringLiteral("quantity")).toInt(),
                                                  body.value(QStringLiteral("payment")).toInt(),
                                                  body.value(QStringLiteral("coupon")).toString(), &error);
        if (!error.isEmpty())
            return DevResponse::envelope(error);
        return DevResponse::success(amounts);
    });

    // New and renewal orders share the checks; a renewal names the user
    // subscription instead of the plan.
    const auto placeOrder = [this](const DevRequest& request, bool renewal) {
        Account* buyer = authorisedAccount(request);
        if (!buyer)
            return refuseAuthorisation();
        const QJsonObject body = request.jsonBody();
        int planId = body.value(QStringLiteral("subscribe_id")).toInt();
        const int renewalOf = renewal ? body.value(QStringLiteral("user_subscribe_id")).toInt() : 0;
        if (renewal) {
            const QJsonObject renewed = subscriptionOf(*buyer, renewalOf);
            if (renewed.isEmpty())
                return DevResponse::envelope(QStringLiteral("Subscription does not exist"));
            // The plan comes from the buyer's own record and replaces a subscribe_id sent with the
            // request.
            planId = renewed.value(QStringLiteral("subscribe_id")).toInt();
        }
        const int paymentId = body.value(QStringLiteral("payment")).toInt();
        // price() would accept an unknown method and charge no fee, so it is turned away here.
        if (m_store.paymentMethod(paymentId).isEmpty())
            return DevResponse::envelope(QStringLiteral("Payment method does not exist"));
        const int quantity = body.value(QStringLiteral("quantity")).toInt();
        const QString coupon = body.value(QStringLiteral("coupon")).toString();
        QString error;
        const QJsonObject amounts = m_store.price(planId, quantity, paymentId, coupon, &error);
        if (!error.isEmpty())
            return DevResponse::envelope(error);
        const DevStore::Order& order =
            m_store.addOrder(buyer->email, planId, quantity, paymentId, coupon, renewalOf, amounts);
        return DevResponse::success(QJsonObject{{QStringLiteral("order_no"), order.orderNo}});
    };
    // Captured by copy, as the local placeOrder is gone once this function returns.
    route("POST", QStringLiteral("/v1/public/order/purchase"),
          [placeOrder](const DevRequest& request) { return placeOrder(request, false); });
    route("POST", QStringLiteral("/v1/public/order/renewal"),
          [placeOrder](const DevRequest& request) { return placeOrder(request, true); });

    // Balance orders are paid at once; the others get a page on the stand-in
    // whose links mark them paid or failed.
    route("POST", QStringLiteral("/v1/public/portal/order/checkout"), [this](const DevRequest& request) {
        Account* buyer = authorisedAccount(request);
        if (!buyer)
            return refuseAuthorisation();
        DevStore::Order* order =
            m_store.order(request.jsonBody().value(QStringLiteral("orderNo")).toString());
        // Someone else's order gets the same answer as one that does not exist.
        if (!order || order->email != buyer->email.toLower())
            return DevResponse::envelope(QStringLiteral("Order does not exist"));
        // Keeps an order from being taken out of the balance twice.
        if (order->status != DevStore::Pending)
            return DevResponse::envelope(QStringLiteral("Order status error"));
        // Nothing is paid on this branch: the order stays pending until /pay/confirm is opened.
        if (!DevStore::isBalanceMethod(m_store.paymentMethod(order->paymentId))) {
            QUrl page(baseUrl() + QStringLiteral("/pay"));
            page.setQuery(QUrlQuery{{QStringLiteral("order_no"), order->orderNo}});
            return DevResponse::success(QJsonObject{{QStringLiteral("type"), QStringLiteral("url")},
                                                    {QStringLiteral("checkout_url"), page.toString()}});
        }
        const qint64 balance = qint64(buyer->user.value(QStringLiteral("balance")).toDouble());
        const qint64 amount = qint64(order->amounts.value(QStringLiteral("amount")).toDouble());
        // A balance equal to the amount is enough. An order of 2990 paid from 12800 leaves 9810.
        if (amount > balance)
            return DevResponse::envelope(QStringLiteral("Insufficient balance"));
        buyer->user.insert(QStringLiteral("balance"), balance - amount);
        // Goes through setOrderStatus() so that the plan time is granted; the order skips Paid and
        // is Finished at once.
        setOrderStatus(order->orderNo, DevStore::Finished);
        return DevResponse::success(QJsonObject{{QStringLiteral("type"), QStringLiteral("balance")},
                                                {QStringLiteral("checkout_url"), QJsonValue::Null}});
    });

    // A paid order is seen as paid once, then as finished.
    route("GET", QStringLiteral("/v1/public/order/detail"), [this](const DevRequest& request) {
        Account* buyer = authorisedAccount(request);
        if (!buyer)
            return refuseAuthorisation();
        DevStore::Order* order =
            m_store.order(request.query.queryItemValue(QStringLiteral("order_no"), QUrl::FullyDecoded));
        if (!order || order->email != buyer->email.toLower())
            return DevResponse::envelope(QStringLiteral("Order does not exist"));
        // Built before the status moves on, so this answer still says Paid and the next one
        // Finished. The direct assignment grants nothing, as setOrderStatus() did that when it
        // marked the order paid.
        const QJsonObject detail = orderRecord(*order);
        if (order->status == DevStore::Paid)
            order->status = DevStore::Finished;
        return DevResponse::success(detail);
    });

    // The buyer's orders, newest first, a page at a time.
    route("GET", QStringLiteral("/v1/public/order/list"), [this](const DevRequest& request) {
        Account* buyer = authorisedAccount(request);
        if (!buyer)
            return refuseAuthorisation();
        // A missing or unreadable value gives 0 and is raised to 1, so a request without
        // parameters gets the first page with a single order.
        const int page = std::max(1, request.query.queryItemValue(QStringLiteral("page")).toInt());
        const int size = std::max(1, request.query.queryItemValue(QStringLiteral("size")).toInt());
        QList<const DevStore::Order*> own;
        // Prepending reverses the order of the walk. The pointers stay valid because no order is
        // added while the answer is built.
        for (const DevStore::Order& order : std::as_const(m_store.orders)) {
            if (order.email == buyer->email.toLower())
                own.prepend(&order);
        }
        QJsonArray list;
        // Page 3 of size 10 starts at index 20, so of 25 orders it lists 5. A page past the end is
        // empty, while total still counts them all. The first factor is widened before
        // multiplying, so that a large page number does not overflow int.
        for (qsizetype i = qsizetype(page - 1) * size; i < own.size() && list.size() < size; ++i)
            list.append(orderRecord(*own.at(i)));
        return DevResponse::success(QJsonObject{{QStringLiteral("list"), list},
                                                {QStringLiteral("total"), own.size()}});
    });

    // Asks for no token, since a browser opens this page from checkout_url.
    route("GET", QStringLiteral("/pay"), [this](const DevRequest& request) {
        const QString orderNo = request.query.queryItemValue(QStringLiteral("order_no"), QUrl::FullyDecoded);
        const DevStore::Order* order = m_store.order(orderNo);
        if (!order)
            return DevResponse::text(htmlPage(QStringLiteral("Unknown order"), QString()).toUtf8(), 404,
                                     "text/html; charset=utf-8");
        // Encoded for the link here, then escaped for the HTML attribute below. One arg() call
        // inserts all three values, so percent signs from the encoding are not taken for markers.
        const QString query = QUrlQuery{{QStringLiteral("order_no"), orderNo}}.toString(QUrl::FullyEncoded);
        const QString body =
            QStringLiteral("<p>Order %1: %2 due.</p>"
                           "<p><a href=\"/pay/confirm?%3&amp;result=paid\">Pay</a> &middot; "
                           "<a href=\"/pay/confirm?%3&amp;result=failed\">Fail</a></p>")
                .arg(orderNo.toHtmlEscaped(),
                     money(qint64(order->amounts.value(QStringLiteral("amount")).toDouble())),
                     query.toHtmlEscaped());
        return DevResponse::text(htmlPage(QStringLiteral("Stand-in payment"), body).toUtf8(), 200,
                                 "text/html; charset=utf-8");
    });

    route("GET", QStringLiteral("/pay/confirm"), [this](const DevRequest& request) {
        const QString orderNo = request.query.queryItemValue(QStringLiteral("order_no"), QUrl::FullyDecoded);
        const DevStore::Order* order = m_store.order(orderNo);
        // A second click or a reload finds the order no longer pending and changes nothing.
        if (!order || order->status != DevStore::Pending)
            return DevResponse::text(htmlPage(QStringLiteral("Nothing to pay"), QString()).toUtf8(), 409,
                                     "text/html; charset=utf-8");
        // A result other than paid counts as failed, and so does a missing one.
        const bool paid = request.query.queryItemValue(QStringLiteral("result")) == QLatin1String("paid");
        // Set to Paid and not yet Finished, so that the detail route can show both states; the
        // plan time is added right here.
        setOrderStatus(orderNo, paid ? DevStore::Paid : DevStore::Failed);
        const QString title = paid ? QStringLiteral("Payment received") : QStringLiteral("Payment failed");
        return DevResponse::text(
            htmlPage(title, QStringLiteral("<p>You can close this page and return to the app.</p>")).toUtf8(),
            200, "text/html; charset=utf-8");
    });

    // Under the update page, the stand-in's own, where relative icons point.
    route("GET", QStringLiteral("/download/img/alipay.png"),
          [](const DevRequest&) { return pngResponse(BlueSquarePng); });
    route("GET", QStringLiteral("/download/img/wechat.png"),
          [](const DevRequest&) { return pngResponse(GreenSquarePng); });
    for (const char* grey : {"/download/img/card.png", "/download/img/crypto.png", "/download/img/paypal.png",
                             "/download/img/balance.png"})
        route("GET", QString::fromLatin1(grey), [](const DevRequest&) { return pngResponse(GreySquarePng); });
}
