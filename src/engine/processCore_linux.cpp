#include "engine/processCore.h"

#include "shell/rememberedValue.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr char DefaultHost[] = "127.0.0.1";
constexpr quint16 DefaultPort = 9090;
constexpr qsizetype StderrKept = 16 * 1024;
constexpr int TailLines = 5;
constexpr int ProbeMs = 300;
// The core's API is asked again after 2 ms, then after twice as long each
// time, up to 10 ms: a core listens within 50 to 300 ms, and every
// millisecond between its listening and the next ask is the user's wait.
constexpr int FirstPollMs = 2;
constexpr int LongestPollMs = 10;
// What the core executable reported, kept by its file.
constexpr char VersionFact[] = "core-version";

struct Supported
{
    int major;
    int minor;
};
// The configuration is written in the 1.11 format, which 1.12 still reads.
constexpr Supported SupportedVersions[] = {{1, 11}, {1, 12}};

// What a report of the executable is kept under: the same file, by its path,
// size and modification time.
QString reportKey(const QString& executable)
{
    const QFileInfo file(executable);
    return QStringLiteral("%1\n%2\n%3")
        .arg(file.absoluteFilePath())
        .arg(file.size())
        .arg(file.lastModified().toMSecsSinceEpoch());
}

// Whether an HTTP server answers at the address: another program holding the
// port would make the core fail, and the core's own API answering is what
// start waits for. `answered` hears once, from the event loop, unless the
// context is gone first.
void probeControlApi(QObject* context, const ProcessCore::Endpoint& endpoint, std::function<void(bool)> answered)
{
    auto* socket = new QTcpSocket(context);
    auto reply = std::make_shared<QByteArray>();
    auto over = std::make_shared<bool>(false);
    const auto finish = [socket, reply, over, answered = std::move(answered)] {
        if (*over)
            return;
        *over = true;
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
        answered(reply->startsWith("HTTP/"));
    };
    const QByteArray request = "GET / HTTP/1.1\r\nHost: " + endpoint.text().toLatin1() + "\r\nConnection: close\r\n\r\n";
    QObject::connect(socket, &QTcpSocket::connected, socket, [socket, request] { socket->write(request); });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, reply, finish] {
        *reply += socket->readAll();
        if (reply->size() >= 5)
            finish();
    });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [finish] { finish(); });
    // Nothing there accepts within the first part of the time: nobody.
    QTimer::singleShot(ProbeMs, socket, [socket, finish] {
        if (socket->state() != QAbstractSocket::ConnectedState)
            finish();
    });
    QTimer::singleShot(ProbeMs * 4, socket, [finish] { finish(); });
    socket->connectToHost(endpoint.host, endpoint.port);
}

// The core's log line without its time and level: what went wrong.
QString withoutLogPrefix(const QString& line)
{
    static const QRegularExpression prefix(
        QStringLiteral("^.*?\\b(?:PANIC|FATAL|ERROR|WARN|INFO|DEBUG|TRACE)\\[\\d+\\]\\s*"));
    return QString(line).remove(prefix);
}

bool isErrorLine(const QString& line)
{
    static const QRegularExpression level(QStringLiteral("\\b(?:PANIC|FATAL|ERROR)\\[\\d+\\]"));
    return level.match(line).hasMatch();
}

void pause(long milliseconds)
{
    timespec delay{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    while (nanosleep(&delay, &delay) == -1 && errno == EINTR) {
    }
}

void closeAllBut(int keep)
{
    const unsigned int kept = unsigned(keep);
    if ((kept == 0 || ::close_range(0, kept - 1, 0) == 0) && ::close_range(kept + 1, ~0U, 0) == 0)
        return;
    for (int fd = 0; fd < 65536; ++fd) {
        if (fd != keep)
            ::close(fd);
    }
}

// Runs in the forked child just before it becomes the core; only
// async-signal-safe calls from here on.
//
// The parent-death signal ends the core when the program dies, but the
// kernel drops it when the core executable carries file capabilities (which
// TUN mode gives it). So the child also forks a small guard that waits for
// the program's end of a pipe to close, then stops the core: TERM, so it
// takes down its routes, and KILL if it lingers. The guard itself dies with
// the core.
void tieToParent(pid_t parent, int guardRead, int graceMs)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit(127);

    const pid_t core = ::getpid();
    if (::fork() != 0)
        return;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != core)
        ::_exit(0);
    closeAllBut(guardRead);
    char byte;
    ssize_t got;
    do {
        got = ::read(guardRead, &byte, 1);
    } while (got > 0 || (got < 0 && errno == EINTR));
    ::kill(core, SIGTERM);
    pause(graceMs);
    ::kill(core, SIGKILL);
    ::_exit(0);
}

} // namespace

