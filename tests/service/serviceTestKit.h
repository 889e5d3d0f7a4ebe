#pragma once

#include "engine/service.h"
#include "engine/subscription.h"
#include "shell/secretSeal.h"
#include "shell/utils.h"
#include "signalRecorder.h"
#include "storeKit.h"
#include "testUtils.h"
#include "window/connectionLinks.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>

// Subscriptions as the store keeps them after a download.
namespace ServiceTestKit {

inline const QString SecretPattern = QStringLiteral("^[0-9a-f]{64}$");

inline QString configPath()
{
    return QDir(ensureAppDataDir()).filePath(QStringLiteral("config.json"));
}

inline QByteArray readConfigFile()
{
    QFile file(configPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The control-API secret the configuration on disk carries.
inline QString configSecret()
{
    return QJsonDocument::fromJson(readConfigFile())
        .object()
        .value(QLatin1String("experimental"))
        .toObject()
        .value(QLatin1String("clash_api"))
        .toObject()
        .value(QLatin1String("secret"))
        .toString();
}

inline QString storedSecretValue()
{
    return appSettings().value(QStringLiteral("Service/clashSecret")).toString();
}

inline QByteArray subscriptionBody(const QStringList& links)
{
    return links.join(QLatin1Char('\n')).toUtf8().toBase64();
}

// Stores a subscription of Shadowsocks nodes with these tags; the name it is
// stored under.
inline QString storeSubscription(const QString& token, const QStringList& tags)
{
    QStringList links;
    for (const QString& tag : tags)
        links.append(QStringLiteral("ss://YWVzLTEyOC1nY206dGVzdA@127.0.0.1:8388#") + tag);
    const QUrl url(QStringLiteral("https://panel.example/api/subscribe?token=") + token);
    if (!StoreKit::storeBody(url, subscriptionBody(links)))
        return {};
    return url.toString();
}

// The connection's signals in order, but busyChanged, which brackets every
// start and stop of the core.
inline QStringList connectionSignals(const SignalRecorder& recorder)
{
    QStringList names = recorder.names();
    names.removeAll(QStringLiteral("busyChanged"));
    return names;
}

} // namespace ServiceTestKit
