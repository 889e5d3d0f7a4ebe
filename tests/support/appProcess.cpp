/*
 * Runs the application as a child process, gathers its merged output in one growing string, and
 * searches that string both for awaited text and for marked warnings. start() sets the message
 * pattern that puts the marks there, and unexpectedWarnings() depends on them. The waits and the
 * final check read through output(), so they work on the same text.
 */
#include "appProcess.h"

#include "appX11Window.h"
#include "qmlWarnings.h"
#include "testUtils.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcessEnvironment>
#include <QTest>

#include <algorithm>

namespace {

// A whole program starting, or ending with the sanitizer build's leak
// check, on a busy machine: generous, as the waits end early.
constexpr int WindowMs = 20000;
constexpr int CloseMs = 10000;
constexpr int QuitMs = 60000;

// Warnings and worse marked at the start of their line; other lines as the
// program prints them.
constexpr char MessagePattern[] = "%{if-warning}[warning] %{endif}%{if-critical}[critical] %{endif}"
                                  "%{if-fatal}[fatal] %{endif}%{if-category}%{category}: %{endif}%{message}";
// These must match the marks in MessagePattern exactly, trailing space included, since lines are
// compared by their start.
const QStringList WarningMarks = {QStringLiteral("[warning] "), QStringLiteral("[critical] "),
                                  QStringLiteral("[fatal] ")};

} // namespace

AppProcess::AppProcess()
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setProgram(executable());
}

AppProcess::~AppProcess()
{
    // Stopping comes first, so that warnings printed during the exit are already collected when
    // the output is judged.
    stop();
    const QStringList faults = unexpectedWarnings();
    if (!faults.isEmpty() && QTest::currentTestFunction()) {
        QTest::qFail(qPrintable(QStringLiteral("The program warned:\n") + faults.join(QLatin1Char('\n'))), __FILE__,
                     __LINE__);
    }
}

QString AppProcess::executable()
{
    return QStringLiteral(NUVREL_APP_EXECUTABLE);
}

QString AppProcess::settingsFile()
{
    return QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("nuvrelworks/nuvrelworks.ini"));
}

void AppProcess::start(const QStringList& arguments)
{
    QProcessEnvironment environment = m_process.processEnvironment();
    // QProcess takes an empty environment as "inherit". Inserting the pattern into it would leave
    // the child with that one variable, so the system's is copied first; one set earlier through
    // process() is kept.
    if (environment.isEmpty())
        environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QLatin1String(MessagePattern));
    m_process.setProcessEnvironment(environment);
    m_process.setArguments(arguments);
    m_process.start();
    m_process.waitForStarted();
}

QString AppProcess::output()
{
    // readAll() drains the process buffer, so the text is appended and earlier output stays
    // searchable.
    m_output += QString::fromUtf8(m_process.readAll());
    return m_output;
}

QStringList AppProcess::unexpectedWarnings()
{
    QStringList faults;
    const QStringList lines = output().split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const bool warning = std::any_of(WarningMarks.begin(), WarningMarks.end(),
                                         [&](const QString& mark) { return line.startsWith(mark); });
        const auto holds = [&](const QString& text) { return line.contains(text); };
        if (!warning || std::any_of(m_expected.begin(), m_expected.end(), holds) || QmlWarnings::isBenign(line))
            continue;
        faults.append(line);
    }
    return faults;
}

bool AppProcess::waitForOutput(const QString& text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!output().contains(text)) {
        // Output may have arrived since the loop's own check, so it is read once more before
        // giving up.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return output().contains(text);
        // Short slices let the deadline and the process state be checked again even while the
        // program prints nothing.
        m_process.waitForReadyRead(50);
    }
    return true;
}

bool AppProcess::waitForExit(int timeoutMs)
{
    const bool exited = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    output();
    return exited;
}

void AppProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning)
        quit();
    // Runs whatever quit() returned, which covers a program without a window or one that outlived
    // its close.
    stopProcess(m_process);
    output();
}

// A close that ends the program destroys the window at once; one that only
// hides it (in the tray) leaves the window in place.
bool AppProcess::quit()
{
    AppX11Window window(m_process.processId());
    if (!window.find(WindowMs))
        return false;
    window.requestClose();
    // A window still there after CloseMs means a hidden program, so the longer QuitMs is spent
    // only on one that is ending.
    const bool ending = QTest::qWaitFor(
        [&] { return m_process.state() == QProcess::NotRunning || !window.exists(); }, CloseMs);
    return ending && waitForExit(QuitMs);
}
