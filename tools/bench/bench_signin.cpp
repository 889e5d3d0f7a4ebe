// Sign-in to the connection page's cards, with a small and a big
// subscription: the demo account of the panel stand-in, whose first
// subscription serves the given number of nodes. Each sign-in runs in a
// child of its own, in a fresh home on a virtual display of its own
// (tests/isolate.sh), with the window as the program loads it and on the
// scene graph the program would pick; the node counts take turns.
//
// Per sign-in: the time from the click on "Log In" to the cards drawn (the
// loading state over and a frame shown after it); the longest stretch in
// that time in which the GUI thread did not get back to its event loop (the
// window then neither draws nor takes input); the growth of resident memory
// and of the heap in use from before the click to 1 s after the cards.
// Prints each sign-in, the medians and the ratio of each count to the first.
//   bench_signin [--rounds N] [--nodes 100,10000]
// Needs xvfb-run (Debian package xvfb).

#include "appConstants.h"
#include "devPanel.h"
#include "engine/subscription.h"
#include "mainWindow.h"
#include "shell/databaseHandler.h"
#include "shell/trayHandler.h"
#include "window/rendererChoice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

constexpr int DefaultRounds = 5;
constexpr int TickMs = 5;
constexpr int SettleMs = 1000;
constexpr int TimeoutMs = 120000;

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression rss(QStringLiteral("^VmRSS:\\s+(\\d+) kB"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : -1;
}

double heapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Runs the event loop until the condition holds, checking it every tick.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = TimeoutMs)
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
    check.start(TickMs);
    if (!condition())
        loop.exec();
    return condition();
}

// One sign-in, in this process; prints its figures on one line.
int signIn(int argc, char* argv[], int nodes)
{
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    auto probe = RendererChoice::Probe::start(argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QLatin1String(App::OrganizationName));
    QCoreApplication::setApplicationName(QLatin1String(App::ApplicationName));

    DevPanel panel;
    if (!panel.listenForEnvironment()) {
        std::fprintf(stderr, "bench_signin: the panel stand-in could not listen\n");
        return 1;
    }
    panel.setDemoNodeCount(nodes);
    DatabaseHandler::getInstance()->initializeDatabase();
    SubscriptionHandler::getInstance()->loadFromDatabase();
    RendererChoice::apply(probe.get());
    probe.reset();

    TrayHandler tray(QIcon(QStringLiteral(":/branding/logo.svg")));
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadMainWindow(engine, tray);
    if (!window) {
        std::fprintf(stderr, "bench_signin: the window did not load\n");
        return 1;
    }
    const auto item = [window](const char* name) {
        return window->findChild<QQuickItem*>(QLatin1String(name));
    };
    const auto shown = [&item](const char* name) {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    };

    // Signed out, the connection page leads to the sign-in form.
    const auto started = [&] {
        return window->property("startupLoadingDelayElapsed").toBool() && shown("emptyNodeSelectorArea");
    };
    if (!waitUntil(started) || !clickItem(window, QStringLiteral("emptyNodeSelectorArea"))
        || !waitUntil([&] { return shown("loginView"); })) {
        std::fprintf(stderr, "bench_signin: no sign-in form\n");
        return 1;
    }
    item("emailField")->setProperty("text", QString::fromLatin1(DevPanel::DemoEmail));
    item("passwordField")->setProperty("text", QString::fromLatin1(DevPanel::DemoPassword));
    waitUntil([] { return false; }, 300);

    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> lastFrameNs{0};
    // Emitted on the render thread where there is one.
    QObject::connect(window, &QQuickWindow::frameSwapped, window,
                     [&] { lastFrameNs = clock.nsecsElapsed(); }, Qt::DirectConnection);
    qint64 lastTickNs = clock.nsecsElapsed();
    qint64 longestStallNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestStallNs = std::max(longestStallNs, now - lastTickNs);
        lastTickNs = now;
    });

    const double residentBefore = residentMiB();
    const double heapBefore = heapInUseMiB();
    ticker.start(TickMs);
    const qint64 startNs = clock.nsecsElapsed();
    clickItem(window, QStringLiteral("loginButton"));

    QObject* page = window->findChild<QObject*>(QStringLiteral("subscriptionsPage"));
    const bool loaded = waitUntil([&] {
        QQuickItem* list = item("subscriptionCardsList");
        return list && list->isVisible() && list->property("count").toInt() == 2
            && !page->property("showingSubscriptionLoadingState").toBool();
    });
    const qint64 loadedNs = clock.nsecsElapsed();
    if (!loaded || !waitUntil([&] { return lastFrameNs > loadedNs; })) {
        std::fprintf(stderr, "bench_signin: no cards after the sign-in\n");
        return 1;
    }
    const qint64 cardsNs = lastFrameNs - startNs;
    ticker.stop();
    waitUntil([] { return false; }, SettleMs);

    std::printf("result %.1f %.1f %.2f %.2f\n", cardsNs / 1e6, longestStallNs / 1e6,
                residentMiB() - residentBefore, heapInUseMiB() - heapBefore);
    return 0;
}

