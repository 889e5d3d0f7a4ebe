/*
 * Checks how the program finds out whether it holds the rights for TUN mode and how it asks for
 * them through pkexec and setcap. init() replaces the system calls in Privilege with lambdas over
 * the fields below: a test sets some fields, calls Privilege, then reads m_runs, m_capsAskedFor
 * and m_coreChecks to see what was asked of the system. cleanup() puts the real calls back. Some
 * tests use the default calls on real programs instead, and the Windows command line is checked
 * purely as text.
 */
#include "fakeCoreSupport.h"
#include "engine/privilege.h"
#include "engine/processCore.h"
#include "testMain.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

using Kind = ProxyCore::Installation::Kind;

namespace {

// Splits a command line the way the Windows C runtime does.
QStringList splitWindowsCommandLine(const QString& line)
{
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    // Tells an empty quoted argument from a mere run of blanks; without it the empty entry of
    // TrickyArguments would be lost.
    bool any = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Backslashes are special only in front of a quote. Each pair then gives one backslash,
        // and an odd one left over makes the quote literal: three and a quote give one backslash
        // and a quote character, while two and a quote give one backslash and open or close
        // quoting.
        if (c == QLatin1Char('\\')) {
            qsizetype count = 0;
            while (i < line.size() && line[i] == QLatin1Char('\\')) {
                ++count;
                ++i;
            }
            if (i < line.size() && line[i] == QLatin1Char('"')) {
                current += QString(count / 2, QLatin1Char('\\'));
                if (count % 2) {
                    current += QLatin1Char('"');
                } else {
                    inQuotes = !inQuotes;
                }
            } else {
                current += QString(count, QLatin1Char('\\'));
                // The inner loop stopped one past the run, so this steps back for the outer loop's
                // increment to land on that character.
                --i;
            }
            any = true;
        } else if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            any = true;
        } else if ((c == QLatin1Char(' ') || c == QLatin1Char('\t')) && !inQuotes) {
            if (any)
                arguments.append(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // The last argument has no blank after it to end it.
    if (any)
        arguments.append(current);
    return arguments;
}

// The folder path holds a space and ends in a backslash, so it must be quoted and that backslash
// doubled, or it would escape the closing quote. The empty entry survives only as a pair of
// quotes, and the last one is the flag that relaunching adds itself.
const QStringList TrickyArguments = {
    QStringLiteral("--plain"),
    QStringLiteral("with space"),
    QStringLiteral("say \"hi\""),
    QStringLiteral("C:\\Program Files\\dir\\"),
    QStringLiteral("back\\\\slash\\\"quote"),
    QString(),
    QStringLiteral("tab\there"),
    QStringLiteral("--tun-enabled"),
};

} // namespace

// The Linux answers, through a replaced set of system calls: CI runs as root,
// and nothing here may run pkexec.
class TestPrivilege : public QObject
{
    Q_OBJECT

private:
    // From here to m_grantTakes are the answers the replaced calls give; init() sets them back
    // before each test.
    bool m_root = false;
    ProxyCore::Installation m_core;
    bool m_fileCaps = false;
    bool m_processCaps = false;
    QStringList m_executables;
    Failure m_coreProblem;
    int m_exitCode = 0;
    // Whether an accepted prompt gives the core the capability.
    bool m_grantTakes = true;

    // From here on are the records of what Privilege asked for, emptied by init().
    QStringList m_capsAskedFor;
    // One entry for each launch, the program first and its arguments after it.
    QList<QStringList> m_runs;
    int m_coreChecks = 0;

    static QString fixedCore() { return ProxyCore::fixedExecutablePath(); }

    // Keeps the immediate refusal apart from the later answer, and counts answers so that an early
    // or repeated one shows.
    struct Asked
    {
        Failure refused; // why it was not asked for
        int answers = 0;
        bool obtained = false;
        Failure failure;
    };

