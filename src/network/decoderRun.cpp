#include "decoderRun.h"

#include "decoderPool.h"
#include "decoderService.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>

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
      m_box(box.boundedTo(QSize(PanelImage::BoxSideLimit, PanelImage::BoxSideLimit))),
      m_done(std::move(done))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { stop(PanelImage::Outcome::Stopped); });
    m_timer->start(limits.timeMs);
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
    if (m_process->state() == QProcess::NotRunning) {
        stop(PanelImage::Outcome::Unreadable);
        return;
    }
    DecoderService::Request request;
    request.width = m_box.width();
    request.height = m_box.height();
    request.cpuSeconds = limits.cpuSeconds;
    request.length = bytes.size();
    // Held by the process's channel until written (shared, not copied), and
    // let go as it is; written now as far as the pipe takes it rather than
    // on the next round of the event loop.
    m_process->write(reinterpret_cast<const char*>(&request), sizeof request);
    m_process->write(bytes);
    if (m_process->state() == QProcess::Running)
        m_process->waitForBytesWritten(0);
}

DecoderRun::~DecoderRun()
{
    if (m_process)
        DecoderPool::end(m_process, false);
}

qint64 DecoderRun::processId() const
{
    return m_process && m_done ? m_process->processId() : 0;
}

void DecoderRun::readAnswer()
{
    if (m_process)
        take(m_process->readAllStandardOutput());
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
    // Never more kept than the box holds: a decoder that says more is ended.
    if (m_output.size() > PanelImage::frameLimit(m_box) + UsageLength) {
        stop(PanelImage::Outcome::Unreadable);
        return;
    }
    if (m_frameLength < 0 && m_output.size() >= PanelImage::FrameHeader) {
        m_frameLength = PanelImage::frameLength(m_output);
        if (m_frameLength < 0) {
            stop(PanelImage::Outcome::Unreadable);
            return;
        }
    }
    if (m_frameLength >= 0 && m_output.size() >= m_frameLength + UsageLength)
        finish();
}

void DecoderRun::finish()
{
    // Past the end of its answer: out of form.
    if (m_output.size() > m_frameLength + UsageLength) {
        stop(PanelImage::Outcome::Unreadable);
        return;
    }
    DecoderService::Usage used;
    std::memcpy(&used, m_output.constData() + m_frameLength, UsageLength);
    m_cpuMicroseconds = used.cpuMicroseconds;
    m_peakKiB = used.peakKiB;
    m_output.truncate(m_frameLength);
    const std::optional<PanelImage::Decoded> decoded = PanelImage::unframe(m_output, m_box);
    const PanelImage::Outcome outcome = decoded ? decoded->outcome : PanelImage::Outcome::Unreadable;
    // A program that answered in form serves the next decode, but not after
    // bytes its readers failed on.
    if (outcome != PanelImage::Outcome::Unreadable && m_pool) {
        m_process->disconnect(this);
        m_pool->giveBack(m_process);
        m_process = nullptr;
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
    // Maybe in one of its own signals.
    if (m_process)
        DecoderPool::end(m_process, true);
    m_process = nullptr;
    // Later, as from the decoder: the caller may delete this run from there.
    if (Done done = std::exchange(m_done, {}))
        QTimer::singleShot(0, this, [done, decoded] { done(decoded); });
}
