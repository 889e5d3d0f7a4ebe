#include "parser.h"

#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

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
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::ReplacementCharacter)
            return false;
        if (c.isHighSurrogate() ? !(i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                                : c.isLowSurrogate() && !(i > 0 && text.at(i - 1).isHighSurrogate()))
            return false;
        if (c == u'%') {
            if (i + 2 >= text.size() || !isHexDigit(text.at(i + 1)) || !isHexDigit(text.at(i + 2)))
                return false;
            escaped = true;
        }
    }
    return !escaped || QByteArray::fromPercentEncoding(text.toUtf8()).isValidUtf8();
}

QString makeTag(const QUrl& link, const char* pattern)
{
    const QString fragment = link.fragment();
    if (!fragment.isEmpty())
        return fragment;
    return QString::fromLatin1(pattern).arg(QRandomGenerator::global()->generate());
}

class Query
{
public:
    explicit Query(const QUrl& link) : query(link) {}
    QString value(const char* key) const
    {
        return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    }

private:
    QUrlQuery query;
};

// User information with its escapes decoded: the pretty form keeps "%3A",
// "%25" or "%3D" as written, which would end up inside a password.
QString decodedUserInfo(const QUrl& link)
{
    return QUrl::fromPercentEncoding(link.userInfo(QUrl::FullyEncoded).toUtf8());
}

void append(QJsonArray& outbounds, QList<QString>& tags, const QJsonObject& outbound,
            const QString& tag)
{
    outbounds.append(outbound);
    tags.append(tag);
}

// ---- VLESS ----

bool isRealityPublicKey(const QString& key)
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

bool isRealityShortId(const QString& id)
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

