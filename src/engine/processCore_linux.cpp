#include "engine/processCore.h"

#include "shell/rememberedValue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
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

QString tr(const char* text)
{
    return QCoreApplication::translate("ProxyCore", text);
}

// Waits in a nested event loop, as the blocking panel calls do, so the
// window keeps drawing and taking input, until done() or the time limit.
// Falls short when the application is quitting: every event loop then ends.
class EventWait
{
public:
    explicit EventWait(int timeoutMs) : m_deadline(timeoutMs) {}

    void done()
    {
        m_done = true;
        m_loop.quit();
    }

    // True when done() came first.
    bool exec()
    {
        if (m_done)
            return true;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &m_loop, [this] {
            m_timedOut = true;
            m_loop.quit();
        });
        timer.start(int(m_deadline.remainingTime()));
        m_loop.exec(QEventLoop::AllEvents);
        return m_done;
    }

    // Ended neither by done() nor by the time limit.
    bool interrupted() const { return !m_done && !m_timedOut; }
    int remainingMs() const { return int(m_deadline.remainingTime()); }

private:
    QEventLoop m_loop;
    QDeadlineTimer m_deadline;
    bool m_done = false;
    bool m_timedOut = false;
};

using Waiting = ProcessCore::Waiting;

bool waitForStarted(QProcess& process, int timeoutMs, Waiting waiting)
{
    if (waiting == Waiting::InEventLoop && process.state() == QProcess::Starting) {
        EventWait wait(timeoutMs);
        const QMetaObject::Connection started = QObject::connect(&process, &QProcess::started, [&wait] { wait.done(); });
        const QMetaObject::Connection failed =
            QObject::connect(&process, &QProcess::errorOccurred, [&wait] { wait.done(); });
        wait.exec();
        QObject::disconnect(started);
        QObject::disconnect(failed);
        if (!wait.interrupted())
            return process.state() == QProcess::Running;
        timeoutMs = wait.remainingMs();
    }
    return process.waitForStarted(timeoutMs);
}

// A process that has already ended counts as finished.
bool waitForFinished(QProcess& process, int timeoutMs, Waiting waiting)
{
    if (process.state() == QProcess::NotRunning)
        return true;
    if (waiting == Waiting::InEventLoop) {
        EventWait wait(timeoutMs);
        const QMetaObject::Connection finished =
            QObject::connect(&process, &QProcess::finished, [&wait] { wait.done(); });
        wait.exec();
        QObject::disconnect(finished);
        if (!wait.interrupted())
            return process.state() == QProcess::NotRunning;
        // The application is quitting: the rest of the time without events.
        timeoutMs = wait.remainingMs();
    }
    return process.waitForFinished(timeoutMs) || process.state() == QProcess::NotRunning;
}

