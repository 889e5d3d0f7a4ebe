// Start-up of the app beside an empty Qt Quick window of the same size (the
// yardstick, bench_emptywindow): each started alone on a virtual display of
// its own (Xvfb) in a fresh home, taking turns, after one unmeasured start
// of each. For every start: the time until its first frame is drawn (the
// scene graph's own timing line) and its resident memory 5 s after the start.
// The yardstick's window takes the size of the app's, read from the display
// during the unmeasured start. The app runs against the local panel
// stand-in, signed out. Prints each start, the medians and the app's ratio
// to the yardstick.
//   bench_startup [--rounds N] [--warm]
// --warm: each program keeps one home for all its starts, so the measured
// ones find what the unmeasured start left (shader caches, settings, the
// database): a returning user's start rather than the first after install.
// Needs Xvfb (Debian package xvfb) and xwininfo (x11-utils) to read the size
// of the app's window.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int MemoryAfterMs = 5000;
constexpr int DefaultRounds = 5;
// The scene graph's timing lines; the first frame drawn is the first the GUI
// thread sees done: "Frame prepared" of the threaded render loop (the one
// before it may be a skipped one), the frame line of the basic loop, the
// frame line of the software scene graph's loop.
constexpr char FrameLogRules[] = "qt.scenegraph.time.renderloop.debug=true";
const QRegularExpression FrameDone(QStringLiteral(
    "Frame prepared|\\[gui thread\\] syncAndRender: frame rendered|Frame rendered with 'software' renderloop"));

struct Sample
{
    qint64 firstFrameMs = -1;
    double memoryMiB = -1;
};

// Resident memory of a process, from /proc.
double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression rss(QStringLiteral("^VmRSS:\\s+(\\d+) kB"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : -1;
}

// Asked to end, then made to: a QProcess waits for a killed child itself.
void endProcess(QProcess& process)
{
    process.terminate();
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(3000))
        process.kill();
}

// A line a child prints, within the time; empty when none comes.
QString waitForLine(QProcess& process, const QRegularExpression& pattern, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray seen;
    while (clock.elapsed() < timeoutMs) {
        if (!process.waitForReadyRead(int(timeoutMs - clock.elapsed())))
            break;
        seen += process.readAll();
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(seen));
        if (match.hasMatch())
            return match.captured(1);
    }
    return {};
}

// The size of the window of that title on the display, from xwininfo.
std::optional<QSize> windowSize(const QString& display, const QString& title)
{
    QProcess query;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    query.setProcessEnvironment(environment);
    query.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!query.waitForFinished(5000))
        return std::nullopt;
    const QRegularExpression line(QStringLiteral("\"%1\":.*\\s(\\d+)x(\\d+)\\+")
                                      .arg(QRegularExpression::escape(title)));
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(query.readAllStandardOutput()));
    if (!match.hasMatch())
        return std::nullopt;
    return QSize(match.captured(1).toInt(), match.captured(2).toInt());
}

class Bench
{
public:
    explicit Bench(bool warm) : m_warm(warm) {}

