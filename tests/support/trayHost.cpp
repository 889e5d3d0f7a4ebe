/*
 * Runs the trayer program as a child process and takes Qt's own view of the tray, polled while the
 * event loop turns, as the sign that it has come up or gone.
 */
#include "trayHost.h"

#include "testUtils.h"

#include <QSystemTrayIcon>
#include <QTest>

TrayHost::~TrayHost()
{
    stop();
}

bool TrayHost::start(int timeoutMs)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                     QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                     QStringLiteral("--height"), QStringLiteral("24")});
    // False here means the program did not start at all; false below, that no tray showed in time.
    if (!m_process.waitForStarted())
        return false;
    return QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, timeoutMs);
}

void TrayHost::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    stopProcess(m_process);
    // Best effort: a host that lingers only slows the next check.
    static_cast<void>(QTest::qWaitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 3000));
}
