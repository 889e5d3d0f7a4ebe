#include "appProcess.h"

#include "appX11Window.h"
#include "testUtils.h"

#include <QDeadlineTimer>
#include <QTest>

namespace {

// A whole program starting, or ending with the sanitizer build's leak
// check, on a busy machine: generous, as the waits end early.
constexpr int WindowMs = 20000;
constexpr int CloseMs = 10000;
constexpr int QuitMs = 60000;

} // namespace

AppProcess::AppProcess()
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setProgram(executable());
}

AppProcess::~AppProcess()
{
    stop();
}

QString AppProcess::executable()
{
    return QStringLiteral(NUVREL_APP_EXECUTABLE);
}

void AppProcess::start(const QStringList& arguments)
{
    m_process.setArguments(arguments);
    m_process.start();
    m_process.waitForStarted();
}

QString AppProcess::output()
{
    m_output += QString::fromUtf8(m_process.readAll());
    return m_output;
}

bool AppProcess::waitForOutput(const QString& text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!output().contains(text)) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return output().contains(text);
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
    const bool ending = QTest::qWaitFor(
        [&] { return m_process.state() == QProcess::NotRunning || !window.exists(); }, CloseMs);
    return ending && waitForExit(QuitMs);
}
