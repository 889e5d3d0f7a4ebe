#include "networkHandler.h"

#include "apiEndpoints.h"
#include "shell/utils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QNetworkProxy>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

QString NetworkHandler::s_proxyUrl;

NetworkHandler::NetworkHandler(QObject* parent) : QObject(parent)
{
    makeManager();
}

NetworkHandler::NetworkHandler(const QString& proxyUrl, QObject* parent) : QObject(parent)
{
    if (!proxyUrl.isEmpty()) {
        const QUrl url(proxyUrl);
        m_proxy = QNetworkProxy(QNetworkProxy::Socks5Proxy, url.host(), quint16(url.port(8080)),
                                url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded));
    }
    makeManager();
}

NetworkHandler::~NetworkHandler()
{
    delete m_manager;
    delete m_changeManager;
}

void NetworkHandler::makeManager()
{
    m_manager = new QNetworkAccessManager(this);
    m_changeManager = new QNetworkAccessManager(this);
    if (m_proxy) {
        m_manager->setProxy(*m_proxy);
        m_changeManager->setProxy(*m_proxy);
    }
}

NetworkHandler* NetworkHandler::getDirectInstance()
{
    static NetworkHandler instance;
    static const bool shared = instance.endManagerWithApplication();
    Q_UNUSED(shared);
    return &instance;
}

NetworkHandler* NetworkHandler::getProxyInstance()
{
    static NetworkHandler instance(s_proxyUrl, nullptr);
    static const bool shared = instance.endManagerWithApplication();
    Q_UNUSED(shared);
    return &instance;
}

// A manager runs its transfers on a thread of its own, which winds down only
// while the application object exists: deleted after it, at exit, the manager
// leaves that thread's objects behind. So the shared handlers, which live
// until exit, end their managers with the application object (and make new
// ones should another application object follow).
QList<NetworkHandler*> NetworkHandler::s_endingWithApplication;

bool NetworkHandler::endManagerWithApplication()
{
    if (s_endingWithApplication.isEmpty()) {
        qAddPostRoutine([] {
            for (NetworkHandler* shared : std::as_const(s_endingWithApplication)) {
                delete shared->m_manager;
                delete shared->m_changeManager;
                shared->m_manager = nullptr;
                shared->m_changeManager = nullptr;
            }
            s_endingWithApplication.clear();
        });
    }
    s_endingWithApplication.append(this);
    return true;
}

void NetworkHandler::setProxyUrl(const QString& proxyUrl)
{
    s_proxyUrl = proxyUrl;
}

NetworkRequest NetworkHandler::request()
{
    if (!m_manager) {
        makeManager();
        endManagerWithApplication();
    }
    return NetworkRequest(m_manager, m_changeManager);
}

NetworkRequest::NetworkRequest(QNetworkAccessManager* manager, QNetworkAccessManager* changeManager)
    : m_manager(manager), m_changeManager(changeManager ? changeManager : manager)
{
}

NetworkRequest& NetworkRequest::url(const QUrl& url)
{
    m_url = url;
    return *this;
}

NetworkRequest& NetworkRequest::body(const QByteArray& body)
{
    m_body = body;
    return *this;
}

NetworkRequest& NetworkRequest::authToken(const QString& token)
{
    m_authToken = token;
    return *this;
}

NetworkRequest& NetworkRequest::header(const QByteArray& name, const QByteArray& value)
{
    m_headers.insert(name, value);
    return *this;
}

NetworkRequest& NetworkRequest::headers(
    std::initializer_list<std::pair<QByteArray, QByteArray>> headers)
{
    for (const auto& [name, value] : headers)
        header(name, value);
    return *this;
}

NetworkRequest& NetworkRequest::followRedirects(bool follow)
{
    m_followRedirects = follow;
    return *this;
}

NetworkRequest& NetworkRequest::timeout(int milliseconds)
{
    m_timeout = milliseconds;
    return *this;
}

NetworkRequest& NetworkRequest::maxBodySize(qint64 bytes)
{
    m_maxBodySize = bytes;
    return *this;
}

