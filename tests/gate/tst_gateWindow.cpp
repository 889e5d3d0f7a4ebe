#include "devPanel.h"
#include "fakeVersionChecker.h"
#include "mainWindow.h"
#include "shell/trayHandler.h"
#include "shell/versionChecker.h"
#include "testMain.h"
#include "testUtils.h"
#include "trayHost.h"
#include "windowGrab.h"

#include <QDesktopServices>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

// Counts the window's calls to start the session.
class FakeAuth : public QObject
{
    Q_OBJECT
public:
    int sessions = 0;
    Q_INVOKABLE void initializeSession() { ++sessions; }
};

// Takes the URLs the window hands to the system browser.
class BrowserStandIn : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// The window behind the minimum-version gate: loading overlay, content and
// blocker, with the real gate against the panel stand-in.
class TestGateWindow : public QObject
{
    Q_OBJECT

    DevPanel m_panel;
    BrowserStandIn m_browser;
    FakeAuth m_auth;
    std::unique_ptr<TrayHandler> m_tray;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;

    QQuickWindow* load(QObject* versionChecker)
    {
        if (!m_tray)
            m_tray = std::make_unique<TrayHandler>(QIcon(QStringLiteral(":/branding/logo.svg")));
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_window = loadMainWindow(*m_engine,
                                  {{QStringLiteral("auth"), QVariant::fromValue<QObject*>(&m_auth)},
                                   {QStringLiteral("versionChecker"), QVariant::fromValue(versionChecker)},
                                   {QStringLiteral("trayHandler"), QVariant::fromValue(m_tray.get())}});
        return m_window;
    }

    QQuickItem* item(const char* name) const
    {
        return m_window->findChild<QQuickItem*>(QLatin1String(name));
    }
    bool shown(const char* name) const { return item(name) && item(name)->isVisible(); }
    QString text(const char* name) const { return item(name)->property("text").toString(); }

    void click(const char* name) { QVERIFY2(clickItem(m_window, QLatin1String(name)), name); }

