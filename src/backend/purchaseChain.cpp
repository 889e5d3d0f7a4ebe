#include "purchaseChain.h"

#include "account/authHandler.h"
#include "api.h"
#include "apiEndpoints.h"
#include "network/linkRule.h"
#include "session/panelCall.h"
#include "session/session.h"
#include "session/unsettledChanges.h"

#include <QDebug>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

using Code = Failure::Code;
using Kind = UnsettledChanges::Kind;
using Result = HeldPurchases::Finding::Result;
using End = HeldChanges::End;
using Press = HeldChanges::Press;

// expire_time values above this are milliseconds, the rest seconds.
constexpr qint64 LargestSecondsValue = 99999999999LL;

AuthHandler* auth()
{
    return AuthHandler::getInstance();
}

QJsonObject dataOf(const PanelCall::Answer& answer)
{
    return answer.envelope.value(QLatin1String("data")).toObject();
}

bool hasExpired(qint64 expireTime, qint64 nowMs)
{
    if (expireTime < 1)
        return false;
    const qint64 expiresAtMs = expireTime > LargestSecondsValue ? expireTime : expireTime * 1000;
    return nowMs >= expiresAtMs;
}

} // namespace

PurchaseChain::PurchaseChain(Shop shop, HeldPurchases* held, QObject* parent)
    : QObject(parent),
      m_shop(std::move(shop)),
      m_held(held)
{
    // Every sign-in and sign-out: the answers still on their way never come.
    connect(Session::instance(), &Session::epochChanged, this, &PurchaseChain::reset);
    connect(m_held, &HeldPurchases::answered, this, &PurchaseChain::answered);
    connect(m_held, &HeldPurchases::readEnded, this, &PurchaseChain::readEnded);
    connect(m_held, &HeldPurchases::stagesChanged, this, &PurchaseChain::followHeld);
}

void PurchaseChain::reset()
{
    const bool wasShown = m_story.step != Step::Idle || !m_story.presses.isEmpty();
    m_story = Story();
    m_keptOrder.reset();
    if (wasShown)
        Q_EMIT changed();
}

QString PurchaseChain::stepName() const
{
    switch (m_story.step) {
    case Step::Idle: return QStringLiteral("idle");
    case Step::Preparing: return QStringLiteral("preparing");
    case Step::Opening: return QStringLiteral("opening");
    case Step::Checking: return QStringLiteral("checking");
    case Step::Paying: return QStringLiteral("paying");
    case Step::Paid: return QStringLiteral("paid");
    case Step::Failed: return QStringLiteral("failed");
    case Step::Unknown: return QStringLiteral("unknown");
    case Step::Unpaid: return QStringLiteral("unpaid");
    }
    return QString();
}

bool PurchaseChain::busy() const
{
    return m_story.step == Step::Preparing || m_story.step == Step::Opening || m_story.step == Step::Checking;
}

QVariantList PurchaseChain::presses() const
{
    QVariantList ids;
    for (const int id : m_story.presses)
        ids.append(id);
    return ids;
}

// Presses ---------------------------------------------------------------------

int PurchaseChain::joinOrRefuse(int id, const QString& screen, bool proceed)
{
    if (screen != m_story.screen) {
        Q_EMIT operationFailed(Failure(Code::AnotherPurchaseUnderWay), id);
        return id;
    }
    m_story.presses.append(id);
    m_story.telling.append(id);
    // What it asked is kept: it waits on the read, and an order found goes
    // on to its checkout.
    if (proceed && m_story.step == Step::Checking)
        m_held->check(m_story.record, Press{m_story.purchase, GoesOn});
    Q_EMIT changed();
    return id;
}

void PurchaseChain::begin(int id, const QString& screen, Step step)
{
    // A purchase whose outcome is not known is followed on by the check of
    // its held change: its presses see what the check finds.
    if (step == Step::Checking && m_story.step == Step::Unknown) {
        m_story.presses.append(id);
    } else {
        m_story = Story();
        m_story.purchase = id;
        m_story.presses = {id};
    }
    m_story.telling = {id};
    m_story.screen = screen;
    m_story.failure = Failure();
    m_story.checkoutUrl.clear();
    setStep(step);
}

void PurchaseChain::setStep(Step step)
{
    m_story.step = step;
    Q_EMIT changed();
}

