/*
 * Loads the shop's data, keeps it with the time it arrived, and hands it to the screens as rows,
 * names and amounts. A request goes out when a stamp is 0 or too old, and its answer is stored,
 * its availability noted and its signal sent, whether it came from the combined load or a single
 * fetch. Prices live in two places: a cache of previews by ask, and the one pre-order the window
 * shows; serial numbers decide which answer still counts. Purchases are passed to a PurchaseChain,
 * which reads the store through the callbacks of shop() and whose signals are repeated here. A
 * change of session clears what belonged to the user and leaves the site's settings.
 */
#include "storeHandler.h"

#include "account/authHandler.h"
#include "apiEndpoints.h"
#include "backend/versionChecker.h"
#include "network/networkHandler.h"
#include "network/resourceFetcher.h"
#include "platform.h"
#include "session/panelCall.h"
#include "session/session.h"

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

// Sent with the catalogue request and recorded beside the stored plans, so a list stored under
// another language counts as stale whatever its age.
const QString kSubscriptionCatalogLanguage = QStringLiteral("zh-CN");
// The two constants below are built from this one. Statics of one file are initialised in the
// order they are defined, so this one has to stay first.
const QString kApiHost = QUrl(ApiEndpoints::BaseURL).host();
const QString kAdminAssetHost = QStringLiteral("admin.") + kApiHost;
const QString kAdminAssetBaseUrl = QStringLiteral("https://") + kAdminAssetHost;

constexpr qint64 SiteConfigMaxAgeMs = 30 * 60 * 1000;
// Shared by the catalogue and the payment methods. The age must be below the limit: a list 599,999
// ms old is fresh, one of 600,000 ms is asked for again.
constexpr qint64 UserListMaxAgeMs = 10 * 60 * 1000;
constexpr int OrderStatusTimeoutMs = 30000;
// Previews are asked for the rows in sight, a few at a time: more would
// only queue at the panel. Asks past the waiting room drop the oldest, of
// rows scrolled away by then; the page asks again for what it shows.
constexpr int MaxPreviewsInFlight = 4;
// Counts the asks not yet sent. If 40 rows ask at once, the first 4 go out, the next 32 wait, and
// the last 4 each push out the oldest waiting one, so rows 5 to 8 are dropped.
constexpr qsizetype MaxPreviewsWaiting = 32;

using Code = Failure::Code;

// A call that reads.
PanelCall::Call readOf(const QUrl& url)
{
    // Only the address is set; method, body and time limit keep the defaults of Call, which
    // fetchOrderStatus then changes for its own limit.
    PanelCall::Call call;
    call.url = url;
    return call;
}

AuthHandler* auth()
{
    return AuthHandler::getInstance();
}

double centsToUnits(double cents)
{
    return StoreMoney::toUnits(cents);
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
    // Read afresh on each call, so a version document that arrives later changes the result
    // without anything here being reset.
    const QString text = VersionChecker::getInstance()->updateUrl().trimmed();
    QUrl url(text, QUrl::TolerantMode);
    // A bare host with a path parses as a relative path without scheme or host, so it is turned
    // away here instead of becoming the front of broken addresses.
    if (!url.isValid() || url.scheme().isEmpty() || url.host(QUrl::FullyDecoded).isEmpty())
        return QString();
    url.setQuery(QString());
    url.setFragment(QString());
    QString base = url.toString();
    // A loop, since several slashes may end the text: a path of "/update//" becomes "/update".
    // publicUrlForPath relies on there being none left when it adds its own.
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
    // Either way exactly one slash joins the two: "/a.png" and "a.png" give the same address.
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
    // An empty folder must not match: the prefix would then be "/" alone and every path with a
    // leading slash would pass. The added slash also keeps the folder "shop" from matching
    // "shopping/a.png".
    return !folder.isEmpty() && text.startsWith(folder + QLatin1Char('/'), Qt::CaseInsensitive);
}