qint64 NetworkRequest::replyCap() const
{
    return std::min(m_maxBodySize, ApiEndpoints::maxReplyBytes(m_url));
}

void NetworkRequest::applyHeaders(QNetworkRequest& request, bool carriesBody, bool changes) const
{
    request.setTransferTimeout(m_timeout);
    if (!m_authToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_authToken.toUtf8());
    // In ascending byte order of the names; a later raw header replaces an
    // earlier one of the same name, the bearer and the JSON type included.
    for (auto it = m_headers.constBegin(); it != m_headers.constEnd(); ++it)
        request.setRawHeader(it.key(), it.value());

    // The manager would follow redirects by default, so "off" has to be said.
    // Qt carries raw headers along to whatever host a redirect names, and a
    // 307 or 308 the body too: a request with a token or a body (sign-in
    // sends the password there) only follows redirects within its origin.
    // A change follows them here, by the same rules (redirectOf): Qt would
    // start its body over at a moment no answer tells apart from a resend.
    QNetworkRequest::RedirectPolicy policy = QNetworkRequest::ManualRedirectPolicy;
    if (m_followRedirects && !changes) {
        policy = request.hasRawHeader("Authorization") || carriesBody
            ? QNetworkRequest::SameOriginRedirectPolicy
            : QNetworkRequest::NoLessSafeRedirectPolicy;
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
}

namespace {

// Set on a reply ended for the size of its body.
constexpr char OversizedProperty[] = "nuvrelOversized";

// The body of a request that changes something, which goes out once. Qt's
// HTTP/1 layer sends a request again, unasked, when its connection closes
// before any answer; the panel may have acted on the first by then (one
// click, two orders). Sending again needs the body from its start, which
// this one refuses until an answer has come: the reply fails
// (ContentReSendError) instead. Qt also starts a body over when a 307 or
// 308 arrives, after that answer's headers; redirects of a change are
// followed by this layer, with a new body.
class SendOnceBody : public QIODevice
{
public:
    SendOnceBody(const QByteArray& data, QObject* parent) : QIODevice(parent), m_data(data)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    void answerCame() { m_answered = true; }

    // Not a QBuffer, whose bytes Qt would read and send again on its own.
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool reset() override { return m_answered && QIODevice::seek(0); }
    bool seek(qint64 position) override
    {
        return (m_answered || position == pos()) && QIODevice::seek(position);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = qBound<qint64>(0, m_data.size() - pos(), maxSize);
        std::memcpy(data, m_data.constData() + pos(), size_t(count));
        return count;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray m_data;
    bool m_answered = false;
};

} // namespace

QNetworkReply* NetworkRequest::send(const QNetworkRequest& request, const QByteArray& verb,
                                    const QByteArray& body) const
{
    QNetworkReply* reply = nullptr;
    if (verb == "GET") {
        // A read changes nothing: Qt may send it again.
        reply = body.isEmpty() ? m_manager->get(request) : m_manager->sendCustomRequest(request, verb, body);
    } else {
        QNetworkRequest onFreshConnection = request;
        onFreshConnection.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);
        // HTTP/1.1, whose send-once body and whose ways of failing after the
        // request went out are the ones the outcome rule reads.
        onFreshConnection.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        auto* once = new SendOnceBody(body, nullptr);
        reply = verb == "PUT"    ? m_changeManager->put(onFreshConnection, once)
              : verb == "POST"   ? m_changeManager->post(onFreshConnection, once)
                                 : m_changeManager->sendCustomRequest(onFreshConnection, verb, once);
        once->setParent(reply);
        reply->setProperty(NetworkError::ChangesSomethingProperty, true);
        reply->setProperty(NetworkError::BodilessProperty, body.isEmpty());
        // Qt hands an answer's headers over before any start-over it asks for.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, once, [once] { once->answerCame(); });
    }
    // Whether the server may have the request: some of it went out.
    const auto markSent = [reply] { reply->setProperty(NetworkError::SentProperty, true); };
    QObject::connect(reply, &QNetworkReply::requestSent, reply, markSent);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [markSent](qint64 sent, qint64) {
        if (sent > 0)
            markSent();
    });
    return reply;
}

