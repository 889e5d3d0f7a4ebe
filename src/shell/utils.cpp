#include "utils.h"

#include "log.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrlQuery>

#include <stdexcept>

QString ensureAppDataDir()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir dir(path);
    if (!dir.exists()) {
        // The folder will hold tokens and node credentials: owner only.
        const QFileInfo info(path);
        const bool made = !path.isEmpty() && QDir().mkpath(info.absolutePath())
            && QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner);
        if (!made && !dir.exists())
            throw std::runtime_error("Failed to create app data directory");
    }
    return path;
}

bool Utils::openPrivateFile(QFile& file, QIODevice::OpenMode mode)
{
    return file.open(mode, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QStringList Utils::orderFontStack(const QStringList& families)
{
    QStringList noto, inter, others;
    for (const QString& family : families) {
        QStringList& group = family.contains(QLatin1String("Noto Sans SC"), Qt::CaseInsensitive)
            ? noto
            : family.contains(QLatin1String("Inter"), Qt::CaseInsensitive) ? inter : others;
        if (!group.contains(family))
            group.append(family);
    }
    return noto + inter + others;
}

QString Utils::loggableUrl(const QUrl& url)
{
    QUrl shown = url;
    if (url.hasQuery()) {
        QStringList keys;
        const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        for (const auto& item : items)
            keys.append(QString::fromLatin1(QUrl::toPercentEncoding(item.first)));
        shown.setQuery(keys.join(QLatin1Char('&')));
    }
    return shown.toDisplayString(QUrl::RemovePassword);
}

void Utils::logRequestStarted(const QUrl& url, std::source_location where)
{
    Logger(where) << "request url: " << loggableUrl(url).toStdString();
}

void Utils::logRequestCompleted(qint64 elapsedMs, const QUrl& url, std::source_location where)
{
    Logger(where) << "request completed in " << elapsedMs << "ms: "
                  << loggableUrl(url).toStdString();
}