    void waitForCheck() { QTRY_VERIFY(!VersionChecker::getInstance()->isChecking()); }

private Q_SLOTS:
    void initTestCase()
    {
        // The controls style the program runs with.
        qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
        QVERIFY(m_panel.listenForEnvironment());
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_browser, "open");
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        m_panel.clearFaults();
        m_panel.setVersionDocument(
            "{\"min_version\":\"1.0.0\",\"update_url\":\"https://nuvrel.com/download\"}");
        m_browser.opened.clear();
        m_auth.sessions = 0;
    }

    void cleanupTestCase()
    {
        for (const char* scheme : {"https", "http", "file"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    void cleanup()
    {
        m_window = nullptr;
        m_engine.reset();
        m_tray.reset();
    }

    void coveredUntilTheCheckPasses()
    {
        DevResponse slow = DevResponse::text(
            "{\"min_version\":\"0.9\",\"update_url\":\"https://nuvrel.com/download\"}", 200,
            "application/json");
        slow.delayMs = 1500;
        m_panel.injectFault(QStringLiteral("/client/version.json"), slow, 1);

        VersionChecker* checker = VersionChecker::getInstance();
        QVERIFY(load(checker));
        QVERIFY(checker->isChecking());
        QVERIFY(shown("loadingOverlay"));
        QVERIFY(!shown("content"));
        QVERIFY(!shown("updateBlocker"));
        QCOMPARE(m_auth.sessions, 0);
        QTest::qWait(400); // the indicator fades in
        QVERIFY(!saveWindowGrab(m_window, QStringLiteral("gate-checking")).isEmpty());

        waitForCheck();
        QVERIFY(checker->canUseApp());
        QTRY_VERIFY(shown("content"));
        QVERIFY(item("content")->isEnabled());
        QVERIFY(!shown("loadingOverlay"));
        QVERIFY(!shown("updateBlocker"));
        QCOMPARE(m_auth.sessions, 1);
        QVERIFY(!saveWindowGrab(m_window, QStringLiteral("gate-passed")).isEmpty());

        // A later check that passes again does not start a second session.
        checker->checkMinimumSupportedVersion();
        QVERIFY(shown("loadingOverlay"));
        QVERIFY(!shown("content"));
        waitForCheck();
        QTRY_VERIFY(shown("content"));
        QCOMPARE(m_auth.sessions, 1);
    }

    void requiredUpdateOffersThePage()
    {
        m_panel.setVersionDocument(
            "{\"min_version\":\"1.2.0\",\"update_url\":\"https://nuvrel.com/download?from=app\"}");
        QVERIFY(load(VersionChecker::getInstance()));
        waitForCheck();
        QTRY_VERIFY(shown("updateBlocker"));
        QVERIFY(!shown("loadingOverlay"));
        QVERIFY(!shown("content"));
        QCOMPARE(text("blockerTitle"), QStringLiteral("Update required"));
        QVERIFY(!shown("blockerReason"));
        QCOMPARE(text("blockerVersions"), QStringLiteral("Current version: 1.0.0\nMinimum version: 1.2.0"));
        QVERIFY(!saveWindowGrab(m_window, QStringLiteral("gate-update-required")).isEmpty());

        click("updateButton");
        QCOMPARE(m_browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://nuvrel.com/download?from=app"))});
        QCOMPARE(m_auth.sessions, 0);
    }

    void failedCheckOffersExitOnly()
    {
        m_panel.setVersionDocument("<html>Service Unavailable</html>", 503);
        QVERIFY(load(VersionChecker::getInstance()));
        waitForCheck();
        QTRY_VERIFY(shown("updateBlocker"));
        QCOMPARE(text("blockerTitle"), QStringLiteral("Unable to verify version"));
        QVERIFY(shown("blockerReason"));
        QCOMPARE(text("blockerReason"), QStringLiteral("Server error, please try again later"));
        QCOMPARE(text("blockerVersions"), QStringLiteral("Current version: 1.0.0"));
        QVERIFY(!shown("updateButton"));
        QVERIFY(!saveWindowGrab(m_window, QStringLiteral("gate-check-failed")).isEmpty());
        QCOMPARE(m_auth.sessions, 0);
    }

    void updateButtonOnlyForWebPages_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("offered");
        QTest::newRow("https") << "https://nuvrel.com/download" << true;
        QTest::newRow("http, upper case") << "HTTP://nuvrel.com/download" << true;
        QTest::newRow("file") << "file:///usr/bin/xterm" << false;
        QTest::newRow("other handler") << "vnc://nuvrel.com" << false;
        QTest::newRow("no host") << "https:///download" << false;
        QTest::newRow("empty") << "" << false;
    }

    void updateButtonOnlyForWebPages()
    {
        // The gate never passes such a page on; the window does not trust
        // that either.
        QFETCH(QString, url);
        QFETCH(bool, offered);
        FakeVersionChecker* checker = FakeVersionChecker::tooOld(url, this);
        QVERIFY(load(checker));
        QVERIFY(shown("updateBlocker"));
        QCOMPARE(shown("updateButton"), offered);
        if (offered) {
            click("updateButton");
            QCOMPARE(m_browser.opened, QList<QUrl>{QUrl(url)});
        }
        QMetaObject::invokeMethod(m_window, "openUpdatePage");
        QCOMPARE(m_browser.opened.size(), offered ? 2 : 0);
        // Without a tray the gate itself ends the program.
        click("blockerOkButton");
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
        if (withTray)
            QVERIFY(host.start());
        m_tray = std::make_unique<TrayHandler>(QIcon(QStringLiteral(":/branding/logo.svg")));
        QCOMPARE(m_tray->available(), withTray);

        m_panel.setVersionDocument("[]");
        QVERIFY(load(VersionChecker::getInstance()));
        waitForCheck();
        QTRY_VERIFY(shown("updateBlocker"));
        QCOMPARE(runInEventLoop([this] { click("blockerOkButton"); }), 0);
        // With a tray the program ends through it, so the window's close
        // does not hide it instead.
        QCOMPARE(m_tray->exitRequested(), withTray);
    }
};

NUVREL_TEST_MAIN(TestGateWindow)
#include "tst_gateWindow.moc"
