#pragma once

#include "network/failure.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The sing-box proxy core as the connection service drives it. Both calls
// return at once and hand their outcome to `done` later, from the event
// loop (never before they return, and never once the core object is gone):
// no failure on success, otherwise why, by its code.
//   start: done once the core runs the configuration file and its control
//          API answers;
//   stop:  done once the core has stopped (also when none was running).
// One call at a time: the caller waits for `done` before the next.
class ProxyCore
{
public:
    // How a start or stop ended: the failure the window is told (none on
    // success), and for the log only the last lines the core wrote.
    struct Outcome
    {
        Failure failure;
        QString detail;
    };
    using Done = std::function<void(const Outcome& outcome)>;

    virtual ~ProxyCore() = default;

    virtual void start(const QString& configPath, Done done) = 0;
    virtual void stop(Done done) = 0;

    // Called, from the event loop, when a core that start() reported running
    // ends without stop(); given why. Only a backend that can see its core
    // end calls it.
    using ExitHandler = std::function<void(const Outcome& reason)>;
    void setExitHandler(ExitHandler handler) { m_exitHandler = std::move(handler); }

    // Where the core is installed on this machine.
    struct Installation
    {
        enum class Kind { Missing, Library, Executable };
        Kind kind = Kind::Missing;
        QString path; // the library as loaded, or the executable
    };

    // What to look for: a core library, else the executable at a fixed path,
    // else "sing-box" on PATH.
    struct Search
    {
        QString library;         // name or path for QLibrary; empty: none
        QString executable;      // absolute path of the executable
        bool searchPath = false; // fall back to "sing-box" on PATH
    };

    static Installation locate(const Search& search);
    // What the build settings name, or the executable a test put in place.
    static Search installedSearch();
    static Installation locate();

    // The core for the connection service: the library backend when a core
    // library is installed, else the process backend.
    static std::unique_ptr<ProxyCore> create();

    // The build-time path of the core executable; the only file that network
    // rights are ever granted to.
    static QString fixedExecutablePath();
    static QString libraryName();

    // Lets a test run a core executable of its own (the process backend,
    // whatever is installed); an empty path restores the installed core.
    static void setTestExecutable(const QString& path);

protected:
    void reportExit(const Outcome& reason) const
    {
        if (m_exitHandler)
            m_exitHandler(reason);
    }
    // Hands the outcome to `done` from the event loop, unless this core is
    // gone by then.
    void finishLater(Done done, Outcome outcome = {});
    // Owns what runs on this core's behalf: it all ends with the core.
    QObject* context() { return &m_context; }

private:
    ExitHandler m_exitHandler;
    QObject m_context;
};
