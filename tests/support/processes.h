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

// A size its status gives in kB ("VmRSS", "VmHWM"); 0 when unknown.
inline qint64 statusKiB(qint64 id, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(id));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = status.readAll();
    const qsizetype at = text.indexOf('\n' + field + ':');
    return at < 0 ? 0 : text.mid(at + field.size() + 2, text.indexOf('\n', at + 1) - at - field.size() - 2)
                            .trimmed().split(' ').value(0).toLongLong();
}

// This process's peak memory from now on: set back to what is resident.
inline void startOwnPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly | QIODevice::Append))
        clear.write("5");
}

} // namespace Processes