namespace {

// The error of a finished reply, none when it succeeded. A body over the cap
// fails the reply even when it came in whole before it could be cut short;
// either way that is no time-out.
std::optional<NetworkError> failureOf(QNetworkReply* reply, qint64 maxBodySize)
{
    if (reply->property(OversizedProperty).toBool() || reply->bytesAvailable() > maxBodySize) {
        return NetworkError(QNetworkReply::UnknownContentError,
                            QStringLiteral("The server's reply is too large"),
                            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                            reply->property(NetworkError::ChangesSomethingProperty).toBool());
    }
    if (reply->error() != QNetworkReply::NoError)
        return NetworkError(reply);
    return std::nullopt;
}

} // namespace

// The transfer timeout only notices silence: a server sending a byte now and
// then would hold the request forever, and one sending without end would
// fill the memory. Either way the reply is aborted.
void NetworkRequest::enforceLimits(QNetworkReply* reply) const
{
    if (m_timeout > 0) {
        QTimer::singleShot(m_timeout, reply, [reply] {
            if (!reply->isFinished())
                reply->abort();
        });
    }
    // Aborted from the event loop, not inside the reply's own signal: the
    // completion it triggers runs callbacks that may start or end requests.
    const qint64 limit = replyCap();
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply,
        [reply, limit](qint64 received, qint64 total) {
            if (received <= limit && total <= limit)
                return;
            reply->setProperty(OversizedProperty, true);
            QMetaObject::invokeMethod(
                reply, [reply] { if (!reply->isFinished()) reply->abort(); },
                Qt::QueuedConnection);
        });
}

QNetworkRequest NetworkRequest::build(const Hop& hop, bool jsonContentType) const
{
    QNetworkRequest request(hop.url);
    if (jsonContentType)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    applyHeaders(request, !hop.body.isEmpty(), hop.verb != "GET");
    return request;
}

// The next request a finished change leads to: a redirect followed as Qt
// follows them for reads (303, and 301 or 302 after a POST, become a GET
// without body; 307 and 308 keep verb and body), within its origin when it
// carries a token or a body, never from https to http. A redirect refused
// fails the request in `refused`.
std::optional<NetworkRequest::Hop> NetworkRequest::redirectOf(QNetworkReply* reply, const Hop& hop,
                                                              std::optional<NetworkError>& refused) const
{
    if (!m_followRedirects || hop.verb == "GET" || reply->error() != QNetworkReply::NoError)
        return std::nullopt;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (!redirect || location.isEmpty())
        return std::nullopt;

    const QUrl from = reply->url();
    const QUrl target = from.resolved(location);
    const auto defaultPort = [](const QUrl& url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); };
    const bool sameOrigin = from.scheme() == target.scheme() && from.host() == target.host()
        && defaultPort(from) == defaultPort(target);
    const bool carriesCredentials = reply->request().hasRawHeader("Authorization") || !hop.body.isEmpty();
    const bool lessSafe = from.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https");
    if ((carriesCredentials && !sameOrigin) || lessSafe || !target.isValid()) {
        refused = NetworkError(QNetworkReply::InsecureRedirectError, QStringLiteral("Insecure redirect"), status);
        return std::nullopt;
    }
    if (hop.redirectsLeft <= 0) {
        refused = NetworkError(QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects"), status);
        return std::nullopt;
    }
    Hop next{target, hop.verb, hop.body, hop.redirectsLeft - 1};
    if (status == 303 || ((status == 301 || status == 302) && hop.verb == "POST")) {
        next.verb = "GET";
        next.body.clear();
    }
    return next;
}

namespace {

// Bodies up to this size are read where they arrive: well under a
// millisecond. Larger ones (a list the panel sent whole) would hold the
// window for as long as they take to read.
constexpr qsizetype InlineJsonBytes = 64 * 1024;

// One thread: large replies are handed on in the order they arrived, and
// reading them never takes more than one core.
QThreadPool& jsonPool()
{
    static QThreadPool pool;
    static const bool once = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(5000);
        return true;
    }();
    Q_UNUSED(once);
    return pool;
}

