#include "decoderRun.h"

#include <QDebug>
#include <QProcess>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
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

// A killed child is reaped within this; SIGKILL cannot be refused.
constexpr int ReapMs = 1000;

} // namespace

DecoderRun::DecoderRun(const QString& program, const QByteArray& bytes, QSize box, Limits limits, Done done,
                       QObject* parent)
    : QObject(parent),
      m_process(new QProcess(this)),
      m_timer(new QTimer(this)),
      m_box(box.boundedTo(QSize(PanelImage::BoxSideLimit, PanelImage::BoxSideLimit))),
      m_done(std::move(done))
{
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // Its messages are not the window's: nothing it says is read.
    m_process->setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
    const pid_t parentId = ::getpid();
    // In the child, after the fork and before the program runs: only calls
    // that are safe there.
    m_process->setChildProcessModifier([limits, parentId] {
        const rlim_t cpu = rlim_t(limits.cpuSeconds);
        // SIGXCPU at the limit, SIGKILL a second later.
        const rlimit processor{cpu, cpu + 1};
        ::setrlimit(RLIMIT_CPU, &processor);
        if (AddressSpaceLimited) {
            const rlimit memory{rlim_t(limits.addressSpace), rlim_t(limits.addressSpace)};
            ::setrlimit(RLIMIT_AS, &memory);
        }
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
#ifdef Q_OS_LINUX
        // Ends with this process, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parentId)
            ::_exit(1);
#endif
    });
#endif
    connect(m_process, &QProcess::readyReadStandardOutput, this, &DecoderRun::received);
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        ended(status == QProcess::CrashExit, exitCode);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qWarning().noquote() << "[Images] The image decoder did not start:" << m_process->program();
            answer({PanelImage::Outcome::Unreadable, {}, {}});
        }
    });
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_process->disconnect(this);
        m_process->kill();
        answer({PanelImage::Outcome::Stopped, {}, {}});
    });
    m_timer->start(limits.timeMs);
    m_process->start(program, {QString::number(m_box.width()), QString::number(m_box.height())});
    m_process->write(bytes);
    m_process->closeWriteChannel();
}

DecoderRun::~DecoderRun()
{
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(ReapMs);
    }
}

qint64 DecoderRun::processId() const
{
    return m_process->processId();
}

void DecoderRun::received()
{
    m_output += m_process->readAllStandardOutput();
    // Never more kept than the box holds: a child that says more is ended.
    if (m_output.size() > PanelImage::frameLimit(m_box)) {
        m_output.clear();
        m_process->disconnect(this);
        m_process->kill();
        answer({PanelImage::Outcome::Unreadable, {}, {}});
    }
}

void DecoderRun::ended(bool crashed, int exitCode)
{
    received();
    if (!m_done)
        return;
    if (crashed) {
        // Past its processor time or memory (or broken by its bytes).
        answer({PanelImage::Outcome::Stopped, {}, {}});
        return;
    }
    const std::optional<PanelImage::Decoded> decoded
        = exitCode == 0 ? PanelImage::unframe(m_output, m_box) : std::nullopt;
    answer(decoded.value_or(PanelImage::Decoded{PanelImage::Outcome::Unreadable, {}, {}}));
}

void DecoderRun::answer(const PanelImage::Decoded& decoded)
{
    m_timer->stop();
    m_output.clear();
    // Later, as from the child: the caller may delete this run from there.
    if (Done done = std::exchange(m_done, {}))
        QTimer::singleShot(0, this, [done, decoded] { done(decoded); });
}
