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

// What the callbacks of one asynchronous request received. The callbacks are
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

    int successes = 0;
    int failures = 0;
    QJsonDocument document;
    QByteArray raw;
    std::optional<NetworkError> error;

private:
    QObject m_context;
};

} // namespace NetTest
