#pragma once

#include "engine/proxyCore.h"
#include "failureKit.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class service;

// The fake proxy core of the test tree and what it records.
namespace FakeCore {

inline constexpr char ControlApi[] = "127.0.0.1:9090";

QString executable();
// One of its FAKECORE_ settings for its next start (of this process's
// children); empty: unset. Other names are left alone.
void setEnvironment(const QString& name, const QString& value);

// A configuration it accepts: a selector "proxy" over the tags, and the
// control API at the address, guarded by the secret.
QJsonObject config(const QStringList& tags, const QString& secret,
                   const QString& controller = QLatin1String(ControlApi));
bool writeConfig(const QString& path, const QJsonObject& config);

// One selection it accepted, in the order received.
struct Selection
{
    qint64 timeMs = 0;
    QString name;
    QByteArray body;
};
QList<Selection> selections(const QString& recordFile);

// A start or stop of a core, waited for while the event loop runs.
ProxyCore::Outcome startNow(ProxyCore& core, const QString& configPath);
ProxyCore::Outcome stopNow(ProxyCore& core);
// Toggles the connection and waits until the toggle has settled: the
// connection went up or down, or the failure was told. False when it did
// not settle.
bool settleToggle(service& connection);

} // namespace FakeCore
