#include "subscribeHandler.h"

#include "appConstants.h"
#include "account/authHandler.h"
#include "account/nodeClusters.h"
#include "apiEndpoints.h"
#include "engine/subscription.h"
#include "network/networkHandler.h"
#include "session/panelCall.h"
#include "platform.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator64>
#include <QRegularExpression>
#include <QSettings>
#include <QUrlQuery>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

using NodeClusters::clusterFromTag;

namespace {

using Code = Failure::Code;

const QString AutoSelection = QStringLiteral("[[auto]]");
const QString ClusterMarker = QStringLiteral("[[cluster]]");
const QString SelectionKeyPrefix = QStringLiteral("Service/LastSelection/");

// The subscriptions a list reply holds, as the panel sent them.
QJsonArray listOf(const QJsonObject& envelope)
{
    return envelope.value(QLatin1String("data")).toObject().value(QLatin1String("list")).toArray();
}

// Expiry times up to this are seconds, above it milliseconds.
constexpr qint64 LargestSecondsExpiry = 99'999'999'999LL;

// The download endpoint with the token as its one query item. Every user of
// a subscription URL takes its text from here, so the store, the service and
// the remembered selection all see the same string.
QUrl subscriptionUrlForToken(const QString& token)
{
    QUrl url(ApiEndpoints::Subscribe::Config);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), token);
    url.setQuery(query);
    return url;
}

bool hasExpired(qint64 expireTime, qint64 nowMs)
{
    if (expireTime < 1)
        return false;
    const qint64 expiresAtMs = expireTime <= LargestSecondsExpiry ? expireTime * 1000 : expireTime;
    return nowMs >= expiresAtMs;
}

// The waiting time a refusal names in its text ("try again in 3600 seconds").
std::optional<qint64> cooldownSecondsFromMessage(const QString& msg)
{
    static const QRegularExpression secondsPattern(QStringLiteral("\\b(\\d+)\\s+seconds?\\b"),
                                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = secondsPattern.match(msg);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 seconds = match.captured(1).toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(seconds) : std::nullopt;
}

QString randomElement(const QList<QString>& candidates)
{
    if (candidates.isEmpty())
        return QString();
    const quint64 index = QRandomGenerator64::global()->bounded(quint64(candidates.size()));
    return candidates.at(qsizetype(index));
}

// A random VIP tag when there is one, else any tag.
QString pickAutoTag(const QList<QString>& tags)
{
    QList<QString> vip;
    for (const QString& tag : tags) {
        if (NodeClusters::isVipTag(tag))
            vip.append(tag);
    }
    return randomElement(vip.isEmpty() ? tags : vip);
}

// Keyed by a digest: the URL holds the subscription's token.
QString selectionSettingsKey(const QString& subscriptionUrl)
{
    if (subscriptionUrl.isEmpty())
        return QString();
    const QByteArray digest =
        QCryptographicHash::hash(subscriptionUrl.toUtf8(), QCryptographicHash::Sha256).toHex();
    return SelectionKeyPrefix + QString::fromLatin1(digest);
}

// Keys of older builds, which held the URL itself in base64url: without and
// with the trailing "=" (the same key when there is none).
QList<QString> olderSelectionKeys(const QString& subscriptionUrl)
{
    const QByteArray bytes = subscriptionUrl.toUtf8();
    return {
        SelectionKeyPrefix
            + QString::fromLatin1(
                bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
        SelectionKeyPrefix + QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding)),
    };
}

// Order states as the panel numbers them: paid, and paid and done.
constexpr int OrderPaid = 2;
constexpr int OrderFinished = 5;
// How many of the newest orders a claim's read looks through for those
// paid since it went out.
constexpr int RecentOrders = 20;
// Where a claim's read keeps the orders beside the plans.
const QString OrdersKey = QStringLiteral("orders");

