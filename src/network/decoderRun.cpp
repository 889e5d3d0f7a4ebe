#include "decoderRun.h"

#include "decoderPool.h"
#include "decoderService.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstring>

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

constexpr qsizetype UsageLength = sizeof(DecoderService::Usage);

DecoderRun::InProcess& benchDecode()
{
    static DecoderRun::InProcess decode;
    return decode;
}

} // namespace

void DecoderRun::decodeInProcessForBenches(InProcess decode)
{
    benchDecode() = std::move(decode);
}

void DecoderRun::startAhead(const QString& program, QObject* owner, int count, qint64 addressSpace)
{
    if (!benchDecode())
        DecoderPool::of(owner, program)->startAhead(count, AddressSpaceLimited ? addressSpace : 0);
}

DecoderRun::DecoderRun(const QString& program, const QByteArray& bytes, QSize box, Limits limits, Done done,
                       QObject* parent)
    : QObject(parent),
      m_timer(new QTimer(this)),
      m_timeMs(limits.timeMs),
      m_box(box.boundedTo(QSize(PanelImage::BoxSideLimit, PanelImage::BoxSideLimit))),
      m_done(std::move(done))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { stop(PanelImage::Outcome::Stopped); });
    m_timer->start(m_timeMs);
    if (benchDecode()) {
        // Answered on the window's thread, unless the run is gone by then.
        QThreadPool::globalInstance()->start([run = QPointer<DecoderRun>(this), bytes, box = m_box] {
            const PanelImage::Decoded decoded = benchDecode()(bytes, box);
            QCoreApplication* application = QCoreApplication::instance();
            if (!application)
                return;
            QMetaObject::invokeMethod(
                application,
                [run, decoded] {
                    if (run)
                        run->answer(decoded);
                },
                Qt::QueuedConnection);
        });
        return;
    }
    m_pool = DecoderPool::of(parent, program);
    m_process = m_pool->take(AddressSpaceLimited ? limits.addressSpace : 0);
    listen();
    if (m_process->state() == QProcess::NotRunning) {
        stop(PanelImage::Outcome::Unreadable);
        return;
    }
    write(bytes, limits.cpuSeconds);
}

DecoderRun::DecoderRun(DecoderRun* ahead, const QByteArray& bytes, QSize box, Limits limits, Done done,
                       QObject* parent)
    : QObject(parent),
      m_timer(new QTimer(this)),
      m_timeMs(limits.timeMs),
      m_box(box.boundedTo(QSize(PanelImage::BoxSideLimit, PanelImage::BoxSideLimit))),
      m_done(std::move(done)),
      m_pool(ahead->m_pool),
      m_ahead(ahead),
      m_bytes(bytes)
{
    Q_ASSERT(ahead->canBeFollowed());
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { stop(PanelImage::Outcome::Stopped); });
    ahead->m_next = this;
    // Behind the bytes of the run ahead, in the same program.
    m_process = ahead->m_process;
    write(bytes, limits.cpuSeconds);
    m_process = nullptr;
}

void DecoderRun::listen()
{
    connect(m_process, &QProcess::readyReadStandardOutput, this, &DecoderRun::readAnswer);
    connect(m_process, &QProcess::finished, this, [this](int, QProcess::ExitStatus status) {
        readAnswer();
        // Past its processor time or memory (or broken by its bytes), or
        // gone out of turn.
        stop(status == QProcess::CrashExit ? PanelImage::Outcome::Stopped : PanelImage::Outcome::Unreadable);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qWarning().noquote() << "[Images] The image decoder did not start:" << m_process->program();
            stop(PanelImage::Outcome::Unreadable);
        }
    });
}

void DecoderRun::write(const QByteArray& bytes, int cpuSeconds)
{
    DecoderService::Request request;
    request.width = m_box.width();
    request.height = m_box.height();
    request.cpuSeconds = cpuSeconds;
    request.length = bytes.size();
    // Held by the process's channel until written (shared, not copied), and
    // let go as it is; written now as far as the pipe takes it rather than
    // on the next round of the event loop.
    m_process->write(reinterpret_cast<const char*>(&request), sizeof request);
    m_process->write(bytes);
    if (m_process->state() == QProcess::Running)
        m_process->waitForBytesWritten(0);
}

bool DecoderRun::canBeFollowed() const
{
    return m_process && m_done && !m_next && !m_nextWent && m_process->state() != QProcess::NotRunning;
}

void DecoderRun::takeTurn(QProcess* process)
{
    m_ahead = nullptr;
    m_bytes = QByteArray();
    m_process = process;
    m_timer->start(m_timeMs);
    listen();
    // Its answer may be in already, and the program may have ended since
    // (the run ahead saw it end).
    readAnswer();
    if (m_done && m_process && m_process->state() == QProcess::NotRunning)
        stop(m_process->exitStatus() == QProcess::CrashExit ? PanelImage::Outcome::Stopped
                                                            : PanelImage::Outcome::Unreadable);
}

