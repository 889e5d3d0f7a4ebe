#include "storeHandler.h"

#include "account/authHandler.h"
#include "apiEndpoints.h"
#include "backend/panelCall.h"
#include "backend/versionChecker.h"
#include "network/networkHandler.h"
#include "platform.h"

#include <QDebug>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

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

// Fixed texts: the window translates them by their exact wording.
const QString SiteConfigFailedText = QStringLiteral("Failed to fetch site config");
const QString CatalogueFailedText = QStringLiteral("Failed to fetch subscriptions");
const QString PaymentMethodsFailedText = QStringLiteral("Failed to fetch payment methods");
const QString PreOrderFailedText = QStringLiteral("Failed to calculate order");
const QString RenewalLookupFailedText = QStringLiteral("Failed to fetch current subscriptions");
const QString CreateOrderFailedText = QStringLiteral("Failed to create order");
const QString NoBalanceMethodText = QStringLiteral("Balance payment method is unavailable");
const QString NoPublicBaseText = QStringLiteral("App update URL is unavailable");
const QString CheckoutFailedText = QStringLiteral("Failed to checkout");
const QString NoCheckoutUrlText = QStringLiteral("No checkout URL in response");
const QString MissingOrderNoText = QStringLiteral("Missing order number");
const QString OrderStatusFailedText = QStringLiteral("Failed to fetch order status");
const QString UnreachableText = QStringLiteral("Unable to connect to server");
const QString ServerFailedText = QStringLiteral("Server error, please try again later");
const QString OrderMayBePlacedText =
    QStringLiteral("The connection dropped after the order was sent: it may have been placed");
const QString PaymentMayBeMadeText =
    QStringLiteral("The connection dropped after the payment was sent: it may have gone through");

// Order states as the panel numbers them.
constexpr int PaidOrderStatus = 2;
constexpr int FinishedOrderStatus = 5;
// How many of the newest orders are looked through for one whose answer
// never came.
constexpr int RecentOrders = 20;

// A failed transfer is told by the panel's message or a fixed text: the
// platform's own words ("Operation canceled", "Decompression failed", a
// proxy's or a secure channel's failure) are not the user's. Only a reply
// with an error status carries the panel's message.
QString failureTextOf(const NetworkError& error)
{
    const QString text = error.userMessage();
    if (text != error.message() || error.httpStatusCode() >= 400)
        return text;
    return error.httpStatusCode() == 0 ? UnreachableText : ServerFailedText;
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
    connect(AuthHandler::getInstance(), &AuthHandler::isLoggedInChanged, this,
            [this] { invalidateUserCache(); });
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
        && subscriptionsUserEmail == auth()->userEmail()
        && subscriptionsLanguage == kSubscriptionCatalogLanguage;
}

bool StoreHandler::paymentMethodsAreFresh() const
{
    return isCacheFresh(paymentMethodsFetchedAt, UserListMaxAgeMs)
        && paymentMethodsUserEmail == auth()->userEmail();
}

void StoreHandler::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit isLoadingChanged();
}

void StoreHandler::handleNetworkError(const NetworkError& error)
{
    emit operationFailed(failureTextOf(error));
}

void StoreHandler::reportUnanswered(const PanelCall::Result& result)
{
    if (!result.renewalFailure.isEmpty())
        emit operationFailed(result.renewalFailure);
    else if (result.error)
        handleNetworkError(*result.error);
}

std::optional<QJsonObject> StoreHandler::answerOf(const PanelCall::Result& result, bool endLoading)
{
    if (result.answered())
        return result.envelope;
    if (endLoading)
        setLoading(false);
    reportUnanswered(result);
    return std::nullopt;
}

std::optional<QJsonObject> StoreHandler::blockingReply(const std::function<QJsonObject()>& send,
                                                       bool endLoading)
{
    try {
        return send();
    } catch (const NetworkError& error) {
        if (endLoading)
            setLoading(false);
        handleNetworkError(error);
        return std::nullopt;
    }
}