// Whether an HTTP server answers at the address: another program holding the
// port would make the core fail, and the core's own API answering is what
// start waits for.
bool controlApiAnswers(const ProcessCore::Endpoint& endpoint)
{
    EventWait wait(ProbeMs * 4);
    QByteArray reply;
    QTcpSocket socket;
    QObject::connect(&socket, &QTcpSocket::connected, [&socket, &endpoint] {
        socket.write("GET / HTTP/1.1\r\nHost: " + endpoint.text().toLatin1() + "\r\nConnection: close\r\n\r\n");
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&socket, &reply, &wait] {
        reply += socket.readAll();
        if (reply.size() >= 5)
            wait.done();
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&wait] { wait.done(); });
    // Nothing there accepts within the first part of the time: nobody.
    QTimer::singleShot(ProbeMs, &socket, [&socket, &wait] {
        if (socket.state() != QAbstractSocket::ConnectedState)
            wait.done();
    });
    socket.connectToHost(endpoint.host, endpoint.port);
    wait.exec();
    return reply.startsWith("HTTP/");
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

ProcessCore::ProcessCore() = default;

// No event loop here: the program may be tearing down.
ProcessCore::~ProcessCore()
{
    stopProcess(Waiting::Blocking);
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

QString ProcessCore::versionProblem(const QString& firstLine)
{
    static const QRegularExpression pattern(
        QStringLiteral("^sing-box version ((\\d+)\\.(\\d+)\\S*)"));
    const QRegularExpressionMatch match = pattern.match(firstLine.trimmed());
    if (!match.hasMatch()) {
        return tr("The proxy core did not report a sing-box version (it said \"%1\").")
            .arg(firstLine.trimmed());
    }
    const int major = match.captured(2).toInt();
    const int minor = match.captured(3).toInt();
    for (const Supported& supported : SupportedVersions) {
        if (supported.major == major && supported.minor == minor)
            return {};
    }
    return tr("sing-box %1 is not supported: this client works with sing-box 1.11 and 1.12.")
        .arg(match.captured(1));
}

QString ProcessCore::executableProblem(const QString& executable, int timeoutMs, Waiting waiting, QString* reported)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(executable, {QStringLiteral("version")});
    if (!waitForStarted(process, timeoutMs, waiting))
        return tr("Could not run the proxy core %1: %2").arg(executable, process.errorString());
    if (!waitForFinished(process, timeoutMs, waiting)) {
        process.kill();
        process.waitForFinished();
        return tr("The proxy core %1 did not report its version.").arg(executable);
    }
    const QString firstLine = QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
    if (reported)
        *reported = firstLine;
    return versionProblem(firstLine);
}

QString ProcessCore::rememberedExecutableProblem(const QString& executable, int timeoutMs)
{
    const QFileInfo file(executable);
    const QString key = QStringLiteral("%1\n%2\n%3")
                            .arg(file.absoluteFilePath())
                            .arg(file.size())
                            .arg(file.lastModified().toMSecsSinceEpoch());
    if (const QString line = RememberedValue::read(QLatin1String(VersionFact), key); !line.isEmpty())
        return versionProblem(line);
    QString line;
    const QString problem = executableProblem(executable, timeoutMs, Waiting::InEventLoop, &line);
    if (problem.isEmpty())
        RememberedValue::write(QLatin1String(VersionFact), key, line);
    return problem;
}

void ProcessCore::forgetReportedVersions()
{
    RememberedValue::forget(QLatin1String(VersionFact));
}

QString ProcessCore::start(const QString& configPath)
{
    if (m_process)
        return tr("The proxy core is already running.");
    release();

    Search search = installedSearch();
    search.library.clear();
    const Installation installation = locate(search);
    if (installation.kind != Installation::Kind::Executable) {
        return search.searchPath
            ? tr("The proxy core sing-box is not installed: it is neither at %1 nor on PATH.")
                  .arg(search.executable)
            : tr("The proxy core sing-box is not installed: there is no executable at %1.")
                  .arg(search.executable);
    }
    const QString executable = installation.path;
    if (m_checkedVersion != executable) {
        if (const QString problem = rememberedExecutableProblem(executable, m_timeouts.versionMs); !problem.isEmpty())
            return problem;
        m_checkedVersion = executable;
    }

    QFile config(configPath);
    const Endpoint endpoint = controllerOf(config.open(QIODevice::ReadOnly) ? config.readAll() : QByteArray());
    if (controlApiAnswers(endpoint)) {
        return tr("Another program already answers at %1, the proxy core's control API address.")
            .arg(endpoint.text());
    }

    int guard[2];
    if (::pipe2(guard, O_CLOEXEC) != 0)
        return tr("Could not start the proxy core: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    m_guardFd = guard[1];

    m_stderr.clear();
    m_process = std::make_unique<QProcess>();
    QProcess* process = m_process.get();
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setWorkingDirectory(QFileInfo(configPath).absolutePath());
    QObject::connect(process, &QProcess::readyReadStandardError, process, [this, process] {
        m_stderr += process->readAllStandardError();
        if (m_stderr.size() > StderrKept)
            m_stderr = m_stderr.right(StderrKept);
    });
    QObject::connect(process, &QProcess::finished, process, [this, process](int code, QProcess::ExitStatus status) {
        onFinished(process, code, int(status));
    });
    const pid_t parent = ::getpid();
    const int guardRead = guard[0];
    const int graceMs = m_timeouts.stopMs;
    process->setChildProcessModifier([parent, guardRead, graceMs] {
        tieToParent(parent, guardRead, graceMs);
    });
    process->start(executable, {QStringLiteral("run"), QStringLiteral("-c"), configPath});
    const bool started = waitForStarted(*process, m_timeouts.versionMs, Waiting::InEventLoop);
    ::close(guardRead);
    if (!started) {
        const QString reason = process->errorString();
        stopProcess(Waiting::InEventLoop);
        return tr("Could not start the proxy core %1: %2").arg(executable, reason);
    }
    const QString error = waitUntilRunning(endpoint);
    m_running = error.isEmpty();
    return error;
}

QString ProcessCore::waitUntilRunning(const Endpoint& endpoint)
{
    QDeadlineTimer deadline(m_timeouts.startMs);
    int pollMs = FirstPollMs;
    for (;;) {
        if (m_process->state() == QProcess::NotRunning) {
            m_stderr += m_process->readAllStandardError();
            const QString message =
                stoppedReason(m_process->exitCode(), m_process->exitStatus() == QProcess::CrashExit);
            release();
            return message;
        }
        if (controlApiAnswers(endpoint))
            return {};
        if (deadline.hasExpired())
            break;
        EventWait nap(pollMs);
        pollMs = std::min(2 * pollMs, LongestPollMs);
        const QMetaObject::Connection finished =
            QObject::connect(m_process.get(), &QProcess::finished, [&nap] { nap.done(); });
        nap.exec();
        QObject::disconnect(finished);
        if (nap.interrupted()) {
            stopProcess(Waiting::Blocking);
            return tr("Starting the proxy core was cut short: the program is closing.");
        }
    }
    QString message = tr("The proxy core did not open its control API at %1 within %2 s.")
                          .arg(endpoint.text())
                          .arg(m_timeouts.startMs / 1000.0);
    stopProcess(Waiting::InEventLoop);
    if (const QString tail = errorTail(); !tail.isEmpty())
        message += QLatin1Char('\n') + tail;
    return message;
}

QString ProcessCore::stop()
{
    return stopProcess(Waiting::InEventLoop);
}

QString ProcessCore::stopProcess(Waiting waiting)
{
    m_running = false;
    if (processId() != 0) {
        m_process->terminate();
        if (!waitForFinished(*m_process, m_timeouts.stopMs, waiting)) {
            m_process->kill();
            if (!waitForFinished(*m_process, m_timeouts.stopMs, waiting))
                return tr("The proxy core did not stop.");
        }
        m_stderr += m_process->readAllStandardError();
    }
    release();
    return {};
}

// A core that ends while running, not through stop.
void ProcessCore::onFinished(QProcess* process, int exitCode, int exitStatus)
{
    if (!m_running || process != m_process.get())
        return;
    m_running = false;
    m_stderr += process->readAllStandardError();
    const QString reason = stoppedReason(exitCode, exitStatus == QProcess::CrashExit);
    // The process object is inside its own signal: it goes once that is over.
    m_process.release()->deleteLater();
    release();
    reportExit(reason);
}

// Why the core ended: its last error line when it wrote one, first line
// short, then the last lines it wrote.
QString ProcessCore::stoppedReason(int exitCode, bool crashed) const
{
    const QString tail = errorTail();
    const QStringList lines = tail.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString summary;
    for (qsizetype i = lines.size() - 1; i >= 0 && summary.isEmpty(); --i) {
        if (isErrorLine(lines.at(i)))
            summary = tr("The proxy core stopped: %1").arg(withoutLogPrefix(lines.at(i)));
    }
    if (summary.isEmpty()) {
        summary = crashed ? tr("The proxy core stopped unexpectedly.")
                          : tr("The proxy core stopped with exit code %1.").arg(exitCode);
    }
    return tail.isEmpty() ? summary : summary + QLatin1Char('\n') + tail;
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

void ProcessCore::release()
{
    m_process.reset();
    if (m_guardFd >= 0) {
        ::close(m_guardFd);
        m_guardFd = -1;
    }
}
