#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

#include <functional>

// One HTTP request as the stand-in received it.
struct DevRequest
{
    QByteArray method;
    QString path; // decoded
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers; // as received, in order
    QByteArray body;

    // First value of a header, the name matched without regard to case.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    QJsonObject jsonBody() const;
};

// What the stand-in answers; delay, stall and drop let tests shape faults.
struct DevResponse
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;           // answer this much later
    int trickleMs = 0;         // send the body one byte per interval
    bool stall = false;        // never answer
    bool held = false;         // answer once the server releases its held answers
    bool dropConnection = false; // close without answering
    qsizetype cutAt = -1;      // announce the whole body, send this many bytes, close
    bool endless = false;      // a chunked body that never ends: the body, again and again

    static DevResponse json(const QJsonValue& value, int status = 200);
    // The panel's envelope: {"msg": ..., "data": ...}; data left out when undefined.
    static DevResponse envelope(const QString& msg, const QJsonValue& data = QJsonValue::Undefined,
                                int status = 200);
    static DevResponse success(const QJsonValue& data = QJsonValue::Undefined);
    static DevResponse text(const QByteArray& body, int status = 200,
                            const QByteArray& contentType = "text/plain; charset=utf-8");
    // A front's own answer in the panel's place (a proxy's, a gateway's),
    // never the panel's envelope: its HTML page, or its JSON such as
    // {"message": "Forbidden"}, or a gateway's that carries the status as
    // its "code" too.
    static DevResponse frontPage(int status);
    static DevResponse frontJson(int status, bool coded = false);
};

// A small HTTP/1.1 server on 127.0.0.1: one request per connection, answered
// by the handler, then closed. Serves HTTPS when given a TLS configuration.
class DevHttpServer : public QTcpServer
{
    Q_OBJECT
public:
    using Handler = std::function<DevResponse(const DevRequest&)>;

    explicit DevHttpServer(Handler handler, QObject* parent = nullptr);

    bool listenLocal(quint16 port = 0);
    QString baseUrl() const;
    void setSslConfiguration(const QSslConfiguration& configuration);
    // Sends the answers held so far (DevResponse::held), in their order.
    void releaseHeld();
    // Sends the oldest answer held; false when none is.
    bool releaseFirstHeld();
    // Answers held and not yet released (their connections may have gone).
    int heldCount() const { return int(m_held.size()); }
    // For a connection: an answer to send once released.
    void hold(std::function<void()> send);
    // The answer of the server's handler to a request.
    DevResponse answerRequest(const DevRequest& request);
    // Gives the port up to a successor: the connections the system has
    // queued are taken in, every request taken is answered (held ones at
    // once), those whose answer never comes are cut, and what is asked later
    // on a connection still open (one the client opened ahead) is answered,
    // and held, by the successor.
    void retire(Handler successor, std::function<void(std::function<void()>)> holdThere);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    Handler m_handler;
    QList<std::function<void()>> m_held;
    std::function<void(std::function<void()>)> m_holdElsewhere;
    QSslConfiguration m_ssl;
    bool m_tls = false;
};
