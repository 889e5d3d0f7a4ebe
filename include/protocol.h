#pragma once

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <cstdint>

// Proxy protocols a share link can name; the values are stable.
enum class Protocol : std::int32_t {
    Vless = 0,
    Vmess = 1,
    Shadowsocks = 2,
    Trojan = 3,
    Hysteria = 4,
    Hysteria2 = 5,
    Hy2 = 6,
    Unknown = 7,
};

// Turns one share link into one proxy-core outbound. On success it appends
// the outbound and its tag and returns true; on failure it leaves both lists
// as they were. `line` is the link as the subscription wrote it: the legacy
// Shadowsocks form cannot survive URL parsing, so it is read from there.
using ParserFunction = bool (*)(QUrl& link, QJsonArray& outbounds, QList<QString>& tags,
                                const QString& line);

bool parseVless(QUrl& link, QJsonArray& outbounds, QList<QString>& tags,
                const QString& line = QString());
bool parseSS(QUrl& link, QJsonArray& outbounds, QList<QString>& tags,
             const QString& line = QString());
bool parseHysteria(QUrl& link, QJsonArray& outbounds, QList<QString>& tags,
                   const QString& line = QString());
// Recognised but not supported: they refuse every link.
bool parseVmess(QUrl& link, QJsonArray& outbounds, QList<QString>& tags,
                const QString& line = QString());
bool parseTrojan(QUrl& link, QJsonArray& outbounds, QList<QString>& tags,
                 const QString& line = QString());

inline const QMap<QString, Protocol> SchemeToProtocol{
    {QStringLiteral("vless"), Protocol::Vless},
    {QStringLiteral("vmess"), Protocol::Vmess},
    {QStringLiteral("ss"), Protocol::Shadowsocks},
    {QStringLiteral("trojan"), Protocol::Trojan},
    {QStringLiteral("hysteria"), Protocol::Hysteria},
    {QStringLiteral("hysteria2"), Protocol::Hysteria2},
    {QStringLiteral("hy2"), Protocol::Hy2},
    {QString(), Protocol::Unknown},
};

inline const QMap<Protocol, ParserFunction> ProtocolToParser{
    {Protocol::Vless, &parseVless},
    {Protocol::Vmess, &parseVmess},
    {Protocol::Shadowsocks, &parseSS},
    {Protocol::Trojan, &parseTrojan},
    {Protocol::Hysteria, &parseHysteria},
    {Protocol::Hysteria2, &parseHysteria},
    {Protocol::Hy2, &parseHysteria},
    {Protocol::Unknown, nullptr},
};

inline const QMap<Protocol, QString> ProtocolName{
    {Protocol::Vless, QStringLiteral("Vless")},
    {Protocol::Vmess, QStringLiteral("Vmess")},
    {Protocol::Shadowsocks, QStringLiteral("Shadowsocks")},
    {Protocol::Trojan, QStringLiteral("Trojan")},
    {Protocol::Hysteria, QStringLiteral("Hysteria")},
    {Protocol::Hysteria2, QStringLiteral("Hysteria2")},
    {Protocol::Hy2, QStringLiteral("Hy2")},
    {Protocol::Unknown, QStringLiteral("Unknown")},
};
