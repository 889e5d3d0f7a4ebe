#pragma once

// What the benches that start programs share: a virtual display, a home of
// their own for each program, reading a child's lines, memory and CPU time,
// medians, and waiting in the event loop.

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QTemporaryDir;

namespace BenchKit {

// An Xvfb display of its own, ended with the object.
class VirtualDisplay
{
public:
    VirtualDisplay();
    ~VirtualDisplay();

    // False, with a line on stderr, when Xvfb did not start.
    bool start();
    QString name() const { return m_name; }

private:
    QProcess m_process;
    QString m_name;
};

// A home folder with the XDG folders, no session bus (so no keyring, as for
// a user without one) and the display: the environment of a program run
// there.
class Home
{
public:
    Home();
    ~Home();

    QString path() const;
    // Left in place when the object goes, to be looked into.
    void keep();
    QProcessEnvironment environment(const QString& display) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A URL on 127.0.0.1 with a port nobody listens on now: for a program that
// starts the panel stand-in in itself (bench_window), which takes the port
// from NUVREL_PANEL_URL.
QString freeLocalUrl();

// Asked to end, then made to.
void endProcess(QProcess& process);

// The first capture of the pattern in what the child prints within the
// time, reading on from what it printed before; empty when none comes.
QString waitForLine(QProcess& process, const QRegularExpression& pattern, int timeoutMs);

// Sends a command line to a window of windowControl.h and returns its reply;
// empty when none came in time.
QString ask(QProcess& window, const QString& command, int timeoutMs = 60000);

// Resident memory of a process in MiB, from /proc; -1 when unreadable.
double residentMiB(qint64 pid);
// The most resident memory this process has had, in MiB; -1 when unreadable.
double peakMemoryMiB();
// CPU time a process has used so far (user and system) in seconds, from
// /proc; -1 when unreadable.
double cpuSeconds(qint64 pid);

double median(std::vector<double> values);

// Runs the event loop until the condition holds, checking it every tick
// (a precise timer), or the time is up; the condition's last answer.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int tickMs = 5);

} // namespace BenchKit
