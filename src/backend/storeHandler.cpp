#include "storeHandler.h"

#include "account/authHandler.h"
#include "apiEndpoints.h"
#include "backend/versionChecker.h"
#include "network/networkHandler.h"
#include "platform.h"
#include "session/panelCall.h"
#include "session/session.h"
#include "session/unsettledChanges.h"

#include <QDebug>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>
#include <utility>

namespace {

const QString kSubscriptionCatalogLanguage = QStringLiteral("zh-CN");
const QString kApiHost = QUrl(ApiEndpoints::BaseURL).host();
const QString kAdminAssetHost = QStringLiteral("admin.") + kApiHost;
const QString kAdminAssetBaseUrl = QStringLiteral("https://") + kAdminAssetHost;

constexpr qint64 SiteConfigMaxAgeMs = 30 * 60 * 1000;
constexpr qint64 UserListMaxAgeMs = 10 * 60 * 1000;
constexpr int OrderStatusTimeoutMs = 30000;
// Previews are asked for the rows in sight, a few at a time: more would
// only queue at the panel. Asks past the waiting room drop the oldest, of
// rows scrolled away by then; the page asks again for what it shows.
constexpr int MaxPreviewsInFlight = 4;
constexpr qsizetype MaxPreviewsWaiting = 32;
// expire_time values above this are milliseconds, the rest seconds.
constexpr qint64 LargestSecondsValue = 99999999999LL;

// How many of the newest orders are looked through for one whose answer
// never came.
constexpr int RecentOrders = 20;

using Code = Failure::Code;

// A call that reads.
PanelCall::Call readOf(const QUrl& url)
{
    PanelCall::Call call;
    call.url = url;
    return call;
}

AuthHandler* auth()
{
    return AuthHandler::getInstance();
}

// Cents as the window shows them. Whole cents first, so the one division is
// the only rounding and two-decimal amounts reach QML as their nearest double.
double centsToUnits(double cents)
{
    return double(qRound64(cents)) / 100.0;
}

QUrl catalogueUrl()
{
    QUrl url(ApiEndpoints::Subscribe::List);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("language"), kSubscriptionCatalogLanguage);
    url.setQuery(query);
    return url;
}

// The service's public web site: the update page of the version document
// without query, fragment and trailing "/"; empty unless absolute with a host.
QString normalizedPublicBaseUrl()
{
    const QString text = VersionChecker::getInstance()->updateUrl().trimmed();
    QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host(QUrl::FullyDecoded).isEmpty())
        return QString();
    url.setQuery(QString());
    url.setFragment(QString());
    QString base = url.toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString publicBaseHost()
{
    const QString base = normalizedPublicBaseUrl();
    if (base.isEmpty())
        return QString();
    return QUrl(base, QUrl::TolerantMode).host(QUrl::FullyDecoded);
}

QString publicUrlForPath(const QString& path)
{
    const QString base = normalizedPublicBaseUrl();
    if (base.isEmpty())
        return QString();
    if (path.startsWith(QLatin1Char('/')))
        return base + path;
    return base + QLatin1Char('/') + path;
}

// The public host without "www." up to its first dot: the name the panel
// uses as the first folder of icons kept on its asset host.
QString publicSiteLabel()
{
    QString host = publicBaseHost();
    if (host.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        host.remove(0, 4);
    const qsizetype dot = host.indexOf(QLatin1Char('.'));
    return dot > 0 ? host.left(dot) : host;
}

bool startsWithFolder(const QString& text, const QString& folder)
{
    return !folder.isEmpty() && text.startsWith(folder + QLatin1Char('/'), Qt::CaseInsensitive);
}

// The absolute address of a payment-method icon, which the panel gives in
// several forms; empty when no form applies.
QString paymentIconUrl(const QString& icon)
{
    const QString t = icon.trimmed();
    if (t.isEmpty())
        return QString();
    if (t.startsWith(QLatin1String("//")))
        return QStringLiteral("https:") + t;
    const QUrl absolute(t, QUrl::TolerantMode);
    if (absolute.isValid() && !absolute.scheme().isEmpty())
        return absolute.toString();
    if (t.startsWith(QLatin1String("assets/")))
        return kAdminAssetBaseUrl + QLatin1Char('/') + t;
    const QString label = publicSiteLabel();
    if (startsWithFolder(t, label))
        return kAdminAssetBaseUrl + QLatin1Char('/') + t.mid(label.size() + 1);
    if (startsWithFolder(t, kAdminAssetHost))
        return QStringLiteral("https://") + t;
    if (t.startsWith(QLatin1String("/assets/")))
        return kAdminAssetBaseUrl + t;
    if (t.startsWith(QLatin1Char('/')))
        return publicUrlForPath(t);
    if (startsWithFolder(t, publicBaseHost()) || startsWithFolder(t, kApiHost))
        return QStringLiteral("https://") + t;
    return publicUrlForPath(t);
}

// A payment method's name may be a JSON object of names by language.
QString displayName(const QString& name, const QString& preferredKey)
{
    const QJsonDocument document = QJsonDocument::fromJson(name.toUtf8());
    if (!document.isObject())
        return name;
    const QJsonObject names = document.object();
    if (names.isEmpty())
        return name;
    const QString english = QStringLiteral("en-US");
    // QJsonObject keeps its keys sorted.
    const QJsonValue chosen = names.contains(preferredKey) ? names.value(preferredKey)
        : names.contains(english)                          ? names.value(english)
                                                           : names.begin().value();
    // The name read out of the object is a name too: one line.
    return API::shownText(chosen.toString(), API::TextKind::Name);
}

// Only a web page may go to the system browser.
bool isWebPageUrl(const QString& text)
{
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        && !url.host().isEmpty();
}

bool hasExpired(qint64 expireTime, qint64 nowMs)
{
    if (expireTime < 1)
        return false;
    const qint64 expiresAtMs = expireTime > LargestSecondsValue ? expireTime : expireTime * 1000;
    return nowMs >= expiresAtMs;
}

} // namespace

StoreHandler::StoreHandler(QObject* parent) : QObject(parent)
{
    // Every sign-in and sign-out: what was held and asked belongs to the
    // session before, and the answers still on their way never come.
    connect(Session::instance(), &Session::epochChanged, this, [this] { invalidateUserCache(); });
    UnsettledChanges* held = UnsettledChanges::instance();
    connect(held, &UnsettledChanges::changed, this, &StoreHandler::followRecords);
    // The panel can no longer act on it: a read now settles it.
    connect(held, &UnsettledChanges::due, this, [this](const QString& id) {
        if (!isOwnRecord(id))
            return;
        if (!m_unchecked.contains(id))
            m_unchecked.append(id);
        checkNextRecord();
    });
    followRecords();
}

StoreHandler::~StoreHandler() = default;

StoreHandler* StoreHandler::getInstance()
{
    static StoreHandler instance;
    return &instance;
}

void StoreHandler::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

qint64 StoreHandler::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

QStringList StoreHandler::subscriptionNames() const
{
    QStringList names;
    names.reserve(qsizetype(storeSubscriptions.size()));
    for (const API::Subscribe& plan : storeSubscriptions)
        names.append(plan.name);
    return names;
}