bool PurchaseChain::current(int purchase) const
{
    return m_story.purchase == purchase && busy();
}

template<typename Tell>
void PurchaseChain::tellEach(Tell tell)
{
    // A press told may start the next purchase.
    const QList<int> presses = m_story.telling;
    for (const int id : presses)
        tell(id);
}

void PurchaseChain::fail(const Failure& failure, bool tellFirst)
{
    m_story.failure = failure;
    setStep(Step::Failed);
    if (tellFirst)
        tellEach([&](int id) { Q_EMIT operationFailed(failure, id); });
    m_shop.setLoading(false);
    if (!tellFirst)
        tellEach([&](int id) { Q_EMIT operationFailed(failure, id); });
}

int PurchaseChain::purchase(OrderAsk ask, const QString& screen)
{
    const int id = ++m_serial;
    if (!auth()->isLoggedIn()) {
        Q_EMIT operationFailed(Failure(Code::AuthRequired), id);
        return 0;
    }
    if (busy())
        return joinOrRefuse(id, screen, true);
    // The user's own asking: a renewal held back may go again.
    auth()->allowSilentRenewal();
    // What the last one came to is not known yet: it is checked, never sent again.
    if (m_held->held())
        return checkAgain(false, screen);
    begin(id, screen, Step::Preparing);
    order(ask);
    return id;
}

int PurchaseChain::redeem(int subscribeId, int quantity, const QString& screen)
{
    if (!auth()->isLoggedIn()) {
        Q_EMIT operationFailed(Failure(Code::AuthRequired), ++m_serial);
        return 0;
    }
    // The user's own asking, from its first request on.
    auth()->allowSilentRenewal();
    const OrderAsk ask{subscribeId, quantity, m_shop.balanceMethod(), QString(), std::nullopt, true};
    if (ask.paymentId != 0)
        return purchase(ask, screen);
    const int id = ++m_serial;
    if (m_shop.paymentMethodsFresh()) {
        Q_EMIT operationFailed(Failure(Code::BalancePaymentUnavailable), id);
        return 0;
    }
    if (busy())
        return joinOrRefuse(id, screen, true);
    begin(id, screen, Step::Preparing);
    m_shop.setLoading(true);
    const bool asked = m_shop.loadPaymentMethods([this, ask, id](bool loaded) {
        if (!current(id))
            return;
        if (!loaded) {
            fail(Failure(Code::FetchFailed));
            return;
        }
        if (m_shop.balanceMethod() == 0) {
            fail(Failure(Code::BalancePaymentUnavailable));
            return;
        }
        // Held meanwhile: read, never sent again, and nothing else paid.
        if (const QString held = m_held->heldId(); !held.isEmpty()) {
            check(held, ReadsOnly);
            return;
        }
        OrderAsk paid = ask;
        paid.paymentId = m_shop.balanceMethod();
        order(paid);
    });
    if (!asked) {
        // Refused at once, and told so by the load.
        m_story.failure = Failure(Code::AuthRequired);
        setStep(Step::Failed);
        m_shop.setLoading(false);
        return 0;
    }
    return id;
}

bool PurchaseChain::checkout(const QString& orderNo, const QString& screen)
{
    if (!auth()->isLoggedIn()) {
        Q_EMIT operationFailed(Failure(Code::AuthRequired), 0);
        return false;
    }
    // The checkout of the order the chain goes on to pay is the one on its
    // way (a caller that answers the order with its checkout).
    if (m_story.step == Step::Opening && m_story.orderNo == orderNo)
        return true;
    const int id = ++m_serial;
    if (busy()) {
        joinOrRefuse(id, screen, false);
        return true;
    }
    auth()->allowSilentRenewal();
    // A change whose outcome is not known yet is checked, never sent again.
    if (m_held->held()) {
        checkAgain(false, screen);
        return true;
    }
    if (m_shop.publicBase().isEmpty()) {
        Q_EMIT operationFailed(Failure(Code::UpdateUrlUnavailable), 0);
        return false;
    }
    QJsonObject described;
    if (m_keptOrder && m_keptOrder->orderNo == orderNo) {
        described = m_keptOrder->ask.toJson();
        m_shop.describe(described, m_keptOrder->ask.subscribeId, m_keptOrder->ask.quantity);
    }
    begin(id, screen, Step::Opening);
    m_story.orderNo = orderNo;
    sendCheckout(orderNo, described);
    return true;
}

