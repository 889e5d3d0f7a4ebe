#pragma once

#include "engine/proxyCore.h"

#include <memory>

// A core library that runs inside the program. It exports, with C linkage,
//   const char* start(const char* configPathUtf8);
//   const char* stop();
// each returning a text that is empty on success; the text belongs to the
// library. The library is never unloaded: the core may keep threads of its
// own.
class LibraryCore : public ProxyCore
{
public:
    // Null when the library cannot be loaded or lacks either function; the
    // reason then goes to *error.
    static std::unique_ptr<LibraryCore> load(const QString& library, QString* error = nullptr);

    // The library's calls return when done; their outcome is handed on
    // from the event loop all the same.
    void start(const QString& configPath, Done done) override;
    void stop(Done done) override;

    // The file name the library was loaded under.
    QString fileName() const { return m_fileName; }

private:
    using StartFunction = const char* (*)(const char*);
    using StopFunction = const char* (*)();

    LibraryCore(QString fileName, StartFunction start, StopFunction stop);

    QString m_fileName;
    StartFunction m_start;
    StopFunction m_stop;
};