// Storing what arrived --------------------------------------------------

void StoreHandler::applySiteConfig(const API::SiteConfig& config)
{
    m_currencySymbol = config.currency_symbol;
    siteConfigFetchedAt = now();
}

qsizetype StoreHandler::applyCatalogue(const std::vector<API::Subscribe>& plans, const QString& userEmail)
{
    // A plan whose price cannot be right is never offered at any price.
    storeSubscriptions.clear();
    for (const API::Subscribe& plan : plans) {
        if (!plan.malformedAmount)
            storeSubscriptions.push_back(plan);
    }
    subscriptionsFetchedAt = now();
    subscriptionsLanguage = kSubscriptionCatalogLanguage;
    subscriptionsUserEmail = userEmail;
    return qsizetype(plans.size() - storeSubscriptions.size());
}

void StoreHandler::applyPaymentMethods(const std::vector<API::PaymentMethod>& methods,
                                       const QString& userEmail)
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
    paymentMethodsUserEmail = userEmail;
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
        emit operationFailed(PanelCall::NotLoggedInText);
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
    const LoadTicket load{++loadGeneration, std::make_shared<int>(needed)};
    setLoading(true);
    if (needSiteConfig)
        requestSiteConfig(load);
    if (needCatalogue)
        requestUserList(UserList::Catalogue, auth()->authToken(), true, load);
    if (needPaymentMethods)
        requestUserList(UserList::PaymentMethods, auth()->authToken(), true, load);
    return true;
}

void StoreHandler::completeLoadStep(const LoadTicket& load)
{
    --*load.pending;
    if (*load.pending <= 0 && load.generation == loadGeneration) {
        storeDataLoading = false;
        setLoading(false);
        emit storeDataChanged();
    }
}

void StoreHandler::failLoadStep(const LoadTicket& load, const QString& error)
{
    if (load.generation != loadGeneration)
        return;
    emit operationFailed(error);
    completeLoadStep(load);
}

void StoreHandler::requestSiteConfig(const LoadTicket& load)
{
    NetworkHandler::getDirectInstance()
        ->request()
        .url(QUrl(ApiEndpoints::Common::SiteConfig))
        .maxBodySize(ApiEndpoints::maxReplyBytes(QUrl(ApiEndpoints::Common::SiteConfig)))
        .getAsync(
            this,
            [this, load](const QJsonDocument& document) {
                if (load.generation != loadGeneration)
                    return;
                const auto response = API::fromJson<API::SiteConfigResponse>(document.object());
                if (response.msg != API::SuccessMsg) {
                    failLoadStep(load, PanelCall::failureText(response.msg, SiteConfigFailedText));
                    return;
                }
                applySiteConfig(response.data);
                emit siteConfigChanged();
                completeLoadStep(load);
            },
            [this, load](const NetworkError& error) {
                if (load.generation != loadGeneration)
                    return;
                failLoadStep(load, failureTextOf(error));
            });
}

