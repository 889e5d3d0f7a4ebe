#pragma once

#include "engine/proxyCore.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QProcess;

// The sing-box executable run as a child process: "sing-box run -c <config>".
// The core never outlives the program: it is stopped when this object goes
// away and is ended by the system when the program dies. start and stop go
// on by the process's signals and timers; the destructor waits without an
// event loop. A core that ends on its own while running is reported to the
// exit handler.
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

    void start(const QString& configPath, Done done) override;
    void stop(Done done) override;

    void setTimeouts(const Timeouts& timeouts) { m_timeouts = timeouts; }
    // The running core's process id, 0 when none runs.
    qint64 processId() const;

    // The control API address a configuration names, or 127.0.0.1:9090; a
    // wildcard host is reached on the loopback address.
    static Endpoint controllerOf(const QByteArray& configJson);
    // No failure when the first line of "sing-box version" names a version
    // this client works with, otherwise why not.
    static Failure versionProblem(const QString& firstLine);

    // No failure when the executable reports a version this client works
    // with, otherwise why not: as it reported before while it is the same
    // file (as a start's check keeps it), else run and waited for without an
    // event loop.
    static Failure executableProblem(const QString& executable, int timeoutMs);
    // Forgets what executables reported (a test's core may answer otherwise
    // next time).
    static void forgetReportedVersions();

private:
    // The steps of a start, each going on from the event loop.
    void checkVersion(const QString& executable, std::function<void(const Failure& problem)> then);
    void launch(const QString& executable, const QString& configPath);
    void poll();
    void finishStart(const Outcome& outcome);
    // TERM, then KILL after the grace time; `then` hears from the event loop.
    void endProcess(Done then);
    void finishEnding(const Outcome& outcome);
    void stopBlocking();
    void onFinished(QProcess* process, int exitCode, int exitStatus);
    Outcome stoppedReason(int exitCode, bool crashed) const;
    QString errorTail() const;
    void closeGuardRead();
    // Lets go of the process; a process object inside its own signal goes
    // once that is over.
    void release();

    Timeouts m_timeouts;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_stderr;      // the latest output, bounded
    QString m_checkedVersion; // executable whose version was accepted
    int m_guardFd = -1;       // held open while the core runs
    int m_guardRead = -1;     // the child's end, until it has started
    bool m_running = false;   // start succeeded, stop not called since
    // The start under way: its caller, the control API it waits for, and
    // the pause before the next ask.
    Done m_starting;
    Endpoint m_endpoint;
    QDeadlineTimer m_startDeadline;
    int m_pollMs = 0;
    QTimer m_nap;
    // The end under way: its caller and its grace time.
    Done m_ending;
    QTimer m_grace;
    bool m_killed = false;
};
