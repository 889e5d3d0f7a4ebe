// The remembered node choice per subscription (its settings keys, older key
// forms, the revision) and the tag chosen after connecting.
#include "account/subscribeHandler.h"
#include "signalRecorder.h"
#include "testMain.h"
#include "testUtils.h"

#include <QCryptographicHash>
#include <QSet>
#include <QSignalSpy>

namespace {

// The trailing slash lets the same text serve as the settings group to open and as the start of a
// full key, so a key is built by plain appending.
const QString Prefix = QStringLiteral("Service/LastSelection/");

// 45 bytes: its base64url has no trailing "=".
const QString Url = QStringLiteral("https://panel.example/api/subscribe?token=abc");
// 46 bytes: two trailing "=".
const QString PaddedUrl = QStringLiteral("https://panel.example/api/subscribe?token=abcd");

// Builds the expected key independently of the handler: the SHA-256 of the URL's UTF-8 bytes in
// hex, always 64 characters whatever the URL's length.
QString digestKey(const QString& url)
{
    return Prefix
        + QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Builds either older key form. The two differ only when the URL's byte count is not a multiple of
// 3, which is why the tests need both Url and PaddedUrl.
QString base64Key(const QString& url, bool withEquals)
{
    // The URL-safe alphabet has no "/", which QSettings would take as a group separator, so the
    // key stays a direct child of the group and childKeys() lists it.
    QByteArray::Base64Options options = QByteArray::Base64UrlEncoding;
    if (!withEquals)
        options |= QByteArray::OmitTrailingEquals;
    return Prefix + QString::fromLatin1(url.toUtf8().toBase64(options));
}

// Every remembered value in the file, by key.
QVariantMap storedSelections()
{
    QSettings settings = appSettings();
    settings.beginGroup(Prefix);
    QVariantMap values;
    const QStringList keys = settings.childKeys();
    // childKeys() returns names relative to the open group. Prefix is put back so the map can be
    // compared directly with digestKey() and base64Key() results.
    for (const QString& key : keys)
        values.insert(Prefix + key, settings.value(key));
    return values;
}

// Adds to what is stored without clearing it first. Keys are full paths, as storedSelections()
// returns them.
void store(const QVariantMap& values)
{
    QSettings settings = appSettings();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
}

} // namespace

// QtTest runs the private slots as tests. A slot ending in _data supplies the rows for the slot of
// the same name without that ending, and init() and cleanup() run around every row.
class TestNodeChoice : public QObject
{
    Q_OBJECT

    std::unique_ptr<SubscribeHandler> m_handler;

private Q_SLOTS:
    void init()
    {
        // The settings outlive a single test, so they are emptied before the handler exists. Each
        // row therefore starts with nothing remembered and a revision of 0.
        QSettings settings = appSettings();
        settings.clear();
        settings.sync();
        m_handler = std::make_unique<SubscribeHandler>();
    }

    // Runs even when a failed check has made the test function return early, so no handler carries
    // over to the next row.
    void cleanup() { m_handler.reset(); }

    void keysCheckedAgainstHandComputedForms()
    {
        QVERIFY(!base64Key(Url, false).endsWith('='));
        QCOMPARE(base64Key(Url, false), base64Key(Url, true));
        QVERIFY(base64Key(PaddedUrl, true).endsWith("=="));
        // A SHA-256 digest is 32 bytes, hence 64 hex digits after the prefix.
        QCOMPARE(digestKey(Url).size(), Prefix.size() + 64);
    }

    void clusterIsRememberedUnderTheDigest()
    {
        QSignalSpy changed(m_handler.get(), &SubscribeHandler::rememberedSelectionChanged);
        m_handler->rememberTagSelection(Url, "JP-Tokyo-03");

        // Only the part before the first dash is kept: "JP-Tokyo-03" is stored as "[[cluster]]JP".
        // Comparing the whole group also shows that no second key was written.
        QCOMPARE(storedSelections(), (QVariantMap{{digestKey(Url), "[[cluster]]JP"}}));
        QCOMPARE(m_handler->rememberedClusterForSubscription(Url), QStringLiteral("JP"));
        QVERIFY(!m_handler->rememberedAutoForSubscription(Url));
        QCOMPARE(m_handler->rememberedSelectionRevision(), 1);
        QCOMPARE(changed.size(), 1);
    }

    void everyWriteRaisesTheRevision()
    {
        SignalRecorder recorder(m_handler.get());
        m_handler->rememberAutoSelection(Url);
        // The same value is written again on purpose: the revision counts writes, not changes of
        // value, and the signal is emitted for both.
        m_handler->rememberAutoSelection(Url);
        QCOMPARE(m_handler->rememberedSelectionRevision(), 2);
        QCOMPARE(recorder.names(), (QStringList{"rememberedSelectionChanged", "rememberedSelectionChanged"}));
        QCOMPARE(storedSelections(), (QVariantMap{{digestKey(Url), "[[auto]]"}}));
        QVERIFY(m_handler->rememberedAutoForSubscription(Url));
        QCOMPARE(m_handler->rememberedClusterForSubscription(Url), QString());
    }