// The body read as JSON, the larger ones on a thread of their own; the
// document is handed on on the context's thread, and not at all once the
// context is gone.
NetworkRequest::RawCallback parsingJson(QObject* context, NetworkRequest::JsonCallback onSuccess)
{
    if (!onSuccess)
        return {};
    return [guard = QPointer<QObject>(context), bound = context != nullptr,
            onSuccess = std::move(onSuccess)](const QByteArray& body) {
        if (body.size() <= InlineJsonBytes) {
            onSuccess(QJsonDocument::fromJson(body));
            return;
        }
        // The watcher lives with the context: gone with it, it hands nothing on.
        if (bound && !guard)
            return;
        auto* watcher = new QFutureWatcher<QJsonDocument>(guard.data());
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, onSuccess] {
            watcher->deleteLater();
            onSuccess(watcher->result());
        });
        auto promise = std::make_shared<QPromise<QJsonDocument>>();
        watcher->setFuture(promise->future());
        promise->start();
        jsonPool().start([promise, body] {
            promise->addResult(QJsonDocument::fromJson(body));
            promise->finish();
        });
    };
}

} // namespace

void NetworkRequest::getAsync(QObject* context, JsonCallback onSuccess, ErrorCallback onError) const
{
    executeAsync("GET", m_body, context, parsingJson(context, std::move(onSuccess)), std::move(onError), true);
}

void NetworkRequest::postAsync(QObject* context, JsonCallback onSuccess, ErrorCallback onError) const
{
    executeAsync("POST", m_body, context, parsingJson(context, std::move(onSuccess)), std::move(onError), true);
}

void NetworkRequest::jsonAsync(const QByteArray& verb, QObject* context, JsonCallback onSuccess,
                               ErrorCallback onError) const
{
    executeAsync(verb, m_body, context, parsingJson(context, std::move(onSuccess)), std::move(onError), true);
}

void NetworkRequest::getRawAsync(QObject* context, RawCallback onSuccess, ErrorCallback onError) const
{
    executeAsync("GET", QByteArray(), context, std::move(onSuccess), std::move(onError), false);
}

void NetworkRequest::executeAsync(const QByteArray& verb, const QByteArray& body, QObject* context,
                                  RawCallback onSuccess, ErrorCallback onError, bool jsonContentType) const
{
    sendAsync(Hop{m_url, verb, body, MaxRedirects}, context, std::move(onSuccess), std::move(onError),
              jsonContentType, std::source_location::current());
}

void NetworkRequest::sendAsync(const Hop& hop, QObject* context, RawCallback onSuccess, ErrorCallback onError,
                               bool jsonContentType, std::source_location where) const
{
    Utils::logRequestStarted(hop.url, where);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QNetworkReply* reply = send(build(hop, jsonContentType), hop.verb, hop.body);
    enforceLimits(reply);

    // Bound to the context: once it is gone, the connection goes with it and
    // nothing runs. Without one the reply itself keeps the handler alive.
    // The builder may be gone by then: the callback keeps a copy.
    QObject* receiver = context ? context : reply;
    QObject::connect(
        reply, &QNetworkReply::finished, receiver,
        [reply, self = *this, hop, context, clock, where, jsonContentType, onSuccess = std::move(onSuccess),
         onError = std::move(onError)] {
            Utils::logRequestCompleted(clock->elapsed(), hop.url, where);
            // The reply is scheduled for deletion before any callback: the
            // callbacks get all they need as arguments.
            std::optional<NetworkError> error;
            if (std::optional<Hop> next = self.redirectOf(reply, hop, error)) {
                reply->deleteLater();
                self.sendAsync(*next, context, onSuccess, onError, jsonContentType, where);
                return;
            }
            if (!error)
                error = failureOf(reply, self.replyCap());
            if (error) {
                reply->deleteLater();
                if (onError)
                    onError(*error);
                return;
            }
            const QByteArray body = reply->readAll();
            reply->deleteLater();
            if (onSuccess)
                onSuccess(body);
        });
}
