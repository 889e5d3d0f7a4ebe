#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// What a test reads of another process in /proc.
namespace Processes {

// The fields of its stat line after the name, or nothing once it is gone.
inline QList<QByteArray> statusFields(qint64 id)
{
    QFile status(QStringLiteral("/proc/%1/stat").arg(id));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = status.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// Gone, or ended and not yet reaped by whoever took it over.
inline bool gone(qint64 id)
{
    const QList<QByteArray> fields = statusFields(id);
    return fields.isEmpty() || fields.at(0) == "Z";
}

// Its parent's id; 0 once it is gone.
inline qint64 parentOf(qint64 id)
{
    const QList<QByteArray> fields = statusFields(id);
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}

} // namespace Processes
