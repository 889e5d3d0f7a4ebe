#include "heldPurchases.h"

#include "api.h"
#include "apiEndpoints.h"
#include "network/panelPhrases.h"
#include "session/panelCall.h"
#include "session/session.h"

#include <QJsonArray>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

namespace {

using Kind = UnsettledChanges::Kind;
using Code = Failure::Code;
using Result = HeldPurchases::Finding::Result;
using End = HeldChanges::End;
// What a read shows of a held change (HeldPurchases::Finding is what it
// comes to for the chain).
using Shown = HeldChanges::Finding;

// How many of the newest orders are looked through for one whose answer
// never came.
constexpr int RecentOrders = 20;

// An order's type as the panel numbers it: a new subscription, a renewal.
constexpr int NewType = 1;
constexpr int RenewalType = 2;

// The panel's words for an order it does not hold.
const QLatin1String OrderGoneKey("error_order_not_found");

UnsettledChanges* records()
{
    return UnsettledChanges::instance();
}

bool paidOrPayable(OrderState state)
{
    return state == OrderStates::OrderPending || state == OrderStates::OrderPaid
        || state == OrderStates::OrderFinished;
}

OrderState stateOf(const QJsonObject& order)
{
    return OrderStates::orderState(order.value(QLatin1String("status")).toInt());
}

// The first page of the orders as the panel lists them; nothing when the
// read failed. A longer page than asked for is not the one noted.
std::optional<QJsonArray> recentOrders(const PanelCall::Answer& read)
{
    if (read.outcome != ChangeOutcome::Done)
        return std::nullopt;
    QJsonArray orders = read.envelope.value(QLatin1String("data")).toObject().value(QLatin1String("list")).toArray();
    while (orders.size() > RecentOrders)
        orders.removeLast();
    return orders;
}

// An order the window can name: a number it would take.
bool named(const QJsonObject& order)
{
    return !API::shownText(order.value(QLatin1String("order_no")).toString(), API::TextKind::Code).isEmpty();
}

// The order a lost order placed: one not listed before it went out, of the
// ask, that can still be paid or is paid. None when there is none.
std::optional<QJsonObject> placedOrder(const UnsettledChanges::Change& change, const QJsonArray& orders)
{
    const OrderAsk ask = OrderAsk::fromJson(change.asked);
    QSet<QString> listedBefore;
    for (const QJsonValue& number : change.noted.value(QLatin1String("orders")).toArray())
        listedBefore.insert(number.toString());
    for (const QJsonValue& value : orders) {
        const QJsonObject order = value.toObject();
        if (!listedBefore.contains(order.value(QLatin1String("order_no")).toString())
            && paidOrPayable(stateOf(order)) && named(order) && ask.placedAs(OrderAsk::listed(order)))
            return order;
    }
    return std::nullopt;
}

// The panel answered that it holds no such order.
bool saysOrderIsGone(const PanelCall::Answer& answer)
{
    return answer.outcome == ChangeOutcome::Refused && answer.answered()
        && PanelPhrases::keyOf(answer.msg()) == OrderGoneKey;
}

// What a read of a held checkout's order shows: the order's state, and
// whether it was paid from the balance; nothing when it could not be read.
struct CheckoutOrder
{
    API::OrderDetail order;
    // Its amount in cents; none when the read gives none readably.
    std::optional<qint64> amount;
    OrderState state = OrderStates::OrderUnknown;
    bool fromBalance = false;
};

std::optional<CheckoutOrder> checkoutOrder(const UnsettledChanges::Change& record, const PanelCall::Answer& read,
                                           int balanceMethod)
{
    if (read.outcome != ChangeOutcome::Done)
        return std::nullopt;
    CheckoutOrder found;
    found.order = API::fromJson<API::OrderDetailResponse>(read.envelope).data;
    found.amount =
        StoreMoney::rawCents(read.envelope.value(QLatin1String("data")).toObject().value(QLatin1String("amount")));
    found.state = OrderStates::orderState(found.order.status);
    const QJsonObject& asked = record.asked;
    found.fromBalance = asked.contains(QLatin1String("balance"))
        ? asked.value(QLatin1String("balance")).toBool()
        : found.order.payment.id != 0 && found.order.payment.id == balanceMethod;
    return found;
}

} // namespace

