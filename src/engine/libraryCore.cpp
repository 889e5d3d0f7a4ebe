/*
 * Runs a proxy core from a shared library inside this process: load() finds its two functions, and
 * start() and stop() call them and turn the returned text into an outcome. The calls block the
 * calling thread; only the report is deferred, through finishLater.
 */
#include "engine/libraryCore.h"

#include <QLibrary>

namespace {

// The library's own words, when it has any, go to the window as an argument.
ProxyCore::Outcome outcomeOf(const char* result, Failure::Code saying)
{
    // A core that answers nothing has not told us it succeeded.
    if (!result)
        return {Failure(Failure::Code::CoreLibraryNoResult)};
    // This copies the text, so the outcome does not depend on the library's buffer.
    const QString text = QString::fromUtf8(result);
    if (text.isEmpty())
        return {};
    return {Failure(saying, {text})};
}

} // namespace

std::unique_ptr<LibraryCore> LibraryCore::load(const QString& library, QString* error)
{
    // Destroying a QLibrary does not unload the file, so the function pointers stay valid after
    // this local is gone.
    QLibrary lib(library);
    if (!lib.load()) {
        if (error)
            *error = lib.errorString();
        return nullptr;
    }
    // The casts cannot check signatures; a library exporting these names with other parameters
    // would still load.
    const auto start = reinterpret_cast<StartFunction>(lib.resolve("start"));
    const auto stop = reinterpret_cast<StopFunction>(lib.resolve("stop"));
    if (!start || !stop) {
        if (error) {
            *error = QStringLiteral("%1 does not export start and stop.").arg(lib.fileName());
        }
        return nullptr;
    }
    return std::unique_ptr<LibraryCore>(new LibraryCore(lib.fileName(), start, stop));
}

LibraryCore::LibraryCore(QString fileName, StartFunction start, StopFunction stop)
    : m_fileName(std::move(fileName)), m_start(start), m_stop(stop)
{
}

void LibraryCore::start(const QString& configPath, Done done)
{
    const QByteArray path = configPath.toUtf8();
    finishLater(std::move(done), outcomeOf(m_start(path.constData()), Failure::Code::CoreStartFailed));
}

void LibraryCore::stop(Done done)
{
    finishLater(std::move(done), outcomeOf(m_stop(), Failure::Code::CoreStopFailedSaying));
}