QUrl recentOrdersUrl()
{
    QUrl url(ApiEndpoints::Order::List);
    url.setQuery(QUrlQuery{{QStringLiteral("page"), QStringLiteral("1")},
                           {QStringLiteral("size"), QString::number(RecentOrders)}});
    return url;
}

// The numbers and plans of the paid orders among those a claim's read
// holds. A number the window would not take is not noted: such an order
// always counts as paid since.
std::vector<API::OrderDetail> paidOrders(const QJsonObject& envelope)
{
    std::vector<API::OrderDetail> paid;
    for (API::OrderDetail& order : API::arrayFromJson<API::OrderDetail>(envelope.value(OrdersKey).toArray())) {
        if (order.status == OrderPaid || order.status == OrderFinished) {
            order.order_no = API::shownText(order.order_no, API::TextKind::Code);
            paid.push_back(std::move(order));
        }
    }
    return paid;
}

// A plan's id, 0 when the record names none.
int planOf(const API::UserSubscribeItem& item)
{
    return item.subscribe_id != 0 ? item.subscribe_id : item.subscribe.id;
}

// Whether some of the new subscriptions' plans are left once each order
// paid since has accounted for one of its plan (of any, when the
// subscription names none). An order that names no plan (a deposit to the
// balance) brought no subscription and accounts for none. As many as can be
// are accounted for, so that a subscription any order may explain is never
// taken for the claim's.
bool leftUnexplained(const std::vector<int>& plans, const std::vector<int>& orders)
{
    const auto fits = [](int plan, int order) { return order != 0 && (plan == order || plan == 0); };
    // The order that accounts for each plan, -1 for none yet.
    std::vector<int> paidBy(plans.size(), -1);
    std::vector<bool> tried;
    const std::function<bool(std::size_t)> account = [&](std::size_t order) {
        for (std::size_t plan = 0; plan < plans.size(); ++plan) {
            if (tried[plan] || !fits(plans[plan], orders[order]))
                continue;
            tried[plan] = true;
            if (paidBy[plan] < 0 || account(std::size_t(paidBy[plan]))) {
                paidBy[plan] = int(order);
                return true;
            }
        }
        return false;
    };
    std::size_t accounted = 0;
    for (std::size_t order = 0; order < orders.size() && accounted < plans.size(); ++order) {
        tried.assign(plans.size(), false);
        accounted += account(order) ? 1 : 0;
    }
    return accounted < plans.size();
}

} // namespace

// The downloads of one load: they all start at once and the last one to
// answer decides the load.
struct SubscribeHandler::DownloadBatch
{
    std::vector<API::UserSubscribeItem> kept;
    int remaining = 0;
    bool failed = false;
    int generation = 0;
};

SubscribeHandler::SubscribeHandler(QObject* parent)
    : QObject(parent), m_held({UnsettledChanges::Kind::FreeClaim}, *this, this)
{
    connect(AuthHandler::getInstance(), &AuthHandler::isLoggedInChanged, this,
            &SubscribeHandler::invalidateCache);
    // Every change of the store, so counts are made once per change.
    connect(SubscriptionHandler::getInstance(), &SubscriptionHandler::subscriptionNamesChanged, this,
            [this] { m_clusterCounts.clear(); });
    connect(&m_held, &HeldChanges::changed, this, &SubscribeHandler::tellClaim);
}

SubscribeHandler::~SubscribeHandler() = default;

SubscribeHandler* SubscribeHandler::getInstance()
{
    static SubscribeHandler instance;
    return &instance;
}

// Subscription fetch

bool SubscribeHandler::fetchNodes()
{
    AuthHandler* auth = AuthHandler::getInstance();
    if (!auth->isLoggedIn()) {
        emit fetchFailed(Failure(Code::AuthRequired));
        return false;
    }
    if (m_isLoading)
        return true;
    setLoading(true);
    requestSubscriptionList(++m_loadGeneration);
    return true;
}

bool SubscribeHandler::ensureNodesLoaded()
{
    return m_hasFetchedNodes || fetchNodes();
}