// The absolute address of a payment-method icon, which the panel gives in
// several forms; empty when no form applies.
QString paymentIconUrl(const QString& icon)
{
    // The tests below run from the most specific form to the loosest, and several overlap, so
    // their order decides the result.
    const QString t = icon.trimmed();
    if (t.isEmpty())
        return QString();
    // Such text has no scheme, so the absolute test below would pass it by, and the single-slash
    // test further down would take it for a path of the public site.
    if (t.startsWith(QLatin1String("//")))
        return QStringLiteral("https:") + t;
    const QUrl absolute(t, QUrl::TolerantMode);
    if (absolute.isValid() && !absolute.scheme().isEmpty())
        return absolute.toString();
    if (t.startsWith(QLatin1String("assets/")))
        return kAdminAssetBaseUrl + QLatin1Char('/') + t;
    const QString label = publicSiteLabel();
    // The label itself is not part of the path on the asset host: with the label "shop",
    // "shop/pay.png" becomes "/pay.png" there. The extra 1 skips the slash after the label.
    if (startsWithFolder(t, label))
        return kAdminAssetBaseUrl + QLatin1Char('/') + t.mid(label.size() + 1);
    if (startsWithFolder(t, kAdminAssetHost))
        return QStringLiteral("https://") + t;
    // Has to come before the general leading-slash case, which would send these paths to the
    // public site instead of the asset host.
    if (t.startsWith(QLatin1String("/assets/")))
        return kAdminAssetBaseUrl + t;
    if (t.startsWith(QLatin1Char('/')))
        return publicUrlForPath(t);
    // The text already begins with a known host and lacks only its scheme.
    if (startsWithFolder(t, publicBaseHost()) || startsWithFolder(t, kApiHost))
        return QStringLiteral("https://") + t;
    // What is left is taken as a path relative to the public site, and comes out empty while no
    // public base is known.
    return publicUrlForPath(t);
}

// A payment method's name may be a JSON object of names by language.
QString displayName(const QString& name, const QString& preferredKey)
{
    // A plain name does not parse as a JSON object and is returned untouched.
    const QJsonDocument document = QJsonDocument::fromJson(name.toUtf8());
    if (!document.isObject())
        return name;
    const QJsonObject names = document.object();
    if (names.isEmpty())
        return name;
    // The preferred language wins, then English, then the first key in sorted order: with only
    // "fr" and "de" present, "de" is used. The check for an empty object above is what makes
    // begin() valid here.
    const QString english = QStringLiteral("en-US");
    // QJsonObject keeps its keys sorted.
    const QJsonValue chosen = names.contains(preferredKey) ? names.value(preferredKey)
        : names.contains(english)                          ? names.value(english)
                                                           : names.begin().value();
    // The name read out of the object is a name too: one line.
    return API::shownText(chosen.toString(), API::TextKind::Name);
}



} // namespace

// The chain is given m_held, so m_held must be declared before m_chain in the class: members are
// initialised in declaration order, not in the order written here. The balance id is read through
// a lambda because it is not known yet and changes with each list of payment methods. shop() only
// builds callbacks at this point and reads no list.
StoreHandler::StoreHandler(QObject* parent)
    : QObject(parent),
      m_held(new HeldPurchases([this] { return balancePaymentMethodId; }, this)),
      m_chain(new PurchaseChain(shop(), m_held, this))
{
    // Every sign-in and sign-out: what was held and asked belongs to the
    // session before, and the answers still on their way never come.
    connect(Session::instance(), &Session::epochChanged, this, [this] { invalidateUserCache(); });
    connect(m_held, &HeldPurchases::changed, this, &StoreHandler::outcomeUnsettledChanged);
    // Signal to signal: the id of the press, the last argument, reaches the store's listeners
    // unchanged, so a screen can tell its own purchase from another's.
    connect(m_chain, &PurchaseChain::orderCreated, this, &StoreHandler::orderCreated);
    connect(m_chain, &PurchaseChain::checkoutReady, this, &StoreHandler::checkoutReady);
    connect(m_chain, &PurchaseChain::balanceCheckoutCompleted, this, &StoreHandler::balanceCheckoutCompleted);
    connect(m_chain, &PurchaseChain::operationFailed, this, &StoreHandler::operationFailed);
    connect(m_chain, &PurchaseChain::heldChangeSettled, this, &StoreHandler::heldChangeSettled);
}

StoreHandler::~StoreHandler() = default;

StoreHandler* StoreHandler::getInstance()
{
    // Built on the first call and shared from then on.
    static StoreHandler instance;
    return &instance;
}

void StoreHandler::setClock(Clock clock)
{
    // Replaces the time used for every stamp and age here, and for the chain through shop(). An
    // empty clock goes back to the system's time.
    m_clock = std::move(clock);
}

qint64 StoreHandler::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

QStringList StoreHandler::subscriptionNames() const
{
    // The position of a name is the index getSubscription takes, so both must walk the same list
    // in the same order.
    QStringList names;
    names.reserve(qsizetype(storeSubscriptions.size()));
    for (const API::Subscribe& plan : storeSubscriptions)
        names.append(plan.name);
    return names;
}

