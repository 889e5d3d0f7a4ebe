#include "testMain.h"
#include "testUtils.h"
#include "window/afterFirstFrame.h"

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>

#include <atomic>
#include <memory>

namespace {

// A window with the two members the program's window has for this: the
// property that holds its building and the signal that asks for the work.
constexpr char WindowDocument[] = R"(
import QtQuick
Window {
    width: 120
    height: 80
    visible: shown
    property bool shown: true
    property bool startupWorkPending: false
    signal startupWorkNeeded()
    function needLayers() {
        if (startupWorkPending)
            startupWorkNeeded()
        return startupWorkPending
    }
}
)";

} // namespace

// Start-up work held until the window's first frame is out, and the window
// held until the work has run.
class TestAfterFirstFrame : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
    std::atomic<int> m_frames = 0;

    QQuickWindow* load(bool shown)
    {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        QVariantMap properties = AfterFirstFrame::windowProperties();
        properties.insert(QStringLiteral("shown"), shown);
        m_engine->setInitialProperties(properties);
        m_engine->loadData(WindowDocument);
        m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().value(0));
        if (m_window)
            connect(m_window, &QQuickWindow::frameSwapped, this, [this] { ++m_frames; }, Qt::DirectConnection);
        return m_window;
    }

    bool pending() const { return m_window->property("startupWorkPending").toBool(); }

private Q_SLOTS:
    void init() { m_frames = 0; }

    void cleanup()
    {
        m_window = nullptr;
        m_engine.reset();
    }

    void runsOnceTheFirstFrameIsOut()
    {
        QVERIFY(load(true));
        int runs = 0;
        int framesAtRun = -1;
        bool pendingAtRun = false;
        AfterFirstFrame after(*m_window, [&] {
            ++runs;
            framesAtRun = m_frames;
            pendingAtRun = pending();
        });
        QVERIFY(pending());
        QVERIFY(!after.done());
        QTRY_COMPARE(runs, 1);
        QVERIFY(framesAtRun >= 1);
        // The window was held while the work ran, and let go after it.
        QVERIFY(pendingAtRun);
        QVERIFY(!pending());
        QVERIFY(after.done());

        // Later frames and asks run nothing more.
        m_window->update();
        QTRY_VERIFY(m_frames > framesAtRun);
        QVariant stillPending;
        QVERIFY(QMetaObject::invokeMethod(m_window, "needLayers", Q_RETURN_ARG(QVariant, stillPending)));
        QCOMPARE(stillPending.toBool(), false);
        QVERIFY(turnTheEventLoop());
        QCOMPARE(runs, 1);
    }

    void runsAtOnceWhenTheWindowAsks()
    {
        QVERIFY(load(false));
        int runs = 0;
        AfterFirstFrame after(*m_window, [&] { ++runs; });
        QVariant stillPending;
        QVERIFY(QMetaObject::invokeMethod(m_window, "needLayers", Q_RETURN_ARG(QVariant, stillPending)));
        // Within the window's call, before it goes on to its layers.
        QCOMPARE(runs, 1);
        QCOMPARE(stillPending.toBool(), false);
        QVERIFY(!pending());
        QVERIFY(turnTheEventLoop());
        QCOMPARE(runs, 1);
    }

    // A window that never draws (never exposed) still gets its work done.
    void runsWithoutAFrame()
    {
        QVERIFY(load(false));
        int runs = 0;
        QElapsedTimer clock;
        clock.start();
        AfterFirstFrame after(*m_window, [&] { ++runs; });
        QVERIFY(turnTheEventLoop());
        QCOMPARE(runs, 0);
        QVERIFY(pending());
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 3000);
        // By its fallback, a second on (a coarse timer may fire a little early).
        QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(m_frames.load(), 0);
        QVERIFY(!pending());
    }
};

NUVREL_TEST_MAIN(TestAfterFirstFrame)
#include "tst_afterFirstFrame.moc"