int PurchaseChain::checkAgain(bool proceed, const QString& screen)
{
    // Told under a press of its own: 0 is the window's own, which every
    // page shows.
    if (!auth()->isLoggedIn()) {
        Q_EMIT operationFailed(Failure(Code::AuthRequired), ++m_serial);
        return 0;
    }
    const QString held = m_held->heldId();
    if (held.isEmpty())
        return 0;
    const int id = ++m_serial;
    if (busy())
        return joinOrRefuse(id, screen, proceed);
    auth()->allowSilentRenewal();
    begin(id, screen, Step::Checking);
    check(held, proceed ? GoesOn : ReadsOnly);
    return id;
}

// The order ---------------------------------------------------------------------

void PurchaseChain::order(OrderAsk ask)
{
    if (!m_story.ask)
        m_story.ask = ask;
    if (const std::optional<qint64> priced = m_shop.pricedAmount(ask))
        ask.amount = priced;
    m_shop.setLoading(true);
    const int purchase = m_story.purchase;
    if (ask.amount) {
        placePriced(ask);
        return;
    }
    // What it costs, asked as the drawer does: an order found after a lost
    // answer must carry this amount.
    PanelCall::send(this, changeOf(QUrl(ApiEndpoints::Order::Pre), ask.body()),
                    [this, ask, purchase](const PanelCall::Answer& answer) {
                        if (!current(purchase))
                            return;
                        OrderAsk priced = ask;
                        const auto response = API::fromJson<API::PreOrderResponse>(answer.envelope);
                        if (answer.outcome == ChangeOutcome::Done && !response.data.malformedAmount)
                            priced.amount = qRound64(response.data.amount);
                        placePriced(priced);
                    });
}

void PurchaseChain::placePriced(const OrderAsk& ask)
{
    const int purchase = m_story.purchase;
    // The order of the same ask whose payment was not made is paid now, not
    // placed twice, when it asks what is priced now; told once the page
    // knows the purchase's id.
    if (m_keptOrder && ask.paidInsteadBy(m_keptOrder->ask)) {
        const KeptOrder kept = *m_keptOrder;
        QTimer::singleShot(0, this, [this, kept, purchase] {
            if (!current(purchase))
                return;
            QJsonObject asked = kept.ask.toJson();
            m_shop.describe(asked, kept.ask.subscribeId, kept.ask.quantity);
            m_story.paysKept = true;
            placed(kept.orderNo, asked);
        });
        return;
    }
    resolveRenewal(ask.subscribeId, [this, ask, purchase](std::optional<int> renewalOf, const Failure& failure) {
        if (!current(purchase))
            return;
        if (!renewalOf) {
            // Told before the busy flag falls, as the lookup's own failure.
            fail(failure, true);
            return;
        }
        sendOrder(ask, *renewalOf);
    });
}

// The subscription a renewal of the plan names: one still running, else the
// first of the plan that ran out; 0 for a new order. Nothing, with the
// failure, when the subscriptions could not be read.
void PurchaseChain::resolveRenewal(int subscribeId, std::function<void(std::optional<int>, const Failure&)> done)
{
    PanelCall::send(this, PanelCall::Call{.url = QUrl(ApiEndpoints::User::Subscribe)},
                    [this, subscribeId, done](const PanelCall::Answer& answer) {
                        if (answer.outcome != ChangeOutcome::Done) {
                            done(std::nullopt, answer.failure(Code::FetchFailed));
                            return;
                        }
                        const qint64 nowMs = m_shop.now();
                        const auto items = API::arrayFromJson<API::UserSubscribeItem>(
                            answer.envelope.value(QLatin1String("data"))
                                .toObject()
                                .value(QLatin1String("list"))
                                .toArray());
                        int firstOfPlan = 0;
                        for (const API::UserSubscribeItem& item : items) {
                            if (item.subscribe_id != subscribeId || item.token.isEmpty())
                                continue;
                            if (!hasExpired(item.expire_time, nowMs)) {
                                done(item.id, Failure());
                                return;
                            }
                            if (firstOfPlan == 0 && item.id >= 1)
                                firstOfPlan = item.id;
                        }
                        // Every subscription of the plan has run out: renew the first one.
                        done(firstOfPlan, Failure());
                    });
}

