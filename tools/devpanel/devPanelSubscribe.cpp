/*
 * Plays the subscription side of a panel: it lists an account's subscriptions, serves node lists
 * by token and hands out a timed free plan. A subscription lives in two places, a JSON record in
 * the account and a body in m_subscriptionBodies, and the token is what joins them. Node links are
 * computed from tags by hashing, so nothing random is stored and repeated runs give the same
 * credentials. seedDemoSubscriptions has to run before setDemoNodeCount, which looks up the token
 * in the seeded records.
 */
#include "devPanel.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QUrl>

namespace {

const QString SubscribeListPath = QStringLiteral("/v1/public/user/subscribe");
const QString SubscribeContentPath = QStringLiteral("/api/subscribe");
const QString ClaimFreePath = QStringLiteral("/v1/public/subscribe/claim_free");

constexpr qint64 Day = 24 * 3600;

// Stable per tag, so the same tag always gives the same node.
QByteArray digestOf(const QString& tag, const char* purpose)
{
    // The purpose is hashed along with the tag, so one tag yields unrelated values for its uuid,
    // key and passwords.
    return QCryptographicHash::hash(tag.toUtf8() + purpose, QCryptographicHash::Sha256);
}

QString uuidFor(const QString& tag)
{
    // Half of the 64 hex digits are kept, then cut 8-4-4-4-12 into the usual UUID form.
    const QByteArray hex = digestOf(tag, "uuid").toHex().left(32);
    return QString::fromLatin1(hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-'
                               + hex.mid(16, 4) + '-' + hex.mid(20, 12));
}

// The host follows the position in the list, not the tag: index 0 gives node1.example.net. A tag
// moved to another position keeps its hashed values but changes host.
QString hostFor(int index)
{
    return QStringLiteral("node%1.example.net").arg(index + 1);
}

QString fragmentOf(const QString& tag)
{
    // Spaces and non-ASCII letters can't stand raw in a URL fragment: "US-New York 01" becomes
    // "US-New%20York%2001".
    return QString::fromLatin1(QUrl::toPercentEncoding(tag));
}

QString vlessLink(const QString& tag, int index)
{
    // Reality needs a 32-byte public key in unpadded base64url and a fingerprint.
    const QByteArray publicKey =
        digestOf(tag, "pbk").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // One arg() call with several values substitutes in a single pass. The encoded tag may contain
    // sequences such as %20, which a later chained arg() could take for a place marker.
    return QStringLiteral("vless://%1@%2:443?encryption=none&flow=xtls-rprx-vision&security=reality"
                          "&sni=www.example.com&fp=chrome&pbk=%3&sid=%4&type=tcp#%5")
        .arg(uuidFor(tag), hostFor(index), QString::fromLatin1(publicKey),
             QString::fromLatin1(digestOf(tag, "sid").toHex().left(8)), fragmentOf(tag));
}

QString shadowsocksLink(const QString& tag, int index)
{
    // The user part is "method:password" as a whole in unpadded base64url, so no '=' or '/' ends
    // up in front of the '@'.
    const QByteArray userInfo = "aes-256-gcm:" + digestOf(tag, "ss").toHex().left(16);
    return QStringLiteral("ss://%1@%2:8388#%3")
        .arg(QString::fromLatin1(userInfo.toBase64(QByteArray::Base64UrlEncoding
                                                   | QByteArray::OmitTrailingEquals)),
             hostFor(index), fragmentOf(tag));
}

QString hysteria2Link(const QString& tag, int index)
{
    // %2 occurs twice, so the host serves as both the address and the sni.
    return QStringLiteral("hysteria2://%1@%2:443?sni=%2&obfs=salamander&obfs-password=%3#%4")
        .arg(QString::fromLatin1(digestOf(tag, "hy2").toHex().left(16)), hostFor(index),
             QString::fromLatin1(digestOf(tag, "obfs").toHex().left(12)), fragmentOf(tag));
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// An item that still has a token and has not expired, by the panel's rule.
bool isActive(const QJsonObject& item)
{
    if (item.value(QStringLiteral("token")).toString().isEmpty())
        return false;
    // Going through QVariant also accepts a number sent as a string, and a missing field becomes
    // 0, which counts as no expiry below.
    const qint64 expireTime = item.value(QStringLiteral("expire_time")).toVariant().toLongLong();
    if (expireTime < 1)
        return true;
    // The size tells the unit: up to 11 digits is seconds, more is milliseconds. 1767225600 is
    // multiplied to 1767225600000, while 1767225600000 is used as it stands.
    const qint64 expiresAtMs = expireTime <= 99'999'999'999LL ? expireTime * 1000 : expireTime;
    return QDateTime::currentMSecsSinceEpoch() < expiresAtMs;
}

} // namespace

QJsonObject DevPanel::subscriptionRecord(int id, const QString& planName, const QString& token,
                                         qint64 expireTime)
{
    // Widened before multiplying, since the product doesn't fit in 32 bits; the traffic figures
    // below, in bytes, do the same. The start is in milliseconds, but expireTime goes out in
    // whichever unit the caller chose.
    const qint64 created = qint64(1767225600) * 1000;
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("user_id"), 1},
        {QStringLiteral("order_id"), 5000 + id},
        {QStringLiteral("subscribe_id"), 10 + id},
        {QStringLiteral("subscribe"),
         QJsonObject{{QStringLiteral("id"), 10 + id},
                     {QStringLiteral("name"), planName},
                     {QStringLiteral("description"), planName + QStringLiteral(" plan")}}},
        {QStringLiteral("start_time"), created},
        {QStringLiteral("expire_time"), expireTime},
        {QStringLiteral("finished_at"), 0},
        {QStringLiteral("reset_time"), 0},
        {QStringLiteral("traffic"), qint64(200) * 1024 * 1024 * 1024},
        {QStringLiteral("download"), qint64(3) * 1024 * 1024 * 1024},
        {QStringLiteral("upload"), qint64(512) * 1024 * 1024},
        {QStringLiteral("token"), token},
        {QStringLiteral("status"), 1},
        {QStringLiteral("created_at"), created},
        {QStringLiteral("updated_at"), created},
        {QStringLiteral("is_try_out"), false},
        {QStringLiteral("nodes"), QJsonArray{}},
    };
}

