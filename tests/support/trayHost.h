#pragma once

#include <QProcess>

// A system-tray host (trayer) on the test's display, so tray icons can dock.
class TrayHost
{
public:
    ~TrayHost();

    // Starts the host and waits until Qt sees a system tray.
    bool start(int timeoutMs = 15000);
    // Stops the host and waits until Qt sees none.
    void stop();

private:
    QProcess m_process;
};