// Noted, kept and sent by the held changes: an order found after a lost
// answer must be a new one, and without the note nothing is sent.
void PurchaseChain::sendOrder(const OrderAsk& ask, int renewalOf)
{
    const bool renewal = renewalOf >= 1;
    const QUrl url(renewal ? ApiEndpoints::Order::Renewal : ApiEndpoints::Order::Purchase);
    QJsonObject asked = ask.toJson();
    asked.insert(QStringLiteral("renewalOf"), renewalOf);
    m_shop.describe(asked, ask.subscribeId, ask.quantity);
    send(Kind::Order, asked, changeOf(url, renewal ? ask.renewalBody(renewalOf) : ask.body()));
}

void PurchaseChain::placed(const QString& orderNo, const QJsonObject& asked)
{
    m_shop.setLoading(false);
    // The order changes what the user holds and pays with.
    m_shop.orderPlaced();
    const std::optional<qint64> cents = StoreMoney::rawCents(asked.value(QLatin1String("amount")));
    const double amount = cents ? StoreMoney::toUnits(double(*cents)) : -1.0;
    m_story.orderNo = orderNo;
    m_story.amount = amount;
    const int purchase = m_story.purchase;
    // Its checkout follows: no other purchase starts while the order is told.
    setStep(Step::Opening);
    tellEach([&](int id) { Q_EMIT orderCreated(orderNo, amount, id); });
    if (!current(purchase))
        return;
    if (!cents)
        readAmount(orderNo);
    sendCheckout(orderNo, asked);
}

// An order placed at no price known (its check failed): what the panel
// holds it at, once read, is what the payment shows; never a figure of an
// earlier check.
void PurchaseChain::readAmount(const QString& orderNo)
{
    const int purchase = m_story.purchase;
    PanelCall::send(this, HeldPurchases::orderRead(orderNo), [this, purchase, orderNo](const PanelCall::Answer& answer) {
        if (m_story.purchase != purchase || m_story.orderNo != orderNo || m_story.amount >= 0
            || answer.outcome != ChangeOutcome::Done)
            return;
        const std::optional<qint64> cents = StoreMoney::rawCents(dataOf(answer).value(QLatin1String("amount")));
        if (!cents)
            return;
        m_story.amount = StoreMoney::toUnits(double(*cents));
        Q_EMIT changed();
    });
}

// The checkout -------------------------------------------------------------------

