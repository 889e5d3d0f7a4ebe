#include "account/authHandler.h"
#include "devPanel.h"
#include "fakeVersionChecker.h"
#include "mainWindow.h"
#include "shell/trayHandler.h"
#include "backend/versionChecker.h"
#include "testMain.h"
#include "testUtils.h"
#include "trayHost.h"
#include "windowGrab.h"

#include <QDesktopServices>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <memory>

// Takes the URLs the window hands to the system browser.
class BrowserStandIn : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // Has to remain a slot of this name, since QDesktopServices calls it by the string "open".
    void open(const QUrl& url) { opened.append(url); }
};

// The window behind the minimum-version gate: loading overlay, content and
// blocker, with the real gate against the panel stand-in.
class TestGateWindow : public QObject
{
    Q_OBJECT

    DevPanel m_panel;
    BrowserStandIn m_browser;
    std::unique_ptr<TrayHandler> m_tray;
    // Replaced by each load() and dropped in cleanup(); m_window is only a plain pointer to the
    // loaded window and is cleared along with it.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<QSignalSpy> m_sessionSignals;
    QQuickWindow* m_window = nullptr;

    // Each session set-up signals twice: at its start and at its end.
    int sessions() const { return m_sessionSignals ? int(m_sessionSignals->count()) / 2 : 0; }

    // Returns the loaded window, which callers verify before they use the lookups below, as these
    // go through m_window unchecked.
    QQuickWindow* load(QObject* versionChecker)
    {
        // A test that needs a particular tray sets m_tray beforehand, and it is kept.
        if (!m_tray)
            m_tray = std::make_unique<TrayHandler>(QIcon(QStringLiteral(":/branding/logo.svg")));
        m_engine = std::make_unique<QQmlApplicationEngine>();
        // Created before the window, so a session begun while loading is counted too. A new spy
        // starts at zero.
        m_sessionSignals = std::make_unique<QSignalSpy>(AuthHandler::getInstance(),
                                                        &AuthHandler::isInitializingChanged);
        m_window = loadMainWindow(*m_engine, *m_tray,
                                  {{QStringLiteral("versionChecker"), QVariant::fromValue(versionChecker)}});
        return m_window;
    }

    QQuickItem* item(const char* name) const
    {
        return m_window->findChild<QQuickItem*>(QLatin1String(name));
    }
    // isVisible() is false when a parent is hidden as well, and a missing item counts as not
    // shown. Tests that expect true therefore also prove that the item exists.
    bool shown(const char* name) const { return item(name) && item(name)->isVisible(); }
    bool overlayShown() const
    {
        // Looks for the layer below loadingOverlay rather than in the whole window, so another
        // item named overlayLayer cannot be picked up instead.
        return m_window->findChild<QObject*>(QStringLiteral("loadingOverlay"))
            ->findChild<QQuickItem*>(QStringLiteral("overlayLayer"))
            ->isVisible();
    }
    QString text(const char* name) const { return item(name)->property("text").toString(); }

    // A failed QVERIFY2 marks the test as failed but leaves only this helper, so the calling test
    // goes on with its next line.
    void click(const char* name) { QVERIFY2(clickItem(m_window, QLatin1String(name)), name); }