QStringList StoreHandler::paymentMethodNames() const
{
    // Any display language beginning with "zh" picks the simplified Chinese key; all others prefer
    // English.
    const QString preferredKey = Platform::displayLanguage().startsWith(QLatin1String("zh"))
        ? QStringLiteral("zh-CN")
        : QStringLiteral("en-US");
    QStringList names;
    // As with the plans, a name's position is the index for getPaymentMethod.
    names.reserve(qsizetype(paymentMethods.size()));
    for (const API::PaymentMethod& method : paymentMethods)
        names.append(displayName(method.name, preferredKey));
    return names;
}

bool StoreHandler::hasStoreData() const
{
    // Tells that all three have arrived, not that they are fresh. It turns false again after an
    // order is placed, which sets two of the stamps to 0 while their lists stay on show.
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
    // Silent when nothing changes, so operations that overlap may each call this without extra
    // signals.
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit isLoadingChanged();
}

// Storing what arrived --------------------------------------------------

void StoreHandler::applySiteConfig(const API::SiteConfig& config)
{
    // Sends no signal; both callers emit siteConfigChanged once the values are in place.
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
    // An empty list counts as an arrival too: the stamp tells that the panel answered, not that it
    // offers something.
    subscriptionsFetchedAt = now();
    subscriptionsLanguage = kSubscriptionCatalogLanguage;
    // The number of plans left out: of 5 received with one malformed, 4 are kept and 1 is
    // returned. A result above 0 makes the caller tell MalformedAmount along with the new list.
    return qsizetype(plans.size() - storeSubscriptions.size());
}

void StoreHandler::applyPaymentMethods(const std::vector<API::PaymentMethod>& methods)
{
    paymentMethods.clear();
    // Reset before the loop, so a list that no longer has a balance entry leaves 0, the value for
    // none, instead of the id from the list before.
    balancePaymentMethodId = 0;
    // The balance is offered by the rewards page alone, so it is kept apart.
    for (const API::PaymentMethod& method : methods) {
        // Should the list hold several balance entries, the last one's id is kept.
        if (method.platform.compare(QLatin1String("balance"), Qt::CaseInsensitive) == 0)
            balancePaymentMethodId = method.id;
        else
            paymentMethods.push_back(method);
    }
    paymentMethodIds.clear();
    int icons = 0;
    for (const API::PaymentMethod& method : paymentMethods) {
        // Filled in the same pass order as paymentMethods, so one index fits both lists.
        paymentMethodIds.push_back(method.id);
        // The bool adds 1 for an icon that can be fetched: three methods, one of them without an
        // icon address, prepare at most two decoders.
        icons += ResourceFetcher::isFetchable(QUrl(paymentIconUrl(method.icon)));
    }
    paymentMethodsFetchedAt = now();
    // Their icons' decoders start with the list, not with the checkout sheet.
    if (icons > 0)
        ResourceFetcher::getInstance()->prepareDecoders(icons);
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
    // The only case that returns false. The 0 in the signal stands for no purchase press, as in
    // the other failures told directly by the store.
    if (!auth()->isLoggedIn()) {
        emit operationFailed(Failure(Code::AuthRequired), 0);
        return false;
    }
    // A call during a load joins it, a forced one included: nothing more is sent, and the
    // storeDataChanged that ends the running load answers both.
    if (storeDataLoading)
        return true;

    const bool needSiteConfig = force || !siteConfigIsFresh();
    const bool needCatalogue = force || !catalogueIsFresh();
    const bool needPaymentMethods = force || !paymentMethodsAreFresh();
    const int needed = int(needSiteConfig) + int(needCatalogue) + int(needPaymentMethods);
    // Signalled even though nothing was fetched, so a page that waits for storeDataChanged after
    // asking is not left waiting.
    if (needed == 0) {
        emit storeDataChanged();
        return true;
    }

    storeDataLoading = true;
    // Every step's callback copies the ticket, but the copies share one counter. It holds the full
    // number before the first request goes out, so an early answer cannot end the load while
    // others are still to be sent. With both user lists stale and the settings fresh it starts at
    // 2, and the second answer ends the load.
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
    // Failed steps count down as well; otherwise one lost answer would leave storeDataLoading set
    // and block later loads.
    --*load.pending;
    if (*load.pending <= 0) {
        storeDataLoading = false;
        setLoading(false);
        emit storeDataChanged();
    }
}