QString ProcessCore::Endpoint::text() const
{
    return host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                                           : QStringLiteral("%1:%2").arg(host).arg(port);
}

ProcessCore::ProcessCore()
{
    m_nap.setSingleShot(true);
    m_nap.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_nap, &QTimer::timeout, context(), [this] { poll(); });
    m_grace.setSingleShot(true);
    m_grace.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_grace, &QTimer::timeout, context(), [this] {
        if (m_killed) {
            finishEnding({Failure(Failure::Code::CoreStopFailed)});
            return;
        }
        m_killed = true;
        if (m_process)
            m_process->kill();
        m_grace.start(m_timeouts.stopMs);
    });
}

ProcessCore::~ProcessCore()
{
    // What runs on the core's behalf (a version check, a probe) goes first,
    // unheard.
    const QObjectList running = context()->children();
    for (QObject* child : running) {
        child->disconnect();
        delete child;
    }
    stopBlocking();
}

qint64 ProcessCore::processId() const
{
    return m_process && m_process->state() != QProcess::NotRunning ? m_process->processId() : 0;
}

ProcessCore::Endpoint ProcessCore::controllerOf(const QByteArray& configJson)
{
    const QString address = QJsonDocument::fromJson(configJson)
                                .object()
                                .value(QLatin1String("experimental"))
                                .toObject()
                                .value(QLatin1String("clash_api"))
                                .toObject()
                                .value(QLatin1String("external_controller"))
                                .toString()
                                .trimmed();
    Endpoint endpoint{QString::fromLatin1(DefaultHost), DefaultPort};
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return endpoint;
    bool ok = false;
    const uint port = address.mid(colon + 1).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return endpoint;
    QString host = address.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host == QLatin1String("::"))
        host = QStringLiteral("::1");
    else if (host.isEmpty() || host == QLatin1String("0.0.0.0"))
        host = QString::fromLatin1(DefaultHost);
    return {host, quint16(port)};
}

Failure ProcessCore::versionProblem(const QString& firstLine)
{
    static const QRegularExpression pattern(
        QStringLiteral("^sing-box version ((\\d+)\\.(\\d+)\\S*)"));
    const QRegularExpressionMatch match = pattern.match(firstLine.trimmed());
    if (!match.hasMatch())
        return Failure(Failure::Code::CoreVersionUnreadable, {firstLine.trimmed()});
    const int major = match.captured(2).toInt();
    const int minor = match.captured(3).toInt();
    for (const Supported& supported : SupportedVersions) {
        if (supported.major == major && supported.minor == minor)
            return {};
    }
    return Failure(Failure::Code::CoreVersionUnsupported, {match.captured(1)});
}

Failure ProcessCore::executableProblem(const QString& executable, int timeoutMs)
{
    const QString key = reportKey(executable);
    if (const QString line = RememberedValue::read(QLatin1String(VersionFact), key); !line.isEmpty())
        return versionProblem(line);
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(executable, {QStringLiteral("version")});
    if (!process.waitForStarted(timeoutMs))
        return Failure(Failure::Code::CoreNotRunnable, {executable, process.errorString()});
    if (!process.waitForFinished(timeoutMs) && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return Failure(Failure::Code::CoreVersionSilent, {executable});
    }
    const QString line = QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
    const Failure problem = versionProblem(line);
    if (!problem.isFailure())
        RememberedValue::write(QLatin1String(VersionFact), key, line);
    return problem;
}

// From what the executable reported before while it is the same file (path,
// size and modification time): the check takes a noticeable part of a
// connect. A version that was accepted is kept between runs.
void ProcessCore::checkVersion(const QString& executable, std::function<void(const Failure& problem)> then)
{
    const QString key = reportKey(executable);
    if (const QString line = RememberedValue::read(QLatin1String(VersionFact), key); !line.isEmpty()) {
        then(versionProblem(line));
        return;
    }
    auto* process = new QProcess(context());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto over = std::make_shared<bool>(false);
    const auto finish = [process, over, then = std::move(then)](const Failure& problem) {
        if (*over)
            return;
        *over = true;
        process->disconnect();
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished();
        }
        process->deleteLater();
        then(problem);
    };
    QObject::connect(process, &QProcess::errorOccurred, context(),
                     [process, executable, finish](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             finish(Failure(Failure::Code::CoreNotRunnable, {executable, process->errorString()}));
                     });
    QObject::connect(process, &QProcess::finished, context(), [process, key, finish] {
        const QString line = QString::fromUtf8(process->readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
        const Failure problem = versionProblem(line);
        if (!problem.isFailure())
            RememberedValue::write(QLatin1String(VersionFact), key, line);
        finish(problem);
    });
    QTimer::singleShot(m_timeouts.versionMs, process, [executable, finish] {
        finish(Failure(Failure::Code::CoreVersionSilent, {executable}));
    });
    process->start(executable, {QStringLiteral("version")});
}

