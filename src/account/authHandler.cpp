#include "authHandler.h"

#include "apiEndpoints.h"
#include "appConstants.h"
#include "network/networkHandler.h"
#include "network/panelPhrases.h"
#include "platform.h"
#include "shell/secretSeal.h"

#include <QDebug>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace {

const QString AuthGroup = QStringLiteral("Auth");
const QString TokenKey = QStringLiteral("token");
const QString EmailKey = QStringLiteral("email");
const QString PasswordKey = QStringLiteral("password");
const QString ExpiryKey = QStringLiteral("tokenExpiresAt");

// "type" of the e-mailed codes.
constexpr int RegistrationCode = 1;
constexpr int PasswordResetCode = 2;

using Code = Failure::Code;

// After a silent re-login that failed without a refusal, no other is sent
// for this long, doubled by each further failure up to the cap: a panel that
// locks an account after a few failed sign-ins must not see the window
// replay the password on every call.
constexpr qint64 FirstBackOffMs = 30 * 1000;
constexpr qint64 LongestBackOffMs = 15 * 60 * 1000;

const char* statusText(QSettings::Status status)
{
    switch (status) {
    case QSettings::NoError:
        return "NoError";
    case QSettings::AccessError:
        return "AccessError";
    case QSettings::FormatError:
        return "FormatError";
    }
    return "unknown";
}

bool isSuccess(const QString& msg)
{
    return msg == API::SuccessMsg;
}

bool isSuccessReply(const QJsonObject& reply)
{
    return isSuccess(API::msgOf(reply));
}

// The reply's own words when it says something other than "success".
Failure replyFailure(const QString& msg, Code fallback)
{
    return !PanelPhrases::hasWords(msg) || isSuccess(msg) ? Failure(fallback) : Failure::fromPanel(msg);
}

// What a panel post came to: the reply object, or the failure, and what
// either tells of a change the post carried.
struct PanelReply
{
    QJsonObject object;
    std::optional<NetworkError> error;
    ChangeOutcome outcome = ChangeOutcome::Unknown;
};
using ReplyThen = std::function<void(const PanelReply&)>;

// Sign-in and registration say who is signing in from where.
NetworkRequest panelPost(const QString& endpoint, const QJsonObject& body, bool asSignIn)
{
    NetworkRequest request = NetworkHandler::getDirectInstance()->request();
    request.url(QUrl(endpoint)).body(QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (asSignIn) {
        request.headers({{"X-Original-Forwarded-For", Platform::publicIpAddress().toUtf8()},
                         {"User-Agent", Platform::userAgent().toUtf8()},
                         {"Login-Type", "email"}});
    }
    return request;
}

// Posts without waiting; `then` runs once unless `context` is gone first.
void postToPanel(QObject* context, const QString& endpoint, const QJsonObject& body, bool asSignIn,
                 ReplyThen then)
{
    panelPost(endpoint, body, asSignIn)
        .postAsync(
            context,
            [then](const QJsonDocument& document) {
                then(PanelReply{document.object(), std::nullopt, NetworkError::answerOutcome(document)});
            },
            [then](const NetworkError& error) { then(PanelReply{QJsonObject(), error, error.changeOutcome()}); });
}

QJsonObject signInBody(const QString& email, const QString& password)
{
    return QJsonObject{{QStringLiteral("email"), email},
                       {QStringLiteral("identifier"), email},
                       {QStringLiteral("password"), password}};
}

// The panel takes the token itself, without a scheme word.
NetworkRequest userInfoRequest(const QString& token)
{
    NetworkRequest request = NetworkHandler::getDirectInstance()->request();
    request.url(QUrl(ApiEndpoints::User::Info)).header("Authorization", token.toUtf8());
    return request;
}

using PanelPhrases::Verdict;

// Whether a sign-in's answer refuses the credentials themselves: the panel's
// known words for it, or a 401 or 403 without words (PanelPhrases::verdict).
bool refusesCredentials(const NetworkError& error)
{
    return error.verdict(true) == Verdict::Credentials;
}

bool refusesCredentials(const QString& msg)
{
    return PanelPhrases::verdict(200, msg, true) == Verdict::Credentials;
}

// The panel answered a sign-in whole, in words or not, and may have counted
// it against the account. A server fault, or a transfer that timed out or
// broke off, cannot be a refusal.
bool panelAnswered(const NetworkError& error)
{
    return error.httpStatusCode() > 0 && !error.isServerError() && !error.isTimeoutError()
        && !error.isConnectionError();
}

// The request layer's failure for an answer to a sign-in, which carries no
// session: no status of it (a front's 401 or 403 page) is told as an expired
// one, only by its number.
Failure unsessionedFailure(const NetworkError& error)
{
    if (error.isAuthError() && !error.hasPanelMessage())
        return Failure(Code::HttpStatus, {QString::number(error.httpStatusCode())});
    return error.failure();
}

// What a page is told when the user facts, or the renewal they needed,
// cannot be had: the panel's own words, else the request layer's failure.
Failure userFactsFailure(const NetworkError& error, bool signIn = false)
{
    if (error.hasPanelMessage() && !error.isTimeoutError() && !error.isConnectionError())
        return Failure::fromPanel(error.message());
    return signIn ? unsessionedFailure(error) : error.failure();
}

// Why a sign-in failed: its refusal of the credentials, the panel's other
// words, else the request layer's failure.
Failure signInFailure(const NetworkError& error)
{
    if (refusesCredentials(error))
        return error.hasPanelMessage() ? Failure::fromPanel(error.message()) : Failure(Code::InvalidCredentials);
    if (error.isServerError())
        return Failure(Code::ServerError);
    if (error.hasPanelMessage())
        return Failure::fromPanel(error.message());
    return unsessionedFailure(error);
}

// The message never holds the reply's body, which may carry a token.
QString errorDetails(const NetworkError& error)
{
    return error.message() + QStringLiteral(" httpStatus: ") + QString::number(error.httpStatusCode());
}


// "exp" as whole seconds: numbers are truncated toward zero (the variant path
// would round), strings must hold a base-10 integer.
qint64 expiryFromValue(const QJsonValue& exp)
{
    if (exp.isDouble()) {
        const double seconds = std::trunc(exp.toDouble());
        const double limit = double(std::numeric_limits<qint64>::max());
        return seconds > -limit && seconds < limit ? qint64(seconds) : 0;
    }
    if (exp.isString()) {
        bool ok = false;
        const qint64 seconds = exp.toString().toLongLong(&ok, 10);
        return ok ? seconds : 0;
    }
    return 0;
}

} // namespace

