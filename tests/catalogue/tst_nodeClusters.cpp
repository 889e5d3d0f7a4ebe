// Country clusters: what a tag's cluster is, the display order of a
// subscription's clusters, and a cluster's code, name and flag.
#include "account/nodeClusters.h"
#include "account/subscribeHandler.h"
#include "testMain.h"

#include <QFile>
#include <QVariantMap>

using namespace NodeClusters;

namespace {

// "name:count:v" per entry, v for a VIP cluster.
QStringList describe(const QVariantList& clusters)
{
    // Flattening each map to one string lets a single QCOMPARE check order, count and VIP mark
    // together. A map with name US, count 2 and hasVip true becomes "US:2:v". A missing key reads
    // as an empty name, 0 or no mark, so it shows up as a mismatch.
    QStringList entries;
    for (const QVariant& value : clusters) {
        const QVariantMap entry = value.toMap();
        entries.append(entry.value("name").toString() + ':' + QString::number(entry.value("count").toInt())
                       + (entry.value("hasVip").toBool() ? ":v" : ""));
    }
    return entries;
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus _data, fetching the
// columns by name. The first two tests call the NodeClusters functions directly, while names,
// languageRule and flags ask m_handler. That one handler serves all rows and loads no
// subscription, so these answers must depend on the arguments alone.
class TestNodeClusters : public QObject
{
    Q_OBJECT

    SubscribeHandler m_handler;

private Q_SLOTS:
    void clusterOfTag_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("cluster");

        QTest::newRow("code and number") << "US-01" << "US";
        // The label is the part before the dash without its outer blanks: " JP " gives "JP".
        QTest::newRow("blanks around the label") << " JP - Tokyo 1" << "JP";
        QTest::newRow("no dash") << "HK" << "HK";
        // Only outer blanks go; the one inside "SG 01" belongs to the label.
        QTest::newRow("no dash, blanks") << "  SG 01 " << "SG 01";
        // Nothing precedes the dash, so the cluster is empty instead of falling back to the whole
        // tag.
        QTest::newRow("leading dash") << "-Tokyo" << "";
        QTest::newRow("first dash only") << "a-b-c" << "a";
        QTest::newRow("Chinese label") << "日本-东京 01" << "日本";
        QTest::newRow("case kept") << "us-1" << "us";
    }

    void clusterOfTag()
    {
        QFETCH(QString, tag);
        QFETCH(QString, cluster);
        QCOMPARE(clusterFromTag(tag), cluster);
    }

    void displayOrder_data()
    {
        QTest::addColumn<QStringList>("tags");
        // Expected entries are in the form describe() builds, listed in display order.
        QTest::addColumn<QStringList>("clusters");

        QTest::newRow("counts and VIP of a cluster")
            << QStringList{"US-1", "US-VIP-2", "JP-1"} << QStringList{"US:2:v", "JP:1"};
        // JP leads through its VIP node. 美国 and US share the North America rank and keep their
        // input order, then come DE for Europe and XX, which belongs to no known region.
        QTest::newRow("VIP first, then region, then first seen")
            << QStringList{"DE-1", "美国-1", "JP-VIP-1", "XX-1", "US-2"}
            << QStringList{"JP:1:v", "美国:1", "US:1", "DE:1", "XX:1"};
        // The VIP mark is compared before the region, so BR passes US although its region ranks
        // last.
        QTest::newRow("a VIP cluster of rank 3 before a plain one of rank 0")
            << QStringList{"US-1", "BR-vip"} << QStringList{"BR:1:v", "US:1"};
        // SG leads because its first tag came first, not because it has two nodes; the count plays
        // no part in the order.
        QTest::newRow("same rank keeps first-seen order")
            << QStringList{"SG-1", "JP-1", "HK-1", "SG-2"} << QStringList{"SG:2", "JP:1", "HK:1"};
        // Pins the borderline countries: TR and IL rank with Asia, RU and UA with Europe. Within
        // each region the input order stays, hence MX before CA.
        QTest::newRow("North America, Asia, Europe, rest")
            << QStringList{"AU-1", "RU-1", "TR-1", "MX-1", "ZA-1", "IL-1", "UA-1", "CA-1"}
            << QStringList{"MX:1", "CA:1", "TR:1", "IL:1", "RU:1", "UA:1", "AU:1", "ZA:1"};
        QTest::newRow("Middle East counts as Asia")
            << QStringList{"GB-1", "AE-1", "SA-1"} << QStringList{"AE:1", "SA:1", "GB:1"};
        QTest::newRow("Chinese labels rank by their country")
            << QStringList{"英国-1", "沙特-1", "加拿大-1"} << QStringList{"加拿大:1", "沙特:1", "英国:1"};
        QTest::newRow("US and 美国 stay two clusters")
            << QStringList{"US-1", "美国-2", "US-3"} << QStringList{"US:2", "美国:1"};
        QTest::newRow("lower-case code ranks like upper case")
            << QStringList{"de-1", "jp-1"} << QStringList{"jp:1", "de:1"};
        // Both tags start with a dash and so share the empty cluster. It ranks with the rest,
        // after US, and its empty name makes the entry ":2".
        QTest::newRow("empty cluster is an entry of its own")
            << QStringList{"-x", "US-1", "-y"} << QStringList{"US:1", ":2"};
        QTest::newRow("VIP in any case, once is enough")
            << QStringList{"HK-1", "HK-Vip 2", "HK-3"} << QStringList{"HK:3:v"};
        QTest::newRow("no tags") << QStringList{} << QStringList{};
    }

    void displayOrder()
    {
        QFETCH(QStringList, tags);
        QFETCH(QStringList, clusters);
        QCOMPARE(describe(sortClustersForDisplay(groupTagsByCluster(tags))), clusters);
    }

    void names_data()
    {
        QTest::addColumn<QString>("cluster");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");

        QTest::newRow("code") << "JP" << "Japan" << "日本";
        QTest::newRow("lower-case code") << "jp" << "Japan" << "日本";
        QTest::newRow("code with blanks") << " de " << "Germany" << "德国";
        QTest::newRow("Chinese name") << "日本" << "Japan" << "日本";
        // Short and full labels resolve to the same country, and the Chinese result is the full
        // name whichever one came in.
        QTest::newRow("short Saudi label") << "沙特" << "Saudi Arabia" << "沙特阿拉伯";
        QTest::newRow("full Saudi label") << "沙特阿拉伯" << "Saudi Arabia" << "沙特阿拉伯";
        QTest::newRow("short Indonesia label") << "印尼" << "Indonesia" << "印度尼西亚";
        QTest::newRow("full Indonesia label") << "印度尼西亚" << "Indonesia" << "印度尼西亚";
        QTest::newRow("UAE") << "AE" << "UAE" << "阿联酋";
        QTest::newRow("Bangladesh") << "BD" << "Bangladesh" << "孟加拉国";
        QTest::newRow("Macao") << "MO" << "Macao" << "澳门";
        QTest::newRow("Czechia") << "CZ" << "Czechia" << "捷克";
        // A label that resolves to no country comes back as it is in both languages.
        QTest::newRow("two letters outside the table") << "XX" << "XX" << "XX";
        QTest::newRow("UK has no name of its own") << "UK" << "UK" << "UK";
        QTest::newRow("English names are no labels") << "Japan" << "Japan" << "Japan";
        // Blanks are ignored for the lookup, as " de " shows, but the fallback returns the
        // untouched input.
        QTest::newRow("other label unchanged, blanks kept") << " Edge 1" << " Edge 1" << " Edge 1";
        QTest::newRow("empty") << "" << "" << "";
    }

    void names()
    {
        QFETCH(QString, cluster);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QCOMPARE(m_handler.clusterDisplayName(cluster, "en"), english);
        QCOMPARE(m_handler.clusterDisplayName(cluster, "zh"), chinese);
        // The window shows Traditional Chinese with the same names.
        QCOMPARE(m_handler.clusterDisplayName(cluster, "zh-Hant"), chinese);
    }

    void languageRule_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");

        QTest::newRow("en") << "en" << "Hong Kong";
        QTest::newRow("zh") << "zh" << "香港";
        QTest::newRow("zh-Hant") << "zh-Hant" << "香港";
        // Chinese is chosen for exactly "zh" or a "zh-" prefix, case-sensitively; any other value,
        // the empty one included, gets English.
        QTest::newRow("zh-CN") << "zh-CN" << "香港";
        QTest::newRow("zh_CN is not zh-") << "zh_CN" << "Hong Kong";
        QTest::newRow("ZH is not zh") << "ZH" << "Hong Kong";
        QTest::newRow("empty") << "" << "Hong Kong";
        QTest::newRow("other language") << "fr" << "Hong Kong";
    }

