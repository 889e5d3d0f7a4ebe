/*
 * Writes records through Logger, Debugger and the request helpers and reads them back from log.txt
 * or from Qt's message handler. The log file is the state the tests share, so the data folder is
 * deleted before each of them and a test can count lines from zero. A record has to be on disk
 * once its statement ends, because the file is read straight after. Expected line numbers come
 * from __LINE__, which ties those checks to the layout of the statements.
 */
#include "log.h"
#include "shell/utils.h"
#include "testMain.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

QString logPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("log.txt"));
}

QStringList logLines()
{
    // A file that cannot be opened reads as no records. The piece after the last newline is empty
    // and skipped, so the size of the list is the number of non-empty lines.
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Global because Qt takes the message handler as a plain function pointer, which cannot carry
// state.
QStringList debugLines;
void captureDebug(QtMsgType, const QMessageLogContext&, const QString& text)
{
    debugLines.append(text);
}

} // namespace

class TestLogStreams : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    }

    void recordNamesTheCallerAndKeepsMarkers()
    {
        const int line = __LINE__ + 1;
        // The markers would be at risk if the message were used as a pattern for QString::arg();
        // 9000000000 does not fit in 32 bits.
        Logger() << "value %1 and %4 stay, count " << 42 << ' ' << std::int64_t(9000000000);
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 1);
        const QString expectedStart = QStringLiteral("[%1:%2] [").arg(QStringLiteral(__FILE__)).arg(line);
        QVERIFY2(lines[0].startsWith(expectedStart), qPrintable(lines[0]));
        QVERIFY2(lines[0].contains(QLatin1String("recordNamesTheCallerAndKeepsMarkers")), qPrintable(lines[0]));
        QVERIFY(lines[0].endsWith(QLatin1String("]: value %1 and %4 stay, count 42 9000000000")));
    }

    void messageIsCutAtZeroByte()
    {
        // The length is given because a string built from the literal alone would end at the zero:
        // 6 + 1 + 5 = 12 characters.
        Logger() << std::string("before\0after", 12);
        QVERIFY(logLines().value(0).endsWith(QLatin1String("]: before")));
    }

    void consecutiveRecordsAppendInOrder()
    {
        QFile seed(logPath());
        // init() has removed the folder, and opening a file for writing does not create one.
        QDir().mkpath(QFileInfo(seed).absolutePath());
        QVERIFY(seed.open(QIODevice::WriteOnly));
        seed.write("earlier run\n");
        seed.close();

        const int first = __LINE__ + 1;
        Logger() << "one";
        Logger() << "two";
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("earlier run"));
        QVERIFY(lines[1].contains(QStringLiteral(":%1]").arg(first)) && lines[1].endsWith(QLatin1String(": one")));
        QVERIFY(lines[2].contains(QStringLiteral(":%1]").arg(first + 1)) && lines[2].endsWith(QLatin1String(": two")));
    }

    void logFileAndFolderArePrivate()
    {
        Logger() << "secret-ish";
        // QFileDevice gives owner, user, group and other one hex digit each. The mask drops the
        // owner digit, and what is left has to be 0x0600: read and write for the user, nothing for
        // the rest.
        QCOMPARE(QFile::permissions(logPath()) & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser);
        const auto folder = QFile::permissions(QFileInfo(logPath()).absolutePath());
        QVERIFY(!(folder & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther)));
    }

    void requestLinesLeaveQueryValuesOut()
    {
        const QUrl url(QStringLiteral("https://user:pw@panel.example/api/subscribe?token=SECRET123&flag=x%20y"));
        Utils::logRequestStarted(url);
        Utils::logRequestCompleted(87, url);
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].endsWith(QLatin1String("]: request url: https://user@panel.example/api/subscribe?token&flag")),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].endsWith(QLatin1String("]: request completed in 87ms: https://user@panel.example/api/subscribe?token&flag")),
                 qPrintable(lines[1]));
        // The record names the function that called the helper, not the helper itself.
        QVERIFY(lines[0].contains(QLatin1String("requestLinesLeaveQueryValuesOut")));
        for (const QString& line : lines)
            QVERIFY(!line.contains(QLatin1String("SECRET123")) && !line.contains(QLatin1String("pw@")));
    }

    void unavailableFolderDropsRecordQuietly()
    {
        // A file where the data folder's parent should be: it cannot be made.
        const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString parent = QFileInfo(appData).absolutePath();
        QDir(parent).removeRecursively();
        QDir().mkpath(QFileInfo(parent).absolutePath());
        QFile blocker(parent);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        Logger() << "dropped";
        QVERIFY(!QFile::exists(logPath()));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ensureAppDataDir());
        // Left in place, the file would keep later tests from making the data folder.
        QFile::remove(parent);
    }

    void debuggerWritesTheSameRecordToDebugOutput()
    {
        debugLines.clear();
        const auto previous = qInstallMessageHandler(captureDebug);
        const int line = __LINE__ + 1;
        Debugger() << "service says " << 7;
        // Put back before the checks, because a failing check returns from the test at once and
        // would leave the capture installed.
        qInstallMessageHandler(previous);
        QCOMPARE(debugLines.size(), 1);
        QVERIFY(debugLines[0].startsWith(QStringLiteral("[%1:%2] [").arg(QStringLiteral(__FILE__)).arg(line)));
        QVERIFY(debugLines[0].contains(QLatin1String("debuggerWritesTheSameRecordToDebugOutput")));
        QVERIFY(debugLines[0].endsWith(QLatin1String("]: service says 7")));
        QVERIFY(!QFile::exists(logPath()));
    }
};

NUVREL_TEST_MAIN(TestLogStreams)
#include "tst_logStreams.moc"
