#include "decoderRun.h"

#include "decoderHost.h"
#include "decoderService.h"

#include <QDebug>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// The address-space limit does not hold a sanitizer's shadow memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool AddressSpaceLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool AddressSpaceLimited = false;
#else
constexpr bool AddressSpaceLimited = true;
#endif
#else
constexpr bool AddressSpaceLimited = true;
#endif

// Runs live on the window's thread, and so do these.
DecoderRun::Usage& totals()
{
    static DecoderRun::Usage usage;
    return usage;
}

#ifndef Q_OS_LINUX
// A killed process is reaped within this; it cannot refuse.
constexpr int ReapMs = 1000;
#endif

} // namespace

DecoderRun::DecoderRun(const QString& program, const QByteArray& bytes, QSize box, Limits limits, Done done,
                       QObject* parent)
    : QObject(parent),
      m_timer(new QTimer(this)),
      m_box(box.boundedTo(QSize(PanelImage::BoxSideLimit, PanelImage::BoxSideLimit))),
      m_done(std::move(done))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { stop(PanelImage::Outcome::Stopped); });
    m_timer->start(limits.timeMs);
    if (!AddressSpaceLimited)
        limits.addressSpace = 0;
    startProcess(program, bytes, limits);
}

DecoderRun::~DecoderRun()
{
#ifdef Q_OS_LINUX
    if (m_host && m_id)
        m_host->end(m_id);
#else
    if (m_process->state() != QProcess::NotRunning) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(ReapMs);
    }
#endif
    release();
}

qint64 DecoderRun::processId() const
{
    return m_ended ? 0 : m_processId;
}

DecoderRun::Usage DecoderRun::usage()
{
    return totals();
}

void DecoderRun::addUsage(qint64 cpuMicroseconds, qint64 peakKiB, bool decode)
{
    Usage& usage = totals();
    usage.decodes += decode ? 1 : 0;
    usage.cpuMicroseconds += cpuMicroseconds;
    usage.largestPeakKiB = std::max(usage.largestPeakKiB, peakKiB);
}

void DecoderRun::started(qint64 processId)
{
    m_processId = processId;
}

void DecoderRun::ended(bool crashed, int exitCode, qint64 cpuMicroseconds, qint64 peakKiB)
{
#ifdef Q_OS_LINUX
    m_id = 0;
#endif
    m_ended = true;
    m_crashed = crashed;
    m_exitCode = exitCode;
    m_cpuMicroseconds = cpuMicroseconds;
    m_peakKiB = peakKiB;
    // Never ran, or its program went: no answer will come.
    if (!crashed && exitCode < 0)
        m_outputEnded = true;
    finish();
}

#ifdef Q_OS_LINUX

void DecoderRun::startProcess(const QString& program, const QByteArray& bytes, Limits limits)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        answer({PanelImage::Outcome::Unreadable, {}, {}});
        return;
    }
    m_data = pair[0];
    ::fcntl(m_data, F_SETFL, ::fcntl(m_data, F_GETFL) | O_NONBLOCK);
    m_host = DecoderHost::of(parent(), program);
    m_id = m_host->start(this, pair[1], m_box, {limits.cpuSeconds, limits.addressSpace}, PanelImage::isVector(bytes));
    if (!m_id) {
        answer({PanelImage::Outcome::Unreadable, {}, {}});
        return;
    }
    m_bytes = bytes;
    m_readable = new QSocketNotifier(m_data, QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, &DecoderRun::readAnswer);
    m_writable = new QSocketNotifier(m_data, QSocketNotifier::Write, this);
    connect(m_writable, &QSocketNotifier::activated, this, &DecoderRun::writeBytes);
    writeBytes();
}

