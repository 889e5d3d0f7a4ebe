/*
 * Helpers for private storage, font order and request logs. ensureAppDataDir() and App::settings()
 * both build on makePrivateDir(), and the settings file is created through openPrivateFile()
 * before QSettings first writes to it. The two log functions pass their URL through loggableUrl(),
 * so query values and passwords stay out of the records.
 */
#include "utils.h"

#include "appConstants.h"
#include "log.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrlQuery>

#include <stdexcept>

namespace {

// The execute bit is what lets the owner enter a folder.
constexpr QFileDevice::Permissions OwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

} // namespace

// The folder holds tokens and node credentials.
QString ensureAppDataDir()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (path.isEmpty() || !Utils::makePrivateDir(path))
        throw std::runtime_error("Failed to create app data directory");
    return path;
}

bool Utils::makePrivateDir(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        // permissions() also reports the current user's own rights as separate flags, so they are
        // masked out before comparing. A 0755 folder keeps group and other bits after the mask,
        // differs from 0700 and is reset.
        const QFileDevice::Permissions modeBits = OwnerOnly | QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        if ((info.permissions() & modeBits) != OwnerOnly)
            QFile::setPermissions(path, OwnerOnly);
        return true;
    }
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    // mkdir() also fails when another process made the folder since the check above; a folder
    // being there still counts as success.
    return QDir().mkdir(path, OwnerOnly) || QFileInfo(path).isDir();
}

QSettings App::settings()
{
    // This temporary object serves only to learn where the file lies.
    const QString path = QSettings(QSettings::IniFormat, QSettings::UserScope, QLatin1String(OrganizationName),
                                   QLatin1String(ApplicationName))
                             .fileName();
    if (!QFileInfo::exists(path)) {
        // Later writes replace the file but keep its permissions.
        const QString folder = QFileInfo(path).absolutePath();
        if (QFileInfo(folder).isDir() || Utils::makePrivateDir(folder)) {
            QFile file(path);
            // NewOnly fails if the file has appeared meanwhile, so another process's settings are
            // not truncated.
            if (Utils::openPrivateFile(file, QIODevice::WriteOnly | QIODevice::NewOnly))
                file.close();
        }
    }
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QLatin1String(OrganizationName),
                     QLatin1String(ApplicationName));
}

bool Utils::openPrivateFile(QFile& file, QIODevice::OpenMode mode)
{
    return file.open(mode, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QStringList Utils::orderFontStack(const QStringList& families)
{
    QStringList noto, inter, others;
    for (const QString& family : families) {
        // The first match wins, so a name holding both goes to the first group. Order within a
        // group is kept: "Arial, Inter, Noto Sans SC, Arial" becomes "Noto Sans SC, Inter, Arial".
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
        // Encoded again after decoding, so a key containing "&" or "=" stays one key:
        // "?token=abc&flag=1" is shown as "?token&flag".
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