    // Asks for the rights as the connection service does, with this context.
    static std::shared_ptr<Asked> ask(QObject* context, bool withPassword = false)
    {
        // Shared with the callback, which may run from the event loop after this function has
        // returned.
        auto asked = std::make_shared<Asked>();
        const auto answered = [asked](bool obtained, const Failure& failure) {
            ++asked->answers;
            asked->obtained = obtained;
            asked->failure = failure;
        };
        asked->refused = withPassword ? Privilege::requestElevationWithPassword(QStringLiteral("reason"),
                                                                                  QStringLiteral("hunter2"), context,
                                                                                  answered)
                                      : Privilege::requestElevation(QStringLiteral("reason"), context, answered);
        return asked;
    }

private Q_SLOTS:
    // The starting point is a request that succeeds: not root, the core at its fixed place, both
    // tools present, a prompt that is accepted and a grant that takes. A test changes only what it
    // is about.
    void init()
    {
        m_root = false;
        m_core = {Kind::Executable, fixedCore()};
        m_fileCaps = m_processCaps = false;
        m_executables = {QStringLiteral("/usr/bin/pkexec"), QStringLiteral("/usr/sbin/setcap"), fixedCore()};
        m_coreProblem = Failure();
        m_exitCode = 0;
        m_grantTakes = true;
        m_capsAskedFor.clear();
        m_runs.clear();
        m_coreChecks = 0;

        // A reference to the set Privilege itself uses, so the assignments below take effect at
        // once. The lambdas read the fields when called, so a test may still change them after
        // init().
        Privilege::SystemCalls& calls = Privilege::systemCalls();
        calls.isRoot = [this] { return m_root; };
        calls.locateCore = [this] { return m_core; };
        calls.fileHasNetAdmin = [this](const QString& file) {
            m_capsAskedFor.append(file);
            return m_fileCaps;
        };
        calls.processHasNetAdmin = [this] { return m_processCaps; };
        calls.isExecutable = [this](const QString& file) { return m_executables.contains(file); };
        calls.coreProblem = [this](const QString&) {
            ++m_coreChecks;
            return m_coreProblem;
        };
        // Answers at once, as a prompt closed the moment it showed.
        calls.launch = [this](const QString& program, const QStringList& arguments, QObject*,
                              std::function<void(int)> ended) {
            m_runs.append(QStringList{program} + arguments);
            // A successful prompt changes what fileHasNetAdmin answers from then on, which lets
            // hasElevatedPrivileges() see the grant.
            if (m_exitCode == 0 && m_grantTakes)
                m_fileCaps = true;
            ended(m_exitCode);
        };
    }

    // The lambdas hold a pointer to this object, so they must not stay installed after it. Running
    // this twice does no harm, and capabilityOfARealFile() relies on that.
    void cleanup() { Privilege::systemCalls() = Privilege::defaultSystemCalls(); }

    // Root is enough by itself. Otherwise an executable core is judged by its file and a library
    // core by this process; those rows give the other source the opposite value, so reading the
    // wrong one fails.
    void rights_data()
    {
        QTest::addColumn<bool>("root");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("fileCaps");
        QTest::addColumn<bool>("processCaps");
        QTest::addColumn<bool>("expected");
        QTest::newRow("root, no core") << true << int(Kind::Missing) << false << false << true;
        QTest::newRow("core executable with capability") << false << int(Kind::Executable) << true << false << true;
        QTest::newRow("core executable without") << false << int(Kind::Executable) << false << true << false;
        QTest::newRow("library core, process has it") << false << int(Kind::Library) << false << true << true;
        QTest::newRow("library core, process lacks it") << false << int(Kind::Library) << true << false << false;
        QTest::newRow("no core") << false << int(Kind::Missing) << true << true << false;
    }
    void rights()
    {
        QFETCH(bool, root);
        QFETCH(int, kind);
        QFETCH(bool, fileCaps);
        QFETCH(bool, processCaps);
        QFETCH(bool, expected);
        m_root = root;
        m_core = {Kind(kind), kind == int(Kind::Missing) ? QString() : QStringLiteral("/somewhere/sing-box")};
        m_fileCaps = fileCaps;
        m_processCaps = processCaps;
        QCOMPARE(Privilege::hasElevatedPrivileges(), expected);
        // Comparing the whole list also shows that the file was asked about exactly once.
        if (!root && kind == int(Kind::Executable))
            QCOMPARE(m_capsAskedFor, QStringList{QStringLiteral("/somewhere/sing-box")});
    }

