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

#include "benchKit.h"
#include "mainWindow.h"
#include "windowBench.h"

#include <QCoreApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int DefaultRounds = 5;
constexpr int SettleMs = 1000;
constexpr int TimeoutMs = 120000;

double heapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// One sign-in, in this process; prints its figures on one line.
int signIn(int argc, char* argv[], int nodes)
{
    WindowBench bench(argc, argv);
    if (!bench.start("bench_signin", [nodes](DevPanel& panel) { panel.setDemoNodeCount(nodes); }))
        return 1;
    QQuickWindow* window = bench.window();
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
    if (!BenchKit::waitUntil(started, TimeoutMs) || !clickItem(window, QStringLiteral("emptyNodeSelectorArea"))
        || !BenchKit::waitUntil([&] { return shown("loginView"); }, TimeoutMs)) {
        std::fprintf(stderr, "bench_signin: no sign-in form\n");
        return 1;
    }
    item("emailField")->setProperty("text", QString::fromLatin1(DevPanel::DemoEmail));
    item("passwordField")->setProperty("text", QString::fromLatin1(DevPanel::DemoPassword));
    BenchKit::waitUntil([] { return false; }, 300);

    StallWatch watch(window);
    const double residentBefore = BenchKit::residentMiB(QCoreApplication::applicationPid());
    const double heapBefore = heapInUseMiB();
    watch.start();
    const qint64 startNs = watch.nowNs();
    clickItem(window, QStringLiteral("loginButton"));

    QObject* page = window->findChild<QObject*>(QStringLiteral("subscriptionsPage"));
    const bool loaded = BenchKit::waitUntil([&] {
        QQuickItem* list = item("subscriptionCardsList");
        return list && list->isVisible() && list->property("count").toInt() == 2
            && !page->property("showingSubscriptionLoadingState").toBool();
    }, TimeoutMs);
    const qint64 loadedNs = watch.nowNs();
    if (!loaded || !BenchKit::waitUntil([&] { return watch.lastFrameNs() > loadedNs; }, TimeoutMs)) {
        std::fprintf(stderr, "bench_signin: no cards after the sign-in\n");
        return 1;
    }
    const qint64 cardsNs = watch.lastFrameNs() - startNs;
    const qint64 longestStallNs = watch.stop();
    BenchKit::waitUntil([] { return false; }, SettleMs);

    std::printf("result %.1f %.1f %.2f %.2f\n", cardsNs / 1e6, longestStallNs / 1e6,
                BenchKit::residentMiB(QCoreApplication::applicationPid()) - residentBefore, heapInUseMiB() - heapBefore);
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
        return BenchKit::median(values);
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
