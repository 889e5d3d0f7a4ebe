// Start-up of the app beside an empty Qt Quick window of the same size (the
// yardstick, bench_emptywindow), both drawn by the same scene graph: the one
// the app picks for the machine. Each is started alone on a virtual display
// of its own (Xvfb) in a fresh home, taking turns, after one unmeasured
// start of each. For every start: the time until its first frame is drawn
// (the scene graph's own timing line), the time until that frame reaches
// the screen (the X server's first damage report of a window's size) and its
// resident memory 5 s after the start. The yardstick's window takes the size of the app's, read from the
// display during the unmeasured start. The app runs against the local panel
// stand-in, signed out. Prints each start, the medians and the app's ratio
// to the yardstick.
//   bench_startup [--rounds N] [--warm] [--both] [--stored N] [--app PATH]
// --warm: each program keeps one home for all its starts, so the measured
// ones find what the unmeasured start left (shader caches, settings, the
// database, the remembered renderer): a returning user's start rather than
// the first after install.
// --stored N: warm, and the app's home is first signed in to the stand-in's
// demo account, whose first subscription then holds N nodes (by the app's
// window as the benches drive it, bench_window): a returning user's start
// with that subscription stored. Built only with the tests, as bench_window.
// --app PATH: that build of the app instead of this one's (another
// checkout's, to compare before and after under the same load).
// --both: then the same again with both programs on the other scene graph
// (OpenGL where the app picks the software one, and the other way round).
// A scene graph variable set for the bench (QT_QUICK_BACKEND, QSG_RHI_BACKEND)
// reaches both programs instead.
// Needs Xvfb (Debian package xvfb), xwininfo (x11-utils) to read the size
// of the app's window, and libxcb-damage (libxcb-damage0-dev) to build.

#include "benchKit.h"
#include "screenDamage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace BenchKit;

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
const QRegularExpression SoftwareChosen(QStringLiteral("\\[Main\\] Renderer: software scene graph"));

// A scene graph both programs are given, or none: the app's own choice, or
// what the bench's own environment says.
enum class SceneGraph { AppsChoice, Software, OpenGL, AsSet };

