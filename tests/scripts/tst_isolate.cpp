#include "testMain.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// tests/isolate.sh as the sanitizer build runs it: which status a test
// ends with, and when a run is ended early.
class TestIsolate : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A test program: counts its runs; on the first it leaves a sanitizer
    // report with that text (none when empty) and ends with that status,
    // after that it passes.
    QString program(const QString& report, int firstStatus)
    {
        const QString path = m_dir.filePath(QStringLiteral("program.sh"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(QString::fromUtf8(R"sh(#!/usr/bin/env bash
runs=%1/runs
echo x >> "$runs"
[ "$(wc -l < "$runs")" = 1 ] || exit 0
reports=${ASAN_OPTIONS##*log_path=}
reports=${reports%%:*}
[ -z "%2" ] || echo "%2" > "$reports.program.4242"
exit %3
)sh")
                       .arg(m_dir.path(), report)
                       .arg(firstStatus)
                       .toUtf8());
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        QFile::remove(m_dir.filePath(QStringLiteral("runs")));
        return path;
    }

    int runs() const
    {
        QFile file(m_dir.filePath(QStringLiteral("runs")));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

    // The status isolate.sh ends with, run with a budget of that many
    // seconds of which that many went by before it began.
    int isolate(const QString& program, int budget, int spent, QString* errors = nullptr,
                const QProcessEnvironment& extra = {})
    {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(extra);
        environment.insert(QStringLiteral("NUVREL_SANITIZER_REPORTS"), m_dir.filePath(QStringLiteral("reports")));
        environment.insert(QStringLiteral("NUVREL_TEST_TIMEOUT"), QString::number(budget));
        environment.insert(QStringLiteral("NUVREL_TEST_STARTED"),
                           QString::number(QDateTime::currentSecsSinceEpoch() - spent));
        environment.remove(QStringLiteral("ASAN_OPTIONS"));
        run.setProcessEnvironment(environment);
        run.start(QStringLiteral(NUVREL_SOURCE_DIR "/tests/isolate.sh"),
                  {m_dir.filePath(QStringLiteral("home")), program});
        if (!run.waitForFinished(60000))
            return -1;
        if (errors)
            *errors = QString::fromUtf8(run.readAllStandardError());
        return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // LeakSanitizer's tracer crashing at exit is the runtime's fault, not a
    // finding: such a run goes again. A program that failed on its own
    // keeps its failure; a real finding fails at once.
    void statusAfterAReport_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("expectedRuns");
        const QString crash = QStringLiteral("LeakSanitizer has encountered a fatal error");
        QTest::newRow("tracer crashed: run again") << crash << 23 << 0 << 2;
        QTest::newRow("a finding") << QStringLiteral("ERROR: AddressSanitizer: heap-use-after-free") << 23 << 23
                                   << 1;
        QTest::newRow("program failed alone") << QString() << 3 << 3 << 1;
    }

    void statusAfterAReport()
    {
        QFETCH(QString, report);
        QFETCH(int, firstStatus);
        QFETCH(int, status);
        QFETCH(int, expectedRuns);
        QCOMPARE(isolate(program(report, firstStatus), 100, 0), status);
        QCOMPARE(runs(), expectedRuns);
    }

    // The tracer's crash ends the process with 23 whatever the program's own
    // status: the status it wrote down before the check decides. A program
    // that failed on its own keeps its failure and is not run again; one
    // that passed runs again.
    void tracerCrashAfterTheProgramsOwnEnd_data()
    {
        QTest::addColumn<int>("ownStatus");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("expectedRuns");
        QTest::newRow("the program failed") << 1 << 1 << 1;
        QTest::newRow("the program passed") << 0 << 0 << 2;
    }

    void tracerCrashAfterTheProgramsOwnEnd()
    {
        QFETCH(int, ownStatus);
        QFETCH(int, status);
        QFETCH(int, expectedRuns);
        QProcessEnvironment probe;
        probe.insert(QStringLiteral("ISOLATE_PROBE_RUNS"), m_dir.filePath(QStringLiteral("runs")));
        probe.insert(QStringLiteral("ISOLATE_PROBE_STATUS"), QString::number(ownStatus));
        probe.insert(QStringLiteral("ISOLATE_PROBE_CRASHES"), QStringLiteral("1"));
        QFile::remove(m_dir.filePath(QStringLiteral("runs")));
        QString errors;
        QCOMPARE(isolate(QStringLiteral(NUVREL_ISOLATE_PROBE), 100, 0, &errors, probe), status);
        QCOMPARE(runs(), expectedRuns);
        QVERIFY2(errors.contains(QLatin1String("LeakSanitizer has encountered a fatal error")), qPrintable(errors));
    }

    // A wait for the machine-wide lock that used up the time before the
    // early end leaves the run to CTest's time-out: it is not ended at once.
    void aLongLockWaitDoesNotEndTheRun()
    {
        QString errors;
        QCOMPARE(isolate(program(QString(), 0), 10, 20, &errors), 0);
        QCOMPARE(runs(), 1);
        QVERIFY2(!errors.contains(QLatin1String("still running")), qPrintable(errors));
    }
};

NUVREL_TEST_MAIN(TestIsolate)
#include "tst_isolate.moc"