HeldPurchases::HeldPurchases(std::function<int()> balanceMethod, QObject* parent)
    : QObject(parent),
      m_balanceMethod(std::move(balanceMethod)),
      m_changes({Kind::Order, Kind::Checkout}, *this, this, 1)
{
    // What the last read found belongs to the session it was read in.
    connect(Session::instance(), &Session::epochChanged, this, [this] {
        m_detailKey.clear();
        publish();
    });
    // The pages see another account's records as soon as they are loaded.
    connect(records(), &UnsettledChanges::changed, this, &HeldPurchases::publish);
    connect(&m_changes, &HeldChanges::changed, this, [this] {
        publish();
        Q_EMIT stagesChanged();
    });
    publish();
}

bool HeldPurchases::held() const
{
    return !heldId().isEmpty();
}

QString HeldPurchases::heldId() const
{
    for (const UnsettledChanges::Change& change : m_changes.records()) {
        if (!records()->inFlight(change.id))
            return change.id;
    }
    return QString();
}

bool HeldPurchases::send(Kind kind, const QJsonObject& asked, const PanelCall::Call& call, const Press& press)
{
    // Another order is held by any order; a checkout by one of its order.
    const QJsonObject match = kind == Kind::Checkout
        ? QJsonObject{{QStringLiteral("orderNo"), asked.value(QLatin1String("orderNo"))}}
        : QJsonObject();
    // A checkout is settled by its order's status: nothing to note.
    return m_changes.send(HeldChanges::Change{kind, asked, match, call, kind == Kind::Order, press});
}

bool HeldPurchases::check(const QString& id, const Press& press)
{
    return m_changes.check(id, press);
}

PanelCall::Call HeldPurchases::orderRead(const QString& orderNo)
{
    QUrl url(ApiEndpoints::Order::Detail);
    url.setQuery(QUrlQuery{{QStringLiteral("order_no"), orderNo}});
    return PanelCall::Call{.url = url};
}

std::optional<OrderState> HeldPurchases::stateRead(const PanelCall::Answer& read)
{
    if (saysOrderIsGone(read))
        return OrderStates::OrderClosed;
    if (read.outcome != ChangeOutcome::Done)
        return std::nullopt;
    return OrderStates::orderState(API::fromJson<API::OrderDetailResponse>(read.envelope).data.status);
}

// Where a change shows once made: the newest orders, unfiltered (the note
// and every read see the same list), or the order being paid.
PanelCall::Call HeldPurchases::readOf(Kind kind, const QJsonObject& asked) const
{
    if (kind == Kind::Order) {
        QUrl url(ApiEndpoints::Order::List);
        url.setQuery(QUrlQuery{{QStringLiteral("page"), QStringLiteral("1")},
                               {QStringLiteral("size"), QString::number(RecentOrders)}});
        return PanelCall::Call{.url = url};
    }
    return orderRead(asked.value(QLatin1String("orderNo")).toString());
}

// The orders listed before an order goes out. A number the window would not
// take is never found either: it is not noted, which keeps the record within
// its bounds.
QJsonObject HeldPurchases::noteOf(Kind, const QJsonObject&, const PanelCall::Answer& read) const
{
    QJsonArray listed;
    for (const QJsonValue& order : recentOrders(read).value_or(QJsonArray())) {
        const QString number = order.toObject().value(QLatin1String("order_no")).toString();
        if (!API::shownText(number, API::TextKind::Code).isEmpty())
            listed.append(number);
    }
    return QJsonObject{{QStringLiteral("orders"), listed}};
}

