/*
 * Builds the proxy core's configuration as JSON, one function per section, and configAround puts
 * the sections together. Outbounds come first: createOutbounds adds the selector, the URL-test
 * group and the direct route, then merges entries that share a tag. The sections refer to each
 * other by tag, so a tag changed in one builder must change wherever another names it. The DNS and
 * route sections both depend on the rule-set files on disk, which are put in place whenever they
 * are listed, so building a document can write to the data folder.
 */
#include "config.h"

#include "buildSettings.h"
#include "engine/jsonText.h"
#include "shell/utils.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

namespace {

const QString RulesResourceDir = QStringLiteral(":/rules");

QString appDataLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// The rules folder in the data folder, with every carried rule set that is
// missing copied in (owner read/write). Files already there are kept as they
// are. Failures only mean fewer rule sets.
QString extractRuleSets()
{
    QString folder;
    try {
        folder = QDir(ensureAppDataDir()).filePath(QStringLiteral("rules"));
    } catch (const std::exception&) {
        // Nothing is created on this path. If the folder does not exist, listing it yields no
        // names, and the document is built without rule sets.
        return QDir(appDataLocation()).filePath(QStringLiteral("rules"));
    }
    Utils::makePrivateDir(folder);
    const QDir target(folder);
    const auto names = QDir(RulesResourceDir).entryList(QDir::Files);
    for (const QString& name : names) {
        const QString path = target.filePath(name);
        // Only the name is checked, so a rule set shipped with new content does not replace a file
        // already extracted under the same name.
        if (QFileInfo::exists(path))
            continue;
        QFile::copy(QDir(RulesResourceDir).filePath(name), path);
        // Files copied out of Qt resources arrive read-only; without this the owner could not
        // overwrite them later.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return folder;
}

struct RuleSet
{
    QString tag;
    QString path;
};

// The rule-set files of the rules folder, by name ignoring case.
QList<RuleSet> listRuleSets()
{
    const QDir folder(extractRuleSets());
    QList<RuleSet> ruleSets;
    // The fixed sort order keeps the generated document the same from run to run for the same
    // files.
    const auto names = folder.entryList({QStringLiteral("*.srs")}, QDir::Files,
                                        QDir::Name | QDir::IgnoreCase);
    // Only the last suffix is dropped: "geosite-a.b.srs" gets the tag "geosite-a.b". The prefix of
    // this tag later decides which rules use the file.
    for (const QString& name : names)
        ruleSets.append({QFileInfo(name).completeBaseName(), folder.filePath(name)});
    return ruleSets;
}

QJsonObject selector(const QJsonArray& tags, const QString& selectorTag)
{
    return {{QStringLiteral("outbounds"), tags},
            {QStringLiteral("tag"), selectorTag},
            {QStringLiteral("type"), QStringLiteral("selector")}};
}

QJsonObject urlTest(const QJsonArray& tags, const QString& tag)
{
    return {{QStringLiteral("idle_timeout"), QStringLiteral("30m")},
            {QStringLiteral("interval"), QStringLiteral("3m")},
            {QStringLiteral("outbounds"), tags},
            {QStringLiteral("tag"), tag},
            {QStringLiteral("tolerance"), 50},
            {QStringLiteral("type"), QStringLiteral("urltest")},
            {QStringLiteral("url"), QStringLiteral(NUVREL_BUILD_URLTEST_URL)}};
}

// Each outbound's "tag"; empty where it has none or not as a string.
QList<QString> tagsOf(const QJsonArray& outbounds)
{
    QList<QString> tags;
    tags.reserve(outbounds.size());
    for (const QJsonValue& outbound : outbounds)
        tags.append(outbound.toObject().value(QLatin1String("tag")).toString());
    return tags;
}

QJsonObject directRule(const QStringList& ruleSetTags)
{
    return {{QStringLiteral("outbound"), QStringLiteral("direct")},
            {QStringLiteral("rule_set"), QJsonArray::fromStringList(ruleSetTags)}};
}

} // namespace

QJsonObject buildConfig(const QJsonArray& outbounds, const QList<QString>& tags,
                        const QString& apiAddress, const QString& apiSecret,
                        const QString& selectorTag, bool tun)
{
    // The tags decide, not the outbounds: with no tags, both groups would be empty, so even a
    // filled outbound list gives the empty object.
    if (tags.isEmpty()) {
        qDebug().noquote() << "No valid configurations found";
        return {};
    }
    return configAround(createOutbounds(outbounds, tags, selectorTag), apiAddress, apiSecret,
                        selectorTag, tun);
}

QJsonObject configAround(const QJsonArray& createdOutbounds, const QString& apiAddress,
                         const QString& apiSecret, const QString& selectorTag, bool tun)
{
    // QJsonObject keeps its members sorted by key, so the order of these assignments does not show
    // in the written document.
    QJsonObject config;
    config[QStringLiteral("outbounds")] = createdOutbounds;
    config[QStringLiteral("log")] = createLog();
    config[QStringLiteral("dns")] = createDNS();
    config[QStringLiteral("inbounds")] = createInbounds(tun);
    config[QStringLiteral("route")] = createRoute(selectorTag);
    config[QStringLiteral("experimental")] = createExperimental(apiAddress, apiSecret);
    return config;
}

QJsonArray createOutbounds(const QJsonArray& outbounds, const QList<QString>& tags,
                           const QString& selectorTag)
{
    // Both groups list the same tags: one array serves them.
    const QJsonArray tagArray = JsonText::array(tags);
    // The three additions must stay in the same order as the tags added to allTags below, because
    // entry i of one list is matched with entry i of the other.
    QJsonArray all = outbounds;
    all.append(selector(tagArray, selectorTag));
    all.append(urlTest(tagArray, QStringLiteral("urltest")));
    all.append(createDirect());

    // Either branch gives one tag per outbound, so both lists end up equally long. With 3
    // outbounds and 2 tags, the tags are read back from the outbounds and both lists hold 6
    // entries. The groups still list the tags that were passed in.
    QList<QString> allTags = tags.size() == outbounds.size() ? tags : tagsOf(outbounds);
    allTags << selectorTag << QStringLiteral("urltest") << QStringLiteral("direct");

    // Usually every tag is new and every element an object: the list stands.
    QHash<QString, qsizetype> positions;
    positions.reserve(allTags.size());
    bool merged = false;
    // This pass only looks for a reason to merge and stops at the first one, which spares the
    // usual case from rebuilding a long array.
    for (qsizetype i = 0; i < allTags.size() && !merged; ++i) {
        // An element that is not an object also forces the rebuild, since toObject() there turns
        // it into an empty object.
        merged = !all.at(i).isObject() || positions.contains(allTags.at(i));
        positions.insert(allTags.at(i), i);
    }
    if (!merged)
        return all;

    QJsonArray result;
    // Until here the positions were places in the full list; from now on they are places in the
    // result, which fall behind after the first duplicate.
    positions.clear();
    for (qsizetype i = 0; i < all.size(); ++i) {
        // For the tags a, b, a the third entry finds a at place 0 and overwrites it, giving the
        // last a, then b. As the built-in entries come last, they win over a parsed outbound with
        // the same tag. Outbounds with an empty tag count as duplicates of each other.
        const auto found = positions.constFind(allTags.at(i));
        if (found != positions.constEnd()) {
            result.replace(found.value(), all.at(i).toObject());
        } else {
            positions.insert(allTags.at(i), result.size());
            result.append(all.at(i).toObject());
        }
    }
    return result;
}

QJsonObject createSelector(const QList<QString>& tags, const QString& selectorTag)
{
    return selector(QJsonArray::fromStringList(tags), selectorTag);
}

QJsonObject createUrlTest(const QList<QString>& tags, const QString& tag)
{
    return urlTest(QJsonArray::fromStringList(tags), tag);
}

QJsonObject createDirect()
{
    return {{QStringLiteral("tag"), QStringLiteral("direct")},
            {QStringLiteral("type"), QStringLiteral("direct")}};
}

QJsonObject createLog()
{
    return {{QStringLiteral("level"), QStringLiteral("info")},
            {QStringLiteral("timestamp"), true}};
}

QJsonObject createExperimental(const QString& apiAddress, const QString& apiSecret)
{
    // The cache sits in the data folder; storing the fake addresses there lets a restarted core
    // still recognise those that programs have remembered.
    QJsonObject experimental{
        {QStringLiteral("cache_file"),
         QJsonObject{{QStringLiteral("enabled"), true},
                     {QStringLiteral("path"),
                      QDir(appDataLocation()).filePath(QStringLiteral("cache.db"))},
                     {QStringLiteral("store_fakeip"), true}}}};
    // Without an address the secret is ignored as well.
    if (!apiAddress.isEmpty())
        experimental[QStringLiteral("clash_api")] =
            QJsonObject{{QStringLiteral("external_controller"), apiAddress},
                        {QStringLiteral("secret"), apiSecret}};
    return experimental;
}

QJsonObject createDNS()
{
    // The servers are linked by tag. The encrypted server's own host name is looked up through
    // dns_direct, because looking it up through itself could never finish.
    const QJsonArray servers{
        QJsonObject{{QStringLiteral("address"), QStringLiteral("fakeip")},
                    {QStringLiteral("tag"), QStringLiteral("dns_fakeip")}},
        QJsonObject{{QStringLiteral("address"), QStringLiteral(NUVREL_BUILD_DOH_URL)},
                    {QStringLiteral("address_resolver"), QStringLiteral("dns_direct")},
                    {QStringLiteral("detour"), QStringLiteral("proxy")},
                    {QStringLiteral("tag"), QStringLiteral("dns_proxy")}},
        QJsonObject{{QStringLiteral("address"), QStringLiteral(NUVREL_BUILD_DIRECT_DNS)},
                    {QStringLiteral("detour"), QStringLiteral("direct")},
                    {QStringLiteral("tag"), QStringLiteral("dns_direct")}},
    };

    // Only the geosite sets are used here: they match domain names, whereas geoip sets match
    // addresses, which are not known before the lookup.
    QStringList geosite;
    const auto ruleSets = listRuleSets();
    for (const RuleSet& ruleSet : ruleSets) {
        if (ruleSet.tag.startsWith(QLatin1String("geosite-")))
            geosite.append(ruleSet.tag);
    }
    // The first matching rule wins, so order matters. This one resolves the host names of the
    // outbounds' own servers directly; sending those lookups through the proxy would need the
    // connection they are meant to open.
    QJsonArray rules{QJsonObject{{QStringLiteral("outbound"), QStringLiteral("any")},
                                 {QStringLiteral("server"), QStringLiteral("dns_direct")}}};
    if (!geosite.isEmpty())
        rules.append(QJsonObject{{QStringLiteral("rule_set"), QJsonArray::fromStringList(geosite)},
                                 {QStringLiteral("server"), QStringLiteral("dns_direct")}});
    // This must follow the geosite rule, or directly routed domains would get fake addresses too.
    // Other query types, such as MX, match nothing here and go to the final server, dns_proxy.
    rules.append(QJsonObject{
        {QStringLiteral("query_type"), QJsonArray{QStringLiteral("A"), QStringLiteral("AAAA")}},
        {QStringLiteral("server"), QStringLiteral("dns_fakeip")}});

    return {{QStringLiteral("fakeip"),
             QJsonObject{{QStringLiteral("enabled"), true},
                         {QStringLiteral("inet4_range"), QStringLiteral("198.18.0.0/15")},
                         {QStringLiteral("inet6_range"), QStringLiteral("fc00::/18")}}},
            {QStringLiteral("final"), QStringLiteral("dns_proxy")},
            {QStringLiteral("independent_cache"), true},
            {QStringLiteral("rules"), rules},
            {QStringLiteral("servers"), servers}};
}

QJsonObject createRoute(const QString& selectorTag)
{
    QJsonArray declarations;
    QStringList geosite;
    QStringList geoip;
    // This is the same listing createDNS uses, and the DNS rules name geosite tags that are
    // declared only here. The two must keep choosing from the same files.
    const auto ruleSets = listRuleSets();
    for (const RuleSet& ruleSet : ruleSets) {
        declarations.append(QJsonObject{{QStringLiteral("format"), QStringLiteral("binary")},
                                        {QStringLiteral("path"), ruleSet.path},
                                        {QStringLiteral("tag"), ruleSet.tag},
                                        {QStringLiteral("type"), QStringLiteral("local")}});
        // A set with neither prefix is still declared, but no rule refers to it.
        if (ruleSet.tag.startsWith(QLatin1String("geosite-")))
            geosite.append(ruleSet.tag);
        else if (ruleSet.tag.startsWith(QLatin1String("geoip-")))
            geoip.append(ruleSet.tag);
    }

    QJsonArray rules{QJsonObject{{QStringLiteral("action"), QStringLiteral("hijack-dns")},
                                 {QStringLiteral("protocol"), QStringLiteral("dns")}},
                     QJsonObject{{QStringLiteral("ip_is_private"), true},
                                 {QStringLiteral("outbound"), QStringLiteral("direct")}}};
    // An empty list would leave a rule with no condition to match on, so such a rule is not added.
    if (!geosite.isEmpty())
        rules.append(directRule(geosite));
    if (!geoip.isEmpty())
        rules.append(directRule(geoip));

    // Whatever no rule matches goes to the selector. Detecting the interface binds the core's own
    // connections to the real network; in TUN mode they would otherwise be routed back into the
    // tunnel.
    QJsonObject route{{QStringLiteral("auto_detect_interface"), true},
                      {QStringLiteral("final"), selectorTag},
                      {QStringLiteral("rules"), rules}};
    if (!declarations.isEmpty())
        route[QStringLiteral("rule_set")] = declarations;
    return route;
}

// The array holds exactly one inbound, so the TUN device and the local port are never open
// together.
QJsonArray createInbounds(bool tun)
{
    return {tun ? createTun() : createMixedProxy()};
}

QJsonObject createTun()
{
    return {{QStringLiteral("address"), QJsonArray{QStringLiteral("172.19.0.1/30")}},
            {QStringLiteral("auto_route"), true},
            {QStringLiteral("interface_name"), QStringLiteral("tun0")},
            {QStringLiteral("mtu"), 1500},
            {QStringLiteral("sniff"), true},
            {QStringLiteral("stack"), QStringLiteral("mixed")},
            {QStringLiteral("strict_route"), true},
            {QStringLiteral("tag"), QStringLiteral("tun-in")},
            {QStringLiteral("type"), QStringLiteral("tun")}};
}

// A mixed inbound takes both SOCKS and HTTP proxy clients on its one port.
QJsonObject createMixedProxy()
{
    // Loopback only: the inbound has no user list, so on any other address
    // it would relay the user's nodes for anyone on the network.
    return {{QStringLiteral("listen"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("listen_port"), 1080},
            {QStringLiteral("sniff"), true},
            {QStringLiteral("tag"), QStringLiteral("mixed-in")},
            {QStringLiteral("type"), QStringLiteral("mixed")}};
}
