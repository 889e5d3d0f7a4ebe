#include "engine/config.h"
#include "engine/decoder.h"
#include "engine/parser.h"
#include "testMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// What one share-link line gives, through the dispatch, as a subscription
// store would call it.
struct Parsed
{
    bool accepted = false;
    QJsonArray outbounds;
    QList<QString> tags;

    QJsonObject outbound() const { return outbounds.isEmpty() ? QJsonObject() : outbounds.first().toObject(); }
};

bool parseInto(const QString& line, QJsonArray& outbounds, QList<QString>& tags)
{
    QUrl url(line);
    const qsizetype end = line.indexOf(QLatin1String("://"));
    const QString scheme = end < 0 ? QString() : line.left(end);
    return parseHandler(url, outbounds, tags, scheme, line);
}

Parsed parseLine(const QString& line)
{
    Parsed parsed;
    parsed.accepted = parseInto(line, parsed.outbounds, parsed.tags);
    return parsed;
}

QJsonObject json(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad expected JSON in test: %s", text);
    return document.object();
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

const QString RealityKey = QStringLiteral("SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc");

} // namespace

class TestShareLinks : public QObject
{
    Q_OBJECT

    // Shared by the tables of accepted links: the outbound must equal the
    // expected one; an expected object without "tag" means a drawn tag of the
    // parser's pattern.
    void checkAccepted(const QString& link, const QJsonObject& expected, const char* pattern)
    {
        const Parsed parsed = parseLine(link);
        QVERIFY2(parsed.accepted, qPrintable(link));
        QCOMPARE(parsed.outbounds.size(), 1);
        QCOMPARE(parsed.tags.size(), 1);
        QJsonObject outbound = parsed.outbound();
        QCOMPARE(outbound.value(QLatin1String("tag")).toString(), parsed.tags.first());
        if (!expected.contains(QLatin1String("tag"))) {
            QVERIFY2(QRegularExpression(QStringLiteral("^%1-(0|[1-9][0-9]{0,9})$").arg(pattern))
                         .match(parsed.tags.first())
                         .hasMatch(),
                     qPrintable(parsed.tags.first()));
            QVERIFY(parsed.tags.first().mid(qstrlen(pattern) + 1).toULongLong() <= 0xFFFFFFFFull);
            outbound.remove(QLatin1String("tag"));
        }
        QCOMPARE(compact(outbound), compact(expected));
    }

    void addRefusals()
    {
        QTest::addColumn<QString>("link");
    }

    void checkRefused()
    {
        QFETCH(QString, link);
        const Parsed parsed = parseLine(link);
        QVERIFY2(!parsed.accepted, qPrintable(compact(parsed.outbound())));
        QVERIFY(parsed.outbounds.isEmpty());
        QVERIFY(parsed.tags.isEmpty());
    }

private Q_SLOTS:
    // ---- protocol tables and dispatch ----

    void tablesCoverEveryProtocol()
    {
        QCOMPARE(SchemeToProtocol.size(), 8);
        QCOMPARE(ProtocolToParser.size(), 8);
        QCOMPARE(ProtocolName.size(), 8);
        QCOMPARE(SchemeToProtocol.value(QString()), Protocol::Unknown);
        QVERIFY(ProtocolToParser.contains(Protocol::Unknown));
        QVERIFY(ProtocolToParser.value(Protocol::Unknown) == nullptr);
        QVERIFY(ProtocolToParser.value(Protocol::Hy2) == &parseHysteria);
        QVERIFY(ProtocolToParser.value(Protocol::Hysteria) == &parseHysteria);
        QVERIFY(ProtocolToParser.value(Protocol::Hysteria2) == &parseHysteria);
        QCOMPARE(static_cast<int>(Protocol::Unknown), 7);
        QCOMPARE(ProtocolName.value(Protocol::Shadowsocks), QStringLiteral("Shadowsocks"));
    }

