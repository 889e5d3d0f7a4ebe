/*
 * Drives the QML main window together with a tray handler to check what closing, dismissing and
 * reopening do. init() makes a tray handler with no stored close choice; a test then sets a
 * behaviour if it needs one and calls load(), which fills m_engine and m_window. The helpers read
 * m_window, so load() has to come before them. A close that should end the program runs inside
 * runInEventLoop(), whose result is compared with the expected exit code. cleanup() takes the
 * objects down again in a fixed order.
 */
#include "fakeVersionChecker.h"
#include "mainWindow.h"
#include "shell/trayHandler.h"
#include "testMain.h"
#include "testUtils.h"
#include "trayHost.h"
#include "windowGrab.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSystemTrayIcon>

#include <memory>

namespace {

// Reads the settings directly instead of asking the tray handler, so a test can tell a remembered
// choice from one merely in force. An invalid QVariant means that the key is absent.
QVariant storedBehavior()
{
    return appSettings().value(QStringLiteral("Tray/closeBehavior"));
}

} // namespace

// The window as the program loads it: the module "appclient" from the build
// tree, with the context the start-up routine publishes and a real tray.
class TestMainWindow : public QObject
{
    Q_OBJECT

    TrayHost m_host;
    // Declared before the engine because members are destroyed in reverse order: the engine, whose
    // window was loaded with this handler, has to go first.
    std::unique_ptr<TrayHandler> m_tray;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // Not owned by the test object; set by load() and valid only until cleanup() resets the
    // engine.
    QQuickWindow* m_window = nullptr;

    // Behind a gate that let the user in, unless the test brings its own.
    QQuickWindow* load(QObject* versionChecker = nullptr)
    {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        if (!versionChecker)
            versionChecker = FakeVersionChecker::passed(m_engine.get());
        m_window = loadMainWindow(*m_engine, *m_tray,
                                  {{QStringLiteral("versionChecker"), QVariant::fromValue(versionChecker)}});
        return m_window;
    }

    // Searches by object name on each call, as the result is null until the popup exists;
    // popupOpen() counts null as closed.
    QObject* popup() const { return m_window->findChild<QObject*>(QStringLiteral("closeChoiceOverlay")); }
    // The popup is made when first needed.
    bool popupOpen() const { return popup() && popup()->property("opened").toBool(); }

    // QVERIFY2 returns from this helper only, so after a failed click the calling test is marked
    // as failed but runs on.
    void click(const QString& objectName) { QVERIFY2(clickItem(m_window, objectName), qPrintable(objectName)); }