qint64 jwtExpiresAt(const QString& token)
{
    const QStringList parts = token.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return 0;
    QByteArray payload = parts.at(1).toUtf8();
    while (payload.size() % 4 != 0)
        payload.append('=');
    // Not the strict mode: stray characters are skipped.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromBase64(payload, QByteArray::Base64UrlEncoding));
    if (!document.isObject())
        return 0;
    return expiryFromValue(document.object().value(QLatin1String("exp")));
}

void clearLegacyAuthCredentialCopies()
{
    const QString applicationName = QCoreApplication::applicationName();
    if (applicationName.isEmpty())
        return;
    QStringList candidates{QCoreApplication::organizationDomain(),
                           QString::fromLatin1(App::ApplicationId)};
    candidates.removeAll(QCoreApplication::organizationName());
    candidates.removeAll(QString());
    candidates.removeDuplicates();
    for (const QString& organization : std::as_const(candidates)) {
        QSettings legacy(QSettings::IniFormat, QSettings::UserScope, organization, applicationName);
        // Opening a settings object creates nothing; only a write would.
        if (!QFileInfo::exists(legacy.fileName()))
            continue;
        legacy.beginGroup(AuthGroup);
        legacy.remove(QString());
        legacy.endGroup();
        legacy.sync();
    }
}

AuthHandler::AuthHandler(QObject* parent)
    : QObject(parent),
      m_registration([this](bool busy) { setFlowBusy(busy); }, [this] { emit registrationStateChanged(); }),
      m_reset([this](bool busy) { setFlowBusy(busy); }, [this] { emit passwordResetStateChanged(); })
{
}

AuthHandler::~AuthHandler() = default;

AuthHandler* AuthHandler::getInstance()
{
    static AuthHandler instance;
    static const bool renews = (Session::instance()->setRenewer(&instance), true);
    Q_UNUSED(renews);
    return &instance;
}

// Only the shared instance is the program's session; others (in tests) keep
// theirs to themselves.
Session* AuthHandler::session() const
{
    return this == getInstance() ? Session::instance() : nullptr;
}

void AuthHandler::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

