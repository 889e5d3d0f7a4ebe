#pragma once

#include "engine/proxyCore.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QProcess;

// The sing-box executable run as a child process: "sing-box run -c <config>".
// The core never outlives the program: it is stopped when this object goes
// away and is ended by the system when the program dies. start and stop wait
// in a nested event loop; the destructor waits without one. A core that ends
// on its own while running is reported to the exit handler.
class ProcessCore : public ProxyCore
{
public:
    struct Timeouts
    {
        int startMs = 10000;  // until the control API answers
        int stopMs = 5000;    // between TERM and KILL
        int versionMs = 5000; // for "sing-box version"
    };

    // Where the core's control API listens.
    struct Endpoint
    {
        QString host;
        quint16 port = 0;
        QString text() const;
    };

    ProcessCore();
    ~ProcessCore() override;

    QString start(const QString& configPath) override;
    QString stop() override;

    void setTimeouts(const Timeouts& timeouts) { m_timeouts = timeouts; }
    // The running core's process id, 0 when none runs.
    qint64 processId() const;

    // The control API address a configuration names, or 127.0.0.1:9090; a
    // wildcard host is reached on the loopback address.
    static Endpoint controllerOf(const QByteArray& configJson);
    // Empty when the first line of "sing-box version" names a version this
    // client works with, otherwise why not.
    static QString versionProblem(const QString& firstLine);

    enum class Waiting { InEventLoop, Blocking };
    // Empty when the executable runs and reports a version this client works
    // with, otherwise why not. When it ran, *reported gets the first line
    // it printed.
    static QString executableProblem(const QString& executable, int timeoutMs, Waiting waiting,
                                     QString* reported = nullptr);
    // The same, from what the executable reported before while it is the
    // same file (path, size and modification time): the check takes a
    // noticeable part of a connect. A version that was accepted is kept
    // between runs.
    static QString rememberedExecutableProblem(const QString& executable, int timeoutMs);
    // Forgets what executables reported (a test's core may answer otherwise
    // next time).
    static void forgetReportedVersions();

private:
    QString waitUntilRunning(const Endpoint& endpoint);
    QString stopProcess(Waiting waiting);
    void onFinished(QProcess* process, int exitCode, int exitStatus);
    QString stoppedReason(int exitCode, bool crashed) const;
    QString errorTail() const;
    void release();

    Timeouts m_timeouts;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_stderr;      // the latest output, bounded
    QString m_checkedVersion; // executable whose version was accepted
    int m_guardFd = -1;       // held open while the core runs
    bool m_running = false;   // start succeeded, stop not called since
};