QStringList StoreHandler::paymentMethodNames() const
{
    const QString preferredKey = Platform::displayLanguage().startsWith(QLatin1String("zh"))
        ? QStringLiteral("zh-CN")
        : QStringLiteral("en-US");
    QStringList names;
    names.reserve(qsizetype(paymentMethods.size()));
    for (const API::PaymentMethod& method : paymentMethods)
        names.append(displayName(method.name, preferredKey));
    return names;
}

bool StoreHandler::hasStoreData() const
{
    return siteConfigFetchedAt > 0 && subscriptionsFetchedAt > 0 && paymentMethodsFetchedAt > 0;
}

double StoreHandler::calculatedAmount() const
{
    return centsToUnits(currentPreOrder.amount);
}

double StoreHandler::calculatedPrice() const
{
    return centsToUnits(currentPreOrder.price);
}

double StoreHandler::couponDiscount() const
{
    return centsToUnits(currentPreOrder.coupon_discount);
}

// Freshness ---------------------------------------------------------------

bool StoreHandler::isCacheFresh(qint64 stamp, qint64 maxAgeMs) const
{
    // A clock set back gives a negative age, which still counts as fresh.
    return stamp > 0 && now() - stamp < maxAgeMs;
}

bool StoreHandler::siteConfigIsFresh() const
{
    return isCacheFresh(siteConfigFetchedAt, SiteConfigMaxAgeMs);
}

bool StoreHandler::catalogueIsFresh() const
{
    return isCacheFresh(subscriptionsFetchedAt, UserListMaxAgeMs)
        && subscriptionsLanguage == kSubscriptionCatalogLanguage;
}

bool StoreHandler::paymentMethodsAreFresh() const
{
    return isCacheFresh(paymentMethodsFetchedAt, UserListMaxAgeMs);
}

void StoreHandler::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit isLoadingChanged();
}

// Storing what arrived --------------------------------------------------

void StoreHandler::applySiteConfig(const API::SiteConfig& config)
{
    m_currencySymbol = config.currency_symbol;
    siteConfigFetchedAt = now();
}

qsizetype StoreHandler::applyCatalogue(const std::vector<API::Subscribe>& plans)
{
    // A plan whose price cannot be right is never offered at any price.
    storeSubscriptions.clear();
    for (const API::Subscribe& plan : plans) {
        if (!plan.malformedAmount)
            storeSubscriptions.push_back(plan);
    }
    subscriptionsFetchedAt = now();
    subscriptionsLanguage = kSubscriptionCatalogLanguage;
    return qsizetype(plans.size() - storeSubscriptions.size());
}

void StoreHandler::applyPaymentMethods(const std::vector<API::PaymentMethod>& methods)
{
    paymentMethods.clear();
    balancePaymentMethodId = 0;
    // The balance is offered by the rewards page alone, so it is kept apart.
    for (const API::PaymentMethod& method : methods) {
        if (method.platform.compare(QLatin1String("balance"), Qt::CaseInsensitive) == 0)
            balancePaymentMethodId = method.id;
        else
            paymentMethods.push_back(method);
    }
    paymentMethodIds.clear();
    for (const API::PaymentMethod& method : paymentMethods)
        paymentMethodIds.push_back(method.id);
    paymentMethodsFetchedAt = now();
}

// Store-data load ---------------------------------------------------------

bool StoreHandler::ensureStoreData()
{
    return loadStoreData(false);
}

bool StoreHandler::refreshStoreData()
{
    return loadStoreData(true);
}

bool StoreHandler::loadStoreData(bool force)
{
    if (!auth()->isLoggedIn()) {
        emit operationFailed(Failure(Code::AuthRequired), 0);
        return false;
    }
    if (storeDataLoading)
        return true;

    const bool needSiteConfig = force || !siteConfigIsFresh();
    const bool needCatalogue = force || !catalogueIsFresh();
    const bool needPaymentMethods = force || !paymentMethodsAreFresh();
    const int needed = int(needSiteConfig) + int(needCatalogue) + int(needPaymentMethods);
    if (needed == 0) {
        emit storeDataChanged();
        return true;
    }

    storeDataLoading = true;
    const LoadTicket load{std::make_shared<int>(needed)};
    setLoading(true);
    if (needSiteConfig)
        requestSiteConfig(load);
    if (needCatalogue)
        requestUserList(UserList::Catalogue, load);
    if (needPaymentMethods)
        requestUserList(UserList::PaymentMethods, load);
    return true;
}

void StoreHandler::completeLoadStep(const LoadTicket& load)
{
    --*load.pending;
    if (*load.pending <= 0) {
        storeDataLoading = false;
        setLoading(false);
        emit storeDataChanged();
    }
}

void StoreHandler::failLoadStep(const LoadTicket& load, const Failure& failure)
{
    emit operationFailed(failure, 0);
    completeLoadStep(load);
}

void StoreHandler::requestSiteConfig(const LoadTicket& load)
{
    sendSiteConfigRequest([this, load](const std::optional<Failure>& failure) {
        if (failure) {
            failLoadStep(load, *failure);
            return;
        }
        emit siteConfigChanged();
        completeLoadStep(load);
    });
}

// The site's settings are the same for everyone: asked without the session's
// token, and kept only while the session they were asked in lasts.
void StoreHandler::sendSiteConfigRequest(std::function<void(const std::optional<Failure>&)> done)
{
    const quint64 epoch = Session::instance()->epoch();
    const auto current = [epoch] { return epoch == Session::instance()->epoch(); };
    NetworkHandler::getDirectInstance()
        ->request()
        .url(QUrl(ApiEndpoints::Common::SiteConfig))
        .getAsync(
            this,
            [this, done, current](const QJsonDocument& document) {
                if (!current())
                    return;
                const auto response = API::fromJson<API::SiteConfigResponse>(document.object());
                if (NetworkError::answerOutcome(document) != ChangeOutcome::Done) {
                    done(response.msg.isEmpty() ? Failure(Code::FetchFailed) : Failure::fromPanel(response.msg));
                    return;
                }
                applySiteConfig(response.data);
                done(std::nullopt);
            },
            [done, current](const NetworkError& error) {
                if (current())
                    done(error.failure());
            });
}

void StoreHandler::requestUserList(UserList list, const LoadTicket& load)
{
    PanelCall::send(this, readOf(userListUrl(list)), [this, list, load](const PanelCall::Answer& answer) {
        bool leftOut = false;
        if (storeUserList(list, answer, leftOut)) {
            noteUserListOutcome(list, true);
            emitUserListChanged(list, leftOut);
            completeLoadStep(load);
            return;
        }
        noteUserListOutcome(list, false);
        failLoadStep(load, answer.failure(Code::FetchFailed));
    });
}

QUrl StoreHandler::userListUrl(UserList list) const
{
    return list == UserList::Catalogue ? catalogueUrl() : QUrl(ApiEndpoints::Portal::PaymentMethod);
}

bool StoreHandler::userListIsFresh(UserList list) const
{
    return list == UserList::Catalogue ? catalogueIsFresh() : paymentMethodsAreFresh();
}

bool StoreHandler::storeUserList(UserList list, const PanelCall::Answer& answer, bool& leftOut)
{
    leftOut = false;
    if (answer.outcome != ChangeOutcome::Done)
        return false;
    if (list == UserList::Catalogue)
        leftOut = applyCatalogue(API::fromJson<API::PortalSubscribeListResponse>(answer.envelope).list) > 0;
    else
        applyPaymentMethods(API::fromJson<API::PaymentMethodListResponse>(answer.envelope).list);
    return true;
}