void ProcessCore::forgetReportedVersions()
{
    RememberedValue::forget(QLatin1String(VersionFact));
}

void ProcessCore::start(const QString& configPath, Done done)
{
    if (m_process || m_starting || m_ending) {
        finishLater(std::move(done), {Failure(Failure::Code::CoreAlreadyRunning)});
        return;
    }
    release();

    Search search = installedSearch();
    search.library.clear();
    const Installation installation = locate(search);
    if (installation.kind != Installation::Kind::Executable) {
        finishLater(std::move(done),
                    {Failure(search.searchPath ? Failure::Code::CoreNotInstalledAnywhere
                                               : Failure::Code::CoreNotInstalled,
                             {search.executable})});
        return;
    }
    m_starting = std::move(done);
    const QString executable = installation.path;
    QFile config(configPath);
    m_endpoint = controllerOf(config.open(QIODevice::ReadOnly) ? config.readAll() : QByteArray());
    const auto whenFree = [this, executable, configPath] {
        probeControlApi(context(), m_endpoint, [this, executable, configPath](bool answers) {
            if (answers) {
                finishStart({Failure(Failure::Code::CorePortTaken, {m_endpoint.text()})});
                return;
            }
            launch(executable, configPath);
        });
    };
    // From the event loop: the caller hears nothing before this returns.
    QMetaObject::invokeMethod(context(), [this, executable, whenFree] {
        if (m_checkedVersion == executable) {
            whenFree();
            return;
        }
        checkVersion(executable, [this, executable, whenFree](const Failure& problem) {
            if (problem.isFailure()) {
                finishStart({problem});
                return;
            }
            m_checkedVersion = executable;
            whenFree();
        });
    }, Qt::QueuedConnection);
}

void ProcessCore::launch(const QString& executable, const QString& configPath)
{
    int guard[2];
    if (::pipe2(guard, O_CLOEXEC) != 0) {
        finishStart({Failure(Failure::Code::CoreStartFailed, {QString::fromLocal8Bit(strerror(errno))})});
        return;
    }
    m_guardFd = guard[1];
    m_guardRead = guard[0];

    m_stderr.clear();
    m_process = std::make_unique<QProcess>();
    QProcess* process = m_process.get();
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setWorkingDirectory(QFileInfo(configPath).absolutePath());
    QObject::connect(process, &QProcess::readyReadStandardError, context(), [this, process] {
        m_stderr += process->readAllStandardError();
        if (m_stderr.size() > StderrKept)
            m_stderr = m_stderr.right(StderrKept);
    });
    QObject::connect(process, &QProcess::finished, context(), [this, process](int code, QProcess::ExitStatus status) {
        onFinished(process, code, int(status));
    });
    QObject::connect(process, &QProcess::started, context(), [this, process] {
        if (process != m_process.get() || !m_starting)
            return;
        closeGuardRead();
        m_startDeadline = QDeadlineTimer(m_timeouts.startMs);
        m_pollMs = FirstPollMs;
        poll();
    });
    QObject::connect(process, &QProcess::errorOccurred, context(),
                     [this, process, executable](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart || process != m_process.get() || !m_starting)
                             return;
                         const QString reason = process->errorString();
                         closeGuardRead();
                         release();
                         finishStart({Failure(Failure::Code::CoreStartFailedAt, {executable, reason})});
                     });
    const pid_t parent = ::getpid();
    const int guardRead = guard[0];
    const int graceMs = m_timeouts.stopMs;
    process->setChildProcessModifier([parent, guardRead, graceMs] {
        tieToParent(parent, guardRead, graceMs);
    });
    process->start(executable, {QStringLiteral("run"), QStringLiteral("-c"), configPath});
}

