#pragma once

#include "networkError.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QMap>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <initializer_list>
#include <optional>
#include <source_location>
#include <utility>

class NetworkRequest;

// Owner of the process's network access managers; every HTTP request of
// the native code starts from getDirectInstance()->request(). Reads share
// one manager and its kept-alive connections; requests that change
// something go through a second one whose connections close once idle, so
// each goes out on a fresh connection, never on one the server may have
// closed meanwhile (which Qt would only mend by sending it again). The
// shared handlers live until exit, their managers as long as the
// application object.
class NetworkHandler : public QObject
{
    Q_OBJECT
public:
    explicit NetworkHandler(QObject* parent = nullptr);
    // Same, with the manager going through a SOCKS5 proxy when proxyUrl is set.
    NetworkHandler(const QString& proxyUrl, QObject* parent);
    ~NetworkHandler() override;

    static NetworkHandler* getDirectInstance();
    static NetworkHandler* getProxyInstance();
    static void setProxyUrl(const QString& proxyUrl);

    NetworkRequest request();

private:
    void makeManager();
    bool endManagerWithApplication();

    QNetworkAccessManager* m_manager = nullptr;
    QNetworkAccessManager* m_changeManager = nullptr;
    std::optional<QNetworkProxy> m_proxy;

    static QString s_proxyUrl;
    static QList<NetworkHandler*> s_endingWithApplication;
};

// Collects one request's URL, body, headers and limits, then runs it once,
// with callbacks. A request that changes something (any verb but GET) goes
// out at most once: its error tells whether the server may have acted on it
// (NetworkError::outcomeUnknown). A builder is a temporary: every executor
// copies what it needs, so the builder may go as soon as the call returns.
class NetworkRequest
{
public:
    using RawCallback = std::function<void(QByteArray)>;
    using JsonCallback = std::function<void(QJsonDocument)>;
    using ErrorCallback = std::function<void(NetworkError)>;

    // Largest reply body taken: the largest subscription many times over.
    static constexpr qint64 DefaultMaxBodySize = 32 * 1024 * 1024;
    // The time limit of a request that sets none, in milliseconds.
    static constexpr int DefaultTimeoutMs = 30000;

    // Requests that change something go through changeManager when given.
    explicit NetworkRequest(QNetworkAccessManager* manager, QNetworkAccessManager* changeManager = nullptr);

    NetworkRequest& url(const QUrl& url);
    NetworkRequest& body(const QByteArray& body);
    // Sent as "Authorization: Bearer <token>" unless the header map names
    // "Authorization" itself.
    NetworkRequest& authToken(const QString& token);
    NetworkRequest& header(const QByteArray& name, const QByteArray& value);
    NetworkRequest& headers(std::initializer_list<std::pair<QByteArray, QByteArray>> headers);
    NetworkRequest& followRedirects(bool follow);
    // Transfer timeout in milliseconds: the longest the transfer may stall,
    // and also the longest the whole request may take.
    NetworkRequest& timeout(int milliseconds);
    // A reply whose body grows past this many bytes ends as a failure; a
    // panel endpoint's own cap (ApiEndpoints::maxReplyBytes) applies anyway.
    NetworkRequest& maxBodySize(qint64 bytes);

    // Exactly one of the callbacks runs, unless the context object is
    // destroyed first: then neither does. Empty callbacks are skipped.
    void getAsync(QObject* context, JsonCallback onSuccess, ErrorCallback onError) const;
    void postAsync(QObject* context, JsonCallback onSuccess, ErrorCallback onError) const;
    // A plain GET without content type or body; hands on the body as is.
    void getRawAsync(QObject* context, RawCallback onSuccess, ErrorCallback onError) const;
    // Any verb, with a JSON body and reply.
    void jsonAsync(const QByteArray& verb, QObject* context, JsonCallback onSuccess, ErrorCallback onError) const;

private:
    // One request on the way of a call, which a redirect may change.
    struct Hop
    {
        QUrl url;
        QByteArray verb;
        QByteArray body;
        int redirectsLeft = 0;
    };
    // As many as Qt follows for reads.
    static constexpr int MaxRedirects = 50;

    void applyHeaders(QNetworkRequest& request, bool carriesBody, bool changes) const;
    QNetworkRequest build(const Hop& hop, bool jsonContentType) const;
    std::optional<Hop> redirectOf(QNetworkReply* reply, const Hop& hop, std::optional<NetworkError>& refused) const;
    void sendAsync(const Hop& hop, QObject* context, RawCallback onSuccess, ErrorCallback onError,
                   bool jsonContentType, std::source_location where) const;
    QNetworkReply* send(const QNetworkRequest& request, const QByteArray& verb,
                        const QByteArray& body) const;
    void enforceLimits(QNetworkReply* reply) const;
    // The most bytes of a reply taken: the caller's bound or the endpoint's.
    qint64 replyCap() const;
    void executeAsync(const QByteArray& verb, const QByteArray& body, QObject* context, RawCallback onSuccess,
                      ErrorCallback onError, bool jsonContentType) const;

    QNetworkAccessManager* m_manager;
    QNetworkAccessManager* m_changeManager;
    QUrl m_url;
    QByteArray m_body;
    QString m_authToken;
    QMap<QByteArray, QByteArray> m_headers;
    bool m_followRedirects = true;
    int m_timeout = DefaultTimeoutMs;
    qint64 m_maxBodySize = DefaultMaxBodySize;
};