void SubscribeHandler::requestSubscriptionList(int generation)
{
    PanelCall::send(this, PanelCall::Call{QUrl(ApiEndpoints::User::Subscribe)},
                    [this, generation](const PanelCall::Answer& answer) {
                        if (generation != m_loadGeneration)
                            return;
                        if (!answer.answered()) {
                            failLoad(answer.failure(Code::FetchFailed));
                            return;
                        }
                        if (answer.outcome != ChangeOutcome::Done) {
                            // Refused again after the call renewed the session, or in other words.
                            failLoad(answer.failure(Code::FetchFailed));
                            return;
                        }
                        handleListReply(answer.envelope, generation);
                    });
}

void SubscribeHandler::handleListReply(const QJsonObject& reply, int generation)
{

    const QJsonArray list =
        reply.value(QLatin1String("data")).toObject().value(QLatin1String("list")).toArray();
    const auto items = API::arrayFromJson<API::UserSubscribeItem>(list);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::vector<API::UserSubscribeItem> kept;
    for (const API::UserSubscribeItem& item : items) {
        if (!item.token.isEmpty() && !hasExpired(item.expire_time, now))
            kept.push_back(item);
    }

    if (kept.empty()) {
        m_subscriptions.clear();
        m_hasFetchedNodes = true;
        emit subscriptionsChanged();
        setLoading(false);
        emit nodesFetched();
        return;
    }
    downloadSubscriptions(std::move(kept), generation);
}

void SubscribeHandler::downloadSubscriptions(std::vector<API::UserSubscribeItem> kept,
                                             int generation)
{
    auto batch = std::make_shared<DownloadBatch>();
    batch->kept = std::move(kept);
    batch->remaining = int(batch->kept.size());
    batch->generation = generation;

    for (const API::UserSubscribeItem& item : batch->kept) {
        const QUrl url = subscriptionUrlForToken(item.token);
        // The token in the query authorises the download: no session header.
        NetworkHandler::getDirectInstance()
            ->request()
            .url(url)
            .headers({{"User-Agent", Platform::userAgent().toUtf8()}})
            .getRawAsync(
                this,
                [this, batch, url](const QByteArray& body) {
                    // A body of an abandoned load (a newer one runs, or the
                    // sign-in changed) is older than what the store may hold
                    // by now: it never goes in.
                    if (batch->generation != m_loadGeneration) {
                        finishDownload(batch);
                        return;
                    }
                    // A big body takes many frames; the window keeps drawing.
                    const auto stored = [this, batch](bool usable) {
                        if (!usable)
                            batch->failed = true;
                        finishDownload(batch);
                    };
                    SubscriptionHandler::getInstance()->addSubContentInTurns(url, body, this, stored);
                },
                // The error text may hold the URL with its token: it goes nowhere.
                [this, batch](const NetworkError&) {
                    batch->failed = true;
                    finishDownload(batch);
                });
    }
}

void SubscribeHandler::finishDownload(const std::shared_ptr<DownloadBatch>& batch)
{
    if (--batch->remaining > 0)
        return;
    if (batch->generation != m_loadGeneration)
        return;
    // A list that could not be read never replaces the last good one: the
    // cards, and the connection one of them holds, stay.
    if (batch->failed) {
        setLoading(false);
        emit fetchFailed(Failure(Code::FetchFailed));
        return;
    }
    m_subscriptions = std::move(batch->kept);
    m_hasFetchedNodes = true;
    emit subscriptionsChanged();
    setLoading(false);
    emit nodesFetched();
}

void SubscribeHandler::failLoad(const Failure& failure)
{
    setLoading(false);
    emit fetchFailed(failure);
}

void SubscribeHandler::setLoading(bool loading)
{
    m_isLoading = loading;
    emit isLoadingChanged();
}

