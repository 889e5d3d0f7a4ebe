#include "decoderPool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTimer>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

// A killed program is reaped within this; SIGKILL cannot be refused. Its
// end is looked for again at this pace should it not be told.
constexpr int ReapMs = 1000;

// On the window's thread, as the runs.
QSet<QProcess*>& running()
{
    static QSet<QProcess*> processes;
    return processes;
}

} // namespace

DecoderPool* DecoderPool::of(QObject* owner, const QString& program)
{
    QObject* parent = owner ? owner : QCoreApplication::instance();
    if (parent) {
        for (DecoderPool* pool : parent->findChildren<DecoderPool*>(Qt::FindDirectChildrenOnly)) {
            if (pool->m_program == program)
                return pool;
        }
    }
    return new DecoderPool(program, parent);
}

DecoderPool::DecoderPool(const QString& program, QObject* parent) : QObject(parent), m_program(program) {}

DecoderPool::~DecoderPool()
{
    // Idle ones, those runs hold and those ended and not yet reaped: all
    // killed first, so that they end side by side, then reaped. One that
    // does not end is left as it is rather than destroyed while it runs
    // (it ends with this process).
    const QList<QProcess*> processes = findChildren<QProcess*>(Qt::FindDirectChildrenOnly);
    for (QProcess* process : processes) {
        running().remove(process);
        process->disconnect();
        if (process->state() != QProcess::NotRunning)
            process->kill();
    }
    // One wait for them all, not one each.
    const QDeadlineTimer deadline(ReapMs);
    for (QProcess* process : processes) {
        if (process->state() != QProcess::NotRunning)
            process->waitForFinished(int(deadline.remainingTime()));
        if (process->state() != QProcess::NotRunning)
            process->setParent(nullptr);
    }
}

void DecoderPool::end(QProcess* process)
{
    running().remove(process);
    process->disconnect();
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    process->kill();
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    auto* again = new QTimer(process);
    connect(again, &QTimer::timeout, process, [process] {
        // Reads its end without waiting for it (one killed while it started
        // ends without finished).
        if (process->state() != QProcess::NotRunning)
            process->waitForFinished(0);
        if (process->state() == QProcess::NotRunning)
            process->deleteLater();
    });
    again->start(ReapMs);
}

QList<qint64> DecoderPool::processes()
{
    QList<qint64> ids;
    for (const QProcess* process : std::as_const(running())) {
        if (process->processId() > 0)
            ids.append(process->processId());
    }
    return ids;
}

std::optional<qint64> DecoderPool::processorMicroseconds(const QProcess* process)
{
#ifdef Q_OS_LINUX
    if (process->state() != QProcess::Running || process->processId() <= 0)
        return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process->processId()));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // After the name in parentheses (which may hold either): the state, then
    // utime and stime as the 12th and 13th words, in clock ticks.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> words = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const long ticks = ::sysconf(_SC_CLK_TCK);
    bool userRead = false;
    bool systemRead = false;
    const qint64 user = words.value(11).toLongLong(&userRead);
    const qint64 system = words.value(12).toLongLong(&systemRead);
    if (!userRead || !systemRead || ticks <= 0)
        return std::nullopt;
    return (user + system) * 1000000 / ticks;
#else
    Q_UNUSED(process);
    return std::nullopt;
#endif
}

QProcess* DecoderPool::take(qint64 addressSpace)
{
    while (!m_idle.isEmpty()) {
        QProcess* process = m_idle.takeLast();
        process->disconnect(this);
        if (usable(process))
            return process;
        end(process);
    }
    return start(addressSpace);
}

bool DecoderPool::usable(QProcess* process)
{
    // One started ahead may still be starting: it has said nothing yet, and
    // what it is written waits.
    if (process->state() == QProcess::Starting)
        return true;
    if (process->state() != QProcess::Running)
        return false;
    // What it said, or its end, taken in now rather than on the next round
    // of the event loop: neither may reach the next run.
    process->waitForReadyRead(0);
    return process->state() == QProcess::Running && process->bytesAvailable() == 0;
}

QProcess* DecoderPool::start(qint64 addressSpace)
{
    auto* process = new QProcess(this);
    running().insert(process);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Its messages are not the window's: nothing it says there is read.
    process->setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
    const pid_t parentId = ::getpid();
    // In the child, after the fork and before the program runs: only calls
    // that are safe there.
    process->setChildProcessModifier([addressSpace, parentId] {
        if (addressSpace > 0) {
            const rlimit memory{rlim_t(addressSpace), rlim_t(addressSpace)};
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
#else
    Q_UNUSED(addressSpace);
#endif
    process->start(m_program, {QStringLiteral("--serve")});
    return process;
}

void DecoderPool::giveBack(QProcess* process)
{
    if (m_idle.size() >= KeptIdle || process->state() != QProcess::Running) {
        end(process);
        return;
    }
    keepIdle(process);
}

void DecoderPool::keepIdle(QProcess* process)
{
    // One that ends (or never starts) while idle is not handed out again,
    // nor one that speaks out of turn.
    const auto drop = [this, process] {
        m_idle.removeOne(process);
        end(process);
    };
    connect(process, &QProcess::finished, this, drop);
    connect(process, &QProcess::readyReadStandardOutput, this, drop);
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            m_idle.removeOne(process);
            end(process);
        }
    });
    m_idle.append(process);
}

void DecoderPool::startAhead(int count, qint64 addressSpace)
{
    // Running now, idle or held by a run.
    int alive = 0;
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly))
        alive += running().contains(process) && process->state() != QProcess::NotRunning;
    for (int i = alive; i < std::min(count, int(KeptIdle)); ++i)
        keepIdle(start(addressSpace));
}
