#pragma once

#include <QString>

#include <functional>
#include <memory>

// The sing-box proxy core as the connection service drives it. Both calls
// return once they are done, with an empty text on success, otherwise a
// description of the error whose first line is a short reason:
//   start: returns once the core runs the configuration file and its control
//          API answers;
//   stop:  returns once the core has stopped (also when none was running).
// A backend may wait in a nested event loop meanwhile, so the window keeps
// drawing and taking input.
class ProxyCore
{
public:
    virtual ~ProxyCore() = default;

    virtual QString start(const QString& configPath) = 0;
    virtual QString stop() = 0;

    // Called, from the event loop, when a core that start() reported running
    // ends without stop(); given why, first line short. Only a backend that
    // can see its core end calls it.
    using ExitHandler = std::function<void(const QString& reason)>;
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
    void reportExit(const QString& reason) const
    {
        if (m_exitHandler)
            m_exitHandler(reason);
    }

private:
    ExitHandler m_exitHandler;
};
