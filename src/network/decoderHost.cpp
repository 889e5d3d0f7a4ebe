/*
 * Keeps one decoder program running and talks to it over a control socket that carries whole
 * messages. A decode goes out as a request with its data descriptor attached, and its run is filed
 * under the request's id. The socket's notifier drives the reading of reports, which finds the run
 * again by that id. Process, notifier and socket are set up together and torn down together, so
 * the next decode after a loss starts a fresh program.
 */
#include "decoderHost.h"

#ifdef Q_OS_LINUX

#include "decoderRun.h"
#include "decoderService.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using DecoderService::Report;
using DecoderService::Request;

namespace {

// A killed program is reaped within this; SIGKILL cannot be refused.
constexpr int ReapMs = 1000;

} // namespace

// The parent's direct children serve as the registry, so there is no separate table to keep in
// step when a host is destroyed.
DecoderHost* DecoderHost::of(QObject* owner, const QString& program)
{
    QObject* parent = owner ? owner : QCoreApplication::instance();
    if (parent) {
        for (DecoderHost* host : parent->findChildren<DecoderHost*>(Qt::FindDirectChildrenOnly)) {
            if (host->m_program == program)
                return host;
        }
    }
    return new DecoderHost(program, parent);
}

DecoderHost::DecoderHost(const QString& program, QObject* parent) : QObject(parent), m_program(program) {}

DecoderHost::~DecoderHost()
{
    // Every child ends with the program (their parent-death signal).
    if (m_process) {
        // Disconnected before the kill, or the wait below could deliver finished and call lost()
        // during destruction.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(ReapMs);
    }
    if (m_reports)
        m_reports->setEnabled(false);
    if (m_control >= 0)
        ::close(m_control);
}

quint64 DecoderHost::start(DecoderRun* run, int data, QSize box, Limits limits, bool vector)
{
    if (!running()) {
        ::close(data);
        // Zero can mean failure because ids count up from 1.
        return 0;
    }
    Request request;
    request.kind = Request::Start;
    request.vector = vector ? 1 : 0;
    request.id = m_nextId++;
    request.width = box.width();
    request.height = box.height();
    request.cpuSeconds = limits.cpuSeconds;
    request.addressSpace = limits.addressSpace;
    DecoderService::Packet packet(request);
    // The buffer's room includes the padding after the descriptor, while the header's length
    // leaves it out: on 64-bit Linux 24 and 20 bytes for a four-byte int.
    packet.message.msg_controllen = CMSG_SPACE(sizeof data);
    cmsghdr* header = CMSG_FIRSTHDR(&packet.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof data);
    std::memcpy(CMSG_DATA(header), &data, sizeof data);
    // Never blocks the calling thread: a full socket fails the send, and an ended program yields
    // an error instead of SIGPIPE.
    const bool sent = ::sendmsg(m_control, &packet.message, MSG_NOSIGNAL | MSG_DONTWAIT) == qint64(sizeof request);
    // The program has its own now: the child's end is nowhere else here.
    ::close(data);
    if (!sent)
        return 0;
    m_runs.insert(request.id, run);
    return request.id;
}

void DecoderHost::end(quint64 id)
{
    // With the run forgotten first, a report still on its way finds nobody in read(), though its
    // usage is counted.
    if (!m_runs.remove(id) || m_control < 0)
        return;
    Request request;
    request.kind = Request::End;
    request.id = id;
    ::send(m_control, &request, sizeof request, MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool DecoderHost::running()
{
    if (m_process && m_control >= 0)
        return true;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    m_control = pair[0];
    const int theirs = pair[1];
    ::fcntl(m_control, F_SETFL, ::fcntl(m_control, F_GETFL) | O_NONBLOCK);
    // The program reports a running total, so a new program is measured from zero again.
    m_serviceCpu = 0;
    m_process = new QProcess(this);
    m_process->setStandardInputFile(QProcess::nullDevice());
    // Its messages are not the window's: nothing it says is read.
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    const pid_t parentId = ::getpid();
    // In the child, after the fork and before the program runs: only calls
    // that are safe there.
    m_process->setChildProcessModifier([theirs, parentId] {
        // Ends with this process, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before the prctl call, no signal would ever come; a changed parent id
        // reveals that.
        if (::getppid() != parentId)
            ::_exit(1);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // Its end of the control socket, kept across the program's start.
        ::fcntl(theirs, F_SETFD, 0);
    });
    connect(m_process, &QProcess::finished, this, &DecoderHost::lost);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qWarning().noquote() << "[Images] The image decoder did not start:" << m_program;
            lost();
        }
    });
    m_reports = new QSocketNotifier(m_control, QSocketNotifier::Read, this);
    connect(m_reports, &QSocketNotifier::activated, this, &DecoderHost::read);
    m_process->start(m_program, {QStringLiteral("--serve"), QString::number(theirs)});
    ::close(theirs);
    // A failed start may be signalled from within start() itself, in which case lost() has already
    // cleared both members.
    return m_process && m_control >= 0;
}

void DecoderHost::read()
{
    for (;;) {
        Report report;
        const qint64 received = ::recv(m_control, &report, sizeof report, MSG_DONTWAIT);
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (received <= 0) {
            lost();
            return;
        }
        if (received != qint64(sizeof report))
            continue;
        // Only the growth since the last report is added: totals of 5000 and then 8000 add 5000
        // and 3000.
        DecoderRun::addUsage(report.serviceCpuMicroseconds - m_serviceCpu, 0, false);
        m_serviceCpu = report.serviceCpuMicroseconds;
        const bool ran = report.status != DecoderService::NotStarted;
        if (report.kind == Report::Ended && ran)
            DecoderRun::addUsage(report.cpuMicroseconds, report.peakKiB, true);
        DecoderRun* run = m_runs.value(report.id);
        if (!run)
            continue;
        if (report.kind == Report::Started) {
            run->started(report.processId);
        } else if (report.kind == Report::Ended) {
            // Removed before the run is told, so an end() with this id from inside ended() sends
            // nothing.
            m_runs.remove(report.id);
            const bool crashed = ran && WIFSIGNALED(report.status);
            // An exit with code 2 gives 2 and no crash; death by a signal gives -1 and a crash; a
            // child not started gives -1 without one.
            const int exitCode = ran && WIFEXITED(report.status) ? WEXITSTATUS(report.status) : -1;
            run->ended(crashed, exitCode, report.cpuMicroseconds, report.peakKiB);
        }
    }
}

void DecoderHost::lost()
{
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        // Maybe in its own signal.
        m_process->deleteLater();
        m_process = nullptr;
    }
    if (m_reports) {
        m_reports->setEnabled(false);
        m_reports->deleteLater();
        m_reports = nullptr;
    }
    if (m_control >= 0)
        ::close(m_control);
    m_control = -1;
    // The map is emptied and the members reset before any run is told, so a run that starts
    // another decode from ended() gets a new program and is not answered by this loop.
    const QHash<quint64, DecoderRun*> runs = std::exchange(m_runs, {});
    for (DecoderRun* run : runs)
        run->ended(false, -1, 0, 0);
}

#endif