qint64 AuthHandler::now() const
{
    if (m_clock)
        return m_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Session state and stored credentials

void AuthHandler::setAuthToken(const QString& token)
{
    m_token = token;
    if (Session* shared = session())
        shared->renewToken(token);
    m_tokenExpiresAt = jwtExpiresAt(token);
    const QString expiry = m_tokenExpiresAt > 0
        ? QDateTime::fromSecsSinceEpoch(m_tokenExpiresAt).toString(Qt::ISODate)
        : QStringLiteral("(unknown)");
    qDebug().noquote().nospace() << "[AuthHandler] Auth token expiry: " << expiry;
}

bool AuthHandler::tokenIsExpired() const
{
    return m_tokenExpiresAt > 0 && QDateTime::currentSecsSinceEpoch() >= m_tokenExpiresAt;
}

void AuthHandler::saveCredentials()
{
    clearLegacyAuthCredentialCopies();
    QSettings settings = App::settings();
    qDebug().noquote().nospace() << "[AuthHandler] Saving credentials to: " << settings.fileName();
    settings.beginGroup(AuthGroup);
    settings.setValue(TokenKey, SecretSeal::seal(m_token));
    settings.setValue(EmailKey, m_email);
    if (m_savedPassword.isEmpty())
        settings.remove(PasswordKey);
    else
        settings.setValue(PasswordKey, SecretSeal::seal(m_savedPassword));
    settings.setValue(ExpiryKey, m_tokenExpiresAt);
    settings.endGroup();
    settings.sync();
    qDebug().noquote().nospace() << "[AuthHandler] Credentials saved, status: " << statusText(settings.status());
}

void AuthHandler::loadCredentials()
{
    QSettings settings = App::settings();
    qDebug().noquote().nospace() << "[AuthHandler] Loading credentials from: " << settings.fileName();
    settings.beginGroup(AuthGroup);
    m_token = SecretSeal::unseal(settings.value(TokenKey).toString());
    m_email = settings.value(EmailKey).toString();
    m_savedPassword = SecretSeal::unseal(settings.value(PasswordKey).toString());
    bool ok = false;
    m_tokenExpiresAt = settings.value(ExpiryKey).toLongLong(&ok);
    if (!ok)
        m_tokenExpiresAt = 0;
    settings.endGroup();
    if (!m_token.isEmpty() && m_tokenExpiresAt < 1)
        m_tokenExpiresAt = jwtExpiresAt(m_token);
    if (Session* shared = session())
        shared->begin(m_token, m_email);
    qDebug().noquote().nospace() << "[AuthHandler] Token loaded: " << (m_token.isEmpty() ? "empty" : "exists");
}

void AuthHandler::clearCredentials()
{
    {
        QSettings settings = App::settings();
        qDebug().noquote().nospace() << "[AuthHandler] Clearing credentials";
        settings.beginGroup(AuthGroup);
        settings.remove(QString());
        settings.endGroup();
        settings.sync();
    }
    clearLegacyAuthCredentialCopies();
}

void AuthHandler::resetSessionState()
{
    dropSignIn();
    const bool hadSession = !m_token.isEmpty();
    m_token.clear();
    if (Session* shared = session(); shared && (hadSession || !shared->token().isEmpty()))
        shared->end();
    m_email.clear();
    m_tokenExpiresAt = 0;
    m_userInfoInFlight = false;
    m_userInfoToken.clear();
    m_userInfoRecoveredToken.clear();
    m_balance = 0.0;
    m_giftAmount = 0.0;
    m_referCode.clear();
    m_hasUserInfo = false;
    m_unhelpedPaths.clear();
    liftBackOff();
}

void AuthHandler::logout()
{
    resetSessionState();
    m_savedPassword.clear();
    // The user's own choice needs no reason.
    setSignOutReason(Failure());
    // A password reset in progress survives the sign-out, but not a step of
    // it still waiting; a registration not at all.
    m_registration.drop();
    m_reset.stepBack();
    m_unsettledRegistration = {};
    clearCredentials();
    emitSignedOutFacts();
    m_registration.restart();
}

void AuthHandler::emitSignedOutFacts()
{
    emit isLoggedInChanged();
    emit userEmailChanged();
    emit userBalanceChanged();
    emit userGiftAmountChanged();
    emit userReferCodeChanged();
    emit hasUserInfoChanged();
}

void AuthHandler::setSignOutReason(const Failure& reason)
{
    if (m_signOutReason == reason)
        return;
    m_signOutReason = reason;
    emit signOutReasonChanged();
}

// Every caller that waited for one refusal comes here: the first ends the
// session, the others find none left.
void AuthHandler::dropSession(const Failure& reason)
{
    if (m_token.isEmpty())
        return;
    resetSessionState();
    m_savedPassword.clear();
    clearCredentials();
    setSignOutReason(reason);
    emitSignedOutFacts();
    emit sessionExpired();
}

void AuthHandler::setLoading(bool loading)
{
    m_loading = loading;
    emit isLoadingChanged();
}

// The user's sign-in, if one is out, keeps the busy state its own.
void AuthHandler::setFlowBusy(bool busy)
{
    if (busy || !m_signIn)
        setLoading(busy);
}

// Sign-in, silent re-login and user facts

void AuthHandler::login(const QString& email, const QString& password)
{
    // One sign-in at a time: a second press while one is out sends nothing.
    if (m_signIn) {
        qDebug().noquote().nospace() << "[AuthHandler] login: a sign-in is already under way";
        return;
    }
    // The user answers the reason for the last sign-out by signing in.
    setSignOutReason(Failure());
    setLoading(true);
    const auto signIn = std::make_shared<SignIn>(SignIn{email, password});
    m_signIn = signIn;
    postToPanel(this, ApiEndpoints::Auth::Login, signInBody(email, password), true,
                [this, signIn](const PanelReply& reply) {
                    // A sign-out or another session meanwhile has the last word.
                    if (m_signIn != signIn)
                        return;
                    m_signIn.reset();
                    setLoading(false);
                    settleLogin(signIn->email, signIn->password, reply.object,
                                reply.error ? &*reply.error : nullptr);
                });
}

// The refusal of the credentials is told by its code, a server fault by its
// own, and the credentials are no worse for it.
void AuthHandler::settleLogin(const QString& email, const QString& password, const QJsonObject& reply,
                              const NetworkError* error)
{
    if (error) {
        emit loginFailed(signInFailure(*error));
        return;
    }
    const auto response = API::fromJson<API::LoginResponse>(reply);
    // A "success" without a token signs nobody in.
    if (!isSuccess(response.msg) || response.token.isEmpty()) {
        emit loginFailed(replyFailure(response.msg, Code::LoginFailed));
        return;
    }
    beginSession(email, password, response.token);
    emit isLoggedInChanged();
    emit userEmailChanged();
    emit loginSucceeded();
}

// The user's sign-in under way is dropped: its answer belongs to no session.
void AuthHandler::dropSignIn()
{
    if (!m_signIn)
        return;
    m_signIn.reset();
    setLoading(false);
}

void AuthHandler::beginSession(const QString& email, const QString& password, const QString& token)
{
    // A registration's session: the sign-in still out is not the user's last word.
    dropSignIn();
    setAuthToken(token);
    m_email = email;
    if (Session* shared = session())
        shared->begin(m_token, m_email);
    m_savedPassword = password;
    liftBackOff();
    m_unhelpedPaths.clear();
    saveCredentials();
}

// One silent re-login under way. Whoever needs one while it runs waits for
// its outcome instead of signing in once more.
struct AuthHandler::Renewal
{
    QString email;
    QString password;
    bool done = false;
    bool renewed = false;
    bool rejected = false;
    // The refusal, or what the call that needed the renewal reports.
    Failure failure{Code::AuthExpired};
    // The sign-in reached the panel, which may count it against the account.
    bool reachedPanel = true;
    // The panel answered it (not with a server fault): whatever its words,
    // the password is not sent again before the user asks.
    bool panelAnswered = false;
    // Run once the outcome is settled.
    QList<std::function<void()>> waiters;
};

std::shared_ptr<AuthHandler::Renewal> AuthHandler::joinOrStartRenewal(Failure* failure)
{
    std::shared_ptr<Renewal> renewal = m_renewal;
    if (renewal && renewal->email == m_email && renewal->password == m_savedPassword) {
        qDebug().noquote().nospace() << "[AuthHandler] reauthenticate: waiting for the renewal under way";
        return renewal;
    }
    if (m_email.isEmpty() || m_savedPassword.isEmpty()) {
        qDebug().noquote().nospace() << "[AuthHandler] reauthenticate: missing saved credentials";
        return nullptr;
    }
    if (holdingBackRenewals()) {
        qDebug().noquote().nospace() << "[AuthHandler] reauthenticate: held back after a failed renewal";
        *failure = m_backOffFailure;
        return nullptr;
    }
    qDebug().noquote().nospace() << "[AuthHandler] reauthenticate: calling login endpoint";
    return startRenewal();
}

std::shared_ptr<AuthHandler::Renewal> AuthHandler::startRenewal()
{
    auto renewal = std::make_shared<Renewal>();
    renewal->email = m_email;
    renewal->password = m_savedPassword;
    m_renewal = renewal;
    panelPost(ApiEndpoints::Auth::Login, signInBody(m_email, m_savedPassword), true)
        .postAsync(
            this,
            [this, renewal](const QJsonDocument& reply) { settleRenewal(*renewal, reply.object(), nullptr); },
            [this, renewal](const NetworkError& error) { settleRenewal(*renewal, QJsonObject(), &error); });
    return renewal;
}

// Only a known refusal of the credentials (PanelPhrases::verdict) makes them
// worthless, and the refused password is forgotten at once, before anyone
// else can send it. Any other answer fails the call that needed the renewal
// and keeps the credentials, which are not sent again on their own: after an
// answer of the panel (words no table knows, maintenance, a lock-out, a page,
// a "success" without a token) not before the user asks again, as it may
// have counted the try against the account; after a server fault or no
// answer not before the back-off has passed.
void AuthHandler::settleRenewal(Renewal& renewal, const QJsonObject& reply, const NetworkError* error)
{
    std::optional<Failure> unrenewed;
    // A sign-out or another sign-in while this one waited has the last word.
    const bool sessionChanged = m_email != renewal.email || m_savedPassword != renewal.password;
    if (sessionChanged) {
        qDebug().noquote().nospace() << "[AuthHandler] reauthenticate: session changed meanwhile; result dropped";
    } else if (error) {
        qDebug().noquote().nospace() << "[AuthHandler] reauthenticate error: " << errorDetails(*error);
        if (refusesCredentials(*error)) {
            renewal.rejected = true;
            renewal.failure = signInFailure(*error);
        } else {
            renewal.failure = userFactsFailure(*error, true);
            unrenewed = renewal.failure;
            // The password never reached the panel: nothing to count.
            renewal.reachedPanel = error->reachedServer();
            renewal.panelAnswered = panelAnswered(*error);
        }
    } else {
        const auto response = API::fromJson<API::LoginResponse>(reply);
        renewal.panelAnswered = true;
        if (isSuccess(response.msg) && !response.token.isEmpty()) {
            const bool firstToken = m_token.isEmpty();
            setAuthToken(response.token);
            // A start with the saved password alone had no session until
            // now: it begins here, as the account's.
            if (Session* shared = session(); shared && firstToken)
                shared->begin(m_token, m_email);
            saveCredentials();
            qDebug().noquote().nospace() << "[AuthHandler] reauthenticate: token renewed";
            renewal.renewed = true;
        } else if (PanelPhrases::hasWords(response.msg) && !isSuccess(response.msg)) {
            renewal.rejected = refusesCredentials(response.msg);
            qDebug().noquote().nospace() << "[AuthHandler] reauthenticate: "
                                         << (renewal.rejected ? "login rejected" : "login failed; credentials kept");
            renewal.failure = Failure::fromPanel(response.msg);
            if (!renewal.rejected)
                unrenewed = renewal.failure;
        } else {
            qDebug().noquote().nospace() << "[AuthHandler] reauthenticate: unreadable reply; credentials kept";
            renewal.failure = Failure(Code::ServerError);
        }
    }
    if (renewal.rejected) {
        m_savedPassword.clear();
        clearCredentials();
        liftBackOff();
    } else if (renewal.renewed) {
        liftBackOff();
    } else if (!sessionChanged && renewal.reachedPanel) {
        holdBackRenewals(renewal.failure, renewal.panelAnswered);
    }
    renewal.done = true;
    if (m_renewal.get() == &renewal)
        m_renewal.reset();
    // Told before the callers that waited go on with the outcome.
    if (unrenewed)
        emit tokenValidationFailed(*unrenewed);
    const QList<std::function<void()>> waiters = std::exchange(renewal.waiters, {});
    for (const std::function<void()>& waiter : waiters)
        waiter();
}

bool AuthHandler::holdingBackRenewals() const
{
    return m_holdingBack && now() < m_backOffUntil;
}

void AuthHandler::holdBackRenewals(const Failure& failure, bool untilAsked)
{
    m_holdingBack = true;
    m_backOffFailure = failure;
    if (untilAsked) {
        m_backOffUntil = std::numeric_limits<qint64>::max();
        qDebug().noquote().nospace() << "[AuthHandler] reauthenticate: no other silent renewal until the user asks";
        return;
    }
    m_backOffMs = m_backOffMs == 0 ? FirstBackOffMs : std::min(2 * m_backOffMs, LongestBackOffMs);
    m_backOffUntil = now() + m_backOffMs;
    qDebug().noquote().nospace() << "[AuthHandler] reauthenticate: no other silent renewal for "
                                 << m_backOffMs / 1000 << " s";
}

void AuthHandler::liftBackOff()
{
    m_holdingBack = false;
    m_backOffUntil = 0;
    m_backOffMs = 0;
    m_backOffFailure = Failure();
}

void AuthHandler::allowSilentRenewal()
{
    if (m_holdingBack || !m_unhelpedPaths.isEmpty())
        qDebug().noquote().nospace() << "[AuthHandler] Silent renewal allowed again";
    liftBackOff();
    m_unhelpedPaths.clear();
}

void AuthHandler::renewalDidNotHelp(const QString& path)
{
    if (!path.isEmpty() && !m_token.isEmpty())
        m_unhelpedPaths.insert(path);
}

// Waits for the silent re-login under way or started now, without ending
// the session on a refusal; `done` runs once, at once when none may be sent.
void AuthHandler::reauthenticate(std::function<void(const Renewal&)> done)
{
    Failure failure(Code::AuthExpired);
    const std::shared_ptr<Renewal> renewal = joinOrStartRenewal(&failure);
    if (!renewal) {
        Renewal none;
        none.failure = failure;
        done(none);
        return;
    }
    if (renewal->done)
        done(*renewal);
    else
        renewal->waiters.append([renewal, done = std::move(done)] { done(*renewal); });
}

void AuthHandler::initializeSession()
{
    qDebug().noquote().nospace() << "[AuthHandler] initializeSession() called";
    m_initializing = true;
    emit isInitializingChanged();
    setSignOutReason(Failure());

    loadCredentials();
    qDebug().noquote().nospace() << "[AuthHandler] Loaded token: " << (m_token.isEmpty() ? "(empty)" : "(exists)");

    if (m_token.isEmpty()) {
        qDebug().noquote().nospace() << "[AuthHandler] No token found; signing in with saved credentials";
        reauthenticate([this](const Renewal& renewal) {
            if (renewal.renewed) {
                finishInitializing();
                return;
            }
            // Someone signed in while the start waited: theirs is the session.
            if (isLoggedIn()) {
                finishInitializing();
                return;
            }
            // A sign-in that was tried and failed says why, as a sign-out
            // does; with nothing to try there is nothing to say.
            const bool tried = renewal.rejected || (!m_email.isEmpty() && !m_savedPassword.isEmpty());
            // An answer without words of its own fails as a sign-in does.
            if (tried)
                setSignOutReason(renewal.failure.code() == Code::AuthExpired ? Failure(Code::LoginFailed)
                                                                             : renewal.failure);
            m_initializing = false;
            emit isInitializingChanged();
            if (tried)
                emit isLoggedInChanged();
            emit sessionExpired();
        });
        return;
    }

    if (tokenIsExpired()) {
        qDebug().noquote().nospace() << "[AuthHandler] Stored token expired; re-authenticating";
        const QString loaded = m_token;
        reauthenticate([this, loaded](const Renewal& renewal) {
            // A sign-out or another sign-in while the start waited has the last word.
            if (!renewal.renewed && m_token != loaded) {
                m_initializing = false;
                emit isInitializingChanged();
                return;
            }
            // Refused, or nothing to renew with: the session ends. Any other
            // failure keeps it, expired token and all: the calls that need a
            // fresh one renew it and say what went wrong meanwhile, and the
            // window never looks signed out while the credentials stay.
            if (!renewal.renewed && (renewal.rejected || m_savedPassword.isEmpty())) {
                m_initializing = false;
                emit isInitializingChanged();
                dropSession(renewal.rejected ? renewal.failure : Failure(Code::AuthRequired));
                return;
            }
            if (!renewal.renewed)
                qDebug().noquote().nospace() << "[AuthHandler] Token not renewed; session kept";
            finishInitializing();
        });
        return;
    }
    finishInitializing();
}

void AuthHandler::finishInitializing()
{
    qDebug().noquote().nospace() << "[AuthHandler] Restoring cached session";
    m_initializing = false;
    emit isInitializingChanged();
    emit isLoggedInChanged();
    emit userEmailChanged();
    emit sessionRestored();
}

void AuthHandler::validateToken(std::function<void(bool valid)> done)
{
    const auto renewing = [this, done] {
        renewOrEndRefusedAsync([done](bool renewed, const Failure&) { done(renewed); });
    };
    if (tokenIsExpired()) {
        qDebug().noquote().nospace() << "[AuthHandler] validateToken: token expired";
        renewing();
        return;
    }
    validateCurrentToken([done, renewing](bool valid, bool authFailed) {
        if (valid || !authFailed)
            done(valid);
        else
            renewing();
    });
}

void AuthHandler::validateCurrentToken(std::function<void(bool valid, bool authFailed)> done)
{
    if (m_token.isEmpty()) {
        qDebug().noquote().nospace() << "[AuthHandler] validateToken: token is empty";
        done(false, false);
        return;
    }
    qDebug().noquote().nospace() << "[AuthHandler] validateToken: calling " << ApiEndpoints::User::Info;
    userInfoRequest(m_token).getAsync(
        this,
        [this, done](const QJsonDocument& document) {
            const QJsonObject reply = document.object();
            if (!isSuccessReply(reply)) {
                qDebug().noquote().nospace() << "[AuthHandler] validateToken: msg is not 'success'";
                const QString msg = API::msgOf(reply);
                const bool refused = PanelPhrases::verdict(200, msg, false) == Verdict::Session;
                if (!refused)
                    emit tokenValidationFailed(replyFailure(msg, Code::FetchFailed));
                done(false, refused);
                return;
            }
            const QJsonValue data = reply.value(QLatin1String("data"));
            if (data.isObject())
                applyUserInfo(API::fromJson<API::User>(data.toObject()));
            done(true, false);
        },
        [this, done](const NetworkError& error) {
            qDebug().noquote().nospace() << "[AuthHandler] validateToken error: " << errorDetails(error);
            const bool refused = error.verdict(false) == Verdict::Session;
            if (!refused)
                emit tokenValidationFailed(userFactsFailure(error));
            done(false, refused);
        });
}

void AuthHandler::renew(const QString& failedToken, const QString& path, Session::RenewalDone done)
{
    if (!failedToken.isEmpty() && failedToken != m_token) {
        qDebug().noquote().nospace() << "[AuthHandler] Auth failure was for an older token; using renewed token";
        done(Session::Renewal{true, Failure()});
        return;
    }
    if ((failedToken.isEmpty() && m_token.isEmpty() && m_email.isEmpty())
        || (!path.isEmpty() && m_unhelpedPaths.contains(path))) {
        done(Session::Renewal{false, Failure(Code::AuthExpired)});
        return;
    }
    qDebug().noquote().nospace() << "[AuthHandler] Recovering from auth failure with saved credentials";
    renewOrEndRefusedAsync([done](bool renewed, const Failure& failure) { done(Session::Renewal{renewed, failure}); });
}

void AuthHandler::renewOrEndRefusedAsync(std::function<void(bool renewed, const Failure& failure)> done)
{
    Failure failure(Code::AuthExpired);
    const std::shared_ptr<Renewal> renewal = joinOrStartRenewal(&failure);
    if (!renewal) {
        done(false, failure);
        return;
    }
    const auto settled = [this, renewal, done = std::move(done)] {
        if (renewal->renewed) {
            done(true, Failure());
            return;
        }
        if (renewal->rejected)
            dropSession(renewal->failure);
        done(false, renewal->rejected ? Failure(Code::AuthExpired) : renewal->failure);
    };
    if (renewal->done)
        settled();
    else
        renewal->waiters.append(settled);
}

void AuthHandler::refreshUserInfo()
{
    if (tokenIsExpired()) {
        qDebug().noquote().nospace() << "[AuthHandler] refreshUserInfo: token expired";
        const QString expiredToken = m_token;
        renewOrEndRefusedAsync([this, expiredToken](bool renewed, const Failure& failure) {
            if (renewed)
                refreshUserInfoAsync();
            else
                endOrReportUserInfo(expiredToken, failure);
        });
        return;
    }
    refreshUserInfoAsync();
}

void AuthHandler::refreshUserInfoAsync()
{
    if (m_token.isEmpty())
        return;
    if (m_userInfoInFlight && m_userInfoToken == m_token)
        return;
    m_userInfoInFlight = true;
    m_userInfoToken = m_token;
    qDebug().noquote().nospace() << "[AuthHandler] refreshUserInfoAsync: calling "
               << ApiEndpoints::User::Info;

    const QString sentToken = m_token;
    // Replies for a token that is no longer the session's are dropped: the
    // user signed out or another sign-in replaced it meanwhile.
    auto settle = [this, sentToken] {
        if (m_userInfoToken == sentToken) {
            m_userInfoInFlight = false;
            m_userInfoToken.clear();
        }
        return !sentToken.isEmpty() && sentToken == m_token;
    };
    userInfoRequest(sentToken).getAsync(
        this,
        [this, sentToken, settle](const QJsonDocument& document) {
            if (!settle())
                return;
            const QJsonObject reply = document.object();
            if (isSuccessReply(reply)) {
                // The token works: a later refusal of it earns a re-login again.
                m_userInfoRecoveredToken.clear();
                const QJsonValue data = reply.value(QLatin1String("data"));
                if (data.isObject())
                    applyUserInfo(API::fromJson<API::User>(data.toObject()));
                return;
            }
            qDebug().noquote().nospace() << "[AuthHandler] refreshUserInfoAsync: msg is not 'success'";
            const QString msg = API::msgOf(reply);
            if (PanelPhrases::verdict(200, msg, false) == Verdict::Session) {
                handleAsyncUserInfoAuthFailure(sentToken);
                return;
            }
            // Other words refuse nothing: the session stays, nothing is sent again.
            emit tokenValidationFailed(replyFailure(msg, Code::FetchFailed));
            emit userInfoFailed(replyFailure(msg, Code::FetchFailed));
        },
        [this, sentToken, settle](const NetworkError& error) {
            if (!settle())
                return;
            qDebug().noquote().nospace() << "[AuthHandler] refreshUserInfoAsync error: " << errorDetails(error);
            if (error.verdict(false) == Verdict::Session) {
                handleAsyncUserInfoAuthFailure(sentToken);
            } else {
                emit tokenValidationFailed(userFactsFailure(error));
                emit userInfoFailed(userFactsFailure(error));
            }
        });
}

void AuthHandler::handleAsyncUserInfoAuthFailure(const QString& failedToken)
{
    if (!failedToken.isEmpty() && failedToken != m_token) {
        qDebug().noquote().nospace() << "[AuthHandler] Async user info auth failure was for an older token";
        return;
    }
    // Refused again with the token a re-login just gave: signing in once
    // more would only repeat the round for ever.
    if (!failedToken.isEmpty() && failedToken == m_userInfoRecoveredToken) {
        qDebug().noquote().nospace() << "[AuthHandler] Async user info refused after re-login; keeping session";
        // The facts stay unknown: the pages that asked for them say so.
        emit tokenValidationFailed(Failure(Code::AuthExpired));
        emit userInfoFailed(Failure(Code::AuthExpired));
        return;
    }
    renewOrEndRefusedAsync([this, failedToken](bool renewed, const Failure& failure) {
        if (!renewed) {
            endOrReportUserInfo(failedToken, failure);
            return;
        }
        m_userInfoRecoveredToken = m_token;
        refreshUserInfoAsync();
    });
}

// The user facts were not had for want of a renewal: without a saved
// password the session has nothing left to renew with.
void AuthHandler::endOrReportUserInfo(const QString& sentToken, const Failure& failure)
{
    if (m_savedPassword.isEmpty())
        dropSession(Failure(Code::AuthRequired));
    else
        reportUserInfoFailure(sentToken, failure);
}

// A renewal that the user-facts request needed neither renewed nor was
// refused: the request ends as failed, unless the session changed meanwhile.
void AuthHandler::reportUserInfoFailure(const QString& sentToken, const Failure& failure)
{
    if (sentToken.isEmpty() || sentToken != m_token)
        return;
    emit userInfoFailed(failure.isFailure() ? failure : Failure(Code::ServerError));
}

void AuthHandler::applyUserInfo(const API::User& user)
{
    // A balance that cannot be right is no fact at all: the pages keep
    // what they knew, and say why the rest is missing.
    if (user.malformedAmount) {
        qDebug().noquote().nospace() << "[AuthHandler] User facts refused: malformed amount";
        emit userInfoFailed(Failure(Code::MalformedAmount));
        return;
    }
    // The panel counts money in cents.
    const double balance = user.balance / 100.0;
    if (balance != m_balance) {
        m_balance = balance;
        emit userBalanceChanged();
    }
    const double giftAmount = user.gift_amount / 100.0;
    if (giftAmount != m_giftAmount) {
        m_giftAmount = giftAmount;
        emit userGiftAmountChanged();
    }
    if (user.refer_code != m_referCode) {
        m_referCode = user.refer_code;
        emit userReferCodeChanged();
    }
    if (!m_hasUserInfo) {
        m_hasUserInfo = true;
        emit hasUserInfoChanged();
    }
}

// Registration and password reset, run by their CodeFlow. Every step
// raises the loading flag and the flow's in-progress state, posts to the
// panel, and once the answer is in lowers the flag before it settles the
// state and reports.

namespace {

// A failed post of these flows, which send no session: the panel's own
// words, else the request layer's failure; a 401 or 403 without words is
// the step's own failure.
Failure postFailure(const NetworkError& error, Code fallback)
{
    if (error.hasPanelMessage())
        return Failure::fromPanel(error.message());
    return error.isAuthError() ? Failure(fallback) : error.failure();
}

// None on success, else what the view shows.
Failure codeFailure(const PanelReply& reply, Code fallback)
{
    if (reply.error)
        return postFailure(*reply.error, fallback);
    const auto response = API::fromJson<API::SendCodeResponse>(reply.object);
    // The reply may carry the code itself; the user has to type it anyway.
    if (isSuccess(response.msg) && response.status)
        return Failure();
    return replyFailure(response.msg, fallback);
}

QJsonObject checkCodeBody(const QString& email, const QString& code, int type)
{
    return QJsonObject{{QStringLiteral("method"), QStringLiteral("email")},
                       {QStringLiteral("account"), email},
                       {QStringLiteral("code"), code},
                       {QStringLiteral("type"), type}};
}

QJsonObject sendCodeBody(const QString& email, int type)
{
    return QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("type"), type}};
}