    void writesThatDoNothing_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("tag");
        // Nothing precedes the dash, so there is no cluster name to store.
        QTest::newRow("tag starting with '-'") << Url << "-Tokyo";
        QTest::newRow("empty tag") << Url << "";
        QTest::newRow("empty URL") << "" << "JP-1";
    }

    void writesThatDoNothing()
    {
        QFETCH(QString, url);
        QFETCH(QString, tag);
        SignalRecorder recorder(m_handler.get());
        m_handler->rememberTagSelection(url, tag);
        // Done only for the empty URL. With a real URL an automatic choice is a valid write and
        // would raise the revision.
        if (url.isEmpty())
            m_handler->rememberAutoSelection(url);
        QVERIFY(recorder.names().isEmpty());
        QCOMPARE(m_handler->rememberedSelectionRevision(), 0);
        QVERIFY(storedSelections().isEmpty());
    }

    void emptyUrlReadsAsAutomatic()
    {
        // With no URL the recalled value is empty, and an empty value counts as automatic, the
        // same as a subscription with nothing stored.
        QCOMPARE(m_handler->recallSelectionForSubscription(""), QString());
        QVERIFY(m_handler->rememberedAutoForSubscription(""));
        QCOMPARE(m_handler->rememberedClusterForSubscription(""), QString());
    }

    // Older builds kept the value under the URL in base64url.
    void olderKeysAreReadAndRemovedOnWrite_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("recalled");