void StoreHandler::emitUserListChanged(UserList list, bool leftOut)
{
    if (list == UserList::Catalogue)
        emit subscriptionsChanged();
    else
        emit paymentMethodsChanged();
    // After the change, which clears the page's last failure.
    if (leftOut)
        emit operationFailed(Failure(Code::MalformedAmount), 0);
}

void StoreHandler::noteUserListOutcome(UserList list, bool arrived)
{
    ListState& state = list == UserList::Catalogue ? catalogueState : paymentMethodsState;
    const bool wasUnavailable = state.unavailable();
    state.held = state.held || arrived;
    state.failed = !arrived;
    if (state.unavailable() != wasUnavailable)
        emit availabilityChanged();
}

// Single fetches ----------------------------------------------------------

bool StoreHandler::fetchSiteConfig()
{
    return fetchSiteConfig(false);
}

bool StoreHandler::ensureSiteConfig()
{
    return fetchSiteConfig(false);
}

bool StoreHandler::fetchSubscriptions()
{
    return fetchSubscriptions(false);
}

bool StoreHandler::fetchPaymentMethods()
{
    return fetchPaymentMethods(false);
}

bool StoreHandler::fetchSiteConfig(bool force)
{
    if (!force && siteConfigIsFresh())
        return true;
    setLoading(true);
    sendSiteConfigRequest([this](const std::optional<Failure>& failure) {
        setLoading(false);
        if (failure) {
            emit operationFailed(*failure, 0);
            return;
        }
        emit siteConfigChanged();
        emit storeDataChanged();
    });
    return true;
}

bool StoreHandler::fetchSubscriptions(bool force)
{
    return fetchUserList(UserList::Catalogue, force);
}

bool StoreHandler::fetchPaymentMethods(bool force)
{
    return fetchUserList(UserList::PaymentMethods, force);
}

bool StoreHandler::fetchUserList(UserList list, bool force, std::function<void(bool)> done)
{
    if (!auth()->isLoggedIn()) {
        emit operationFailed(Failure(Code::AuthRequired), 0);
        return false;
    }
    if (!force && userListIsFresh(list)) {
        if (done)
            done(true);
        return true;
    }
    setLoading(true);
    PanelCall::send(this, readOf(userListUrl(list)), [this, list, done](const PanelCall::Answer& answer) {
        bool leftOut = false;
        const bool stored = storeUserList(list, answer, leftOut);
        noteUserListOutcome(list, stored);
        setLoading(false);
        if (!stored)
            emit operationFailed(answer.failure(Code::FetchFailed), 0);
        else {
            emitUserListChanged(list, leftOut);
            emit storeDataChanged();
        }
        if (done)
            done(stored);
    });
    return true;
}

// Sign-in change ----------------------------------------------------------

void StoreHandler::invalidateUserCache()
{
    const bool hadCatalogue = !storeSubscriptions.empty();
    const bool hadPaymentMethods = !paymentMethods.empty();
    const bool hadPreOrder =
        currentPreOrder.amount != 0 || currentPreOrder.price != 0 || currentPreOrder.coupon_discount != 0;
    const bool hadPreviews = !orderPreviewCache.isEmpty();
    const bool wasLoading = m_loading;
    const bool wasUnavailable = catalogueState.unavailable() || paymentMethodsState.unavailable();

    // The answers these waited for never come: nothing stays busy.
    storeDataLoading = false;
    m_loading = false;
    orderInFlight = false;
    checkoutInFlight = false;
    orderStatusInFlight = false;
    pollingOrderNo.clear();
    previewsInFlight = 0;
    pendingOrderPreviewKeys.clear();
    waitingPreviews.clear();
    heldOrder.reset();
    m_chain = Chain();
    m_checking.clear();
    m_checkChain = Chain();

    subscriptionsFetchedAt = 0;
    paymentMethodsFetchedAt = 0;
    subscriptionsLanguage.clear();
    catalogueState = ListState();
    paymentMethodsState = ListState();
    storeSubscriptions.clear();
    paymentMethods.clear();
    paymentMethodIds.clear();
    balancePaymentMethodId = 0;
    currentPreOrder = API::PreOrderData();
    currentPreOrderAsk.clear();
    orderPreviewCache.clear();
    latestPreviewRequest.clear();

    if (hadCatalogue)
        emit subscriptionsChanged();
    if (hadPaymentMethods)
        emit paymentMethodsChanged();
    if (hadPreOrder)
        emit preOrderChanged();
    if (hadPreviews) {
        ++m_orderPreviewRevision;
        emit orderPreviewChanged();
    }
    if (wasLoading)
        emit isLoadingChanged();
    if (wasUnavailable)
        emit availabilityChanged();
    publishUnsettled();
    emit storeDataChanged();
}
// Rows for QML --------------------------------------------------------------

QVariantMap StoreHandler::getSubscription(int index) const
{
    if (index < 0 || index >= int(storeSubscriptions.size()))
        return {};
    const API::Subscribe& plan = storeSubscriptions[std::size_t(index)];
    QVariantList discounts;
    for (const API::SubscribeDiscount& step : plan.discount) {
        discounts.append(QVariantMap{{QStringLiteral("quantity"), step.quantity},
                                     {QStringLiteral("discount"), step.discount}});
    }
    return {
        {QStringLiteral("id"), plan.id},
        {QStringLiteral("name"), plan.name},
        {QStringLiteral("description"), plan.description},
        {QStringLiteral("unit_price"), centsToUnits(plan.unit_price)},
        {QStringLiteral("unit_time"), plan.unit_time},
        {QStringLiteral("discount"), discounts},
        {QStringLiteral("traffic"), plan.traffic},
        {QStringLiteral("speed_limit"), plan.speed_limit},
        {QStringLiteral("device_limit"), plan.device_limit},
    };
}

QVariantMap StoreHandler::getPaymentMethod(int index) const
{
    if (index < 0 || index >= int(paymentMethods.size()))
        return {};
    const API::PaymentMethod& method = paymentMethods[std::size_t(index)];
    return {
        {QStringLiteral("id"), method.id},
        {QStringLiteral("name"), method.name},
        {QStringLiteral("platform"), method.platform},
        {QStringLiteral("icon"), method.icon},
        {QStringLiteral("icon_url"), paymentIconUrl(method.icon)},
        {QStringLiteral("fee_percent"), method.fee_percent},
        {QStringLiteral("fee_amount"), method.fee_amount},
    };
}

// Order previews ----------------------------------------------------------

QString StoreHandler::orderPreviewKey(int subscribeId, int quantity, int paymentId) const
{
    return QStringLiteral("%1:%2:%3").arg(subscribeId).arg(quantity).arg(paymentId);
}

