#include "decoderRun.h"

#include "decoderPool.h"
#include "decoderService.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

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

DecoderRun::InProcess& benchDecode()
{
    static DecoderRun::InProcess decode;
    return decode;
}

// Each request's own number, in the whole process.
quint64 nextNumber()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

// What of a program's processor time has been charged to the runs it served
// (absent: none yet, it is as it started).
constexpr char ChargedProperty[] = "nuvrelChargedMicroseconds";

// What the last program started told it took before its first decode, for
// a start whose program never told (one ended first) where its time cannot
// be read: none before any told.
qint64& lastStartMicroseconds()
{
    static qint64 last = 0;
    return last;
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
    : DecoderRun(program, bytes, PanelImage::Encoding::AsIs, box, limits, std::move(done), parent)
{
}

DecoderRun::DecoderRun(DecoderRun* ahead, const QByteArray& bytes, QSize box, Limits limits, Done done,
                       QObject* parent)
    : DecoderRun(ahead, bytes, PanelImage::Encoding::AsIs, box, limits, std::move(done), parent)
{
}

DecoderRun::DecoderRun(const QString& program, const QByteArray& bytes, PanelImage::Encoding encoding, QSize box,
                       Limits limits, Done done, QObject* parent)
    : QObject(parent),
      m_timer(new QTimer(this)),
      m_timeMs(limits.timeMs),
      m_addressSpace(AddressSpaceLimited ? limits.addressSpace : 0),
      m_box(box.boundedTo(QSize(PanelImage::BoxSideLimit, PanelImage::BoxSideLimit))),
      m_done(std::move(done)),
      m_bytes(bytes)
{
    m_request.width = m_box.width();
    m_request.height = m_box.height();
    m_request.cpuMs = limits.cpuMs;
    m_request.encoding = qint32(encoding);
    m_request.length = bytes.size();
    m_cpuLimitMs = DecoderService::cpuLimitMs(m_request, 0);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { stop(PanelImage::Outcome::Stopped); });
    m_timer->start(m_timeMs);
    if (benchDecode()) {
        // Answered on the window's thread, unless the run is gone by then.
        QThreadPool::globalInstance()->start([run = QPointer<DecoderRun>(this), bytes, box = m_box, encoding] {
            const PanelImage::Decoded decoded = benchDecode()(bytes, box, encoding);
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
    m_process = m_pool->take(m_addressSpace);
    listen();
    if (m_process->state() == QProcess::NotRunning) {
        lost(PanelImage::Outcome::Unreadable);
        return;
    }
    write();
}

DecoderRun::DecoderRun(DecoderRun* ahead, const QByteArray& bytes, PanelImage::Encoding encoding, QSize box,
                       Limits limits, Done done, QObject* parent)
    : QObject(parent),
      m_timer(new QTimer(this)),
      m_timeMs(limits.timeMs),
      m_addressSpace(ahead->m_addressSpace),
      m_box(box.boundedTo(QSize(PanelImage::BoxSideLimit, PanelImage::BoxSideLimit))),
      m_done(std::move(done)),
      m_pool(ahead->m_pool),
      m_ahead(ahead),
      m_bytes(bytes)
{
    Q_ASSERT(ahead->canBeFollowed());
    m_request.width = m_box.width();
    m_request.height = m_box.height();
    m_request.cpuMs = limits.cpuMs;
    m_request.encoding = qint32(encoding);
    if (limits.sharedFloorMs > 0) {
        m_sharedExtraMs = std::max(0, limits.sharedExtraMs);
        m_request.sharedMs = int(std::min<qint64>(std::numeric_limits<int>::max(),
                                                  ahead->m_cpuLimitMs + m_sharedExtraMs));
        m_request.floorMs = limits.sharedFloorMs;
    }
    m_request.length = bytes.size();
    m_cpuLimitMs = DecoderService::cpuLimitMs(m_request, 0);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { stop(PanelImage::Outcome::Stopped); });
    ahead->m_next = this;
    // Behind the bytes of the run ahead, in the same program.
    m_process = ahead->m_process;
    write();
    m_process = nullptr;
}

void DecoderRun::listen()
{
    connect(m_process, &QProcess::readyReadStandardOutput, this, &DecoderRun::readAnswer);
    connect(m_process, &QProcess::finished, this, [this](int, QProcess::ExitStatus status) {
        readAnswer();
        // Past its processor time or memory (or broken by its bytes), or
        // gone out of turn.
        lost(status == QProcess::CrashExit ? PanelImage::Outcome::Stopped : PanelImage::Outcome::Unreadable);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qWarning().noquote() << "[Images] The image decoder did not start:" << m_process->program();
            lost(PanelImage::Outcome::Unreadable);
        }
    });
}

void DecoderRun::write()
{
    m_request.number = nextNumber();
    // Held by the process's channel until written (shared, not copied), and
    // let go as it is; written now as far as the pipe takes it rather than
    // on the next round of the event loop.
    m_process->write(reinterpret_cast<const char*>(&m_request), sizeof m_request);
    m_process->write(m_bytes);
    if (m_process->state() == QProcess::Running)
        m_process->waitForBytesWritten(0);
}

bool DecoderRun::canBeFollowed() const
{
    return m_process && m_done && !m_next && !m_nextWent && m_process->state() != QProcess::NotRunning;
}

qint64 DecoderRun::cpuReservedMs() const
{
    // Answered, it holds what it will be charged until the door charges it
    // (a turn later); one that lost its turn took nothing.
    if (!m_done)
        return (cpuChargedMicroseconds() + 999) / 1000;
    if (waiting() && m_request.sharedMs > 0)
        return m_sharedExtraMs;
    return m_cpuLimitMs;
}

qint64 DecoderRun::cpuChargedMicroseconds() const
{
    if (m_answered)
        return std::clamp<qint64>(m_cpuMicroseconds, 0, m_cpuLimitMs * 1000) + m_startMicroseconds;
    return (decoding() ? m_cpuLimitMs * 1000 : 0) + m_startMicroseconds;
}

void DecoderRun::takeTurn(QProcess* process, qint64 previousMicroseconds)
{
    m_ahead = nullptr;
    m_process = process;
    // As the program holds it: what the run ahead left of a share.
    m_cpuLimitMs = DecoderService::cpuLimitMs(m_request, previousMicroseconds);
    m_timer->start(m_timeMs);
    listen();
    // Its answer may be in already, and the program may have ended since
    // (the run ahead saw it end).
    readAnswer();
    if (m_done && m_process && m_process->state() == QProcess::NotRunning)
        lost(m_process->exitStatus() == QProcess::CrashExit ? PanelImage::Outcome::Stopped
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
    letGo();
}

qint64 DecoderRun::processId() const
{
    return m_process && m_done ? m_process->processId() : 0;
}

// What of the answer is still to come: the run reads no further, so that
// what follows stays for the run behind.
qint64 DecoderRun::wanted() const
{
    switch (m_stage) {
    case Stage::Taken:
        return qint64(sizeof(DecoderService::Taken)) - m_output.size();
    case Stage::Answer:
        return qint64(sizeof(DecoderService::Answer)) + PanelImage::FrameHeader - m_output.size();
    case Stage::Pixels:
        break;
    }
    return m_frameLength - m_output.size();
}

void DecoderRun::readAnswer()
{
    while (m_process && m_done && m_process->bytesAvailable() > 0) {
        if (m_stage != Stage::Pixels) {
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
        if (m_output.size() >= m_frameLength)
            finish();
    }
}

void DecoderRun::take(QByteArrayView chunk)
{
    m_output += chunk;
    if (wanted() > 0)
        return;
    if (m_stage == Stage::Taken) {
        DecoderService::Taken taken;
        std::memcpy(&taken, m_output.constData(), sizeof taken);
        m_output.clear();
        if (!DecoderService::names(taken, m_request.number)) {
            lost(PanelImage::Outcome::Unreadable);
            return;
        }
        // Its start is known now, whatever becomes of the decode.
        chargeProgram(taken.processMs, 0);
        // The program has them now.
        m_bytes = QByteArray();
        m_stage = Stage::Answer;
        return;
    }
    DecoderService::Answer answer;
    std::memcpy(&answer, m_output.constData(), sizeof answer);
    // Never more kept than the box holds, nor another run's answer: a
    // decoder that says either is ended.
    m_frameLength = PanelImage::frameLength(QByteArrayView(m_output).sliced(sizeof answer), m_box);
    if (!DecoderService::names(answer, m_request.number) || m_frameLength < 0) {
        stop(PanelImage::Outcome::Unreadable);
        return;
    }
    m_cpuMicroseconds = answer.cpuMicroseconds;
    m_peakKiB = answer.peakKiB;
    m_processMs = answer.processMs;
    m_output.remove(0, sizeof answer);
    m_stage = Stage::Pixels;
    if (m_output.size() >= m_frameLength) {
        finish();
        return;
    }
    // The pixels are read straight into it (readAnswer).
    m_output.reserve(m_frameLength);
}

void DecoderRun::chargeProgram(qint64 processMs, qint64 decodeMicroseconds)
{
    // What the program took besides the decodes charged so far (its start,
    // its readers' setup) is this run's: its decode made it happen.
    const QVariant charged = m_process->property(ChargedProperty);
    if (processMs > 0) {
        const qint64 told = processMs * 1000;
        const qint64 besides = std::max<qint64>(0, told - charged.toLongLong() - decodeMicroseconds);
        m_startMicroseconds += besides;
        if (!charged.isValid())
            lastStartMicroseconds() = besides;
        m_process->setProperty(ChargedProperty, std::max(told, charged.toLongLong()));
    } else if (!charged.isValid()) {
        m_process->setProperty(ChargedProperty, qint64(0));
    }
}

void DecoderRun::finish()
{
    m_answered = true;
    chargeProgram(m_processMs, m_cpuMicroseconds);
    const std::optional<PanelImage::Decoded> decoded = PanelImage::unframe(m_output, m_box);
    const PanelImage::Outcome outcome = decoded ? decoded->outcome : PanelImage::Outcome::Unreadable;
    // Its readers could not read the bytes, as the program answered in form.
    m_endedByItsBytes = decoded && outcome == PanelImage::Outcome::Unreadable;
    // A program that answered in form serves the next decode (the run
    // behind, or another), but not after bytes its readers failed on, nor
    // when it says more than the answer while nobody follows.
    const bool inForm = outcome != PanelImage::Outcome::Unreadable
                        && (m_next || m_process->bytesAvailable() == 0) && !m_nextWent;
    if (inForm && m_pool) {
        QProcess* process = std::exchange(m_process, nullptr);
        process->disconnect(this);
        if (DecoderRun* next = m_next.data())
            next->takeTurn(process, m_cpuMicroseconds);
        else
            m_pool->giveBack(process);
    }
    answer(decoded.value_or(PanelImage::Decoded{PanelImage::Outcome::Unreadable, {}, {}}));
}

void DecoderRun::lost(PanelImage::Outcome outcome)
{
    if (!m_done)
        return;
    if (decoding() || m_triesLeft <= 0 || !m_pool) {
        // Ended by a signal once it had the bytes: its processor time or
        // memory (SIGXCPU, SIGPROF, an allocation that failed), or its
        // readers broken by them. The window's own ends come after the run
        // let it go.
        m_endedByItsBytes = decoding() && outcome == PanelImage::Outcome::Stopped;
        stop(outcome);
        return;
    }
    --m_triesLeft;
    letGo();
    m_output.clear();
    // A program of its own, no longer a share of another's.
    m_request.cpuMs = int(m_cpuLimitMs);
    m_request.sharedMs = 0;
    m_request.floorMs = 0;
    m_process = m_pool->take(m_addressSpace);
    listen();
    m_timer->start(m_timeMs);
    if (m_process->state() == QProcess::NotRunning) {
        stop(PanelImage::Outcome::Unreadable);
        return;
    }
    write();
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
    m_bytes = QByteArray();
    letGo();
    // Later, as from the decoder: the caller may delete this run from there.
    if (Done done = std::exchange(m_done, {}))
        QTimer::singleShot(0, this, [done, decoded] { done(decoded); });
}

void DecoderRun::letGo()
{
    // Maybe in one of its own signals.
    if (m_process) {
        // Started for this run and ended before it told what its start took:
        // what it took so far, read before it is ended.
        if (m_done && !m_process->property(ChargedProperty).isValid())
            m_startMicroseconds += DecoderPool::processorMicroseconds(m_process).value_or(lastStartMicroseconds());
        if (m_next)
            m_next->loseTurn();
        DecoderPool::end(std::exchange(m_process, nullptr));
    }
    m_next = nullptr;
}
