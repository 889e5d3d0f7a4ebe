#include "networkTestKit.h"
#include "testMain.h"
#include "testUtils.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

namespace {

// The children of a process, by the program each runs.
QHash<QString, qint64> childrenOf(qint64 parent)
{
    // Keyed by resolved executable path: two children running the same program leave one entry,
    // the later one.
    QHash<QString, qint64> found;
    for (const qint64 pid : childProcesses(parent))
        found.insert(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath(), pid);
    return found;
}

} // namespace

// scripts/run as the README has a newcomer use it: it starts the panel
// stand-in and the app, and the stand-in's lines, the e-mailed codes among
// them, reach the terminal while the app runs.
class TestRunScript : public QObject
{
    Q_OBJECT

    QProcess m_run;
    QString m_output;

    // Matches against everything read since the start, so a line that came before the call counts
    // too. Gives up at the deadline or when the script has ended, but only after one more read and
    // match.
    bool waitForOutput(const QRegularExpression& pattern, QRegularExpressionMatch* match, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            m_output += QString::fromUtf8(m_run.readAll());
            *match = pattern.match(m_output);
            if (match->hasMatch())
                return true;
            if (deadline.hasExpired() || m_run.state() == QProcess::NotRunning)
                return false;
            m_run.waitForReadyRead(100);
        }
    }

private Q_SLOTS:
    void cleanup() { stopProcess(m_run); }

    void standInLinesReachTheTerminalAsTheyCome()
    {
        const QString sourceDir = QStringLiteral(NUVREL_SOURCE_DIR);
        if (QDir(QStringLiteral(NUVREL_BINARY_DIR)).canonicalPath()
            != QDir(sourceDir + QStringLiteral("/build")).canonicalPath())
            QSKIP("the script builds and runs build/ of the source tree; these tests were built elsewhere");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("NUVREL_PANEL_URL"));
        m_run.setProcessEnvironment(environment);
        // Both streams arrive through the one channel that waitForOutput reads.
        m_run.setProcessChannelMode(QProcess::MergedChannels);
        m_run.setWorkingDirectory(sourceDir);
        m_run.start(QStringLiteral("bash"), {sourceDir + QStringLiteral("/scripts/run")});
        QVERIFY(m_run.waitForStarted());

        QRegularExpressionMatch listening;
        // The closing newline keeps a port that has arrived only in part from matching. The long
        // limit leaves time for the script's build.
        QVERIFY2(waitForOutput(QRegularExpression(QStringLiteral("devpanel listening on (http://127\\.0\\.0\\.1:\\d+)\\n")),
                               &listening, 240000),
                 qPrintable(m_output));
        QVERIFY2(m_output.contains(QStringLiteral("demo account: demo@nuvrel.dev / nuvrel-demo")),
                 qPrintable(m_output));

        // A newcomer asks for a registration code while the app runs: it
        // shows at once.
        const QString app = QFileInfo(QStringLiteral(NUVREL_APP_EXECUTABLE)).canonicalFilePath();
        const QString panel = QFileInfo(QStringLiteral(NUVREL_BINARY_DIR "/tools/devpanel/devpanel")).canonicalFilePath();
        QHash<QString, qint64> children;
        QTRY_VERIFY_WITH_TIMEOUT((children = childrenOf(m_run.processId())).contains(app), 30000);
        QVERIFY(children.contains(panel));
        const QString email = QStringLiteral("newcomer@nuvrel.dev");
        NetTest::Outcome asked;
        QVERIFY(asked.send(NetTest::request(QUrl(listening.captured(1) + QStringLiteral("/v1/common/send_code")))
                               .body(QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                                               {QStringLiteral("type"), 1}})
                                         .toJson(QJsonDocument::Compact)),
                           "POST", 30000));
        QVERIFY2(!asked.error, qPrintable(asked.failure()));
        QRegularExpressionMatch code;
        QVERIFY2(waitForOutput(QRegularExpression(QStringLiteral("registration code for %1: \\d{6}\\n")
                                                      .arg(QRegularExpression::escape(email))),
                               &code, 30000),
                 qPrintable(m_output));
        // Still running, so the code was not merely flushed at exit.
        QCOMPARE(m_run.state(), QProcess::Running);

        // Closing the app ends the run and the stand-in with it.
        QCOMPARE(::kill(pid_t(children.value(app)), SIGTERM), 0);
        QVERIFY(m_run.waitForFinished(30000));
        // The process id was noted earlier, so it can still be checked once the script is gone.
        QTRY_VERIFY(!processAlive(children.value(panel)));
    }
};

NUVREL_TEST_MAIN(TestRunScript)
#include "tst_runScript.moc"
