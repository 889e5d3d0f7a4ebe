// The panel's records: every key lands in its field, nested objects and
// lists are read as their Parts say, and shapes the panel should not send
// give defaults instead of failures.
#include "api.h"
#include "jsonFixture.h"
#include "testMain.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// URLs inside the raw JSON fixtures are written "https:\/\/...": moc takes a
// double slash in a raw string for a comment.

namespace {

// Wraps the given text as the "data" of a successful reply. The text is pasted in unchecked, so it
// must be one complete JSON value: "{}" gives {"msg": "success", "code": 200, "data": {}}. An
// empty argument would leave "data" without a value and break the JSON.
QJsonObject reply(const QByteArray& data)
{
    return jsonObject("{\"msg\": \"success\", \"code\": 200, \"data\": " + data + "}");
}

} // namespace

// The tests read JSON into a record and compare it with one written out by hand. Fields not named
// in the expected record keep their defaults, so the comparison also shows that nothing landed in
// them by mistake. Designated initializers must follow the order of declaration, so moving a field
// in a record can stop this file from compiling.
class TestApiRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // --- subscriptions --------------------------------------------------

    void subscriptionItemReadsEveryKey()
    {
        // Besides the plain keys, the text carries cases that must not disturb them: "extra" and
        // "unknown" have no field and are ignored, "updated_at" is a quoted number, and one tag is
        // a number. "expire_time" has three digits more than the other stamps.
        const auto items = API::arrayFromJson<API::UserSubscribeItem>(
            reply(R"({"list": [{
                "id": 11, "user_id": 22, "order_id": 33, "subscribe_id": 44,
                "subscribe": {"id": 44, "name": "Pro", "description": "Fast nodes", "extra": 1},
                "start_time": 1700000000, "expire_time": 1800000000000,
                "finished_at": 1700000500, "reset_time": 1700000600,
                "traffic": 107374182400, "download": 123456789012, "upload": 2345678,
                "token": "tok-abc", "status": 1,
                "created_at": 1690000000, "updated_at": "1695000000", "is_try_out": true,
                "nodes": [{"id": 7, "name": "HK-01", "uuid": "u-1", "protocol": "vless",
                           "port": 443, "address": "hk.example.net", "tags": ["VIP", 1],
                           "country": "HK", "city": "Hong Kong", "created_at": 1680000000}],
                "unknown": "ignored"
            }]})")["data"_L1]["list"_L1].toArray());

        // Stamps are kept as sent: expire_time stays 1800000000000 beside a start_time of
        // 1700000000, with no conversion to a common unit. The quoted updated_at becomes a number,
        // and the numeric tag an empty string in second place.
        const API::UserSubscribeItem expected{
            .id = 11, .user_id = 22, .order_id = 33, .subscribe_id = 44,
            .subscribe = {.id = 44, .name = u"Pro"_s, .description = u"Fast nodes"_s},
            .start_time = 1700000000, .expire_time = 1800000000000,
            .finished_at = 1700000500, .reset_time = 1700000600,
            .traffic = 107374182400, .download = 123456789012, .upload = 2345678,
            .token = u"tok-abc"_s, .status = 1,
            .created_at = 1690000000, .updated_at = 1695000000, .is_try_out = true,
            .nodes = {{.id = 7, .name = u"HK-01"_s, .uuid = u"u-1"_s, .protocol = u"vless"_s,
                       .port = 443, .address = u"hk.example.net"_s,
                       .tags = {u"VIP"_s, QString()}, .country = u"HK"_s,
                       .city = u"Hong Kong"_s, .created_at = 1680000000}}};
        // A failed QCOMPARE returns from the test, so checking the size first keeps items[0] from
        // being read out of range.
        QCOMPARE(items.size(), std::size_t(1));
        QVERIFY(items[0] == expected);
    }

    void subscriptionItemBriefAndNodes_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("planName");
        QTest::addColumn<int>("nodeCount");
        QTest::newRow("nothing") << QByteArray("{}") << QString() << 0;
        // A plain string where the brief belongs is not taken as the plan's name; the brief stays
        // at its defaults.
        QTest::newRow("brief not an object")
            << QByteArray(R"({"subscribe": "Pro", "nodes": null})") << QString() << 0;
        // A single node sent without its array is not read as a list of one: the count is 0, while
        // the brief beside it is still read.
        QTest::newRow("nodes an object")
            << QByteArray(R"({"subscribe": {"name": "Pro"}, "nodes": {"id": 1}})") << u"Pro"_s
            << 0;
        // The 5 counts as a node, so the list has three entries and not two.
        QTest::newRow("number among nodes")
            << QByteArray(R"({"nodes": [{"id": 1}, 5, {"id": 3}]})") << QString() << 3;
    }

    void subscriptionItemBriefAndNodes()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, planName);
        QFETCH(int, nodeCount);
        const auto read = API::fromJson<API::UserSubscribeItem>(jsonObject(item));
        QCOMPARE(read.subscribe.name, planName);
        // An empty plan name marks the rows in which no brief could be read, and there the whole
        // brief must equal a default one, not just its name.
        if (planName.isEmpty())
            QVERIFY(read.subscribe == API::SubscribeBrief{});
        QCOMPARE(read.nodes.size(), std::size_t(nodeCount));
        // Only one row has three nodes, so the count also selects the checks of its ids: 1 and 3
        // keep their places around the default node.
        if (nodeCount == 3) {
            QCOMPARE(read.nodes[0].id, 1);
            QVERIFY(read.nodes[1] == API::SubscribeNodeInfo{});
            QCOMPARE(read.nodes[2].id, 3);
        }
    }

    void defaultItemIsEmpty()
    {
        // The item is declared without an initializer, so the zeros below come from the record's
        // own member defaults and not from value initialization at the call.
        const API::UserSubscribeItem item;
        QCOMPARE(item.id, 0);
        QCOMPARE(item.expire_time, 0);
        QVERIFY(item.token.isEmpty());
        QVERIFY(!item.is_try_out);
        QVERIFY(item.nodes.empty());
        // An empty object must read the same as a fresh record; a reader that supplied fallbacks
        // of its own would show up here.
        QVERIFY(API::fromJson<API::UserSubscribeItem>(QJsonObject()) == item);
    }

    // --- store ----------------------------------------------------------

    void siteConfigFlattensCurrency()
    {
        // The two currency keys sit one level deeper in the JSON than the other keys, yet end up
        // in fields beside site_name. The site_logo path stays relative; no host is put in front
        // of it.
        const auto response = API::fromJson<API::SiteConfigResponse>(reply(R"({
            "host": "panel.example.com", "site_name": "Nuvrel", "site_desc": "VPN",
            "site_logo": "/logo.png", "keywords": "vpn,proxy", "custom_html": "<b>hi</b>",
            "custom_data": "theme=dark",
            "currency": {"currency_unit": "CNY", "currency_symbol": "¥"}})"));
        // Markup in custom_html and the text in custom_data are expected unchanged, as they were
        // sent.
        const API::SiteConfigResponse expected{
            .msg = u"success"_s,
            .data = {.host = u"panel.example.com"_s, .site_name = u"Nuvrel"_s,
                     .site_desc = u"VPN"_s, .site_logo = u"/logo.png"_s,
                     .keywords = u"vpn,proxy"_s, .custom_html = u"<b>hi</b>"_s,
                     .custom_data = u"theme=dark"_s, .currency_unit = u"CNY"_s,
                     .currency_symbol = u"¥"_s}};
        QVERIFY(response == expected);
    }

    void siteConfigWithoutCurrencyObject_data()
    {
        QTest::addColumn<QByteArray>("currency");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("string") << QByteArray("\"CNY\"");
        QTest::newRow("array") << QByteArray(R"(["CNY", "¥"])");
        QTest::newRow("null") << QByteArray("null");
        // The row closes the "currency" object and goes on with two more keys of the site config
        // itself. The text becomes {"site_name": "Nuvrel", "currency": {}, "currency_unit": "CNY",
        // ...}, and the fields stay empty because they are filled from the inner object only.
        QTest::newRow("flat keys are not read")
            << QByteArray(R"({}, "currency_unit": "CNY", "currency_symbol": "¥")");
    }

    void siteConfigWithoutCurrencyObject()
    {
        QFETCH(QByteArray, currency);
        // The object is left open here and closed below, so that the "missing" row can leave out
        // the "currency" key altogether while other rows add it with their value.
        QByteArray data = R"({"site_name": "Nuvrel")";
        if (!currency.isEmpty())
            data += ", \"currency\": " + currency;
        data += "}";
        const auto config = API::fromJson<API::SiteConfig>(jsonObject(data));
        // The site name shows that an unusable currency costs just its own two fields and not the
        // rest of the config.
        QCOMPARE(config.site_name, u"Nuvrel"_s);
        QVERIFY(config.currency_unit.isEmpty());
        QVERIFY(config.currency_symbol.isEmpty());
    }

    void paymentMethodListReadsEveryKey()
    {
        const auto response = API::fromJson<API::PaymentMethodListResponse>(reply(R"({"list": [
            {"id": 1, "name": "Balance", "platform": "balance", "description": "Pay from balance",
             "icon": "/icons/balance.svg", "fee_mode": 0, "fee_percent": 0, "fee_amount": 0},
            {"id": 2, "name": "Card", "platform": "Stripe", "description": "",
             "icon": "https:\/\/cdn.example.com/card.png", "fee_mode": 2, "fee_percent": 2.5,
             "fee_amount": 30}
        ]})"));
        QCOMPARE(response.msg, u"success"_s);
        QCOMPARE(response.list.size(), std::size_t(2));
        // The second pair of parentheses is needed: the preprocessor does not see braces as
        // grouping, so the commas of the initializer would split the macro's argument. The zero
        // fees are left out of the expected record because they equal the defaults.
        QVERIFY((response.list[0]
                 == API::PaymentMethod{.id = 1, .name = u"Balance"_s, .platform = u"balance"_s,
                                       .description = u"Pay from balance"_s,
                                       .icon = u"/icons/balance.svg"_s}));
        // The JSON parser turns "\/" into a plain slash, so the icon address is compared in its
        // normal form. The whole number 30 and the fraction 2.5 both arrive as doubles.
        QVERIFY((response.list[1]
                 == API::PaymentMethod{.id = 2, .name = u"Card"_s, .platform = u"Stripe"_s,
                                       .icon = u"https://cdn.example.com/card.png"_s,
                                       .fee_mode = 2, .fee_percent = 2.5, .fee_amount = 30.0}));
    }

    void planReadsEveryKey()
    {
        // "nodes" is a list of numbers in a plan but a list of objects in a subscription item, so
        // the two records read the same key with different element types.
        const auto plan = API::fromJson<API::Subscribe>(jsonObject(R"({
            "id": 5, "name": "Pro", "language": "zh-CN", "description": "Fast",
            "unit_price": 1999, "unit_time": "Month",
            "discount": [{"quantity": 3, "discount": 95}, {"quantity": 12, "discount": 80.5}],
            "replacement": 1, "inventory": -1, "traffic": 107374182400, "speed_limit": 100,
            "device_limit": 3, "quota": 2, "nodes": [1, 2], "node_tags": ["VIP", "HK"],
            "show": true, "sell": true, "sort": 9, "deduction_ratio": 0.5,
            "allow_deduction": true, "reset_cycle": 1, "renewal_reset": true,
            "show_original_price": true, "created_at": 1690000000, "updated_at": 1695000000})"));
        // The inventory of -1 is kept as it is, not raised to 0. Discount steps stay in the order
        // sent, and a step's value may be whole, as 95, or a fraction, as 80.5.
        const API::Subscribe expected{
            .id = 5, .name = u"Pro"_s, .language = u"zh-CN"_s, .description = u"Fast"_s,
            .unit_price = 1999.0, .unit_time = u"Month"_s,
            .discount = {{.quantity = 3, .discount = 95.0}, {.quantity = 12, .discount = 80.5}},
            .replacement = 1, .inventory = -1, .traffic = 107374182400, .speed_limit = 100,
            .device_limit = 3, .quota = 2, .nodes = {1, 2}, .node_tags = {u"VIP"_s, u"HK"_s},
            .show = true, .sell = true, .sort = 9, .deduction_ratio = 0.5,
            .allow_deduction = true, .reset_cycle = 1, .renewal_reset = true,
            .show_original_price = true, .created_at = 1690000000, .updated_at = 1695000000};
        QVERIFY(plan == expected);

        // The catalogue is replaced whole by copy assignment.
        std::vector<API::Subscribe> catalogue(2);
        // The vector starts with two default plans, so a size of 1 afterwards shows that the old
        // entries are gone and were not added to. The plan goes into the new vector as a copy and
        // stays usable.
        catalogue = std::vector<API::Subscribe>{plan};
        QCOMPARE(catalogue.size(), std::size_t(1));
        QVERIFY(catalogue[0] == expected);
    }

    void planOddShapes()
    {
        // Fields of one plan are given values of the wrong kind together, which also shows that a
        // bad one does not stop the reading of the next.
        const auto plan = API::fromJson<API::Subscribe>(jsonObject(R"({
            "nodes": [3, "7", 2.5, 4294967296, 4, null, true],
            "discount": 10, "traffic": "250", "unit_price": "1999"})"));
        // Element by element: 3 and 4 are kept; "7", 2.5, 4294967296, null and true each become 0,
        // as for a single int field. Seven elements give seven numbers, so 0 can stand in the list
        // for an unusable id.
        QCOMPARE(plan.nodes, (std::vector<int>{3, 0, 0, 0, 4, 0, 0}));
        QVERIFY(plan.discount.empty());
        // Traffic is a 64-bit field, and those accept quoted digits: "250" gives 250.
        QCOMPARE(plan.traffic, qint64(250));
        // A price written as a decimal string is that price.
        QCOMPARE(plan.unit_price, 1999.0);
        // A quoted price that could be read does not count as malformed, so the flag stays false
        // for "1999".
        QVERIFY(!plan.malformedAmount);

        // Three ways a discount step can turn out: read in full, no object at all, and an object
        // whose only key has the wrong type.
        const auto steps = API::fromJson<API::Subscribe>(
            jsonObject(R"({"discount": [{"quantity": 3, "discount": 0.9}, "6", {"quantity": "12"}]})"))
                               .discount;
        QCOMPARE(steps.size(), std::size_t(3));
        QVERIFY((steps[0] == API::SubscribeDiscount{.quantity = 3, .discount = 0.9}));
        QVERIFY(steps[1] == API::SubscribeDiscount{});
        // The quoted "12" is not accepted for an int, and no other key was sent, so the step
        // equals a default one. Whoever applies the steps has to expect a quantity of 0.
        QVERIFY(steps[2] == API::SubscribeDiscount{});
    }

    void planListKeepsNonObjectsAsDefaults()
    {
        // The list arrives through the whole reply here, not as a bare array, so the path from
        // "data" to "list" is covered too.
        const auto response = API::fromJson<API::PortalSubscribeListResponse>(
            reply(R"({"list": [{"id": 1, "name": "Basic"}, 5, {"id": 3, "name": "Pro"}]})"));
        QCOMPARE(response.list.size(), std::size_t(3));
        QCOMPARE(response.list[0].name, u"Basic"_s);
        // The place of the 5 is held by a default plan. Dropping it would move "Pro" to index 1.
        QVERIFY(response.list[1] == API::Subscribe{});
        QCOMPARE(response.list[2].id, 3);
    }

    void orderPreviewReadsEveryKey()
    {
        // The figures are read as sent, and the reader does no sums: 5997 - 600 gives the amount
        // of 5397, and the coupon_discount of 100 stays a separate value.
        const auto response = API::fromJson<API::PreOrderResponse>(reply(R"({
            "price": 5997, "amount": 5397, "discount": 600, "coupon": "SPRING",
            "coupon_discount": 100, "fee_amount": 0})"));
        const API::PreOrderResponse expected{
            .msg = u"success"_s,
            .data = {.price = 5997.0, .amount = 5397.0, .discount = 600.0,
                     .coupon = u"SPRING"_s, .coupon_discount = 100.0, .fee_amount = 0.0}};
        QVERIFY(response == expected);
    }

    void orderDetailReadsEveryKey()
    {
        // An order carries two nested records: the payment with a few of its keys and the plan as
        // a full Subscribe. The order number consists of digits but is a JSON string and must stay
        // text.
        const auto response = API::fromJson<API::OrderDetailResponse>(reply(R"({
            "id": 90, "user_id": 22, "order_no": "202405010001", "type": 2, "quantity": 3,
            "price": 5997, "amount": 5397, "gift_amount": 100, "discount": 600,
            "coupon": "SPRING", "coupon_discount": 0, "commission": 12.5,
            "payment": {"id": 2, "name": "Card", "platform": "Stripe"},
            "method": "Stripe", "fee_amount": 30, "trade_no": "T-1", "status": 2,
            "subscribe_id": 5, "subscribe": {"id": 5, "name": "Pro", "nodes": [7]},
            "created_at": 1714500000, "updated_at": 1714500100})"));
        // The commission is an optional in this record, so 12.5 engages it; had the key been left
        // out of the expected record, the comparison would fail. Fields of the payment and the
        // plan that were not sent are left at their defaults.
        const API::OrderDetailResponse expected{
            .msg = u"success"_s,
            .data = {.id = 90, .user_id = 22, .order_no = u"202405010001"_s, .type = 2,
                     .quantity = 3, .price = 5997.0, .amount = 5397.0, .gift_amount = 100.0,
                     .discount = 600.0, .coupon = u"SPRING"_s, .coupon_discount = 0.0,
                     .commission = 12.5,
                     .payment = {.id = 2, .name = u"Card"_s, .platform = u"Stripe"_s},
                     .method = u"Stripe"_s, .fee_amount = 30.0, .trade_no = u"T-1"_s,
                     .status = 2, .subscribe_id = 5,
                     .subscribe = {.id = 5, .name = u"Pro"_s, .nodes = {7}},
                     .created_at = 1714500000, .updated_at = 1714500100}};
        QVERIFY(response == expected);
    }

    // "type" is a number in an order and a text in a checkout; "discount" is
    // a list in a plan and an amount elsewhere.
    void sameKeyOtherTypes()
    {
        // A key is read by the rule of the record it belongs to. The text "2" suits a checkout but
        // gives 0 in an order, and the number 1 suits an order but gives an empty text in a
        // checkout.
        QCOMPARE(API::fromJson<API::OrderDetail>(jsonObject(R"({"type": "2"})")).type, 0);
        QCOMPARE(API::fromJson<API::CheckoutResponse>(reply(R"({"type": 1})")).data.type,
                 QString());
        QCOMPARE(API::fromJson<API::OrderDetail>(jsonObject(R"({"discount": 600})")).discount,
                 600.0);
        // The same 600 that is a valid amount in an order yields no discount steps in a plan,
        // since it is no array.
        QVERIFY(API::fromJson<API::Subscribe>(jsonObject(R"({"discount": 600})")).discount.empty());
    }

    // The column for the address is a QVariant so that a row can ask for "no address held"
    // (invalid) as well as for an empty one. The type is compared as sent, with "balance" and
    // "Balance" kept distinct.
    void checkoutUrl_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("checkoutUrl");
        QTest::newRow("url") << QByteArray(R"({"type": "url", "checkout_url": "https:\/\/pay.example.com/c/1"})")
                             << u"url"_s << QVariant(u"https://pay.example.com/c/1"_s);
        // An empty address is still a held one. Presence alone does not tell that there is a page
        // to open.
        QTest::newRow("empty url is held")
            << QByteArray(R"({"type": "balance", "checkout_url": ""})") << u"balance"_s
            << QVariant(QString());
        QTest::newRow("null url") << QByteArray(R"({"type": "balance", "checkout_url": null})")
                                  << u"balance"_s << QVariant();
        QTest::newRow("no url") << QByteArray(R"({"type": "Balance"})") << u"Balance"_s
                                << QVariant();
        // The number engages the optional but cannot be read as text, so an empty string is held.
        // The missing "type" gives an empty text as well.
        QTest::newRow("url of another type") << QByteArray(R"({"checkout_url": 5})") << QString()
                                             << QVariant(QString());
    }

    void checkoutUrl()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, type);
        QFETCH(QVariant, checkoutUrl);
        const auto response = API::fromJson<API::CheckoutResponse>(reply(data));
        QCOMPARE(response.data.type, type);
        // Presence is compared first. Since a mismatch ends the test, the optional is dereferenced
        // below only when it really holds a value.
        QCOMPARE(response.data.checkout_url.has_value(), checkoutUrl.isValid());
        if (checkoutUrl.isValid())
            QCOMPARE(*response.data.checkout_url, checkoutUrl.toString());
    }

    // --- tickets and announcements --------------------------------------

    void ticketReadsEveryKey()
    {
        // The replies in "follow" include a bare string between two objects. The first object also
        // has an "updated_at", which the expected record does not name.
        const auto ticket = API::fromJson<API::Ticket>(jsonObject(R"({
            "id": 8, "user_id": 22, "title": "Slow", "description": "Nodes are slow",
            "status": 1, "created_at": 1714500000, "updated_at": 1714500900,
            "follow": [
                {"id": 1, "ticket_id": 8, "from": "User", "type": 1, "content": "Still slow",
                 "created_at": 1714500100, "updated_at": 1714500101},
                "x",
                {"id": 3, "ticket_id": 8, "from": "Admin", "type": 1, "content": "Fixed",
                 "created_at": 1714500800}
            ]})"));
        // The {} in the middle stands for the "x": it keeps its place, so the third reply stays
        // third. The "updated_at" of the first reply is passed over, while that of the ticket
        // itself is kept.
        const API::Ticket expected{
            .id = 8, .user_id = 22, .title = u"Slow"_s, .description = u"Nodes are slow"_s,
            .status = 1,
            .follow = {{.id = 1, .ticket_id = 8, .from = u"User"_s, .type = 1,
                        .content = u"Still slow"_s, .created_at = 1714500100},
                       {},
                       {.id = 3, .ticket_id = 8, .from = u"Admin"_s, .type = 1,
                        .content = u"Fixed"_s, .created_at = 1714500800}},
            .created_at = 1714500000, .updated_at = 1714500900};
        QVERIFY(ticket == expected);
    }

    void ticketFollowThatIsNotAnArray_data()
    {
        QTest::addColumn<QByteArray>("ticket");
        // Every row has an id, so the test can show that the ticket is read even when its replies
        // are not.
        QTest::newRow("missing") << QByteArray(R"({"id": 8})");
        QTest::newRow("null") << QByteArray(R"({"id": 8, "follow": null})");
        // A single reply sent as an object is not turned into a list of one.
        QTest::newRow("object") << QByteArray(R"({"id": 8, "follow": {"id": 1}})");
    }

    void ticketFollowThatIsNotAnArray()
    {
        QFETCH(QByteArray, ticket);
        const auto read = API::fromJson<API::Ticket>(jsonObject(ticket));
        QCOMPARE(read.id, 8);
        QVERIFY(read.follow.empty());
    }

    void createFollowResponse()
    {
        // The reply that was just posted comes back as the whole of "data", with no list around
        // it, and is read as the same TicketFollow that a ticket holds.
        const auto posted = API::fromJson<API::CreateFollowResponse>(
            reply(R"({"id": 4, "ticket_id": 8, "from": "User", "type": 1, "content": "Thanks",
                      "created_at": 1714501000})"));
        QVERIFY((posted
                 == API::CreateFollowResponse{
                     .msg = u"success"_s,
                     .data = {.id = 4, .ticket_id = 8, .from = u"User"_s, .type = 1,
                              .content = u"Thanks"_s, .created_at = 1714501000}}));

        // A refusal has the panel's own words in "msg" and no "data" at all. The message is kept
        // for display and the payload is a default record, so "msg" has to be checked before the
        // payload is used.
        const auto refused =
            API::fromJson<API::CreateFollowResponse>(jsonObject(R"({"msg": "Ticket closed"})"));
        QCOMPARE(refused.msg, u"Ticket closed"_s);
        QVERIFY(refused.data == API::TicketFollow{});
    }

    void announcementListReadsEveryKey()
    {
        // The last entry carries flags in forms the bool rule does not accept: the number 1 for
        // "show" and the string "true" for "popup".
        const auto response = API::fromJson<API::AnnouncementListResponse>(reply(R"({
            "total": 3, "announcements": [
                {"id": 1, "title": "Maintenance", "content": "<p>Tonight</p>", "show": true,
                 "pinned": true, "popup": true, "created_at": 1714500000,
                 "updated_at": "1714500001"},
                7,
                {"id": 3, "title": "New nodes", "content": "", "show": 1, "pinned": false,
                 "popup": "true"}
            ]})"));
        QCOMPARE(response.msg, u"success"_s);
        QCOMPARE(response.total, 3);
        // The 7 between the two objects counts as an entry, so the size is 3.
        QCOMPARE(response.announcements.size(), std::size_t(3));
        QVERIFY((response.announcements[0]
                 == API::Announcement{.id = 1, .title = u"Maintenance"_s,
                                      .content = u"<p>Tonight</p>"_s, .show = true,
                                      .pinned = true, .popup = true, .created_at = 1714500000,
                                      .updated_at = 1714500001}));
        QVERIFY(response.announcements[1] == API::Announcement{});
        // Only the id and title are named: "show": 1 and "popup": "true" must both come out as
        // false, and the empty content equals the default.
        QVERIFY((response.announcements[2]
                 == API::Announcement{.id = 3, .title = u"New nodes"_s}));
    }

    void announcementTotalOutsideIntRule_data()
    {
        QTest::addColumn<QByteArray>("total");
        QTest::newRow("string") << QByteArray("\"12\"");
        QTest::newRow("fraction") << QByteArray("1.5");
        // 3000000000 is above the int maximum of 2147483647 and so gives 0, not a wrapped negative
        // count.
        QTest::newRow("beyond 32 bits") << QByteArray("3000000000");
    }

    void announcementTotalOutsideIntRule()
    {
        QFETCH(QByteArray, total);
        const auto response = API::fromJson<API::AnnouncementListResponse>(
            reply("{\"total\": " + total + R"(, "announcements": [{"id": 1, "show": true}]})"));
        // An unusable total leaves the list alone: the total is 0 while one announcement is held.
        // The two are read independently, so neither can be relied on to give the other.
        QCOMPARE(response.total, 0);
        QCOMPARE(response.announcements.size(), std::size_t(1));
        QVERIFY(response.announcements[0].show);
    }

    // --- account --------------------------------------------------------

    void userReadsEveryKey()
    {
        // The raw string needs its own delimiter here. The user agent ends in a closing
        // parenthesis followed by a quote, which would end a plain R"(...)" string in the middle
        // of the JSON.
        const auto user = API::fromJson<API::User>(jsonObject(R"json({
            "id": 22, "avatar": "https:\/\/cdn.example.com/a.png", "balance": 12345,
            "commission": 250, "referral_percentage": 10.5, "only_first_purchase": true,
            "gift_amount": 500, "telegram": 123456, "refer_code": "ABCD12", "referer_id": 7,
            "enable": true, "is_admin": false, "enable_balance_notify": true,
            "enable_login_notify": false, "enable_subscribe_notify": true,
            "enable_trade_notify": true,
            "auth_methods": [{"auth_type": "email", "auth_identifier": "a@example.com",
                              "verified": true}, 5],
            "user_devices": [{"id": 3, "ip": "203.0.113.9", "identifier": "dev-1",
                              "user_agent": "Nuvrel VPN/1.0.0 (windows)", "online": true,
                              "enabled": true, "created_at": "1714500000",
                              "updated_at": 1714500100}, "x"],
            "rules": ["a", 2], "created_at": 1690000000, "updated_at": 1695000000,
            "deleted_at": "1700000000123"})json"));
        // Because is_admin and deleted_at are optionals, naming them asks for engaged values: an
        // is_admin of false is not the same as none. The quoted deleted_at is read in full as a
        // 64-bit number. The {} entries stand for the 5 and the "x" in the two lists.
        const API::User expected{
            .id = 22, .avatar = u"https://cdn.example.com/a.png"_s, .balance = 12345.0,
            .commission = 250.0, .referral_percentage = 10.5, .only_first_purchase = true,
            .gift_amount = 500.0, .telegram = 123456, .refer_code = u"ABCD12"_s,
            .referer_id = 7, .enable = true, .is_admin = false, .enable_balance_notify = true,
            .enable_login_notify = false, .enable_subscribe_notify = true,
            .enable_trade_notify = true,
            .auth_methods = {{.auth_type = u"email"_s, .auth_identifier = u"a@example.com"_s,
                              .verified = true},
                             {}},
            .user_devices = {{.id = 3, .ip = u"203.0.113.9"_s, .identifier = u"dev-1"_s,
                              .user_agent = u"Nuvrel VPN/1.0.0 (windows)"_s, .online = true,
                              .enabled = true, .created_at = 1714500000,
                              .updated_at = 1714500100},
                             {}},
            .rules = {u"a"_s, QString()}, .created_at = 1690000000, .updated_at = 1695000000,
            .deleted_at = 1700000000123};
        QVERIFY(user == expected);
    }

    void codeAndLoginReplies()
    {
        // The token is inside "data" but becomes a field of the response itself, next to "msg".
        const auto login = API::fromJson<API::LoginResponse>(reply(R"({"token": "eyJ.abc.def"})"));
        QVERIFY((login == API::LoginResponse{.msg = u"success"_s, .token = u"eyJ.abc.def"_s}));

        const auto sent =
            API::fromJson<API::SendCodeResponse>(reply(R"({"status": true, "code": "123456"})"));
        QVERIFY((sent == API::SendCodeResponse{.msg = u"success"_s, .status = true,
                                               .code = u"123456"_s}));
        // The reply has a "code" of 200 at its top level as well. The optional stays empty because
        // only the null inside "data" counts; a read from the wrong level would engage it.
        const auto sentNoCode =
            API::fromJson<API::SendCodeResponse>(reply(R"({"status": true, "code": null})"));
        QVERIFY(!sentNoCode.code.has_value());

        // A "status" of 1 is not a JSON true, so the check reads as failed although the message
        // says success. The message and the status are two separate answers.
        const auto checked = API::fromJson<API::CheckCodeResponse>(reply(R"({"status": 1})"));
        QVERIFY((checked == API::CheckCodeResponse{.msg = u"success"_s, .status = false}));
        QVERIFY(API::fromJson<API::CheckCodeResponse>(reply(R"({"status": true})")).status);
    }

    // --- every wrapper --------------------------------------------------

    // "success" with no usable "data" still succeeds, with every payload
    // field at its default and every list empty.
    void successWithoutData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("null") << QByteArray("null");
        // The keys inside are ones the wrappers know, but they sit in an array, so neither the
        // token nor the list may be picked up.
        QTest::newRow("array") << QByteArray(R"([{"token": "t", "list": [{"id": 1}]}])");
        QTest::newRow("string") << QByteArray("\"ok\"");
        QTest::newRow("empty object") << QByteArray("{}");
    }

    void successWithoutData()
    {
        QFETCH(QByteArray, data);
        // Built open and closed below, so that the "missing" row can leave out the "data" key,
        // which is a different case from sending it as null.
        QByteArray text = R"({"msg": "success")";
        if (!data.isEmpty())
            text += ", \"data\": " + data;
        text += "}";
        const QJsonObject json = jsonObject(text);
        const QString ok = u"success"_s;

        // Every comparison below uses the same JSON and an expected record with just the message
        // set. A new response type needs its own line here to be covered.
        QVERIFY(API::fromJson<API::SiteConfigResponse>(json) == API::SiteConfigResponse{.msg = ok});
        QVERIFY(API::fromJson<API::PaymentMethodListResponse>(json)
                == API::PaymentMethodListResponse{.msg = ok});
        QVERIFY(API::fromJson<API::PortalSubscribeListResponse>(json)
                == API::PortalSubscribeListResponse{.msg = ok});
        // The amounts of a preview are then plain defaults, so a success message does not prove
        // that any price was sent.
        QVERIFY(API::fromJson<API::PreOrderResponse>(json) == API::PreOrderResponse{.msg = ok});
        QVERIFY(API::fromJson<API::OrderDetailResponse>(json)
                == API::OrderDetailResponse{.msg = ok});
        QVERIFY(API::fromJson<API::CheckoutResponse>(json) == API::CheckoutResponse{.msg = ok});
        QVERIFY(API::fromJson<API::CreateFollowResponse>(json)
                == API::CreateFollowResponse{.msg = ok});
        // Both the total and the list must be at their defaults, the same as in a successful reply
        // that has no announcements.
        QVERIFY(API::fromJson<API::AnnouncementListResponse>(json)
                == API::AnnouncementListResponse{.msg = ok});
        // A login can thus succeed by its message and still have an empty token; code that stores
        // the token has to look at it first.
        QVERIFY(API::fromJson<API::LoginResponse>(json) == API::LoginResponse{.msg = ok});
        QVERIFY(API::fromJson<API::SendCodeResponse>(json) == API::SendCodeResponse{.msg = ok});
        QVERIFY(API::fromJson<API::CheckCodeResponse>(json) == API::CheckCodeResponse{.msg = ok});
    }
};

// The moc output follows at the very end because it needs the complete class, which is declared in
// this .cpp and not in a header.
NUVREL_TEST_MAIN(TestApiRecords)
#include "tst_apiRecords.moc"
