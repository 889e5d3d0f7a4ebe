#include "engine/processCore.h"
#include "fakeCoreSupport.h"
#include "testMain.h"
#include "testUtils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <optional>
#include <unistd.h>

namespace {

// Shared by the configurations written here. The core refuses to start without a secret, as the
// "no secret" row of the failed starts shows.
const QString Secret = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// True when something accepts a TCP connection on the control port within 300 ms. It does not tell
// who listens, so cases pair it with a check of the process id.
bool apiListening()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, 9090);
    return socket.waitForConnected(300);
}

// Waits in the event loop until the process is gone, and returns false if it is still there when
// the time runs out. It suits a process that ends on its own schedule; after a finished stop the
// cases check processAlive() directly.
bool waitUntilGone(qint64 pid, int timeoutMs = 5000)
{
    return QTest::qWaitFor([pid] { return !processAlive(pid); }, timeoutMs);
}

} // namespace

class TestProcessCore : public QObject
{
    Q_OBJECT

private:
    // One directory serves all cases, and config.json in it is written anew by the cases that need
    // it, so no case may count on the content another left.
    QTemporaryDir m_dir;

    QString configPath() const { return m_dir.filePath(QStringLiteral("config.json")); }
    void writeConfig(const QJsonObject& config = FakeCore::config({QStringLiteral("a")}, Secret))
    {
        QVERIFY(FakeCore::writeConfig(configPath(), config));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void cleanupTestCase() { ProxyCore::setTestExecutable(QString()); }

    // No case meets the version another accepted.
    void init()
    {
        // The port is fixed, so a listener left over from an earlier case or another program would
        // make starts fail with CorePortTaken and make the checks on apiListening() meaningless.
        QVERIFY2(!apiListening(), "something already listens on 127.0.0.1:9090");
        ProxyCore::setTestExecutable(FakeCore::executable());
        ProcessCore::forgetReportedVersions();
    }

    // The variables belong to the test process and would reach the cores of later cases. Qt Test
    // runs this after a failed case too, so a case can set them and return early. A new FAKECORE_
    // variable has to be added to this list.
    void cleanup()
    {
        for (const char* name : {"FAKECORE_VERSION_LINE", "FAKECORE_LISTEN_DELAY_MS", "FAKECORE_NO_LISTEN",
                                 "FAKECORE_IGNORE_TERM", "FAKECORE_EXIT_AFTER_MS"})
            qunsetenv(name);
    }

    void startReturnsOnceTheApiAnswersAndStopEndsTheCore()
    {
        writeConfig();
        // The core opens its port 700 ms late, so a start that reports success as soon as the
        // process runs, and not once the API answers, fails the elapsed time check below.
        qputenv("FAKECORE_LISTEN_DELAY_MS", "700");
        ProcessCore core;
        QElapsedTimer timer;
        timer.start();
        // The call returns at once; the outcome comes from the event loop.
        std::optional<ProxyCore::Outcome> outcome;
        core.start(configPath(), [&outcome](const ProxyCore::Outcome& ended) { outcome = ended; });
        // Still empty right after the call: the callback must not run inside start().
        QVERIFY(!outcome);
        QVERIFY(QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 60000));
        QCOMPARE(outcome->failure, Failure());
        QVERIFY(timer.elapsed() >= 700);
        QVERIFY(apiListening());
        // Taken before the stop, because processId() goes back to 0 with it and the process could
        // no longer be looked up.
        const qint64 pid = core.processId();
        QVERIFY(processAlive(pid));

        QCOMPARE(FakeCore::stopNow(core).failure, Failure());
        QCOMPARE(core.processId(), 0);
        QVERIFY(!processAlive(pid));
        QVERIFY(!apiListening());
        QCOMPARE(FakeCore::stopNow(core).failure, Failure()); // nothing left to stop
    }