    bool setUp()
    {
        m_xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                              QStringLiteral("0"), QStringLiteral("1280x900x24"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        const QString number = waitForLine(m_xvfb, QRegularExpression(QStringLiteral("^(\\d+)\\n")), 10000);
        if (number.isEmpty()) {
            std::fprintf(stderr, "bench_startup: Xvfb did not start (Debian package xvfb)\n");
            return false;
        }
        m_display = QLatin1Char(':') + number;

        m_panel.setProcessChannelMode(QProcess::MergedChannels);
        m_panel.start(QStringLiteral(BENCH_DEVPANEL), {QStringLiteral("--port"), QStringLiteral("0")});
        m_panelUrl = waitForLine(m_panel, QRegularExpression(QStringLiteral("devpanel listening on (\\S+)")), 10000);
        if (m_panelUrl.isEmpty()) {
            std::fprintf(stderr, "bench_startup: the panel stand-in did not start\n");
            return false;
        }
        return true;
    }

    ~Bench()
    {
        endProcess(m_panel);
        endProcess(m_xvfb);
    }

    Sample runApp()
    {
        return run(m_appHome, QStringLiteral(BENCH_APP), {}, [this] {
            if (const auto size = windowSize(m_display, QStringLiteral("Nuvrel VPN")))
                m_window = *size;
        });
    }

    // Only once the app's window size is known.
    Sample runYardstick()
    {
        const QString size = QStringLiteral("%1x%2").arg(m_window->width()).arg(m_window->height());
        return run(m_yardstickHome, QStringLiteral(BENCH_EMPTY_WINDOW), {QStringLiteral("--size"), size}, {});
    }

    std::optional<QSize> window() const { return m_window; }

private:
    // One start, in the program's kept home when warm, else in a fresh one;
    // afterSample runs once memory is read.
    Sample run(std::unique_ptr<QTemporaryDir>& kept, const QString& program, const QStringList& arguments,
               const std::function<void()>& afterSample)
    {
        std::unique_ptr<QTemporaryDir> fresh;
        std::unique_ptr<QTemporaryDir>& owner = m_warm ? kept : fresh;
        if (!owner)
            owner = std::make_unique<QTemporaryDir>();
        const QTemporaryDir& home = *owner;
        for (const char* folder : {"config", "data", "cache", "runtime"})
            QDir(home.path()).mkdir(QLatin1String(folder));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        // No session bus: no keyring, as for a user without one.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + home.filePath(QStringLiteral("runtime/none")));
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QLatin1String(FrameLogRules));
        environment.insert(QStringLiteral("NUVREL_PANEL_URL"), m_panelUrl);

        Sample sample;
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        QByteArray pending;
        QObject::connect(&process, &QProcess::readyRead, [&] {
            pending += process.readAll();
            if (sample.firstFrameMs < 0 && FrameDone.match(QString::fromUtf8(pending)).hasMatch())
                sample.firstFrameMs = clock.elapsed();
            // Only the tail can still hold the start of the line.
            pending = pending.right(128);
        });
        QEventLoop loop;
        QTimer sampler;
        sampler.setSingleShot(true);
        sampler.setTimerType(Qt::PreciseTimer);
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            sample.memoryMiB = residentMiB(process.processId());
            loop.quit();
        });
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        clock.start();
        process.start(program, arguments);
        sampler.start(MemoryAfterMs);
        loop.exec();
        if (process.state() == QProcess::NotRunning) {
            std::fprintf(stderr, "bench_startup: %s ended early:\n%s\n", qPrintable(program),
                         process.readAll().right(2000).constData());
            return {};
        }
        if (afterSample)
            afterSample();
        endProcess(process);
        return sample;
    }

    const bool m_warm;
    QProcess m_xvfb;
    QProcess m_panel;
    QString m_display;
    QString m_panelUrl;
    std::optional<QSize> m_window;
    std::unique_ptr<QTemporaryDir> m_appHome;
    std::unique_ptr<QTemporaryDir> m_yardstickHome;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool usable(const Sample& sample)
{
    return sample.firstFrameMs >= 0 && sample.memoryMiB > 0;
}

void print(int round, const char* what, const Sample& sample)
{
    std::printf("round %d  %-12s first frame %5lld ms   memory after 5 s %6.1f MiB\n", round, what,
                sample.firstFrameMs, sample.memoryMiB);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int rounds = DefaultRounds;
    const qsizetype option = app.arguments().indexOf(QStringLiteral("--rounds"));
    if (option >= 0)
        rounds = std::max(1, app.arguments().value(option + 1).toInt());

    const bool warm = app.arguments().contains(QStringLiteral("--warm"));

    Bench bench(warm);
    if (!bench.setUp())
        return 1;

    // Unmeasured: fills the file cache (and, when warm, the homes) and finds
    // the app's window size.
    if (!usable(bench.runApp())) {
        std::fprintf(stderr, "bench_startup: the app drew no first frame, or ended early\n");
        return 1;
    }
    if (!bench.window()) {
        std::fprintf(stderr, "bench_startup: the app's window size could not be read (xwininfo, x11-utils)\n");
        return 1;
    }
    if (!usable(bench.runYardstick())) {
        std::fprintf(stderr, "bench_startup: the empty window drew no first frame, or ended early\n");
        return 1;
    }
    std::printf("window %dx%d (the app's), %d rounds, %s starts\n", bench.window()->width(),
                bench.window()->height(), rounds, warm ? "warm" : "cold");

    std::vector<double> appFrames, appMemory, emptyFrames, emptyMemory;
    for (int round = 1; round <= rounds; ++round) {
        // Taking turns at going first.
        for (int turn = 0; turn < 2; ++turn) {
            const bool app = (round + turn) % 2 == 1;
            const Sample sample = app ? bench.runApp() : bench.runYardstick();
            if (!usable(sample))
                return 1;
            print(round, app ? "app" : "empty window", sample);
            (app ? appFrames : emptyFrames).push_back(double(sample.firstFrameMs));
            (app ? appMemory : emptyMemory).push_back(sample.memoryMiB);
        }
    }

    const double appFrame = median(appFrames);
    const double emptyFrame = median(emptyFrames);
    const double appRss = median(appMemory);
    const double emptyRss = median(emptyMemory);
    std::printf("first frame (median):      app %6.0f ms    empty window %6.0f ms    ratio %.2f\n", appFrame,
                emptyFrame, appFrame / emptyFrame);
    std::printf("memory after 5 s (median): app %6.1f MiB   empty window %6.1f MiB   ratio %.2f\n", appRss, emptyRss,
                appRss / emptyRss);
    return 0;
}
