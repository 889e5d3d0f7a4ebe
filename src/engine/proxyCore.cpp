/*
 * Picks the backend that runs the proxy core and gives backends their deferred reply. A Search
 * comes from the build settings or the test path, locate() tries its entries in order, and
 * create() turns the result into a backend. The test path is shared by the whole process and read
 * at each search, so it must be set before create().
 */
#include "engine/proxyCore.h"

#include "buildSettings.h"
#include "engine/libraryCore.h"
#ifndef Q_OS_WIN
#include "engine/processCore.h"
#endif

#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString& testExecutable()
{
    static QString path;
    return path;
}

#ifdef Q_OS_WIN
// Without a core library there is nothing to run.
class MissingCore : public ProxyCore
{
public:
    void start(const QString&, Done done) override
    {
        finishLater(std::move(done),
                    {Failure(Failure::Code::CoreLibraryMissing, {ProxyCore::libraryName() + QLatin1String(".dll")})});
    }
    void stop(Done done) override { finishLater(std::move(done)); }
};
#endif

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    // A directory can carry the execute bit too, hence isFile().
    return info.isFile() && info.isExecutable();
}

} // namespace

void ProxyCore::finishLater(Done done, Outcome outcome)
{
    // With m_context as receiver, Qt drops the queued call when the core is destroyed first.
    QMetaObject::invokeMethod(
        &m_context, [done = std::move(done), outcome = std::move(outcome)] { done(outcome); }, Qt::QueuedConnection);
}

QString ProxyCore::fixedExecutablePath()
{
    return QStringLiteral(NUVREL_BUILD_CORE_EXECUTABLE);
}

QString ProxyCore::libraryName()
{
    return QStringLiteral(NUVREL_BUILD_CORE_LIBRARY);
}

void ProxyCore::setTestExecutable(const QString& path)
{
    testExecutable() = path;
}

ProxyCore::Search ProxyCore::installedSearch()
{
    // No fallback here: if the test path isn't an executable file, locate() returns Missing even
    // where a core is installed.
    if (!testExecutable().isEmpty())
        return {QString(), testExecutable(), false};
#ifdef Q_OS_WIN
    return {libraryName(), QString(), false};
#else
    return {libraryName(), fixedExecutablePath(), true};
#endif
}

ProxyCore::Installation ProxyCore::locate(const Search& search)
{
    if (!search.library.isEmpty()) {
        // Loaded only to prove it loads; just its file name is kept, and create() loads it again.
        if (const auto library = LibraryCore::load(search.library))
            return {Installation::Kind::Library, library->fileName()};
    }
    if (!search.executable.isEmpty() && isExecutableFile(search.executable))
        return {Installation::Kind::Executable, search.executable};
    if (search.searchPath) {
        const QString found = QStandardPaths::findExecutable(QStringLiteral("sing-box"));
        if (!found.isEmpty())
            return {Installation::Kind::Executable, found};
    }
    return {};
}

ProxyCore::Installation ProxyCore::locate()
{
    return locate(installedSearch());
}

std::unique_ptr<ProxyCore> ProxyCore::create()
{
    const Installation installation = locate();
    if (installation.kind == Installation::Kind::Library) {
        if (auto library = LibraryCore::load(installation.path))
            return library;
    }
#ifdef Q_OS_WIN
    return std::make_unique<MissingCore>();
#else
    // Also reached when nothing was found or the second load failed.
    return std::make_unique<ProcessCore>();
#endif
}