    void waitForCheck() { QTRY_VERIFY_WITH_TIMEOUT(!VersionChecker::getInstance()->isChecking(), 30000); }

private Q_SLOTS:
    void initTestCase()
    {
        // The controls style the program runs with.
        qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
        // The panel listens before any test touches the version checker.
        QVERIFY(m_panel.listenForEnvironment());
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "open");
        // These schemes are caught too, so a link that gets through by mistake appears in the list
        // instead of starting a program.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("vnc"), &m_browser, "open");
        // Closing the last window must not end an event loop by itself; okEndsTheProgram() is
        // about an exit that was asked for.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        m_panel.clearFaults();
        // The program reports itself as 1.0.0, so this minimum is just met and the check passes
        // unless a test sets something else.
        m_panel.setVersionDocument(
            "{\"min_version\":\"1.0.0\",\"update_url\":\"https://nuvrel.com/download\"}");
        m_browser.opened.clear();
    }

    void cleanupTestCase()
    {
        // The handlers point at m_browser, a member, and must be gone before it is destroyed.
        for (const char* scheme : {"https", "http", "file", "vnc"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    void cleanup()
    {
        // The engine goes before the tray, because load() handed the tray to the window that was
        // loaded with it.
        m_window = nullptr;
        m_engine.reset();
        m_tray.reset();
    }

    void coveredUntilTheCheckPasses()
    {
        DevResponse slow = DevResponse::text(
            "{\"min_version\":\"0.9\",\"update_url\":\"https://nuvrel.com/download\"}", 200,
            "application/json");
        // Answered once the window has loaded, not after a time of its own.
        slow.held = true;
        // Applies to one request only: the first check gets the held answer, the later one the
        // document from init().
        m_panel.injectFault(QStringLiteral("/client/version.json"), slow, 1);
        // Empties the request list, so the count of 1 further down covers this window's check
        // alone.
        m_panel.clearRequests();

        VersionChecker* checker = VersionChecker::getInstance();
        QVERIFY(load(checker));
        QVERIFY(checker->isChecking());
        QVERIFY(overlayShown());
        QVERIFY(!shown("mainContent"));
        QVERIFY(!shown("versionBlocker"));
        QCOMPARE(sessions(), 0);
        // The picture once the indicator has faded in.
        QTRY_COMPARE(m_window->findChild<QObject*>(QStringLiteral("loadingOverlay"))
                         ->findChild<QQuickItem*>(QStringLiteral("overlayBusyRings"))
                         ->opacity(),
                     1.0);
        QVERIFY(!saveWindowGrab(m_window, QStringLiteral("gate-checking")).isEmpty());
        // Still checking after the picture was taken, so the grab shows the waiting state and not
        // a later one.
        QVERIFY(checker->isChecking());
        QCOMPARE(m_panel.requestsTo(QStringLiteral("/client/version.json")).size(), 1);

        m_panel.releaseHeldAnswers();
        waitForCheck();
        QVERIFY(checker->canUseApp());
        QTRY_VERIFY(shown("mainContent"));
        QVERIFY(item("mainContent")->isEnabled());
        // Also past the window's own least loading time.
        QTRY_VERIFY(!overlayShown());
        QVERIFY(!shown("versionBlocker"));
        QCOMPARE(sessions(), 1);
        QVERIFY(!saveWindowGrab(m_window, QStringLiteral("gate-passed")).isEmpty());

        // A later check that passes again does not start a second session.
        checker->checkMinimumSupportedVersion();
        // Tested without waiting: starting a check must cover the content at once, before any
        // answer arrives.
        QVERIFY(overlayShown());
        QVERIFY(!shown("mainContent"));
        waitForCheck();
        QTRY_VERIFY(shown("mainContent"));
        // The second pass would bring the signals to four, and this to 2, if it set up a session
        // again.
        QCOMPARE(sessions(), 1);
    }

    void requiredUpdateOffersThePage()
    {
        // 1.2.0 is above the program's 1.0.0. The query in the link is there to show that the URL
        // reaches the browser unchanged.
        m_panel.setVersionDocument(
            "{\"min_version\":\"1.2.0\",\"update_url\":\"https://nuvrel.com/download?from=app\"}");
        QVERIFY(load(VersionChecker::getInstance()));
        waitForCheck();
        QTRY_VERIFY(shown("versionBlocker"));
        QVERIFY(!shown("mainContent"));
        QCOMPARE(text("versionBlockerTitle"), QStringLiteral("Update Required"));
        QCOMPARE(text("versionBlockerMessage"), QStringLiteral("An update is required to continue using the app."));
        QCOMPARE(text("versionBlockerDetails"), QStringLiteral("Current version: 1.0.0\nMinimum supported: 1.2.0"));
        QVERIFY(!saveWindowGrab(m_window, QStringLiteral("gate-update-required")).isEmpty());

        click("downloadButton");
        QCOMPARE(m_browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://nuvrel.com/download?from=app"))});
        // The blocked window must not have set up a session behind the blocker.
        QCOMPARE(sessions(), 0);
    }

    void failedCheckOffersExitOnly()
    {
        // An error status with a body that is not JSON, as a server that is down might answer.
        m_panel.setVersionDocument("<html>Service Unavailable</html>", 503);
        QVERIFY(load(VersionChecker::getInstance()));
        waitForCheck();
        QTRY_VERIFY(shown("versionBlocker"));
        // The failure's own words only choose the state; they are not shown.
        QCOMPARE(text("versionBlockerTitle"), QStringLiteral("Version Check Failed"));
        QCOMPARE(text("versionBlockerMessage"),
                 QStringLiteral("Unable to verify this app version. Please check your connection and reopen the app."));
        QCOMPARE(text("versionBlockerDetails"), QStringLiteral("Current version: 1.0.0"));
        QVERIFY(!shown("downloadButton"));
        QVERIFY(!saveWindowGrab(m_window, QStringLiteral("gate-check-failed")).isEmpty());
        QCOMPARE(sessions(), 0);
    }

    void downloadOpensOnlyWebPages_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://nuvrel.com/download" << true;
        // QUrl lowers the scheme while parsing, so this must be recognised as http. The expected
        // value is built through QUrl as well and compares equal.
        QTest::newRow("http, upper case") << "HTTP://nuvrel.com/download" << true;
        QTest::newRow("file") << "file:///usr/bin/xterm" << false;
        QTest::newRow("other handler") << "vnc://nuvrel.com" << false;
        // The scheme is accepted but the host is empty, so checking the scheme alone would let it
        // through.
        QTest::newRow("no host") << "https:///download" << false;
    }

    void downloadOpensOnlyWebPages()
    {
        // The gate never passes such a page on; the window does not trust
        // that either: the button does nothing and the blocker stays.
        QFETCH(QString, url);
        QFETCH(bool, opens);
        FakeVersionChecker* checker = FakeVersionChecker::tooOld(url, this);
        QVERIFY(load(checker));
        // Checked without waiting, as the fake has no request to finish: it must already say "too
        // old" when the window loads.
        QVERIFY(shown("versionBlocker"));
        QVERIFY(shown("downloadButton"));
        click("downloadButton");
        // The second click shows that the first neither hid nor disabled the button: an allowed
        // page is opened twice, a refused one not at all.
        click("downloadButton");
        const QList<QUrl> expected = opens ? QList<QUrl>{QUrl(url), QUrl(url)} : QList<QUrl>();
        QCOMPARE(m_browser.opened, expected);
        QVERIFY(shown("versionBlocker"));
        // Without a tray the gate itself ends the program.
        click("exitButton");
        QCOMPARE(checker->exits, 1);
    }

    void okEndsTheProgram_data()
    {
        QTest::addColumn<bool>("withTray");
        QTest::newRow("without a tray") << false;
        QTest::newRow("with a tray") << true;
    }

    void okEndsTheProgram()
    {
        QFETCH(bool, withTray);
        TrayHost host;
        // The host has to run before the handler is created, since available() is compared right
        // afterwards.
        if (withTray)
            QVERIFY(host.start());
        m_tray = std::make_unique<TrayHandler>(QIcon(QStringLiteral(":/branding/logo.svg")));
        QCOMPARE(m_tray->available(), withTray);

        // Valid JSON, but an array with neither of the expected fields, so the check cannot pass
        // and the blocker comes up.
        m_panel.setVersionDocument("[]");
        QVERIFY(load(VersionChecker::getInstance()));
        waitForCheck();
        QTRY_VERIFY(shown("versionBlocker"));
        // The click is made from inside a running event loop, because a request to quit has no
        // effect without one.
        QCOMPARE(runInEventLoop([this] { click("exitButton"); }), 0);
        // With a tray the program ends through it, so the window's close
        // does not hide it instead.
        QCOMPARE(m_tray->exitRequested(), withTray);
    }
};

NUVREL_TEST_MAIN(TestGateWindow)
#include "tst_gateWindow.moc"