    void languageRule()
    {
        QFETCH(QString, language);
        QFETCH(QString, name);
        QCOMPARE(m_handler.clusterDisplayName("HK", language), name);
    }

    void flags_data()
    {
        QTest::addColumn<QString>("cluster");
        QTest::addColumn<QString>("path");

        QTest::newRow("code") << "US" << "qrc:/flags/us.png";
        QTest::newRow("blanks around a lower-case code") << " de " << "qrc:/flags/de.png";
        QTest::newRow("Chinese name shares the flag") << "美国" << "qrc:/flags/us.png";
        QTest::newRow("short label") << "印尼" << "qrc:/flags/id.png";
        // UK has an image although it has no name in the table, so flags cannot depend on the name
        // lookup alone.
        QTest::newRow("UK") << "UK" << "qrc:/flags/uk.png";
        // No image of its own: no flag, rather than one that is not there.
        QTest::newRow("two letters outside the table") << "XX" << "";
        QTest::newRow("English name") << "Germany" << "";
        QTest::newRow("three letters") << "USA" << "";
        // Both characters are letters in Unicode, so a check for two letters of any script would
        // let this label through.
        QTest::newRow("non-ASCII letters") << "ÄÖ" << "";
        QTest::newRow("empty") << "" << "";
    }

    void flags()
    {
        QFETCH(QString, cluster);
        QFETCH(QString, path);
        QCOMPARE(m_handler.clusterFlagIconPath(cluster), path);
    }