const char* const SceneGraphVariables[] = {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"};

// "NAME=value" of the first scene graph variable the bench was given.
QString sceneGraphSetting()
{
    for (const char* name : SceneGraphVariables) {
        if (!qEnvironmentVariableIsEmpty(name))
            return QLatin1String(name) + QLatin1Char('=') + qEnvironmentVariable(name);
    }
    return {};
}

const char* sceneGraphName(SceneGraph sceneGraph)
{
    return sceneGraph == SceneGraph::Software ? "software" : "OpenGL";
}

struct Sample
{
    qint64 firstFrameMs = -1;
    qint64 onScreenMs = -1;
    double memoryMiB = -1;
    bool software = false; // the app's choice, from its log
};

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
    Bench(bool warm, int storedNodes, QString app)
        : m_warm(warm || storedNodes > 0), m_storedNodes(storedNodes), m_app(std::move(app))
    {
    }

    bool setUp()
    {
        if (!m_display.start() || !m_screen.start(m_display.name()))
            return false;
        QStringList arguments{QStringLiteral("--port"), QStringLiteral("0")};
        if (m_storedNodes > 0)
            arguments << QStringLiteral("--nodes") << QString::number(m_storedNodes);
        m_panel.setProcessChannelMode(QProcess::MergedChannels);
        m_panel.start(QStringLiteral(BENCH_DEVPANEL), arguments);
        m_panelUrl = waitForLine(m_panel, QRegularExpression(QStringLiteral("devpanel listening on (\\S+)")), 10000);
        if (m_panelUrl.isEmpty()) {
            std::fprintf(stderr, "bench_startup: the panel stand-in did not start\n");
            return false;
        }
        return true;
    }

    ~Bench() { endProcess(m_panel); }

    // A new pair: new homes when warm, so no start of one pair warms the other.
    void startPair(SceneGraph app, SceneGraph yardstick)
    {
        m_appSceneGraph = app;
        m_yardstickSceneGraph = yardstick;
        m_appHome.reset();
        m_yardstickHome.reset();
    }

    void setYardstickSceneGraph(SceneGraph sceneGraph) { m_yardstickSceneGraph = sceneGraph; }

    Sample runApp()
    {
        if (m_storedNodes > 0 && !m_appHome) {
            m_appHome = std::make_unique<Home>();
            if (!signIn(*m_appHome))
                return {};
        }
        return run(m_appHome, m_appSceneGraph, m_app, {}, [this] {
            if (const auto size = windowSize(m_display.name(), QStringLiteral("Nuvrel VPN")))
                m_window = *size;
        });
    }

    // Only once the app's window size is known.
    Sample runYardstick()
    {
        const QString size = QStringLiteral("%1x%2").arg(m_window->width()).arg(m_window->height());
        return run(m_yardstickHome, m_yardstickSceneGraph, QStringLiteral(BENCH_EMPTY_WINDOW),
                   {QStringLiteral("--size"), size}, {});
    }

    std::optional<QSize> window() const { return m_window; }

private:
    static void setSceneGraphVariables(QProcessEnvironment& environment, SceneGraph sceneGraph)
    {
        if (sceneGraph == SceneGraph::AsSet)
            return;
        for (const char* name : SceneGraphVariables)
            environment.remove(QLatin1String(name));
        if (sceneGraph == SceneGraph::Software)
            environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        else if (sceneGraph == SceneGraph::OpenGL)
            environment.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    }

    // Signs the home in to the stand-in through the app's window, which
    // stores the subscriptions there, and ends the window.
    bool signIn(const Home& home)
    {
#ifdef BENCH_WINDOW
        QProcessEnvironment environment = home.environment(m_display.name());
        environment.insert(QStringLiteral("NUVREL_PANEL_URL"), m_panelUrl);
        setSceneGraphVariables(environment, m_appSceneGraph);
        QProcess window;
        window.setProcessEnvironment(environment);
        const QString log = home.path() + QStringLiteral("/sign-in.log");
        window.setStandardErrorFile(log);
        window.start(QStringLiteral(BENCH_WINDOW), {QStringLiteral("--panel-running")});
        static const QRegularExpression ready(QStringLiteral("^ready "));
        QString answer = waitForLine(window, ready, 60000).isEmpty() ? QStringLiteral("no window")
                                                                     : ask(window, QStringLiteral("signin"), 120000);
        if (answer == QLatin1String("ok")) {
            ask(window, QStringLiteral("quit"), 5000);
            if (!window.waitForFinished(30000))
                answer = QStringLiteral("the window did not end");
        }
        endProcess(window);
        if (answer == QLatin1String("ok"))
            return true;
        QFile output(log);
        output.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "bench_startup: signing the app's home in failed (%s):\n%s\n", qPrintable(answer),
                     output.readAll().right(2000).constData());
        return false;
#else
        Q_UNUSED(home);
        std::fprintf(stderr, "bench_startup: --stored needs bench_window, which is built with the tests\n");
        return false;
#endif
    }

    // One start, in the program's kept home when warm, else in a fresh one;
    // afterSample runs once memory is read.
    Sample run(std::unique_ptr<Home>& kept, SceneGraph sceneGraph, const QString& program,
               const QStringList& arguments, const std::function<void()>& afterSample)
    {
        std::unique_ptr<Home> fresh;
        std::unique_ptr<Home>& owner = m_warm ? kept : fresh;
        if (!owner)
            owner = std::make_unique<Home>();
        QProcessEnvironment environment = owner->environment(m_display.name());
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QLatin1String(FrameLogRules));
        environment.insert(QStringLiteral("NUVREL_PANEL_URL"), m_panelUrl);
        setSceneGraphVariables(environment, sceneGraph);

        Sample sample;
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        QByteArray pending;
        QObject::connect(&process, &QProcess::readyRead, [&] {
            pending += process.readAll();
            const QString text = QString::fromUtf8(pending);
            if (sample.firstFrameMs < 0 && FrameDone.match(text).hasMatch())
                sample.firstFrameMs = clock.elapsed();
            if (SoftwareChosen.match(text).hasMatch())
                sample.software = true;
            // Only the tail can still hold the start of a line.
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
        m_screen.arm();
        clock.start();
        process.start(program, arguments);
        sampler.start(MemoryAfterMs);
        loop.exec();
        if (process.state() == QProcess::NotRunning) {
            std::fprintf(stderr, "bench_startup: %s ended early:\n%s\n", qPrintable(program),
                         process.readAll().right(2000).constData());
            return {};
        }
        sample.onScreenMs = m_screen.firstDrawnMs();
        if (afterSample)
            afterSample();
        endProcess(process);
        return sample;
    }

    const bool m_warm;
    const int m_storedNodes;
    const QString m_app;
    SceneGraph m_appSceneGraph = SceneGraph::AppsChoice;
    SceneGraph m_yardstickSceneGraph = SceneGraph::AppsChoice;
    VirtualDisplay m_display;
    ScreenDamage m_screen;
    QProcess m_panel;
    QString m_panelUrl;
    std::optional<QSize> m_window;
    std::unique_ptr<Home> m_appHome;
    std::unique_ptr<Home> m_yardstickHome;
};

bool usable(const Sample& sample)
{
    return sample.firstFrameMs >= 0 && sample.onScreenMs >= 0 && sample.memoryMiB > 0;
}

void print(int round, const char* what, const Sample& sample)
{
    std::printf("round %d  %-12s first frame %5lld ms, on screen %5lld ms   memory after 5 s %6.1f MiB\n", round,
                what, sample.firstFrameMs, sample.onScreenMs, sample.memoryMiB);
    std::fflush(stdout);
}