void StoreHandler::requestUserList(UserList list, const QString& token, bool firstAttempt,
                                   const LoadTicket& load)
{
    const QString userEmail = auth()->userEmail();

    // Once per request: a refusal that looks like an expired session is
    // sent again with the renewed token, and reports nothing itself. A
    // renewal that failed leaves what the load reports in renewalFailure.
    const QString path = userListUrl(list).path();
    const auto retried = [this, list, token, firstAttempt, load, path](QString& renewalFailure) {
        if (!firstAttempt)
            auth()->renewalDidNotHelp(path);
        if (!firstAttempt || !auth()->recoverFromAuthFailure(token, &renewalFailure, path))
            return false;
        renewalFailure.clear();
        // A refused renewal ends the session, and with it this load.
        if (load.generation == loadGeneration)
            requestUserList(list, auth()->authToken(), false, load);
        return true;
    };

    PanelCall::request(userListUrl(list), token)
        .maxBodySize(ApiEndpoints::maxReplyBytes(userListUrl(list)))
        .getAsync(
            this,
            [this, list, load, retried, userEmail](const QJsonDocument& document) {
                if (load.generation != loadGeneration)
                    return;
                QString msg;
                bool leftOut = false;
                if (storeUserList(list, document.object(), userEmail, msg, leftOut)) {
                    noteUserListOutcome(list, true);
                    emitUserListChanged(list, leftOut);
                    completeLoadStep(load);
                    return;
                }
                QString renewalFailure;
                if (API::looksLikeAuthFailureMessage(msg) && retried(renewalFailure))
                    return;
                failUserListStep(list, load,
                                 renewalFailure.isEmpty() ? PanelCall::failureText(msg, userListFailureText(list))
                                                          : renewalFailure);
            },
            [this, list, load, retried](const NetworkError& error) {
                if (load.generation != loadGeneration)
                    return;
                QString renewalFailure;
                if (error.isAuthError() && retried(renewalFailure))
                    return;
                failUserListStep(list, load, renewalFailure.isEmpty() ? failureTextOf(error) : renewalFailure);
            });
}

// A renewal that failed may have ended the session meanwhile, and with it
// this load: then nothing of it is recorded.
void StoreHandler::failUserListStep(UserList list, const LoadTicket& load, const QString& error)
{
    if (load.generation == loadGeneration)
        noteUserListOutcome(list, false);
    failLoadStep(load, error);
}

QUrl StoreHandler::userListUrl(UserList list) const
{
    return list == UserList::Catalogue ? catalogueUrl() : QUrl(ApiEndpoints::Portal::PaymentMethod);
}

QString StoreHandler::userListFailureText(UserList list) const
{
    return list == UserList::Catalogue ? CatalogueFailedText : PaymentMethodsFailedText;
}

bool StoreHandler::userListIsFresh(UserList list) const
{
    return list == UserList::Catalogue ? catalogueIsFresh() : paymentMethodsAreFresh();
}

bool StoreHandler::storeUserList(UserList list, const QJsonObject& reply, const QString& userEmail,
                                 QString& msg, bool& leftOut)
{
    leftOut = false;
    if (list == UserList::Catalogue) {
        const auto response = API::fromJson<API::PortalSubscribeListResponse>(reply);
        msg = response.msg;
        if (msg == API::SuccessMsg)
            leftOut = applyCatalogue(response.list, userEmail) > 0;
    } else {
        const auto response = API::fromJson<API::PaymentMethodListResponse>(reply);
        msg = response.msg;
        if (msg == API::SuccessMsg)
            applyPaymentMethods(response.list, userEmail);
    }
    return msg == API::SuccessMsg;
}