void SubscribeHandler::invalidateCache()
{
    ++m_loadGeneration;
    tellClaim();
    // Nothing of the last user's downloads is stored after the change.
    SubscriptionHandler::getInstance()->dropImports(this);
    if (m_isLoading)
        setLoading(false);
    if (!m_subscriptions.empty() || m_hasFetchedNodes) {
        m_subscriptions.clear();
        m_hasFetchedNodes = false;
        emit subscriptionsChanged();
    }
}

QString SubscribeHandler::getSubscriptionUrl(int index) const
{
    if (index < 0 || std::size_t(index) >= m_subscriptions.size())
        return QString();
    const QString& token = m_subscriptions[std::size_t(index)].token;
    return token.isEmpty() ? QString() : subscriptionUrlForToken(token).toString();
}

QVariantMap SubscribeHandler::getSubscription(int index) const
{
    if (index < 0 || std::size_t(index) >= m_subscriptions.size())
        return QVariantMap();
    const API::UserSubscribeItem& item = m_subscriptions[std::size_t(index)];
    return QVariantMap{
        {QStringLiteral("id"), item.id},
        {QStringLiteral("name"), item.subscribe.name},
        {QStringLiteral("token"), item.token},
        {QStringLiteral("traffic"), double(item.traffic)},
        {QStringLiteral("download"), double(item.download)},
        {QStringLiteral("upload"), double(item.upload)},
        {QStringLiteral("expire_time"), double(item.expire_time)},
        {QStringLiteral("reset_time"), double(item.reset_time)},
        {QStringLiteral("node_count"), clusterCount(index)},
        {QStringLiteral("created_at"), double(item.created_at)},
        {QStringLiteral("subscribe_id"), item.subscribe_id},
        {QStringLiteral("url"), getSubscriptionUrl(index)},
    };
}

// Country clusters

QList<QString> SubscribeHandler::storedTags(int subscriptionIndex) const
{
    const QString url = getSubscriptionUrl(subscriptionIndex);
    if (url.isEmpty())
        return {};
    return SubscriptionHandler::getInstance()->storedTags(url).value_or(QList<QString>());
}

// Every card asks on every change of the list; thousands of nodes take
// milliseconds to group. A row that could not be read is counted again at
// the next ask, never remembered as empty.
int SubscribeHandler::clusterCount(int subscriptionIndex) const
{
    const QString url = getSubscriptionUrl(subscriptionIndex);
    if (url.isEmpty())
        return 0;
    const auto found = m_clusterCounts.constFind(url);
    if (found != m_clusterCounts.constEnd())
        return *found;
    const std::optional<QList<QString>> tags = SubscriptionHandler::getInstance()->storedTags(url);
    if (!tags)
        return 0;
    const int count = int(NodeClusters::groupTagsByCluster(*tags).size());
    m_clusterCounts.insert(url, count);
    return count;
}

QVariantList SubscribeHandler::getNodes(int subscriptionIndex) const
{
    return NodeClusters::sortClustersForDisplay(
        NodeClusters::groupTagsByCluster(storedTags(subscriptionIndex)));
}

QString SubscribeHandler::clusterForTag(int subscriptionIndex, const QString& tag) const
{
    if (tag.isEmpty() || !storedTags(subscriptionIndex).contains(tag))
        return QString();
    return clusterFromTag(tag);
}

QString SubscribeHandler::clusterFlagIconPath(const QString& cluster) const
{
    return NodeClusters::flagIconPath(cluster);
}

QString SubscribeHandler::clusterDisplayName(const QString& cluster, const QString& language) const
{
    return NodeClusters::displayName(cluster, language);
}

// Node choice and remembered selection

QString SubscribeHandler::randomTagForSubscription(int subscriptionIndex) const
{
    return pickAutoTag(storedTags(subscriptionIndex));
}