// The panel's refusal of a change: its own words, else the fallback.
Failure refusal(const PanelReply& reply, Code fallback)
{
    if (reply.error)
        return postFailure(*reply.error, fallback);
    return replyFailure(API::msgOf(reply.object), fallback);
}

// What a sign-in with the credentials a registration sent tells of it: the
// account exists (a token), does not (the panel refuses the credentials), or
// nothing is known yet.
enum class Found { Yes, No, Unknown };

Found accountFound(const PanelReply& reply, QString* token)
{
    if (reply.error)
        return refusesCredentials(*reply.error) ? Found::No : Found::Unknown;
    const auto response = API::fromJson<API::LoginResponse>(reply.object);
    if (isSuccess(response.msg) && !response.token.isEmpty()) {
        *token = response.token;
        return Found::Yes;
    }
    return refusesCredentials(response.msg) ? Found::No : Found::Unknown;
}

// A step of a flow: posted while the flow shows `during`; `answered` runs
// with the answer only while the step is still the flow's latest, once the
// busy state is lowered.
void postStep(QObject* context, CodeFlow& flow, int during, const QString& endpoint, const QJsonObject& body,
              ReplyThen answered)
{
    const int step = flow.begin(during);
    postToPanel(context, endpoint, body, false, [&flow, step, answered = std::move(answered)](const PanelReply& reply) {
        if (flow.answer(step))
            answered(reply);
    });
}

} // namespace