    // Needs "ask" as the behaviour in force, which is what a handler has with nothing stored.
    // close() returns false because the window refuses the close; the popup may open later, hence
    // the wait.
    void openPopup()
    {
        QVERIFY(!m_window->close());
        QTRY_VERIFY(popupOpen());
        QVERIFY(m_window->isVisible());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_host.start());
        // Otherwise hiding the only window could end the event loop, and an exit code of 0 would
        // no longer show that an exit was asked for.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        // Comes before the handler is made, so that a choice remembered by an earlier test cannot
        // reach it.
        appSettings().remove(QStringLiteral("Tray/closeBehavior"));
        m_tray = std::make_unique<TrayHandler>(QIcon(QStringLiteral(":/branding/logo.svg")));
        QVERIFY(m_tray->available());
    }

    // The engine goes while the tray handler still exists, since the loaded window may use it
    // until its end.
    void cleanup()
    {
        m_window = nullptr;
        m_engine.reset();
        m_tray.reset();
    }

    void showsTitledWindowAndSendsTrayTexts()
    {
        // Texts from before the window must give way to the window's own.
        m_tray->setMenuTranslations({{QStringLiteral("open_app"), QStringLiteral("stale")}});
        QVERIFY(load());
        QCOMPARE(m_window->title(), QStringLiteral("Nuvrel VPN"));
        QCOMPARE(m_tray->findChild<QSystemTrayIcon*>()->contextMenu()->actions().first()->text(),
                 QStringLiteral("Open app"));

        // The frame shows once the start-up overlay has gone.
        QTRY_VERIFY(m_window->property("startupLoadingDelayElapsed").toBool());
        QVERIFY(!m_window->findChild<QObject*>(QStringLiteral("loadingOverlay"))
                     ->findChild<QQuickItem*>(QStringLiteral("overlayLayer"))
                     ->isVisible());
        QVERIFY(m_window->findChild<QQuickItem*>(QStringLiteral("mainContent"))->isVisible());
        const QString path = saveWindowGrab(m_window, QStringLiteral("main-window"));
        QVERIFY(!path.isEmpty());
        // Reads the saved file back: a grab of one flat colour has equal pixels at (5, 5) and (32,
        // 32) and fails below.
        const QImage image(path);
        // The content panel's own colour, and the menu button drawn on it.
        QVERIFY(image.pixel(5, 5) != image.pixel(12 + 20, 12 + 20));
        QVERIFY(!popupOpen());
    }

    void trayTextsFollowTheLanguage()
    {
        QVERIFY(load());
        // Looks the entry up afresh each time, so the check holds whether a language change
        // renames the action or rebuilds the menu.
        const auto openEntry = [this] {
            return m_tray->findChild<QSystemTrayIcon*>()->contextMenu()->actions().first()->text();
        };
        // Runs a small QML object whose completion handler sets the language. That handler has run
        // when create() returns, so the tray text is compared without waiting; the object itself
        // is deleted at once.
        const auto setLanguage = [this](const char* code) {
            QQmlComponent chooser(m_engine.get());
            chooser.setData(QByteArray("import QtQuick; import appclient; QtObject { Component.onCompleted: "
                                       "Translations.setLanguagePreference(\"") + code + "\") }",
                            QUrl(QStringLiteral("qrc:/appclient/chooser.qml")));
            std::unique_ptr<QObject>(chooser.create());
        };
        QCOMPARE(openEntry(), QStringLiteral("Open app"));
        setLanguage("zh");
        QCOMPARE(openEntry(), QStringLiteral("打开应用"));
        setLanguage("zh-Hant");
        QCOMPARE(openEntry(), QStringLiteral("開啟應用"));
        setLanguage("en");
        QCOMPARE(openEntry(), QStringLiteral("Open app"));
    }

    void closeFollowsStoredBehavior_data()
    {
        QTest::addColumn<QString>("behavior");
        QTest::addColumn<bool>("exits");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("asks");
        // The window stays visible even here: the program ends through the event loop, not by the
        // window closing.
        QTest::newRow("exit") << "exit" << true << true << false;
        QTest::newRow("tray") << "tray" << false << false << false;
        QTest::newRow("ask") << "ask" << false << true << true;
    }

    void closeFollowsStoredBehavior()
    {
        QFETCH(QString, behavior);
        QFETCH(bool, exits);
        QFETCH(bool, visible);
        QFETCH(bool, asks);
        m_tray->setCloseBehavior(behavior);
        QVERIFY(load());
        bool closed = true;
        // Where no exit is expected the lambda stops the loop itself with 1. In the "exit" row
        // only the close can stop it, so a result of 0 proves that it did.
        QCOMPARE(runInEventLoop([&] {
                     closed = m_window->close();
                     if (!exits)
                         QCoreApplication::exit(1);
                 }),
                 exits ? 0 : 1);
        // Refused in all three rows; hiding, asking and exiting are done in place of the close.
        QVERIFY(!closed);
        QCOMPARE(m_tray->exitRequested(), exits);
        QCOMPARE(m_window->isVisible(), visible);
        QCOMPARE(popupOpen(), asks);
        QCOMPARE(m_tray->closeBehavior(), behavior);
    }

    void exitRequestOrUpdateOverridesTray()
    {
        m_tray->setCloseBehavior(QStringLiteral("tray"));
        // Made before load(), when there is no engine yet, so it is handed the test object
        // instead.
        FakeVersionChecker& checker = *FakeVersionChecker::tooOld(QString(), this);
        QVERIFY(load(&checker));
        QCOMPARE(checker.checks, 1);
        QCOMPARE(runInEventLoop([&] { m_window->close(); }), 0);
        QVERIFY(m_tray->exitRequested());
        QVERIFY(m_window->isVisible());

        // Once an exit was asked for, a close ends the program whatever the
        // gate says.
        checker.updateRequired = false;
        // Called after the field has changed, so that whoever it tells finds the new value.
        checker.notify();
        QCOMPARE(runInEventLoop([&] { m_window->close(); }), 0);
        QVERIFY(m_window->isVisible());
    }

    void popupAsksAndRemembers()
    {
        QVERIFY(load());
        openPopup();
        QCOMPARE(m_window->property("selectedCloseBehavior").toString(), QStringLiteral("tray"));
        QVERIFY(!saveWindowGrab(m_window, QStringLiteral("close-choice")).isEmpty());

        click(QStringLiteral("exitAppOption"));
        QCOMPARE(m_window->property("selectedCloseBehavior").toString(), QStringLiteral("exit"));
        click(QStringLiteral("rememberCloseChoice"));
        QVERIFY(m_window->findChild<QObject*>(QStringLiteral("rememberCloseChoice"))->property("checked").toBool());
        QVERIFY(!saveWindowGrab(m_window, QStringLiteral("close-choice-exit-remembered")).isEmpty());

        // Choosing exit ends the event loop, so the click has to happen inside one for its exit
        // code to be seen.
        QCOMPARE(runInEventLoop([&] { click(QStringLiteral("closeChoiceOkButton")); }), 0);
        QVERIFY(m_tray->exitRequested());
        QCOMPARE(m_tray->closeBehavior(), QStringLiteral("exit"));
        QCOMPARE(storedBehavior(), QVariant("exit"));
    }

    void popupChoiceWithoutTickIsNotStored()
    {
        QVERIFY(load());
        openPopup();
        click(QStringLiteral("closeChoiceOkButton"));
        QTRY_VERIFY(!m_window->isVisible());
        QVERIFY(!popupOpen());
        QVERIFY(!m_tray->exitRequested());
        QCOMPARE(m_tray->closeBehavior(), QStringLiteral("ask"));
        QVERIFY(!storedBehavior().isValid());

        // The next close asks afresh: selection back at tray, tick cleared.
        Q_EMIT m_tray->showWindowRequested();
        QTRY_VERIFY(m_window->isVisible());
        openPopup();
        click(QStringLiteral("exitAppOption"));
        click(QStringLiteral("rememberCloseChoice"));
        // Closing again while the popup is open puts the choices back at once, which is why the
        // next two checks do not wait.
        QVERIFY(!m_window->close());
        QCOMPARE(m_window->property("selectedCloseBehavior").toString(), QStringLiteral("tray"));
        QVERIFY(!m_window->findChild<QObject*>(QStringLiteral("rememberCloseChoice"))->property("checked").toBool());

        // Remembering tray hides the window from now on without asking.
        click(QStringLiteral("rememberCloseChoice"));
        click(QStringLiteral("closeChoiceOkButton"));
        QTRY_VERIFY(!m_window->isVisible());
        QCOMPARE(storedBehavior(), QVariant("tray"));
        m_tray->requestShowWindow();
        QTRY_VERIFY(m_window->isVisible());
        QVERIFY(!m_window->close());
        QTRY_VERIFY(!m_window->isVisible());
        QVERIFY(!popupOpen());
    }

    void dismissKeepsWindow()
    {
        QVERIFY(load());
        openPopup();
        // Picks exit first: if dismissing applied the selection, exitRequested() would show it.
        click(QStringLiteral("exitAppOption"));
        click(QStringLiteral("closeChoiceDismissButton"));
        QTRY_VERIFY(!popupOpen());
        QVERIFY(m_window->isVisible());
        QVERIFY(!m_tray->exitRequested());
        QVERIFY(!storedBehavior().isValid());
    }

    // Covers three ways back: a direct request with the popup open, the menu entry from a
    // minimized window, and a double click on the icon from a hidden one.
    void showRequestRestoresWindow()
    {
        QVERIFY(load());
        openPopup();
        m_tray->requestShowWindow();
        QTRY_VERIFY(!popupOpen());
        QVERIFY(m_window->isVisible());

        m_window->showMinimized();
        QTRY_COMPARE(m_window->visibility(), QWindow::Minimized);
        m_tray->findChild<QSystemTrayIcon*>()->contextMenu()->actions().first()->trigger();
        QTRY_COMPARE(m_window->visibility(), QWindow::Windowed);

        m_window->hide();
        Q_EMIT m_tray->findChild<QSystemTrayIcon*>()->activated(QSystemTrayIcon::DoubleClick);
        QTRY_VERIFY(m_window->isVisible());
        QCOMPARE(m_window->visibility(), QWindow::Windowed);
        QVERIFY(!m_tray->exitRequested());
    }
};

NUVREL_TEST_MAIN(TestMainWindow)
#include "tst_mainWindow.moc"
