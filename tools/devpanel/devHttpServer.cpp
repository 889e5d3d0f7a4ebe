/*
 * Answers HTTP requests from a local client through a handler, with faults on demand such as
 * delays, stalls and cut bodies. incomingConnection() gives each accepted socket a Connection,
 * which gathers one request, gets a DevResponse from answerRequest() and sends it at once, later,
 * or when the server releases it. Held answers wait in the server as closures; after retire() new
 * ones go to a successor. Sockets belong to the server and each Connection to its socket, so
 * nothing else needs to delete them.
 */
#include "devHttpServer.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// A connection whose answer never comes.
constexpr char StalledProperty[] = "devStalled";

// Collects one request from a connection and answers it.
class Connection : public QObject
{
public:
    Connection(QTcpSocket* socket, DevHttpServer* server) : QObject(socket), m_socket(socket), m_server(server)
    {
        connect(socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void onReadyRead()
    {
        // One request is served per connection; whatever arrives after it is ignored.
        if (m_answered)
            return;
        m_buffer += m_socket->readAll();
        const qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // The blank line is looked for on every call, but the head is parsed once, or its headers
        // would be appended again with each piece of the body.
        if (!m_headersParsed && !parseHead(m_buffer.left(headerEnd))) {
            m_answered = true;
            m_socket->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            m_socket->disconnectFromHost();
            return;
        }
        const QByteArray body = m_buffer.mid(headerEnd + 4);
        // Without a Content-Length the expected size stays 0 and the request is complete at the
        // blank line.
        if (body.size() < m_contentLength)
            return;
        m_request.body = body.left(m_contentLength);
        // Set before the handler runs, so more input arriving in a nested event loop cannot start
        // a second answer.
        m_answered = true;
        // The server's socket owns this connection: it is there.
        answer(m_server->answerRequest(m_request));
    }

    bool parseHead(const QByteArray& head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        // Method, target and version are all required: "GET /path" alone is answered with 400.
        if (requestLine.size() < 3)
            return false;
        m_request.method = requestLine.at(0);
        const QUrl target(QString::fromLatin1(requestLine.at(1)));
        m_request.path = target.path();
        m_request.query = QUrlQuery(target);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            // Only the first colon separates, so "Host: localhost:8080" keeps its port in the
            // value. Lines without a name before the colon are skipped.
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            m_request.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                m_contentLength = value.toLongLong();
        }
        m_headersParsed = true;
        return true;
    }

    void answer(const DevResponse& response)
    {
        // Nothing is written and the socket stays open; the mark lets retire() find and cut it.
        if (response.stall) {
            m_socket->setProperty(StalledProperty, true);
            return;
        }
        // The answer may go out after the client has left. The closure therefore holds its own
        // copy of the response and a pointer that turns null with the socket, and never touches
        // this Connection, which dies with it.
        QPointer<QTcpSocket> socket = m_socket;
        auto send = [socket, response] {
            if (!socket)
                return;
            // Checked inside the closure, so a drop can be delayed or held like any other answer.
            if (response.dropConnection) {
                socket->abort();
                return;
            }
            QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
                + reasonPhrase(response.status) + "\r\n";
            if (!response.contentType.isEmpty())
                head += "Content-Type: " + response.contentType + "\r\n";
            for (const auto& [name, value] : response.headers)
                head += name + ": " + value + "\r\n";
            if (response.endless) {
                socket->setProperty(StalledProperty, true);
                head += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
                socket->write(head);
                // Another chunk whenever the last ones are on their way, until
                // the client goes.
                const QByteArray chunk = QByteArray::number(response.body.size(), 16) + "\r\n" + response.body + "\r\n";
                // Keeps about four chunks queued, so an endless body does not fill memory. A
                // 100-byte body makes a chunk of 106 bytes (size "64" in hex, two line ends, the
                // data), and writing pauses once 424 or more bytes are waiting.
                const auto more = [socket, chunk] {
                    while (socket && socket->bytesToWrite() < 4 * chunk.size())
                        socket->write(chunk);
                };
                QObject::connect(socket, &QIODevice::bytesWritten, socket, more);
                more();
                return;
            }
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            head += "Connection: close\r\n\r\n";
            socket->write(head);
            // Content-Length has already announced the whole body: with 100 bytes and cutAt 40 the
            // client gets 40 and then the close. 0 sends none of the body.
            if (response.cutAt >= 0) {
                socket->write(response.body.left(response.cutAt));
                socket->disconnectFromHost();
                return;
            }
            if (response.trickleMs <= 0) {
                socket->write(response.body);
                // Unlike abort(), this lets the bytes already queued go out before closing.
                socket->disconnectFromHost();
                return;
            }
            // One byte at a time, to keep a transfer alive past its timeout.
            auto* timer = new QTimer(socket);
            // Shared so that the position carries over between ticks. A 3-byte body at 100 ms
            // sends at about 100, 200 and 300 ms and closes at 400.
            auto offset = std::make_shared<qsizetype>(0);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, offset, body = response.body] {
                if (*offset >= body.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(body.mid((*offset)++, 1));
            });
            timer->start(response.trickleMs);
        };
        // Holding wins over delayMs: a released answer goes out without the delay, though
        // trickling still applies.
        if (response.held) {
            if (m_server)
                m_server->hold(send);
        }
        else if (response.delayMs > 0)
            QTimer::singleShot(response.delayMs, m_socket, send);
        else
            send();
    }

