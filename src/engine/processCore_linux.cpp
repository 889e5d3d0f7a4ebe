#include "engine/processCore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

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
constexpr int PollMs = 100;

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

// Whether an HTTP server answers at the address: another program holding the
// port would make the core fail, and the core's own API answering is what
// start waits for.
bool controlApiAnswers(const ProcessCore::Endpoint& endpoint)
{
    QTcpSocket socket;
    socket.connectToHost(endpoint.host, endpoint.port);
    if (!socket.waitForConnected(ProbeMs))
        return false;
    socket.write("GET / HTTP/1.1\r\nHost: " + endpoint.text().toLatin1()
                 + "\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    QDeadlineTimer deadline(ProbeMs * 3);
    while (reply.size() < 5 && socket.waitForReadyRead(int(deadline.remainingTime())))
        reply += socket.readAll();
    return reply.startsWith("HTTP/");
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

ProcessCore::~ProcessCore()
{
    stop();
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

QString ProcessCore::checkVersion(const QString& executable)
{
    if (m_checkedVersion == executable)
        return {};
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(executable, {QStringLiteral("version")});
    if (!process.waitForStarted(m_timeouts.versionMs))
        return tr("Could not run the proxy core %1: %2").arg(executable, process.errorString());
    if (!process.waitForFinished(m_timeouts.versionMs)) {
        process.kill();
        process.waitForFinished();
        return tr("The proxy core %1 did not report its version.").arg(executable);
    }
    const QString firstLine = QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
    const QString problem = versionProblem(firstLine);
    if (problem.isEmpty())
        m_checkedVersion = executable;
    return problem;
}

QString ProcessCore::start(const QString& configPath)
{
    if (processId() != 0)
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
    if (const QString problem = checkVersion(executable); !problem.isEmpty())
        return problem;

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
    const pid_t parent = ::getpid();
    const int guardRead = guard[0];
    const int graceMs = m_timeouts.stopMs;
    process->setChildProcessModifier([parent, guardRead, graceMs] {
        tieToParent(parent, guardRead, graceMs);
    });
    process->start(executable, {QStringLiteral("run"), QStringLiteral("-c"), configPath});
    const bool started = process->waitForStarted(m_timeouts.versionMs);
    ::close(guardRead);
    if (!started) {
        const QString reason = process->errorString();
        release();
        return tr("Could not start the proxy core %1: %2").arg(executable, reason);
    }
    return waitUntilRunning(endpoint);
}

QString ProcessCore::waitUntilRunning(const Endpoint& endpoint)
{
    QDeadlineTimer deadline(m_timeouts.startMs);
    for (;;) {
        if (m_process->state() == QProcess::NotRunning || m_process->waitForFinished(PollMs)) {
            m_stderr += m_process->readAllStandardError();
            QString message = errorTail();
            if (message.isEmpty())
                message = tr("The proxy core stopped with exit code %1.").arg(m_process->exitCode());
            release();
            return message;
        }
        if (controlApiAnswers(endpoint))
            return {};
        if (deadline.hasExpired())
            break;
    }
    QString message = tr("The proxy core did not open its control API at %1 within %2 s.")
                          .arg(endpoint.text())
                          .arg(m_timeouts.startMs / 1000.0);
    stop();
    if (const QString tail = errorTail(); !tail.isEmpty())
        message += QLatin1Char('\n') + tail;
    return message;
}

QString ProcessCore::stop()
{
    if (processId() != 0) {
        m_process->terminate();
        if (!m_process->waitForFinished(m_timeouts.stopMs)) {
            m_process->kill();
            if (!m_process->waitForFinished(m_timeouts.stopMs))
                return tr("The proxy core did not stop.");
        }
        m_stderr += m_process->readAllStandardError();
    }
    release();
    return {};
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