void AuthHandler::sendCode(CodeFlow& flow, const QString& email, int type, void (AuthHandler::*sent)(),
                           void (AuthHandler::*failed)(const Failure&))
{
    postStep(this, flow, CodeFlow::SendingCode, ApiEndpoints::Common::SendCode, sendCodeBody(email, type),
             [this, &flow, sent, failed](const PanelReply& reply) {
                 if (const Failure failure = codeFailure(reply, Code::SendCodeFailed); failure.isFailure()) {
                     flow.setState(CodeFlow::Idle);
                     (this->*failed)(failure);
                     return;
                 }
                 flow.setState(CodeFlow::CodeSent);
                 (this->*sent)();
             });
}

void AuthHandler::checkCode(CodeFlow& flow, const QString& email, const QString& code, int type,
                            void (AuthHandler::*verified)(), void (AuthHandler::*failed)(const Failure&))
{
    postStep(this, flow, CodeFlow::VerifyingCode, ApiEndpoints::Common::CheckCode, checkCodeBody(email, code, type),
             [this, &flow, code, verified, failed](const PanelReply& reply) {
                 if (const Failure failure = codeFailure(reply, Code::InvalidCode); failure.isFailure()) {
                     flow.setState(CodeFlow::CodeSent);
                     (this->*failed)(failure);
                     return;
                 }
                 flow.setCode(code);
                 flow.setState(CodeFlow::CodeVerified);
                 (this->*verified)();
             });
}