    void schemeLetterCaseDoesNotMatter_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("capitals") << "VLESS://id@example.com:443#a";
        QTest::newRow("mixed") << "Vless://id@example.com:443#a";
        QTest::newRow("hysteria2") << "HYSTERIA2://pw@example.com:443#a";
        QTest::newRow("ss") << "SS://YWVzLTEyOC1nY206dGVzdA@example.com:1#a";
    }
    void schemeLetterCaseDoesNotMatter()
    {
        QFETCH(QString, link);
        QVERIFY(parseLine(link).accepted);
    }

    void unsupportedSchemesAreRefused_data()
    {
        addRefusals();
        QTest::newRow("vmess") << "vmess://eyJhZGQiOiJleGFtcGxlLmNvbSIsInBvcnQiOjQ0M30=";
        QTest::newRow("vmess url") << "vmess://id@example.com:443#a";
        QTest::newRow("trojan") << "trojan://password@example.com:443?sni=example.com#a";
        QTest::newRow("unknown") << "tuic://id:pw@example.com:443#a";
        QTest::newRow("empty scheme") << "://id@example.com:443";
        QTest::newRow("no scheme") << "example.com:443";
    }
    void unsupportedSchemesAreRefused() { checkRefused(); }

    void schemeArgumentPicksTheParser()
    {
        // The dispatch goes by the scheme it is given; the parser still
        // checks the URL's own scheme.
        QJsonArray outbounds;
        QList<QString> tags;
        const QString line = QStringLiteral("hy2://pw@example.com:443#a");
        QUrl url(line);
        QVERIFY(!parseHandler(url, outbounds, tags, QStringLiteral("vless"), line));
        QVERIFY(!parseHandler(url, outbounds, tags, QStringLiteral("trojan"), line));
        QVERIFY(!parseHandler(url, outbounds, tags, QString(), line));
        QVERIFY(parseHandler(url, outbounds, tags, QStringLiteral("hysteria"), line));
        QCOMPARE(tags, QList<QString>{QStringLiteral("a")});
    }

    void listsStayParallelAcrossRefusals()
    {
        const QStringList lines{
            QStringLiteral("vless://id@example.com:443#one"),
            QStringLiteral("vless://id@example.com#no-port"),
            QStringLiteral("ss://YWVzLTEyOC1nY206dGVzdA@example.com:1#two"),
            QStringLiteral("trojan://pw@example.com:443#refused"),
            QStringLiteral("vless://id@example.com:443"),
            QStringLiteral("hy2://@example.com:443#no-password"),
            QStringLiteral("hy2://pw@example.com:443#one"),
        };
        QJsonArray outbounds{QJsonObject{{QStringLiteral("tag"), QStringLiteral("kept")}}};
        QList<QString> tags{QStringLiteral("kept")};
        for (const QString& line : lines)
            parseInto(line, outbounds, tags);
        QCOMPARE(tags.size(), 5);
        QCOMPARE(outbounds.size(), 5);
        for (qsizetype i = 0; i < tags.size(); ++i)
            QCOMPARE(outbounds.at(i).toObject().value(QLatin1String("tag")).toString(), tags.at(i));
        QCOMPARE(tags.at(0), QStringLiteral("kept"));
        QCOMPARE(tags.at(1), QStringLiteral("one"));
        QCOMPARE(tags.at(2), QStringLiteral("two"));
        QVERIFY(tags.at(3).startsWith(QLatin1String("vless-")));
        QCOMPARE(tags.at(4), QStringLiteral("one")); // repeated tags are merged later, not here
    }

    void drawnTagsDiffer()
    {
        QSet<QString> drawn;
        for (int i = 0; i < 20; ++i)
            drawn.insert(parseLine(QStringLiteral("vless://id@example.com:443")).tags.value(0));
        QVERIFY(drawn.size() > 15);
    }

    void parsersCheckTheirOwnScheme()
    {
        QJsonArray outbounds;
        QList<QString> tags;
        QUrl hy2(QStringLiteral("hy2://pw@example.com:443"));
        QUrl vless(QStringLiteral("vless://id@example.com:443"));
        QUrl ss(QStringLiteral("ss://YWVzLTEyOC1nY206dGVzdA@example.com:1"));
        QVERIFY(!parseVless(hy2, outbounds, tags));
        QVERIFY(!parseSS(vless, outbounds, tags));
        QVERIFY(!parseHysteria(ss, outbounds, tags));
        QVERIFY(!parseVmess(vless, outbounds, tags));
        QVERIFY(!parseTrojan(vless, outbounds, tags));
        QVERIFY(outbounds.isEmpty() && tags.isEmpty());
        // Without the line, a parser reads the URL alone.
        QVERIFY(parseVless(vless, outbounds, tags));
        QVERIFY(parseSS(ss, outbounds, tags));
        QVERIFY(parseHysteria(hy2, outbounds, tags));
        QCOMPARE(tags.size(), 3);
    }

    // ---- VLESS ----

    void vless_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QJsonObject>("expected");
        const QString reality = QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@203.0.113.5:443?"
                                               "security=reality&pbk=%1&fp=chrome&sni=www.example.com")
                                    .arg(RealityKey);

        QTest::newRow("bare") << "vless://id@example.com:443"
                              << json(R"({"packet_encoding":"xudp","server":"example.com","server_port":443,
                                          "type":"vless","uuid":"id"})");
        QTest::newRow("empty user name") << "vless://@example.com:8443#n"
                                         << json(R"({"packet_encoding":"xudp","server":"example.com",
                                                     "server_port":8443,"tag":"n","type":"vless","uuid":""})");
        QTest::newRow("reality vision")
            << reality + "&sid=6ba85179e30d4fc2&flow=xtls-rprx-vision&type=tcp#JP-Tokyo 1"
            << json(R"({"flow":"xtls-rprx-vision","packet_encoding":"xudp","server":"203.0.113.5",
                        "server_port":443,"tag":"JP-Tokyo 1",
                        "tls":{"enabled":true,"reality":{"enabled":true,
                               "public_key":"SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc",
                               "short_id":"6ba85179e30d4fc2"},
                               "server_name":"www.example.com",
                               "utls":{"enabled":true,"fingerprint":"chrome"}},
                        "type":"vless","uuid":"b831381d-6324-4d53-ad4f-8cda48b30811"})");
        QTest::newRow("reality without short id")
            << reality + "#r"
            << json(R"({"packet_encoding":"xudp","server":"203.0.113.5","server_port":443,"tag":"r",
                        "tls":{"enabled":true,"reality":{"enabled":true,
                               "public_key":"SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc"},
                               "server_name":"www.example.com",
                               "utls":{"enabled":true,"fingerprint":"chrome"}},
                        "type":"vless","uuid":"b831381d-6324-4d53-ad4f-8cda48b30811"})");
        QTest::newRow("alpn trimmed, empty names dropped")
            << "vless://id@example.com:443?security=tls&alpn=h2,,%20http/1.1%20,&pbk=x&sid=zz#t"
            << json(R"({"packet_encoding":"xudp","server":"example.com","server_port":443,"tag":"t",
                        "tls":{"alpn":["h2","http/1.1"],"enabled":true},"type":"vless","uuid":"id"})");
        QTest::newRow("alpn of commas only")
            << "vless://id@example.com:443?security=tls&alpn=,%20,#t"
            << json(R"({"packet_encoding":"xudp","server":"example.com","server_port":443,"tag":"t",
                        "tls":{"enabled":true},"type":"vless","uuid":"id"})");
        QTest::newRow("fingerprint spelt as the core spells it")
            << "vless://id@example.com:443?security=tls&fp=Firefox#t"
            << json(R"({"packet_encoding":"xudp","server":"example.com","server_port":443,"tag":"t",
                        "tls":{"enabled":true,"utls":{"enabled":true,"fingerprint":"firefox"}},
                        "type":"vless","uuid":"id"})");
        QTest::newRow("flow over tls")
            << "vless://id@example.com:443?security=tls&flow=xtls-rprx-vision#t"
            << json(R"({"flow":"xtls-rprx-vision","packet_encoding":"xudp","server":"example.com",
                        "server_port":443,"tag":"t","tls":{"enabled":true},"type":"vless","uuid":"id"})");
        QTest::newRow("international names in ASCII")
            << QStringLiteral("vless://id@例え.jp:443?security=tls&sni=b%C3%BCcher.de#t")
            << json(R"({"packet_encoding":"xudp","server":"xn--r8jz45g.jp","server_port":443,"tag":"t",
                        "tls":{"enabled":true,"server_name":"xn--bcher-kva.de"},"type":"vless","uuid":"id"})");
        QTest::newRow("named like the selector")
            << "vless://id@example.com:443#proxy"
            << json(R"j({"packet_encoding":"xudp","server":"example.com","server_port":443,
                        "tag":"proxy (node)","type":"vless","uuid":"id"})j");
        QTest::newRow("tags differ in letter case")
            << "vless://id@example.com:443#Proxy"
            << json(R"({"packet_encoding":"xudp","server":"example.com","server_port":443,
                        "tag":"Proxy","type":"vless","uuid":"id"})");
        QTest::newRow("security in capitals")
            << "vless://id@example.com:443?security=TLS&sni=example.com&fp=chrome#t"
            << json(R"({"packet_encoding":"xudp","server":"example.com","server_port":443,"tag":"t",
                        "type":"vless","uuid":"id"})");
        QTest::newRow("fingerprint without security")
            << "vless://id@example.com:443?security=none&fp=chrome#t"
            << json(R"({"packet_encoding":"xudp","server":"example.com","server_port":443,"tag":"t",
                        "type":"vless","uuid":"id"})");
        QTest::newRow("tfo word") << "vless://id@example.com:443?tfo=true#t"
                                  << json(R"({"packet_encoding":"xudp","server":"example.com",
                                              "server_port":443,"tag":"t","type":"vless","uuid":"id"})");
        QTest::newRow("tfo 1") << "vless://id@example.com:443?tfo=1#t"
                               << json(R"({"packet_encoding":"xudp","server":"example.com","server_port":443,
                                           "tag":"t","tcp_fast_open":true,"type":"vless","uuid":"id"})");
        QTest::newRow("ws host only")
            << "vless://id@example.com:443?type=ws&host=cdn.example.com#t"
            << json(R"({"packet_encoding":"xudp","server":"example.com","server_port":443,"tag":"t",
                        "transport":{"headers":{"Host":"cdn.example.com"},"type":"ws"},"type":"vless","uuid":"id"})");
        QTest::newRow("ws escaped path")
            << "vless://id@example.com:443?type=ws&path=%2Fws%3Fed%3D2048&host=a.example#t"
            << json(R"({"packet_encoding":"xudp","server":"example.com","server_port":443,"tag":"t",
                        "transport":{"headers":{"Host":"a.example"},"path":"/ws?ed=2048","type":"ws"},
                        "type":"vless","uuid":"id"})");
        QTest::newRow("http host array")
            << "vless://id@example.com:443?type=http&host=a.example,b.example&path=/p#t"
            << json(R"({"packet_encoding":"xudp","server":"example.com","server_port":443,"tag":"t",
                        "transport":{"host":["a.example,b.example"],"path":"/p","type":"http"},
                        "type":"vless","uuid":"id"})");
        QTest::newRow("httpupgrade host string")
            << "vless://id@example.com:443?type=httpupgrade&host=a.example#t"
            << json(R"({"packet_encoding":"xudp","server":"example.com","server_port":443,"tag":"t",
                        "transport":{"host":"a.example","type":"httpupgrade"},"type":"vless","uuid":"id"})");
        QTest::newRow("grpc reads service name only")
            << "vless://id@example.com:443?type=grpc&serviceName=svc&path=/p&host=h#t"
            << json(R"({"packet_encoding":"xudp","server":"example.com","server_port":443,"tag":"t",
                        "transport":{"service_name":"svc","type":"grpc"},"type":"vless","uuid":"id"})");
        QTest::newRow("quic type only")
            << "vless://id@example.com:443?security=tls&type=quic&path=/p&host=h#t"
            << json(R"({"packet_encoding":"xudp","server":"example.com","server_port":443,"tag":"t",
                        "tls":{"enabled":true},"transport":{"type":"quic"},"type":"vless","uuid":"id"})");
        QTest::newRow("other transport dropped")
            << "vless://id@example.com:443?type=xhttp&path=/p#t"
            << json(R"({"packet_encoding":"xudp","server":"example.com","server_port":443,"tag":"t",
                        "type":"vless","uuid":"id"})");
        QTest::newRow("ipv6 host and decoded tag")
            << "vless://id@[2001:db8::1]:443#%F0%9F%87%BA%F0%9F%87%B8%20US"
            << json(R"({"packet_encoding":"xudp","server":"2001:db8::1","server_port":443,
                        "tag":"🇺🇸 US","type":"vless","uuid":"id"})");
    }
    void vless()
    {
        QFETCH(QString, link);
        QFETCH(QJsonObject, expected);
        checkAccepted(link, expected, "vless");
    }

    void vlessRefusals_data()
    {
        addRefusals();
        const QString reality =
            QStringLiteral("vless://id@example.com:443?security=reality&sni=example.com");
        QTest::newRow("no port") << "vless://id@example.com?security=tls#t";
        QTest::newRow("no host") << "vless://id@:443#t";
        QTest::newRow("port out of range") << "vless://id@example.com:65536#t";
        QTest::newRow("port not a number") << "vless://id@example.com:https#t";
        QTest::newRow("port 0") << "vless://id@example.com:0#t";
        QTest::newRow("other flow") << "vless://id@example.com:443?security=tls&flow=xtls-rprx-direct#t";
        QTest::newRow("flow without tls") << "vless://id@example.com:443?flow=xtls-rprx-vision#t";
        QTest::newRow("flow with security none")
            << "vless://id@example.com:443?security=none&flow=xtls-rprx-vision#t";
        QTest::newRow("fingerprint unknown to the core") << "vless://id@example.com:443?security=tls&fp=netscape#t";
        QTest::newRow("reality with an unknown fingerprint") << reality + "&fp=chrome_42&pbk=" + RealityKey;
        QTest::newRow("quic without tls") << "vless://id@example.com:443?type=quic#t";
        QTest::newRow("quic with utls") << "vless://id@example.com:443?security=tls&fp=chrome&type=quic#t";
        QTest::newRow("quic with reality") << reality + "&fp=chrome&type=quic&pbk=" + RealityKey;
        QTest::newRow("server name without an ASCII form")
            << "vless://id@example.com:443?security=tls&sni=bad%20host%20%C3%BC#t";
        QTest::newRow("reality without key") << reality + "&fp=chrome#t";
        QTest::newRow("reality short key") << reality + "&fp=chrome&pbk=SbVKOEMjK0sIlbwg#t";
        QTest::newRow("reality key padded")
            << reality + "&fp=chrome&pbk=SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnR%3D#t";
        QTest::newRow("reality without fingerprint") << reality + "&pbk=" + RealityKey + "#t";
        QTest::newRow("reality short id not hex") << reality + "&fp=chrome&sid=xyz1&pbk=" + RealityKey;
        QTest::newRow("reality short id too long")
            << reality + "&fp=chrome&sid=0123456789abcdef01&pbk=" + RealityKey;
    }
    void vlessRefusals() { checkRefused(); }

    // ---- Shadowsocks ----

    void shadowsocks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QJsonObject>("expected");

        QTest::newRow("sip002 password with colons")
            << "ss://YWVzLTI1Ni1nY206cGE6c3M6d29yZA==@198.51.100.7:8388#A"
            << json(R"({"method":"aes-256-gcm","password":"pa:ss:word","server":"198.51.100.7",
                        "server_port":8388,"tag":"A","type":"shadowsocks"})");
        QTest::newRow("sip002 url-safe alphabet")
            << "ss://YWVzLTI1Ni1nY206cD8_Pz8-@example.com:443#B"
            << json(R"({"method":"aes-256-gcm","password":"p????>","server":"example.com",
                        "server_port":443,"tag":"B","type":"shadowsocks"})");
        QTest::newRow("sip002 escaped padding")
            << "ss://YWVzLTEyOC1nY206dGVzdA%3D%3D@example.com:1"
            << json(R"({"method":"aes-128-gcm","password":"test","server":"example.com",
                        "server_port":1,"type":"shadowsocks"})");
        QTest::newRow("2022 key")
            << "ss://MjAyMi1ibGFrZTMtYWVzLTEyOC1nY206TURFeU16UTFOamM0T1dGaVkyUmxaZz09@example.com:443#K"
            << json(R"({"method":"2022-blake3-aes-128-gcm","password":"MDEyMzQ1Njc4OWFiY2RlZg==",
                        "server":"example.com","server_port":443,"tag":"K","type":"shadowsocks"})");
        QTest::newRow("plugin name only")
            << "ss://YWVzLTEyOC1nY206dGVzdA@example.com:1?plugin=v2ray-plugin#P"
            << json(R"({"method":"aes-128-gcm","password":"test","plugin":"v2ray-plugin",
                        "server":"example.com","server_port":1,"tag":"P","type":"shadowsocks"})");
        QTest::newRow("plugin empty options")
            << "ss://YWVzLTEyOC1nY206dGVzdA@example.com:1?plugin=obfs-local%3B#P"
            << json(R"({"method":"aes-128-gcm","password":"test","plugin":"obfs-local","plugin_opts":"",
                        "server":"example.com","server_port":1,"tag":"P","type":"shadowsocks"})");
        QTest::newRow("plugin options")
            << "ss://YWVzLTEyOC1nY206dGVzdA@example.com:1/?plugin=obfs-local%3Bobfs%3Dhttp%3Bobfs-host%3Da.example#P"
            << json(R"({"method":"aes-128-gcm","password":"test","plugin":"obfs-local",
                        "plugin_opts":"obfs=http;obfs-host=a.example",
                        "server":"example.com","server_port":1,"tag":"P","type":"shadowsocks"})");
        QTest::newRow("options without plugin")
            << "ss://YWVzLTEyOC1nY206dGVzdA@example.com:1?plugin=%3Bobfs%3Dhttp#P"
            << json(R"({"method":"aes-128-gcm","password":"test","plugin":"","plugin_opts":"obfs=http",
                        "server":"example.com","server_port":1,"tag":"P","type":"shadowsocks"})");
        QTest::newRow("legacy short, no padding")
            << "ss://YWVzLTI1Ni1nY206c2VjcmV0QDE5OC41MS4xMDAuNzo4Mzg4#Legacy"
            << json(R"({"method":"aes-256-gcm","password":"secret","server":"198.51.100.7",
                        "server_port":8388,"tag":"Legacy","type":"shadowsocks"})");
        QTest::newRow("legacy with padding")
            << "ss://YWVzLTEyOC1nY206dGVzdEAxOTIuMTY4LjEwMC4xOjg4ODg=#Example%20Node"
            << json(R"({"method":"aes-128-gcm","password":"test","server":"192.168.100.1",
                        "server_port":8888,"tag":"Example Node","type":"shadowsocks"})");
        QTest::newRow("legacy plus and slash")
            << "ss://YWVzLTI1Ni1nY206cD8/Pz8+QDIwMy4wLjExMy4xOTo4NDQz#S"
            << json(R"({"method":"aes-256-gcm","password":"p????>","server":"203.0.113.19",
                        "server_port":8443,"tag":"S","type":"shadowsocks"})");
        QTest::newRow("legacy plus, slash and padding")
            << "ss://YWVzLTI1Ni1nY206cD8/Pz8+QDIwMy4wLjExMy45Ojg0NDM="
            << json(R"({"method":"aes-256-gcm","password":"p????>","server":"203.0.113.9",
                        "server_port":8443,"type":"shadowsocks"})");
        QTest::newRow("legacy escaped padding and plugin")
            << "ss://YWVzLTEyOC1nY206dGVzdEAxOTIuMTY4LjEwMC4xOjg4ODg%3D?plugin=obfs-local%3Bobfs%3Dtls#T"
            << json(R"({"method":"aes-128-gcm","password":"test","plugin":"obfs-local","plugin_opts":"obfs=tls",
                        "server":"192.168.100.1","server_port":8888,"tag":"T","type":"shadowsocks"})");
        QTest::newRow("plain user info")
            << "ss://aes-256-gcm:password@example.com:1#t"
            << json(R"({"method":"aes-256-gcm","password":"password","server":"example.com",
                        "server_port":1,"tag":"t","type":"shadowsocks"})");
        QTest::newRow("plain user info, escaped password")
            << "ss://chacha20-ietf-poly1305:pa%3Ass%40w%25rd@example.com:8388#t"
            << json(R"({"method":"chacha20-ietf-poly1305","password":"pa:ss@w%rd","server":"example.com",
                        "server_port":8388,"tag":"t","type":"shadowsocks"})");
        QTest::newRow("plain user info, 2022 key")
            << "ss://2022-blake3-aes-128-gcm:MDEyMzQ1Njc4OWFiY2RlZg%3D%3D@example.com:443#t"
            << json(R"({"method":"2022-blake3-aes-128-gcm","password":"MDEyMzQ1Njc4OWFiY2RlZg==",
                        "server":"example.com","server_port":443,"tag":"t","type":"shadowsocks"})");
        QTest::newRow("legacy international server")
            << "ss://" + QString::fromLatin1(QStringLiteral("aes-128-gcm:test@例え.jp:443").toUtf8().toBase64())
                   + "#t"
            << json(R"({"method":"aes-128-gcm","password":"test","server":"xn--r8jz45g.jp",
                        "server_port":443,"tag":"t","type":"shadowsocks"})");
        QTest::newRow("named like the direct route")
            << "ss://YWVzLTEyOC1nY206dGVzdA@example.com:1#direct"
            << json(R"j({"method":"aes-128-gcm","password":"test","server":"example.com",
                        "server_port":1,"tag":"direct (node)","type":"shadowsocks"})j");
        QTest::newRow("legacy password with at signs")
            << "ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwQHNzOndvcmRAZXhhbXBsZS5jb206NDQz#At"
            << json(R"({"method":"chacha20-ietf-poly1305","password":"p@ss:word","server":"example.com",
                        "server_port":443,"tag":"At","type":"shadowsocks"})");
    }
    void shadowsocks()
    {
        QFETCH(QString, link);
        QFETCH(QJsonObject, expected);
        checkAccepted(link, expected, "ss");
    }

    void shadowsocksRefusals_data()
    {
        addRefusals();
        QTest::newRow("method unknown to the core") << "ss://cmM0OnBhc3M=@example.com:1#t";
        QTest::newRow("plain, method unknown to the core") << "ss://rc5:password@example.com:1#t";
        QTest::newRow("plain, no password") << "ss://aes-256-gcm:@example.com:1#t";
        QTest::newRow("plain, 2022 key of the wrong length")
            << "ss://2022-blake3-aes-256-gcm:MDEyMzQ1Njc4OWFiY2RlZg%3D%3D@example.com:1#t";
        QTest::newRow("port 0") << "ss://YWVzLTEyOC1nY206dGVzdA@example.com:0#t";
        QTest::newRow("legacy port 0") << "ss://" + QString::fromLatin1(QByteArray("aes-256-gcm:pw@h.example:0").toBase64())
                                              + "#t";
        QTest::newRow("decodes to no text") << "ss://YWVzLTI1Ni1nY206__4@example.com:1#t";
        QTest::newRow("no password") << "ss://YWVzLTI1Ni1nY206@example.com:1#t";
        QTest::newRow("no colon") << "ss://YWVzLTI1Ni1nY20@example.com:1#t";
        QTest::newRow("sip002 without port") << "ss://YWVzLTEyOC1nY206dGVzdA@example.com#t";
        QTest::newRow("2022 key of the wrong length")
            << "ss://MjAyMi1ibGFrZTMtYWVzLTI1Ni1nY206TURFeU16UTFOamM0T1dGaVkyUmxaZz09@example.com:1#t";
        QTest::newRow("2022 key not base64") << "ss://" + QString::fromLatin1(
            QByteArray("2022-blake3-aes-128-gcm:not-a-key!").toBase64(QByteArray::Base64UrlEncoding))
            + "@example.com:1#t";
        QTest::newRow("unknown plugin")
            << "ss://YWVzLTEyOC1nY206dGVzdA@example.com:1?plugin=simple-obfs%3Bobfs%3Dhttp#t";
        QTest::newRow("legacy without at") << "ss://YWVzLTI1Ni1nY206cHctbm8tYXQ=#t";
        QTest::newRow("legacy empty password") << "ss://YWVzLTI1Ni1nY206QGguZXhhbXBsZTox#t";
        QTest::newRow("legacy without port") << "ss://YWVzLTI1Ni1nY206cHdAaG9zdG9ubHk=#t";
        QTest::newRow("legacy port not a number") << "ss://YWVzLTI1Ni1nY206cHdAaG9zdDpub3RhcG9ydA==#t";
        QTest::newRow("legacy port -1") << "ss://YWVzLTI1Ni1nY206cHdAaG9zdDotMQ==#t";
        QTest::newRow("legacy port hex") << "ss://YWVzLTI1Ni1nY206cHdAaC5leGFtcGxlOjB4MTA=#t";
        QTest::newRow("legacy port with sign") << "ss://YWVzLTI1Ni1nY206cHdAaC5leGFtcGxlOis4MA==#t";
        QTest::newRow("legacy port out of range") << "ss://YWVzLTI1Ni1nY206cHdAaG9zdDo5OTk5OQ==#t";
        QTest::newRow("legacy empty port") << "ss://YWVzLTI1Ni1nY206cHdAaC5leGFtcGxlOg==#t";
        QTest::newRow("legacy not utf-8") << "ss://YWVzLTI1Ni1nY206//4=#t";
        QTest::newRow("empty") << "ss://";
        QTest::newRow("only a fragment") << "ss://#t";
    }
    void shadowsocksRefusals() { checkRefused(); }

    // ---- Hysteria2 ----

    void hysteria_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QJsonObject>("expected");
        const QJsonObject full = json(R"({"obfs":{"password":"cry_me","type":"salamander"},"password":"letmein",
            "server":"example.com","server_port":443,"tag":"H",
            "tls":{"enabled":true,"insecure":true,"server_name":"real.example"},"type":"hysteria2"})");
        const QString query = QStringLiteral("?sni=real.example&insecure=1&obfs=salamander&obfs-password=cry_me#H");
        QTest::newRow("hysteria2") << "hysteria2://letmein@example.com:443" + query << full;
        QTest::newRow("hysteria") << "hysteria://letmein@example.com:443" + query << full;
        QTest::newRow("hy2") << "hy2://letmein@example.com:443" + query << full;
        QTest::newRow("user info kept whole")
            << "hy2://name:secret@example.com:443#u"
            << json(R"({"password":"name:secret","server":"example.com","server_port":443,"tag":"u",
                        "tls":{"enabled":true},"type":"hysteria2"})");
        QTest::newRow("escaped password decoded")
            << "hy2://p%40ss%3Dw%25rd@example.com:443#e"
            << json(R"({"password":"p@ss=w%rd","server":"example.com","server_port":443,"tag":"e",
                        "tls":{"enabled":true},"type":"hysteria2"})");
        QTest::newRow("international names in ASCII")
            << QStringLiteral("hy2://pw@例え.jp:443?sni=%E4%BE%8B%E3%81%88.jp#i")
            << json(R"({"password":"pw","server":"xn--r8jz45g.jp","server_port":443,"tag":"i",
                        "tls":{"enabled":true,"server_name":"xn--r8jz45g.jp"},"type":"hysteria2"})");
        QTest::newRow("named like the URL test")
            << "hy2://pw@example.com:443#urltest"
            << json(R"j({"password":"pw","server":"example.com","server_port":443,"tag":"urltest (node)",
                        "tls":{"enabled":true},"type":"hysteria2"})j");
        QTest::newRow("insecure word and lone obfs password")
            << "hy2://pw@example.com:443?insecure=true&obfs-password=x"
            << json(R"({"password":"pw","server":"example.com","server_port":443,
                        "tls":{"enabled":true},"type":"hysteria2"})");
    }
    void hysteria()
    {
        QFETCH(QString, link);
        QFETCH(QJsonObject, expected);
        checkAccepted(link, expected, "hysteria");
    }

    void hysteriaRefusals_data()
    {
        addRefusals();
        QTest::newRow("no user info") << "hysteria2://example.com:443?sni=a#t";
        QTest::newRow("no host") << "hysteria2://pw@:443#t";
        QTest::newRow("no port") << "hysteria2://pw@example.com#t";
        QTest::newRow("port 0") << "hysteria2://pw@example.com:0#t";
        QTest::newRow("server name without an ASCII form") << "hy2://pw@example.com:443?sni=bad%20host%20%C3%BC#t";
        QTest::newRow("unknown obfs") << "hy2://pw@example.com:443?obfs=gecko&obfs-password=x#t";
        QTest::newRow("salamander without password") << "hy2://pw@example.com:443?obfs=salamander#t";
    }
    void hysteriaRefusals() { checkRefused(); }

    // ---- links from outside ----

    void malformedLinksAreRefused_data()
    {
        addRefusals();
        QTest::newRow("broken escape in query") << "vless://id@example.com:443?sni=%ZZ#t";
        QTest::newRow("truncated escape") << "hy2://pw@example.com:443#t%4";
        QTest::newRow("escape not utf-8") << "vless://i%FFd@example.com:443#t";
        QTest::newRow("escape not utf-8 in tag") << "hy2://pw@example.com:443#n%C3";
        QTest::newRow("lone continuation byte") << "hy2://pw@example.com:443#n%80";
        QTest::newRow("lone continuation byte, upper end") << "vless://id@example.com:443#n%9f";
        QTest::newRow("undecodable bytes") << QStringLiteral("vless://id@example.com:443#n") + QChar::ReplacementCharacter;
        QTest::newRow("control character") << QStringLiteral("hy2://pw@example.com:443#a\tb");
        QTest::newRow("nul") << QStringLiteral("vless://id@example.com:443#a") + QChar(0) + "b";
        QTest::newRow("lone surrogate") << QStringLiteral("vless://id@example.com:443#a") + QChar(0xD800);
        QTest::newRow("absurd length") << "vless://id@example.com:443?path=/" + QString(9000, u'a') + "#t";
        QTest::newRow("absurd legacy") << "ss://" + QString(12000, u'Q') + "#t";
        QTest::newRow("space in host") << "vless://id@exa mple.com:443#t";
        QTest::newRow("vless port -1") << "vless://id@example.com:-1#t";
        QTest::newRow("only the scheme") << "hy2://";
        QTest::newRow("path only") << "vless:///path";
    }
    void malformedLinksAreRefused() { checkRefused(); }

    // ---- subscription body ----

    void decodeBody_data()
    {
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QByteArray>("decoded");
        QTest::newRow("abc") << QByteArray("YWJj") << QByteArray("abc");
        QTest::newRow("line breaks skipped") << QByteArray("YW\r\nJj\nZA") << QByteArray("abcd");
        QTest::newRow("padding optional") << QByteArray("YWJjZA==") << QByteArray("abcd");
        QTest::newRow("stops at the first =") << QByteArray("YQ==YWJj") << QByteArray("a");
        QTest::newRow("url-safe characters skipped") << QByteArray("YW-Jj_ZA") << QByteArray("abcd");
        QTest::newRow("high bytes and nul skipped") << QByteArray("YW\x00\xff\x80Jj", 7) << QByteArray("abc");
        QTest::newRow("one character") << QByteArray("Y") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("binary") << QByteArray("//79") << QByteArray("\xff\xfe\xfd");
    }
    void decodeBody()
    {
        QFETCH(QByteArray, encoded);
        QFETCH(QByteArray, decoded);
        QCOMPARE(QByteArray::fromStdString(base64_decode(encoded.toStdString())), decoded);
    }

    // "#proxy" made the group list itself, which the core refuses, and
    // "#direct" replaced the direct route, sending traffic outside the tunnel.
    void nodesNeverTakeTheBuiltInTags()
    {
        QJsonArray outbounds;
        QList<QString> tags;
        for (const char* name : {"proxy", "urltest", "direct", "JP-1"})
            QVERIFY(parseInto(QStringLiteral("vless://id@example.com:443#") + name, outbounds, tags));
        const QJsonArray all = buildConfig(outbounds, tags, QString(), QString(), QStringLiteral("proxy"), false)
                                   .value(QLatin1String("outbounds"))
                                   .toArray();
        QMap<QString, QJsonObject> byTag;
        for (const QJsonValue& outbound : all)
            byTag.insert(outbound[QLatin1String("tag")].toString(), outbound.toObject());
        QCOMPARE(byTag.size(), all.size());
        QCOMPARE(byTag.value("direct").value("type").toString(), QStringLiteral("direct"));
        QCOMPARE(byTag.value("urltest").value("type").toString(), QStringLiteral("urltest"));
        const QJsonArray chosen = byTag.value("proxy").value("outbounds").toArray();
        QCOMPARE(chosen, (QJsonArray{"proxy (node)", "urltest (node)", "direct (node)", "JP-1"}));
        for (const QString& tag : ReservedOutboundTags)
            QVERIFY(!chosen.contains(tag));
    }

    void oneBadLinkLeavesTheOthers()
    {
        const QStringList lines{
            QStringLiteral("vless://id@example.com:443#V"),
            QStringLiteral("vless://id@example.com:443?sni=%ZZ#broken"),
            QStringLiteral("ss://YWVzLTI1Ni1nY206c2VjcmV0QDE5OC41MS4xMDAuNzo4Mzg4#S"),
            QStringLiteral("ss://YWVzLTI1Ni1nY206cHdAaG9zdDpub3RhcG9ydA==#bad port"),
            QStringLiteral("hy2://pw@example.com:443?obfs=gecko#bad obfs"),
            QStringLiteral("vmess://eyJhZGQiOiJleGFtcGxlLmNvbSJ9"),
            QStringLiteral("garbage"),
            QStringLiteral("hy2://pw@example.com:443#H"),
        };
        const QByteArray body = lines.join(QLatin1Char('\n')).toUtf8().toBase64();
        const QString text = QString::fromStdString(base64_decode(body.toStdString()));
        QJsonArray outbounds;
        QList<QString> tags;
        const auto decodedLines = text.split(QLatin1Char('\n'));
        for (const QString& line : decodedLines)
            parseInto(line, outbounds, tags);
        QCOMPARE(tags, (QList<QString>{QStringLiteral("V"), QStringLiteral("S"), QStringLiteral("H")}));
        QCOMPARE(outbounds.size(), 3);
    }
};

NUVREL_TEST_MAIN(TestShareLinks)
#include "tst_shareLinks.moc"