QString SubscribeHandler::randomTagForCluster(int subscriptionIndex, const QString& cluster) const
{
    QList<QString> candidates;
    const QList<QString> tags = storedTags(subscriptionIndex);
    for (const QString& tag : tags) {
        if (clusterFromTag(tag) == cluster)
            candidates.append(tag);
    }
    return randomElement(candidates);
}

void SubscribeHandler::rememberSelection(const QString& subscriptionUrl, const QString& value)
{
    const QString key = selectionSettingsKey(subscriptionUrl);
    if (key.isEmpty())
        return;
    QSettings settings = App::settings();
    settings.setValue(key, value);
    for (const QString& olderKey : olderSelectionKeys(subscriptionUrl))
        settings.remove(olderKey);
    settings.sync();
    ++m_rememberedSelectionRevision;
    emit rememberedSelectionChanged();
}

void SubscribeHandler::rememberAutoSelection(const QString& subscriptionUrl)
{
    rememberSelection(subscriptionUrl, AutoSelection);
}

void SubscribeHandler::rememberTagSelection(const QString& subscriptionUrl, const QString& tag)
{
    const QString cluster = clusterFromTag(tag);
    if (cluster.isEmpty())
        return;
    rememberSelection(subscriptionUrl, ClusterMarker + cluster);
}

QString SubscribeHandler::recallSelectionForSubscription(const QString& subscriptionUrl) const
{
    const QString key = selectionSettingsKey(subscriptionUrl);
    if (key.isEmpty())
        return QString();
    const QSettings settings = App::settings();
    QString value = settings.value(key).toString();
    for (const QString& olderKey : olderSelectionKeys(subscriptionUrl)) {
        if (!value.isEmpty())
            break;
        value = settings.value(olderKey).toString();
    }
    return value;
}

bool SubscribeHandler::rememberedAutoForSubscription(const QString& subscriptionUrl) const
{
    const QString value = recallSelectionForSubscription(subscriptionUrl);
    return value.isEmpty() || value == AutoSelection;
}

QString SubscribeHandler::rememberedClusterForSubscription(const QString& subscriptionUrl) const
{
    const QString value = recallSelectionForSubscription(subscriptionUrl);
    if (value.isEmpty() || value == AutoSelection)
        return QString();
    if (value.startsWith(ClusterMarker))
        return value.mid(ClusterMarker.size());
    // A bare tag, as older builds remembered it.
    return clusterFromTag(value);
}

QString SubscribeHandler::chooseDefaultTagForSubscription(const QString& subscriptionUrl,
                                                          const QList<QString>& tags,
                                                          bool* usedAuto) const
{
    if (usedAuto)
        *usedAuto = false;
    if (tags.isEmpty())
        return QString();

    const QString value = recallSelectionForSubscription(subscriptionUrl);
    if (value.startsWith(ClusterMarker)) {
        const QString cluster = value.mid(ClusterMarker.size());
        QList<QString> candidates;
        for (const QString& tag : tags) {
            if (clusterFromTag(tag) == cluster)
                candidates.append(tag);
        }
        if (!candidates.isEmpty())
            return randomElement(candidates);
    } else if (!value.isEmpty() && value != AutoSelection && tags.contains(value)) {
        return value;
    }
    // Nothing remembered, the automatic choice, or a choice no longer on offer.
    if (usedAuto)
        *usedAuto = true;
    return pickAutoTag(tags);
}

// Free-plan claim

QVariantMap SubscribeHandler::freeClaim() const
{
    using Stage = HeldChanges::Stage;
    const HeldChanges::Status status = m_held.status(UnsettledChanges::Kind::FreeClaim);
    if (status.stage == Stage::Preparing)
        return QVariantMap{{QStringLiteral("state"), QStringLiteral("sending")}};
    if (!status.record || !AuthHandler::getInstance()->isLoggedIn())
        return {};
    const QString state = status.stage == Stage::Sending ? QStringLiteral("sending")
        : status.stage == Stage::Reading                 ? QStringLiteral("checking")
                                                         : QStringLiteral("held");
    return QVariantMap{{QStringLiteral("state"), state}, {QStringLiteral("sentAt"), double(status.record->sentAt)}};
}