void AuthHandler::sendVerificationCode(const QString& email)
{
    sendCode(m_registration, email, RegistrationCode, &AuthHandler::verificationCodeSent,
             &AuthHandler::verificationCodeFailed);
}

void AuthHandler::verifyCode(const QString& email, const QString& code)
{
    checkCode(m_registration, email, code, RegistrationCode, &AuthHandler::codeVerified,
              &AuthHandler::codeVerificationFailed);
}

void AuthHandler::registerAccount(const QString& email, const QString& password,
                                  const QString& inviteCode)
{
    QJsonObject body = signInBody(email, password);
    body.insert(QStringLiteral("domain"), QLatin1String(App::DisplayName));
    body.insert(QStringLiteral("code"), m_registration.code());
    if (!inviteCode.isEmpty())
        body.insert(QStringLiteral("invite"), inviteCode);
    const int step = m_registration.begin(CodeFlow::Finishing);
    postToPanel(this, ApiEndpoints::Auth::Register, body, true, [this, step, email, password](const PanelReply& reply) {
        const QString token = API::fromJson<API::LoginResponse>(reply.object).token;
        // Made with no token to sign in with, or not known: a sign-in with
        // what was sent tells, as the same step.
        const bool settlesBySignIn = reply.outcome == ChangeOutcome::Unknown
            || (reply.outcome == ChangeOutcome::Done && token.isEmpty());
        if (!m_registration.answer(step, settlesBySignIn))
            return;
        switch (reply.outcome) {
        case ChangeOutcome::Done:
            if (!settlesBySignIn) {
                completeRegistration(email, password, token);
                return;
            }
            break;
        case ChangeOutcome::Refused:
            failRegistration(refusal(reply, Code::RegisterFailed));
            return;
        case ChangeOutcome::NotSent:
            failRegistration(Failure(Code::NotSent));
            return;
        case ChangeOutcome::Unknown:
            break;
        }
        m_unsettledRegistration = {email, password};
        settleRegistration(step);
    });
}

