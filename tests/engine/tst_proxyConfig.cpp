/*
 * Checks the configuration the engine builds for the core, from single sections up to the complete
 * document, mostly by comparing compact JSON text so that member order, types and array order
 * count as well. Rule sets are taken from a rules folder inside the application's data directory,
 * so the content of that folder is an input to many cases. init() deletes the data directory,
 * after which a case either places small files of its own with makeRuleSets() or lets the engine
 * copy the files built into the program. Expected texts hold placeholders for service addresses,
 * which withServices() fills in from the build settings.
 */
#include "buildSettings.h"
#include "engine/config.h"
#include "testMain.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Kept in name order, because the directory listings in buildCarriesTheFourRuleSets() are compared
// with this list as a whole. The carried copies test also relies on the first and last entries
// being different files.
const QStringList CarriedNames{QStringLiteral("geoip-cn.srs"), QStringLiteral("geoip-ir.srs"),
                               QStringLiteral("geoip-ru.srs"), QStringLiteral("geosite-cn.srs")};

// init() deletes this whole directory before each case, so nothing a case writes below it lasts
// into the next.
QString dataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString rulesDir()
{
    return QDir(dataDir()).filePath(QStringLiteral("rules"));
}

// Expected texts name the public services by placeholder.
QByteArray withServices(QByteArray text)
{
    // The addresses come from the same build settings the program is compiled with, so a build
    // with other services still matches.
    return text.replace("@URLTEST@", NUVREL_BUILD_URLTEST_URL)
        .replace("@DOH@", NUVREL_BUILD_DOH_URL)
        .replace("@DNS@", NUVREL_BUILD_DIRECT_DNS);
}

// QJsonDocument takes an array or an object at its top level. Any other value is treated as an
// object and comes out as {}, so compare plain values directly and not through this.
QByteArray compact(const QJsonValue& value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

void writeFile(const QString& path, const QByteArray& content)
{
    // Creates missing parent folders, which lets a name such as folder.srs/inner.srs be passed to
    // makeRuleSets(). An existing file is replaced.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The rules folder holding the test's own small rule-set files; with them in
// place the carried copies are never written, so the build's data does not
// matter.
void makeRuleSets(const QStringList& names)
{
    // The content is no real rule set. Reading the names is enough for the sections built here,
    // and the core is not run on them.
    for (const QString& name : names)
        writeFile(QDir(rulesDir()).filePath(name), "rule set " + name.toUtf8());
}

// Keys of every object of a JSON text, in the order the text writes them, are
// ascending. A small scanner: strings, keys and nesting are all it needs.
bool keysAscend(const QByteArray& text, QString* where)
{
    // One entry for each object or array still open. Arrays are tracked too, so that a comma
    // between array elements is not taken for the start of a key.
    struct Level
    {
        bool object;
        // Null until the first key is seen. This differs from an empty key, which is valid in JSON
        // and sorts first.
        QByteArray lastKey;
        // True after an opening brace and after a comma in an object; false once the key is read,
        // so that a string value is not mistaken for a key.
        bool expectKey;
    };
    // The innermost open object or array is last. The text must be well-formed JSON, as
    // QJsonDocument writes it: the scanner relies on matching brackets and closed strings and does
    // not check for them.
    QList<Level> stack;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '{' || c == '[') {
            stack.append({c == '{', QByteArray(), c == '{'});
        } else if (c == '}' || c == ']') {
            stack.removeLast();
        } else if (c == ',' && !stack.isEmpty() && stack.last().object) {
            // Commas inside strings do not get here, since the branch below consumes a string
            // whole.
            stack.last().expectKey = true;
        } else if (c == '"') {
            const qsizetype start = i + 1;
            // Moves to the closing quote. The character after a backslash is skipped, so an
            // escaped quote does not end the string early.
            for (++i; text.at(i) != '"'; ++i) {
                if (text.at(i) == '\\')
                    ++i;
            }
            if (!stack.isEmpty() && stack.last().object && stack.last().expectKey) {
                const QByteArray key = text.mid(start, i - start);
                // Keys are compared as bytes, and an equal key fails as well, so duplicates are
                // caught. For {"b":1,"a":2} the scanner stores b, the comma asks for a key again,
                // and a is not greater than b: the result is false with "b before a".
                if (!stack.last().lastKey.isNull() && !(stack.last().lastKey < key)) {
                    *where = QString::fromUtf8(stack.last().lastKey + " before " + key);
                    return false;
                }
                stack.last().lastKey = key;
                stack.last().expectKey = false;
            }
        }
    }
    return true;
}

