// Opening the announcement dialog on bodies of every size and shape the
// panel may send: the window as the program loads it, in a fresh home on a
// virtual display of its own (tests/isolate.sh), on the scene graph the
// program would pick. Per body: the longest stretch from the opening to the
// first frame drawn after it in which the GUI thread did not get back to its
// event loop (the window neither draws nor takes input); medians of the
// rounds. Target: no stretch over 100 ms.
//   bench_announcement [--rounds N]
// Needs xvfb-run (Debian package xvfb).

#include "benchKit.h"
#include "windowBench.h"

#include <QCoreApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int DefaultRounds = 5;
constexpr int TimeoutMs = 60000;

struct Body
{
    const char* name;
    QString content;
};

QString repeated(const QString& piece, int times)
{
    QString text;
    text.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

std::vector<Body> bodies()
{
    const QString cells = QStringLiteral("<tr><td>Tokyo 01</td><td>Japan</td><td>1 Gbit/s</td><td>online</td></tr>");
    const QString paragraph =
        QStringLiteral("<p>Service notes with <b>bold</b> words and a <a href=\"https://nuvrel.com\">link</a>.</p>");
    return {
        {"short notice", paragraph},
        {"16 KB of paragraphs", repeated(paragraph, 160)},
        {"table of 48 cells", QStringLiteral("<table>") + repeated(cells, 12) + QStringLiteral("</table>")},
        {"800 elements", repeated(QStringLiteral("<span>w </span>"), 800)},
        {"580 KB table", QStringLiteral("<table>") + repeated(cells, 8000) + QStringLiteral("</table>")},
        {"1 MB of text", repeated(QStringLiteral("All nodes are being upgraded tonight. "), 28000)},
        {"3000 nested divs in 33 KB", repeated(QStringLiteral("<div>x"), 3000) + repeated(QStringLiteral("</div>"), 3000)},
        {"12 nested tables", repeated(QStringLiteral("<table><tr><td>y"), 12) + repeated(QStringLiteral("</td></tr></table>"), 12)},
        {"1300 unclosed tags in 16 KB", repeated(QStringLiteral("Read this <a"), 1300)},
        {"1 MB of spaces", repeated(QStringLiteral(" "), 1 << 20) + QStringLiteral("x")},
        {"32 nested lists", repeated(QStringLiteral("<ul><li>z"), 32) + repeated(QStringLiteral("</ul>"), 32)},
        {"16 KB word", repeated(QStringLiteral("w"), 16000)},
        {"1 MB of character references", repeated(QStringLiteral("&#20320;&#x597d;"), 65536)},
    };
}

// All rounds, in this process; prints one line per body.
int openBodies(int argc, char* argv[], int rounds)
{
    WindowBench bench(argc, argv);
    if (!bench.start("bench_announcement"))
        return 1;
    QQuickWindow* window = bench.window();
    if (!BenchKit::waitUntil([window] { return window->property("startupLoadingDelayElapsed").toBool(); }, TimeoutMs)) {
        std::fprintf(stderr, "bench_announcement: the window stayed behind its start-up overlay\n");
        return 1;
    }
    QObject* dialog = window->findChild<QObject*>(QStringLiteral("announcementDialog"));
    StallWatch watch(window);

    const std::vector<Body> all = bodies();
    std::vector<std::vector<double>> stalls(all.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < all.size(); ++i) {
            const QVariantMap item{{QStringLiteral("id"), int(i) + 1},
                                   {QStringLiteral("title"), QString::fromLatin1(all[i].name)},
                                   {QStringLiteral("content"), all[i].content}};
            BenchKit::waitUntil([] { return false; }, 200);
            watch.start();
            const qint64 openedNs = watch.nowNs();
            QMetaObject::invokeMethod(window, "showAnnouncementDialog", Q_ARG(QVariant, item));
            const auto drawnOpen = [&] { return watch.lastFrameNs() > openedNs && dialog->property("opened").toBool(); };
            if (!BenchKit::waitUntil(drawnOpen, TimeoutMs)) {
                std::fprintf(stderr, "bench_announcement: the dialog did not open on %s\n", all[i].name);
                return 1;
            }
            stalls[i].push_back(watch.stop() / 1e6);
            std::printf("round %d  %-28s longest stall %8.1f ms\n", round + 1, all[i].name, stalls[i].back());
            std::fflush(stdout);
            QMetaObject::invokeMethod(dialog, "close");
            BenchKit::waitUntil([dialog] { return !dialog->property("visible").toBool(); }, TimeoutMs);
        }
    }
    std::printf("medians of %d rounds:\n", rounds);
    for (size_t i = 0; i < all.size(); ++i) {
        std::printf("%-28s %8d chars  longest stall %8.1f ms (worst %.1f ms)\n", all[i].name,
                    int(all[i].content.size()), BenchKit::median(stalls[i]),
                    *std::max_element(stalls[i].begin(), stalls[i].end()));
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    int rounds = DefaultRounds;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, atoi(argv[i + 1]));
    }
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--run") == 0)
            return openBodies(argc, argv, rounds);
    }

    // In a fresh home on a display of its own.
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    child.start(QStringLiteral(BENCH_ISOLATE),
                {home.filePath(QStringLiteral("home")), QStringLiteral("--xvfb"),
                 QCoreApplication::applicationFilePath(), QStringLiteral("--run"), QStringLiteral("--rounds"),
                 QString::number(rounds)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "bench_announcement: the run failed:\n%s\n",
                     child.readAllStandardError().right(3000).constData());
        return 1;
    }
    return 0;
}