// Whether a registration whose answer was lost made the account is read by
// signing in with what it sent; it is never sent again on a guess.
void AuthHandler::checkRegistration()
{
    if (registrationState() != RegistrationState::Unknown || m_unsettledRegistration.first.isEmpty())
        return;
    // The state stays: nothing is registered while it is read.
    settleRegistration(m_registration.begin(CodeFlow::Unknown));
}

void AuthHandler::settleRegistration(int step)
{
    const auto [email, password] = m_unsettledRegistration;
    postToPanel(this, ApiEndpoints::Auth::Login, signInBody(email, password), true,
                [this, step, email = email, password = password](const PanelReply& reply) {
                    // The user started over or left meanwhile.
                    if (!m_registration.answer(step) || m_unsettledRegistration != std::pair{email, password})
                        return;
                    QString token;
                    switch (accountFound(reply, &token)) {
                    case Found::Yes:
                        completeRegistration(email, password, token);
                        return;
                    case Found::No:
                        failRegistration(Failure(Code::AccountNotCreated));
                        return;
                    case Found::Unknown:
                        m_registration.setState(CodeFlow::Unknown);
                        emit registrationOutcomeUnknown();
                        return;
                    }
                });
}

void AuthHandler::failRegistration(const Failure& failure)
{
    m_unsettledRegistration = {};
    m_registration.setState(CodeFlow::CodeVerified);
    emit registrationFailed(failure);
}