// The position picks the protocol: indexes 0, 3, 6 give VLESS, 1, 4, 7 Shadowsocks and 2, 5, 8
// Hysteria2. Any three consecutive tags therefore cover the three forms, and reordering tags
// changes their links.
QStringList DevPanel::shareLinks(const QStringList& tags)
{
    QStringList links;
    for (int i = 0; i < tags.size(); ++i) {
        switch (i % 3) {
        case 0:
            links.append(vlessLink(tags.at(i), i));
            break;
        case 1:
            links.append(shadowsocksLink(tags.at(i), i));
            break;
        default:
            links.append(hysteria2Link(tags.at(i), i));
            break;
        }
    }
    return links;
}

// Fixed links in two schemes that shareLinks never produces, for mixing into a list.
QStringList DevPanel::refusedShareLinks()
{
    const QByteArray vmess = QJsonDocument(QJsonObject{
                                               {QStringLiteral("v"), QStringLiteral("2")},
                                               {QStringLiteral("ps"), QStringLiteral("US-vmess")},
                                               {QStringLiteral("add"), QStringLiteral("vm.example.net")},
                                               {QStringLiteral("port"), QStringLiteral("443")},
                                               {QStringLiteral("id"), uuidFor(QStringLiteral("vmess"))},
                                           })
                                 .toJson(QJsonDocument::Compact);
    return {
        QStringLiteral("vmess://") + QString::fromLatin1(vmess.toBase64()),
        QStringLiteral("trojan://secret@tj.example.net:443?sni=tj.example.net#JP-trojan"),
    };
}

void DevPanel::setSubscriptionContent(const QString& token, const QStringList& links)
{
    // The newline-joined list is base64-encoded as a whole, in the standard alphabet with padding.
    setSubscriptionBody(token, links.join(QLatin1Char('\n')).toUtf8().toBase64());
}

void DevPanel::setSubscriptionBody(const QString& token, const QByteArray& body)
{
    // Stored byte for byte, so a body needn't be a valid list. An earlier body under the same
    // token is replaced.
    m_subscriptionBodies.insert(token, body);
}

QByteArray DevPanel::subscriptionBody(const QString& token) const
{
    // An unknown token gives an empty array, just like a stored empty body.
    return m_subscriptionBodies.value(token);
}