        // The rows fix the lookup order: digest key, then base64url without "=", then with "=".
        // The first non-empty value wins.
        QTest::newRow("only the key with '='")
            << PaddedUrl << QVariantMap{{base64Key(PaddedUrl, true), "[[cluster]]HK"}} << "[[cluster]]HK";
        QTest::newRow("only the key without '='")
            << PaddedUrl << QVariantMap{{base64Key(PaddedUrl, false), "[[auto]]"}} << "[[auto]]";
        QTest::newRow("without '=' comes first")
            << PaddedUrl
            << QVariantMap{{base64Key(PaddedUrl, false), "[[cluster]]SG"}, {base64Key(PaddedUrl, true), "[[cluster]]HK"}}
            << "[[cluster]]SG";
        QTest::newRow("an empty newer value falls through")
            << PaddedUrl
            << QVariantMap{{base64Key(PaddedUrl, false), ""}, {base64Key(PaddedUrl, true), "[[cluster]]HK"}}
            << "[[cluster]]HK";
        QTest::newRow("the digest key comes first")
            << PaddedUrl
            << QVariantMap{{digestKey(PaddedUrl), "[[cluster]]US"}, {base64Key(PaddedUrl, true), "[[cluster]]HK"}}
            << "[[cluster]]US";
        // Url encodes to the same text with and without "=", so both older forms are one key here.
        QTest::newRow("no padding: one older key")
            << Url << QVariantMap{{base64Key(Url, false), "[[cluster]]JP"}} << "[[cluster]]JP";
    }

    void olderKeysAreReadAndRemovedOnWrite()
    {
        QFETCH(QString, url);
        QFETCH(QVariantMap, stored);
        QFETCH(QString, recalled);
        // Another subscription's older key stays.
        const QString otherKey = base64Key("https://panel.example/api/subscribe?token=z", true);
        stored.insert(otherKey, "[[auto]]");
        // The handler was already created in init(), so this passes only if it reads the settings
        // when asked and not just at construction.
        store(stored);

        QCOMPARE(m_handler->recallSelectionForSubscription(url), recalled);

        // DE appears in none of the rows, so the value found afterwards must come from this write.
        // It has to leave the digest key alone, with both older forms of this URL gone.
        m_handler->rememberTagSelection(url, "DE-Frankfurt");
        QCOMPARE(storedSelections(),
                 (QVariantMap{{digestKey(url), "[[cluster]]DE"}, {otherKey, "[[auto]]"}}));
        QCOMPARE(m_handler->rememberedClusterForSubscription(url), QStringLiteral("DE"));
    }

    // What older builds stored: a bare tag, read as its cluster.
    void rememberedCluster_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QString>("cluster");

        QTest::newRow("nothing") << "" << true << "";
        QTest::newRow("automatic") << "[[auto]]" << true << "";
        // The marker is case-sensitive. "[[AUTO]]" is read as a bare tag, and having no dash it
        // becomes the cluster name whole.
        QTest::newRow("automatic, other case") << "[[AUTO]]" << false << "[[AUTO]]";
        QTest::newRow("cluster") << "[[cluster]]HK" << false << "HK";
        // Text after the cluster marker is taken as it stands, whereas a bare tag is trimmed: " SG
        // " gives "SG" in the last row.
        QTest::newRow("cluster with blanks kept") << "[[cluster]] HK " << false << " HK ";
        QTest::newRow("bare tag") << "HK-VIP 01" << false << "HK";
        QTest::newRow("bare tag without dash") << " SG " << false << "SG";
    }

    void rememberedCluster()
    {
        QFETCH(QString, value);
        QFETCH(bool, automatic);
        QFETCH(QString, cluster);
        if (!value.isEmpty())
            m_handler->rememberSelection(Url, value);
        // The raw value comes back unchanged, blanks included; the interpretation happens in the
        // two calls below.
        QCOMPARE(m_handler->recallSelectionForSubscription(Url), value);
        QCOMPARE(m_handler->rememberedAutoForSubscription(Url), automatic);
        QCOMPARE(m_handler->rememberedClusterForSubscription(Url), cluster);
    }

    // The tag to select after connecting: every possible result is drawn,
    // and nothing else.
    void defaultTagAfterConnecting_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QStringList>("possible");
        QTest::addColumn<bool>("usedAuto");

        const QStringList mixed{"US-1", "JP-VIP", "HK-vip-2"};
        // VIP is matched in any letter case, so "HK-vip-2" is drawn as well as "JP-VIP", and
        // "US-1" never is.
        QTest::newRow("nothing: VIP preferred") << "" << mixed << QStringList{"JP-VIP", "HK-vip-2"} << true;
        QTest::newRow("automatic without VIP") << "[[auto]]" << QStringList{"US-1", "JP-1"}
                                               << QStringList{"US-1", "JP-1"} << true;
        // A remembered cluster limits the draw to its own tags, and VIP gets no priority there:
        // "JP-1" must turn up too, while "HK-VIP" must not.
        QTest::newRow("cluster, no VIP preference")
            << "[[cluster]]JP" << QStringList{"US-1", "JP-1", "JP-VIP-2", "HK-VIP"}
            << QStringList{"JP-1", "JP-VIP-2"} << false;
        QTest::newRow("cluster gone: automatic")
            << "[[cluster]]HK" << QStringList{"US-1", "JP-VIP"} << QStringList{"JP-VIP"} << true;
        QTest::newRow("cluster matched exactly") << "[[cluster]]jp" << QStringList{"JP-1", "US-2"}
                                                 << QStringList{"JP-1", "US-2"} << true;
        // An offered bare tag is taken exactly, ahead of its cluster neighbour "JP-1" and of the
        // VIP tag.
        QTest::newRow("bare tag still offered") << "JP-2" << QStringList{"JP-1", "JP-2", "US-VIP"}
                                                << QStringList{"JP-2"} << false;
        QTest::newRow("bare tag gone: automatic") << "JP-9" << QStringList{"US-1", "US-VIP"}
                                                  << QStringList{"US-VIP"} << true;
        // The expected set holds one empty string, not nothing: with no tags the result is "", and
        // the flag is false even when nothing is remembered.
        QTest::newRow("no tags") << "[[cluster]]JP" << QStringList{} << QStringList{""} << false;
        QTest::newRow("no tags, nothing remembered") << "" << QStringList{} << QStringList{""} << false;
    }

    void defaultTagAfterConnecting()
    {
        QFETCH(QString, remembered);
        QFETCH(QStringList, tags);
        QFETCH(QStringList, possible);
        QFETCH(bool, usedAuto);
        if (!remembered.isEmpty())
            m_handler->rememberSelection(Url, remembered);

        QSet<QString> drawn;
        // The choice is random, so one call proves little. No row has more than two possible tags,
        // and with even odds 200 draws would practically never miss one of them.
        for (int i = 0; i < 200; ++i) {
            // Starts at the opposite of the expected value, so a call that leaves the flag unset
            // fails the check.
            bool automatic = !usedAuto;
            drawn.insert(m_handler->chooseDefaultTagForSubscription(Url, tags, &automatic));
            QCOMPARE(automatic, usedAuto);
        }
        QCOMPARE(drawn, QSet<QString>(possible.begin(), possible.end()));
        // The flag is optional.
        QVERIFY(possible.contains(m_handler->chooseDefaultTagForSubscription(Url, tags, nullptr)));
    }

    void remembersAcrossHandlers()
    {
        m_handler->rememberTagSelection(Url, "SG-01");
        SubscribeHandler later;
        QCOMPARE(later.rememberedClusterForSubscription(Url), QStringLiteral("SG"));
        // The choice is read back from the settings, but the revision belongs to each handler
        // object and starts again at 0.
        QCOMPARE(later.rememberedSelectionRevision(), 0);
    }
};

NUVREL_TEST_MAIN(TestNodeChoice)
#include "tst_nodeChoice.moc"