void AuthHandler::completeRegistration(const QString& email, const QString& password, const QString& token)
{
    m_unsettledRegistration = {};
    beginSession(email, password, token);
    setSignOutReason(Failure());
    // No loginSucceeded: its listeners load data a new account does not have.
    m_registration.setState(CodeFlow::Completed);
    emit isLoggedInChanged();
    emit userEmailChanged();
    emit registrationSucceeded();
}

void AuthHandler::resetRegistrationState()
{
    m_unsettledRegistration = {};
    m_registration.restart();
}

void AuthHandler::sendPasswordResetCode(const QString& email)
{
    sendCode(m_reset, email, PasswordResetCode, &AuthHandler::passwordResetCodeSent,
             &AuthHandler::passwordResetCodeFailed);
}

void AuthHandler::verifyPasswordResetCode(const QString& email, const QString& code)
{
    checkCode(m_reset, email, code, PasswordResetCode, &AuthHandler::passwordResetCodeVerified,
              &AuthHandler::passwordResetCodeVerificationFailed);
}

void AuthHandler::resetPassword(const QString& email, const QString& password)
{
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("identifier"), email},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("code"), m_reset.code()}};
    postStep(this, m_reset, CodeFlow::Finishing, ApiEndpoints::Auth::ResetPassword, body,
             [this, email, password](const PanelReply& reply) {
        switch (reply.outcome) {
        case ChangeOutcome::Done:
            break;
        case ChangeOutcome::Refused:
        case ChangeOutcome::NotSent:
            m_reset.setState(CodeFlow::CodeVerified);
            emit passwordResetFailed(reply.outcome == ChangeOutcome::NotSent
                                         ? Failure(Code::NotSent)
                                         : refusal(reply, Code::ResetPasswordFailed));
            return;
        case ChangeOutcome::Unknown:
            // Nothing the panel shows tells a changed password: only the
            // user's next sign-in can. The reset is not offered again.
            m_reset.setState(CodeFlow::Unknown);
            emit passwordResetOutcomeUnknown();
            return;
        }
        // The signed-in account's new password keeps the silent re-login
        // working; its token stays valid.
        if (isLoggedIn() && email.compare(m_email, Qt::CaseInsensitive) == 0) {
            m_savedPassword = password;
            // A new password has failed nowhere yet.
            liftBackOff();
            saveCredentials();
        }
        m_reset.setState(CodeFlow::Completed);
        emit passwordResetSucceeded();
    });
}

void AuthHandler::resetPasswordResetState()
{
    m_reset.restart();
}