QByteArray StoreHandler::buildOrderRequestBody(int subscribeId, int quantity, int paymentId,
                                               const QString& coupon) const
{
    QJsonObject body{{QStringLiteral("subscribe_id"), subscribeId},
                     {QStringLiteral("quantity"), quantity},
                     {QStringLiteral("payment"), paymentId}};
    if (!coupon.isEmpty())
        body.insert(QStringLiteral("coupon"), coupon);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray StoreHandler::buildRenewalOrderRequestBody(int userSubscribeId, int quantity, int paymentId,
                                                      const QString& coupon) const
{
    QJsonObject body{{QStringLiteral("user_subscribe_id"), userSubscribeId},
                     {QStringLiteral("quantity"), quantity},
                     {QStringLiteral("payment"), paymentId}};
    if (!coupon.isEmpty())
        body.insert(QStringLiteral("coupon"), coupon);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

int StoreHandler::startPreviewRequest(const QString& key)
{
    const int serial = ++previewRequestCounter;
    latestPreviewRequest.insert(key, serial);
    return serial;
}

bool StoreHandler::previewRequestIsCurrent(const QString& key, int serial) const
{
    return latestPreviewRequest.value(key) == serial;
}

void StoreHandler::storeOrderPreview(const QString& key, const API::PreOrderData& preview)
{
    orderPreviewCache.insert(key, preview);
    ++m_orderPreviewRevision;
    emit orderPreviewChanged();
}

bool StoreHandler::fetchOrderPreview(int subscribeId, int quantity, int paymentId)
{
    if (!auth()->isLoggedIn())
        return false;
    if (subscribeId <= 0 || quantity <= 0 || paymentId <= 0)
        return false;
    const QString key = orderPreviewKey(subscribeId, quantity, paymentId);
    if (orderPreviewCache.contains(key) || pendingOrderPreviewKeys.contains(key))
        return true;

    pendingOrderPreviewKeys.insert(key);
    waitingPreviews.push_back({subscribeId, quantity, paymentId});
    if (qsizetype(waitingPreviews.size()) > MaxPreviewsWaiting) {
        const PreviewAsk& oldest = waitingPreviews.front();
        pendingOrderPreviewKeys.remove(orderPreviewKey(oldest.subscribeId, oldest.quantity, oldest.paymentId));
        waitingPreviews.pop_front();
    }
    sendWaitingPreviews();
    return true;
}

void StoreHandler::sendWaitingPreviews()
{
    while (previewsInFlight < MaxPreviewsInFlight && !waitingPreviews.empty()) {
        const PreviewAsk ask = waitingPreviews.front();
        waitingPreviews.pop_front();
        sendPreview(ask);
    }
}

void StoreHandler::sendPreview(const PreviewAsk& ask)
{
    const QString key = orderPreviewKey(ask.subscribeId, ask.quantity, ask.paymentId);
    const int serial = startPreviewRequest(key);
    ++previewsInFlight;
    const QByteArray body = buildOrderRequestBody(ask.subscribeId, ask.quantity, ask.paymentId, QString());
    PanelCall::send(this, PanelCall::Call{QUrl(ApiEndpoints::Order::Pre), "POST", body},
                    [this, key, serial](const PanelCall::Answer& answer) {
                        pendingOrderPreviewKeys.remove(key);
                        --previewsInFlight;
                        const auto response = API::fromJson<API::PreOrderResponse>(answer.envelope);
                        // A preview whose amounts cannot be right leaves the row
                        // at its list price, as a failed one does.
                        if (answer.outcome == ChangeOutcome::Done && !response.data.malformedAmount
                            && previewRequestIsCurrent(key, serial))
                            storeOrderPreview(key, response.data);
                        sendWaitingPreviews();
                    });
}

QVariantMap StoreHandler::getOrderPreview(int subscribeId, int quantity, int paymentId) const
{
    const auto found = orderPreviewCache.constFind(orderPreviewKey(subscribeId, quantity, paymentId));
    if (found == orderPreviewCache.constEnd())
        return {};
    return {
        {QStringLiteral("price"), centsToUnits(found->price)},
        {QStringLiteral("amount"), centsToUnits(found->amount)},
        {QStringLiteral("discount"), centsToUnits(found->discount)},
        {QStringLiteral("coupon_discount"), centsToUnits(found->coupon_discount)},
        {QStringLiteral("fee_amount"), centsToUnits(found->fee_amount)},
    };
}

bool StoreHandler::preCreateOrder(int subscribeId, int quantity, int paymentId, const QString& coupon)
{
    if (!auth()->isLoggedIn()) {
        emit operationFailed(Failure(Code::AuthRequired), 0);
        return false;
    }
    setLoading(true);
    PreOrderAsk ask{subscribeId, quantity, paymentId, coupon, ++preOrderRequestCounter, 0};
    if (coupon.isEmpty())
        ask.previewSerial = startPreviewRequest(orderPreviewKey(subscribeId, quantity, paymentId));
    sendPreOrder(ask);
    return true;
}

// The panel's refusal of a coupon, in whatever words, is told as one.
Failure StoreHandler::preOrderFailure(const PreOrderAsk& ask, const PanelCall::Answer& answer)
{
    const Failure failure = answer.failure(Code::OrderFailed);
    if (!ask.coupon.isEmpty() && failure.code() == Code::PanelSaid
        && failure.panelText().contains(QLatin1String("coupon"), Qt::CaseInsensitive))
        return Failure(Code::CouponInvalid);
    return failure;
}

// A price check, with or without a coupon, changes nothing at the panel: one
// whose answer was lost fails as a read does, and may simply be asked again.
void StoreHandler::sendPreOrder(const PreOrderAsk& ask)
{
    const QByteArray body = buildOrderRequestBody(ask.subscribeId, ask.quantity, ask.paymentId, ask.coupon);
    PanelCall::send(this, changeOf(QUrl(ApiEndpoints::Order::Pre), body),
                    [this, ask](const PanelCall::Answer& answer) { settlePreOrder(ask, answer); });
}

void StoreHandler::settlePreOrder(const PreOrderAsk& ask, const PanelCall::Answer& answer)
{
    const QString key = orderPreviewKey(ask.subscribeId, ask.quantity, ask.paymentId);
    const auto response = API::fromJson<API::PreOrderResponse>(answer.envelope);
    const bool answered = answer.outcome == ChangeOutcome::Done;
    const bool success = answered && !response.data.malformedAmount;
    // A newer pre-order came while this one waited: its answer describes a
    // selection the window no longer shows.
    const bool current = ask.request == preOrderRequestCounter;
    if (success && current) {
        currentPreOrder = response.data;
        currentPreOrderAsk = key + QLatin1Char(':') + ask.coupon;
    }
    if (success && ask.coupon.isEmpty() && previewRequestIsCurrent(key, ask.previewSerial))
        storeOrderPreview(key, response.data);
    setLoading(false);
    if (!current)
        return;
    if (!success) {
        emit preOrderFailed(answered ? Failure(Code::MalformedAmount) : preOrderFailure(ask, answer));
        return;
    }
    emit preOrderChanged();
}

// Orders --------------------------------------------------------------------

namespace {

using Kind = UnsettledChanges::Kind;

UnsettledChanges* records()
{
    return UnsettledChanges::instance();
}

bool isStoreKind(Kind kind)
{
    return kind == Kind::Order || kind == Kind::Checkout;
}

// An amount as the panel wrote it, in whole cents, read as every record
// reads one; nothing when there is none or it cannot be right.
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
    const std::optional<qint64> amount = rawCents(asked.value(QLatin1String("amount")));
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
            && (!amount || rawCents(order.value(QLatin1String("amount"))) == amount))
            return order;
    }
    return std::nullopt;
}

} // namespace