// An order of the same ask placed before and still unpaid, listed when the
// order is about to go out, is paid instead of placing another: whichever
// program or page placed it, and after any sign-out or start. Only one
// of the ask at the amount priced now (the rule a kept one follows), and
// that is a renewal when this one is (or new when it is new), where the
// panel tells.
std::optional<QJsonObject> HeldPurchases::alreadyMade(Kind kind, const QJsonObject& asked,
                                                      const PanelCall::Answer& read) const
{
    if (kind != Kind::Order)
        return std::nullopt;
    const OrderAsk ask = OrderAsk::fromJson(asked);
    const int type = asked.value(QLatin1String("renewalOf")).toInt() >= 1 ? RenewalType : NewType;
    for (const QJsonValue& value : recentOrders(read).value_or(QJsonArray())) {
        const QJsonObject order = value.toObject();
        const int listedType = order.value(QLatin1String("type")).toInt();
        if (stateOf(order) == OrderStates::OrderPending && (listedType == 0 || listedType == type)
            && named(order) && ask.paidInsteadBy(OrderAsk::listed(order)))
            return order;
    }
    return std::nullopt;
}

// An order: the one it placed, when the list shows it. A checkout: paid is
// made; an order the panel no longer holds, or closed or failed, leaves
// nothing to pay; unpaid from a payment page, the page was lost (it pays
// nothing by itself); unpaid from the balance, it was not paid only once
// the read is conclusive. Anything unread tells nothing.
HeldChanges::Reading HeldPurchases::judge(const UnsettledChanges::Change& record, const PanelCall::Answer& read) const
{
    if (record.kind == Kind::Order) {
        const std::optional<QJsonArray> orders = recentOrders(read);
        if (!orders)
            return {};
        if (const std::optional<QJsonObject> found = placedOrder(record, *orders))
            return {Shown::Made, *found};
        return {Shown::Absent, {}};
    }
    if (saysOrderIsGone(read))
        return {Shown::NotMade, {}};
    const std::optional<CheckoutOrder> found = checkoutOrder(record, read, m_balanceMethod());
    if (!found)
        return {};
    if (found->state == OrderStates::OrderPaid || found->state == OrderStates::OrderFinished)
        return {Shown::Made, {}};
    if (found->state == OrderStates::OrderPending && found->fromBalance)
        return {Shown::Absent, {}};
    return {Shown::NotMade, {}};
}

void HeldPurchases::ended(const HeldChanges::Ending& ending)
{
    const bool read = ending.end == End::Found || ending.end == End::NotMade || ending.end == End::StillUnknown;
    if (!read) {
        Q_EMIT answered(ending);
        return;
    }
    Finding finding = ending.record.kind == Kind::Order ? orderFound(ending) : checkoutFound(ending);
    finding.id = ending.record.id;
    finding.placedBefore = ending.end == End::Found && ending.record.id.isEmpty();
    finding.kind = ending.record.kind;
    finding.presses = ending.presses;
    // The note shows what a read that left it held found.
    if (finding.result == Result::StillHeld && finding.told.outcomeUnknown())
        m_detailKey = finding.told.key();
    else if (!held())
        m_detailKey.clear();
    publish();
    Q_EMIT readEnded(finding);
}

// Found: placed, paid or kept unpaid for the next purchase of the same ask.
// Not found by a conclusive read: not placed.
HeldPurchases::Finding HeldPurchases::orderFound(const HeldChanges::Ending& ending) const
{
    Finding finding;
    if (ending.end == End::StillUnknown) {
        const bool listed = ending.answer.outcome == ChangeOutcome::Done;
        finding.told = Failure(listed ? Code::OrderNotListedYet : Code::OrderOutcomeUnknown);
        return finding;
    }
    if (ending.end == End::NotMade) {
        finding.result = Result::NotMade;
        finding.told = Failure(Code::ConnectionDropped);
        return finding;
    }
    const QJsonObject& order = ending.found;
    finding.orderNo = API::shownText(order.value(QLatin1String("order_no")).toString(), API::TextKind::Code);
    finding.asked = ending.record.asked;
    // An amount the list gives unreadably, or not at all, is not known: the
    // order is kept without one (so never paid instead), not at 0.
    if (const std::optional<qint64> cents = StoreMoney::rawCents(order.value(QLatin1String("amount"))))
        finding.asked.insert(QStringLiteral("amount"), double(*cents));
    else
        finding.asked.remove(QStringLiteral("amount"));
    if (stateOf(order) != OrderStates::OrderPending) {
        finding.result = Result::Paid;
        return finding;
    }
    finding.result = Result::Unpaid;
    finding.told = Failure(Code::OrderKeptUnpaid);
    finding.unpaid = KeptOrder{OrderAsk::fromJson(finding.asked), finding.orderNo};
    return finding;
}