void PurchaseChain::sendCheckout(const QString& orderNo, const QJsonObject& described)
{
    const QString publicBase = m_shop.publicBase();
    if (publicBase.isEmpty()) {
        fail(Failure(Code::UpdateUrlUnavailable));
        return;
    }
    const QJsonObject body{{QStringLiteral("orderNo"), orderNo}, {QStringLiteral("returnUrl"), publicBase}};
    QJsonObject asked = described;
    asked.insert(QStringLiteral("orderNo"), orderNo);
    m_story.orderNo = orderNo;
    m_shop.setLoading(true);
    send(Kind::Checkout, asked,
         changeOf(QUrl(ApiEndpoints::Portal::OrderCheckout), QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

void PurchaseChain::checkoutAnswered(const QString& orderNo, const API::CheckoutResponse& response)
{
    if (m_keptOrder && m_keptOrder->orderNo == orderNo)
        m_keptOrder.reset();
    // The page the panel gives to pay on goes to the window, which opens it
    // by the link rule or shows it to be copied; anything that is not a web
    // page counts as no page at all.
    const QString checkoutUrl = response.data.checkout_url.value_or(QString());
    if (!checkoutUrl.isEmpty() && LinkRule::namesWebPage(checkoutUrl)) {
        m_story.checkoutUrl = checkoutUrl;
        setStep(Step::Paying);
        tellEach([&](int id) { Q_EMIT checkoutReady(checkoutUrl, id); });
        return;
    }
    if (!checkoutUrl.isEmpty())
        qDebug().noquote().nospace() << "[StoreHandler] Checkout address refused: not an http(s) page";
    if (response.data.type == QLatin1String("balance")) {
        setStep(Step::Paid);
        tellEach([&](int id) { Q_EMIT balanceCheckoutCompleted(orderNo, id); });
        return;
    }
    // The panel accepted the checkout; only the page to pay on is missing.
    fail(Failure(Code::CheckoutUrlMissing));
}

void PurchaseChain::readKept(const QString& orderNo, const Failure& refusal)
{
    const int purchase = m_story.purchase;
    PanelCall::send(this, HeldPurchases::orderRead(orderNo),
                    [this, purchase, orderNo, refusal](const PanelCall::Answer& answer) {
                        if (!current(purchase))
                            return;
                        const std::optional<OrderState> state = HeldPurchases::stateRead(answer);
                        const bool paid = state == OrderStates::OrderPaid || state == OrderStates::OrderFinished;
                        const bool gone = state == OrderStates::OrderClosed || state == OrderStates::OrderFailed;
                        if ((paid || gone) && m_keptOrder && m_keptOrder->orderNo == orderNo)
                            m_keptOrder.reset();
                        m_story.paysKept = false;
                        if (paid) {
                            setStep(Step::Paid);
                            m_shop.setLoading(false);
                            tellEach([&](int id) { Q_EMIT balanceCheckoutCompleted(orderNo, id); });
                            return;
                        }
                        if (gone && m_story.ask && !m_story.placedAnew) {
                            m_story.placedAnew = true;
                            m_story.orderNo.clear();
                            m_story.amount = -1;
                            setStep(Step::Preparing);
                            order(*m_story.ask);
                            return;
                        }
                        fail(refusal);
                    });
}

// Held changes --------------------------------------------------------------------

// Sent through the held changes: a change that cannot be kept is not sent;
// one whose answer is lost is read before anything is offered again.
void PurchaseChain::send(Kind kind, const QJsonObject& asked, const PanelCall::Call& call)
{
    const int intent = kind == Kind::Order ? GoesOn : ReadsOnly;
    if (m_held->send(kind, asked, call, Press{m_story.purchase, intent})) {
        m_story.sent = kind;
        return;
    }
    // One like it is held: it is read, never sent again.
    if (const QString held = m_held->heldId(); !held.isEmpty()) {
        check(held, ReadsOnly);
        return;
    }
    fail(Failure(Code::AuthRequired));
}

void PurchaseChain::answered(const HeldChanges::Ending& ending)
{
    const bool ours = std::any_of(ending.presses.begin(), ending.presses.end(),
                                  [this](const Press& press) { return current(press.id); });
    if (!ours)
        return;
    m_story.sent.reset();
    const bool order = ending.record.kind == Kind::Order;
    switch (ending.end) {
    case End::Done:
        if (order) {
            placed(API::shownText(dataOf(ending.answer).value(QLatin1String("order_no")).toString(),
                                  API::TextKind::Code),
                   ending.record.asked);
            return;
        }
        m_shop.setLoading(false);
        checkoutAnswered(ending.record.asked.value(QLatin1String("orderNo")).toString(),
                         API::fromJson<API::CheckoutResponse>(ending.answer.envelope));
        return;
    case End::Refused:
        if (!order && m_story.paysKept) {
            readKept(ending.record.asked.value(QLatin1String("orderNo")).toString(),
                     ending.answer.failure(Code::OrderFailed));
            return;
        }
        fail(ending.answer.failure(Code::OrderFailed));
        return;
    case End::NotSent:
    case End::NoteFailed:
        fail(ending.answer.failure(Code::OrderFailed));
        return;
    case End::NotKept:
        fail(ending.failure);
        return;
    case End::Found:
    case End::NotMade:
    case End::StillUnknown:
        // Told as what a read found.
        return;
    }
}

// A change of the purchase lost its answer: the read that follows is its
// check, which a press of the same screen may join.
void PurchaseChain::followHeld()
{
    if (!m_story.sent || !busy())
        return;
    const HeldChanges::Status status = m_held->status(*m_story.sent);
    if (status.stage != HeldChanges::Stage::Reading || !status.afterLoss || !status.record)
        return;
    m_story.sent.reset();
    m_story.record = status.record->id;
    setStep(Step::Checking);
}

void PurchaseChain::check(const QString& record, int intent)
{
    m_story.sent.reset();
    m_story.record = record;
    setStep(Step::Checking);
    m_shop.setLoading(true);
    const Press press{m_story.purchase, intent};
    if (m_held->check(record, press))
        return;
    // Nothing can be read for it now: still not known.
    HeldPurchases::Finding unread;
    unread.id = record;
    unread.told = Failure(Code::OrderOutcomeUnknown);
    unread.presses = {press};
    readEnded(unread);
}

// A read of a held change ended: what it found goes to the presses of the
// purchase that waited on it, with what they asked. One that no press of
// the purchase waited on is the window's own.
void PurchaseChain::readEnded(const HeldPurchases::Finding& finding)
{
    int intent = ReadsOnly;
    bool waited = false;
    for (const Press& press : finding.presses) {
        if (press.id == m_story.purchase) {
            waited = true;
            intent |= press.intent;
        }
    }
    if (!waited || !busy()) {
        windowRead(finding);
        return;
    }
    m_story.sent.reset();
    m_story.record = finding.id;
    if (m_keptOrder && finding.result != Result::StillHeld && m_keptOrder->orderNo == finding.orderNo)
        m_keptOrder.reset();
    m_story.failure = finding.told;
    switch (finding.result) {
    case Result::StillHeld:
        setStep(Step::Unknown);
        m_shop.setLoading(false);
        tellEach([&](int id) { Q_EMIT operationFailed(finding.told, id); });
        return;
    case Result::NotMade:
        setStep(Step::Failed);
        m_shop.setLoading(false);
        tellEach([&](int id) { Q_EMIT operationFailed(finding.told, id); });
        tellEach([&](int id) { Q_EMIT heldChangeSettled(finding.told, id); });
        return;
    case Result::Paid:
        m_story.orderNo = finding.orderNo;
        setStep(Step::Paid);
        m_shop.setLoading(false);
        tellEach([&](int id) { Q_EMIT balanceCheckoutCompleted(finding.orderNo, id); });
        tellEach([&](int id) { Q_EMIT heldChangeSettled(Failure(), id); });
        return;
    case Result::Unpaid:
        if ((intent & GoesOn) != 0 && finding.kind == Kind::Order) {
            m_story.failure = Failure();
            // One placed before is paid as one kept.
            if (finding.placedBefore) {
                m_keptOrder = finding.unpaid;
                m_story.paysKept = true;
            }
            placed(finding.orderNo, finding.asked);
            return;
        }
        // Placed and unpaid: the next purchase of the same ask pays it.
        m_keptOrder = finding.unpaid;
        m_story.orderNo = finding.orderNo;
        setStep(Step::Unpaid);
        m_shop.setLoading(false);
        tellEach([&](int id) { Q_EMIT operationFailed(finding.told, id); });
        tellEach([&](int id) { Q_EMIT heldChangeSettled(finding.told, id); });
        return;
    }
}

// The window read a held change by itself (at a sign-in, a start, once it
// fell due): what it settled is told, and a purchase that ended not knowing
// it shows what is so now.
void PurchaseChain::windowRead(const HeldPurchases::Finding& finding)
{
    if (finding.result == Result::Unpaid)
        m_keptOrder = finding.unpaid;
    else if (m_keptOrder && finding.result != Result::StillHeld && m_keptOrder->orderNo == finding.orderNo)
        m_keptOrder.reset();
    if (m_story.step == Step::Unknown && finding.id == m_story.record) {
        m_story.failure = finding.told;
        if (finding.result != Result::StillHeld)
            m_story.orderNo = finding.orderNo;
        setStep(finding.result == Result::StillHeld ? Step::Unknown
                : finding.result == Result::NotMade  ? Step::Failed
                : finding.result == Result::Paid     ? Step::Paid
                                                     : Step::Unpaid);
    }
    if (finding.result != Result::StillHeld)
        Q_EMIT heldChangeSettled(finding.told, 0);
}

// A call the user's own action waits on (a price check, an order, a
// checkout): within the change time-out when one is set.
PanelCall::Call PurchaseChain::changeOf(const QUrl& url, const QByteArray& body) const
{
    PanelCall::Call call{url, "POST", body};
    call.timeoutMs = m_changeTimeout;
    return call;
}