// Asks the core's API, and again after a pause that doubles each time, until
// it answers, the core ends or the time is up. The end of the core cuts the
// pause short.
void ProcessCore::poll()
{
    if (!m_process || !m_starting)
        return;
    if (m_process->state() == QProcess::NotRunning) {
        m_stderr += m_process->readAllStandardError();
        const Outcome ended = stoppedReason(m_process->exitCode(), m_process->exitStatus() == QProcess::CrashExit);
        release();
        finishStart(ended);
        return;
    }
    probeControlApi(context(), m_endpoint, [this](bool answers) {
        if (!m_process || !m_starting)
            return;
        if (answers) {
            m_running = true;
            finishStart({});
            return;
        }
        if (!m_startDeadline.hasExpired() && m_process->state() != QProcess::NotRunning) {
            m_nap.start(m_pollMs);
            m_pollMs = std::min(2 * m_pollMs, LongestPollMs);
            return;
        }
        if (m_process->state() == QProcess::NotRunning) {
            poll();
            return;
        }
        const Failure timedOut(Failure::Code::CoreStartTimeout,
                               {m_endpoint.text(), QString::number(m_timeouts.startMs / 1000.0)});
        endProcess([this, timedOut](const Outcome&) { finishStart({timedOut, errorTail()}); });
    });
}

void ProcessCore::finishStart(const Outcome& outcome)
{
    m_nap.stop();
    const Done done = std::move(m_starting);
    m_starting = nullptr;
    if (done)
        done(outcome);
}

void ProcessCore::stop(Done done)
{
    if (processId() == 0) {
        m_running = false;
        release();
        finishLater(std::move(done));
        return;
    }
    endProcess(std::move(done));
}

void ProcessCore::endProcess(Done then)
{
    m_running = false;
    m_ending = std::move(then);
    m_killed = false;
    m_process->terminate();
    m_grace.start(m_timeouts.stopMs);
}

void ProcessCore::finishEnding(const Outcome& outcome)
{
    m_grace.stop();
    if (!outcome.failure.isFailure() && m_process) {
        m_stderr += m_process->readAllStandardError();
        release();
    }
    const Done then = std::move(m_ending);
    m_ending = nullptr;
    if (then)
        then(outcome);
}

// No event loop: the program may be tearing down.
void ProcessCore::stopBlocking()
{
    m_running = false;
    m_nap.stop();
    m_grace.stop();
    if (processId() != 0) {
        m_process->disconnect();
        m_process->terminate();
        if (!m_process->waitForFinished(m_timeouts.stopMs) && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(m_timeouts.stopMs);
        }
    }
    closeGuardRead();
    m_process.reset();
    if (m_guardFd >= 0) {
        ::close(m_guardFd);
        m_guardFd = -1;
    }
}

// A core that ends: the end of a stop, the end of a start that waits for
// the core's API, or, while running, an end nobody asked for.
void ProcessCore::onFinished(QProcess* process, int exitCode, int exitStatus)
{
    if (process != m_process.get())
        return;
    if (m_ending) {
        finishEnding({});
        return;
    }
    if (m_starting) {
        // The pause is cut short: the start hears at once.
        if (m_nap.isActive()) {
            m_nap.stop();
            poll();
        }
        return;
    }
    if (!m_running)
        return;
    m_running = false;
    m_stderr += process->readAllStandardError();
    const Outcome reason = stoppedReason(exitCode, exitStatus == QProcess::CrashExit);
    release();
    reportExit(reason);
}

// Why the core ended: its last error line when it wrote one, else how it
// ended; with the last lines it wrote.
ProcessCore::Outcome ProcessCore::stoppedReason(int exitCode, bool crashed) const
{
    const QString tail = errorTail();
    const QStringList lines = tail.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (isErrorLine(lines.at(i)))
            return {Failure(Failure::Code::CoreStoppedSaying, {withoutLogPrefix(lines.at(i))}), tail};
    }
    if (crashed)
        return {Failure(Failure::Code::CoreStoppedUnexpectedly), tail};
    return {Failure(Failure::Code::CoreExitCode, {QString::number(exitCode)}), tail};
}

// The last lines the core wrote, without terminal colours.
QString ProcessCore::errorTail() const
{
    static const QRegularExpression colours(QStringLiteral("\x1b\\[[0-9;]*m"));
    QStringList lines = QString::fromUtf8(m_stderr).remove(colours).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = line.trimmed();
    lines.removeAll(QString());
    return lines.mid(qMax(0, lines.size() - TailLines)).join(QLatin1Char('\n'));
}

void ProcessCore::closeGuardRead()
{
    if (m_guardRead >= 0) {
        ::close(m_guardRead);
        m_guardRead = -1;
    }
}

void ProcessCore::release()
{
    if (m_process)
        m_process.release()->deleteLater();
    closeGuardRead();
    if (m_guardFd >= 0) {
        ::close(m_guardFd);
        m_guardFd = -1;
    }
}
