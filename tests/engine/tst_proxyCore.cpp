#include "engine/libraryCore.h"
#include "engine/processCore.h"
#include "engine/proxyCore.h"
#include "fakeCoreSupport.h"
#include "testMain.h"

#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>

using Kind = ProxyCore::Installation::Kind;

// Which core the program finds, and the library backend.
class TestProxyCore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    static QString testLibrary() { return QStringLiteral(TEST_CORE_LIBRARY); }
    static QString libraryLastPath()
    {
        using LastPath = const char* (*)();
        const auto lastPath = reinterpret_cast<LastPath>(QLibrary::resolve(testLibrary(), "testcore_lastPath"));
        return lastPath ? QString::fromUtf8(lastPath()) : QString();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void libraryBackendPassesTheCallsThrough()
    {
        QString error;
        const auto core = LibraryCore::load(testLibrary(), &error);
        QVERIFY2(core, qPrintable(error));

        // The path goes over as UTF-8.
        const QString path = m_dir.filePath(QStringLiteral("配置 folder/config.json"));
        QCOMPARE(FakeCore::startNow(*core, path).failure, Failure());
        QCOMPARE(libraryLastPath(), path);
        QCOMPARE(FakeCore::stopNow(*core).failure, Failure());

        // Error texts come back as the library wrote them; no text is an error too.
        QCOMPARE(FakeCore::stopNow(*core).failure,
                 Failure(Failure::Code::CoreStopFailedSaying, {QStringLiteral("service not started")}));
        QCOMPARE(FakeCore::startNow(*core, QStringLiteral("/nowhere/fail.json")).failure,
                 Failure(Failure::Code::CoreStartFailed,
                         {QStringLiteral("start service: open /nowhere/fail.json: no such file or directory")}));
        QCOMPARE(FakeCore::startNow(*core, QStringLiteral("/nowhere/null.json")).failure,
                 Failure(Failure::Code::CoreLibraryNoResult));
    }

    void unusableLibraries_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("error");
        QTest::newRow("not installed") << m_dir.filePath(QStringLiteral("libsingbox.so")) << "";
        QTest::newRow("without stop") << QStringLiteral(TEST_CORE_LIBRARY_NOSTOP) << "does not export start and stop";
    }
    void unusableLibraries()
    {
        QFETCH(QString, library);
        QFETCH(QString, error);
        QString reason;
        QVERIFY(!LibraryCore::load(library, &reason));
        QVERIFY(!reason.isEmpty());
        QVERIFY2(reason.contains(error), qPrintable(reason));
        ProxyCore::Search search;
        search.library = library;
        QCOMPARE(ProxyCore::locate(search).kind, Kind::Missing);
    }

    void locatesTheCore()
    {
        // A folder on PATH with a sing-box, and a file there that cannot run.
        const QString pathDir = m_dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(pathDir));
        const QString onPath = pathDir + QStringLiteral("/sing-box");
        QVERIFY(QFile::link(FakeCore::executable(), onPath));
        const QString notExecutable = m_dir.filePath(QStringLiteral("sing-box.txt"));
        QFile plain(notExecutable);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", pathDir.toLocal8Bit());

        struct Case
        {
            const char* name;
            ProxyCore::Search search;
            Kind kind;
            QString path;
        };
        const QString fixed = FakeCore::executable();
        const QString none = m_dir.filePath(QStringLiteral("missing"));
        const Case cases[] = {
            {"library first", {testLibrary(), fixed, true}, Kind::Library, testLibrary()},
            {"fixed executable", {none, fixed, true}, Kind::Executable, fixed},
            {"then PATH", {none, none, true}, Kind::Executable, onPath},
            {"not on PATH", {none, none, false}, Kind::Missing, QString()},
            {"not executable", {QString(), notExecutable, false}, Kind::Missing, QString()},
        };
        for (const Case& c : cases) {
            const ProxyCore::Installation found = ProxyCore::locate(c.search);
            QVERIFY2(found.kind == c.kind, c.name);
            QVERIFY2(found.path == c.path, qPrintable(QLatin1String(c.name) + QLatin1String(": ") + found.path));
        }
        qputenv("PATH", savedPath);
    }

    void testExecutableTakesThePlaceOfTheInstalledCore()
    {
        ProxyCore::setTestExecutable(FakeCore::executable());
        const ProxyCore::Installation found = ProxyCore::locate();
        QCOMPARE(found.kind, Kind::Executable);
        QCOMPARE(found.path, FakeCore::executable());
        QVERIFY(dynamic_cast<ProcessCore*>(ProxyCore::create().get()));
        ProxyCore::setTestExecutable(QString());
        QVERIFY(ProxyCore::fixedExecutablePath().startsWith(QLatin1Char('/')));
    }

    void noCoreInstalledIsAClearError()
    {
        if (ProxyCore::locate().kind != Kind::Missing)
            QSKIP("a proxy core is installed on this machine");
        const auto core = ProxyCore::create();
        QCOMPARE(FakeCore::startNow(*core, m_dir.filePath(QStringLiteral("config.json"))).failure,
                 Failure(Failure::Code::CoreNotInstalledAnywhere, {ProxyCore::fixedExecutablePath()}));
    }
};

NUVREL_TEST_MAIN(TestProxyCore)
#include "tst_proxyCore.moc"