// The marker tells outbounds with the same tag apart, so a merge test can see which of them
// survived.
QJsonObject outbound(const QString& tag, int marker)
{
    return {{QStringLiteral("tag"), tag}, {QStringLiteral("n"), marker}};
}

} // namespace

// The cases call the section builders and buildConfig() directly. Most comparisons are on text,
// because two equal JSON objects say nothing about the order in which their members are written.
class TestProxyConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Without this, rule-set files from an earlier case would be declared in the next one's
        // configuration, as every .srs file in the folder counts.
        QDir(dataDir()).removeRecursively();
    }

    void noTagsGiveTheEmptyObject()
    {
        // Announces the message beforehand; Qt Test fails the case if it does not appear, so the
        // debug line is a checked part of the behaviour.
        QTest::ignoreMessage(QtDebugMsg, "No valid configurations found");
        const QJsonArray outbounds{outbound(QStringLiteral("a"), 0)};
        QCOMPARE(buildConfig(outbounds, {}, QStringLiteral("127.0.0.1:9090"), QStringLiteral("s"),
                             QStringLiteral("proxy"), true),
                 QJsonObject());
        // The early return comes before any rule set is copied, so a refused build leaves no
        // folder behind.
        QVERIFY(!QFileInfo::exists(rulesDir()));
    }

    // The whole document as the core reads it, written text included: member
    // order, JSON types and array order.
    void wholeDocument()
    {
        // With all four names in place nothing is copied, and the declared rule sets are exactly
        // those in the expected text.
        makeRuleSets(CarriedNames);
        const QJsonArray outbounds{QJsonObject{{QStringLiteral("password"), QStringLiteral("pw")},
                                               {QStringLiteral("server"), QStringLiteral("example.com")},
                                               {QStringLiteral("server_port"), 443},
                                               {QStringLiteral("tag"), QStringLiteral("JP-1")},
                                               {QStringLiteral("type"), QStringLiteral("hysteria2")}}};
        const QJsonObject config =
            buildConfig(outbounds, {QStringLiteral("JP-1")}, QStringLiteral("127.0.0.1:9090"),
                        QStringLiteral("secret"), QStringLiteral("proxy"), false);
        const QString rules = rulesDir();
        // Here %1 stands for the data directory and %2 for the rules folder, filled in by arg()
        // below. The members appear in key order at each level, as QJsonDocument writes them.
        const QString expected = QStringLiteral(
            R"({"dns":{"fakeip":{"enabled":true,"inet4_range":"198.18.0.0/15","inet6_range":"fc00::/18"},)"
            R"("final":"dns_proxy","independent_cache":true,)"
            R"("rules":[{"outbound":"any","server":"dns_direct"},{"rule_set":["geosite-cn"],"server":"dns_direct"},)"
            R"({"query_type":["A","AAAA"],"server":"dns_fakeip"}],)"
            R"("servers":[{"address":"fakeip","tag":"dns_fakeip"},)"
            R"({"address":"@DOH@","address_resolver":"dns_direct","detour":"proxy","tag":"dns_proxy"},)"
            R"({"address":"@DNS@","detour":"direct","tag":"dns_direct"}]},)"
            R"("experimental":{"cache_file":{"enabled":true,"path":"%1/cache.db","store_fakeip":true},)"
            R"("clash_api":{"external_controller":"127.0.0.1:9090","secret":"secret"}},)"
            R"("inbounds":[{"listen":"127.0.0.1","listen_port":1080,"sniff":true,"tag":"mixed-in","type":"mixed"}],)"
            R"("log":{"level":"info","timestamp":true},)"
            R"("outbounds":[{"password":"pw","server":"example.com","server_port":443,"tag":"JP-1","type":"hysteria2"},)"
            R"({"outbounds":["JP-1"],"tag":"proxy","type":"selector"},)"
            R"({"idle_timeout":"30m","interval":"3m","outbounds":["JP-1"],"tag":"urltest","tolerance":50,)"
            R"("type":"urltest","url":"@URLTEST@"},)"
            R"({"tag":"direct","type":"direct"}],)"
            R"("route":{"auto_detect_interface":true,"final":"proxy",)"
            R"("rule_set":[{"format":"binary","path":"%2/geoip-cn.srs","tag":"geoip-cn","type":"local"},)"
            R"({"format":"binary","path":"%2/geoip-ir.srs","tag":"geoip-ir","type":"local"},)"
            R"({"format":"binary","path":"%2/geoip-ru.srs","tag":"geoip-ru","type":"local"},)"
            R"({"format":"binary","path":"%2/geosite-cn.srs","tag":"geosite-cn","type":"local"}],)"
            R"("rules":[{"action":"hijack-dns","protocol":"dns"},{"ip_is_private":true,"outbound":"direct"},)"
            R"({"outbound":"direct","rule_set":["geosite-cn"]},)"
            R"({"outbound":"direct","rule_set":["geoip-cn","geoip-ir","geoip-ru"]}]}})")
                                     .arg(dataDir(), rules);
        const QString expectedText = QString::fromUtf8(withServices(expected.toUtf8()));
        const QByteArray written = QJsonDocument(config).toJson(QJsonDocument::Compact);
        QCOMPARE(QString::fromUtf8(written), expectedText);
        // A slash could legally be written as \/ in JSON. The paths and addresses in the document
        // are full of slashes, and none may be escaped.
        QVERIFY(!written.contains('\\'));

        QString where;
        // The indented form goes through the scanner as well, so key order is checked apart from
        // the expected text.
        QVERIFY2(keysAscend(QJsonDocument(config).toJson(QJsonDocument::Indented), &where),
                 qPrintable(where));
        // The same inputs give the same document.
        QCOMPARE(buildConfig(outbounds, {QStringLiteral("JP-1")}, QStringLiteral("127.0.0.1:9090"),
                             QStringLiteral("secret"), QStringLiteral("proxy"), false),
                 config);
    }

    void keysAscendInEveryOutbound()
    {
        // Objects set in any order are written by key.
        QJsonObject tls;
        // The keys here and below are set mostly in descending order, so a writer that kept the
        // order of insertion would fail.
        tls[QStringLiteral("utls")] = QJsonObject{{QStringLiteral("fingerprint"), QStringLiteral("chrome")},
                                                  {QStringLiteral("enabled"), true}};
        tls[QStringLiteral("enabled")] = true;
        QJsonObject vless;
        vless[QStringLiteral("uuid")] = QStringLiteral("id");
        vless[QStringLiteral("type")] = QStringLiteral("vless");
        vless[QStringLiteral("tls")] = tls;
        vless[QStringLiteral("tag")] = QStringLiteral("V");
        vless[QStringLiteral("transport")] =
            QJsonObject{{QStringLiteral("type"), QStringLiteral("ws")},
                        {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Host"), QStringLiteral("h")}}}};
        const QByteArray text = compact(createOutbounds({vless}, {QStringLiteral("V")}, QStringLiteral("proxy")));
        QString where;
        QVERIFY2(keysAscend(text, &where), qPrintable(where));
        // Only the beginning is compared, since the selector, urltest and direct outbounds follow
        // the node.
        QVERIFY(text.startsWith(R"([{"tag":"V","tls":{"enabled":true,"utls":{"enabled":true,"fingerprint":"chrome"}},)"
                                R"("transport":{"headers":{"Host":"h"},"type":"ws"},"type":"vless","uuid":"id"})"));
    }

    // Outbounds with equal tags are merged: the first occurrence fixes the place, the last one
    // supplies the content. Built-in outbounds are merged after the parsed ones by the same rule,
    // so they are appended or take the place of a parsed outbound with their tag.
    void mergeByTag_data()
    {
        QTest::addColumn<QJsonArray>("outbounds");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray builtIns =
            R"({"outbounds":["t"],"tag":"proxy","type":"selector"},)"
            R"({"idle_timeout":"30m","interval":"3m","outbounds":["t"],"tag":"urltest","tolerance":50,)"
            R"("type":"urltest","url":"@URLTEST@"},{"tag":"direct","type":"direct"})";

        QTest::newRow("distinct tags") << QJsonArray{outbound("A", 0), outbound("B", 1)}
                                       << R"([{"n":0,"tag":"A"},{"n":1,"tag":"B"},)" + builtIns + "]";
        // A0, B1, A2 becomes A2, B1: the later A moves into the first slot and leaves no gap at
        // the end.
        QTest::newRow("first place, last content")
            << QJsonArray{outbound("A", 0), outbound("B", 1), outbound("A", 2)}
            << R"([{"n":2,"tag":"A"},{"n":1,"tag":"B"},)" + builtIns + "]";
        // With the three built-in tags already present, the result has four entries and nothing is
        // appended. The parsed contents, markers included, are gone.
        QTest::newRow("built-in tags take the place")
            << QJsonArray{outbound("direct", 0), outbound("B", 1), outbound("proxy", 2), outbound("urltest", 3)}
            << QByteArray(R"([{"tag":"direct","type":"direct"},{"n":1,"tag":"B"},)"
                          R"({"outbounds":["t"],"tag":"proxy","type":"selector"},)"
                          R"({"idle_timeout":"30m","interval":"3m","outbounds":["t"],"tag":"urltest",)"
                          R"("tolerance":50,"type":"urltest","url":"@URLTEST@"}])");
        // An absent tag and the number 7 both count as the same missing tag. The three objects
        // therefore share the first slot, and the last of them, {"n":3}, stays.
        QTest::newRow("missing and non-string tags collapse")
            << QJsonArray{QJsonObject{{"n", 0}}, outbound("B", 1),
                          QJsonObject{{"n", 2}, {"tag", 7}}, QJsonObject{{"n", 3}}}
            << R"([{"n":3},{"n":1,"tag":"B"},)" + builtIns + "]";
        // An element that is no object turns into an empty one and keeps its place; it is not
        // dropped.
        QTest::newRow("non-object element") << QJsonArray{QJsonValue(5), outbound("B", 1)}
                                            << R"([{},{"n":1,"tag":"B"},)" + builtIns + "]";
        QTest::newRow("no parsed outbounds") << QJsonArray() << QByteArray("[" + builtIns + "]");
    }
    void mergeByTag()
    {
        QFETCH(QJsonArray, outbounds);
        QFETCH(QByteArray, expected);
        // The tag list has one entry while no row has exactly one outbound, so the list cannot be
        // matched with the outbounds by position and the tags must be read from the outbounds
        // themselves.
        QCOMPARE(compact(createOutbounds(outbounds, {QStringLiteral("t")}, QStringLiteral("proxy"))),
                 withServices(expected));
    }

    // One tag for each outbound, as the parsers hand them over: the merge goes
    // by the list, with the same outcome as reading the outbounds.
    void parallelTagsMergeTheSame()
    {
        const QJsonArray outbounds{outbound("A", 0), outbound("B", 1), outbound("A", 2)};
        const QJsonArray merged = createOutbounds(outbounds, {"A", "B", "A"}, QStringLiteral("proxy"));
        // Two merged outbounds and the three built-in ones.
        QCOMPARE(merged.size(), 5);
        QCOMPARE(merged.at(0), QJsonValue(outbound("A", 2)));
        QCOMPARE(merged.at(1), QJsonValue(outbound("B", 1)));
        // The groups list the tags as handed over: A appears twice here although its outbounds
        // were merged into one.
        QCOMPARE(merged.at(2)[QLatin1String("outbounds")], QJsonValue(QJsonArray{"A", "B", "A"}));
        QCOMPARE(merged.at(3)[QLatin1String("outbounds")], QJsonValue(QJsonArray{"A", "B", "A"}));
        QCOMPARE(merged.at(4)[QLatin1String("tag")], QJsonValue("direct"));
    }

    // The group builders neither sort the tags nor remove duplicates, and they put the given name
    // into the tag even when it is empty.
    void groupsListEveryTag()
    {
        const QList<QString> tags{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")};
        QCOMPARE(compact(createSelector(tags, QString())),
                 QByteArray(R"({"outbounds":["A","B","A"],"tag":"","type":"selector"})"));
        QCOMPARE(createUrlTest(tags, QStringLiteral("x")).value(QLatin1String("outbounds")),
                 QJsonValue(QJsonArray{"A", "B", "A"}));
        QCOMPARE(createUrlTest(tags, QStringLiteral("x")).value(QLatin1String("tag")), QJsonValue("x"));
    }

    // With an empty selector name, the selector's tag and the route's final outbound are both
    // empty, while the DNS server's detour still says "proxy". Code that fills in the name later
    // has to treat these places differently.
    void storedCopyHasNoSelectorTag()
    {
        makeRuleSets(CarriedNames);
        const QJsonObject config = buildConfig({outbound("A", 0)}, {QStringLiteral("A")}, QString(),
                                               QString(), QString(), false);
        QCOMPARE(config.value(QLatin1String("route")).toObject().value(QLatin1String("final")), QJsonValue(""));
        const QJsonArray servers =
            config.value(QLatin1String("dns")).toObject().value(QLatin1String("servers")).toArray();
        QCOMPARE(servers.at(1).toObject().value(QLatin1String("detour")), QJsonValue("proxy"));
        // Position 1 is the selector, right after the single parsed outbound.
        QCOMPARE(config.value(QLatin1String("outbounds")).toArray().at(1).toObject().value(QLatin1String("tag")),
                 QJsonValue(""));
        QVERIFY(!config.value(QLatin1String("experimental")).toObject().contains(QLatin1String("clash_api")));
        QCOMPARE(config.value(QLatin1String("inbounds")).toArray().at(0).toObject().value(QLatin1String("type")),
                 QJsonValue("mixed"));
    }

    // An empty expected text means that clash_api must be absent altogether. The address alone
    // decides this: an empty secret is still written, and a secret without an address has no
    // effect.
    void controlApi_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QByteArray>("clashApi");
        QTest::newRow("none") << QString() << QStringLiteral("s") << QByteArray();
        QTest::newRow("empty secret") << QStringLiteral("127.0.0.1:9090") << QString()
                                      << QByteArray(R"({"external_controller":"127.0.0.1:9090","secret":""})");
        QTest::newRow("secret") << QStringLiteral("127.0.0.1:9090") << QStringLiteral("ab")
                                << QByteArray(R"({"external_controller":"127.0.0.1:9090","secret":"ab"})");
    }
    void controlApi()
    {
        QFETCH(QString, address);
        QFETCH(QString, secret);
        QFETCH(QByteArray, clashApi);
        const QJsonObject experimental = createExperimental(address, secret);
        QCOMPARE(experimental.contains(QLatin1String("clash_api")), !clashApi.isEmpty());
        // The absent case ends with the check above. compact() would turn a missing value into {},
        // which is not the expected empty text.
        if (!clashApi.isEmpty())
            QCOMPARE(compact(experimental.value(QLatin1String("clash_api"))), clashApi);
        // The cache file is configured in all rows, whether or not there is a control API.
        QCOMPARE(experimental.value(QLatin1String("cache_file")).toObject().value(QLatin1String("path")).toString(),
                 dataDir() + QStringLiteral("/cache.db"));
    }

    // The flag chooses one of two inbounds, a TUN device or a local mixed port; they do not appear
    // together.
    void inbounds()
    {
        QCOMPARE(compact(createInbounds(true)),
                 QByteArray(R"([{"address":["172.19.0.1/30"],"auto_route":true,"interface_name":"tun0",)"
                            R"("mtu":1500,"sniff":true,"stack":"mixed","strict_route":true,"tag":"tun-in","type":"tun"}])"));
        QCOMPARE(compact(createInbounds(false)),
                 QByteArray(R"([{"listen":"127.0.0.1","listen_port":1080,"sniff":true,"tag":"mixed-in","type":"mixed"}])"));
    }

    // What the rules folder holds decides the rule sets of both sections.
    void ruleSetsFollowTheFolder_data()
    {
        // Each row adds files to the carried four and lists the tags expected in the declarations,
        // in the geosite rule and in the geoip rule.
        QTest::addColumn<QStringList>("extraFiles");
        QTest::addColumn<QStringList>("declared");
        QTest::addColumn<QStringList>("geosite");
        QTest::addColumn<QStringList>("geoip");
        const QStringList carried{"geoip-cn", "geoip-ir", "geoip-ru", "geosite-cn"};
        const QStringList geoip{"geoip-cn", "geoip-ir", "geoip-ru"};

        QTest::newRow("carried") << QStringList() << carried << QStringList{"geosite-cn"} << geoip;
        QTest::newRow("second geosite")
            << QStringList{"geosite-ir.srs"}
            << QStringList{"geoip-cn", "geoip-ir", "geoip-ru", "geosite-cn", "geosite-ir"}
            << QStringList{"geosite-cn", "geosite-ir"} << geoip;
        // All .srs files are declared, sorted without regard to case: GeoIP-us comes between
        // geoip-ru and geosite-cn. The rules match the prefixes geosite- and geoip- with case, so
        // GeoIP-us and Geosite-x are declared but used by no rule.
        QTest::newRow("custom and capitals used by no rule")
            << QStringList{"custom.srs", "GeoIP-us.srs", "Geosite-x.srs"}
            << QStringList{"custom", "geoip-cn", "geoip-ir", "geoip-ru", "GeoIP-us", "geosite-cn", "Geosite-x"}
            << QStringList{"geosite-cn"} << geoip;
        // Only the last suffix is cut off to get the tag: geosite-x.list.srs becomes
        // geosite-x.list, not geosite-x.
        QTest::newRow("complete base name")
            << QStringList{"geosite-x.list.srs"}
            << QStringList{"geoip-cn", "geoip-ir", "geoip-ru", "geosite-cn", "geosite-x.list"}
            << QStringList{"geosite-cn", "geosite-x.list"} << geoip;
        // The name must end in .srs and belong to a file directly in the folder. A directory
        // called folder.srs is no rule set, and the file inside it is not searched for.
        QTest::newRow("other files ignored")
            << QStringList{"notes.txt", "geosite-y.srs.bak", "folder.srs/inner.srs"} << carried
            << QStringList{"geosite-cn"} << geoip;
    }
    void ruleSetsFollowTheFolder()
    {
        QFETCH(QStringList, extraFiles);
        QFETCH(QStringList, declared);
        QFETCH(QStringList, geosite);
        QFETCH(QStringList, geoip);
        makeRuleSets(CarriedNames + extraFiles);

        const QJsonObject route = createRoute(QStringLiteral("proxy"));
        QStringList tags;
        const QJsonArray declarations = route.value(QLatin1String("rule_set")).toArray();
        for (const QJsonValue& declaration : declarations) {
            const QJsonObject object = declaration.toObject();
            tags.append(object.value(QLatin1String("tag")).toString());
            // Takes the file name from the declared path and puts it back behind the folder, so
            // the path must point directly into the rules folder.
            QCOMPARE(object.value(QLatin1String("path")).toString(),
                     rulesDir() + QLatin1Char('/') + QFileInfo(object.value(QLatin1String("path")).toString()).fileName());
        }
        QCOMPARE(tags, declared);
        const QJsonArray rules = route.value(QLatin1String("rules")).toArray();
        // The order is fixed: DNS hijack, private addresses, geosite, geoip. The positions 2 and 3
        // below depend on it.
        QCOMPARE(rules.size(), 4);
        QCOMPARE(rules.at(2).toObject().value(QLatin1String("rule_set")), QJsonValue(QJsonArray::fromStringList(geosite)));
        QCOMPARE(rules.at(3).toObject().value(QLatin1String("rule_set")), QJsonValue(QJsonArray::fromStringList(geoip)));

        const QJsonArray dnsRules = createDNS().value(QLatin1String("rules")).toArray();
        // The geosite rule stands between the other two, and geoip sets do not appear in the DNS
        // section.
        QCOMPARE(dnsRules.size(), 3);
        QCOMPARE(compact(dnsRules.at(1)),
                 compact(QJsonObject{{"rule_set", QJsonArray::fromStringList(geosite)}, {"server", "dns_direct"}}));
    }

    void noRulesFolderMeansNoRuleSets()
    {
        // A file where the folder should be: nothing can be created or copied.
        writeFile(rulesDir(), "not a folder");
        // Without rule sets the rule_set member is left out, not written as an empty array, and
        // the rules that would refer to it go too: four route rules become two, and three DNS
        // rules become two.
        const QJsonObject route = createRoute(QStringLiteral("proxy"));
        QVERIFY(!route.contains(QLatin1String("rule_set")));
        QCOMPARE(compact(route.value(QLatin1String("rules"))),
                 QByteArray(R"([{"action":"hijack-dns","protocol":"dns"},{"ip_is_private":true,"outbound":"direct"}])"));
        QCOMPARE(compact(createDNS().value(QLatin1String("rules"))),
                 QByteArray(R"([{"outbound":"any","server":"dns_direct"},{"query_type":["A","AAAA"],"server":"dns_fakeip"}])"));
    }

    // The program's own four, from the source tree's rules folder, which a
    // fresh clone holds.
    void buildCarriesTheFourRuleSets()
    {
        // Compares the files built into the program with the list, then with the source folder, by
        // name and by content. Adding or removing a carried rule set means changing CarriedNames
        // as well.
        QCOMPARE(QDir(QStringLiteral(":/rules")).entryList(QDir::Files), CarriedNames);
        const QDir sources(QStringLiteral(NUVREL_SOURCE_DIR "/rules"));
        QCOMPARE(sources.entryList({QStringLiteral("*.srs")}, QDir::Files, QDir::Name), CarriedNames);
        for (const QString& name : CarriedNames) {
            QFile resource(QStringLiteral(":/rules/") + name);
            QFile source(sources.filePath(name));
            QVERIFY(resource.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
            const QByteArray bytes = resource.readAll();
            QVERIFY(bytes == source.readAll());
            QVERIFY(bytes.startsWith("SRS")); // the core's binary rule-set format
        }

        // Asks git which files are tracked, because a rule set that exists in this working copy
        // alone would pass the checks above and still be absent from a clone. The case is skipped
        // if git cannot be run or the folder is no checkout.
        QProcess git;
        git.setWorkingDirectory(QStringLiteral(NUVREL_SOURCE_DIR));
        git.start(QStringLiteral("git"), {QStringLiteral("ls-files"), QStringLiteral("--"), QStringLiteral("rules")});
        if (!git.waitForFinished() || git.exitCode() != 0)
            QSKIP("the source tree is not a git checkout");
        const QStringList tracked = QString::fromUtf8(git.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString& name : CarriedNames)
            QVERIFY2(tracked.contains(QStringLiteral("rules/") + name), qPrintable(name));
    }

    void carriedRuleSetsAreCopiedOnce()
    {
        const QStringList carried = CarriedNames;
        // No files are placed beforehand, so this build has to create the folder and fill it. The
        // one tag is enough to get past the early return for an empty list, even without
        // outbounds.
        buildConfig({}, {QStringLiteral("A")}, QString(), QString(), QString(), false);
        // The mask is hexadecimal like Qt's permission flags: it keeps the user, group and other
        // digits and drops the separate owner digit. What remains must grant the current user
        // alone access.
        QCOMPARE(QFile::permissions(rulesDir()) & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        const auto privateFile = [](const QString& path) {
            return (QFile::permissions(path) & 0x0777) == (QFileDevice::ReadUser | QFileDevice::WriteUser);
        };
        for (const QString& name : carried)
            QVERIFY2(privateFile(QDir(rulesDir()).filePath(name)), qPrintable(name));
        // A changed copy stays; a deleted one comes back, private too.
        const QString changed = QDir(rulesDir()).filePath(carried.first());
        writeFile(changed, "user's own");
        const QString deleted = QDir(rulesDir()).filePath(carried.last());
        QFile::remove(deleted);
        // Building a single section is enough to bring missing files back; it does not take a
        // whole buildConfig().
        createRoute(QStringLiteral("proxy"));
        QFile file(changed);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // An existing file is left as it is, whatever it contains, so files a user has replaced
        // survive later builds.
        QCOMPARE(file.readAll(), QByteArray("user's own"));
        QVERIFY(QFileInfo::exists(deleted));
        QVERIFY(privateFile(deleted));
    }
};

NUVREL_TEST_MAIN(TestProxyConfig)
#include "tst_proxyConfig.moc"