// The rounds of one pair on one scene graph; false when a start failed.
bool measurePair(Bench& bench, SceneGraph sceneGraph, int rounds, const QString& starts, bool* appPicksSoftware)
{
    bench.startPair(sceneGraph, sceneGraph);
    // Unmeasured: fills the file cache (and, when warm, the homes), finds
    // the app's window size and its choice of scene graph.
    const Sample first = bench.runApp();
    if (!usable(first)) {
        std::fprintf(stderr, "bench_startup: the app drew no first frame, or ended early\n");
        return false;
    }
    if (!bench.window()) {
        std::fprintf(stderr, "bench_startup: the app's window size could not be read (xwininfo, x11-utils)\n");
        return false;
    }
    const SceneGraph drawnWith = sceneGraph == SceneGraph::AppsChoice
        ? (first.software ? SceneGraph::Software : SceneGraph::OpenGL) : sceneGraph;
    if (sceneGraph == SceneGraph::AppsChoice) {
        *appPicksSoftware = first.software;
        // The yardstick draws as the app chose; the app goes on choosing.
        bench.setYardstickSceneGraph(drawnWith);
    }
    if (!usable(bench.runYardstick())) {
        std::fprintf(stderr, "bench_startup: the empty window drew no first frame, or ended early\n");
        return false;
    }
    const QString drawing = sceneGraph == SceneGraph::AsSet
        ? QStringLiteral("both as set by ") + sceneGraphSetting()
        : QStringLiteral("both on the %1 scene graph%2")
              .arg(QLatin1String(sceneGraphName(drawnWith)),
                   sceneGraph == SceneGraph::AppsChoice ? QLatin1String(" (the app's choice)") : QLatin1String());
    std::printf("\nwindow %dx%d (the app's), %d rounds, %s starts, %s\n", bench.window()->width(),
                bench.window()->height(), rounds, qPrintable(starts), qPrintable(drawing));

    std::vector<double> appFrames, appScreen, appMemory, emptyFrames, emptyScreen, emptyMemory;
    for (int round = 1; round <= rounds; ++round) {
        // Taking turns at going first.
        for (int turn = 0; turn < 2; ++turn) {
            const bool app = (round + turn) % 2 == 1;
            const Sample sample = app ? bench.runApp() : bench.runYardstick();
            if (!usable(sample))
                return false;
            print(round, app ? "app" : "empty window", sample);
            (app ? appFrames : emptyFrames).push_back(double(sample.firstFrameMs));
            (app ? appScreen : emptyScreen).push_back(double(sample.onScreenMs));
            (app ? appMemory : emptyMemory).push_back(sample.memoryMiB);
        }
    }

    const double appFrame = median(appFrames);
    const double emptyFrame = median(emptyFrames);
    const double appOnScreen = median(appScreen);
    const double emptyOnScreen = median(emptyScreen);
    const double appRss = median(appMemory);
    const double emptyRss = median(emptyMemory);
    std::printf("first frame (median):      app %6.0f ms    empty window %6.0f ms    ratio %.2f\n", appFrame,
                emptyFrame, appFrame / emptyFrame);
    std::printf("on screen (median):        app %6.0f ms    empty window %6.0f ms    ratio %.2f\n", appOnScreen,
                emptyOnScreen, appOnScreen / emptyOnScreen);
    std::printf("memory after 5 s (median): app %6.1f MiB   empty window %6.1f MiB   ratio %.2f\n", appRss, emptyRss,
                appRss / emptyRss);
    std::fflush(stdout);
    return true;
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
    const bool both = app.arguments().contains(QStringLiteral("--both"));
    const qsizetype storedAt = app.arguments().indexOf(QStringLiteral("--stored"));
    const int storedNodes = storedAt >= 0 ? std::max(1, app.arguments().value(storedAt + 1).toInt()) : 0;

    const QString starts = storedNodes > 0 ? QStringLiteral("warm, %1 nodes stored").arg(storedNodes)
                                           : QLatin1String(warm ? "warm" : "cold");
    const qsizetype appAt = app.arguments().indexOf(QStringLiteral("--app"));
    const QString program = appAt >= 0 ? app.arguments().value(appAt + 1) : QStringLiteral(BENCH_APP);
    Bench bench(warm, storedNodes, program);
    if (!bench.setUp())
        return 1;
    bool appPicksSoftware = false;
    if (!sceneGraphSetting().isEmpty())
        return measurePair(bench, SceneGraph::AsSet, rounds, starts, &appPicksSoftware) ? 0 : 1;
    if (!measurePair(bench, SceneGraph::AppsChoice, rounds, starts, &appPicksSoftware))
        return 1;
    if (both && !measurePair(bench, appPicksSoftware ? SceneGraph::OpenGL : SceneGraph::Software, rounds, starts,
                             &appPicksSoftware))
        return 1;
    return 0;
}