    QTcpSocket* m_socket;
    QPointer<DevHttpServer> m_server;
    QByteArray m_buffer;
    DevRequest m_request;
    qint64 m_contentLength = 0;
    bool m_headersParsed = false;
    bool m_answered = false;
};

} // namespace

QByteArray DevRequest::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Tells a header sent with an empty value from one not sent, for which header() gives the same
// empty result.
bool DevRequest::hasHeader(QByteArrayView name) const
{
    for (const auto& entry : headers) {
        if (QByteArrayView(entry.first).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QJsonObject DevRequest::jsonBody() const
{
    // Invalid JSON, or JSON that is not an object, yields an empty object and no error.
    return QJsonDocument::fromJson(body).object();
}

DevResponse DevResponse::json(const QJsonValue& value, int status)
{
    DevResponse response;
    response.status = status;
    // QJsonDocument takes only an object or an array, so any other value is wrapped in an array
    // and the brackets cut off: true becomes [true], then true.
    if (value.isObject())
        response.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        response.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else
        response.body = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    return response;
}

DevResponse DevResponse::envelope(const QString& msg, const QJsonValue& data, int status)
{
    QJsonObject object{{QStringLiteral("msg"), msg}};
    // Null is not undefined: it is sent as "data": null.
    if (!data.isUndefined())
        object.insert(QStringLiteral("data"), data);
    return json(object, status);
}

DevResponse DevResponse::success(const QJsonValue& data)
{
    return envelope(QStringLiteral("success"), data);
}

DevResponse DevResponse::text(const QByteArray& body, int status, const QByteArray& contentType)
{
    DevResponse response;
    response.status = status;
    response.body = body;
    response.contentType = contentType;
    return response;
}

DevResponse DevResponse::frontPage(int status)
{
    const QByteArray line = QByteArray::number(status) + ' ' + reasonPhrase(status);
    return text("<html><head><title>" + line + "</title></head><body><h1>" + line + "</h1></body></html>", status,
                "text/html");
}

DevResponse DevResponse::frontJson(int status, bool coded)
{
    QJsonObject body{{QStringLiteral("message"), QString::fromLatin1(reasonPhrase(status))}};
    // Status 403 gives {"message": "Forbidden"}, and with coded also "code": 403.
    if (coded)
        body.insert(QStringLiteral("code"), status);
    return json(body, status);
}

DevHttpServer::DevHttpServer(Handler handler, QObject* parent)
    : QTcpServer(parent), m_handler(std::move(handler))
{
}

bool DevHttpServer::listenLocal(quint16 port)
{
    // Port 0 lets the system pick a free one, so baseUrl() is meaningful only after this has
    // succeeded.
    return listen(QHostAddress::LocalHost, port);
}

QString DevHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(serverPort());
}

void DevHttpServer::setSslConfiguration(const QSslConfiguration& configuration)
{
    // Affects connections accepted from now on; those already open keep their kind.
    m_ssl = configuration;
    m_tls = true;
}

void DevHttpServer::incomingConnection(qintptr socketDescriptor)
{
    QTcpSocket* socket = nullptr;
    if (m_tls) {
        auto* ssl = new QSslSocket(this);
        if (!ssl->setSocketDescriptor(socketDescriptor)) {
            delete ssl;
            return;
        }
        // The certificate and key must be in place before the handshake starts below.
        ssl->setSslConfiguration(m_ssl);
        // A client that refuses the certificate ends the handshake without a
        // clean disconnect: drop the socket then as well.
        connect(ssl, &QAbstractSocket::errorOccurred, ssl, &QObject::deleteLater);
        ssl->startServerEncryption();
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(socketDescriptor)) {
            delete socket;
            return;
        }
    }
    new Connection(socket, this);
}

DevResponse DevHttpServer::answerRequest(const DevRequest& request)
{
    return m_handler(request);
}

void DevHttpServer::hold(std::function<void()> send)
{
    // Connections taken before retire() still call this server, which passes their later held
    // answers on.
    if (m_holdElsewhere)
        m_holdElsewhere(std::move(send));
    else
        m_held.append(std::move(send));
}

void DevHttpServer::retire(Handler successor, std::function<void(std::function<void()>)> holdThere)
{
    // Each round accepts waiting connections through incomingConnection(), until none is left.
    // Closing the listener first would cut off clients still in the system's queue.
    while (isListening() && waitForNewConnection(0)) {
    }
    close();
    // Comes before the search for marked sockets, so an endless answer released here is marked in
    // time to be cut as well.
    releaseHeld();
    m_handler = std::move(successor);
    m_holdElsewhere = std::move(holdThere);
    for (QTcpSocket* socket : findChildren<QTcpSocket*>()) {
        // abort() leads to deleteLater, not to immediate deletion, so the remaining pointers in
        // the list stay valid.
        if (socket->property(StalledProperty).toBool())
            socket->abort();
    }
}

void DevHttpServer::releaseHeld()
{
    // The list is emptied first, so an answer held while these go out waits for the next release
    // and does not disturb the loop.
    const QList<std::function<void()>> held = std::exchange(m_held, {});
    for (const auto& send : held)
        send();
}

bool DevHttpServer::releaseFirstHeld()
{
    if (m_held.isEmpty())
        return false;
    // An answer whose client has gone still counts as released: its closure does nothing and the
    // result is true.
    const std::function<void()> send = m_held.takeFirst();
    send();
    return true;
}
