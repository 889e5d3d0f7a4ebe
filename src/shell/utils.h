#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <source_location>

// The per-user application data folder, created private to the user when
// missing and made private again when found open to others. Throws
// std::runtime_error("Failed to create app data directory").
QString ensureAppDataDir();

namespace Utils {

// A folder for the user alone (0700): created with its missing parents, or
// made so when it exists. False when there is no folder at the path.
bool makePrivateDir(const QString& path);

// Opens a file that holds private data; a file it creates is readable and
// writable by the user alone.
bool openPrivateFile(QFile& file, QIODevice::OpenMode mode);

// Orders font families for the application font: families naming
// "Noto Sans SC" first, then "Inter", then the rest, each once.
QStringList orderFontStack(const QStringList& families);

// A URL as the logs may show it: display form, no password, and the query's
// keys without their values (a subscription URL carries its token there).
QString loggableUrl(const QUrl& url);

// The two request-log lines; the records name the caller's location.
void logRequestStarted(const QUrl& url,
                       std::source_location where = std::source_location::current());
void logRequestCompleted(qint64 elapsedMs, const QUrl& url,
                         std::source_location where = std::source_location::current());

} // namespace Utils
