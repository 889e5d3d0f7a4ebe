#include "appProcess.h"

#include "testUtils.h"

#include <QDeadlineTimer>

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
    stopProcess(m_process);
    output();
}
