// The connection service as an object: its secret, its first state, its
// setters and what it reports of the platform's rights.
#include "engine/privilege.h"
#include "serviceTestKit.h"
#include "shell/databaseHandler.h"
#include "signalRecorder.h"
#include "testMain.h"

#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

using namespace ServiceTestKit;

namespace {

const QString KnownSecret = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

enum class Stored { Absent, Empty, Sealed, Plain, SealedForeign, PlainNotASecret };

} // namespace

// Test data columns go through Qt's meta type system, so addColumn() and QFETCH need this
// declaration. The macro has to stand at global scope, which is why the unnamed namespace closes
// before it.
Q_DECLARE_METATYPE(Stored)

class TestService : public QObject
{
    Q_OBJECT

private:
    QString m_subscription;

    // Writes the settings directly, so it must run before the service under test is constructed.
    // The QSettings object is local, and its destructor writes out the change before the caller
    // goes on.
    void setStoredSecret(Stored stored)
    {
        QSettings settings = appSettings();
        switch (stored) {
        case Stored::Absent:
            settings.remove(QStringLiteral("Service/clashSecret"));
            break;
        case Stored::Empty:
            // The key exists here but holds nothing, unlike Absent, where the key is gone. Both
            // must lead to a new secret.
            settings.setValue(QStringLiteral("Service/clashSecret"), QString());
            break;
        case Stored::Sealed:
            settings.setValue(QStringLiteral("Service/clashSecret"), SecretSeal::seal(KnownSecret));
            break;
        case Stored::Plain:
            settings.setValue(QStringLiteral("Service/clashSecret"), KnownSecret);
            break;
        case Stored::SealedForeign:
            // Sealed under some other key: cannot be read back.
            settings.setValue(QStringLiteral("Service/clashSecret"),
                              QStringLiteral("sealed:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
            break;
        case Stored::PlainNotASecret:
            settings.setValue(QStringLiteral("Service/clashSecret"), QStringLiteral("open sesame"));
            break;
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The database has to be open before storeSubscription() can store the row that the tests
        // select.
        QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
        m_subscription = storeSubscription(QStringLiteral("t1"), {QStringLiteral("US-1")});
        QVERIFY(!m_subscription.isEmpty());
    }

    // Runs after each test function and each data row. The privilege tests replace entries in a
    // shared table, and without this reset one row's answers would still be in force in the next.
    void cleanup() { Privilege::systemCalls() = Privilege::defaultSystemCalls(); }

    void secretIsKeptOrMadeOnce_data()
    {
        QTest::addColumn<Stored>("stored");
        // True means the service must use KnownSecret and leave the stored text as it was. False
        // means it must make a new secret and store it sealed.
        QTest::addColumn<bool>("kept");
        QTest::newRow("absent") << Stored::Absent << false;
        QTest::newRow("empty") << Stored::Empty << false;
        QTest::newRow("sealed") << Stored::Sealed << true;
        // A plain secret of the right form stays plain: the test also compares the stored text
        // before and after, so sealing it on the way would fail this row.
        QTest::newRow("plain 64 hex") << Stored::Plain << true;
        QTest::newRow("sealed, unreadable") << Stored::SealedForeign << false;
        QTest::newRow("plain, not a secret") << Stored::PlainNotASecret << false;
    }

    // The secret is observed from outside: selecting a subscription makes the service write
    // config.json, and configSecret() takes the secret from there. That is then compared with what
    // the settings hold.
    void secretIsKeptOrMadeOnce()
    {
        QFETCH(Stored, stored);
        QFETCH(bool, kept);
        setStoredSecret(stored);
        const QString before = storedSecretValue();

        {
            // The inner scope ends the service before anything is checked, so the settings and
            // config.json are read as a finished run leaves them.
            service connection;
            ConnectionLinks::attach(connection);
            QVERIFY(connection.selectSubscription(m_subscription));
        }
        const QString secret = configSecret();
        if (kept) {
            QCOMPARE(secret, KnownSecret);
            QCOMPARE(storedSecretValue(), before);
        } else {
            QVERIFY2(QRegularExpression(SecretPattern).match(secret).hasMatch(), qPrintable(secret));
            QVERIFY(secret != KnownSecret);
            const QString now = storedSecretValue();
            QVERIFY(SecretSeal::isSealed(now));
            // Being marked as sealed is not enough: the stored text must not contain the secret in
            // the clear, and unsealing it must give exactly the secret in config.json.
            QVERIFY(!now.contains(secret));
            QCOMPARE(SecretSeal::unseal(now), secret);
        }

        // The next start uses the same secret and writes nothing.
        const QString settled = storedSecretValue();
        {
            service connection;
            ConnectionLinks::attach(connection);
            QVERIFY(connection.selectSubscription(m_subscription));
        }
        QCOMPARE(configSecret(), secret);
        QCOMPARE(storedSecretValue(), settled);
    }

    void startsDisconnectedAndTouchesNoFile()
    {
        // Other tests in this class leave a config.json behind. It is removed first so that the
        // last check shows that neither construction nor the getters create it; configFile() only
        // names the path.
        QFile::remove(configPath());
        service connection;
        ConnectionLinks::attach(connection);
        QVERIFY(!connection.isConnected());
        QVERIFY(!connection.tunEnabled());
        QVERIFY(!connection.autoRoute());
        QVERIFY(connection.selectedSubscription().isEmpty());
        QVERIFY(connection.selectedProxy().isEmpty());
        QVERIFY(connection.proxyTags().isEmpty());
        QVERIFY(connection.outbounds().isEmpty());
        QCOMPARE(connection.configFile(), configPath());
        QVERIFY(connection.configFile().endsWith(QLatin1String("/config.json")));
        QVERIFY(!QFile::exists(configPath()));
    }

    // The setters follow two rules. setAutoRoute() signals only a real change, while the other
    // three signal on every call made here, even when the value stays the same.
    void plainSetters()
    {
        service connection;
        ConnectionLinks::attach(connection);
        SignalRecorder recorder(&connection);

        // The flag starts out false, so this call changes nothing and gives no signal. Of the two
        // calls with true that follow, only the first one counts.
        connection.setAutoRoute(false);
        QVERIFY(connectionSignals(recorder).isEmpty());
        connection.setAutoRoute(true);
        connection.setAutoRoute(true);
        QCOMPARE(connectionSignals(recorder), QStringList{QStringLiteral("autoRouteChanged")});
        QVERIFY(connection.autoRoute());

        recorder.clear();
        // This and the next two calls repeat the initial values and still signal. With the "s"
        // call that makes four calls and four signals, in the order of the calls.
        connection.setIsConnected(false);
        connection.setProxyTags({});
        connection.setSelectedSubscription(QString());
        connection.setSelectedSubscription(QStringLiteral("s"));
        QCOMPARE(connectionSignals(recorder), (QStringList{QStringLiteral("isConnectedChanged"), QStringLiteral("proxyTagsChanged"),
                                               QStringLiteral("selectedSubscriptionChanged"),
                                               QStringLiteral("selectedSubscriptionChanged")}));
        QCOMPARE(connection.selectedSubscription(), QStringLiteral("s"));
    }

    // Being root is enough by itself. Otherwise an executable core needs the capability on its
    // file, and a library core needs it in this process, because it runs inside it.
    void capabilitiesComeFromThePlatform_data()
    {
        QTest::addColumn<bool>("root");
        QTest::addColumn<int>("coreKind");
        QTest::addColumn<bool>("fileCaps");
        QTest::addColumn<bool>("processCaps");
        QTest::addColumn<bool>("expected");
        using Kind = ProxyCore::Installation::Kind;
        QTest::newRow("root") << true << int(Kind::Missing) << false << false << true;
        QTest::newRow("core with the capability") << false << int(Kind::Executable) << true << false << true;
        // The capability that does not matter for this kind of core is set to true, so code that
        // looked at the wrong one would answer true and fail. The row for a library that lacks it
        // does the same the other way round.
        QTest::newRow("core without it") << false << int(Kind::Executable) << false << true << false;
        QTest::newRow("library, process holds it") << false << int(Kind::Library) << false << true << true;
        QTest::newRow("library, process lacks it") << false << int(Kind::Library) << true << false << false;
        // Both capabilities are present, but there is no core to use them, so the answer is still
        // no.
        QTest::newRow("no core") << false << int(Kind::Missing) << true << true << false;
    }

    void capabilitiesComeFromThePlatform()
    {
        QFETCH(bool, root);
        QFETCH(int, coreKind);
        QFETCH(bool, fileCaps);
        QFETCH(bool, processCaps);
        QFETCH(bool, expected);

        // A reference to the shared table that the service asks, not a copy: assigning to its
        // members takes effect at once, also for a service that already exists.
        Privilege::SystemCalls& calls = Privilege::systemCalls();
        calls.isRoot = [root] { return root; };
        calls.locateCore = [coreKind] {
            return ProxyCore::Installation{ProxyCore::Installation::Kind(coreKind), QStringLiteral("/usr/bin/sing-box")};
        };
        calls.fileHasNetAdmin = [fileCaps](const QString&) { return fileCaps; };
        calls.processHasNetAdmin = [processCaps] { return processCaps; };

        service connection;

        ConnectionLinks::attach(connection);
        SignalRecorder recorder(&connection);
        QCOMPARE(connection.property("hasPrivileges").toBool(), expected);
        // Read afresh each time, never kept.
        calls.isRoot = [] { return true; };
        // The object is the same as before, so rows that expected false now turn true. A value
        // remembered from the first read would fail here.
        QVERIFY(connection.property("hasPrivileges").toBool());
        QVERIFY(!connection.property("usesNativeVpnApi").toBool());
        QVERIFY(!connection.property("requiresPasswordInput").toBool());
        // Neither the reads nor the changed answer gives a signal, so whoever shows these
        // properties has to read them again to notice a change.
        QVERIFY(connectionSignals(recorder).isEmpty());
    }

    // Only when a grant can make the core usable.
    void canRequestPrivileges_data()
    {
        // The files that exist and can be run in this row. The same list answers isExecutable and
        // decides whether locateCore finds a core, so the two cannot contradict each other.
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<Failure>("coreProblem");
        QTest::addColumn<bool>("expected");
        const QString core = ProxyCore::fixedExecutablePath();
        QTest::newRow("all there") << QStringList{"/usr/bin/pkexec", "/usr/sbin/setcap", core} << Failure() << true;
        QTest::newRow("no setcap") << QStringList{"/usr/bin/pkexec", core} << Failure() << false;
        QTest::newRow("no pkexec") << QStringList{"/sbin/setcap", core} << Failure() << false;
        QTest::newRow("no core at its fixed path") << QStringList{"/usr/bin/pkexec", "/usr/sbin/setcap"} << Failure()
                                                   << false;
        // Every needed file is there, but the core itself cannot be run. A granted capability
        // would not change that, so no request is offered.
        QTest::newRow("core that does not run")
            << QStringList{"/usr/bin/pkexec", "/usr/sbin/setcap", core}
            << Failure(Failure::Code::CoreNotRunnable, {core, QStringLiteral("Permission denied")}) << false;
    }

    void canRequestPrivileges()
    {
        QFETCH(QStringList, installed);
        QFETCH(Failure, coreProblem);
        QFETCH(bool, expected);
        Privilege::SystemCalls& calls = Privilege::systemCalls();
        calls.isExecutable = [installed](const QString& file) { return installed.contains(file); };
        calls.locateCore = [installed] {
            const QString core = ProxyCore::fixedExecutablePath();
            return installed.contains(core)
                ? ProxyCore::Installation{ProxyCore::Installation::Kind::Executable, core}
                : ProxyCore::Installation{};
        };
        calls.coreProblem = [coreProblem](const QString&) { return coreProblem; };
        service connection;
        ConnectionLinks::attach(connection);
        QCOMPARE(connection.property("canRequestPrivileges").toBool(), expected);
        const QString explanation = connection.property("elevationExplanation").toString();
        // The explanation must be there in every row, also where no request can be made, and must
        // fit this platform.
        QVERIFY(!explanation.isEmpty());
        QVERIFY(!explanation.contains(QLatin1String("Windows")));
    }

    // Last: it takes the data folder away.
    void withoutDataFolderNothingIsWritten()
    {
        const QString dataDir = ensureAppDataDir();
        const QString aside = dataDir + QStringLiteral(".aside");
        // The folder is moved, not deleted, so the database and settings in it can be put back at
        // the end.
        QVERIFY(QDir().rename(dataDir, aside));
        // A plain file where the folder belongs: it cannot be made.
        QFile blocker(dataDir);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        // Both variables start with values the checks at the end reject, so the test passes only
        // if the service really gave an empty path and a refusal.
        bool selected = true;
        QString configFile = QStringLiteral("unset");
        {
            service connection;
            ConnectionLinks::attach(connection);
            configFile = connection.configFile();
            selected = connection.selectSubscription(m_subscription);
        }
        // The folder is put back before the results are checked. QVERIFY leaves the function when
        // it fails, so checking earlier could leave the blocking file in place of the data folder.
        QVERIFY(QFile::remove(dataDir));
        QVERIFY(QDir().rename(aside, dataDir));
        QVERIFY(configFile.isEmpty());
        QVERIFY(!selected);
    }
};

NUVREL_TEST_MAIN(TestService)
#include "tst_service.moc"
