#pragma once

#include "appConstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QSettings>
#include <QTimer>

#include <functional>

// The program's INI settings file, as the native code opens it.
inline QSettings appSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope,
                     QLatin1String(App::OrganizationName), QLatin1String(App::ApplicationName));
}

// Runs fn from the application's event loop and returns the loop's result:
// what ended it, or 99 when nothing did within the safety time.
inline int runInEventLoop(const std::function<void()>& fn, int safetyMs = 5000)
{
    QTimer::singleShot(0, fn);
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    safety.start(safetyMs);
    return QCoreApplication::exec();
}

// Asks a child to end, then makes it.
inline void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// The living processes (not zombies) whose parent is parent.
inline QList<qint64> childProcesses(qint64 parent)
{
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(0) != "Z" && fields.at(1).toLongLong() == parent)
            found.append(pid);
    }
    return found;
}

// The living processes below root: its children, theirs, and so on.
inline QList<qint64> descendantProcesses(qint64 root)
{
    QList<qint64> found;
    QList<qint64> parents{root};
    while (!parents.isEmpty()) {
        const QList<qint64> children = childProcesses(parents.takeFirst());
        found += children;
        parents += children;
    }
    return found;
}

// Alive and not a zombie.
inline bool processAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}