void DecoderRun::loseTurn()
{
    if (!m_ahead)
        return;
    m_ahead = nullptr;
    m_done = {};
    // Later: the caller may delete this run from there.
    QTimer::singleShot(0, this, [this, bytes = std::exchange(m_bytes, {})] { emit turnLost(bytes); });
}

DecoderRun::~DecoderRun()
{
    if (DecoderRun* ahead = m_ahead.data()) {
        ahead->m_next = nullptr;
        ahead->m_nextWent = true;
    }
    if (m_process) {
        QProcess* process = std::exchange(m_process, nullptr);
        if (m_next)
            m_next->loseTurn();
        DecoderPool::end(process, false);
    }
}

qint64 DecoderRun::processId() const
{
    return m_process && m_done ? m_process->processId() : 0;
}

// What of the answer is still to come: the run reads no further, so that
// what follows stays for the run behind.
qint64 DecoderRun::wanted() const
{
    if (!m_decoding)
        return 1;
    if (m_frameLength < 0)
        return PanelImage::FrameHeader - m_output.size();
    return m_frameLength + UsageLength - m_output.size();
}

void DecoderRun::readAnswer()
{
    while (m_process && m_done && m_process->bytesAvailable() > 0) {
        if (m_frameLength < 0) {
            const QByteArray chunk = m_process->read(wanted());
            if (chunk.isEmpty())
                break;
            take(chunk);
            continue;
        }
        // The frame's pixels straight into their place, not through a copy.
        const qsizetype at = m_output.size();
        m_output.resize(at + std::min(wanted(), m_process->bytesAvailable()));
        const qint64 read = m_process->read(m_output.data() + at, m_output.size() - at);
        m_output.resize(at + std::max<qint64>(0, read));
        if (read <= 0)
            break;
        if (m_output.size() >= m_frameLength + UsageLength)
            finish();
    }
}

void DecoderRun::take(QByteArrayView chunk)
{
    if (!m_done || chunk.isEmpty())
        return;
    if (!m_decoding) {
        // The decoder's first word is that it has all the bytes.
        if (chunk.front() != DecoderService::BytesTaken) {
            stop(PanelImage::Outcome::Unreadable);
            return;
        }
        m_decoding = true;
        chunk = chunk.sliced(1);
    }
    m_output += chunk;
    if (m_frameLength < 0 && m_output.size() >= PanelImage::FrameHeader) {
        m_frameLength = PanelImage::frameLength(m_output);
        // Never more kept than the box holds: a decoder that says more is
        // ended.
        if (m_frameLength < 0 || m_frameLength > PanelImage::frameLimit(m_box)) {
            stop(PanelImage::Outcome::Unreadable);
            return;
        }
        // The pixels are read straight into it (readAnswer).
        m_output.reserve(m_frameLength + UsageLength);
    }
}

void DecoderRun::finish()
{
    DecoderService::Usage used;
    std::memcpy(&used, m_output.constData() + m_frameLength, UsageLength);
    m_cpuMicroseconds = used.cpuMicroseconds;
    m_peakKiB = used.peakKiB;
    m_output.truncate(m_frameLength);
    const std::optional<PanelImage::Decoded> decoded = PanelImage::unframe(m_output, m_box);
    const PanelImage::Outcome outcome = decoded ? decoded->outcome : PanelImage::Outcome::Unreadable;
    // A program that answered in form serves the next decode (the run
    // behind, or another), but not after bytes its readers failed on, nor
    // when it says more than the answer while nobody follows.
    const bool inForm = outcome != PanelImage::Outcome::Unreadable
                        && (m_next || m_process->bytesAvailable() == 0) && !m_nextWent;
    if (inForm && m_pool) {
        QProcess* process = std::exchange(m_process, nullptr);
        process->disconnect(this);
        if (DecoderRun* next = m_next.data())
            next->takeTurn(process);
        else
            m_pool->giveBack(process);
    }
    answer(decoded.value_or(PanelImage::Decoded{PanelImage::Outcome::Unreadable, {}, {}}));
}

void DecoderRun::stop(PanelImage::Outcome outcome)
{
    if (!m_done)
        return;
    answer({outcome, {}, {}});
}

void DecoderRun::answer(const PanelImage::Decoded& decoded)
{
    m_timer->stop();
    m_output = QByteArray();
    letGo();
    // Later, as from the decoder: the caller may delete this run from there.
    if (Done done = std::exchange(m_done, {}))
        QTimer::singleShot(0, this, [done, decoded] { done(decoded); });
}

void DecoderRun::letGo()
{
    // Maybe in one of its own signals.
    if (m_process) {
        if (m_next)
            m_next->loseTurn();
        DecoderPool::end(std::exchange(m_process, nullptr), true);
    }
    m_next = nullptr;
}
