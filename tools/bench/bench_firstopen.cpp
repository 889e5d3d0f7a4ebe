// The first and the second opening of the window's parts that are made when
// first needed: the side menu, its about box, the notice and the node
// picker. Each round runs in a child of its own, in a fresh home on a
// virtual display of its own (tests/isolate.sh), with the window as the
// program loads it and on the scene graph the program would pick.
//
// Per opening: the time from the call that opens the part to the first frame
// drawn after that call returned (which shows the part), and how long the
// call itself held the GUI thread (what making the part costs). Prints each
// round, then the medians, the first opening beside the second.
//   bench_firstopen [--rounds N]
// Needs xvfb-run (Debian package xvfb).

#include "account/authHandler.h"
#include "account/subscribeHandler.h"
#include "benchKit.h"
#include "devPanel.h"
#include "windowBench.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QMutex>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

constexpr int DefaultRounds = 5;
constexpr int TimeoutMs = 60000;
constexpr int SettleMs = 300;

// The openings of a round, in order; each part is opened twice.
const char* const Parts[] = {"side menu", "about box", "notice", "node picker"};

struct Opening
{
    double frameMs = -1;
    double callMs = -1;
};

class Round
{
public:
    explicit Round(QQuickWindow* window) : m_window(window), m_watch(window)
    {
        // Emitted on the render thread where there is one.
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            const QMutexLocker lock(&m_mutex);
            m_frames.push_back(m_watch.nowNs());
        }, Qt::DirectConnection);
    }

    QObject* object(const char* name) const { return m_window->findChild<QObject*>(QLatin1String(name)); }

    bool wait(const std::function<bool()>& condition) const { return BenchKit::waitUntil(condition, TimeoutMs); }

    // Opens by act, waits until shown and a frame after the call is out,
    // then closes by close until hidden.
    bool open(const std::function<void()>& act, const std::function<bool()>& shown,
              const std::function<void()>& close, const std::function<bool()>& hidden, Opening& opening)
    {
        BenchKit::waitUntil([] { return false; }, SettleMs);
        const qint64 startNs = m_watch.nowNs();
        act();
        const qint64 actedNs = m_watch.nowNs();
        if (!wait([&] { return shown() && m_watch.lastFrameNs() > actedNs; }))
            return false;
        opening.callMs = (actedNs - startNs) / 1e6;
        // The first frame after the call, not the one the wait ended on.
        opening.frameMs = (firstFrameAfter(actedNs) - startNs) / 1e6;
        close();
        return wait(hidden);
    }

    static bool failed(const char* what)
    {
        std::fprintf(stderr, "bench_firstopen: %s\n", what);
        return false;
    }

    // Twice each part; false when one did not open or close.
    bool run(std::vector<Opening>& openings)
    {
        QObject* frame = object("mainContent");
        const auto menuIn = [this] {
            QObject* overlay = object("menuOverlay");
            return overlay && overlay->property("x").toDouble() == 0;
        };
        const auto menuGone = [this] {
            QObject* layer = object("menuLayer");
            return !layer->property("visible").toBool();
        };
        const auto opened = [this](const char* name) {
            return [this, name] {
                QObject* popup = object(name);
                return popup && popup->property("opened").toBool();
            };
        };
        const auto closed = [this](const char* name) {
            return [this, name] { return !object(name)->property("visible").toBool(); };
        };
        const auto call = [](QObject* target, const char* method) {
            return [target, method] { QMetaObject::invokeMethod(target, method); };
        };
        openings.resize(2 * std::size(Parts));
        for (int twice = 0; twice < 2; ++twice) {
            if (!open(call(frame, "showMenuPage"), menuIn, call(frame, "hideMenuPage"), menuGone, openings[twice]))
                return failed("the side menu did not open or close");
        }
        QMetaObject::invokeMethod(frame, "showMenuPage");
        if (!wait(menuIn))
            return failed("the side menu did not open");
        for (int twice = 0; twice < 2; ++twice) {
            if (!open([this] { QMetaObject::invokeMethod(object("menuPage"), "aboutRequested"); },
                      opened("aboutDialog"), [this] { QMetaObject::invokeMethod(object("aboutDialog"), "close"); },
                      closed("aboutDialog"), openings[2 + twice]))
                return failed("the about box did not open or close");
        }
        QMetaObject::invokeMethod(frame, "hideMenuPage");
        if (!wait(menuGone))
            return failed("the side menu did not close");
        for (int twice = 0; twice < 2; ++twice) {
            const auto notice = [this] {
                QMetaObject::invokeMethod(m_window, "showMessage", Q_ARG(QVariant, QStringLiteral("Notice")),
                                          Q_ARG(QVariant, QStringLiteral("A line of text.")),
                                          Q_ARG(QVariant, QString()));
            };
            if (!open(notice, opened("messageDialog"),
                      [this] { QMetaObject::invokeMethod(object("messageDialog"), "close"); },
                      closed("messageDialog"), openings[4 + twice]))
                return failed("the notice did not open or close");
        }

        AuthHandler::getInstance()->login(QString::fromLatin1(DevPanel::DemoEmail),
                                          QString::fromLatin1(DevPanel::DemoPassword));
        QObject* page = object("subscriptionsPage");
        const auto cards = [&] {
            QQuickItem* list = m_window->findChild<QQuickItem*>(QStringLiteral("subscriptionCardsList"));
            return list && list->isVisible() && list->property("count").toInt() > 0
                && !page->property("showingSubscriptionLoadingState").toBool();
        };
        if (!wait(cards))
            return failed("no cards after the sign-in");
        for (int twice = 0; twice < 2; ++twice) {
            const auto picker = [this] {
                QQuickItem* picker = m_window->findChild<QQuickItem*>(QStringLiteral("nodePickerPage"));
                return picker && picker->opacity() == 1.0;
            };
            const auto pickerGone = [this] {
                return !m_window->findChild<QQuickItem*>(QStringLiteral("nodePickerPage"))->isVisible();
            };
            const auto openPicker = [page] {
                const QString url = SubscribeHandler::getInstance()->getSubscriptionUrl(0);
                QMetaObject::invokeMethod(page, "openNodePicker", Q_ARG(QVariant, 0), Q_ARG(QVariant, url));
            };
            if (!open(openPicker, picker,
                      call(page, "closeNodePicker"), pickerGone, openings[6 + twice]))
                return failed("the node picker did not open or close");
        }
        return true;
    }

