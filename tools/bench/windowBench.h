#pragma once

#include "devPanel.h"
#include "shell/trayHandler.h"
#include "window/rendererChoice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QQuickWindow;

// The app's window as the tests load it (tests/support/mainWindow.h), with
// the panel stand-in in this process and on the scene graph the program
// would pick: what bench_signin and bench_announcement drive, each in a
// fresh home on a display of its own.
class WindowBench
{
public:
    WindowBench(int& argc, char** argv);

    // The stand-in listening (set up by prepare first), the database and
    // the stored subscriptions read, the window loaded: false, with a line
    // on stderr naming the bench, when one of them fails.
    bool start(const char* bench, const std::function<void(DevPanel&)>& prepare = {});
    QQuickWindow* window() const { return m_window; }
    DevPanel& panel() { return m_panel; }

private:
    std::unique_ptr<RendererChoice::Probe> m_probe;
    QApplication m_app;
    DevPanel m_panel;
    std::unique_ptr<TrayHandler> m_tray;
    QQmlApplicationEngine m_engine;
    QQuickWindow* m_window = nullptr;
};

// A bench's main: with --run, run in this process (argc and argv for its
// WindowBench, and the rounds); otherwise this program again with --run, in
// a fresh home on a display of its own (the isolate script, tests/isolate.sh),
// its output passed on. "--rounds N" sets the rounds.
int benchMain(int argc, char* argv[], const char* bench, const char* isolate, int defaultRounds,
              const std::function<int(int& argc, char** argv, int rounds)>& run);

// The longest stretch in which the GUI thread did not get back to its event
// loop (the window then neither draws nor takes input), told by a timer that
// ticks every few milliseconds, and the time of the last frame drawn.
class StallWatch
{
public:
    explicit StallWatch(QQuickWindow* window);

    qint64 nowNs() const { return m_clock.nsecsElapsed(); }
    qint64 lastFrameNs() const { return m_lastFrameNs; }
    // From now on.
    void start();
    // The longest stretch since start, up to now.
    qint64 stop();

private:
    QElapsedTimer m_clock;
    std::atomic<qint64> m_lastFrameNs{0};
    qint64 m_lastTickNs = 0;
    qint64 m_longestNs = 0;
    QTimer m_ticker;
};