void DevPanel::registerSubscribeRoutes()
{
    route("GET", SubscribeListPath, [this](const DevRequest& request) {
        Account* found = authorisedAccount(request);
        if (!found)
            return refuseAuthorisation();
        // The list goes out unfiltered, with expired and tokenless records included.
        return DevResponse::success(QJsonObject{{QStringLiteral("list"), found->subscriptions}});
    });

    // Raw text, no envelope: the token in the query is the authorisation.
    route("GET", SubscribeContentPath, [this](const DevRequest& request) {
        const QString token = request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
        // Looked up with an iterator so that a stored empty body is still served, while an unknown
        // token gets 404.
        const auto body = m_subscriptionBodies.constFind(token);
        if (token.isEmpty() || body == m_subscriptionBodies.constEnd())
            return DevResponse::text("subscription not found", 404);
        return DevResponse::text(*body);
    });

    route("POST", ClaimFreePath, [this](const DevRequest& request) {
        Account* found = authorisedAccount(request);
        if (!found)
            return refuseAuthorisation();
        const qint64 now = nowSeconds();
        // Checked before the active plans: a successful claim leaves an active record too, so a
        // repeated claim would otherwise get the refusal below instead of its remaining seconds.
        // This answer is a success envelope with an inner success of false.
        if (now < found->freeClaimAfter) {
            return DevResponse::success(QJsonObject{{QStringLiteral("success"), false},
                                                    {QStringLiteral("remaining_time"),
                                                     found->freeClaimAfter - now}});
        }
        // One active record is enough to refuse, and a record with a token but no expiry blocks
        // claims for as long as it exists.
        for (const QJsonValue& item : std::as_const(found->subscriptions)) {
            if (isActive(item.toObject()))
                return DevResponse::envelope(
                    QStringLiteral("The free plan is not available while a plan is active"));
        }
        // The serial is raised here and read again for the record id, so keep this statement
        // first. At serial 1 the token starts with "free-1-" and the id is 901.
        const QString token = QStringLiteral("free-%1-%2").arg(++m_subscriptionSerial).arg(now);
        found->subscriptions.append(
            subscriptionRecord(900 + m_subscriptionSerial, QStringLiteral("Free"), token, now + FreePlanSeconds));
        setSubscriptionContent(token, shareLinks({QStringLiteral("US-Free 01"),
                                                  QStringLiteral("JP-Free 01"),
                                                  QStringLiteral("SG-Free 01")}));
        // Equal to the record's expiry, so the next claim opens in the second the free plan runs
        // out. Refused claims leave it unchanged.
        found->freeClaimAfter = now + FreePlanSeconds;
        return DevResponse::success(QJsonObject{{QStringLiteral("success"), true}});
    });
}

// Two subscriptions in use (expiry in seconds and in milliseconds) with nodes
// in several countries, one expired and one not yet issued (no token): the
// client shows the first two.
void DevPanel::seedDemoSubscriptions(Account& demo)
{
    const qint64 now = nowSeconds();
    const QString premium = QStringLiteral("demo-premium-5b8e1c");
    const QString basic = QStringLiteral("demo-basic-93d7a0");
    const QString expired = QStringLiteral("demo-expired-2f61e4");
    // Replaces whatever the account held. Premium must stay first, because setDemoNodeCount
    // refills the first record.
    demo.subscriptions = QJsonArray{
        subscriptionRecord(101, QStringLiteral("Premium"), premium, now + 30 * Day),
        subscriptionRecord(102, QStringLiteral("Basic"), basic, (now + 90 * Day) * 1000),
        subscriptionRecord(103, QStringLiteral("Trial"), expired, now - Day),
        subscriptionRecord(104, QStringLiteral("Pending"), QString(), 0),
    };
    // Twelve tags make four links per protocol, and the two extra ones bring the body to 14. The
    // last tag exercises non-ASCII names.
    setSubscriptionContent(
        premium,
        shareLinks({QStringLiteral("US-New York 01"), QStringLiteral("US-Los Angeles 02"),
                    QStringLiteral("US-VIP Seattle"), QStringLiteral("JP-Tokyo 01"),
                    QStringLiteral("JP-VIP Osaka"), QStringLiteral("HK-VIP 01"),
                    QStringLiteral("HK-02"), QStringLiteral("SG-01"), QStringLiteral("TW-Taipei"),
                    QStringLiteral("GB-London"), QStringLiteral("DE-Frankfurt"),
                    QStringLiteral("日本-大阪 03")})
            + refusedShareLinks());
    setSubscriptionContent(
        basic, shareLinks({QStringLiteral("HK-01"), QStringLiteral("KR-Seoul"),
                           QStringLiteral("SG-Singapore 02"), QStringLiteral("US-Dallas"),
                           QStringLiteral("CA-Toronto"), QStringLiteral("AU-Sydney")})
                   + refusedShareLinks());
    setSubscriptionContent(expired, shareLinks({QStringLiteral("US-Trial 01")}));
}

// Swaps the first demo subscription's body for count generated nodes, without the
// refusedShareLinks entries. Does nothing if the demo account is absent or has no subscriptions.
void DevPanel::setDemoNodeCount(int count)
{
    const Account* demo = account(QString::fromLatin1(DemoEmail));
    if (!demo || demo->subscriptions.isEmpty())
        return;
    static const char* const countries[] = {"US", "JP", "HK", "SG", "TW", "GB", "DE", "KR", "CA", "AU"};
    QStringList tags;
    tags.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Both cycles have length ten, matching the country table, so the VIP nodes are the US
        // ones: i = 0 gives "US-VIP 00001", i = 1 "JP-Node 00002", i = 10 "US-VIP 00011". The
        // running number keeps the names distinct.
        tags.append(QStringLiteral("%1-%2 %3")
                        .arg(QLatin1String(countries[i % 10]),
                             i % 10 == 0 ? QStringLiteral("VIP") : QStringLiteral("Node"))
                        .arg(i + 1, 5, 10, QLatin1Char('0')));
    }
    setSubscriptionContent(demo->subscriptions.first().toObject().value(QStringLiteral("token")).toString(),
                           shareLinks(tags));
}
