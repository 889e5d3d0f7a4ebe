/*
 * Turns proxy tags into country clusters for display, and cluster labels into country codes, names
 * and flag paths. Tags are cut at their first '-' and counted per label; the resulting maps are
 * then ordered through their "hasVip" and "name" keys, so grouping and sorting must agree on those
 * keys. Names, ranks and flags take one path: a label becomes a lower-case code, and that code is
 * looked up in the Countries table. The only state is two lookup tables, built from Countries at
 * first use and not changed afterwards.
 */
#include "nodeClusters.h"

#include <QHash>
#include <QVariantMap>

#include <algorithm>
#include <array>

namespace {

// The values are sort ranks as well as names: countryRegionRank returns them as they are and a
// smaller one is shown earlier, so renumbering changes the display order.
enum Region { NorthAmerica = 0, Asia = 1, Europe = 2, Elsewhere = 3 };

struct Country
{
    // Upper case, since countryForCode upper-cases what it is asked before the lookup; a
    // lower-case entry would never be found.
    const char* code;
    const char* english;
    const char16_t* chinese;
    Region region;
};

// The countries the node list names and orders; the flags/ folder holds one
// image per code.
constexpr std::array<Country, 56> Countries{{
    {"US", "United States", u"美国", NorthAmerica},
    {"CA", "Canada", u"加拿大", NorthAmerica},
    {"MX", "Mexico", u"墨西哥", NorthAmerica},
    {"BR", "Brazil", u"巴西", Elsewhere},
    {"AR", "Argentina", u"阿根廷", Elsewhere},
    {"CL", "Chile", u"智利", Elsewhere},
    {"GB", "United Kingdom", u"英国", Europe},
    {"DE", "Germany", u"德国", Europe},
    {"FR", "France", u"法国", Europe},
    {"IT", "Italy", u"意大利", Europe},
    {"ES", "Spain", u"西班牙", Europe},
    {"PT", "Portugal", u"葡萄牙", Europe},
    {"NL", "Netherlands", u"荷兰", Europe},
    {"BE", "Belgium", u"比利时", Europe},
    {"CH", "Switzerland", u"瑞士", Europe},
    {"AT", "Austria", u"奥地利", Europe},
    {"SE", "Sweden", u"瑞典", Europe},
    {"NO", "Norway", u"挪威", Europe},
    {"DK", "Denmark", u"丹麦", Europe},
    {"FI", "Finland", u"芬兰", Europe},
    {"IS", "Iceland", u"冰岛", Europe},
    {"IE", "Ireland", u"爱尔兰", Europe},
    {"PL", "Poland", u"波兰", Europe},
    {"CZ", "Czechia", u"捷克", Europe},
    {"HU", "Hungary", u"匈牙利", Europe},
    {"GR", "Greece", u"希腊", Europe},
    {"RO", "Romania", u"罗马尼亚", Europe},
    {"UA", "Ukraine", u"乌克兰", Europe},
    {"RU", "Russia", u"俄罗斯", Europe},
    {"TR", "Turkey", u"土耳其", Asia},
    {"IL", "Israel", u"以色列", Asia},
    {"AE", "UAE", u"阿联酋", Asia},
    {"SA", "Saudi Arabia", u"沙特阿拉伯", Asia},
    {"ZA", "South Africa", u"南非", Elsewhere},
    {"EG", "Egypt", u"埃及", Elsewhere},
    {"JP", "Japan", u"日本", Asia},
    {"KR", "South Korea", u"韩国", Asia},
    {"KP", "North Korea", u"朝鲜", Asia},
    {"CN", "China", u"中国", Asia},
    {"HK", "Hong Kong", u"香港", Asia},
    {"MO", "Macao", u"澳门", Asia},
    {"TW", "Taiwan", u"台湾", Asia},
    {"SG", "Singapore", u"新加坡", Asia},
    {"MY", "Malaysia", u"马来西亚", Asia},
    {"TH", "Thailand", u"泰国", Asia},
    {"VN", "Vietnam", u"越南", Asia},
    {"ID", "Indonesia", u"印度尼西亚", Asia},
    {"PH", "Philippines", u"菲律宾", Asia},
    {"KH", "Cambodia", u"柬埔寨", Asia},
    {"LA", "Laos", u"老挝", Asia},
    {"MM", "Myanmar", u"缅甸", Asia},
    {"IN", "India", u"印度", Asia},
    {"PK", "Pakistan", u"巴基斯坦", Asia},
    {"BD", "Bangladesh", u"孟加拉国", Asia},
    {"AU", "Australia", u"澳大利亚", Elsewhere},
    {"NZ", "New Zealand", u"新西兰", Elsewhere},
}};

// Takes a code in any letter case, with or without outer spaces, and gives nullptr for one the
// table lacks. The pointer leads into the constant array, so it stays valid and is not the
// caller's to delete.
const Country* countryForCode(const QString& code)
{
    static const QHash<QString, const Country*> table = [] {
        QHash<QString, const Country*> byCode;
        for (const Country& country : Countries)
            byCode.insert(QString::fromLatin1(country.code), &country);
        return byCode;
    }();
    return table.value(code.trimmed().toUpper(), nullptr);
}

// ASCII only on purpose: QChar::isLetter also accepts Chinese characters, and "日本" would then pass
// for a two-letter code.
bool isAsciiLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

} // namespace

