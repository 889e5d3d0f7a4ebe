#pragma once

#include "devHttpServer.h"
#include "network/networkHandler.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QTest>

#include <optional>

// Lets tests put stand-in replies in their data tables.
Q_DECLARE_METATYPE(DevResponse)

// Helpers shared by the HTTP-layer tests.
namespace NetTest {

inline NetworkRequest request(const QUrl& url)
{
    return NetworkHandler::getDirectInstance()->request().url(url);
}

// A successful envelope held until the test releases it.
inline DevResponse held(const QJsonValue& data)
{
    DevResponse response = DevResponse::success(data);
    response.held = true;
    return response;
}

inline QString requestLogPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("log.txt"));
}

inline QStringList requestLogLines()
{
    QFile file(requestLogPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

inline void clearRequestLog()
{
    QFile::remove(requestLogPath());
}

// A port on 127.0.0.1 that nothing listens on: connections are refused.
inline quint16 closedLocalPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// What the callbacks of asynchronous requests received. The callbacks are
// bound to context(), which goes with the outcome, so a request still in
// flight when a test ends cannot call into a dead outcome.
class Outcome
{
public:
    NetworkRequest::JsonCallback onJson()
    {
        return [this](const QJsonDocument& document) {
            ++successes;
            this->document = document;
        };
    }
    NetworkRequest::RawCallback onRaw()
    {
        return [this](const QByteArray& body) {
            ++successes;
            raw = body;
        };
    }
    NetworkRequest::ErrorCallback onError()
    {
        return [this](const NetworkError& failure) {
            ++failures;
            error = failure;
        };
    }

    QObject* context() { return &m_context; }
    int calls() const { return successes + failures; }
    bool wait(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([this] { return calls() > 0; }, timeoutMs);
    }

    // Sends the request with the verb, its reply read as JSON (an empty verb:
    // a plain GET whose body is taken as is), and waits for its callback:
    // false when none ran in time. One outcome serves requests sent one
    // after another; it holds what the last one received.
    bool send(const NetworkRequest& request, const QByteArray& verb = {}, int timeoutMs = 10000)
    {
        document = {};
        raw.clear();
        error.reset();
        const int before = calls();
        if (verb.isEmpty())
            request.getRawAsync(context(), onRaw(), onError());
        else if (verb == "GET")
            request.getAsync(context(), onJson(), onError());
        else if (verb == "POST")
            request.postAsync(context(), onJson(), onError());
        else
            request.jsonAsync(verb, context(), onJson(), onError());
        return QTest::qWaitFor([this, before] { return calls() > before; }, timeoutMs);
    }
    // The last failure's message, for a check's description.
    QString failure() const { return error ? error->message() : QString(); }

    int successes = 0;
    int failures = 0;
    QJsonDocument document;
    QByteArray raw;
    std::optional<NetworkError> error;

private:
    QObject m_context;
};

} // namespace NetTest
