#include "networkHandler.h"

#include "shell/utils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QTimer>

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
}

void NetworkHandler::makeManager()
{
    m_manager = new QNetworkAccessManager(this);
    if (m_proxy)
        m_manager->setProxy(*m_proxy);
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
                shared->m_manager = nullptr;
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
    return NetworkRequest(m_manager);
}

NetworkRequest::NetworkRequest(QNetworkAccessManager* manager) : m_manager(manager) {}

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

void NetworkRequest::applyHeaders(QNetworkRequest& request, bool carriesBody) const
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
    QNetworkRequest::RedirectPolicy policy = QNetworkRequest::ManualRedirectPolicy;
    if (m_followRedirects) {
        policy = request.hasRawHeader("Authorization") || carriesBody
            ? QNetworkRequest::SameOriginRedirectPolicy
            : QNetworkRequest::NoLessSafeRedirectPolicy;
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
}

QNetworkReply* NetworkRequest::send(const QNetworkRequest& request, const QByteArray& verb,
                                    const QByteArray& body) const
{
    if (verb == "GET")
        return body.isEmpty() ? m_manager->get(request)
                              : m_manager->sendCustomRequest(request, verb, body);
    if (verb == "PUT")
        return m_manager->put(request, body);
    if (verb == "POST")
        return m_manager->post(request, body);
    return m_manager->sendCustomRequest(request, verb, body);
}

namespace {

// Set on a reply ended for the size of its body.
constexpr char OversizedProperty[] = "nuvrelOversized";

// The error of a finished reply, none when it succeeded. A body over the cap
// fails the reply even when it came in whole before it could be cut short;
// either way that is no time-out.
std::optional<NetworkError> failureOf(QNetworkReply* reply, qint64 maxBodySize)
{
    if (reply->property(OversizedProperty).toBool() || reply->bytesAvailable() > maxBodySize) {
        return NetworkError(QNetworkReply::UnknownContentError,
                            QStringLiteral("The server's reply is too large"),
                            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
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
    // completion it triggers may run callbacks that wait on other requests.
    const qint64 limit = m_maxBodySize;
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

QNetworkReply* NetworkRequest::runBlocking(const QByteArray& verb, const QByteArray& body,
                                           bool jsonContentType, std::source_location where) const
{
    QNetworkRequest request(m_url);
    if (jsonContentType)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    applyHeaders(request, !body.isEmpty());

    Utils::logRequestStarted(m_url, where);
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* reply = send(request, verb, body);
    enforceLimits(reply);

    // Every event is dispatched meanwhile, so another blocking call can start
    // inside this wait; this one returns only after that one has.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::AllEvents);

    Utils::logRequestCompleted(clock.elapsed(), m_url, where);
    if (std::optional<NetworkError> error = failureOf(reply, m_maxBodySize)) {
        reply->deleteLater();
        throw *error;
    }
    return reply;
}

QNetworkReply* NetworkRequest::execute(const QByteArray& verb) const
{
    return runBlocking(verb, m_body, true, std::source_location::current());
}

QJsonDocument NetworkRequest::get() const
{
    QNetworkReply* reply = execute("GET");
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    return document;
}

QJsonDocument NetworkRequest::post() const
{
    QNetworkReply* reply = execute("POST");
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    return document;
}

bool NetworkRequest::put() const
{
    execute("PUT")->deleteLater();
    return true;
}

QByteArray NetworkRequest::getRaw() const
{
    QNetworkReply* reply = runBlocking("GET", QByteArray(), false, std::source_location::current());
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

namespace {

NetworkRequest::RawCallback parsingJson(NetworkRequest::JsonCallback onSuccess)
{
    if (!onSuccess)
        return {};
    return [onSuccess = std::move(onSuccess)](const QByteArray& body) {
        onSuccess(QJsonDocument::fromJson(body));
    };
}

} // namespace

void NetworkRequest::getAsync(QObject* context, JsonCallback onSuccess, ErrorCallback onError) const
{
    executeAsync("GET", context, parsingJson(std::move(onSuccess)), std::move(onError), true);
}

void NetworkRequest::postAsync(QObject* context, JsonCallback onSuccess, ErrorCallback onError) const
{
    executeAsync("POST", context, parsingJson(std::move(onSuccess)), std::move(onError), true);
}

void NetworkRequest::getRawAsync(QObject* context, RawCallback onSuccess, ErrorCallback onError) const
{
    executeAsync("GET", context, std::move(onSuccess), std::move(onError), false);
}

void NetworkRequest::executeAsync(const QByteArray& verb, QObject* context, RawCallback onSuccess,
                                  ErrorCallback onError, bool jsonContentType) const
{
    const std::source_location where = std::source_location::current();
    QNetworkRequest request(m_url);
    if (jsonContentType)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    applyHeaders(request, !m_body.isEmpty());

    Utils::logRequestStarted(m_url, where);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QNetworkReply* reply = send(request, verb, m_body);
    enforceLimits(reply);

    // Bound to the context: once it is gone, the connection goes with it and
    // nothing runs. Without one the reply itself keeps the handler alive.
    QObject* receiver = context ? context : reply;
    QObject::connect(
        reply, &QNetworkReply::finished, receiver,
        [reply, url = m_url, clock, where, limit = m_maxBodySize, onSuccess = std::move(onSuccess),
         onError = std::move(onError)] {
            Utils::logRequestCompleted(clock->elapsed(), url, where);
            // The reply is scheduled for deletion before any callback: the
            // callbacks get all they need as arguments.
            if (std::optional<NetworkError> error = failureOf(reply, limit)) {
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
