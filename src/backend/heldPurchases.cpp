#include "heldPurchases.h"

#include "apiEndpoints.h"
#include "backend/storeHandler.h"
#include "network/panelPhrases.h"
#include "session/panelCall.h"

#include <QJsonArray>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

using Kind = UnsettledChanges::Kind;
using Code = Failure::Code;
using Result = HeldPurchases::Finding::Result;

// How many of the newest orders are looked through for one whose answer
// never came.
constexpr int RecentOrders = 20;

// The panel's words for an order it does not hold.
const QLatin1String OrderGoneKey("error_order_not_found");

UnsettledChanges* records()
{
    return UnsettledChanges::instance();
}

bool isStoreKind(Kind kind)
{
    return kind == Kind::Order || kind == Kind::Checkout;
}

PanelCall::Call readOf(const QUrl& url)
{
    PanelCall::Call call;
    call.url = url;
    return call;
}

bool paidOrPayable(StoreHandler::OrderState state)
{
    return state == StoreHandler::OrderPending || state == StoreHandler::OrderPaid
        || state == StoreHandler::OrderFinished;
}

// The order a lost order placed: one not listed before it went out, with
// the plan, quantity, coupon and amount asked, that can still be paid or is
// paid; read from the panel's own fields. None when there is none.
std::optional<QJsonObject> placedOrder(const UnsettledChanges::Change& change, const QJsonArray& orders)
{
    QSet<QString> listedBefore;
    for (const QJsonValue& number : change.noted.value(QLatin1String("orders")).toArray())
        listedBefore.insert(number.toString());
    const QJsonObject& asked = change.asked;
    const std::optional<qint64> amount = StoreMoney::rawCents(asked.value(QLatin1String("amount")));
    for (const QJsonValue& value : orders) {
        const QJsonObject order = value.toObject();
        const QString number = order.value(QLatin1String("order_no")).toString();
        if (number.isEmpty() || listedBefore.contains(number)
            || API::shownText(number, API::TextKind::Code).isEmpty())
            continue;
        const int paymentId = order.value(QLatin1String("payment")).toObject().value(QLatin1String("id")).toInt();
        if (paidOrPayable(StoreHandler::orderState(order.value(QLatin1String("status")).toInt()))
            && order.value(QLatin1String("subscribe_id")).toInt() == asked.value(QLatin1String("subscribeId")).toInt()
            && order.value(QLatin1String("quantity")).toInt() == asked.value(QLatin1String("quantity")).toInt()
            && (paymentId == 0 || paymentId == asked.value(QLatin1String("paymentId")).toInt())
            && order.value(QLatin1String("coupon"))
                       .toString()
                       .compare(asked.value(QLatin1String("coupon")).toString(), Qt::CaseInsensitive)
                == 0
            && (!amount || StoreMoney::rawCents(order.value(QLatin1String("amount"))) == amount))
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

} // namespace

HeldPurchases::HeldPurchases(std::function<int()> balanceMethod, QObject* parent)
    : QObject(parent),
      m_balanceMethod(std::move(balanceMethod))
{
    UnsettledChanges* held = records();
    connect(held, &UnsettledChanges::changed, this, &HeldPurchases::followRecords);
    // The panel can no longer act on it: a read now settles it.
    connect(held, &UnsettledChanges::due, this, [this](const QString& id) {
        if (!isOwnRecord(id))
            return;
        if (!m_unread.contains(id))
            m_unread.append(id);
        readNext();
    });
    followRecords();
}

bool HeldPurchases::held() const
{
    return !heldId().isEmpty();
}

QString HeldPurchases::heldId() const
{
    for (const UnsettledChanges::Change& change : records()->changes()) {
        if (isStoreKind(change.kind) && !records()->inFlight(change.id))
            return change.id;
    }
    return QString();
}

bool HeldPurchases::isOwnRecord(const QString& id) const
{
    const auto change = records()->change(id);
    return change && isStoreKind(change->kind) && !records()->inFlight(id);
}

// A sign-in of an account, or a start with its session, brings its records:
// each is read before the change it would repeat is offered.
void HeldPurchases::followRecords()
{
    const QString account = records()->account();
    if (account != m_account) {
        m_account = account;
        m_detailKey.clear();
        m_reading.clear();
        m_unread.clear();
        for (const UnsettledChanges::Change& change : records()->changes()) {
            if (isStoreKind(change.kind))
                m_unread.append(change.id);
        }
        if (!m_unread.isEmpty())
            QTimer::singleShot(0, this, &HeldPurchases::readNext);
    }
    publish();
}

void HeldPurchases::readNext()
{
    while (m_reading.isEmpty() && !m_unread.isEmpty()) {
        const QString id = m_unread.takeFirst();
        if (isOwnRecord(id))
            read(id);
    }
}

void HeldPurchases::read(const QString& id)
{
    if (m_reading == id)
        return;
    if (!m_reading.isEmpty()) {
        m_unread.removeAll(id);
        m_unread.prepend(id);
        return;
    }
    const auto change = records()->change(id);
    if (!change) {
        // Nothing could be kept (nobody signed in): not known, all the same.
        Finding finding;
        finding.id = id;
        finding.told = Failure(Code::OrderOutcomeUnknown);
        Q_EMIT readEnded(finding);
        return;
    }
    m_reading = id;
    publish();
    const qint64 readStartedAt = records()->now();
    if (change->kind == Kind::Order) {
        readRecentOrders([this, id, readStartedAt](const Orders& orders, const PanelCall::Answer&) {
            orderRead(id, orders, readStartedAt);
        });
        return;
    }
    QUrl url(ApiEndpoints::Order::Detail);
    url.setQuery(QUrlQuery{{QStringLiteral("order_no"), change->asked.value(QLatin1String("orderNo")).toString()}});
    PanelCall::send(this, readOf(url), [this, id, readStartedAt](const PanelCall::Answer& answer) {
        checkoutRead(id, answer, readStartedAt);
    });
}

void HeldPurchases::readRecentOrders(std::function<void(const Orders&, const PanelCall::Answer&)> done)
{
    QUrl url(ApiEndpoints::Order::List);
    url.setQuery(QUrlQuery{{QStringLiteral("page"), QStringLiteral("1")},
                           {QStringLiteral("size"), QString::number(RecentOrders)}});
    PanelCall::send(this, readOf(url), [done](const PanelCall::Answer& answer) {
        if (answer.outcome != ChangeOutcome::Done) {
            done(std::nullopt, answer);
            return;
        }
        QJsonArray orders =
            answer.envelope.value(QLatin1String("data")).toObject().value(QLatin1String("list")).toArray();
        // A longer page than asked for is not the one noted.
        while (orders.size() > RecentOrders)
            orders.removeLast();
        done(orders, answer);
    });
}

// An order whose answer was lost: the order it placed, when the list shows
// it. None on a list read once the panel could no longer act on it: not
// placed. Anything else leaves it held.
void HeldPurchases::orderRead(const QString& id, const Orders& orders, qint64 readStartedAt)
{
    m_reading.clear();
    Finding finding;
    finding.id = id;
    finding.kind = Kind::Order;
    const auto change = records()->change(id);
    if (!change || !orders) {
        finding.told = Failure(Code::OrderOutcomeUnknown);
        endRead(finding);
        return;
    }
    const std::optional<QJsonObject> found = placedOrder(*change, *orders);
    if (!found) {
        if (!records()->conclusive(*change, readStartedAt)) {
            finding.told = Failure(Code::OrderNotListedYet);
            endRead(finding);
            return;
        }
        records()->settle(id);
        finding.result = Result::NotMade;
        finding.told = Failure(Code::ConnectionDropped);
        endRead(finding);
        return;
    }
    records()->settle(id);
    finding.orderNo = API::shownText(found->value(QLatin1String("order_no")).toString(), API::TextKind::Code);
    finding.asked = change->asked;
    finding.asked.insert(QStringLiteral("amount"),
                         double(StoreMoney::rawCents(found->value(QLatin1String("amount"))).value_or(0)));
    if (StoreHandler::orderState(found->value(QLatin1String("status")).toInt()) != StoreHandler::OrderPending) {
        finding.result = Result::Paid;
        endRead(finding);
        return;
    }
    // Placed and unpaid: the next purchase of the same ask pays it.
    finding.result = Result::Unpaid;
    finding.told = Failure(Code::OrderKeptUnpaid);
    finding.unpaid = HeldOrder{OrderAsk::fromJson(finding.asked), finding.orderNo,
                               StoreMoney::rawCents(finding.asked.value(QLatin1String("amount")))};
    endRead(finding);
}

// A checkout whose answer was lost: paid means done. Unpaid, the order is
// kept for paying again (never a second one). From the balance, only a read
// once the panel could no longer act on it tells it was not paid; a payment
// page pays nothing by itself, so an unpaid order means the page was lost.
// An order the panel no longer holds has nothing left to pay. A status that
// could not be read leaves it held.
void HeldPurchases::checkoutRead(const QString& id, const PanelCall::Answer& answer, qint64 readStartedAt)
{
    m_reading.clear();
    Finding finding;
    finding.id = id;
    finding.kind = Kind::Checkout;
    const auto change = records()->change(id);
    if (!change) {
        finding.told = Failure(Code::PaymentOutcomeUnknown);
        endRead(finding);
        return;
    }
    finding.orderNo = change->asked.value(QLatin1String("orderNo")).toString();
    finding.asked = change->asked;
    if (saysOrderIsGone(answer)) {
        records()->settle(id);
        finding.result = Result::NotMade;
        finding.told = answer.failure(Code::ConnectionDropped);
        endRead(finding);
        return;
    }
    if (answer.outcome != ChangeOutcome::Done) {
        finding.told = Failure(Code::PaymentOutcomeUnknown);
        endRead(finding);
        return;
    }
    const API::OrderDetail order = API::fromJson<API::OrderDetailResponse>(answer.envelope).data;
    const StoreHandler::OrderState state = StoreHandler::orderState(order.status);
    if (state == StoreHandler::OrderPaid || state == StoreHandler::OrderFinished) {
        records()->settle(id);
        finding.result = Result::Paid;
        endRead(finding);
        return;
    }
    if (state != StoreHandler::OrderPending) {
        // Closed or failed: nothing is left to pay.
        records()->settle(id);
        finding.result = Result::NotMade;
        finding.told = Failure(Code::ConnectionDropped);
        endRead(finding);
        return;
    }
    const bool fromBalance = change->asked.contains(QLatin1String("balance"))
        ? change->asked.value(QLatin1String("balance")).toBool()
        : order.payment.id != 0 && order.payment.id == m_balanceMethod();
    if (fromBalance && !records()->conclusive(*change, readStartedAt)) {
        finding.told = Failure(Code::PaymentNotSettledYet);
        endRead(finding);
        return;
    }
    records()->settle(id);
    finding.result = Result::Unpaid;
    finding.told = Failure(fromBalance ? Code::ConnectionDropped : Code::PaymentPageLost);
    finding.unpaid = HeldOrder{
        OrderAsk{order.subscribe_id, order.quantity, order.payment.id, order.coupon, std::nullopt, fromBalance},
        finding.orderNo, qRound64(order.amount)};
    endRead(finding);
}

// A read ended: the note shows what a read that left it held found, whoever
// follows learns what it found, and the next record waiting is read.
void HeldPurchases::endRead(const Finding& finding)
{
    if (finding.result == Result::StillHeld && finding.told.outcomeUnknown())
        m_detailKey = finding.told.key();
    else if (!held())
        m_detailKey.clear();
    publish();
    Q_EMIT readEnded(finding);
    QTimer::singleShot(0, this, &HeldPurchases::readNext);
}

QVariantMap HeldPurchases::describe() const
{
    for (const UnsettledChanges::Change& change : records()->changes()) {
        if (!isStoreKind(change.kind) || records()->inFlight(change.id))
            continue;
        const QJsonObject& asked = change.asked;
        const std::optional<qint64> cents = StoreMoney::rawCents(
            asked.contains(QLatin1String("amount")) ? asked.value(QLatin1String("amount"))
                                                    : asked.value(QLatin1String("shownAmount")));
        return {
            {QStringLiteral("kind"), change.kind == Kind::Order ? QStringLiteral("order") : QStringLiteral("checkout")},
            {QStringLiteral("redemption"), asked.value(QLatin1String("balance")).toBool()},
            {QStringLiteral("planName"), API::shownText(asked.value(QLatin1String("name")).toString(),
                                                        API::TextKind::Name)},
            {QStringLiteral("unitTime"), API::shownText(asked.value(QLatin1String("unitTime")).toString(),
                                                        API::TextKind::Name)},
            {QStringLiteral("quantity"), asked.value(QLatin1String("quantity")).toInt()},
            {QStringLiteral("amount"), cents && *cents >= 0 ? StoreMoney::toUnits(double(*cents)) : -1.0},
            {QStringLiteral("sentAt"), change.sentAt},
            {QStringLiteral("orderNo"), API::shownText(asked.value(QLatin1String("orderNo")).toString(),
                                                       API::TextKind::Code)},
            {QStringLiteral("checking"), m_reading == change.id},
            {QStringLiteral("detailKey"), m_detailKey},
        };
    }
    return {};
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
