/*
 * Keeps a fact as a small JSON object, holding a key and a value, in a file of the cache folder,
 * and hands the value back only to a caller with the same key.
 */
#include "shell/rememberedValue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

constexpr qint64 MaxFileBytes = 64 * 1024;

QString filePath(const QString& name)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
}

} // namespace

namespace RememberedValue {

QString read(const QString& name, const QString& key)
{
    QFile file(filePath(name));
    // The size is checked before readAll(), so a file above 65536 bytes is never loaded.
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > MaxFileBytes)
        return {};
    // Broken JSON gives an empty object, whose fields read as empty strings.
    const QJsonObject fact = QJsonDocument::fromJson(file.readAll()).object();
    if (fact.value(QLatin1String("key")).toString() != key)
        return {};
    return fact.value(QLatin1String("value")).toString();
}

bool write(const QString& name, const QString& key, const QString& value)
{
    const QString path = filePath(name);
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // The old file is replaced only by commit(), so a write that fails midway leaves the earlier
    // fact whole.
    QSaveFile file(path);
    const QJsonObject fact{{QLatin1String("key"), key}, {QLatin1String("value"), value}};
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(fact).toJson(QJsonDocument::Compact)) >= 0
        && file.commit();
}

void forget(const QString& name)
{
    const QString path = filePath(name);
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace RememberedValue