void StoreHandler::emitUserListChanged(UserList list, bool leftOut)
{
    if (list == UserList::Catalogue)
        emit subscriptionsChanged();
    else
        emit paymentMethodsChanged();
    // After the change, which clears the page's last failure.
    if (leftOut)
        emit operationFailed(API::MalformedAmountText);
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

// Blocking fetches ------------------------------------------------------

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
    const auto reply = blockingReply([] {
        return NetworkHandler::getDirectInstance()
            ->request()
            .url(QUrl(ApiEndpoints::Common::SiteConfig))
            .get()
            .object();
    });
    if (!reply)
        return false;
    const auto response = API::fromJson<API::SiteConfigResponse>(*reply);
    if (response.msg != API::SuccessMsg) {
        setLoading(false);
        emit operationFailed(PanelCall::failureText(response.msg, SiteConfigFailedText));
        return false;
    }
    applySiteConfig(response.data);
    setLoading(false);
    emit siteConfigChanged();
    emit storeDataChanged();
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

bool StoreHandler::fetchUserList(UserList list, bool force)
{
    if (!auth()->isLoggedIn()) {
        emit operationFailed(PanelCall::NotLoggedInText);
        return false;
    }
    if (!force && userListIsFresh(list))
        return true;
    setLoading(true);
    // A list that answers after a sign-in change belongs to the user it was
    // asked for, and so counts as stale for the next one.
    const QString userEmail = auth()->userEmail();
    const int generation = userGeneration;
    const auto reply = answerOf(PanelCall::sendRenewing(userListUrl(list), "GET"));
    if (!reply) {
        if (generation == userGeneration)
            noteUserListOutcome(list, false);
        return false;
    }
    QString msg;
    bool leftOut = false;
    const bool stored = storeUserList(list, *reply, userEmail, msg, leftOut);
    if (generation == userGeneration)
        noteUserListOutcome(list, stored);
    setLoading(false);
    if (!stored) {
        emit operationFailed(PanelCall::failureText(msg, userListFailureText(list)));
        return false;
    }
    emitUserListChanged(list, leftOut);
    emit storeDataChanged();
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

    storeDataLoading = false;
    ++loadGeneration;
    subscriptionsFetchedAt = 0;
    paymentMethodsFetchedAt = 0;
    m_loading = false;

    subscriptionsLanguage.clear();
    subscriptionsUserEmail.clear();
    paymentMethodsUserEmail.clear();
    catalogueState = ListState();
    paymentMethodsState = ListState();
    storeSubscriptions.clear();
    paymentMethods.clear();
    paymentMethodIds.clear();
    balancePaymentMethodId = 0;
    currentPreOrder = API::PreOrderData();
    currentPreOrderAsk.clear();
    orderPreviewCache.clear();
    pendingOrderPreviewKeys.clear();
    waitingPreviews.clear();
    previewsInFlight = 0;
    // Previews and pre-orders still in flight belong to the old session.
    ++userGeneration;
    latestPreviewRequest.clear();
    ++preOrderRequestCounter;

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

bool StoreHandler::previewRequestIsCurrent(const QString& key, int serial, int generation) const
{
    return generation == userGeneration && latestPreviewRequest.value(key) == serial;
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
    const int generation = userGeneration;
    // After a sign-in change the key belongs to the new session, and the
    // count of requests in flight started again.
    const auto settle = [this, key, generation] {
        if (generation != userGeneration)
            return false;
        pendingOrderPreviewKeys.remove(key);
        --previewsInFlight;
        return true;
    };
    ++previewsInFlight;
    PanelCall::request(QUrl(ApiEndpoints::Order::Pre), auth()->authToken())
        .body(buildOrderRequestBody(ask.subscribeId, ask.quantity, ask.paymentId, QString()))
        .maxBodySize(ApiEndpoints::maxReplyBytes(QUrl(ApiEndpoints::Order::Pre)))
        .postAsync(
            this,
            [this, key, serial, generation, settle](const QJsonDocument& document) {
                if (!settle())
                    return;
                const auto response = API::fromJson<API::PreOrderResponse>(document.object());
                // A preview whose amounts cannot be right leaves the row at
                // its list price, as a failed one does.
                if (response.msg == API::SuccessMsg && !response.data.malformedAmount
                    && previewRequestIsCurrent(key, serial, generation))
                    storeOrderPreview(key, response.data);
                sendWaitingPreviews();
            },
            [this, settle](const NetworkError&) {
                if (settle())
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
        emit operationFailed(PanelCall::NotLoggedInText);
        return false;
    }
    setLoading(true);
    const int request = ++preOrderRequestCounter;
    const QString key = orderPreviewKey(subscribeId, quantity, paymentId);
    const int previewSerial = coupon.isEmpty() ? startPreviewRequest(key) : 0;
    const int generation = userGeneration;

    const PanelCall::Result sent = PanelCall::sendRenewing(
        QUrl(ApiEndpoints::Order::Pre), "POST", buildOrderRequestBody(subscribeId, quantity, paymentId, coupon));
    if (!sent.answered()) {
        setLoading(false);
        if (request == preOrderRequestCounter)
            reportUnanswered(sent);
        return false;
    }
    const auto response = API::fromJson<API::PreOrderResponse>(sent.envelope);

    const bool answered = response.msg == API::SuccessMsg;
    const bool success = answered && !response.data.malformedAmount;
    // A newer pre-order, or a sign-in change, came while this one waited:
    // its answer describes a selection the window no longer shows.
    const bool current = request == preOrderRequestCounter;
    if (success && current) {
        currentPreOrder = response.data;
        currentPreOrderAsk = key + QLatin1Char(':') + coupon;
    }
    if (success && coupon.isEmpty() && previewRequestIsCurrent(key, previewSerial, generation))
        storeOrderPreview(key, response.data);
    setLoading(false);
    if (!current)
        return false;
    if (!success) {
        emit operationFailed(answered ? API::MalformedAmountText
                                      : PanelCall::failureText(response.msg, PreOrderFailedText));
        return false;
    }
    emit preOrderChanged();
    return true;
}

// Orders --------------------------------------------------------------------

bool StoreHandler::resolveRenewalUserSubscribeId(int subscribeId, int& userSubscribeId)
{
    userSubscribeId = 0;
    // A failed lookup reports while the order's busy flag is still up.
    const auto reply = answerOf(PanelCall::sendRenewing(QUrl(ApiEndpoints::User::Subscribe), "GET"), false);
    if (!reply)
        return false;
    const QString msg = API::msgOf(*reply);
    if (msg != API::SuccessMsg) {
        emit operationFailed(PanelCall::failureText(msg, RenewalLookupFailedText));
        return false;
    }

    const qint64 nowMs = now();
    const auto items = API::arrayFromJson<API::UserSubscribeItem>(
        reply->value(QLatin1String("data")).toObject().value(QLatin1String("list")).toArray());
    int firstOfPlan = 0;
    for (const API::UserSubscribeItem& item : items) {
        if (item.subscribe_id != subscribeId || item.token.isEmpty())
            continue;
        if (!hasExpired(item.expire_time, nowMs)) {
            userSubscribeId = item.id;
            return true;
        }
        if (firstOfPlan == 0 && item.id >= 1)
            firstOfPlan = item.id;
    }
    // Every subscription of the plan has run out: renew the first one.
    userSubscribeId = firstOfPlan;
    return true;
}

bool StoreHandler::createOrder(int subscribeId, int quantity, int paymentId, const QString& coupon)
{
    if (!auth()->isLoggedIn()) {
        emit operationFailed(PanelCall::NotLoggedInText);
        return false;
    }
    // The user's own asking: a renewal held back may go again.
    auth()->allowSilentRenewal();
    setLoading(true);
    int userSubscribeId = 0;
    if (!resolveRenewalUserSubscribeId(subscribeId, userSubscribeId)) {
        setLoading(false);
        return false;
    }

    // Noted before it goes out: an order found after a lost answer must be
    // a new one.
    const OrderAsk ask = orderAsk(subscribeId, quantity, paymentId, coupon);
    const bool renewal = userSubscribeId >= 1;
    const QUrl url(renewal ? ApiEndpoints::Order::Renewal : ApiEndpoints::Order::Purchase);
    const QByteArray body = renewal
        ? buildRenewalOrderRequestBody(userSubscribeId, quantity, paymentId, coupon)
        : buildOrderRequestBody(subscribeId, quantity, paymentId, coupon);
    const PanelCall::Result sent = PanelCall::sendRenewing(url, "POST", body);
    QString orderNo;
    if (sent.error && sent.error->outcomeUnknown()) {
        // The panel may have placed it: its list of orders says.
        const std::optional<QString> placed = placedOrder(ask);
        setLoading(false);
        if (!placed || placed->isEmpty()) {
            emit operationFailed(placed ? PanelCall::ConnectionDroppedText : OrderMayBePlacedText);
            return false;
        }
        orderNo = *placed;
    } else {
        const auto reply = answerOf(sent);
        if (!reply)
            return false;
        setLoading(false);
        const QString msg = API::msgOf(*reply);
        if (msg != API::SuccessMsg) {
            emit operationFailed(PanelCall::failureText(msg, CreateOrderFailedText));
            return false;
        }
        orderNo = API::shownText(
            reply->value(QLatin1String("data")).toObject().value(QLatin1String("order_no")).toString(),
            API::TextKind::Code);
    }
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
    emit orderCreated(orderNo);
    return true;
}

StoreHandler::OrderAsk StoreHandler::orderAsk(int subscribeId, int quantity, int paymentId,
                                              const QString& coupon)
{
    OrderAsk ask{subscribeId, quantity, paymentId, coupon, std::nullopt, std::nullopt};
    if (currentPreOrderAsk == orderPreviewKey(subscribeId, quantity, paymentId) + QLatin1Char(':') + coupon)
        ask.amount = qRound64(currentPreOrder.amount);
    if (const auto orders = recentOrders()) {
        ask.listedBefore.emplace();
        for (const API::OrderDetail& order : *orders)
            ask.listedBefore->insert(order.order_no);
    }
    return ask;
}

// The newest orders as the panel lists them; nothing when they cannot be read.
std::optional<std::vector<API::OrderDetail>> StoreHandler::recentOrders()
{
    QUrl url(ApiEndpoints::Order::List);
    url.setQuery(QUrlQuery{{QStringLiteral("page"), QStringLiteral("1")},
                           {QStringLiteral("size"), QString::number(RecentOrders)}});
    const PanelCall::Result listed = PanelCall::sendRenewing(url, "GET");
    if (!listed.answered() || API::msgOf(listed.envelope) != API::SuccessMsg)
        return std::nullopt;
    return API::arrayFromJson<API::OrderDetail>(
        listed.envelope.value(QLatin1String("data")).toObject().value(QLatin1String("list")).toArray());
}

// After an order whose answer never came: the order that was not listed
// before it went out and carries what was asked, empty when the list shows
// none, nothing when that cannot be told. An older order of the same plan
// is never taken for it.
std::optional<QString> StoreHandler::placedOrder(const OrderAsk& ask)
{
    if (!ask.listedBefore)
        return std::nullopt;
    const auto orders = recentOrders();
    if (!orders)
        return std::nullopt;
    for (const API::OrderDetail& order : *orders) {
        if (order.order_no.isEmpty() || ask.listedBefore->contains(order.order_no))
            continue;
        if (order.subscribe_id == ask.subscribeId && order.quantity == ask.quantity
            && (order.payment.id == 0 || order.payment.id == ask.paymentId)
            && order.coupon.compare(ask.coupon, Qt::CaseInsensitive) == 0
            && (!ask.amount || qRound64(order.amount) == *ask.amount))
            return order.order_no;
    }
    return QString();
}

bool StoreHandler::createBalanceOrder(int subscribeId, int quantity)
{
    // The user's own asking, from its first request on.
    if (auth()->isLoggedIn())
        auth()->allowSilentRenewal();
    if (balancePaymentMethodId == 0) {
        if (!fetchPaymentMethods(false))
            return false;
        if (balancePaymentMethodId == 0) {
            emit operationFailed(NoBalanceMethodText);
            return false;
        }
    }
    return createOrder(subscribeId, quantity, balancePaymentMethodId, QString());
}

bool StoreHandler::checkoutOrder(const QString& orderNo)
{
    if (!auth()->isLoggedIn()) {
        emit operationFailed(PanelCall::NotLoggedInText);
        return false;
    }
    auth()->allowSilentRenewal();
    setLoading(true);
    QJsonObject body{{QStringLiteral("orderNo"), orderNo}};
    const QString publicBase = normalizedPublicBaseUrl();
    if (publicBase.isEmpty()) {
        setLoading(false);
        emit operationFailed(NoPublicBaseText);
        return false;
    }
    body.insert(QStringLiteral("returnUrl"), publicBase);

    const PanelCall::Result sent = PanelCall::sendRenewing(QUrl(ApiEndpoints::Portal::OrderCheckout), "POST",
                                                           QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (sent.error && sent.error->outcomeUnknown()) {
        // A balance checkout may have paid it: the order's status says.
        const std::optional<int> status = orderStatusOf(orderNo);
        setLoading(false);
        if (status && (*status == PaidOrderStatus || *status == FinishedOrderStatus)) {
            emit balanceCheckoutCompleted(orderNo);
            return true;
        }
        emit operationFailed(status ? PanelCall::ConnectionDroppedText : PaymentMayBeMadeText);
        return false;
    }
    const auto reply = answerOf(sent);
    if (!reply)
        return false;
    const auto response = API::fromJson<API::CheckoutResponse>(*reply);
    setLoading(false);
    if (response.msg != API::SuccessMsg) {
        emit operationFailed(PanelCall::failureText(response.msg, CheckoutFailedText));
        return false;
    }
    // The window opens the address in the system browser: anything but a
    // web page counts as no address at all.
    const QString checkoutUrl = response.data.checkout_url.value_or(QString());
    if (!checkoutUrl.isEmpty() && isWebPageUrl(checkoutUrl)) {
        emit checkoutReady(checkoutUrl);
        return true;
    }
    if (!checkoutUrl.isEmpty())
        qDebug().noquote().nospace() << "[StoreHandler] Checkout address refused: not an http(s) page";
    if (response.data.type == QLatin1String("balance")) {
        emit balanceCheckoutCompleted(orderNo);
        return true;
    }
    // The panel accepted the checkout; only the page to pay on is missing.
    emit operationFailed(NoCheckoutUrlText);
    return true;
}

// The status of an order as the panel has it now; nothing when it cannot be read.
std::optional<int> StoreHandler::orderStatusOf(const QString& orderNo)
{
    QUrl url(ApiEndpoints::Order::Detail);
    url.setQuery(QUrlQuery{{QStringLiteral("order_no"), orderNo}});
    const PanelCall::Result read = PanelCall::sendRenewing(url, "GET");
    if (!read.answered())
        return std::nullopt;
    const auto response = API::fromJson<API::OrderDetailResponse>(read.envelope);
    if (response.msg != API::SuccessMsg)
        return std::nullopt;
    return response.data.status;
}

// Order status ------------------------------------------------------------

bool StoreHandler::fetchOrderStatus(const QString& orderNo)
{
    if (!auth()->isLoggedIn()) {
        emit orderStatusFailed(orderNo, PanelCall::NotLoggedInText);
        return false;
    }
    if (orderNo.isEmpty()) {
        emit orderStatusFailed(orderNo, MissingOrderNoText);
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

    // A reply counts only while its request is the one outstanding.
    const auto accept = [this, orderNo] {
        if (!orderStatusInFlight || pollingOrderNo != orderNo)
            return false;
        orderStatusInFlight = false;
        pollingOrderNo.clear();
        return true;
    };
    PanelCall::request(url, auth()->authToken())
        .timeout(OrderStatusTimeoutMs)
        .maxBodySize(ApiEndpoints::maxReplyBytes(url))
        .getAsync(
            this,
            [this, orderNo, accept](const QJsonDocument& document) {
                if (!accept())
                    return;
                const auto response = API::fromJson<API::OrderDetailResponse>(document.object());
                if (response.msg != API::SuccessMsg) {
                    emit orderStatusFailed(orderNo,
                                           PanelCall::failureText(response.msg, OrderStatusFailedText));
                    return;
                }
                const QString reported = response.data.order_no.isEmpty() ? orderNo : response.data.order_no;
                emit orderStatusUpdated(reported, response.data.status);
            },
            [this, orderNo, accept](const NetworkError& error) {
                if (accept())
                    emit orderStatusFailed(orderNo, failureTextOf(error));
            });
    return true;
}

void StoreHandler::cancelOrderStatusPolling()
{
    orderStatusInFlight = false;
    pollingOrderNo.clear();
}
