#pragma once

#include "appConstants.h"

#include <QHostAddress>
#include <QList>
#include <QLocale>
#include <QNetworkInterface>
#include <QSettings>
#include <QString>
#include <QVariant>

// Facts about the machine and the installation; each call computes anew.
namespace Platform {

inline constexpr char PlatformWord[] = "windows";
inline constexpr char FallbackAddress[] = "127.0.0.1";

// What publicIpAddress needs to know of one network interface.
struct InterfaceFacts
{
    bool up = false;
    bool running = false;
    bool loopback = false;
    QList<QHostAddress> addresses;
};

// The first IPv4 address of an interface that is up, running and not a
// loopback, in the order given; else the fallback address.
inline QString firstUsableIPv4(const QList<InterfaceFacts>& interfaces)
{
    for (const InterfaceFacts& facts : interfaces) {
        if (!facts.up || !facts.running || facts.loopback)
            continue;
        for (const QHostAddress& address : facts.addresses) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol)
                return address.toString();
        }
    }
    return QString::fromLatin1(FallbackAddress);
}

// Despite the name, an address of this machine: nothing asks the network.
inline QString publicIpAddress()
{
    QList<InterfaceFacts> interfaces;
    const auto all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : all) {
        InterfaceFacts facts;
        facts.up = iface.flags().testFlag(QNetworkInterface::IsUp);
        facts.running = iface.flags().testFlag(QNetworkInterface::IsRunning);
        facts.loopback = iface.flags().testFlag(QNetworkInterface::IsLoopBack);
        const auto entries = iface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries)
            facts.addresses.append(entry.ip());
        interfaces.append(facts);
    }
    return firstUsableIPv4(interfaces);
}

inline QString userAgent()
{
    return QStringLiteral("%1/%2 (%3)")
        .arg(QLatin1String(App::DisplayName), QLatin1String(App::Version),
             QLatin1String(PlatformWord));
}

// "zh-Hant" for Chinese of Taiwan, Hong Kong, Macao or in traditional script,
// "zh" for other Chinese, "en" for everything else.
inline QString languageForLocaleName(const QString& localeName)
{
    const QString name = QString(localeName).replace(QLatin1Char('_'), QLatin1Char('-')).toLower();
    if (!name.startsWith(QLatin1String("zh")))
        return QStringLiteral("en");
    for (const char* marker : {"tw", "hk", "mo", "hant"}) {
        if (name.contains(QLatin1String(marker)))
            return QStringLiteral("zh-Hant");
    }
    return QStringLiteral("zh");
}

// Whether the stored marker "languagePreferenceSaved" is set: true, 1, or
// the text "true" (in any letter case) or "1". The window reads it the same
// way, so both sides always settle on the same language.
inline bool isPreferenceMarked(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() == 1.0;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = value.toString().toLower();
        return text == QLatin1String("true") || text == QLatin1String("1");
    }
    default:
        return false;
    }
}

// The stored choice counts when the user made it explicitly or it is not
// English; otherwise the locale decides.
inline QString displayLanguage()
{
    QSettings settings = App::settings();
    settings.beginGroup(QStringLiteral("Language"));
    QString stored = settings.value(QStringLiteral("language")).toString();
    const bool preferenceSaved = isPreferenceMarked(settings.value(QStringLiteral("languagePreferenceSaved")));
    settings.endGroup();
    if (stored != QLatin1String("zh") && stored != QLatin1String("en")
        && stored != QLatin1String("zh-Hant"))
        stored.clear();
    if (!stored.isEmpty() && (preferenceSaved || stored != QLatin1String("en")))
        return stored;
    return languageForLocaleName(QLocale().name());
}

} // namespace Platform
