/*
 * Helpers for programs that measure other programs: they start a virtual display, make a throwaway
 * home, talk to a child over its standard streams, and read memory and processor time from /proc.
 * The name of a started display goes into Home::environment(), whose result is the environment to
 * start the child with. ask() rests on waitForLine(), which also reads the display number. Many
 * failures come back as values, an empty string, false or -1, so callers must test for them.
 */
#include "benchKit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace BenchKit {

VirtualDisplay::VirtualDisplay() = default;

VirtualDisplay::~VirtualDisplay()
{
    endProcess(m_process);
}

bool VirtualDisplay::start()
{
    // Xvfb tells of every display number it finds taken.
    m_process.setStandardErrorFile(QProcess::nullDevice());
    // With -displayfd 1 Xvfb picks a free display number itself and prints it on its standard
    // output, so "7" read below gives the name ":7".
    m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1280x900x24"),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    const QString number = waitForLine(m_process, QRegularExpression(QStringLiteral("^(\\d+)$")), 10000);
    if (number.isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start (Debian package xvfb)\n");
        return false;
    }
    m_name = QLatin1Char(':') + number;
    return true;
}

Home::Home() : m_dir(std::make_unique<QTemporaryDir>())
{
    for (const char* folder : {"config", "data", "cache", "runtime"})
        QDir(m_dir->path()).mkdir(QLatin1String(folder));
    // The XDG rules want the runtime folder open to its owner alone, mode 0700.
    QFile::setPermissions(m_dir->filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

Home::~Home() = default;

QString Home::path() const
{
    return m_dir->path();
}

void Home::keep()
{
    m_dir->setAutoRemove(false);
}

QProcessEnvironment Home::environment(const QString& display) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_dir->path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir->filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->filePath(QStringLiteral("runtime")));
    // Names a socket that this class does not create. The environment starts as a copy of the
    // caller's, whose bus the child would otherwise reach.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + m_dir->filePath(QStringLiteral("runtime/none")));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

QString freeLocalUrl()
{
    // No port is given, so the system picks a free one; the probe closes on return and releases
    // it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
}

void endProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000))
        process.kill();
    process.waitForFinished(3000);
}

// One deadline covers the whole wait, however many lines come. Complete lines already buffered are
// tried before the clock is looked at, and lines that do not match are consumed and lost to later
// calls. A pattern without a group gives the whole match. The wait also ends early when the child
// exits.
QString waitForLine(QProcess& process, const QRegularExpression& pattern, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            const QRegularExpressionMatch match = pattern.match(line);
            if (match.hasMatch())
                return match.captured(match.lastCapturedIndex() >= 1 ? 1 : 0);
        }
        if (deadline.hasExpired() || !process.waitForReadyRead(int(deadline.remainingTime())))
            return {};
    }
}

QString ask(QProcess& window, const QString& command, int timeoutMs)
{
    window.write(command.toUtf8() + '\n');
    window.waitForBytesWritten(timeoutMs);
    // Takes the next line that is not blank as the reply, so earlier output must have been read
    // before asking.
    static const QRegularExpression anyLine(QStringLiteral("^(.+)$"));
    return waitForLine(window, anyLine, timeoutMs);
}

namespace {

QByteArray procFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

double residentMiB(qint64 pid)
{
    static const QRegularExpression rss(QStringLiteral("^VmRSS:\\s+(\\d+) kB"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = rss.match(QString::fromLatin1(procFile(pid, "status")));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : -1;
}

double peakMemoryMiB()
{
    static const QRegularExpression peak(QStringLiteral("^VmHWM:\\s+(\\d+) kB"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = peak.match(QString::fromLatin1(procFile(QCoreApplication::applicationPid(), "status")));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : -1;
}

double cpuSeconds(qint64 pid)
{
    // The fields after the command, which is in parentheses and may hold
    // spaces: state is the 3rd field, utime the 14th and stime the 15th.
    const QByteArray stat = procFile(pid, "stat");
    // The last parenthesis, since the command may hold some itself. Past it and a space, field n
    // sits at index n - 3: utime at 11, stime at 12. With 100 ticks a second, 250 + 50 ticks make
    // 3 s.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    // {1, 2, 3, 4} has middle 2 and gives the mean of 2 and 3, so 2.5; {1, 3, 5} gives 3.
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int tickMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    check.start(tickMs);
    // Asked first, so a condition that already holds returns without entering the loop. It is
    // asked again at the end, so it must bear repeated calls; one that stays false simply runs the
    // loop for about timeoutMs.
    if (!condition())
        loop.exec();
    return condition();
}

} // namespace BenchKit