void SubscribeHandler::tellClaim()
{
    const QVariantMap claim = freeClaim();
    if (claim == m_toldClaim)
        return;
    m_toldClaim = claim;
    emit freeClaimChanged();
}

bool SubscribeHandler::claimFreeSubscription()
{
    AuthHandler* auth = AuthHandler::getInstance();
    if (!auth->isLoggedIn() || auth->authToken().isEmpty()) {
        emit freeSubscriptionClaimFailed(Failure(Code::AuthRequired));
        return false;
    }

    // The user's own asking: a renewal held back may go again.
    auth->allowSilentRenewal();
    const HeldChanges::Status status = m_held.status(UnsettledChanges::Kind::FreeClaim);
    // A claim whose outcome is still not known is looked for, not sent again.
    if (status.record) {
        m_held.check(status.record->id);
        return true;
    }
    if (status.stage != HeldChanges::Stage::None)
        return true;
    PanelCall::Call call{QUrl(ApiEndpoints::Subscribe::ClaimFree), "POST"};
    call.timeoutMs = m_changeTimeout;
    return m_held.send(HeldChanges::Change{UnsettledChanges::Kind::FreeClaim, {}, {}, call, true, {}});
}

bool SubscribeHandler::checkFreeClaim()
{
    const auto record = m_held.status(UnsettledChanges::Kind::FreeClaim).record;
    if (!record || !AuthHandler::getInstance()->isLoggedIn())
        return false;
    AuthHandler::getInstance()->allowSilentRenewal();
    return m_held.check(record->id);
}

// Every subscription the panel lists, expired or not: the note before the
// claim and every read after it see the same list.
PanelCall::Call SubscribeHandler::readOf(UnsettledChanges::Kind, const QJsonObject&) const
{
    return PanelCall::Call{QUrl(ApiEndpoints::User::Subscribe)};
}

// The plans, then the newest orders, handed on as one answer (the orders
// under their own key); either read failing fails it.
void SubscribeHandler::read(QObject* context, UnsettledChanges::Kind kind, const QJsonObject& asked,
                            PanelCall::Then then) const
{
    PanelCall::send(context, readOf(kind, asked), [context, then](const PanelCall::Answer& plans) {
        if (plans.outcome != ChangeOutcome::Done) {
            then(plans);
            return;
        }
        PanelCall::send(context, PanelCall::Call{.url = recentOrdersUrl()}, [plans, then](const PanelCall::Answer& orders) {
            if (orders.outcome != ChangeOutcome::Done) {
                then(orders);
                return;
            }
            PanelCall::Answer both = plans;
            both.envelope.insert(OrdersKey, listOf(orders.envelope));
            then(both);
        });
    });
}

// Every subscription listed, and the orders paid by then.
QJsonObject SubscribeHandler::noteOf(UnsettledChanges::Kind, const QJsonObject&, const PanelCall::Answer& read) const
{
    QJsonArray ids;
    for (const API::UserSubscribeItem& item : API::arrayFromJson<API::UserSubscribeItem>(listOf(read.envelope)))
        ids.append(item.id);
    QJsonArray paid;
    for (const API::OrderDetail& order : paidOrders(read.envelope)) {
        if (!order.order_no.isEmpty())
            paid.append(order.order_no);
    }
    return QJsonObject{{QStringLiteral("ids"), ids}, {QStringLiteral("paid"), paid}};
}