namespace NodeClusters {

QString clusterFromTag(const QString& tag)
{
    // Only the first dash cuts: "US-New York-01" gives "US".
    const qsizetype dash = tag.indexOf(u'-');
    return (dash < 0 ? tag : tag.left(dash)).trimmed();
}

bool isVipTag(const QString& tag)
{
    return tag.contains(QLatin1String("VIP"), Qt::CaseInsensitive);
}

QVariantList groupTagsByCluster(const QList<QString>& tags)
{
    // Counted first and made into maps once: a subscription may hold
    // thousands of tags in a few clusters.
    struct Cluster
    {
        QString name;
        int count = 0;
        bool hasVip = false;
    };
    QList<Cluster> found;
    // Maps a name to its index in found. An index stays right when the list grows and moves its
    // elements, where a pointer might not.
    QHash<QString, qsizetype> positions;
    for (const QString& tag : tags) {
        const QString name = clusterFromTag(tag);
        auto position = positions.constFind(name);
        if (position == positions.constEnd()) {
            // The size is read before the append, so it is the index the new entry is about to
            // get.
            position = positions.insert(name, found.size());
            found.append({name});
        }
        // Taken only after the append, which could move the elements. "US-1", "JP-1", "US-VIP 2"
        // end as US with count 2 and hasVip true, then JP with count 1 and false.
        Cluster& cluster = found[*position];
        ++cluster.count;
        cluster.hasVip = cluster.hasVip || isVipTag(tag);
    }
    QVariantList clusters;
    clusters.reserve(found.size());
    for (const Cluster& cluster : std::as_const(found)) {
        clusters.append(QVariantMap{{QStringLiteral("name"), cluster.name},
                                    {QStringLiteral("count"), cluster.count},
                                    {QStringLiteral("hasVip"), cluster.hasVip}});
    }
    return clusters;
}

QVariantList sortClustersForDisplay(QVariantList clusters)
{
    const auto vip = [](const QVariant& entry) {
        return entry.toMap().value(QStringLiteral("hasVip")).toBool();
    };
    const auto rank = [](const QVariant& entry) {
        return countryRegionRank(entry.toMap().value(QStringLiteral("name")).toString());
    };
    std::stable_sort(clusters.begin(), clusters.end(), [&](const QVariant& a, const QVariant& b) {
        // VIP outweighs region: a VIP cluster of rank 3 comes before a plain US one of rank 0.
        // Rank decides only between two of the same kind.
        if (vip(a) != vip(b))
            return vip(a);
        return rank(a) < rank(b);
    });
    return clusters;
}

int countryRegionRank(const QString& label)
{
    const Country* country = countryForCode(isoCodeForLabel(label));
    return country ? country->region : Elsewhere;
}

QString isoCodeForLabel(const QString& label)
{
    const QString trimmed = label.trimmed();
    // The two letters are not checked against the table, so "XX" gives "xx" and callers must
    // expect a code without a country. "日本" also has size 2 but falls through to the name lookup,
    // which gives "jp".
    if (trimmed.size() == 2 && isAsciiLetter(trimmed.at(0)) && isAsciiLetter(trimmed.at(1)))
        return trimmed.toLower();
    return isoCodeForChineseLabel(trimmed).toLower();
}

QString isoCodeForChineseLabel(const QString& label)
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> byName;
        for (const Country& country : Countries)
            byName.insert(QString::fromUtf16(country.chinese), QString::fromLatin1(country.code));
        // Short names that labels use as often as the full ones.
        byName.insert(QStringLiteral("沙特"), QStringLiteral("SA"));
        // Short names work in this direction only: chineseForIsoCode still answers "ID" with the
        // full name.
        byName.insert(QStringLiteral("印尼"), QStringLiteral("ID"));
        return byName;
    }();
    return table.value(label.trimmed());
}

QString englishForIsoCode(const QString& code)
{
    const Country* country = countryForCode(code);
    return country ? QString::fromLatin1(country->english) : QString();
}

QString chineseForIsoCode(const QString& code)
{
    const Country* country = countryForCode(code);
    return country ? QString::fromUtf16(country->chinese) : QString();
}

QString displayName(const QString& cluster, const QString& language)
{
    const QString code = isoCodeForLabel(cluster);
    if (code.isEmpty())
        return cluster;
    const bool chinese = language == u"zh" || language.startsWith(QLatin1String("zh-"));
    const QString name = chinese ? chineseForIsoCode(code) : englishForIsoCode(code);
    // Catches two-letter labels that passed as codes but have no table entry: "XX" is shown as
    // "XX".
    return name.isEmpty() ? cluster : name;
}

QString flagIconPath(const QString& cluster)
{
    // The code is already lower case, as the comparison with "uk" and the file name need: "日本"
    // leads to "qrc:/flags/jp.png".
    const QString code = isoCodeForLabel(cluster);
    // Only the countries of the table, and UK, have an image in flags/: the
    // window shows no flag for other codes rather than reach for none.
    if (code.isEmpty() || (!countryForCode(code) && code != QLatin1String("uk")))
        return QString();
    return QStringLiteral("qrc:/flags/") + code + QStringLiteral(".png");
}

} // namespace NodeClusters
