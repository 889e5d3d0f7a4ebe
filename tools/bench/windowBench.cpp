/*
 * Runs a benchmark on the app's main window and measures how long its event loop was blocked.
 * benchMain() starts the program again through the isolate script, and the inner process, told by
 * --run, calls the bench's own function. WindowBench brings up the panel, the database and the
 * window in start(), which must succeed before window() is used. StallWatch records gaps between
 * timer ticks from its start() to its stop().
 */
#include "windowBench.h"

#include "appConstants.h"
#include "engine/subscription.h"
#include "mainWindow.h"
#include "shell/databaseHandler.h"

#include <QIcon>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int TickMs = 5;

// Before the application object: the renderer probe forks from a process
// without other threads.
std::unique_ptr<RendererChoice::Probe> startProbe(int argc, char** argv)
{
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    return RendererChoice::Probe::start(argc, argv);
}

} // namespace

// m_probe is declared before m_app, so the probe starts first; reordering the members would break
// that.
WindowBench::WindowBench(int& argc, char** argv) : m_probe(startProbe(argc, argv)), m_app(argc, argv)
{
    QCoreApplication::setOrganizationName(QLatin1String(App::OrganizationName));
    QCoreApplication::setApplicationName(QLatin1String(App::ApplicationName));
}

bool WindowBench::start(const char* bench, const std::function<void(DevPanel&)>& prepare)
{
    if (!m_panel.listenForEnvironment()) {
        std::fprintf(stderr, "%s: the panel stand-in could not listen\n", bench);
        return false;
    }
    if (prepare)
        prepare(m_panel);
    DatabaseHandler::getInstance()->initializeDatabase();
    SubscriptionHandler::getInstance()->loadFromDatabase();
    // Qt Quick settles its graphics API with the first window, so the choice is applied before
    // loading one.
    RendererChoice::apply(m_probe.get());
    m_probe.reset();

    m_tray = std::make_unique<TrayHandler>(QIcon(QStringLiteral(":/branding/logo.svg")));
    m_window = loadMainWindow(m_engine, *m_tray);
    if (!m_window)
        std::fprintf(stderr, "%s: the window did not load\n", bench);
    return m_window != nullptr;
}

int benchMain(int argc, char* argv[], const char* bench, const char* isolate, int defaultRounds,
              const std::function<int(int& argc, char** argv, int rounds)>& run)
{
    int rounds = defaultRounds;
    // Stops one short of the end, so a trailing --rounds without a number keeps the default. Text
    // that is no number reads as 0 and is raised to 1.
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, atoi(argv[i + 1]));
    }
    // Decided before an application object exists here, as the bench creates its own and a process
    // may have only one.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--run") == 0)
            return run(argc, argv, rounds);
    }

    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    QProcess child;
    // Only stdout is passed on; stderr is kept back so that its last 3000 bytes can be printed on
    // failure.
    child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    child.start(QString::fromLocal8Bit(isolate),
                {home.filePath(QStringLiteral("home")), QStringLiteral("--xvfb"),
                 QCoreApplication::applicationFilePath(), QStringLiteral("--run"), QStringLiteral("--rounds"),
                 QString::number(rounds)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s: the run failed:\n%s\n", bench, child.readAllStandardError().right(3000).constData());
        return 1;
    }
    return 0;
}

StallWatch::StallWatch(QQuickWindow* window)
{
    m_clock.start();
    // Emitted on the render thread where there is one.
    QObject::connect(window, &QQuickWindow::frameSwapped, window,
                     [this] { m_lastFrameNs = m_clock.nsecsElapsed(); }, Qt::DirectConnection);
    m_ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_ticker, &QTimer::timeout, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        // The gap includes the normal interval: ticks at 100, 105 and 185 ms give 80 ms.
        m_longestNs = std::max(m_longestNs, now - m_lastTickNs);
        m_lastTickNs = now;
    });
}

void StallWatch::start()
{
    m_lastTickNs = m_clock.nsecsElapsed();
    m_longestNs = 0;
    m_ticker.start(TickMs);
}

qint64 StallWatch::stop()
{
    m_ticker.stop();
    // A stall that lasts right up to this call never let the timer fire, so the time since the
    // last tick counts too.
    return std::max(m_longestNs, m_clock.nsecsElapsed() - m_lastTickNs);
}