// Paid is done. Unpaid, the order is kept for paying again, never a second
// one. Gone, closed or failed, nothing is left to pay.
HeldPurchases::Finding HeldPurchases::checkoutFound(const HeldChanges::Ending& ending) const
{
    Finding finding;
    finding.asked = ending.record.asked;
    finding.orderNo = ending.record.asked.value(QLatin1String("orderNo")).toString();
    const std::optional<CheckoutOrder> found = checkoutOrder(ending.record, ending.answer, m_balanceMethod());
    if (ending.end == End::StillUnknown) {
        const bool unpaid = found && found->state == OrderStates::OrderPending;
        finding.told = Failure(unpaid ? Code::PaymentNotSettledYet : Code::PaymentOutcomeUnknown);
        return finding;
    }
    if (ending.end == End::Found) {
        finding.result = Result::Paid;
        return finding;
    }
    if (saysOrderIsGone(ending.answer)) {
        finding.result = Result::NotMade;
        finding.told = ending.answer.failure(Code::ConnectionDropped);
        return finding;
    }
    if (!found || found->state != OrderStates::OrderPending) {
        finding.result = Result::NotMade;
        finding.told = Failure(Code::ConnectionDropped);
        return finding;
    }
    const API::OrderDetail& order = found->order;
    finding.result = Result::Unpaid;
    finding.told = Failure(found->fromBalance ? Code::ConnectionDropped : Code::PaymentPageLost);
    finding.unpaid = KeptOrder{OrderAsk{order.plan(), order.quantity, order.payment.id, order.coupon,
                                        found->amount, found->fromBalance},
                               finding.orderNo};
    return finding;
}

QVariantMap HeldPurchases::describe() const
{
    const QString id = heldId();
    const auto change = records()->change(id);
    if (!change)
        return {};
    const QJsonObject& asked = change->asked;
    const std::optional<qint64> cents = StoreMoney::rawCents(
        asked.contains(QLatin1String("amount")) ? asked.value(QLatin1String("amount"))
                                                : asked.value(QLatin1String("shownAmount")));
    return {
        {QStringLiteral("kind"), change->kind == Kind::Order ? QStringLiteral("order") : QStringLiteral("checkout")},
        {QStringLiteral("redemption"), asked.value(QLatin1String("balance")).toBool()},
        {QStringLiteral("planName"), API::shownText(asked.value(QLatin1String("name")).toString(),
                                                    API::TextKind::Name)},
        {QStringLiteral("unitTime"), API::shownText(asked.value(QLatin1String("unitTime")).toString(),
                                                    API::TextKind::Name)},
        {QStringLiteral("quantity"), asked.value(QLatin1String("quantity")).toInt()},
        {QStringLiteral("amount"), cents && *cents >= 0 ? StoreMoney::toUnits(double(*cents)) : -1.0},
        {QStringLiteral("sentAt"), change->sentAt},
        {QStringLiteral("orderNo"), API::shownText(asked.value(QLatin1String("orderNo")).toString(),
                                                   API::TextKind::Code)},
        {QStringLiteral("checking"), m_changes.statusOf(id).stage == HeldChanges::Stage::Reading},
        {QStringLiteral("detailKey"), m_detailKey},
    };
}

// The pages learn of a held change, and of each read of it.
void HeldPurchases::publish()
{
    const QVariantMap held = describe();
    if (held == m_published)
        return;
    m_published = held;
    Q_EMIT changed();
}
