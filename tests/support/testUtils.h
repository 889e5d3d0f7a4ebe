#pragma once

#include "appConstants.h"
#include "network/networkHandler.h"
#include "testTime.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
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

// Lines of the program's request log (log.txt) for requests to a path that
// carry the marker: "request url: " as one goes out, "request completed in "
// once its reply has been taken in and its callbacks have run.
inline int requestLogCount(const QString& path, const QByteArray& marker)
{
    QFile log(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                  .filePath(QStringLiteral("log.txt")));
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    int count = 0;
    const QByteArray url = path.toUtf8();
    while (!log.atEnd()) {
        const QByteArray line = log.readLine();
        const qsizetype at = line.indexOf(marker);
        if (at < 0)
            continue;
        // "...: http://127.0.0.1:port/path?keys"
        const QByteArray rest = line.mid(line.indexOf("://", at) + 3).trimmed();
        const qsizetype hostEnd = rest.indexOf('/');
        const QByteArray target = hostEnd < 0 ? QByteArray() : rest.mid(hostEnd);
        if (target == url || target.startsWith(url + '?'))
            ++count;
    }
    return count;
}

// Requests to a path whose reply has been handled: a test waits for this to
// know that a reply it released has been.
inline int handledRequests(const QString& path)
{
    return requestLogCount(path, "request completed in ");
}

// Requests to a path gone out and not yet handled.
inline int requestsInFlight(const QString& path)
{
    return requestLogCount(path, "request url: ") - handledRequests(path);
}

// Sends a request of its own to the server at baseUrl through the program's
// network and waits for its answer (any, a 404 too): what the program sent
// before it has reached the server by then. A test waits for this to see
// that something did not happen.
inline bool passAMoment(const QString& baseUrl)
{
    QObject context;
    bool answered = false;
    NetworkHandler::getDirectInstance()
        ->request()
        .url(QUrl(baseUrl + QStringLiteral("/moment-passed")))
        .getRawAsync(&context, [&answered](const QByteArray&) { answered = true; },
                     [&answered](const NetworkError&) { answered = true; });
    return QTest::qWaitFor([&answered] { return answered; }, scaledMs(10000));
}

// Lets the event loop go round until a call queued now and a zero timer
// started from it have run: what was queued or due before has run too.
inline bool turnTheEventLoop()
{
    QObject context;
    bool turned = false;
    QMetaObject::invokeMethod(
        &context, [&context, &turned] { QTimer::singleShot(0, &context, [&turned] { turned = true; }); },
        Qt::QueuedConnection);
    return QTest::qWaitFor([&turned] { return turned; }, scaledMs(10000));
}

// Runs fn once condition holds, checked from the event loop: for what must
// happen while a blocking call waits, at the moment it waits for. Given up
// (fn never runs) when it has not held within the bound of a QTRY_*.
inline void once(std::function<bool()> condition, std::function<void()> fn)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QDeadlineTimer deadline(scaledMs(5000));
    QObject::connect(poll, &QTimer::timeout, poll,
                     [poll, deadline, condition = std::move(condition), fn = std::move(fn)] {
                         const bool held = condition();
                         if (!held && !deadline.hasExpired())
                             return;
                         poll->stop();
                         poll->deleteLater();
                         if (held)
                             fn();
                     });
    poll->start();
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