    // A dismissed prompt (126) is the user's own choice and tells no failure, while 127 and other
    // codes do. An exit code of 0 is not taken at its word: the rights are looked up again, and
    // RightsNotHeld is told if they are missing.
    void grantInPlace_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("grantTakes");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<Failure>("failure"); // none: none told
        const auto grantFailed = [](const char* code) {
            return Failure(Failure::Code::RightsGrantFailed, {QLatin1String(code)});
        };
        QTest::newRow("granted") << 0 << true << true << Failure();
        QTest::newRow("prompt dismissed") << 126 << true << false << Failure();
        QTest::newRow("not authorised or no agent") << 127 << true << false << Failure(Failure::Code::RightsNotGranted);
        QTest::newRow("setcap failed") << 1 << true << false << grantFailed("1");
        QTest::newRow("pkexec did not run") << -1 << true << false << grantFailed("-1");
        QTest::newRow("granted, but the core lacks them") << 0 << false << false
                                                         << Failure(Failure::Code::RightsNotHeld, {fixedCore()});
    }
    void grantInPlace()
    {
        QFETCH(int, exitCode);
        QFETCH(bool, grantTakes);
        QFETCH(bool, expected);
        QFETCH(Failure, failure);
        m_exitCode = exitCode;
        m_grantTakes = grantTakes;

        // Must outlive the wait below, since an asker that has gone gets no answer.
        QObject context;
        const auto asked = ask(&context);
        QCOMPARE(asked->refused, Failure());
        // The answer comes from the event loop, once, even from a prompt that
        // answered at once.
        QCOMPARE(asked->answers, 0);
        QTRY_COMPARE(asked->answers, 1);
        QCOMPARE(asked->obtained, expected);
        QCOMPARE(asked->failure, failure);
        // The core's version was asked about once.
        QCOMPARE(m_coreChecks, 1);

        // The grant names fixed programs and the fixed core, as a list.
        QCOMPARE(m_runs.size(), 1);
        // pkexec gets setcap as the program to run and the rest as its arguments. The extra
        // parentheses keep the macro from splitting the list at its commas.
        QCOMPARE(m_runs[0], (QStringList{QStringLiteral("/usr/bin/pkexec"), QStringLiteral("/usr/sbin/setcap"),
                                         QStringLiteral("cap_net_admin,cap_net_raw,cap_net_bind_service+ep"),
                                         fixedCore()}));
        // The running program holds the rights at once; nothing else runs.
        QCOMPARE(Privilege::hasElevatedPrivileges(), expected);
    }

