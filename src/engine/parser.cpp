#include "parser.h"

#include "engine/config.h"
#include "engine/jsonText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>
#include <optional>

// Share links arrive from a downloaded subscription: anything may be in them.
// A link the proxy core would refuse at start is refused here, because the
// core refuses the whole configuration for one bad outbound.

namespace {

constexpr qsizetype MaxLinkLength = 8192;

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The link as written (or, without the line, the URL's own text): of a sane
// length, no control characters or undecodable bytes, and every '%' the start
// of an escape that decodes to UTF-8.
bool isWellFormed(const QUrl& link, const QString& line)
{
    const QString text = line.isEmpty() ? link.toString(QUrl::FullyEncoded) : line;
    if (text.size() > MaxLinkLength)
        return false;
    // Escapes of ASCII bytes cannot break the UTF-8: only the others need the
    // decoded bytes checked.
    bool escapedHighByte = false;
    const auto* const chars = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = chars[i];
        if (c > 0x20 && c < 0x7f && c != u'%')
            continue; // the usual case
        if (c < 0x20 || c == 0x7f || c == QChar::ReplacementCharacter)
            return false;
        const bool pairedHigh = i + 1 < text.size() && QChar::isLowSurrogate(chars[i + 1]);
        const bool pairedLow = i > 0 && QChar::isHighSurrogate(chars[i - 1]);
        if (QChar::isHighSurrogate(c) ? !pairedHigh : QChar::isLowSurrogate(c) && !pairedLow)
            return false;
        if (c == u'%') {
            if (i + 2 >= text.size() || !isHexDigit(text.at(i + 1)) || !isHexDigit(text.at(i + 2)))
                return false;
            escapedHighByte = escapedHighByte || !(chars[i + 1] >= u'0' && chars[i + 1] <= u'7');
        }
    }
    return !escapedHighByte || QByteArray::fromPercentEncoding(text.toUtf8()).isValidUtf8();
}

// The node's name, or a drawn one. A name equal to a tag the configuration
// gives its own outbounds gets a suffix: "#proxy" would make the group list
// itself, "#direct" would replace the direct route and send the traffic
// outside the tunnel.
QString makeTag(const QUrl& link, const char* pattern)
{
    const QString fragment = link.fragment();
    if (fragment.isEmpty())
        return QString::fromLatin1(pattern).arg(QRandomGenerator::global()->generate());
    if (ReservedOutboundTags.contains(fragment))
        return fragment + QLatin1String(" (node)");
    return fragment;
}

// A host name as the core and the TLS handshake take it: international names
// in their ASCII (xn--) form. Nothing when the name has no such form.
std::optional<QString> asciiHost(const QString& host)
{
    const bool ascii =
        std::all_of(host.cbegin(), host.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii)
        return host;
    const QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(ace);
}

// The query split once: a key's first occurrence counts and an absent key
// reads as empty. Values are views into the query, escaped ones decoded, so
// they live as long as the Query.
class Query
{
    Q_DISABLE_COPY_MOVE(Query)

public:
    explicit Query(const QUrl& link) : m_query(link.query(QUrl::FullyEncoded))
    {
        m_items.reserve(8);
        QStringView rest(m_query);
        while (!rest.isEmpty()) {
            const qsizetype amp = rest.indexOf(u'&');
            const QStringView item = amp < 0 ? rest : rest.left(amp);
            rest = amp < 0 ? QStringView() : rest.mid(amp + 1);
            if (item.isEmpty())
                continue;
            const qsizetype equals = item.indexOf(u'=');
            const QStringView key = equals < 0 ? item : item.left(equals);
            const QStringView value = equals < 0 ? QStringView() : item.mid(equals + 1);
            if (!value.contains(u'%')) {
                m_items.append({key, value});
                continue;
            }
            // A QString's characters stay where they are when the list grows.
            m_decoded.append(QUrl::fromPercentEncoding(value.toLatin1()));
            m_items.append({key, m_decoded.last()});
        }
    }
    QStringView value(const char* key) const
    {
        const QLatin1StringView name(key);
        for (const auto& [itemKey, itemValue] : m_items) {
            if (itemKey == name)
                return itemValue;
        }
        return {};
    }

private:
    QString m_query;
    QStringList m_decoded;
    QList<std::pair<QStringView, QStringView>> m_items;
};

// User information with its escapes decoded: the pretty form keeps "%3A",
// "%25" or "%3D" as written, which would end up inside a password.
QString decodedUserInfo(const QUrl& link)
{
    return QUrl::fromPercentEncoding(link.userInfo(QUrl::FullyEncoded).toUtf8());
}

// On success the parsers hand over one outbound and its tag together.
bool append(QJsonArray& outbounds, QList<QString>& tags, JsonText& outbound, const QString& tag)
{
    const QJsonObject object = outbound.take();
    if (object.isEmpty())
        return false;
    outbounds.append(object);
    tags.append(tag);
    return true;
}

// ---- VLESS ----

bool isRealityPublicKey(QStringView key)
{
    // 32 bytes in unpadded URL-safe base64.
    if (key.size() != 43)
        return false;
    for (const QChar c : key) {
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')
            || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
        if (!ok)
            return false;
    }
    return true;
}

bool isRealityShortId(QStringView id)
{
    // Up to 8 bytes in hexadecimal; empty means none.
    if (id.size() > 16 || id.size() % 2 != 0)
        return false;
    for (const QChar c : id) {
        if (!isHexDigit(c))
            return false;
    }
    return true;
}

// uTLS fingerprints the core knows, in its spelling.
bool isKnownFingerprint(const QString& name)
{
    static const QStringList known{
        QStringLiteral("chrome"), QStringLiteral("firefox"), QStringLiteral("edge"),
        QStringLiteral("safari"), QStringLiteral("360"),     QStringLiteral("qq"),
        QStringLiteral("ios"),    QStringLiteral("android"), QStringLiteral("random"),
        QStringLiteral("randomized"),
    };
    return known.contains(name);
}

// The names of "alpn" trimmed; empty ones say nothing and are dropped.
QStringList alpnNames(QStringView value)
{
    QStringList names;
    const auto pieces = value.split(u',');
    for (const QStringView piece : pieces) {
        const QStringView name = piece.trimmed();
        if (!name.isEmpty())
            names.append(name.toString());
    }
    return names;
}

// The "transport" of a "type" the core knows; any other type gets none.
void writeVlessTransport(QStringView type, const Query& query, JsonText& outbound)
{
    const bool ws = type == u"ws";
    const bool http = type == u"http";
    const bool httpUpgrade = type == u"httpupgrade";
    const bool grpc = type == u"grpc";
    if (!ws && !http && !httpUpgrade && !grpc && type != u"quic")
        return;
    outbound.open("transport");
    if (ws || http || httpUpgrade) {
        const QStringView host = query.value("host");
        const QStringView path = query.value("path");
        if (!host.isEmpty() && ws)
            outbound.open("headers").text("Host", host).close();
        if (!host.isEmpty() && http)
            outbound.strings("host", {host.toString()});
        if (!host.isEmpty() && httpUpgrade)
            outbound.text("host", host);
        if (!path.isEmpty())
            outbound.text("path", path);
    } else if (grpc) {
        const QStringView serviceName = query.value("serviceName");
        if (!serviceName.isEmpty())
            outbound.text("service_name", serviceName);
    }
    outbound.text("type", type).close();
}

// ---- Shadowsocks ----

// Key length in bytes of the 2022 methods; 0 for the others the core knows.
const QMap<QString, int>& shadowsocksMethods()
{
    static const QMap<QString, int> methods{
        {QStringLiteral("2022-blake3-aes-128-gcm"), 16},
        {QStringLiteral("2022-blake3-aes-256-gcm"), 32},
        {QStringLiteral("2022-blake3-chacha20-poly1305"), 32},
        {QStringLiteral("none"), 0},
        {QStringLiteral("aes-128-gcm"), 0},
        {QStringLiteral("aes-192-gcm"), 0},
        {QStringLiteral("aes-256-gcm"), 0},
        {QStringLiteral("chacha20-ietf-poly1305"), 0},
        {QStringLiteral("xchacha20-ietf-poly1305"), 0},
        {QStringLiteral("aes-128-ctr"), 0},
        {QStringLiteral("aes-192-ctr"), 0},
        {QStringLiteral("aes-256-ctr"), 0},
        {QStringLiteral("aes-128-cfb"), 0},
        {QStringLiteral("aes-192-cfb"), 0},
        {QStringLiteral("aes-256-cfb"), 0},
        {QStringLiteral("rc4-md5"), 0},
        {QStringLiteral("chacha20-ietf"), 0},
        {QStringLiteral("xchacha20"), 0},
    };
    return methods;
}

// A 2022 password is one key, or several joined by ':', each in padded
// standard base64 of exactly the method's key length.
bool isShadowsocks2022Password(const QString& password, int keyLength)
{
    const auto keys = password.split(u':');
    for (const QString& key : keys) {
        const QByteArray encoded = key.toLatin1();
        const QByteArray decoded = QByteArray::fromBase64(encoded);
        if (decoded.size() != keyLength || decoded.toBase64() != encoded)
            return false;
    }
    return true;
}

bool isKnownShadowsocksPassword(const QString& method, const QString& password)
{
    const auto& methods = shadowsocksMethods();
    const auto found = methods.constFind(method);
    if (found == methods.constEnd())
        return false;
    return found.value() == 0 || isShadowsocks2022Password(password, found.value());
}

// Base64 in the standard or the URL-safe alphabet; characters outside both
// are skipped. Nothing when the bytes are not UTF-8 text.
std::optional<QString> decodeShadowsocksBase64(QString text)
{
    text.replace(u'-', u'+').replace(u'_', u'/');
    const QByteArray bytes = QByteArray::fromBase64(text.toUtf8());
    if (!bytes.isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

struct ShadowsocksServer
{
    QString method;
    QString password;
    QString server;
    int port = -1;
};

void splitMethodAndPassword(const QString& text, ShadowsocksServer& ss)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return;
    ss.method = text.left(colon);
    ss.password = text.mid(colon + 1);
}

// Legacy form: base64 of "method:password@server:port". The server and port
// after the last '@' and ':' replace those of the URL; a port that is not a
// number the core can take refuses the link.
bool readLegacyText(const QString& encoded, ShadowsocksServer& ss)
{
    const auto text = decodeShadowsocksBase64(encoded);
    if (!text)
        return false;
    const qsizetype at = text->lastIndexOf(u'@');
    if (at < 0)
        return true;
    splitMethodAndPassword(text->left(at), ss);
    const QString address = text->mid(at + 1);
    const qsizetype colon = address.lastIndexOf(u':');
    if (colon < 0)
        return true;
    const QString portText = address.mid(colon + 1);
    if (portText.isEmpty() || portText.size() > 5)
        return false;
    for (const QChar c : portText) {
        if (c < u'0' || c > u'9')
            return false;
    }
    const int port = portText.toInt();
    if (port > 65535)
        return false;
    ss.server = address.left(colon);
    ss.port = port;
    return true;
}

// The legacy text is taken from the link as written: URL parsing lower-cases
// or refuses it as a host name. What follows it (query, fragment) is parsed
// on its own.
bool readLegacyLine(const QString& line, ShadowsocksServer& ss, QUrl& rest)
{
    const qsizetype start = line.indexOf(QLatin1String("://"));
    if (start < 0 || line.left(start).compare(QLatin1String("ss"), Qt::CaseInsensitive) != 0)
        return false;
    qsizetype end = line.size();
    for (const char16_t delimiter : {u'?', u'#'}) {
        const qsizetype found = line.indexOf(QChar(delimiter), start + 3);
        if (found >= 0 && found < end)
            end = found;
    }
    const QString tail = line.mid(end);
    const qsizetype hash = tail.indexOf(u'#');
    const QString query = hash < 0 ? tail.mid(1) : tail.mid(1, hash - 1);
    rest = QUrl();
    if (tail.startsWith(u'?'))
        rest.setQuery(query);
    if (hash >= 0)
        rest.setFragment(tail.mid(hash + 1));
    const QString encoded = QUrl::fromPercentEncoding(line.mid(start + 3, end - start - 3).toUtf8());
    return readLegacyText(encoded, ss);
}

// ---- Hysteria2 ----

bool isKnownObfs(QStringView type, QStringView password)
{
    return type.isEmpty() || (type == u"salamander" && !password.isEmpty());
}

} // namespace

bool parseHandler(QUrl& link, QJsonArray& outbounds, QList<QString>& tags, const QString& scheme,
                  const QString& line)
{
    const Protocol protocol = SchemeToProtocol.value(scheme.toLower(), Protocol::Unknown);
    const ParserFunction parser = ProtocolToParser.value(protocol, nullptr);
    if (!parser)
        return false;
    return parser(link, outbounds, tags, line);
}

bool parseShareLine(const QString& line, QJsonArray& outbounds, QList<QString>& tags, QString* scheme)
{
    const QString trimmed = line.trimmed();
    const qsizetype separator = trimmed.indexOf(QLatin1String("://"));
    const QString found = separator < 0 ? QString() : trimmed.left(separator);
    if (scheme)
        *scheme = found;
    if (separator < 0)
        return false;
    QUrl link(trimmed, QUrl::TolerantMode);
    return parseHandler(link, outbounds, tags, found, trimmed);
}

bool parseVmess(QUrl&, QJsonArray&, QList<QString>&, const QString&)
{
    return false;
}

bool parseTrojan(QUrl&, QJsonArray&, QList<QString>&, const QString&)
{
    return false;
}

bool parseVless(QUrl& link, QJsonArray& outbounds, QList<QString>& tags, const QString& line)
{
    if (!link.isValid() || link.scheme() != u"vless" || !isWellFormed(link, line))
        return false;
    const std::optional<QString> server = asciiHost(link.host(QUrl::FullyDecoded));
    const int port = link.port(-1);
    if (port <= 0 || !server || server->isEmpty())
        return false;

    const Query query(link);
    const QStringView flow = query.value("flow");
    const QStringView security = query.value("security");
    const QStringView type = query.value("type");
    const bool reality = security == u"reality";
    const bool tls = reality || security == u"tls";
    const QString fingerprint = tls ? query.value("fp").toString().toLower() : QString();
    const QStringView publicKey = query.value("pbk");
    const QStringView shortId = query.value("sid");
    if (!flow.isEmpty() && (flow != u"xtls-rprx-vision" || !tls))
        return false;
    if (!fingerprint.isEmpty() && !isKnownFingerprint(fingerprint))
        return false;
    if (reality
        && (!isRealityPublicKey(publicKey) || !isRealityShortId(shortId) || fingerprint.isEmpty()))
        return false;
    // QUIC brings its own TLS: the core takes neither uTLS nor Reality on it.
    if (type == u"quic" && (!tls || reality || !fingerprint.isEmpty()))
        return false;
    std::optional<QString> sni;
    if (tls && !(sni = asciiHost(query.value("sni").toString())))
        return false;

    const QString tag = makeTag(link, "vless-%1");
    JsonText outbound;
    if (!flow.isEmpty())
        outbound.text("flow", flow);
    outbound.text("packet_encoding", u"xudp");
    outbound.text("server", *server);
    outbound.number("server_port", port);
    outbound.text("tag", tag);
    if (query.value("tfo") == u"1")
        outbound.isTrue("tcp_fast_open");
    if (tls) {
        outbound.open("tls");
        const QStringList alpn = alpnNames(query.value("alpn"));
        if (!alpn.isEmpty())
            outbound.strings("alpn", alpn);
        outbound.isTrue("enabled");
        if (reality) {
            outbound.open("reality").isTrue("enabled").text("public_key", publicKey);
            if (!shortId.isEmpty())
                outbound.text("short_id", shortId);
            outbound.close();
        }
        if (!sni->isEmpty())
            outbound.text("server_name", *sni);
        if (!fingerprint.isEmpty())
            outbound.open("utls").isTrue("enabled").text("fingerprint", fingerprint).close();
        outbound.close();
    }
    writeVlessTransport(type, query, outbound);
    outbound.text("type", u"vless");
    outbound.text("uuid", link.userName(QUrl::FullyDecoded));
    return append(outbounds, tags, outbound, tag);
}

bool parseSS(QUrl& link, QJsonArray& outbounds, QList<QString>& tags, const QString& line)
{
    // A legacy link may not parse as a URL at all; its line speaks for it.
    if (link.isValid() && link.scheme() != u"ss")
        return false;
    if (!isWellFormed(link, line))
        return false;

    ShadowsocksServer ss;
    QUrl rest = link;
    const QString userInfo = link.userInfo(QUrl::FullyEncoded);
    if (link.isValid()) {
        ss.server = link.host(QUrl::FullyDecoded);
        ss.port = link.port(-1);
    }
    if (link.isValid() && !userInfo.isEmpty() && !ss.server.isEmpty()) {
        // Base64 has no ':', so one in the decoded text means the plain form.
        const QString decoded = QUrl::fromPercentEncoding(userInfo.toUtf8());
        if (decoded.contains(u':')) {
            splitMethodAndPassword(decoded, ss);
        } else {
            const auto text = decodeShadowsocksBase64(decoded);
            if (!text)
                return false;
            splitMethodAndPassword(*text, ss);
        }
    } else if (!line.isEmpty()) {
        if (!readLegacyLine(line, ss, rest))
            return false;
    } else if (!link.isValid() || !readLegacyText(link.authority(), ss)) {
        return false;
    }

    const std::optional<QString> server = asciiHost(ss.server);
    if (!server || server->isEmpty() || ss.port <= 0)
        return false;
    if (ss.method.isEmpty() || ss.password.isEmpty())
        return false;
    const Query query(rest);
    const QStringView plugin = query.value("plugin");
    const qsizetype semicolon = plugin.indexOf(u';');
    const QStringView pluginName = semicolon < 0 ? plugin : plugin.left(semicolon);
    if (!isKnownShadowsocksPassword(ss.method, ss.password))
        return false;
    if (!pluginName.isEmpty() && pluginName != u"obfs-local" && pluginName != u"v2ray-plugin")
        return false;

    const QString tag = makeTag(rest, "ss-%1");
    JsonText outbound;
    outbound.text("method", ss.method);
    outbound.text("password", ss.password);
    if (!plugin.isEmpty()) {
        outbound.text("plugin", pluginName);
        if (semicolon >= 0)
            outbound.text("plugin_opts", plugin.mid(semicolon + 1));
    }
    outbound.text("server", *server);
    outbound.number("server_port", ss.port);
    outbound.text("tag", tag);
    outbound.text("type", u"shadowsocks");
    return append(outbounds, tags, outbound, tag);
}

bool parseHysteria(QUrl& link, QJsonArray& outbounds, QList<QString>& tags, const QString& line)
{
    if (!link.isValid())
        return false;
    const QString scheme = link.scheme();
    if (scheme != u"hysteria2" && scheme != u"hysteria" && scheme != u"hy2")
        return false;
    if (!isWellFormed(link, line))
        return false;
    const std::optional<QString> server = asciiHost(link.host(QUrl::FullyDecoded));
    const int port = link.port(-1);
    const QString password = decodedUserInfo(link);
    if (!server || server->isEmpty() || port <= 0 || password.isEmpty())
        return false;

    const Query query(link);
    const QStringView obfs = query.value("obfs");
    const QStringView obfsPassword = query.value("obfs-password");
    if (!isKnownObfs(obfs, obfsPassword))
        return false;
    const std::optional<QString> sni = asciiHost(query.value("sni").toString());
    if (!sni)
        return false;

    const QString tag = makeTag(link, "hysteria-%1");
    JsonText outbound;
    if (!obfs.isEmpty()) {
        outbound.open("obfs");
        if (!obfsPassword.isEmpty())
            outbound.text("password", obfsPassword);
        outbound.text("type", obfs).close();
    }
    outbound.text("password", password);
    outbound.text("server", *server);
    outbound.number("server_port", port);
    outbound.text("tag", tag);
    outbound.open("tls").isTrue("enabled");
    if (query.value("insecure") == u"1")
        outbound.isTrue("insecure");
    if (!sni->isEmpty())
        outbound.text("server_name", *sni);
    outbound.close();
    outbound.text("type", u"hysteria2");
    return append(outbounds, tags, outbound, tag);
}