// A subscription the panel did not list before the claim is the claimed
// plan, unless an order paid since accounts for it (a plan bought or
// redeemed meanwhile): when they account for every new one, the claimed
// plan is not there, as when nothing is new, and the claim ends as not
// made once the panel can no longer act on it. A record noted without the
// orders takes every paid order for one paid since.
HeldChanges::Reading SubscribeHandler::judge(const UnsettledChanges::Change& record,
                                             const PanelCall::Answer& read) const
{
    if (read.outcome != ChangeOutcome::Done)
        return {};
    QSet<int> before;
    for (const QJsonValue& noted : record.noted.value(QLatin1String("ids")).toArray())
        before.insert(noted.toInt());
    std::vector<int> plans;
    for (const API::UserSubscribeItem& item : API::arrayFromJson<API::UserSubscribeItem>(listOf(read.envelope))) {
        if (!before.contains(item.id))
            plans.push_back(planOf(item));
    }
    if (plans.empty())
        return {HeldChanges::Finding::Absent, {}};
    const bool notedOrders = record.noted.contains(QLatin1String("paid"));
    QSet<QString> paidBefore;
    for (const QJsonValue& number : record.noted.value(QLatin1String("paid")).toArray())
        paidBefore.insert(number.toString());
    std::vector<int> paidSince;
    for (const API::OrderDetail& order : paidOrders(read.envelope)) {
        if (!notedOrders || order.order_no.isEmpty() || !paidBefore.contains(order.order_no))
            paidSince.push_back(order.plan());
    }
    if (leftUnexplained(plans, paidSince))
        return {HeldChanges::Finding::Made, {}};
    return {HeldChanges::Finding::Absent, {}};
}

void SubscribeHandler::ended(const HeldChanges::Ending& ending)
{
    using End = HeldChanges::End;
    const PanelCall::Answer& answer = ending.answer;
    switch (ending.end) {
    case End::Done:
    case End::Refused:
    case End::NotSent:
        if (!answer.answered()) {
            // A refusal in the panel's own words is told in them.
            const bool panelWords = !answer.renewalFailure.isFailure() && answer.error
                && answer.error->hasPanelMessage() && !answer.refusesSession();
            emit freeSubscriptionClaimFailed(panelWords ? Failure::fromPanel(answer.error->message())
                                                        : answer.failure(Code::FreePlanClaimFailed));
            return;
        }
        tellClaimAnswer(answer.envelope);
        return;
    case End::NoteFailed:
        // Nothing was sent: a claim that could not be settled is not made.
        emit freeSubscriptionClaimFailed(answer.failure(Code::FreePlanClaimFailed));
        return;
    case End::NotKept:
        emit freeSubscriptionClaimFailed(ending.failure);
        return;
    case End::Found:
        emit freeSubscriptionClaimed();
        fetchNodes();
        return;
    case End::NotMade:
        emit freeSubscriptionClaimFailed(Failure(Code::FreePlanNotClaimed));
        return;
    case End::StillUnknown:
        emit freeSubscriptionClaimFailed(Failure(Code::OutcomeUnknown));
        return;
    }
}

void SubscribeHandler::tellClaimAnswer(const QJsonObject& root)
{
    const QString msg = API::msgOf(root);
    const QJsonObject data = root.value(QLatin1String("data")).toObject();
    const bool granted = data.value(QLatin1String("success")).toBool(false);
    // A number, or a string of digits.
    const qint64 remaining = data.value(QLatin1String("remaining_time")).toVariant().toLongLong();

    if (msg == API::SuccessMsg) {
        if (!granted) {
            emit freeSubscriptionClaimUnavailable(remaining);
            return;
        }
        emit freeSubscriptionClaimed();
        fetchNodes();
        return;
    }
    // A refusal with a known waiting time is no failure.
    if (remaining > 0) {
        emit freeSubscriptionClaimUnavailable(remaining);
        return;
    }
    const std::optional<qint64> cooldown = cooldownSecondsFromMessage(msg);
    if (cooldown && *cooldown > 0) {
        emit freeSubscriptionClaimUnavailable(*cooldown);
        return;
    }
    emit freeSubscriptionClaimFailed(PanelPhrases::hasWords(msg) ? Failure::fromPanel(msg)
                                                                 : Failure(Code::FreePlanClaimFailed));
}
