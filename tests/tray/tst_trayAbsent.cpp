/*
 * Checks how the tray handler acts when the display offers no system tray: it makes no icon, yet
 * still reads, normalizes and writes the close behavior and passes on requests to show the window.
 * With nowhere to hide, minimizing asks for an exit instead, and closing the main window ends the
 * event loop. Each test builds its own handler; the stored behavior is the state they share.
 */
#include "mainWindow.h"
#include "shell/trayHandler.h"
#include "signalRecorder.h"
#include "testMain.h"
#include "testUtils.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSystemTrayIcon>

// The tray on a display without a tray host.
class TestTrayAbsent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable()); }

    void noIconButBehaviorKept()
    {
        {
            // The inner block destroys this QSettings, which writes the value out, before the
            // handler is built and reads it; " Tray" must come back trimmed and in lower case.
            QSettings s = appSettings();
            s.setValue(QStringLiteral("Tray/closeBehavior"), QStringLiteral(" Tray"));
        }
        TrayHandler handler(QIcon(QStringLiteral(":/branding/logo.svg")));
        QVERIFY(!handler.available());
        QVERIFY(!handler.findChild<QSystemTrayIcon*>());
        QCOMPARE(handler.closeBehavior(), QStringLiteral("tray"));

        handler.setMenuTranslations({{"open_app", "打开 %1"}});
        handler.setCloseBehavior(QStringLiteral("exit"));
        QCOMPARE(appSettings().value(QStringLiteral("Tray/closeBehavior")), QVariant("exit"));

        QSignalSpy shown(&handler, &TrayHandler::showWindowRequested);
        handler.requestShowWindow();
        QCOMPARE(shown.size(), 1);
        QVERIFY(!handler.exitRequested());
    }

    void minimizeEndsProgram()
    {
        TrayHandler handler(QIcon(QStringLiteral(":/branding/logo.svg")));
        SignalRecorder recorder(&handler);
        // Two calls, one signal: the second finds the exit already requested and must not announce
        // it again.
        QCOMPARE(runInEventLoop([&] {
                     handler.minimizeToTray();
                     handler.minimizeToTray();
                 }),
                 0);
        QVERIFY(handler.exitRequested());
        QCOMPARE(recorder.names(), QStringList{"exitRequestedChanged"});
    }

    void windowCloseEndsProgram()
    {
        // Without a tray nothing else is consulted: not even a stored "tray".
        TrayHandler handler(QIcon(QStringLiteral(":/branding/logo.svg")));
        handler.setCloseBehavior(QStringLiteral("tray"));
        QQmlApplicationEngine engine;
        QQuickWindow* window = loadMainWindow(engine, handler);
        QVERIFY(window);

        bool closed = false;
        // Qt itself ends the loop once the last window closes, so the handler's exit request stays
        // unset.
        QVERIFY(QGuiApplication::quitOnLastWindowClosed());
        QCOMPARE(runInEventLoop([&] { closed = window->close(); }), 0);
        QVERIFY(closed);
        QVERIFY(!window->isVisible());
        QVERIFY(!handler.exitRequested());
    }
};

NUVREL_TEST_MAIN(TestTrayAbsent)
#include "tst_trayAbsent.moc"
