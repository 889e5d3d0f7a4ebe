#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/resource.h>
#include <unistd.h>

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

// The processor time of this process's children, in ms: those reaped, and
// those alive or ended and not yet reaped, as /proc tells it. Read there
// first: a child reaped meanwhile counts twice rather than not at all.
inline double childrenCpuMs()
{
    const double tickMs = 1000.0 / double(::sysconf(_SC_CLK_TCK));
    const QByteArray parent = QByteArray::number(qint64(::getpid()));
    double ms = 0;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 id = name.toLongLong(&number);
        if (!number)
            continue;
        const QList<QByteArray> fields = statusFields(id);
        // After the name: state, parent, ... its user and system time.
        if (fields.size() > 12 && fields.at(1) == parent)
            ms += double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) * tickMs;
    }
    rusage reaped{};
    ::getrusage(RUSAGE_CHILDREN, &reaped);
    return ms + (reaped.ru_utime.tv_sec + reaped.ru_stime.tv_sec) * 1000.0
           + (reaped.ru_utime.tv_usec + reaped.ru_stime.tv_usec) / 1000.0;
}

// This process's peak memory from now on: set back to what is resident.
inline void startOwnPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly | QIODevice::Append))
        clear.write("5");
}

} // namespace Processes