    // In each row the core itself rejects the configuration and exits, so the expected text is a
    // part of the core's message and not one made by ProcessCore.
    void failedStartReturnsTheCoresOwnError_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty configuration") << QByteArray("{}") << "selector \"proxy\" not found";
        QTest::newRow("not an object") << QByteArray("[1]") << "not a JSON object";
        QJsonObject noSecret = FakeCore::config({QStringLiteral("a")}, QString());
        QTest::newRow("no secret") << QJsonDocument(noSecret).toJson() << "missing secret";
    }
    void failedStartReturnsTheCoresOwnError()
    {
        // The raw bytes are written directly and not through writeConfig(), since one row is not
        // even a JSON object.
        QFETCH(QByteArray, config);
        QFETCH(QString, expected);
        QFile file(configPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(config);
        file.close();

        ProcessCore core;
        const ProxyCore::Outcome outcome = FakeCore::startNow(core, configPath());
        // The core's error line for the window, what it wrote last for the log.
        QCOMPARE(outcome.failure.code(), Failure::Code::CoreStoppedSaying);
        QCOMPARE(outcome.failure.args().size(), 1);
        QVERIFY2(outcome.failure.args().first().contains(expected), qPrintable(outcome.failure.logText()));
        QVERIFY2(!outcome.failure.args().first().startsWith(QLatin1String("FATAL")), qPrintable(outcome.failure.logText()));
        // Section -1 is the last line of the detail. The same error is thus seen twice: with its
        // FATAL prefix at the end of the log text, and without it in the failure's argument.
        QVERIFY2(outcome.detail.section(QLatin1Char('\n'), -1).startsWith(QLatin1String("FATAL")),
                 qPrintable(outcome.detail));
        QCOMPARE(core.processId(), 0);
    }

    // The failure carries the full path that was tried. Neither the file nor its bin folder
    // exists, so nothing can be started.
    void missingExecutableIsNamed()
    {
        writeConfig();
        const QString missing = m_dir.filePath(QStringLiteral("bin/sing-box"));
        ProxyCore::setTestExecutable(missing);
        ProcessCore core;
        const Failure failure = FakeCore::startNow(core, configPath()).failure;
        ProxyCore::setTestExecutable(FakeCore::executable());
        QCOMPARE(failure, Failure(Failure::Code::CoreNotInstalled, {missing}));
    }

    // Pairs the first line of a version command's output with the failure expected for it; a
    // default Failure() means the version is accepted. No process runs here.
    void versionLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Failure>("problem");
        const auto unsupported = [](const char* version) {
            return Failure(Failure::Code::CoreVersionUnsupported, {QLatin1String(version)});
        };
        const auto unreadable = [](const char* said) {
            return Failure(Failure::Code::CoreVersionUnreadable, {QLatin1String(said)});
        };
        QTest::newRow("1.11") << "sing-box version 1.11.4" << Failure();
        QTest::newRow("1.11.0") << "sing-box version 1.11.0" << Failure();
        // A pre-release suffix does not matter: 1.12.0-beta.3 counts as 1.12.
        QTest::newRow("1.12 beta") << "sing-box version 1.12.0-beta.3" << Failure();
        QTest::newRow("1.13") << "sing-box version 1.13.0" << unsupported("1.13.0");
        QTest::newRow("1.10") << "sing-box version 1.10.7" << unsupported("1.10.7");
        // The minor number fits but the major does not, so both have to be compared.
        QTest::newRow("2.11") << "sing-box version 2.11.0" << unsupported("2.11.0");
        // "1.110.0" begins with "1.11", so a check by text prefix would accept it. The minor
        // number must be read whole, as 110.
        QTest::newRow("1.110") << "sing-box version 1.110.0" << unsupported("1.110.0");
        QTest::newRow("other program") << "clash 1.11.4" << unreadable("clash 1.11.4");
        // The text quoted in the failure is trimmed, while the spaces inside it stay.
        QTest::newRow("spaces around") << "  clash 1.11.4 " << unreadable("clash 1.11.4");
        QTest::newRow("nothing") << "" << unreadable("");
    }
    void versionLines()
    {
        QFETCH(QString, line);
        QFETCH(Failure, problem);
        QCOMPARE(ProcessCore::versionProblem(line), problem);
    }

    void unsupportedCoreIsNeverRun()
    {
        writeConfig();
        // The executable is the usual one and could run; just its reported version differs. The
        // free port and the process id of 0 then show that the refusal came before the core was
        // run.
        qputenv("FAKECORE_VERSION_LINE", "sing-box version 1.13.1");
        ProcessCore core;
        QCOMPARE(FakeCore::startNow(core, configPath()).failure,
                 Failure(Failure::Code::CoreVersionUnsupported, {QStringLiteral("1.13.1")}));
        QCOMPARE(core.processId(), 0);
        QVERIFY(!apiListening());
    }

    void versionIsReadOncePerExecutable()
    {
        writeConfig();
        ProcessCore core;
        QCOMPARE(FakeCore::startNow(core, configPath()).failure, Failure());
        QCOMPARE(FakeCore::stopNow(core).failure, Failure());
        // From here on the executable would report a refused version. The second start succeeds
        // because the accepted answer is remembered and the question is not put again.
        qputenv("FAKECORE_VERSION_LINE", "sing-box version 1.13.1");
        QCOMPARE(FakeCore::startNow(core, configPath()).failure, Failure());
        QCOMPARE(FakeCore::stopNow(core).failure, Failure());
    }

    // Kept between runs while the file stays the same; a refused version is
    // asked again, and so is a file that changed.
    void acceptedVersionIsRememberedPerFile()
    {
        writeConfig();
        // Gains one line each time the wrapper is asked for its version, which makes the number of
        // questions countable from outside.
        const QString asked = m_dir.filePath(QStringLiteral("versions-asked"));
        const QString wrapper = m_dir.filePath(QStringLiteral("sing-box"));
        QFile script(wrapper);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\n[ \"$1\" = version ] && echo >> '%1'\nexec '%2' \"$@\"\n")
                         .arg(asked, FakeCore::executable())
                         .toUtf8());
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        ProxyCore::setTestExecutable(wrapper);
        const auto timesAsked = [&asked] {
            QFile file(asked);
            // The file does not exist before the first question, which counts as 0.
            return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
        };
        // Makes a new ProcessCore each time, so an answer that is still known at the next call was
        // kept outside the object.
        const auto connects = [this] {
            ProcessCore core;
            const Failure failure = FakeCore::startNow(core, configPath()).failure;
            FakeCore::stopNow(core);
            return !failure.isFailure();
        };

        // The first question is answered with a refused version and must not be remembered. The
        // same file is therefore asked again once the variable is gone, which makes two questions.
        qputenv("FAKECORE_VERSION_LINE", "sing-box version 1.13.1");
        QVERIFY(!connects());
        qunsetenv("FAKECORE_VERSION_LINE");
        QVERIFY(connects());
        QCOMPARE(timesAsked(), 2);
        // A later run of the same file: not asked again.
        QVERIFY(connects());
        QCOMPARE(timesAsked(), 2);

        // The added line is a shell comment: the wrapper behaves as before, but the file on disk
        // has changed. The refused version set next comes to light if the file is asked again, so
        // the failed start and the count of 3 both prove the new question.
        QVERIFY(script.open(QIODevice::Append));
        script.write("# another build\n");
        script.close();
        qputenv("FAKECORE_VERSION_LINE", "sing-box version 1.13.1");
        QVERIFY(!connects());
        QCOMPARE(timesAsked(), 3);
    }

    // The refused start must leave the first core alone: the process id is the same afterwards and
    // the core can still be stopped normally.
    void startWhileRunningIsRefused()
    {
        writeConfig();
        ProcessCore core;
        QCOMPARE(FakeCore::startNow(core, configPath()).failure, Failure());
        const qint64 pid = core.processId();
        QCOMPARE(FakeCore::startNow(core, configPath()).failure, Failure(Failure::Code::CoreAlreadyRunning));
        QCOMPARE(core.processId(), pid);
        QCOMPARE(FakeCore::stopNow(core).failure, Failure());
    }

    void coreThatNeverAnswersTimesOutAndIsEnded()
    {
        writeConfig();
        qputenv("FAKECORE_NO_LISTEN", "1");
        ProcessCore core;
        // Time enough for even a slow (sanitizer) build of the core to say
        // what it is doing before it is given up on.
        core.setTimeouts({3000, 2000, 5000});
        QElapsedTimer timer;
        timer.start();
        const ProxyCore::Outcome outcome = FakeCore::startNow(core, configPath());
        // The first timeout is the time a start may take. It is given in milliseconds and quoted
        // in the failure in whole seconds, so 3000 becomes "3".
        QVERIFY(timer.elapsed() >= 3000);
        QCOMPARE(outcome.failure,
                 Failure(Failure::Code::CoreStartTimeout, {QStringLiteral("127.0.0.1:9090"), QStringLiteral("3")}));
        // The core's output up to the timeout is kept in the detail, although the core itself
        // reported no error.
        QVERIFY2(outcome.detail.contains(QLatin1String("loading configuration")), qPrintable(outcome.detail));
        QCOMPARE(core.processId(), 0);
    }

    // A core that ignores the polite request is killed after the second timeout, 500 ms here. The
    // stop still counts as a success, since the process is gone.
    void coreIgnoringTermIsKilled()
    {
        writeConfig();
        qputenv("FAKECORE_IGNORE_TERM", "1");
        ProcessCore core;
        core.setTimeouts({10000, 500, 5000});
        QCOMPARE(FakeCore::startNow(core, configPath()).failure, Failure());
        const qint64 pid = core.processId();
        QElapsedTimer timer;
        timer.start();
        int ticks = 0;
        QTimer ticker;
        // Counts how often the event loop runs during the stop. A wait of 500 ms has room for
        // about ten ticks of 50 ms; asking for three leaves slack for a loaded machine, yet a stop
        // that blocks the thread would give none.
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(50);
        QCOMPARE(FakeCore::stopNow(core).failure, Failure());
        QVERIFY(timer.elapsed() >= 500);
        QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
        QVERIFY(!processAlive(pid));
    }

    // Two ways for the port to be taken, with different failures: a control API that answers is
    // noticed beforehand, while a listener that accepts connections but says nothing lets the core
    // run into its own bind error.
    void busyControlApiAddress()
    {
        writeConfig();
        {
            // Another program answers there: refused before the core runs.
            QProcess other;
            other.start(FakeCore::executable(), {QStringLiteral("run"), QStringLiteral("-c"), configPath()});
            QVERIFY(other.waitForStarted());
            QTRY_VERIFY(apiListening());
            ProcessCore core;
            QCOMPARE(FakeCore::startNow(core, configPath()).failure,
                     Failure(Failure::Code::CorePortTaken, {QStringLiteral("127.0.0.1:9090")}));
            QCOMPARE(core.processId(), 0);
            // The port must be free again before the second block listens on it, so the process is
            // ended and waited for here.
            other.terminate();
            QVERIFY(other.waitForFinished());
        }
        {
            // A silent listener: the core's own bind error.
            QTcpServer silent;
            // The system completes connections to a listening socket without any help from the
            // program, so connecting works but no reply ever comes.
            QVERIFY(silent.listen(QHostAddress::LocalHost, 9090));
            ProcessCore core;
            const Failure failure = FakeCore::startNow(core, configPath()).failure;
            QCOMPARE(failure.code(), Failure::Code::CoreStoppedSaying);
            QVERIFY2(failure.args().value(0).contains(QLatin1String("listen tcp 127.0.0.1:9090")),
                     qPrintable(failure.logText()));
            QCOMPARE(core.processId(), 0);
        }
    }

    void controlApiAddressComesFromTheConfiguration_data()
    {
        QTest::addColumn<QString>("controller");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("loopback") << "127.0.0.1:9090" << "127.0.0.1" << 9090;
        QTest::newRow("other port") << "127.0.0.1:19090" << "127.0.0.1" << 19090;
        QTest::newRow("any IPv4") << "0.0.0.0:9091" << "127.0.0.1" << 9091;
        QTest::newRow("port only") << ":9092" << "127.0.0.1" << 9092;
        QTest::newRow("IPv6 loopback") << "[::1]:9093" << "::1" << 9093;
        QTest::newRow("any IPv6") << "[::]:9094" << "::1" << 9094;
        QTest::newRow("missing") << "" << "127.0.0.1" << 9090;
        QTest::newRow("bad port") << "127.0.0.1:http" << "127.0.0.1" << 9090;
    }
    void controlApiAddressComesFromTheConfiguration()
    {
        QFETCH(QString, controller);
        QFETCH(QString, host);
        QFETCH(int, port);
        const QJsonObject config = FakeCore::config({QStringLiteral("a")}, Secret, controller);
        const ProcessCore::Endpoint endpoint =
            ProcessCore::controllerOf(QJsonDocument(config).toJson(QJsonDocument::Compact));
        QCOMPARE(endpoint.host, host);
        QCOMPARE(int(endpoint.port), port);
        // Text that is no JSON at all gets the default port too, and not an error.
        QCOMPARE(ProcessCore::controllerOf("not json").port, quint16(9090));
    }

    void onlyAnUnaskedEndIsReported()
    {
        writeConfig();
        ProcessCore core;
        QList<ProxyCore::Outcome> reasons;
        // Collects what the exit handler receives. Starts and stops report through their own
        // outcomes, so an entry here stands for an end nobody asked for.
        core.setExitHandler([&reasons](const ProxyCore::Outcome& reason) { reasons.append(reason); });
        QCOMPARE(FakeCore::startNow(core, configPath()).failure, Failure());
        QCOMPARE(FakeCore::stopNow(core).failure, Failure());

        // The core ends on its own once the start is done with it; its end
        // is the first reported, so the asked one before was not.
        QCOMPARE(FakeCore::startNow(core, configPath()).failure, Failure());
        const qint64 pid = core.processId();
        QCOMPARE(::kill(pid_t(pid), SIGUSR1), 0);
        // The report comes through the event loop, so it has to be waited for.
        QTRY_COMPARE(reasons.size(), 1);
        QCOMPARE(reasons.first().failure,
                 Failure(Failure::Code::CoreStoppedSaying, {QStringLiteral("fakecore: ending as asked")}));
        // The detail keeps the line as written, with the prefix "FATAL[0000] " that the failure's
        // argument above leaves out.
        QVERIFY2(reasons.first().detail.endsWith(QLatin1String("FATAL[0000] fakecore: ending as asked")),
                 qPrintable(reasons.first().detail));
        QCOMPARE(core.processId(), 0);
        QVERIFY(!processAlive(pid));
        // Nothing left to stop, and a new start works.
        QCOMPARE(FakeCore::stopNow(core).failure, Failure());
        QCOMPARE(FakeCore::startNow(core, configPath()).failure, Failure());
        QCOMPARE(FakeCore::stopNow(core).failure, Failure());
        // Still one: the stops since then, with and without a running core, reported nothing to
        // the handler.
        QCOMPARE(reasons.size(), 1);
    }

    void destroyingTheBackendStopsTheCore()
    {
        writeConfig();
        // Held by pointer so that the destructor can run in the middle of the case. The checks
        // after reset() do not wait, so the destructor may not return before the process has ended
        // and the port is free.
        auto core = std::make_unique<ProcessCore>();
        QCOMPARE(FakeCore::startNow(*core, configPath()).failure, Failure());
        const qint64 pid = core->processId();
        core.reset();
        QVERIFY(!processAlive(pid));
        QVERIFY(!apiListening());
    }

    void coreDiesWithItsParent_data()
    {
        QTest::addColumn<bool>("capabilities");
        QTest::newRow("plain core") << false;
        // The kernel drops the parent-death signal when a program with file
        // capabilities starts, as the core does once TUN rights are granted.
        QTest::newRow("core with file capabilities, parent unprivileged") << true;
    }
    // Has a helper program start the core, kills the helper with SIGKILL, which leaves it no
    // chance to clean up, and expects the core to go as well. The helper is needed because the
    // test process cannot kill itself and then look at the result.
    void coreDiesWithItsParent()
    {
        QFETCH(bool, capabilities);
        QTemporaryDir dir(QStringLiteral("/tmp/nuvrel-core-XXXXXX"));
        QVERIFY(dir.isValid());
        // QTemporaryDir makes the folder for its owner alone. In the second row the helper and the
        // core run as an unprivileged user, who must be able to enter the folder and read the
        // configuration.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                              | QFile::ReadOther | QFile::ExeOther);
        const QString config = dir.filePath(QStringLiteral("config.json"));
        QVERIFY(FakeCore::writeConfig(config, FakeCore::config({QStringLiteral("a")}, Secret)));
        QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

        QString executable = FakeCore::executable();
        QStringList arguments;
        if (capabilities) {
            // Both setting a file capability and switching to another user need root, so the row
            // is skipped for ordinary users.
            if (::geteuid() != 0)
                QSKIP("needs root to give a file capabilities and run as another user");
            executable = dir.filePath(QStringLiteral("sing-box"));
            QVERIFY(QFile::copy(FakeCore::executable(), executable));
            QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ReadOther | QFile::ExeOther);
            if (QProcess::execute(QStringLiteral("setcap"), {QStringLiteral("cap_net_admin+ep"), executable}) != 0)
                QSKIP("setcap is not available here");
            arguments << QStringLiteral("--as-nobody");
        }

        QProcess parent;
        // The order matters: the helper takes the core first, the configuration second, and looks
        // for --as-nobody in third place alone.
        parent.start(QStringLiteral(CORE_PARENT), QStringList{executable, config} + arguments);
        QVERIFY(parent.waitForStarted());
        QVERIFY(parent.waitForReadyRead(15000));
        const QString line = QString::fromUtf8(parent.readLine()).trimmed();
        // The helper prints either the process id or a line starting with "error:". The latter
        // converts to 0, so the check below fails and shows the helper's text.
        const qint64 pid = line.toLongLong();
        QVERIFY2(pid > 0, qPrintable(line));
        QVERIFY(processAlive(pid));

        ::kill(pid_t(parent.processId()), SIGKILL);
        QVERIFY(parent.waitForFinished());
        // Nobody here is told when the orphaned core ends, so its process id is polled.
        QVERIFY2(waitUntilGone(pid), "the core outlived its parent");
        QVERIFY(!apiListening());
    }
};

NUVREL_TEST_MAIN(TestProcessCore)
#include "tst_processCore.moc"