void StoreHandler::failLoadStep(const LoadTicket& load, const Failure& failure)
{
    // Told before the step is counted, so the failure of the last step still comes ahead of the
    // closing storeDataChanged.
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
    // Taken when the request goes out. If the session has changed by the time of the answer,
    // neither callback does anything and `done` is never called; invalidateUserCache has already
    // lowered the flags that `done` would have.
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
                // A document can arrive and still carry a refusal, so the outcome is judged here
                // as well as in the error callback. The panel's own words are used when there are
                // any, else a general FetchFailed.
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
            // Noted before the list's signal, so a listener that looks at availability while
            // handling the new list finds it up to date.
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
    // Leaves the stored list and its stamp alone: after a failed refresh the screens keep showing
    // what they had.
    if (answer.outcome != ChangeOutcome::Done)
        return false;
    // `leftOut` can only become true for the catalogue; payment methods are not filtered by
    // amount.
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
    // Compared before and after, so the signal goes out only when the derived state really
    // changes, not on each answer. `hadOne` stays true once a list has arrived, until a change of
    // session replaces the whole ListState.
    const bool wasUnavailable = state.unavailable();
    state.hadOne = state.hadOne || arrived;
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
    // Returns true without a signal: what the caller would be told of is already stored.
    if (!force && siteConfigIsFresh())
        return true;
    // No sign-in is asked for here, unlike in fetchUserList, since the settings are requested
    // without the session's token.
    setLoading(true);
    sendSiteConfigRequest([this](const std::optional<Failure>& failure) {
        // Lowered before the result is told, so listeners already find the store idle.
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
    // With false returned, `done` is not called, so a caller has to act on the return value too.
    if (!auth()->isLoggedIn()) {
        emit operationFailed(Failure(Code::AuthRequired), 0);
        return false;
    }
    if (!force && userListIsFresh(list)) {
        // Here `done` runs before this function returns, while after a request it runs later. A
        // caller must have its own state ready before calling.
        if (done)
            done(true);
        return true;
    }
    setLoading(true);
    // Should the session change before the answer, this callback does not run, and `done` with it.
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
        // Called last, when the list is stored and announced, so the chain can read the new
        // balance method id from inside it.
        if (done)
            done(stored);
    });
    return true;
}

// Sign-in change ----------------------------------------------------------

void StoreHandler::invalidateUserCache()
{
    // What was on show is noted first, everything is cleared next, and signals come at the end. A
    // listener that reads back during any of them thus finds the whole store emptied, not half of
    // it, and unaffected parts send no change signal of their own.
    const bool hadCatalogue = !storeSubscriptions.empty();
    const bool hadPaymentMethods = !paymentMethods.empty();
    const bool hadPreOrder = !currentPreOrderAsk.isEmpty();
    const bool hadPreviews = !orderPreviewCache.isEmpty() || !failedOrderPreviewKeys.isEmpty();
    const bool wasLoading = m_loading;
    const bool wasUnavailable = catalogueState.unavailable() || paymentMethodsState.unavailable();

    // The answers these waited for never come: nothing stays busy.
    storeDataLoading = false;
    // Set directly, because setLoading would signal in the middle of the clearing; the signal
    // follows below if the flag was up.
    m_loading = false;
    orderStatusInFlight = false;
    pollingOrderNo.clear();
    // The answers that would have lowered this count will not come. Left as it was, 4 lost
    // previews would fill all the slots and no further one would be sent.
    previewsInFlight = 0;
    pendingOrderPreviewKeys.clear();
    waitingPreviews.clear();

    // The site's settings and their stamp are not touched here, as they do not depend on who is
    // signed in.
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
    // Only the number of the held pre-order is cleared. The two request counters keep running, so
    // a number given in one session is not given again in the next.
    currentPreOrderRequest = 0;
    orderPreviewCache.clear();
    failedOrderPreviewKeys.clear();
    latestPreviewRequest.clear();

    if (hadCatalogue)
        emit subscriptionsChanged();
    if (hadPaymentMethods)
        emit paymentMethodsChanged();
    if (hadPreOrder) {
        // Done by hand, since holdPreOrder would signal before the rest is cleared.
        ++m_preOrderRevision;
        emit preOrderRevisionChanged();
        emit preOrderChanged();
    }
    if (hadPreviews) {
        ++m_orderPreviewRevision;
        emit orderPreviewChanged();
    }
    if (wasLoading)
        emit isLoadingChanged();
    if (wasUnavailable)
        emit availabilityChanged();
    // Sent whether or not anything was held: the stamps are 0 now, so hasStoreData has changed its
    // meaning for the new session.
    emit storeDataChanged();
}
// Rows for QML --------------------------------------------------------------