    // Each row spoils one condition and expects the failure that names it. Only the core at its
    // fixed place may be granted rights, so one found elsewhere is refused with both paths told.
    void grantRefusedWhenItCannotMakeTheCoreUsable_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("executables");
        QTest::addColumn<Failure>("coreProblem");
        QTest::addColumn<Failure>("reason");
        using Code = Failure::Code;
        const QStringList tools{QStringLiteral("/usr/bin/pkexec"), QStringLiteral("/usr/sbin/setcap")};
        const QStringList all = tools + QStringList{fixedCore()};
        const QString onPath = QStringLiteral("/home/user/bin/sing-box");
        const Failure unsupported(Code::CoreVersionUnsupported, {QStringLiteral("1.13.0")});
        QTest::newRow("core found on PATH") << int(Kind::Executable) << onPath << tools << Failure()
                                            << Failure(Code::RightsOtherCore, {fixedCore(), onPath});
        QTest::newRow("no core") << int(Kind::Missing) << "" << tools << Failure()
                                 << Failure(Code::RightsCoreMissing, {fixedCore()});
        QTest::newRow("library core") << int(Kind::Library) << "libsingbox.so" << all << Failure()
                                      << Failure(Code::RightsCoreInProgram, {QStringLiteral("libsingbox.so")});
        // The version failure is passed on as it is, not wrapped in one about rights.
        QTest::newRow("core of another version") << int(Kind::Executable) << fixedCore() << all << unsupported
                                                 << unsupported;
        // Names setcap at its other place, so that pkexec is the only thing lacking.
        QTest::newRow("no pkexec") << int(Kind::Executable) << fixedCore()
                                   << QStringList{QStringLiteral("/sbin/setcap"), fixedCore()} << Failure()
                                   << Failure(Code::RightsNoPkexec);
        QTest::newRow("no setcap") << int(Kind::Executable) << fixedCore()
                                   << QStringList{QStringLiteral("/bin/pkexec"), fixedCore()} << Failure()
                                   << Failure(Code::RightsNoSetcap);
    }
    void grantRefusedWhenItCannotMakeTheCoreUsable()
    {
        QFETCH(int, kind);
        QFETCH(QString, path);
        QFETCH(QStringList, executables);
        QFETCH(Failure, coreProblem);
        QFETCH(Failure, reason);
        m_core = {Kind(kind), path};
        m_executables = executables;
        m_coreProblem = coreProblem;
        // The question, the reason and the request itself must agree; a request that is refused
        // also runs nothing.
        QVERIFY(!Privilege::canRequestElevation());
        QCOMPARE(Privilege::elevationUnavailableReason(), reason);
        QObject context;
        const auto asked = ask(&context);
        QCOMPARE(asked->refused, reason);
        QVERIFY(m_runs.isEmpty());
        // Gives an answer queued by mistake the chance to arrive before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(asked->answers, 0);
    }

    // An asker that has gone hears nothing, and a prompt still up goes with
    // it: the real prompt's process, here a program that never ends.
    void anAskerGoneHearsNothing()
    {
        auto context = std::make_unique<QObject>();
        const auto asked = ask(context.get());
        QVERIFY(!asked->refused.isFailure());
        // The replaced launch has already ended with success here, so only the delivery of the
        // answer is still to come.
        context.reset();
        QCoreApplication::processEvents();
        QCOMPARE(asked->answers, 0);

        const Privilege::SystemCalls system = Privilege::defaultSystemCalls();
        auto owner = std::make_unique<QObject>();
        int heard = 0;
        system.launch(QStringLiteral("/bin/sleep"), {QStringLiteral("600")}, owner.get(), [&heard](int) { ++heard; });
        // The process is a child of the owner, which is what makes it end with it.
        auto* prompt = owner->findChild<QProcess*>();
        QVERIFY(prompt);
        QTRY_COMPARE(prompt->state(), QProcess::Running);
        // Read while the process object lives; prompt is no longer valid after the owner is reset.
        const qint64 pid = prompt->processId();
        owner.reset();
        QCOMPARE(heard, 0);
        // Signal 0 sends nothing and only asks whether the process exists. A failure means that it
        // has ended and been reaped as well, for an unreaped one would still be found.
        QVERIFY(::kill(pid_t(pid), 0) != 0);
    }

    // The system's own start of a program tells its exit code from the
    // event loop, or -1 when it could not run.
    void launchTellsTheExitCode_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::newRow("ends well") << u"/bin/true"_s << QStringList() << 0;
        QTest::newRow("dismissed") << u"/bin/sh"_s << QStringList{u"-c"_s, u"exit 126"_s} << 126;
        // The shell kills itself, so there is no exit code to pass on and -1 stands in for it.
        QTest::newRow("killed") << u"/bin/sh"_s << QStringList{u"-c"_s, u"kill -9 $$"_s} << -1;
        QTest::newRow("missing") << u"/nonexistent/pkexec"_s << QStringList() << -1;
    }
    void launchTellsTheExitCode()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        const Privilege::SystemCalls system = Privilege::defaultSystemCalls();
        QObject context;
        // A list, so that a second call shows. A killed process makes QProcess report both an
        // error and an end, yet only one answer may come.
        QList<int> heard;
        system.launch(program, arguments, &context, [&heard](int exitCode) { heard.append(exitCode); });
        QTRY_COMPARE(heard.size(), 1);
        QCOMPARE(heard.first(), code);
        // Once, and the process let go of.
        QTRY_VERIFY(!context.findChild<QProcess*>());
        QCOMPARE(heard.size(), 1);
    }

    // Leaves out the places under /usr, so the tools must be found at /bin and /sbin, and asks
    // through the variant that takes a password.
    void toolsAtTheirOtherFixedPlaces()
    {
        m_executables = {QStringLiteral("/bin/pkexec"), QStringLiteral("/sbin/setcap"), fixedCore()};
        QVERIFY(Privilege::canRequestElevation());
        QCOMPARE(Privilege::elevationUnavailableReason(), Failure());
        QObject context;
        const auto asked = ask(&context, true);
        QTRY_COMPARE(asked->answers, 1);
        QVERIFY(asked->obtained);
        QCOMPARE(m_runs.size(), 1);
        QCOMPARE(m_runs[0].mid(0, 2), (QStringList{QStringLiteral("/bin/pkexec"), QStringLiteral("/sbin/setcap")}));
        // The password goes nowhere: the system prompt asks for one.
        QVERIFY(!m_runs[0].join(QLatin1Char(' ')).contains(QLatin1String("hunter2")));
    }

    void fixedAnswers()
    {
        QVERIFY(!Privilege::usesNativeVpnApi());
        QVERIFY(!Privilege::requiresPasswordInput());
        const QString explanation = Privilege::getElevationExplanation();
        QVERIFY(explanation.contains(QLatin1String("TUN mode")));
        QVERIFY(!explanation.contains(QLatin1String("Windows")));
    }

    void coreProblemRunsTheCore()
    {
        // Versions are kept for the whole process, so one read earlier could answer in place of
        // the core.
        ProcessCore::forgetReportedVersions();
        const Privilege::SystemCalls calls = Privilege::defaultSystemCalls();
        QCOMPARE(calls.coreProblem(FakeCore::executable()), Failure());
        // Runs well but prints nothing, so there is no version to read and the failure carries an
        // empty text.
        QCOMPARE(calls.coreProblem(QStringLiteral("/bin/true")),
                 Failure(Failure::Code::CoreVersionUnreadable, {QString()}));
        const QString missing = QStringLiteral("/nonexistent/sing-box");
        const Failure notRun = calls.coreProblem(missing);
        QCOMPARE(notRun.code(), Failure::Code::CoreNotRunnable);
        QCOMPARE(notRun.args().value(0), missing);
        QVERIFY(!notRun.args().value(1).isEmpty()); // the system's words
        // A version accepted is kept for the same file: the core is not run
        // again, whatever it would say now.
        qputenv("FAKECORE_VERSION_LINE", "sing-box version 1.13.0");
        QCOMPARE(calls.coreProblem(FakeCore::executable()), Failure());
        ProcessCore::forgetReportedVersions();
        const Failure unsupported = calls.coreProblem(FakeCore::executable());
        // Unset before the comparison, which leaves the test at once if it fails.
        qunsetenv("FAKECORE_VERSION_LINE");
        QCOMPARE(unsupported, Failure(Failure::Code::CoreVersionUnsupported, {QStringLiteral("1.13.0")}));
        // One refused is asked again.
        QCOMPARE(calls.coreProblem(FakeCore::executable()), Failure());
    }

    // The program's own path is dropped and the flag is added without looking for it, so a list
    // that already holds it ends up with two.
    void relaunchArgumentsKeepEachArgument()
    {
        const QStringList relaunched =
            Privilege::relaunchArguments(QStringList{QStringLiteral("/app")} + TrickyArguments);
        QCOMPARE(relaunched, TrickyArguments + QStringList{QStringLiteral("--tun-enabled")});
        QCOMPARE(relaunched.count(QStringLiteral("--tun-enabled")), 2);
    }

    // Quotes are added only where needed, as for "b c" but not for a. The harder list is checked
    // by splitting the line again and comparing the arguments, not the exact text.
    void windowsCommandLineReadsBackTheSameList()
    {
        QCOMPARE(Privilege::windowsCommandLine({QStringLiteral("a"), QStringLiteral("b c")}),
                 QStringLiteral("a \"b c\""));
        const QString line = Privilege::windowsCommandLine(TrickyArguments);
        QCOMPARE(splitWindowsCommandLine(line), TrickyArguments);
    }

    void capabilityOfARealFile()
    {
        cleanup(); // the system's own calls
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("sing-box"));
        // Works on a copy in a temporary folder, so setcap touches no installed program.
        QVERIFY(QFile::copy(QStringLiteral("/bin/true"), file));
        const auto& calls = Privilege::systemCalls();
        QVERIFY(!calls.fileHasNetAdmin(file));
        QVERIFY(!calls.fileHasNetAdmin(dir.filePath(QStringLiteral("missing"))));
        QCOMPARE(calls.isRoot(), ::geteuid() == 0);
        // setcap is tried only as root. It may be absent or fail even then, for instance on a file
        // system without capabilities, and the rest is skipped.
        if (::geteuid() != 0
            || QProcess::execute(QStringLiteral("setcap"), {QStringLiteral("cap_net_admin+ep"), file}) != 0)
            QSKIP("cannot give a file capabilities here");
        QVERIFY(calls.fileHasNetAdmin(file));
        QVERIFY(calls.processHasNetAdmin()); // root holds them all
    }
};

NUVREL_TEST_MAIN(TestPrivilege)
#include "tst_privilege.moc"
