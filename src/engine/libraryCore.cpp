#include "engine/libraryCore.h"

#include <QCoreApplication>
#include <QLibrary>

namespace {

QString resultText(const char* result)
{
    // A core that answers nothing has not told us it succeeded.
    if (!result)
        return QCoreApplication::translate("ProxyCore", "The proxy core library returned no result.");
    return QString::fromUtf8(result);
}

} // namespace

std::unique_ptr<LibraryCore> LibraryCore::load(const QString& library, QString* error)
{
    QLibrary lib(library);
    if (!lib.load()) {
        if (error)
            *error = lib.errorString();
        return nullptr;
    }
    const auto start = reinterpret_cast<StartFunction>(lib.resolve("start"));
    const auto stop = reinterpret_cast<StopFunction>(lib.resolve("stop"));
    if (!start || !stop) {
        if (error) {
            *error = QCoreApplication::translate("ProxyCore", "%1 does not export start and stop.")
                         .arg(lib.fileName());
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
    finishLater(std::move(done), resultText(m_start(path.constData())));
}

void LibraryCore::stop(Done done)
{
    finishLater(std::move(done), resultText(m_stop()));
}