private:
    qint64 firstFrameAfter(qint64 afterNs)
    {
        const QMutexLocker lock(&m_mutex);
        for (const qint64 frame : m_frames) {
            if (frame > afterNs)
                return frame;
        }
        return m_watch.lastFrameNs();
    }

    QQuickWindow* m_window;
    StallWatch m_watch;
    QMutex m_mutex;
    std::vector<qint64> m_frames;
};

// One round, in this process; prints its figures on one line.
int openParts(int argc, char* argv[])
{
    WindowBench bench(argc, argv);
    // No pop-up announcement over the signed-in page.
    if (!bench.start("bench_firstopen", [](DevPanel& panel) { panel.setAnnouncements({}); }))
        return 1;
    QQuickWindow* window = bench.window();
    Round round(window);
    const auto started = [&] {
        QObject* overlay = round.object("loadingOverlay");
        return window->property("startupLoadingDelayElapsed").toBool() && overlay
            && !overlay->property("active").toBool() && round.object("mainContent");
    };
    std::vector<Opening> openings;
    if (!round.wait(started)) {
        std::fprintf(stderr, "bench_firstopen: the start-up overlay stayed\n");
        return 1;
    }
    if (!round.run(openings))
        return 1;
    std::printf("result");
    for (const Opening& opening : openings)
        std::printf(" %.2f %.2f", opening.frameMs, opening.callMs);
    std::printf("\n");
    return 0;
}

// One round in a child, in a fresh home on a display of its own.
bool runChild(std::vector<Opening>& openings)
{
    QTemporaryDir home;
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QStringLiteral(BENCH_ISOLATE),
                {home.filePath(QStringLiteral("home")), QStringLiteral("--xvfb"),
                 QCoreApplication::applicationFilePath(), QStringLiteral("--run")});
    if (!child.waitForFinished(TimeoutMs * 4)) {
        child.kill();
        child.waitForFinished();
    }
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    static const QRegularExpression result(QStringLiteral("^result ([\\d. -]+)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = result.match(output);
    const QStringList figures = match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!match.hasMatch() || figures.size() != 4 * qsizetype(std::size(Parts))) {
        std::fprintf(stderr, "bench_firstopen: the round failed:\n%s\n",
                     child.readAllStandardError().right(3000).constData());
        return false;
    }
    openings.clear();
    for (qsizetype i = 0; i < figures.size(); i += 2)
        openings.push_back({figures[i].toDouble(), figures[i + 1].toDouble()});
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--run") == 0)
            return openParts(argc, argv);
    }

    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qsizetype roundsAt = arguments.indexOf(QStringLiteral("--rounds"));
    const int rounds = roundsAt >= 0 ? std::max(1, arguments.value(roundsAt + 1).toInt()) : DefaultRounds;

    std::vector<std::vector<Opening>> samples;
    for (int round = 1; round <= rounds; ++round) {
        std::vector<Opening> openings;
        if (!runChild(openings))
            return 1;
        std::printf("round %d", round);
        for (size_t part = 0; part < std::size(Parts); ++part)
            std::printf("  %s %.1f / %.1f ms", Parts[part], openings[2 * part].frameMs, openings[2 * part + 1].frameMs);
        std::printf("\n");
        std::fflush(stdout);
        samples.push_back(openings);
    }

    const auto medianOf = [&samples](size_t index, double Opening::*field) {
        std::vector<double> values;
        for (const std::vector<Opening>& openings : samples)
            values.push_back(openings[index].*field);
        return BenchKit::median(values);
    };
    std::printf("medians of %d rounds, first opening / second opening:\n", rounds);
    for (size_t part = 0; part < std::size(Parts); ++part) {
        std::printf("%-12s to its frame %6.1f / %6.1f ms   the call %6.1f / %6.1f ms\n", Parts[part],
                    medianOf(2 * part, &Opening::frameMs), medianOf(2 * part + 1, &Opening::frameMs),
                    medianOf(2 * part, &Opening::callMs), medianOf(2 * part + 1, &Opening::callMs));
    }
    return 0;
}