QJsonObject vlessTransport(const QString& type, const Query& query)
{
    const bool ws = type == u"ws";
    const bool http = type == u"http";
    const bool httpUpgrade = type == u"httpupgrade";
    const bool grpc = type == u"grpc";
    if (!ws && !http && !httpUpgrade && !grpc && type != u"quic")
        return {};
    QJsonObject transport;
    if (ws || http || httpUpgrade) {
        const QString host = query.value("host");
        const QString path = query.value("path");
        if (!host.isEmpty() && ws)
            transport.insert(QLatin1String("headers"), QJsonObject{{QStringLiteral("Host"), host}});
        if (!host.isEmpty() && http)
            transport.insert(QLatin1String("host"), QJsonArray{host});
        if (!host.isEmpty() && httpUpgrade)
            transport.insert(QLatin1String("host"), host);
        if (!path.isEmpty())
            transport.insert(QLatin1String("path"), path);
    } else if (grpc) {
        const QString serviceName = query.value("serviceName");
        if (!serviceName.isEmpty())
            transport.insert(QLatin1String("service_name"), serviceName);
    }
    transport.insert(QLatin1String("type"), type);
    return transport;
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

bool isKnownObfs(const QString& type, const QString& password)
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
    const QString server = link.host(QUrl::FullyDecoded);
    const int port = link.port(-1);
    if (port == -1 || server.isEmpty())
        return false;

    const Query query(link);
    const QString flow = query.value("flow");
    const QString security = query.value("security");
    const QString fingerprint = query.value("fp");
    const QString publicKey = query.value("pbk");
    const QString shortId = query.value("sid");
    const bool reality = security == u"reality";
    if (!flow.isEmpty() && flow != u"xtls-rprx-vision")
        return false;
    if (reality
        && (!isRealityPublicKey(publicKey) || !isRealityShortId(shortId) || fingerprint.isEmpty()))
        return false;

    const QString tag = makeTag(link, "vless-%1");
    // Members are set in the order the document writes them: it is cheaper.
    QJsonObject outbound;
    if (!flow.isEmpty())
        outbound.insert(QLatin1String("flow"), flow);
    outbound.insert(QLatin1String("packet_encoding"), QLatin1String("xudp"));
    outbound.insert(QLatin1String("server"), server);
    outbound.insert(QLatin1String("server_port"), port);
    outbound.insert(QLatin1String("tag"), tag);
    if (query.value("tfo") == u"1")
        outbound.insert(QLatin1String("tcp_fast_open"), true);
    if (security == u"tls" || reality) {
        QJsonObject tls;
        const QString alpn = query.value("alpn");
        const QString sni = query.value("sni");
        if (!alpn.isEmpty())
            tls.insert(QLatin1String("alpn"), QJsonArray::fromStringList(alpn.split(u',')));
        tls.insert(QLatin1String("enabled"), true);
        if (reality) {
            QJsonObject realityObject;
            realityObject.insert(QLatin1String("enabled"), true);
            realityObject.insert(QLatin1String("public_key"), publicKey);
            if (!shortId.isEmpty())
                realityObject.insert(QLatin1String("short_id"), shortId);
            tls.insert(QLatin1String("reality"), realityObject);
        }
        if (!sni.isEmpty())
            tls.insert(QLatin1String("server_name"), sni);
        if (!fingerprint.isEmpty()) {
            QJsonObject utls;
            utls.insert(QLatin1String("enabled"), true);
            utls.insert(QLatin1String("fingerprint"), fingerprint);
            tls.insert(QLatin1String("utls"), utls);
        }
        outbound.insert(QLatin1String("tls"), tls);
    }
    const QJsonObject transport = vlessTransport(query.value("type"), query);
    if (!transport.isEmpty())
        outbound.insert(QLatin1String("transport"), transport);
    outbound.insert(QLatin1String("type"), QLatin1String("vless"));
    outbound.insert(QLatin1String("uuid"), link.userName(QUrl::FullyDecoded));

    append(outbounds, tags, outbound, tag);
    return true;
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
        const auto text = decodeShadowsocksBase64(QUrl::fromPercentEncoding(userInfo.toUtf8()));
        if (!text)
            return false;
        splitMethodAndPassword(*text, ss);
    } else if (!line.isEmpty()) {
        if (!readLegacyLine(line, ss, rest))
            return false;
    } else if (!link.isValid() || !readLegacyText(link.authority(), ss)) {
        return false;
    }

    if (ss.server.isEmpty() || ss.port == -1)
        return false;
    if (ss.method.isEmpty() || ss.password.isEmpty())
        return false;
    const QString plugin = Query(rest).value("plugin");
    const qsizetype semicolon = plugin.indexOf(u';');
    const QString pluginName = semicolon < 0 ? plugin : plugin.left(semicolon);
    if (!isKnownShadowsocksPassword(ss.method, ss.password))
        return false;
    if (!pluginName.isEmpty() && pluginName != u"obfs-local" && pluginName != u"v2ray-plugin")
        return false;

    const QString tag = makeTag(rest, "ss-%1");
    QJsonObject outbound;
    outbound.insert(QLatin1String("method"), ss.method);
    outbound.insert(QLatin1String("password"), ss.password);
    if (!plugin.isEmpty()) {
        outbound.insert(QLatin1String("plugin"), pluginName);
        if (semicolon >= 0)
            outbound.insert(QLatin1String("plugin_opts"), plugin.mid(semicolon + 1));
    }
    outbound.insert(QLatin1String("server"), ss.server);
    outbound.insert(QLatin1String("server_port"), ss.port);
    outbound.insert(QLatin1String("tag"), tag);
    outbound.insert(QLatin1String("type"), QLatin1String("shadowsocks"));
    append(outbounds, tags, outbound, tag);
    return true;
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
    const QString server = link.host(QUrl::FullyDecoded);
    const int port = link.port(-1);
    const QString password = decodedUserInfo(link);
    if (server.isEmpty() || port == -1 || password.isEmpty())
        return false;

    const Query query(link);
    const QString obfs = query.value("obfs");
    const QString obfsPassword = query.value("obfs-password");
    if (!isKnownObfs(obfs, obfsPassword))
        return false;

    const QString tag = makeTag(link, "hysteria-%1");
    QJsonObject outbound;
    if (!obfs.isEmpty()) {
        QJsonObject obfsObject;
        if (!obfsPassword.isEmpty())
            obfsObject.insert(QLatin1String("password"), obfsPassword);
        obfsObject.insert(QLatin1String("type"), obfs);
        outbound.insert(QLatin1String("obfs"), obfsObject);
    }
    outbound.insert(QLatin1String("password"), password);
    outbound.insert(QLatin1String("server"), server);
    outbound.insert(QLatin1String("server_port"), port);
    outbound.insert(QLatin1String("tag"), tag);
    QJsonObject tls;
    tls.insert(QLatin1String("enabled"), true);
    if (query.value("insecure") == u"1")
        tls.insert(QLatin1String("insecure"), true);
    const QString sni = query.value("sni");
    if (!sni.isEmpty())
        tls.insert(QLatin1String("server_name"), sni);
    outbound.insert(QLatin1String("tls"), tls);
    outbound.insert(QLatin1String("type"), QLatin1String("hysteria2"));
    append(outbounds, tags, outbound, tag);
    return true;
}
