// CPU time of the app's window while nobody touches it, per state (the
// connection page signed out and signed in, the side menu, each other
// section, minimised, hidden as to the tray), beside an empty Qt Quick
// window of the same size shown, minimised and hidden. Both draw with the
// scene graph the app picks for the machine, each on a virtual display of
// its own (Xvfb) in a fresh home; the app's window is bench_window, against
// the panel stand-in. Each state settles for 3 s, then the CPU time the
// program uses (user and system, from /proc) is read over the measured
// span, with the frames it drew. Prints per state the share of one core and
// the frames a second (median of the rounds).
//   bench_idle [--seconds N] [--rounds N] [--opengl]
// --seconds: the measured span of each state (30); --rounds: spans per
// state (1); --opengl: both on the OpenGL scene graph.

#include "benchKit.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace BenchKit;

namespace {

constexpr int SettleMs = 3000;

struct State
{
    const char* name;
    QStringList commands; // brings the window there
};

struct Figure
{
    double cpuPercent = -1;
    double framesPerSecond = -1;
};

class Window
{
public:
    Window(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
           const Home& home)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setStandardErrorFile(home.path() + QStringLiteral("/window.log"));
        m_process.start(program, arguments);
    }

    ~Window()
    {
        ask(m_process, QStringLiteral("quit"), 5000);
        endProcess(m_process);
    }

    QProcess& process() { return m_process; }

    bool bringTo(const State& state)
    {
        for (const QString& command : state.commands) {
            const QString answer = ask(m_process, command);
            if (answer != QLatin1String("ok")) {
                std::fprintf(stderr, "bench_idle: \"%s\" answered \"%s\"\n", qPrintable(command), qPrintable(answer));
                return false;
            }
        }
        return true;
    }

    Figure measure(int seconds, int rounds)
    {
        QThread::msleep(SettleMs);
        std::vector<double> cpu, frames;
        for (int round = 0; round < rounds; ++round) {
            ask(m_process, QStringLiteral("frames"));
            const double before = cpuSeconds(m_process.processId());
            QThread::sleep(seconds);
            const double after = cpuSeconds(m_process.processId());
            const int drawn = ask(m_process, QStringLiteral("frames")).toInt();
            cpu.push_back((after - before) / seconds * 100.0);
            frames.push_back(double(drawn) / seconds);
        }
        return {median(cpu), median(frames)};
    }

private:
    QProcess m_process;
};

void print(const char* program, const char* state, const Figure& figure)
{
    std::printf("%-13s %-32s %6.1f %% of one core   %5.1f frames/s\n", program, state, figure.cpuPercent,
                figure.framesPerSecond);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const auto number = [&](const char* option, int fallback) {
        const qsizetype at = arguments.indexOf(QLatin1String(option));
        return at >= 0 ? std::max(1, arguments.value(at + 1).toInt()) : fallback;
    };
    const int seconds = number("--seconds", 30);
    const int rounds = number("--rounds", 1);
    const bool opengl = arguments.contains(QStringLiteral("--opengl"));

    VirtualDisplay appDisplay;
    VirtualDisplay emptyDisplay;
    if (!appDisplay.start() || !emptyDisplay.start())
        return 1;

    Home appHome;
    QProcessEnvironment environment = appHome.environment(appDisplay.name());
    environment.insert(QStringLiteral("NUVREL_PANEL_URL"), freeLocalUrl());
    if (opengl)
        environment.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    Window appWindow(QStringLiteral(BENCH_WINDOW), {}, environment, appHome);
    static const QRegularExpression ready(QStringLiteral("^ready (\\w+ \\d+x\\d+)$"));
    const QStringList facts = waitForLine(appWindow.process(), ready, 60000).split(QLatin1Char(' '));
    if (facts.size() != 2) {
        appHome.keep();
        std::fprintf(stderr, "bench_idle: the app's window did not start (see %s/window.log)\n",
                     qPrintable(appHome.path()));
        return 1;
    }
    const bool software = facts.at(0) == QLatin1String("software");
    std::printf("window %s, %s scene graph, %d s per state, %d round(s)\n", qPrintable(facts.at(1)),
                software ? "software" : "OpenGL", seconds, rounds);

    const State appStates[] = {
        {"connection page, signed out", {}},
        {"side menu open", {QStringLiteral("menu")}},
        {"connection page, signed in", {QStringLiteral("section 0"), QStringLiteral("signin")}},
        {"store", {QStringLiteral("section 1")}},
        {"support tickets", {QStringLiteral("section 2")}},
        {"rewards", {QStringLiteral("section 3")}},
        {"language", {QStringLiteral("section 4")}},
        {"announcements", {QStringLiteral("section 5")}},
        {"minimised (connection page)", {QStringLiteral("section 0"), QStringLiteral("minimise")}},
        {"hidden (connection page)", {QStringLiteral("show"), QStringLiteral("hide")}},
    };
    for (const State& state : appStates) {
        if (!appWindow.bringTo(state))
            return 1;
        print("app", state.name, appWindow.measure(seconds, rounds));
    }

    const Home emptyHome;
    QProcessEnvironment emptyEnvironment = emptyHome.environment(emptyDisplay.name());
    emptyEnvironment.insert(software ? QStringLiteral("QT_QUICK_BACKEND") : QStringLiteral("QSG_RHI_BACKEND"),
                            software ? QStringLiteral("software") : QStringLiteral("opengl"));
    Window emptyWindow(QStringLiteral(BENCH_EMPTY_WINDOW), {QStringLiteral("--size"), facts.at(1)}, emptyEnvironment,
                       emptyHome);
    const State emptyStates[] = {
        {"shown", {QStringLiteral("show")}},
        {"minimised", {QStringLiteral("minimise")}},
        {"hidden", {QStringLiteral("show"), QStringLiteral("hide")}},
    };
    for (const State& state : emptyStates) {
        if (!emptyWindow.bringTo(state))
            return 1;
        print("empty window", state.name, emptyWindow.measure(seconds, rounds));
    }
    return 0;
}