void DecoderRun::writeBytes()
{
    while (m_written < m_bytes.size()) {
        const qint64 sent
            = ::send(m_data, m_bytes.constData() + m_written, size_t(m_bytes.size() - m_written), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // The decode ended first: its end tells.
        if (sent <= 0)
            break;
        m_written += sent;
    }
    // The decoder has them all: none are kept here.
    m_bytes = QByteArray();
    m_writable->setEnabled(false);
    ::shutdown(m_data, SHUT_WR);
}

void DecoderRun::readAnswer()
{
    char chunk[64 * 1024];
    for (;;) {
        const qint64 received = ::recv(m_data, chunk, sizeof chunk, MSG_DONTWAIT);
        if (received > 0) {
            take(chunk, received);
            if (!m_done)
                return;
            continue;
        }
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        break;
    }
    m_readable->setEnabled(false);
    m_outputEnded = true;
    finish();
}

void DecoderRun::release()
{
    m_bytes = QByteArray();
    m_output = QByteArray();
    for (QSocketNotifier* notifier : {m_readable, m_writable}) {
        if (notifier) {
            // Maybe in its own signal.
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_readable = m_writable = nullptr;
    if (m_data >= 0)
        ::close(m_data);
    m_data = -1;
}

#else

void DecoderRun::startProcess(const QString& program, const QByteArray& bytes, Limits)
{
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // Its messages are not the window's: nothing it says is read.
    m_process->setStandardErrorFile(QProcess::nullDevice());
    connect(m_process, &QProcess::readyReadStandardOutput, this, &DecoderRun::readAnswer);
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        readAnswer();
        m_outputEnded = true;
        ended(status == QProcess::CrashExit, exitCode, 0, 0);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qWarning().noquote() << "[Images] The image decoder did not start:" << m_process->program();
            answer({PanelImage::Outcome::Unreadable, {}, {}});
        }
    });
    m_process->start(program, {QString::number(m_box.width()), QString::number(m_box.height())});
    m_processId = m_process->processId();
    // Let go as they are written.
    m_process->write(bytes);
    m_process->closeWriteChannel();
}

void DecoderRun::writeBytes() {}

void DecoderRun::readAnswer()
{
    const QByteArray chunk = m_process->readAllStandardOutput();
    if (!chunk.isEmpty())
        take(chunk.constData(), chunk.size());
}

void DecoderRun::release()
{
    m_bytes = QByteArray();
    m_output = QByteArray();
}

#endif

void DecoderRun::take(const char* bytes, qint64 length)
{
    if (!m_done || length <= 0)
        return;
    if (!m_decoding) {
        // The decoder's first word is that it has all the bytes.
        if (*bytes != DecoderService::BytesTaken) {
            stop(PanelImage::Outcome::Unreadable);
            return;
        }
        m_decoding = true;
        ++bytes;
        --length;
    }
    m_output.append(bytes, qsizetype(length));
    // Never more kept than the box holds: a decoder that says more is ended.
    if (m_output.size() > PanelImage::frameLimit(m_box))
        stop(PanelImage::Outcome::Unreadable);
}

void DecoderRun::finish()
{
    if (!m_ended || !m_outputEnded || !m_done)
        return;
    if (m_crashed) {
        // Past its processor time or memory (or broken by its bytes).
        answer({PanelImage::Outcome::Stopped, {}, {}});
        return;
    }
    const std::optional<PanelImage::Decoded> decoded
        = m_exitCode == 0 ? PanelImage::unframe(m_output, m_box) : std::nullopt;
    answer(decoded.value_or(PanelImage::Decoded{PanelImage::Outcome::Unreadable, {}, {}}));
}

void DecoderRun::stop(PanelImage::Outcome outcome)
{
    if (!m_done)
        return;
#ifdef Q_OS_LINUX
    if (m_host && m_id)
        m_host->end(m_id);
    m_id = 0;
#else
    m_process->disconnect(this);
    m_process->kill();
#endif
    answer({outcome, {}, {}});
}

void DecoderRun::answer(const PanelImage::Decoded& decoded)
{
    m_timer->stop();
    release();
    // Later, as from the decoder: the caller may delete this run from there.
    if (Done done = std::exchange(m_done, {}))
        QTimer::singleShot(0, this, [done, decoded] { done(decoded); });
}
