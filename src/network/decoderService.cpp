#include "decoderService.h"

#include "panelImage.h"
#include "resourceFetcher.h"

#include <QByteArray>

#include <cerrno>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX
#include <algorithm>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unordered_map>
#endif

namespace DecoderService {

namespace {

qint64 readSome(int input, char* into, qint64 size)
{
#ifdef Q_OS_WIN
    return ::_read(input, into, unsigned(size));
#else
    return ::read(input, into, size_t(size));
#endif
}

qint64 writeSome(int output, const char* from, qint64 size)
{
#ifdef Q_OS_WIN
    return ::_write(output, from, unsigned(size));
#else
    return ::write(output, from, size_t(size));
#endif
}

bool writeAll(int output, const QByteArray& bytes)
{
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = writeSome(output, bytes.constData() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

std::optional<QByteArray> readBytes(int input)
{
    QByteArray bytes;
    char chunk[64 * 1024];
    for (;;) {
        const qint64 read = readSome(input, chunk, sizeof chunk);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            return bytes;
        bytes.append(chunk, qsizetype(read));
        if (bytes.size() > ResourceFetcher::ByteLimit)
            return std::nullopt;
    }
}

int answer(int output, const QByteArray& bytes, QSize box)
{
    if (!writeAll(output, QByteArray(1, BytesTaken)))
        return 1;
    return writeAll(output, PanelImage::frame(PanelImage::decode(bytes, box))) ? 0 : 1;
}

int decodeStream(int input, int output, QSize box)
{
    const std::optional<QByteArray> bytes = readBytes(input);
    return bytes ? answer(output, *bytes, box) : 2;
}

#ifdef Q_OS_LINUX

namespace {

using Children = std::unordered_map<pid_t, quint64>;

qint64 microseconds(const timeval& time)
{
    return qint64(time.tv_sec) * 1000000 + time.tv_usec;
}

void tell(int control, Report report)
{
    rusage own{};
    ::getrusage(RUSAGE_SELF, &own);
    report.serviceCpuMicroseconds = microseconds(own.ru_utime) + microseconds(own.ru_stime);
    // When the window's process is gone this fails, and the closed socket
    // ends the service.
    ::send(control, &report, sizeof report, MSG_NOSIGNAL);
}

// One message, and the descriptor passed with it (closed on exec; any more
// are closed here), or -1.
qint64 receive(int control, Request& request, int& passed)
{
    passed = -1;
    Packet packet(request);
    msghdr& message = packet.message;
    const qint64 received = ::recvmsg(control, &message, MSG_CMSG_CLOEXEC);
    if (received < 0)
        return received;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int descriptor = -1;
            std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof descriptor);
            if (passed < 0)
                passed = descriptor;
            else
                ::close(descriptor);
        }
    }
    // Longer than a request: taken as none.
    return (message.msg_flags & MSG_TRUNC) && received > 1 ? 1 : received;
}

// In the child, right after the fork: its limits, then the decode, and out
// without running what the service would run at its end.
[[noreturn]] void runChild(const Request& request, int data, int control, int endings, pid_t service,
                           const sigset_t& mask, const Decode& decode)
{
    // Ends with the service, however it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != service)
        ::_exit(1);
    ::close(control);
    ::close(endings);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    // SIGXCPU at the limit, SIGKILL a second later.
    const rlim_t cpu = rlim_t(std::max(1, request.cpuSeconds));
    const rlimit processor{cpu, cpu + 1};
    ::setrlimit(RLIMIT_CPU, &processor);
    if (request.addressSpace > 0) {
        const rlimit memory{rlim_t(request.addressSpace), rlim_t(request.addressSpace)};
        ::setrlimit(RLIMIT_AS, &memory);
    }
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::_exit(decode(data, QSize(request.width, request.height)));
}

void reap(int control, Children& children)
{
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t child = ::wait4(-1, &status, WNOHANG, &usage);
        if (child <= 0)
            return;
        const auto it = children.find(child);
        if (it == children.end())
            continue;
        Report ended;
        ended.kind = Report::Ended;
        ended.status = status;
        ended.id = it->second;
        ended.processId = child;
        ended.cpuMicroseconds = microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
        ended.peakKiB = usage.ru_maxrss;
        children.erase(it);
        tell(control, ended);
    }
}

bool boxWithin(const Request& request)
{
    return request.width > 0 && request.height > 0 && request.width <= PanelImage::BoxSideLimit
           && request.height <= PanelImage::BoxSideLimit;
}

} // namespace

int serve(int control, const Decode& decode, const std::function<void()>& prepareVectors)
{
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    sigset_t mask;
    ::sigprocmask(SIG_BLOCK, &childEnded, &mask);
    const int endings = ::signalfd(-1, &childEnded, SFD_CLOEXEC | SFD_NONBLOCK);
    if (endings < 0)
        return 1;
    const pid_t service = ::getpid();
    Children children;
    bool vectorsReady = false;
    for (;;) {
        pollfd watched[2] = {{control, POLLIN, 0}, {endings, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[1].revents & POLLIN) {
            signalfd_siginfo info;
            while (::read(endings, &info, sizeof info) > 0) {
            }
            reap(control, children);
        }
        if (!watched[0].revents)
            continue;
        Request request;
        int data = -1;
        const qint64 received = receive(control, request, data);
        if (received <= 0) {
            // The window's process is gone.
            if (data >= 0)
                ::close(data);
            if (received < 0 && errno == EINTR)
                continue;
            break;
        }
        if (received != qint64(sizeof request) || request.kind != Request::Start || data < 0 || !boxWithin(request)) {
            if (data >= 0)
                ::close(data);
            if (received != qint64(sizeof request))
                continue;
            if (request.kind == Request::End) {
                // Only a child not yet reaped: never another process of its id.
                for (const auto& [child, id] : children) {
                    if (id == request.id)
                        ::kill(child, SIGKILL);
                }
            } else {
                tell(control, {Report::Ended, NotStarted, request.id});
            }
            continue;
        }
        if (request.vector && !vectorsReady) {
            prepareVectors();
            vectorsReady = true;
        }
        const pid_t child = ::fork();
        if (child == 0)
            runChild(request, data, control, endings, service, mask, decode);
        ::close(data);
        if (child < 0) {
            tell(control, {Report::Ended, NotStarted, request.id});
            continue;
        }
        children.emplace(child, request.id);
        tell(control, {Report::Started, 0, request.id, child});
    }
    for (const auto& [child, id] : children)
        ::kill(child, SIGKILL);
    ::close(endings);
    return 0;
}

#endif

} // namespace DecoderService