StoreHandler::OrderState StoreHandler::orderState(int status)
{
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

QJsonObject StoreHandler::OrderAsk::toJson() const
{
    QJsonObject asked{{QStringLiteral("subscribeId"), subscribeId},
                      {QStringLiteral("quantity"), quantity},
                      {QStringLiteral("paymentId"), paymentId},
                      {QStringLiteral("coupon"), coupon},
                      {QStringLiteral("balance"), balance}};
    if (amount)
        asked.insert(QStringLiteral("amount"), double(*amount));
    return asked;
}

StoreHandler::OrderAsk StoreHandler::OrderAsk::fromJson(const QJsonObject& asked)
{
    OrderAsk ask;
    ask.subscribeId = asked.value(QLatin1String("subscribeId")).toInt();
    ask.quantity = asked.value(QLatin1String("quantity")).toInt();
    ask.paymentId = asked.value(QLatin1String("paymentId")).toInt();
    ask.coupon = asked.value(QLatin1String("coupon")).toString();
    ask.amount = rawCents(asked.value(QLatin1String("amount")));
    ask.balance = asked.value(QLatin1String("balance")).toBool();
    return ask;
}

bool StoreHandler::OrderAsk::sameAs(const OrderAsk& other) const
{
    return subscribeId == other.subscribeId && quantity == other.quantity && paymentId == other.paymentId
        && coupon.compare(other.coupon, Qt::CaseInsensitive) == 0;
}

bool StoreHandler::outcomeUnsettled() const
{
    for (const UnsettledChanges::Change& change : records()->changes()) {
        if (isStoreKind(change.kind) && !records()->inFlight(change.id))
            return true;
    }
    return false;
}

QVariantMap StoreHandler::heldChange() const
{
    for (const UnsettledChanges::Change& change : records()->changes()) {
        if (!isStoreKind(change.kind) || records()->inFlight(change.id))
            continue;
        const QJsonObject& asked = change.asked;
        const std::optional<qint64> cents =
            rawCents(asked.contains(QLatin1String("amount")) ? asked.value(QLatin1String("amount"))
                                                             : asked.value(QLatin1String("shownAmount")));
        return {
            {QStringLiteral("kind"), change.kind == Kind::Order ? QStringLiteral("order") : QStringLiteral("checkout")},
            {QStringLiteral("redemption"), asked.value(QLatin1String("balance")).toBool()},
            {QStringLiteral("planName"), API::shownText(asked.value(QLatin1String("name")).toString(),
                                                        API::TextKind::Name)},
            {QStringLiteral("unitTime"), API::shownText(asked.value(QLatin1String("unitTime")).toString(),
                                                        API::TextKind::Name)},
            {QStringLiteral("quantity"), asked.value(QLatin1String("quantity")).toInt()},
            {QStringLiteral("amount"), cents && *cents >= 0 ? centsToUnits(double(*cents)) : -1.0},
            {QStringLiteral("sentAt"), change.sentAt},
            {QStringLiteral("orderNo"), API::shownText(asked.value(QLatin1String("orderNo")).toString(),
                                                       API::TextKind::Code)},
            {QStringLiteral("checking"), m_checking == change.id},
            {QStringLiteral("detailKey"), m_heldDetailKey},
        };
    }
    return {};
}

// The pages learn of a held change, and of each read of it.
void StoreHandler::publishUnsettled()
{
    const QVariantMap held = heldChange();
    if (held == m_publishedHeld)
        return;
    m_publishedHeld = held;
    emit outcomeUnsettledChanged();
}

void StoreHandler::setOrderInFlight(bool inFlight)
{
    orderInFlight = inFlight;
    setLoading(inFlight);
}

// The subscription a renewal of the plan names: one still running, else the
// first of the plan that ran out; 0 for a new order. Nothing, with the
// failure, when the subscriptions could not be read.
void StoreHandler::resolveRenewalUserSubscribeId(int subscribeId,
                                                 std::function<void(std::optional<int>, const Failure&)> done)
{
    PanelCall::send(this, readOf(QUrl(ApiEndpoints::User::Subscribe)),
                    [this, subscribeId, done](const PanelCall::Answer& answer) {
                        if (answer.outcome != ChangeOutcome::Done) {
                            done(std::nullopt, answer.failure(Code::FetchFailed));
                            return;
                        }
                        const qint64 nowMs = now();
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

int StoreHandler::purchase(int subscribeId, int quantity, int paymentId, const QString& coupon)
{
    return placeOrder(OrderAsk{subscribeId, quantity, paymentId, coupon, std::nullopt, false},
                      Chain{++m_purchaseSerial, true, true});
}

int StoreHandler::redeem(int subscribeId, int quantity)
{
    return orderFromBalance(subscribeId, quantity, Chain{++m_purchaseSerial, true, true});
}

bool StoreHandler::createOrder(int subscribeId, int quantity, int paymentId, const QString& coupon)
{
    return placeOrder(OrderAsk{subscribeId, quantity, paymentId, coupon, std::nullopt, false},
                      Chain{++m_purchaseSerial, false, true})
        != 0;
}

bool StoreHandler::createBalanceOrder(int subscribeId, int quantity)
{
    return orderFromBalance(subscribeId, quantity, Chain{++m_purchaseSerial, false, true}) != 0;
}

// The purchase the order belongs to, or the one on its way already (a
// second press joins it); 0 when it ended at once (told).
int StoreHandler::placeOrder(OrderAsk ask, Chain chain)
{
    if (!auth()->isLoggedIn()) {
        emit operationFailed(Failure(Code::AuthRequired), chain.purchase);
        return 0;
    }
    // One order at a time: a second press while one is on its way sends nothing.
    if (orderInFlight || checkoutInFlight)
        return m_chain.purchase;
    // The user's own asking: a renewal held back may go again.
    auth()->allowSilentRenewal();
    // What the last one came to is not known yet: it is checked, never sent again.
    if (outcomeUnsettled())
        return checkAgain(false);
    if (currentPreOrderAsk == orderPreviewKey(ask.subscribeId, ask.quantity, ask.paymentId) + QLatin1Char(':') + ask.coupon)
        ask.amount = qRound64(currentPreOrder.amount);
    m_chain = chain;
    setOrderInFlight(true);
    // The order of the same ask whose payment was not made is paid now, not
    // placed twice; told once the page knows the purchase's id.
    if (heldOrder && heldOrder->ask.sameAs(ask)) {
        const HeldOrder held = *heldOrder;
        const quint64 epoch = Session::instance()->epoch();
        QTimer::singleShot(0, this, [this, held, chain, epoch] {
            if (epoch != Session::instance()->epoch())
                return;
            QJsonObject asked = held.ask.toJson();
            if (held.amount)
                asked.insert(QStringLiteral("amount"), double(*held.amount));
            describe(asked, held.ask.subscribeId, held.ask.quantity);
            orderPlaced(held.orderNo, asked, chain);
        });
        return chain.purchase;
    }
    if (ask.amount || !chain.proceeds) {
        placePriced(ask, chain);
        return chain.purchase;
    }
    // What it costs, asked as the drawer does: an order found after a lost
    // answer must carry this amount.
    PanelCall::send(this,
                    changeOf(QUrl(ApiEndpoints::Order::Pre),
                             buildOrderRequestBody(ask.subscribeId, ask.quantity, ask.paymentId, ask.coupon)),
                    [this, ask, chain](const PanelCall::Answer& answer) {
                        OrderAsk priced = ask;
                        const auto response = API::fromJson<API::PreOrderResponse>(answer.envelope);
                        if (answer.outcome == ChangeOutcome::Done && !response.data.malformedAmount)
                            priced.amount = qRound64(response.data.amount);
                        placePriced(priced, chain);
                    });
    return chain.purchase;
}

void StoreHandler::placePriced(const OrderAsk& ask, Chain chain)
{
    resolveRenewalUserSubscribeId(ask.subscribeId, [this, ask, chain](std::optional<int> userSubscribeId,
                                                                      const Failure& failure) {
        if (!userSubscribeId) {
            // Told before the busy flag falls, as the lookup's own failure.
            emit operationFailed(failure, chain.purchase);
            setOrderInFlight(false);
            return;
        }
        // Noted before it goes out: an order found after a lost answer must
        // be a new one. Without the note nothing is sent.
        readRecentOrders([this, ask, chain, renewalOf = *userSubscribeId](const std::optional<QJsonArray>& orders,
                                                                        const PanelCall::Answer& read) {
            if (!orders) {
                setOrderInFlight(false);
                emit operationFailed(read.failure(Code::OrderFailed), chain.purchase);
                return;
            }
            // A number the window would not take is never found either: it
            // is not noted, which keeps the record within its bounds.
            QStringList listed;
            for (const QJsonValue& order : *orders) {
                const QString number = order.toObject().value(QLatin1String("order_no")).toString();
                if (!API::shownText(number, API::TextKind::Code).isEmpty())
                    listed.append(number);
            }
            sendOrder(ask, renewalOf, listed, chain);
        });
    });
}

int StoreHandler::orderFromBalance(int subscribeId, int quantity, Chain chain)
{
    if (!auth()->isLoggedIn()) {
        emit operationFailed(Failure(Code::AuthRequired), chain.purchase);
        return 0;
    }
    // The user's own asking, from its first request on.
    auth()->allowSilentRenewal();
    const OrderAsk ask{subscribeId, quantity, balancePaymentMethodId, QString(), std::nullopt, true};
    if (balancePaymentMethodId != 0)
        return placeOrder(ask, chain);
    if (paymentMethodsAreFresh()) {
        emit operationFailed(Failure(Code::BalancePaymentUnavailable), chain.purchase);
        return 0;
    }
    if (orderInFlight || checkoutInFlight)
        return m_chain.purchase;
    m_chain = chain;
    setOrderInFlight(true);
    const bool asked = fetchUserList(UserList::PaymentMethods, false, [this, ask, chain](bool fetched) {
        setOrderInFlight(false);
        if (!fetched) {
            emit operationFailed(Failure(Code::FetchFailed), chain.purchase);
            return;
        }
        if (balancePaymentMethodId == 0) {
            emit operationFailed(Failure(Code::BalancePaymentUnavailable), chain.purchase);
            return;
        }
        OrderAsk paid = ask;
        paid.paymentId = balancePaymentMethodId;
        placeOrder(paid, chain);
    });
    return asked ? chain.purchase : 0;
}

// A call the user's own action waits on (a price check, an order, a
// checkout): within the change time-out when one is set.
PanelCall::Call StoreHandler::changeOf(const QUrl& url, const QByteArray& body) const
{
    PanelCall::Call call{url, "POST", body};
    call.timeoutMs = m_changeTimeout;
    return call;
}

qint64 StoreHandler::changeTimeLimit() const
{
    return m_changeTimeout > 0 ? m_changeTimeout : NetworkRequest::DefaultTimeoutMs;
}

// What a held change is named by: the plan's name, and its price when the
// ask was not priced (one period, as the rewards page shows it).
void StoreHandler::describe(QJsonObject& asked, int subscribeId, int quantity) const
{
    for (const API::Subscribe& plan : storeSubscriptions) {
        if (plan.id != subscribeId)
            continue;
        asked.insert(QStringLiteral("name"), plan.name);
        asked.insert(QStringLiteral("unitTime"), plan.unit_time);
        if (!asked.contains(QLatin1String("amount")) && quantity == 1)
            asked.insert(QStringLiteral("shownAmount"), plan.unit_price);
        return;
    }
}

void StoreHandler::sendOrder(const OrderAsk& ask, int renewalOf, const QStringList& listedBefore, Chain chain)
{
    const bool renewal = renewalOf >= 1;
    const QUrl url(renewal ? ApiEndpoints::Order::Renewal : ApiEndpoints::Order::Purchase);
    const QByteArray body = renewal ? buildRenewalOrderRequestBody(renewalOf, ask.quantity, ask.paymentId, ask.coupon)
                                    : buildOrderRequestBody(ask.subscribeId, ask.quantity, ask.paymentId, ask.coupon);
    QJsonObject asked = ask.toJson();
    asked.insert(QStringLiteral("renewalOf"), renewalOf);
    describe(asked, ask.subscribeId, ask.quantity);
    // On disk before it leaves: a quit or a crash while it is out leaves it
    // held, not forgotten.
    Failure notKept;
    const QString record = records()->begin(
        Kind::Order, asked, QJsonObject{{QStringLiteral("orders"), QJsonArray::fromStringList(listedBefore)}},
        changeTimeLimit(), &notKept);
    // What cannot be kept is not sent.
    if (notKept.isFailure()) {
        setOrderInFlight(false);
        emit operationFailed(notKept, chain.purchase);
        return;
    }
    PanelCall::send(this, changeOf(url, body), [this, asked, record, chain](const PanelCall::Answer& answer) {
        switch (answer.outcome) {
        case ChangeOutcome::Done:
            records()->settle(record);
            orderPlaced(API::shownText(
                answer.envelope.value(QLatin1String("data")).toObject().value(QLatin1String("order_no")).toString(),
                API::TextKind::Code), asked, chain);
            return;
        case ChangeOutcome::Refused:
        case ChangeOutcome::NotSent:
            records()->settle(record);
            setOrderInFlight(false);
            emit operationFailed(answer.failure(Code::OrderFailed), chain.purchase);
            return;
        case ChangeOutcome::Unknown:
            // The panel may have placed it: its list of orders says.
            records()->abandon(record);
            checkRecord(record, chain);
            return;
        }
    });
}

void StoreHandler::orderPlaced(const QString& orderNo, const QJsonObject& asked, Chain chain)
{
    setOrderInFlight(false);
    // The order changes what the user holds and pays with: reload both. The
    // lists stay shown meanwhile; only their stamps go.
    const bool hadCatalogue = hasStoreSubscriptions();
    const bool hadPaymentMethods = hasPaymentMethods();
    subscriptionsFetchedAt = 0;
    paymentMethodsFetchedAt = 0;
    if (hadCatalogue)
        emit subscriptionsChanged();
    if (hadPaymentMethods)
        emit paymentMethodsChanged();
    emit storeDataChanged();
    const std::optional<qint64> amount = rawCents(asked.value(QLatin1String("amount")));
    // Its checkout follows: no other may start while the order is told.
    checkoutInFlight = chain.proceeds;
    emit orderCreated(orderNo, amount ? centsToUnits(double(*amount)) : -1.0, chain.purchase);
    if (!chain.proceeds)
        return;
    checkoutInFlight = false;
    sendCheckout(orderNo, asked, chain);
}

// The first page of the orders as the panel lists them, unfiltered: the
// note before an order and every read after it see the same list.
void StoreHandler::readRecentOrders(std::function<void(const std::optional<QJsonArray>&, const PanelCall::Answer&)> done)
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

bool StoreHandler::checkoutOrder(const QString& orderNo)
{
    if (!auth()->isLoggedIn()) {
        emit operationFailed(Failure(Code::AuthRequired), 0);
        return false;
    }
    if (checkoutInFlight || orderInFlight)
        return true;
    auth()->allowSilentRenewal();
    // A change whose outcome is not known yet is checked, never sent again.
    if (outcomeUnsettled()) {
        checkAgain(false);
        return true;
    }
    if (normalizedPublicBaseUrl().isEmpty()) {
        emit operationFailed(Failure(Code::UpdateUrlUnavailable), 0);
        return false;
    }
    QJsonObject described;
    if (heldOrder && heldOrder->orderNo == orderNo) {
        described = heldOrder->ask.toJson();
        describe(described, heldOrder->ask.subscribeId, heldOrder->ask.quantity);
    }
    sendCheckout(orderNo, described, Chain{++m_purchaseSerial, false});
    return true;
}

void StoreHandler::sendCheckout(const QString& orderNo, const QJsonObject& described, Chain chain)
{
    const QString publicBase = normalizedPublicBaseUrl();
    if (publicBase.isEmpty()) {
        emit operationFailed(Failure(Code::UpdateUrlUnavailable), chain.purchase);
        return;
    }
    const QJsonObject body{{QStringLiteral("orderNo"), orderNo}, {QStringLiteral("returnUrl"), publicBase}};
    QJsonObject asked = described;
    asked.insert(QStringLiteral("orderNo"), orderNo);
    m_chain = chain;
    checkoutInFlight = true;
    setLoading(true);
    Failure notKept;
    const QString record = records()->begin(Kind::Checkout, asked, QJsonObject(), changeTimeLimit(), &notKept);
    if (notKept.isFailure()) {
        checkoutInFlight = false;
        setLoading(false);
        emit operationFailed(notKept, chain.purchase);
        return;
    }
    PanelCall::send(this,
                    changeOf(QUrl(ApiEndpoints::Portal::OrderCheckout),
                             QJsonDocument(body).toJson(QJsonDocument::Compact)),
                    [this, orderNo, record, chain](const PanelCall::Answer& answer) {
                        checkoutInFlight = false;
                        setLoading(false);
                        switch (answer.outcome) {
                        case ChangeOutcome::Done:
                            records()->settle(record);
                            checkoutAnswered(orderNo, API::fromJson<API::CheckoutResponse>(answer.envelope),
                                             chain.purchase);
                            return;
                        case ChangeOutcome::Refused:
                        case ChangeOutcome::NotSent:
                            records()->settle(record);
                            emit operationFailed(answer.failure(Code::OrderFailed), chain.purchase);
                            return;
                        case ChangeOutcome::Unknown:
                            // A balance may have paid it, a payment page been made for
                            // it: the order's status says which.
                            records()->abandon(record);
                            checkRecord(record, chain);
                            return;
                        }
                    });
}

void StoreHandler::checkoutAnswered(const QString& orderNo, const API::CheckoutResponse& response, int purchase)
{
    if (heldOrder && heldOrder->orderNo == orderNo)
        heldOrder.reset();
    // The window opens the address in the system browser: anything but a
    // web page counts as no address at all.
    const QString checkoutUrl = response.data.checkout_url.value_or(QString());
    if (!checkoutUrl.isEmpty() && isWebPageUrl(checkoutUrl)) {
        emit checkoutReady(checkoutUrl, purchase);
        return;
    }
    if (!checkoutUrl.isEmpty())
        qDebug().noquote().nospace() << "[StoreHandler] Checkout address refused: not an http(s) page";
    if (response.data.type == QLatin1String("balance")) {
        emit balanceCheckoutCompleted(orderNo, purchase);
        return;
    }
    // The panel accepted the checkout; only the page to pay on is missing.
    emit operationFailed(Failure(Code::CheckoutUrlMissing), purchase);
}

int StoreHandler::checkAgain(bool proceed)
{
    if (!auth()->isLoggedIn()) {
        emit operationFailed(Failure(Code::AuthRequired), 0);
        return 0;
    }
    QString held;
    for (const UnsettledChanges::Change& change : records()->changes()) {
        if (isStoreKind(change.kind) && !records()->inFlight(change.id)) {
            held = change.id;
            break;
        }
    }
    if (held.isEmpty())
        return 0;
    // A check with a page waiting on it already: that page's.
    if (!m_checking.isEmpty() && m_checkChain.purchase != 0)
        return m_checkChain.purchase;
    auth()->allowSilentRenewal();
    checkRecord(held, Chain{++m_purchaseSerial, proceed, proceed});
    return m_checkChain.purchase;
}

// The order as the panel has it now; nothing when it cannot be read.
void StoreHandler::readOrder(const QString& orderNo, std::function<void(const std::optional<API::OrderDetail>&)> done)
{
    QUrl url(ApiEndpoints::Order::Detail);
    url.setQuery(QUrlQuery{{QStringLiteral("order_no"), orderNo}});
    PanelCall::send(this, readOf(url), [done](const PanelCall::Answer& answer) {
        if (answer.outcome != ChangeOutcome::Done) {
            done(std::nullopt);
            return;
        }
        done(API::fromJson<API::OrderDetailResponse>(answer.envelope).data);
    });
}

// Held changes --------------------------------------------------------------

bool StoreHandler::isOwnRecord(const QString& id) const
{
    const auto change = records()->change(id);
    return change && isStoreKind(change->kind) && !records()->inFlight(id);
}

// A sign-in of an account, or a start with its session, brings its records:
// each is read before the change it would repeat is offered.
void StoreHandler::followRecords()
{
    const QString account = records()->account();
    if (account != m_recordsAccount) {
        m_recordsAccount = account;
        m_heldDetailKey.clear();
        m_checking.clear();
        m_checkChain = Chain();
        m_unchecked.clear();
        for (const UnsettledChanges::Change& change : records()->changes()) {
            if (isStoreKind(change.kind))
                m_unchecked.append(change.id);
        }
        if (!m_unchecked.isEmpty())
            QTimer::singleShot(0, this, &StoreHandler::checkNextRecord);
    }
    publishUnsettled();
}

void StoreHandler::checkNextRecord()
{
    while (m_checking.isEmpty() && !m_unchecked.isEmpty()) {
        const QString id = m_unchecked.takeFirst();
        if (isOwnRecord(id))
            checkRecord(id, Chain());
    }
}

// Reads what the panel holds about a held change; what it finds goes to the
// chain's purchase (none for a read of the window's own).
void StoreHandler::checkRecord(const QString& id, Chain chain)
{
    const auto change = records()->change(id);
    if (chain.purchase != 0)
        setOrderInFlight(true);
    if (!m_checking.isEmpty()) {
        // A read of it is on its way already: its outcome is this purchase's.
        if (chain.purchase != 0)
            m_checkChain = chain;
        return;
    }
    if (!change) {
        // Nothing could be kept (nobody signed in): not known, all the same.
        if (chain.purchase != 0) {
            setOrderInFlight(false);
            emit operationFailed(Failure(Code::OrderOutcomeUnknown), chain.purchase);
        }
        return;
    }
    m_checking = id;
    m_checkChain = chain;
    publishUnsettled();
    const qint64 readStartedAt = records()->now();
    if (change->kind == Kind::Order) {
        readRecentOrders([this, id, readStartedAt](const std::optional<QJsonArray>& orders, const PanelCall::Answer&) {
            settleOrderRecord(id, orders, readStartedAt);
        });
        return;
    }
    readOrder(change->asked.value(QLatin1String("orderNo")).toString(),
              [this, id, readStartedAt](const std::optional<API::OrderDetail>& order) {
                  settleCheckoutRecord(id, order, readStartedAt);
              });
}

// An order whose answer was lost: the order it placed, when the list shows
// it. None on a list read once the panel could no longer act on it: not
// placed. Anything else leaves it held.
void StoreHandler::settleOrderRecord(const QString& id, const std::optional<QJsonArray>& orders, qint64 readStartedAt)
{
    const Chain chain = std::exchange(m_checkChain, Chain());
    m_checking.clear();
    const auto change = records()->change(id);
    if (!change || !orders) {
        endCheck(Failure(Code::OrderOutcomeUnknown), chain);
        return;
    }
    const std::optional<QJsonObject> found = placedOrder(*change, *orders);
    if (!found) {
        if (!records()->conclusive(*change, readStartedAt)) {
            endCheck(Failure(Code::OrderNotListedYet), chain);
            return;
        }
        records()->settle(id);
        endCheck(Failure(Code::ConnectionDropped), chain);
        emit heldChangeSettled(Failure(Code::ConnectionDropped), chain.purchase);
        return;
    }
    records()->settle(id);
    const QString orderNo = API::shownText(found->value(QLatin1String("order_no")).toString(), API::TextKind::Code);
    QJsonObject asked = change->asked;
    asked.insert(QStringLiteral("amount"), double(rawCents(found->value(QLatin1String("amount"))).value_or(0)));
    const OrderState state = orderState(found->value(QLatin1String("status")).toInt());
    if (state != OrderPending) {
        endCheck(std::nullopt, chain);
        if (chain.purchase != 0)
            emit balanceCheckoutCompleted(orderNo, chain.purchase);
        emit heldChangeSettled(Failure(), chain.purchase);
        return;
    }
    if (chain.placing) {
        endCheck(std::nullopt, Chain());
        orderPlaced(orderNo, asked, chain);
        return;
    }
    // Placed and unpaid: the next purchase of the same ask pays it.
    heldOrder = HeldOrder{OrderAsk::fromJson(asked), orderNo, rawCents(asked.value(QLatin1String("amount")))};
    endCheck(Failure(Code::OrderKeptUnpaid), chain);
    emit heldChangeSettled(Failure(Code::OrderKeptUnpaid), chain.purchase);
}

// A checkout whose answer was lost: paid means done. Unpaid, the order is
// kept for paying again (never a second one). From the balance, only a read
// once the panel could no longer act on it tells it was not paid; a payment
// page pays nothing by itself, so an unpaid order means the page was lost.
// A status that could not be read leaves it held.
void StoreHandler::settleCheckoutRecord(const QString& id, const std::optional<API::OrderDetail>& order,
                                        qint64 readStartedAt)
{
    const Chain chain = std::exchange(m_checkChain, Chain());
    m_checking.clear();
    const auto change = records()->change(id);
    if (!change || !order) {
        endCheck(Failure(Code::PaymentOutcomeUnknown), chain);
        return;
    }
    const QString orderNo = change->asked.value(QLatin1String("orderNo")).toString();
    const OrderState state = orderState(order->status);
    if (state == OrderPaid || state == OrderFinished) {
        records()->settle(id);
        if (heldOrder && heldOrder->orderNo == orderNo)
            heldOrder.reset();
        endCheck(std::nullopt, chain);
        if (chain.purchase != 0)
            emit balanceCheckoutCompleted(orderNo, chain.purchase);
        emit heldChangeSettled(Failure(), chain.purchase);
        return;
    }
    if (state != OrderPending) {
        // Closed or failed: nothing is left to pay.
        records()->settle(id);
        endCheck(Failure(Code::ConnectionDropped), chain);
        emit heldChangeSettled(Failure(Code::ConnectionDropped), chain.purchase);
        return;
    }
    const bool fromBalance = change->asked.contains(QLatin1String("balance"))
        ? change->asked.value(QLatin1String("balance")).toBool()
        : order->payment.id != 0 && order->payment.id == balancePaymentMethodId;
    if (fromBalance && !records()->conclusive(*change, readStartedAt)) {
        endCheck(Failure(Code::PaymentNotSettledYet), chain);
        return;
    }
    records()->settle(id);
    const OrderAsk ask{order->subscribe_id, order->quantity, order->payment.id, order->coupon, std::nullopt, fromBalance};
    heldOrder = HeldOrder{ask, orderNo, qRound64(order->amount)};
    const Failure told(fromBalance ? Code::ConnectionDropped : Code::PaymentPageLost);
    endCheck(told, chain);
    emit heldChangeSettled(told, chain.purchase);
}

// A read of a held change ended: what it found goes to the purchase that
// waits on it (none for the window's own reads), the note shows what a read
// that left it held found, and the next record waiting is read.
void StoreHandler::endCheck(const std::optional<Failure>& told, Chain chain)
{
    if (told && told->outcomeUnknown())
        m_heldDetailKey = told->key();
    else if (!outcomeUnsettled())
        m_heldDetailKey.clear();
    if (chain.purchase != 0) {
        setOrderInFlight(false);
        if (told)
            emit operationFailed(*told, chain.purchase);
    }
    publishUnsettled();
    QTimer::singleShot(0, this, &StoreHandler::checkNextRecord);
}

// Order status ------------------------------------------------------------

bool StoreHandler::fetchOrderStatus(const QString& orderNo)
{
    if (!auth()->isLoggedIn()) {
        emit orderStatusFailed(orderNo, Failure(Code::AuthRequired));
        return false;
    }
    if (orderNo.isEmpty()) {
        emit orderStatusFailed(orderNo, Failure(Code::OrderFailed));
        return false;
    }
    if (orderStatusInFlight)
        return true;

    orderStatusInFlight = true;
    pollingOrderNo = orderNo;
    QUrl url(ApiEndpoints::Order::Detail);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("order_no"), orderNo);
    url.setQuery(query);

    PanelCall::Call call = readOf(url);
    call.timeoutMs = OrderStatusTimeoutMs;
    PanelCall::send(this, call, [this, orderNo](const PanelCall::Answer& answer) {
        // A reply counts only while its request is the one outstanding.
        if (!orderStatusInFlight || pollingOrderNo != orderNo)
            return;
        orderStatusInFlight = false;
        pollingOrderNo.clear();
        if (answer.outcome != ChangeOutcome::Done) {
            emit orderStatusFailed(orderNo, answer.failure(Code::FetchFailed));
            return;
        }
        const auto response = API::fromJson<API::OrderDetailResponse>(answer.envelope);
        const QString reported = response.data.order_no.isEmpty() ? orderNo : response.data.order_no;
        emit orderStatusUpdated(reported, orderState(response.data.status));
    });
    return true;
}

void StoreHandler::cancelOrderStatusPolling()
{
    orderStatusInFlight = false;
    pollingOrderNo.clear();
}