QVariantMap StoreHandler::getSubscription(int index) const
{
    // An index left over from a longer list, or -1 for no choice, gives an empty map.
    if (index < 0 || index >= int(storeSubscriptions.size()))
        return {};
    const API::Subscribe& plan = storeSubscriptions[std::size_t(index)];
    QVariantList discounts;
    for (const API::SubscribeDiscount& step : plan.discount) {
        // One map for each step, in the order of the plan, with the values passed on as they are.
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
    // `name` is the panel's text as stored, which may be an object of names by language;
    // paymentMethodNames gives the one to show. `icon` is raw in the same way, and `icon_url` is
    // the address made from it.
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
    // Plan 3, quantity 12 and payment method 2 give "3:12:2". The separators keep plan 31 with
    // quantity 2 apart from plan 3 with quantity 12.
    return QStringLiteral("%1:%2:%3").arg(subscribeId).arg(quantity).arg(paymentId);
}

QByteArray StoreHandler::buildOrderRequestBody(int subscribeId, int quantity, int paymentId,
                                               const QString& coupon) const
{
    // Built through OrderAsk, the type purchases are passed on in, so a preview and a purchase of
    // the same selection describe it alike.
    return OrderAsk{subscribeId, quantity, paymentId, coupon, std::nullopt, false}.body();
}

int StoreHandler::startPreviewRequest(const QString& key)
{
    const int serial = ++previewRequestCounter;
    // The newest request for a key replaces the one before. If a row's preview went out as 7 and a
    // price check of the same ask as 8, the answer to 7 no longer counts, whichever arrives first.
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
    // A key is either priced or failed, never both; failOrderPreview keeps the same rule from the
    // other side.
    failedOrderPreviewKeys.remove(key);
    ++m_orderPreviewRevision;
    emit orderPreviewChanged();
}

void StoreHandler::failOrderPreview(const QString& key)
{
    // An older price is dropped with the failure, as getOrderPreview looks in the cache first and
    // would go on showing it.
    orderPreviewCache.remove(key);
    failedOrderPreviewKeys.insert(key);
    ++m_orderPreviewRevision;
    emit orderPreviewChanged();
}

void StoreHandler::askOrderPreviewAgain(const QString& key)
{
    // A price already cached stays and remains on show while the new answer is awaited; only a
    // failed mark is taken away.
    pendingOrderPreviewKeys.insert(key);
    // Its row shows it on its way again, not as failed.
    if (failedOrderPreviewKeys.remove(key)) {
        ++m_orderPreviewRevision;
        emit orderPreviewChanged();
    }
}

bool StoreHandler::fetchOrderPreview(int subscribeId, int quantity, int paymentId)
{
    // Refused without a signal, unlike preCreateOrder: rows ask for previews by themselves, and
    // the return value is all they get.
    if (!auth()->isLoggedIn())
        return false;
    if (subscribeId <= 0 || quantity <= 0 || paymentId <= 0)
        return false;
    const QString key = orderPreviewKey(subscribeId, quantity, paymentId);
    // Cached previews have no age limit; they last until the session changes or a later check of
    // the same ask replaces or fails them. A failed key is in neither set, so asking again sends
    // it again.
    if (orderPreviewCache.contains(key) || pendingOrderPreviewKeys.contains(key))
        return true;

    askOrderPreviewAgain(key);
    waitingPreviews.push_back({subscribeId, quantity, paymentId});
    if (qsizetype(waitingPreviews.size()) > MaxPreviewsWaiting) {
        const PreviewAsk& oldest = waitingPreviews.front();
        // Without this the dropped key would stay pending, and the check above would answer true
        // for an ask that never goes out. The key is built before the pop, because `oldest` refers
        // to the element being removed.
        pendingOrderPreviewKeys.remove(orderPreviewKey(oldest.subscribeId, oldest.quantity, oldest.paymentId));
        waitingPreviews.pop_front();
    }
    sendWaitingPreviews();
    return true;
}

void StoreHandler::sendWaitingPreviews()
{
    // Runs when an ask is added and again after each answer, so the queue empties itself without a
    // timer.
    while (previewsInFlight < MaxPreviewsInFlight && !waitingPreviews.empty()) {
        const PreviewAsk ask = waitingPreviews.front();
        waitingPreviews.pop_front();
        sendPreview(ask);
    }
}

void StoreHandler::sendPreview(const PreviewAsk& ask)
{
    const QString key = orderPreviewKey(ask.subscribeId, ask.quantity, ask.paymentId);
    // Numbered when it is sent, not when it was asked, so time spent waiting does not make it
    // older than a request that really went out before it.
    const int serial = startPreviewRequest(key);
    ++previewsInFlight;
    const QByteArray body = buildOrderRequestBody(ask.subscribeId, ask.quantity, ask.paymentId, QString());
    PanelCall::send(this, PanelCall::Call{QUrl(ApiEndpoints::Order::Pre), "POST", body},
                    [this, key, serial](const PanelCall::Answer& answer) {
                        pendingOrderPreviewKeys.remove(key);
                        // The slot is given back even when the answer is outdated; only storing or
                        // failing the preview depends on the serial.
                        --previewsInFlight;
                        const auto response = API::fromJson<API::PreOrderResponse>(answer.envelope);
                        // A preview whose amounts cannot be right is failed as
                        // one not answered is: its row shows no price.
                        if (previewRequestIsCurrent(key, serial)) {
                            if (answer.outcome == ChangeOutcome::Done && !response.data.malformedAmount)
                                storeOrderPreview(key, response.data);
                            else
                                failOrderPreview(key);
                        }
                        // Comes last, when the slot is free and this answer is settled, so the
                        // next waiting row takes its place.
                        sendWaitingPreviews();
                    });
}

QVariantMap StoreHandler::getOrderPreview(int subscribeId, int quantity, int paymentId) const
{
    const QString key = orderPreviewKey(subscribeId, quantity, paymentId);
    const auto found = orderPreviewCache.constFind(key);
    if (found == orderPreviewCache.constEnd()) {
        // Three results are told apart: amounts, a map with only "failed", and an empty map for a
        // preview not asked for or still on its way.
        if (failedOrderPreviewKeys.contains(key))
            return {{QStringLiteral("failed"), true}};
        return {};
    }
    return {
        {QStringLiteral("price"), centsToUnits(found->price)},
        {QStringLiteral("amount"), centsToUnits(found->amount)},
        {QStringLiteral("discount"), centsToUnits(found->discount)},
        {QStringLiteral("coupon_discount"), centsToUnits(found->coupon_discount)},
        {QStringLiteral("fee_amount"), centsToUnits(found->fee_amount)},
    };
}

QString StoreHandler::preOrderAskKey(int subscribeId, int quantity, int paymentId, const QString& coupon) const
{
    // The coupon comes last because it is free text: the three numbers before it hold no colon, so
    // one inside the coupon cannot make two asks look alike. Without a coupon the key still ends
    // in a colon, as in "3:12:2:".
    return orderPreviewKey(subscribeId, quantity, paymentId) + QLatin1Char(':') + coupon;
}

QVariantMap StoreHandler::getPreOrder(int subscribeId, int quantity, int paymentId, const QString& coupon) const
{
    // Amounts are given only for the very selection they were worked out for. After a change of
    // quantity or coupon the sheet gets an empty map until the new check is in.
    if (currentPreOrderAsk != preOrderAskKey(subscribeId, quantity, paymentId, coupon))
        return {};
    return {
        {QStringLiteral("price"), calculatedPrice()},
        {QStringLiteral("amount"), calculatedAmount()},
        {QStringLiteral("coupon_discount"), couponDiscount()},
    };
}

void StoreHandler::holdPreOrder(const API::PreOrderData& preOrder, const QString& ask, int request)
{
    // An empty ask means that nothing is held, so amounts and request number are cleared with it.
    // preOrderChanged is left to the caller, which emits it only for a result the window should
    // act on.
    currentPreOrder = ask.isEmpty() ? API::PreOrderData() : preOrder;
    currentPreOrderAsk = ask;
    currentPreOrderRequest = ask.isEmpty() ? 0 : request;
    ++m_preOrderRevision;
    emit preOrderRevisionChanged();
}

bool StoreHandler::preCreateOrder(int subscribeId, int quantity, int paymentId, const QString& coupon)
{
    if (!auth()->isLoggedIn()) {
        emit operationFailed(Failure(Code::AuthRequired), 0);
        return false;
    }
    setLoading(true);
    // Taking the next number makes this the current check, and the answer to an earlier one will
    // no longer be held. The final 0 is the preview's serial, filled in below when there is no
    // coupon.
    PreOrderAsk ask{subscribeId, quantity, paymentId, coupon, ++preOrderRequestCounter, 0};
    // Without a coupon it is also the row's preview: the row asks for none
    // meanwhile.
    if (coupon.isEmpty()) {
        // Sent straight away, past the waiting previews and outside their limit of 4. The new
        // serial makes a row preview of the same ask still on its way outdated.
        const QString key = orderPreviewKey(subscribeId, quantity, paymentId);
        ask.previewSerial = startPreviewRequest(key);
        askOrderPreviewAgain(key);
    }
    sendPreOrder(ask);
    return true;
}

// The panel's refusal of a coupon, in whatever words, is told as one.
Failure StoreHandler::preOrderFailure(const PreOrderAsk& ask, const PanelCall::Answer& answer)
{
    // Only the panel's own words are searched, and only if a coupon was sent: "Coupon expired"
    // becomes CouponInvalid then, while a timeout keeps its own code.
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
    const QString asked = preOrderAskKey(ask.subscribeId, ask.quantity, ask.paymentId, ask.coupon);
    const auto response = API::fromJson<API::PreOrderResponse>(answer.envelope);
    const bool answered = answer.outcome == ChangeOutcome::Done;
    // A reply can be accepted by the panel and still fail here because its amounts are malformed;
    // the two are kept apart to tell the right failure below.
    const bool success = answered && !response.data.malformedAmount;
    // A newer pre-order came while this one waited: its answer describes a
    // selection the window no longer shows.
    const bool current = ask.request == preOrderRequestCounter;
    // The clearing step below compares request numbers instead. If check 4 is held and check 5 of
    // the same ask fails, the price is dropped; if 5 is held and 4 fails late, 5 < 4 is false and
    // the newer price stays.
    if (success && current)
        holdPreOrder(response.data, asked, ask.request);
    // A failed check leaves nothing priced for its ask: what an earlier
    // check of it found may be a price changed since. The sheet shows no
    // total for it, and a purchase of it checks the price itself.
    if (!success && currentPreOrderAsk == asked && currentPreOrderRequest < ask.request)
        holdPreOrder({}, {}, 0);
    // Judged by the preview's own serial, not by `current`: a newer check of another selection
    // does not make this row's price wrong.
    if (ask.coupon.isEmpty() && previewRequestIsCurrent(key, ask.previewSerial)) {
        pendingOrderPreviewKeys.remove(key);
        if (success)
            storeOrderPreview(key, response.data);
        else
            failOrderPreview(key);
    }
    setLoading(false);
    // An outdated check has served its row by now; telling its result would put another
    // selection's outcome on the sheet.
    if (!current)
        return;
    if (!success) {
        emit preOrderFailed(answered ? Failure(Code::MalformedAmount) : preOrderFailure(ask, answer));
        return;
    }
    emit preOrderChanged();
}

// Purchases -----------------------------------------------------------------

bool StoreHandler::outcomeUnsettled() const
{
    return m_held->held();
}

QVariantMap StoreHandler::heldChange() const
{
    return m_held->described();
}

void StoreHandler::setChangeTimeout(int milliseconds)
{
    // Kept here for the price checks this class sends itself, and handed on to the chain for the
    // changes it sends. Both must get the same value.
    m_changeTimeout = milliseconds;
    m_chain->setChangeTimeout(milliseconds);
}

PanelCall::Call StoreHandler::changeOf(const QUrl& url, const QByteArray& body) const
{
    PanelCall::Call call{url, "POST", body};
    call.timeoutMs = m_changeTimeout;
    return call;
}

PurchaseChain::Shop StoreHandler::shop()
{
    // The callbacks look at the store when they are called, not now, so the chain sees the current
    // lists, balance method and held price.
    PurchaseChain::Shop shop;
    shop.describe = [this](QJsonObject& asked, int subscribeId, int quantity) {
        describe(asked, subscribeId, quantity);
    };
    shop.balanceMethod = [this] { return balancePaymentMethodId; };
    shop.paymentMethodsFresh = [this] { return paymentMethodsAreFresh(); };
    // Not forced: a fresh list calls `done` at once. When signed out this returns false, and
    // `done` is not called.
    shop.loadPaymentMethods = [this](std::function<void(bool)> done) {
        return fetchUserList(UserList::PaymentMethods, false, std::move(done));
    };
    shop.pricedAmount = [this](const OrderAsk& ask) -> std::optional<qint64> {
        // A held price counts only when plan, quantity, payment method and coupon all agree;
        // otherwise the chain is told that there is none.
        if (currentPreOrderAsk != preOrderAskKey(ask.subscribeId, ask.quantity, ask.paymentId, ask.coupon))
            return std::nullopt;
        // The pre-order holds cents as a floating number, while the chain compares and records
        // whole cents.
        return qRound64(currentPreOrder.amount);
    };
    shop.orderPlaced = [this] { orderPlaced(); };
    shop.setLoading = [this](bool loading) { setLoading(loading); };
    shop.publicBase = [] { return normalizedPublicBaseUrl(); };
    shop.now = [this] { return now(); };
    return shop;
}

// The order changes what the user holds and pays with: both lists are read
// again. They stay shown meanwhile; only their stamps go.
void StoreHandler::orderPlaced()
{
    const bool hadCatalogue = hasStoreSubscriptions();
    const bool hadPaymentMethods = hasPaymentMethods();
    // No request is sent from here: a stamp of 0 makes the next fetch or ensure send one. The
    // lists keep their contents, which is why the change signals go out only for lists that have
    // any.
    subscriptionsFetchedAt = 0;
    paymentMethodsFetchedAt = 0;
    if (hadCatalogue)
        emit subscriptionsChanged();
    if (hadPaymentMethods)
        emit paymentMethodsChanged();
    emit storeDataChanged();
}

// What a held change is named by: the plan's name, and its price when the
// ask was not priced (one period, as the rewards page shows it).
void StoreHandler::describe(QJsonObject& asked, int subscribeId, int quantity) const
{
    // When the plan is no longer in the list nothing is added, and the record keeps what it had.
    for (const API::Subscribe& plan : storeSubscriptions) {
        if (plan.id != subscribeId)
            continue;
        asked.insert(QStringLiteral("name"), plan.name);
        asked.insert(QStringLiteral("unitTime"), plan.unit_time);
        // The unit price is right for a quantity of 1 only. An unpriced ask for 3 gets no shown
        // amount rather than the price of one; an ask already priced keeps its amount.
        if (!asked.contains(QLatin1String("amount")) && quantity == 1)
            asked.insert(QStringLiteral("shownAmount"), plan.unit_price);
        return;
    }
}

int StoreHandler::purchase(int subscribeId, int quantity, int paymentId, const QString& coupon)
{
    // The screen's name decides what a second press does in the chain: one from the same screen
    // joins the purchase under way, one from another is refused.
    return m_chain->purchase(OrderAsk{subscribeId, quantity, paymentId, coupon, std::nullopt, false},
                             QStringLiteral("store"));
}

int StoreHandler::redeem(int subscribeId, int quantity)
{
    return m_chain->redeem(subscribeId, quantity, QStringLiteral("rewards"));
}

bool StoreHandler::createOrder(int subscribeId, int quantity, int paymentId, const QString& coupon)
{
    // The chain returns the id of the press, and 0 when it ended at once with its failure already
    // told; here that becomes true or false. The empty screen name marks a press of no particular
    // page.
    return m_chain->purchase(OrderAsk{subscribeId, quantity, paymentId, coupon, std::nullopt, false}, QString())
        != 0;
}

bool StoreHandler::createBalanceOrder(int subscribeId, int quantity)
{
    return m_chain->redeem(subscribeId, quantity, QString()) != 0;
}

bool StoreHandler::checkoutOrder(const QString& orderNo)
{
    return m_chain->checkout(orderNo, QString());
}

int StoreHandler::checkAgain(bool proceed, const QString& screen)
{
    return m_chain->checkAgain(proceed, screen);
}

// Order status ------------------------------------------------------------

bool StoreHandler::fetchOrderStatus(const QString& orderNo)
{
    if (!auth()->isLoggedIn()) {
        // These failures go out with the order number and not through operationFailed, so a page
        // that polls can match them to its order.
        emit orderStatusFailed(orderNo, Failure(Code::AuthRequired));
        return false;
    }
    if (orderNo.isEmpty()) {
        emit orderStatusFailed(orderNo, Failure(Code::OrderFailed));
        return false;
    }
    // One request at a time: until it is answered or cancelled, further calls send nothing and
    // still return true.
    if (orderStatusInFlight)
        return true;

    orderStatusInFlight = true;
    pollingOrderNo = orderNo;
    QUrl url(ApiEndpoints::Order::Detail);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("order_no"), orderNo);
    url.setQuery(query);

    PanelCall::Call call = readOf(url);
    // A limit of its own ends a stalled request after 30 seconds; until then the flag above would
    // hold back every later poll.
    call.timeoutMs = OrderStatusTimeoutMs;
    PanelCall::send(this, call, [this, orderNo](const PanelCall::Answer& answer) {
        // A reply counts only while its request is the one outstanding.
        if (!orderStatusInFlight || pollingOrderNo != orderNo)
            return;
        // Cleared before either signal, so a listener may ask for the next status from within its
        // handler.
        orderStatusInFlight = false;
        pollingOrderNo.clear();
        if (answer.outcome != ChangeOutcome::Done) {
            emit orderStatusFailed(orderNo, answer.failure(Code::FetchFailed));
            return;
        }
        const auto response = API::fromJson<API::OrderDetailResponse>(answer.envelope);
        // The panel's number is preferred, and the one asked for fills in when the reply leaves it
        // out, so the signal names an order in both cases.
        const QString reported = response.data.order_no.isEmpty() ? orderNo : response.data.order_no;
        emit orderStatusUpdated(reported, OrderStates::orderState(response.data.status));
    });
    return true;
}

void StoreHandler::cancelOrderStatusPolling()
{
    // The request itself is not aborted. Its answer finds nothing outstanding and is dropped, and
    // a new poll may start at once.
    orderStatusInFlight = false;
    pollingOrderNo.clear();
}
