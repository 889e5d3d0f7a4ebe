/*
 * Drives a fake proxy core from the tests: builds and writes its JSON configuration, sets the
 * environment it will start with, and reads back the selections it recorded. Starts, stops and
 * toggles are asynchronous, so they are turned into blocking calls that spin the event loop until
 * an answer comes or CoreCallBoundMs passes. Settings have to be in place before the start, since
 * a child process gets its environment when it is launched.
 */
#include "fakeCoreSupport.h"

#include "engine/proxyCore.h"
#include "engine/service.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <optional>

QString FakeCore::executable()
{
    return QStringLiteral(NUVREL_FAKECORE_EXECUTABLE);
}

void FakeCore::setEnvironment(const QString& name, const QString& value)
{
    if (!name.startsWith(QLatin1String("FAKECORE_")))
        return;
    // The variable stays in this process, and so reaches later starts too, until it is cleared
    // with an empty value.
    if (value.isEmpty())
        qunsetenv(name.toLatin1().constData());
    else
        qputenv(name.toLatin1().constData(), value.toUtf8());
}

QJsonObject FakeCore::config(const QStringList& tags, const QString& secret, const QString& controller)
{
    QJsonArray outbounds;
    for (const QString& tag : tags)
        outbounds.append(QJsonObject{{QStringLiteral("tag"), tag}, {QStringLiteral("type"), QStringLiteral("direct")}});
    // Tags "a" and "b" give three outbounds: direct "a", direct "b", then the selector "proxy"
    // listing both.
    outbounds.append(QJsonObject{{QStringLiteral("outbounds"), QJsonArray::fromStringList(tags)},
                                 {QStringLiteral("tag"), QStringLiteral("proxy")},
                                 {QStringLiteral("type"), QStringLiteral("selector")}});
    const QJsonObject clashApi{{QStringLiteral("external_controller"), controller},
                               {QStringLiteral("secret"), secret}};
    return {{QStringLiteral("experimental"), QJsonObject{{QStringLiteral("clash_api"), clashApi}}},
            {QStringLiteral("outbounds"), outbounds}};
}

bool FakeCore::writeConfig(const QString& path, const QJsonObject& config)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(QJsonDocument(config).toJson(QJsonDocument::Compact)) >= 0;
}

QList<FakeCore::Selection> FakeCore::selections(const QString& recordFile)
{
    QList<Selection> result;
    QFile file(recordFile);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    // The piece after a final newline is empty and parses to an empty object, so it is skipped
    // below, as is any line that is not a JSON object.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.isEmpty())
            continue;
        result.append({object.value(QLatin1String("time")).toInteger(),
                       object.value(QLatin1String("name")).toString(),
                       object.value(QLatin1String("body")).toString().toUtf8()});
    }
    return result;
}

namespace {

// Long enough for a core that is stopped after its grace time, and killed
// after another.
constexpr int CoreCallBoundMs = 60000;

ProxyCore::Outcome waitFor(const std::function<void(ProxyCore::Done)>& call)
{
    std::optional<ProxyCore::Outcome> outcome;
    call([&outcome](const ProxyCore::Outcome& ended) { outcome = ended; });
    // An answer given during the call itself is already in outcome, so the wait ends at once.
    if (!QTest::qWaitFor([&outcome] { return outcome.has_value(); }, CoreCallBoundMs))
        return {Failure(Failure::Code::Unknown), QStringLiteral("(no answer)")};
    return *outcome;
}

} // namespace

ProxyCore::Outcome FakeCore::startNow(ProxyCore& core, const QString& configPath)
{
    return waitFor([&](ProxyCore::Done done) { core.start(configPath, std::move(done)); });
}

ProxyCore::Outcome FakeCore::stopNow(ProxyCore& core)
{
    return waitFor([&](ProxyCore::Done done) { core.stop(std::move(done)); });
}

bool FakeCore::settleToggle(service& connection)
{
    // Both spies must exist before the toggle, or a signal emitted within ToggleConnection() would
    // be missed.
    QSignalSpy changed(&connection, &service::isConnectedChanged);
    QSignalSpy failed(&connection, &service::connectionFailed);
    connection.ToggleConnection();
    return QTest::qWaitFor([&] { return !changed.isEmpty() || !failed.isEmpty(); }, CoreCallBoundMs);
}
