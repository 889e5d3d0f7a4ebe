/*
 * Checks the platform answers and the per-user storage the program relies on, from language and
 * address choice to folder permissions, font order and panel addresses. The rule tests are table
 * driven: a slot ending in _data fills the rows and the slot of the same name runs once for each.
 * The storage tests work on real folders at the standard locations and delete them first, so they
 * must run where those may be emptied. The settings file, the default locale and one environment
 * variable are shared by the whole process, so tests set them up themselves.
 */
#include "appConstants.h"
#include "platform.h"
#include "shell/utils.h"
#include "testMain.h"

#include <QDir>
#include <QFile>
#include <QSettings>

using Platform::InterfaceFacts;

class TestPlatform : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Pins the whole string, platform word included, and checks that a second call gives the same.
    void userAgentIsFixed()
    {
        QCOMPARE(Platform::userAgent(), QStringLiteral("Nuvrel VPN/1.0.0 (windows)"));
        QCOMPARE(Platform::userAgent(), Platform::userAgent());
    }

    void localeDecidesLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("taiwan") << "zh_TW" << "zh-Hant";
        QTest::newRow("hong kong") << "zh_HK" << "zh-Hant";
        QTest::newRow("macao") << "zh_MO" << "zh-Hant";
        // Has no region, so the script alone must be enough for traditional Chinese.
        QTest::newRow("traditional script") << "zh_Hant" << "zh-Hant";
        QTest::newRow("mainland") << "zh_CN" << "zh";
        QTest::newRow("singapore") << "zh_SG" << "zh";
        QTest::newRow("japanese") << "ja_JP" << "en";
        QTest::newRow("english") << "en_US" << "en";
    }
    void localeDecidesLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QCOMPARE(Platform::languageForLocaleName(locale), expected);
    }

    // A stored "en" counts only when the saved flag is true, while "zh" and "zh-Hant" count
    // without it; otherwise the locale decides. With zh_TW, a stored "en" gives "zh-Hant" without
    // the flag and "en" with it.
    void storedLanguageRule_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("saved");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing stored") << QVariant() << QVariant() << "zh_HK" << "zh-Hant";
        QTest::newRow("en without flag") << QVariant("en") << QVariant() << "zh_TW" << "zh-Hant";
        QTest::newRow("en with flag") << QVariant("en") << QVariant(true) << "zh_TW" << "en";
        QTest::newRow("zh-Hant without flag") << QVariant("zh-Hant") << QVariant() << "en_US" << "zh-Hant";
        QTest::newRow("zh without flag") << QVariant("zh") << QVariant(false) << "en_US" << "zh";
        // Codes are matched by exact case: "ZH" is not accepted, so en_GB decides and gives "en".
        QTest::newRow("wrong case") << QVariant("ZH") << QVariant(true) << "en_GB" << "en";
        QTest::newRow("unknown code") << QVariant("fr") << QVariant(true) << "zh_CN" << "zh";
    }
    void storedLanguageRule()
    {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, saved);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        {
            // The inner block destroys this object, which writes its changes out before
            // displayLanguage() reads them.
            QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                               QStringLiteral("nuvrelworks"), QStringLiteral("nuvrelworks"));
            // Removes the whole group, so that a row with an invalid value does not see what the
            // row before it stored.
            settings.remove(QStringLiteral("Language"));
            if (stored.isValid())
                settings.setValue(QStringLiteral("Language/language"), stored);
            if (saved.isValid())
                settings.setValue(QStringLiteral("Language/languagePreferenceSaved"), saved);
        }
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(Platform::displayLanguage(), expected);
        QLocale::setDefault(QLocale::c());
    }

    // The three flags of a row are up, running and loopback, followed by the addresses. An
    // interface counts only when it is up, running and not loopback; with no IPv4 address left the
    // answer is 127.0.0.1.
    void addressChoice_data()
    {
        const QHostAddress v4a(QStringLiteral("192.168.1.20"));
        const QHostAddress v4b(QStringLiteral("10.0.0.7"));
        const QHostAddress v6(QStringLiteral("fe80::1"));
        const QHostAddress loop(QStringLiteral("127.0.0.1"));
        QTest::addColumn<QList<InterfaceFacts>>("interfaces");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QList<InterfaceFacts>{} << "127.0.0.1";
        QTest::newRow("loopback only") << QList<InterfaceFacts>{{true, true, true, {loop}}} << "127.0.0.1";
        QTest::newRow("ipv6 only") << QList<InterfaceFacts>{{true, true, false, {v6}}} << "127.0.0.1";
        QTest::newRow("up but not running") << QList<InterfaceFacts>{{true, false, false, {v4a}}} << "127.0.0.1";
        QTest::newRow("down") << QList<InterfaceFacts>{{false, true, false, {v4a}}} << "127.0.0.1";
        QTest::newRow("first ipv4 after ipv6") << QList<InterfaceFacts>{{true, true, false, {v6, v4b, v4a}}} << "10.0.0.7";
        QTest::newRow("skips unusable interface")
            << QList<InterfaceFacts>{{true, false, false, {v4b}}, {true, true, false, {v4a}}} << "192.168.1.20";
    }
    void addressChoice()
    {
        QFETCH(QList<InterfaceFacts>, interfaces);
        QFETCH(QString, expected);
        QCOMPARE(Platform::firstUsableIPv4(interfaces), expected);
    }

    // The address depends on the machine, so only its form is checked; the loopback fallback
    // passes too.
    void liveAddressIsIPv4()
    {
        QHostAddress address;
        QVERIFY(address.setAddress(Platform::publicIpAddress()));
        QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
    }

    void dataFolderIsCreatedPrivateAndReused()
    {
        const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir(expected).removeRecursively();
        const QString made = ensureAppDataDir();
        QCOMPARE(made, expected);
        QVERIFY(QFileInfo(made).isDir());
        // Qt reports owner bits beside the user bits. The mask drops them and keeps user, group
        // and other, so a private folder gives exactly 0x0700.
        QCOMPARE(QFile::permissions(made) & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        // A file left inside shows that the second call keeps the folder instead of making it
        // anew.
        QFile marker(QDir(made).filePath(QStringLiteral("marker")));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        QCOMPARE(ensureAppDataDir(), expected);
        QVERIFY(marker.exists());
    }

    // Opens an existing folder to group and others, then expects the next ensureAppDataDir() to
    // close it again, not only a newly made one.
    void openDataFolderIsMadePrivateAgain()
    {
        const QString dataDir = ensureAppDataDir();
        QVERIFY(QFile::setPermissions(dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                   | QFileDevice::ReadOther | QFileDevice::ExeOther));
        QCOMPARE(ensureAppDataDir(), dataDir);
        QCOMPARE(QFile::permissions(dataDir) & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    }

    // Created for the user alone, and kept so by every later write, QML's
    // own settings object included.
    void settingsFileIsCreatedPrivate()
    {
        // This temporary object only tells where the file lies; nothing is written through it.
        const QString path = QSettings(QSettings::IniFormat, QSettings::UserScope, QLatin1String(App::OrganizationName),
                                       QLatin1String(App::ApplicationName))
                                 .fileName();
        const QString folder = QFileInfo(path).absolutePath();
        QDir(folder).removeRecursively();
        {
            QSettings settings = App::settings();
            settings.setValue(QStringLiteral("Tray/closeBehavior"), QStringLiteral("ask"));
            // Forces the write now, so that status() reports a failure to create the file.
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        {
            // Stands for another writer that knows just the path. It writes when the block ends,
            // and the permissions checked below must survive that.
            QSettings other(path, QSettings::IniFormat);
            other.setValue(QStringLiteral("Window/width"), 1000);
        }
        QCOMPARE(App::settings().value(QStringLiteral("Window/width")).toInt(), 1000);
        QCOMPARE(QFile::permissions(path) & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
        QCOMPARE(QFile::permissions(folder) & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    }

    void dataFolderFailureThrows()
    {
        const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString parent = QFileInfo(appData).absolutePath();
        QDir(parent).removeRecursively();
        // A plain file in place of the parent folder makes creation fail even for root, whom
        // missing permissions would not stop.
        QFile blocker(parent);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        try {
            ensureAppDataDir();
            QFAIL("no exception");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Failed to create app data directory"));
        }
        // Clears the way again, as no later test could make the folder while the file stands
        // there.
        QFile::remove(parent);
    }

    // Three groups in order: names containing "Noto Sans SC", names containing "Inter", then the
    // rest. Case is ignored, input order is kept within a group and repeats are dropped, so "Zed"
    // stays before "Alpha".
    void fontStackOrder_data()
    {
        QTest::addColumn<QStringList>("families");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("bundled") << QStringList{"Inter", "Noto Sans SC"} << QStringList{"Noto Sans SC", "Inter"};
        QTest::newRow("others last, order kept")
            << QStringList{"Zed", "inter display", "Alpha", "NOTO SANS SC Bold", "Inter"}
            << QStringList{"NOTO SANS SC Bold", "inter display", "Inter", "Zed", "Alpha"};
        QTest::newRow("both names stand once, first group")
            << QStringList{"Inter", "Noto Sans SC Inter"} << QStringList{"Noto Sans SC Inter", "Inter"};
        QTest::newRow("duplicates once") << QStringList{"Inter", "Inter"} << QStringList{"Inter"};
        QTest::newRow("empty") << QStringList{} << QStringList{};
    }
    void fontStackOrder()
    {
        QFETCH(QStringList, families);
        QFETCH(QStringList, expected);
        QCOMPARE(Utils::orderFontStack(families), expected);
    }

    // The slash at the end of the override must go, or the document address would hold two in a
    // row. Without an override only the form is checked, not the address itself.
    void panelUrlsFollowOverride()
    {
        const QByteArray saved = qgetenv(App::PanelUrlVariable);
        qputenv(App::PanelUrlVariable, "http://127.0.0.1:4321/");
        QCOMPARE(App::panelBaseUrl(), QStringLiteral("http://127.0.0.1:4321"));
        QCOMPARE(App::versionDocumentUrl(), QStringLiteral("http://127.0.0.1:4321/client/version.json"));
        qunsetenv(App::PanelUrlVariable);
        QVERIFY(App::panelBaseUrl().startsWith(QLatin1String("https://")));
        QVERIFY(!App::panelBaseUrl().endsWith(QLatin1Char('/')));
        QVERIFY(App::versionDocumentUrl().startsWith(QLatin1String("https://")));
        qputenv(App::PanelUrlVariable, saved);
    }
};

NUVREL_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
