#pragma once

#include "appConstants.h"

#include <QCoreApplication>
#include <QFile>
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

// Alive and not a zombie.
inline bool processAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}
