#include "networkHandler.h"

#include "shell/utils.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkProxy>

#include <memory>

QString NetworkHandler::s_proxyUrl;

NetworkHandler::NetworkHandler(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
}

NetworkHandler::NetworkHandler(const QString& proxyUrl, QObject* parent) : NetworkHandler(parent)
{
    if (proxyUrl.isEmpty())
        return;
    const QUrl url(proxyUrl);
    m_manager->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, url.host(),
                                      quint16(url.port(8080)),
                                      url.userName(QUrl::FullyDecoded),
                                      url.password(QUrl::FullyDecoded)));
}

NetworkHandler::~NetworkHandler()
{
    delete m_manager;
}

NetworkHandler* NetworkHandler::getDirectInstance()
{
    static NetworkHandler instance;
    return &instance;
}

NetworkHandler* NetworkHandler::getProxyInstance()
{
    static NetworkHandler instance(s_proxyUrl, nullptr);
    return &instance;
}

void NetworkHandler::setProxyUrl(const QString& proxyUrl)
{
    s_proxyUrl = proxyUrl;
}

NetworkRequest NetworkHandler::request()
{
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

void NetworkRequest::applyHeaders(QNetworkRequest& request) const
{
    request.setTransferTimeout(m_timeout);
    if (!m_authToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_authToken.toUtf8());
    // In ascending byte order of the names; a later raw header replaces an
    // earlier one of the same name, the bearer and the JSON type included.
    for (auto it = m_headers.constBegin(); it != m_headers.constEnd(); ++it)
        request.setRawHeader(it.key(), it.value());

    // The manager would follow redirects by default, so "off" has to be said.
    // Qt carries raw headers along to whatever host a redirect names: a
    // request with credentials only follows redirects within its own origin.
    QNetworkRequest::RedirectPolicy policy = QNetworkRequest::ManualRedirectPolicy;
    if (m_followRedirects) {
        policy = request.hasRawHeader("Authorization") ? QNetworkRequest::SameOriginRedirectPolicy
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

QNetworkReply* NetworkRequest::runBlocking(const QByteArray& verb, const QByteArray& body,
                                           bool jsonContentType, std::source_location where) const
{
    QNetworkRequest request(m_url);
    if (jsonContentType)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    applyHeaders(request);

    Utils::logRequestStarted(m_url, where);
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* reply = send(request, verb, body);

    // Every event is dispatched meanwhile, so another blocking call can start
    // inside this wait; this one returns only after that one has.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::AllEvents);

    Utils::logRequestCompleted(clock.elapsed(), m_url, where);
    if (reply->error() != QNetworkReply::NoError) {
        NetworkError error(reply);
        reply->deleteLater();
        throw error;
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
    applyHeaders(request);

    Utils::logRequestStarted(m_url, where);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QNetworkReply* reply = send(request, verb, m_body);

    // Bound to the context: once it is gone, the connection goes with it and
    // nothing runs. Without one the reply itself keeps the handler alive.
    QObject* receiver = context ? context : reply;
    QObject::connect(
        reply, &QNetworkReply::finished, receiver,
        [reply, url = m_url, clock, where, onSuccess = std::move(onSuccess),
         onError = std::move(onError)] {
            Utils::logRequestCompleted(clock->elapsed(), url, where);
            // The reply is scheduled for deletion before any callback: the
            // callbacks get all they need as arguments.
            if (reply->error() != QNetworkReply::NoError) {
                const NetworkError error(reply);
                reply->deleteLater();
                if (onError)
                    onError(error);
                return;
            }
            const QByteArray body = reply->readAll();
            reply->deleteLater();
            if (onSuccess)
                onSuccess(body);
        });
}