struct Sample
{
    double cardsMs = -1;
    double stallMs = -1;
    double residentMiB = 0;
    double heapMiB = 0;
};

// One sign-in in a child, in a fresh home on a display of its own.
bool runChild(int nodes, Sample& sample)
{
    QTemporaryDir home;
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QStringLiteral(BENCH_ISOLATE),
                {home.filePath(QStringLiteral("home")), QStringLiteral("--xvfb"),
                 QCoreApplication::applicationFilePath(), QStringLiteral("--sign-in"), QString::number(nodes)});
    if (!child.waitForFinished(TimeoutMs + 30000)) {
        child.kill();
        child.waitForFinished();
    }
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    static const QRegularExpression result(QStringLiteral("^result (\\S+) (\\S+) (\\S+) (\\S+)$"),
                                           QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = result.match(output);
    if (!match.hasMatch()) {
        std::fprintf(stderr, "bench_signin: the sign-in with %d nodes failed:\n%s\n", nodes,
                     child.readAllStandardError().right(3000).constData());
        return false;
    }
    sample = {match.captured(1).toDouble(), match.captured(2).toDouble(), match.captured(3).toDouble(),
              match.captured(4).toDouble()};
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char* argv[])
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--sign-in") == 0)
            return signIn(argc, argv, atoi(argv[i + 1]));
    }

    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qsizetype roundsAt = arguments.indexOf(QStringLiteral("--rounds"));
    const int rounds = roundsAt >= 0 ? std::max(1, arguments.value(roundsAt + 1).toInt()) : DefaultRounds;
    const qsizetype nodesAt = arguments.indexOf(QStringLiteral("--nodes"));
    std::vector<int> counts;
    for (const QString& count : (nodesAt >= 0 ? arguments.value(nodesAt + 1) : QStringLiteral("100,10000")).split(','))
        counts.push_back(std::max(1, count.toInt()));

    std::map<int, std::vector<Sample>> samples;
    for (int round = 1; round <= rounds; ++round) {
        // Taking turns at going first.
        for (size_t turn = 0; turn < counts.size(); ++turn) {
            const int nodes = counts[(turn + size_t(round)) % counts.size()];
            Sample sample;
            if (!runChild(nodes, sample))
                return 1;
            samples[nodes].push_back(sample);
            std::printf("round %d  %6d nodes  cards %7.1f ms  longest stall %7.1f ms  resident %+6.1f MiB  "
                        "heap %+6.1f MiB\n",
                        round, nodes, sample.cardsMs, sample.stallMs, sample.residentMiB, sample.heapMiB);
            std::fflush(stdout);
        }
    }

    const auto medianOf = [](const std::vector<Sample>& of, double Sample::*field) {
        std::vector<double> values;
        for (const Sample& sample : of)
            values.push_back(sample.*field);
        return median(values);
    };
    const double firstCards = medianOf(samples[counts.front()], &Sample::cardsMs);
    std::printf("medians of %d rounds:\n", rounds);
    for (const int nodes : counts) {
        const double cards = medianOf(samples[nodes], &Sample::cardsMs);
        std::printf("%6d nodes  cards %7.1f ms (%.2fx)  longest stall %7.1f ms  resident %+6.1f MiB  heap %+6.1f MiB\n",
                    nodes, cards, cards / firstCards, medianOf(samples[nodes], &Sample::stallMs),
                    medianOf(samples[nodes], &Sample::residentMiB), medianOf(samples[nodes], &Sample::heapMiB));
    }
    return 0;
}