    // Every country of the table, and UK, has its image in flags/.
    void everyCountryHasAFlag()
    {
        // The blank ending each piece keeps the codes apart where the literals join; without it
        // "HU" and "GR" would merge into "HUGR".
        const QString codes = "US CA MX BR AR CL GB DE FR IT ES PT NL BE CH AT SE NO DK FI IS IE PL CZ HU "
                              "GR RO UA RU TR IL AE SA ZA EG JP KR KP CN HK MO TW SG MY TH VN ID PH KH "
                              "LA MM IN PK BD AU NZ UK";
        const QStringList all = codes.split(' ');
        // 56 countries plus UK. split() keeps empty parts, so a doubled blank raises the count and
        // a missing one lowers it. A country added to the list needs this number raised.
        QCOMPARE(all.size(), 57);
        for (const QString& code : all) {
            if (code != "UK") {
                QVERIFY2(!englishForIsoCode(code).isEmpty(), qPrintable(code));
                // The round trip, such as JP to 日本 and back to JP, fails if two codes share a
                // Chinese name, since the label can lead back to only one of them.
                QVERIFY2(isoCodeForChineseLabel(chineseForIsoCode(code)) == code, qPrintable(code));
            }
            // Looks in the source tree rather than in the qrc resources, whose paths flags()
            // compares only as strings. The lower-case name matters on case-sensitive file
            // systems.
            const QString file = QStringLiteral(NUVREL_SOURCE_DIR "/flags/") + code.toLower() + ".png";
            QVERIFY2(QFile::exists(file), qPrintable(file));
        }
        // Confirms why the loop skips the name checks for UK: it has an image but no table entry.
        QVERIFY(englishForIsoCode("UK").isEmpty());
    }
};

NUVREL_TEST_MAIN(TestNodeClusters)
#include "tst_nodeClusters.moc"
