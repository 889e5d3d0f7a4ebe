#include "decoderService.h"

#include "panelImage.h"
#include "resourceFetcher.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <QFile>
#include <fcntl.h>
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

bool readExactly(int input, char* into, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const qint64 read = readSome(input, into + done, size - done);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return false;
        done += read;
    }
    return true;
}

bool writeAll(int output, const char* from, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const qint64 written = writeSome(output, from + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

qint64 cpuMicroseconds()
{
#ifdef Q_OS_WIN
    return 0;
#else
    rusage own{};
    ::getrusage(RUSAGE_SELF, &own);
    return (qint64(own.ru_utime.tv_sec) + own.ru_stime.tv_sec) * 1000000 + own.ru_utime.tv_usec + own.ru_stime.tv_usec;
#endif
}

// All the program took so far, as its words tell it.
qint32 processMs()
{
    return qint32(std::min<qint64>(cpuMicroseconds() / 1000, std::numeric_limits<qint32>::max()));
}

// The processor time this decode may take on top of what the program has
// used: SIGXCPU ends the program at the soft limit (whole seconds, so up to
// one more).
void limitProcessor(qint64 usedMicroseconds, int ms)
{
#ifdef Q_OS_WIN
    Q_UNUSED(usedMicroseconds);
    Q_UNUSED(ms);
#else
    rlimit processor{};
    ::getrlimit(RLIMIT_CPU, &processor);
    processor.rlim_cur = rlim_t(std::ceil((double(usedMicroseconds) + double(ms) * 1000) / 1e6)) + 1;
    if (processor.rlim_max != RLIM_INFINITY && processor.rlim_cur > processor.rlim_max)
        processor.rlim_cur = processor.rlim_max;
    ::setrlimit(RLIMIT_CPU, &processor);
#endif
}

// The decode's processor time to the microsecond (0: none): the limit above
// counts whole seconds from the program's start, so a fresh decoder's decode
// of one second got nearly two, and a page of costly images held the images
// behind it twice as long. SIGPROF ends the program as SIGXCPU does; the
// limit above stays behind it.
void timeProcessor(int ms)
{
#ifndef Q_OS_WIN
    if (ms > 0) {
        std::signal(SIGPROF, SIG_DFL);
        sigset_t profiling;
        sigemptyset(&profiling);
        sigaddset(&profiling, SIGPROF);
        sigprocmask(SIG_UNBLOCK, &profiling, nullptr);
    }
    itimerval timer{};
    timer.it_value.tv_sec = std::max(0, ms) / 1000;
    timer.it_value.tv_usec = std::max(0, ms) % 1000 * 1000;
    ::setitimer(ITIMER_PROF, &timer, nullptr);
#else
    Q_UNUSED(ms);
#endif
}

// The peak memory from now on (Linux keeps it per process: it is set back to
// what is resident now).
void startPeak()
{
#ifdef Q_OS_LINUX
    const int clear = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (clear >= 0) {
        static_cast<void>(::write(clear, "5", 1));
        ::close(clear);
    }
#endif
}

qint64 peakKiB()
{
#ifdef Q_OS_LINUX
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = status.readAll();
    const qsizetype at = text.indexOf("\nVmHWM:");
    return at < 0 ? 0 : text.mid(at + 8, text.indexOf('\n', at + 1) - at - 8).trimmed().split(' ').value(0).toLongLong();
#else
    return 0;
#endif
}

} // namespace

bool names(const Taken& taken, quint64 number)
{
    return QByteArrayView(taken.mark, 4) == QByteArrayView(Taken().mark, 4) && taken.number == number;
}

bool names(const Answer& answer, quint64 number)
{
    return QByteArrayView(answer.mark, 4) == QByteArrayView(Answer().mark, 4) && answer.number == number;
}

int cpuLimitMs(const Request& request, qint64 previousMicroseconds)
{
    const int most = std::max(1, request.cpuMs);
    if (request.sharedMs <= 0)
        return most;
    const qint64 left = qint64(request.sharedMs) - std::max<qint64>(0, previousMicroseconds) / 1000;
    return int(std::clamp<qint64>(left, std::clamp(request.floorMs, 1, most), most));
}

int serve(int input, int output, const Decode& decode, const Prepare& prepare)
{
    qint64 previousMicroseconds = 0;
    for (;;) {
        Request request;
        if (!readExactly(input, reinterpret_cast<char*>(&request), sizeof request))
            return 0;
        if (QByteArrayView(request.mark, 4) != QByteArrayView(Request().mark, 4) || request.width < 1
            || request.height < 1 || request.width > PanelImage::BoxSideLimit
            || request.height > PanelImage::BoxSideLimit || request.length < 0
            || request.length > ResourceFetcher::ByteLimit)
            return 2;
        const auto encoding = PanelImage::Encoding(request.encoding);
        if (encoding != PanelImage::Encoding::AsIs && encoding != PanelImage::Encoding::Deflate)
            return 2;
        QByteArray bytes(qsizetype(request.length), Qt::Uninitialized);
        if (!readExactly(input, bytes.data(), bytes.size()))
            return 2;
        Taken taken;
        taken.number = request.number;
        taken.processMs = processMs();
        if (!writeAll(output, reinterpret_cast<const char*>(&taken), sizeof taken))
            return 2;
        if (prepare)
            prepare(bytes, encoding);
        const int limitMs = cpuLimitMs(request, previousMicroseconds);
        startPeak();
        const qint64 before = cpuMicroseconds();
        limitProcessor(before, limitMs);
        timeProcessor(limitMs);
        const QByteArray frame = decode(bytes, QSize(request.width, request.height), encoding);
        timeProcessor(0);
        bytes = QByteArray();
        Answer answer;
        answer.number = request.number;
        answer.cpuMicroseconds = cpuMicroseconds() - before;
        answer.peakKiB = peakKiB();
        answer.processMs = processMs();
        previousMicroseconds = answer.cpuMicroseconds;
        if (!writeAll(output, reinterpret_cast<const char*>(&answer), sizeof answer)
            || !writeAll(output, frame.constData(), frame.size()))
            return 2;
    }
}

} // namespace DecoderService
