/*
 * Tests the tray handler against a running tray host from three sides: the icon and menu it
 * builds, the close behavior it keeps in the settings, and the signals it sends. The stored
 * behavior is shared state, so it is cleared before each test, and a test that needs a value
 * stores it before building a handler. Menu looks up the actions inside the handler's icon;
 * triggering them, or emitting the icon's own signal, stands in for the user's clicks.
 */
#include "shell/trayHandler.h"
#include "signalRecorder.h"
#include "testMain.h"
#include "testUtils.h"
#include "trayHost.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QSystemTrayIcon>

namespace {

const QString BehaviorKey = QStringLiteral("Tray/closeBehavior");

QVariant storedBehavior()
{
    return appSettings().value(BehaviorKey);
}

// An invalid QVariant removes the key, which is how the tests get the state of a first run; a
// valid one is stored as it is, even if it is no known behavior.
void storeBehavior(const QVariant& value)
{
    QSettings s = appSettings();
    if (value.isValid())
        s.setValue(BehaviorKey, value);
    else
        s.remove(BehaviorKey);
    s.sync();
}

// The tray menu as the user sees it.
struct Menu
{
    // Borrowed pointers into the handler's menu, to be used no longer than the handler lives. They
    // stay null when the menu does not have the expected shape.
    QAction* open = nullptr;
    QMenu* behaviorMenu = nullptr;
    QAction* ask = nullptr;
    QAction* tray = nullptr;
    QAction* exitChoice = nullptr;
    QAction* exit = nullptr;

    // Finds the icon among the handler's children and accepts just one layout: open entry,
    // behavior submenu, separator, exit entry. With another layout everything stays null; with a
    // submenu of other than three choices, only ask, tray and exitChoice do. labels() and
    // checked() dereference without a check, so a test of the layout must look at open and ask
    // first.
    explicit Menu(const TrayHandler& handler)
    {
        auto* icon = handler.findChild<QSystemTrayIcon*>();
        if (!icon || !icon->contextMenu())
            return;
        const auto top = icon->contextMenu()->actions();
        if (top.size() != 4 || !top[1]->menu() || !top[2]->isSeparator())
            return;
        open = top[0];
        behaviorMenu = top[1]->menu();
        exit = top[3];
        const auto choices = behaviorMenu->actions();
        if (choices.size() == 3) {
            ask = choices[0];
            tray = choices[1];
            exitChoice = choices[2];
        }
    }

    QStringList labels() const
    {
        return {open->text(), behaviorMenu->title(), ask->text(), tray->text(), exitChoice->text(),
                exit->text()};
    }

    // Joins the names of the checked choices, so two at once would give "ask,tray" and none an
    // empty string: comparing with a single word also proves that the others are unchecked.
    QString checked() const
    {
        QStringList names;
        if (ask->isChecked())
            names << QStringLiteral("ask");
        if (tray->isChecked())
            names << QStringLiteral("tray");
        if (exitChoice->isChecked())
            names << QStringLiteral("exit");
        return names.join(QLatin1Char(','));
    }
};

// In the order of labels(). Six labels come from five translation keys, because exit_application
// names both the submenu's choice and the last entry.
const QStringList EnglishLabels = {
    QStringLiteral("Open app"),         QStringLiteral("Close behavior"),
    QStringLiteral("Ask every time"),   QStringLiteral("Minimize to tray"),
    QStringLiteral("Exit app"),         QStringLiteral("Exit app")};

} // namespace

// The tray with a tray host running on the display.
class TestTrayHandler : public QObject
{
    Q_OBJECT

    TrayHost m_host;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_host.start()); }
    // Qt Test runs this before each test function and each data row, so the stored key is absent
    // unless the test itself writes it.
    void init() { storeBehavior({}); }

    void showsIconWithEnglishMenu()
    {
        TrayHandler handler(QIcon(QStringLiteral(":/branding/logo.svg")));
        QVERIFY(handler.available());
        auto* icon = handler.findChild<QSystemTrayIcon*>();
        QVERIFY(icon);
        QVERIFY(icon->isVisible());
        QCOMPARE(icon->toolTip(), QStringLiteral("Nuvrel VPN"));

        const Menu menu(handler);
        QVERIFY(menu.open);
        QVERIFY(menu.ask);
        QCOMPARE(menu.labels(), EnglishLabels);
        for (QAction* choice : {menu.ask, menu.tray, menu.exitChoice}) {
            QVERIFY(choice->isCheckable());
            QVERIFY(choice->actionGroup() && choice->actionGroup()->isExclusive());
        }
        QCOMPARE(menu.checked(), QStringLiteral("ask"));
        QVERIFY(!menu.open->isCheckable());
        QVERIFY(!menu.exit->isCheckable());
    }

    void translatesMenu_data()
    {
        QTest::addColumn<QVariantMap>("translations");
        QTest::addColumn<QStringList>("labels");

        QTest::newRow("all five, open label with marker")
            << QVariantMap{{"open_app", "打开 %1"}, {"close_behavior", "关闭行为"},
                           {"ask_every_time", "每次询问"}, {"minimize_to_tray", "最小化到托盘"},
                           {"exit_application", "退出应用"}}
            << QStringList{"打开 Nuvrel VPN", "关闭行为", "每次询问", "最小化到托盘", "退出应用", "退出应用"};
        QTest::newRow("open label without marker is kept, texts trimmed")
            << QVariantMap{{"open_app", "  打开应用 "}, {"exit_application", "\tQuit\n"}}
            << QStringList{"打开应用", "Close behavior", "Ask every time", "Minimize to tray", "Quit", "Quit"};
        QTest::newRow("marker replaced only in the open label")
            << QVariantMap{{"open_app", "Show %1 (%1)"}, {"close_behavior", "When %1 closes"}}
            << QStringList{"Show Nuvrel VPN (Nuvrel VPN)", "When %1 closes", "Ask every time",
                           "Minimize to tray", "Exit app", "Exit app"};
        QTest::newRow("lower-case marker is not the marker")
            << QVariantMap{{"open_app", "Open %l"}}
            << QStringList{"Open %l", "Close behavior", "Ask every time", "Minimize to tray", "Exit app",
                           "Exit app"};
        // 42 could be converted to the text "42", yet it must be refused: a value counts only if
        // it is a string to begin with.
        QTest::newRow("blank, empty and non-text values fall back to English")
            << QVariantMap{{"open_app", "   "}, {"close_behavior", ""}, {"ask_every_time", 42},
                           {"minimize_to_tray", QVariant()}, {"exit_application", QVariantList{"Exit"}}}
            << EnglishLabels;
        QTest::newRow("empty map") << QVariantMap{} << EnglishLabels;
    }

    void translatesMenu()
    {
        QFETCH(QVariantMap, translations);
        QFETCH(QStringList, labels);
        TrayHandler handler(QIcon(QStringLiteral(":/branding/logo.svg")));
        // Start from other texts, so keys left out must return to English.
        handler.setMenuTranslations({{"open_app", "X"}, {"close_behavior", "X"}, {"ask_every_time", "X"},
                                     {"minimize_to_tray", "X"}, {"exit_application", "X"}});
        handler.setMenuTranslations(translations);
        QCOMPARE(Menu(handler).labels(), labels);
        QCOMPARE(handler.findChild<QSystemTrayIcon*>()->toolTip(), QStringLiteral("Nuvrel VPN"));
    }

    void readsStoredBehavior_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("behavior");
        // An invalid value makes storeBehavior() remove the key, so this row tests a missing
        // entry, not an empty one.
        QTest::newRow("missing") << QVariant() << "ask";
        QTest::newRow("tray") << QVariant("tray") << "tray";
        QTest::newRow("capitals and spaces") << QVariant("  TRAY ") << "tray";
        QTest::newRow("exit in capitals") << QVariant("Exit") << "exit";
        QTest::newRow("empty") << QVariant("") << "ask";
        QTest::newRow("other word") << QVariant("minimize") << "ask";
        QTest::newRow("ask") << QVariant("ask") << "ask";
    }

    void readsStoredBehavior()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, behavior);
        storeBehavior(stored);
        TrayHandler handler(QIcon(QStringLiteral(":/branding/logo.svg")));
        QCOMPARE(handler.closeBehavior(), behavior);
        QCOMPARE(Menu(handler).checked(), behavior);
        // Reading never rewrites what is stored.
        QCOMPARE(storedBehavior(), stored);
    }

    void writesBehavior()
    {
        TrayHandler handler(QIcon(QStringLiteral(":/branding/logo.svg")));
        SignalRecorder recorder(&handler);

        // Spelling is normalized before storing: " EXIT " is kept and written as "exit".
        handler.setCloseBehavior(QStringLiteral(" EXIT "));
        QCOMPARE(handler.closeBehavior(), QStringLiteral("exit"));
        QCOMPARE(storedBehavior(), QVariant("exit"));
        QCOMPARE(Menu(handler).checked(), QStringLiteral("exit"));
        QCOMPARE(recorder.names(), QStringList{"closeBehaviorChanged"});

        // The same value again, in any spelling: nothing is written or told.
        storeBehavior(QStringLiteral("changed behind its back"));
        // The text put in the settings just above is a marker: if either call wrote, it would be
        // replaced by "exit".
        handler.setCloseBehavior(QStringLiteral("exit"));
        handler.setProperty("closeBehavior", QStringLiteral("Exit"));
        QCOMPARE(storedBehavior(), QVariant("changed behind its back"));
        QCOMPARE(recorder.names().size(), 1);

        // The property write takes the same path; an unknown word means ask.
        QVERIFY(handler.setProperty("closeBehavior", QStringLiteral("Tray")));
        QCOMPARE(storedBehavior(), QVariant("tray"));
        // The unknown word becomes "ask", and since the behavior was "tray" this is a real change
        // that is written and signalled.
        handler.setCloseBehavior(QStringLiteral("sometimes"));
        QCOMPARE(handler.closeBehavior(), QStringLiteral("ask"));
        QCOMPARE(storedBehavior(), QVariant("ask"));
        QCOMPARE(Menu(handler).checked(), QStringLiteral("ask"));
        // exit, tray and ask: three changes, three signals.
        QCOMPARE(recorder.names().size(), 3);

        // Survives a restart.
        handler.setCloseBehavior(QStringLiteral("tray"));
        // A second handler has just the settings to go by, as the program has after a restart.
        TrayHandler next(QIcon(QStringLiteral(":/branding/logo.svg")));
        QCOMPARE(next.closeBehavior(), QStringLiteral("tray"));
    }

    void menuChoicesSetBehavior()
    {
        TrayHandler handler(QIcon(QStringLiteral(":/branding/logo.svg")));
        SignalRecorder recorder(&handler);
        const Menu menu(handler);

        // trigger() does what a click on the entry does: it checks the action, lets the exclusive
        // group uncheck the rest and emits triggered.
        menu.tray->trigger();
        QCOMPARE(menu.checked(), QStringLiteral("tray"));
        QCOMPARE(handler.closeBehavior(), QStringLiteral("tray"));
        QCOMPARE(storedBehavior(), QVariant("tray"));

        menu.exitChoice->trigger();
        QCOMPARE(menu.checked(), QStringLiteral("exit"));
        QCOMPARE(storedBehavior(), QVariant("exit"));

        // Choosing the checked entry again changes nothing.
        menu.exitChoice->trigger();
        QCOMPARE(menu.checked(), QStringLiteral("exit"));

        menu.ask->trigger();
        QCOMPARE(menu.checked(), QStringLiteral("ask"));
        QCOMPARE(storedBehavior(), QVariant("ask"));
        // Four triggers but three signals, for tray, exit and ask; the repeated exit adds none.
        QCOMPARE(recorder.names(), QStringList(3, QStringLiteral("closeBehaviorChanged")));
        QVERIFY(!handler.exitRequested());
    }

    void clicksAndOpenEntryShowWindow()
    {
        TrayHandler handler(QIcon(QStringLiteral(":/branding/logo.svg")));
        auto* icon = handler.findChild<QSystemTrayIcon*>();
        QSignalSpy shown(&handler, &TrayHandler::showWindowRequested);

        // Emitted by hand, as the icon would report clicks. The handler asks for the window on
        // Trigger and DoubleClick, one request each: 2 + 1 = 3.
        Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
        Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
        Q_EMIT icon->activated(QSystemTrayIcon::DoubleClick);
        QCOMPARE(shown.size(), 3);
        Q_EMIT icon->activated(QSystemTrayIcon::Context);
        Q_EMIT icon->activated(QSystemTrayIcon::MiddleClick);
        Q_EMIT icon->activated(QSystemTrayIcon::Unknown);
        QCOMPARE(shown.size(), 3);

        Menu(handler).open->trigger();
        handler.requestShowWindow();
        // 3 from the icon, 1 from the menu entry, 1 from the direct call.
        QCOMPARE(shown.size(), 5);
        QVERIFY(!handler.exitRequested());
    }

    void minimizeKeepsRunning()
    {
        TrayHandler handler(QIcon(QStringLiteral(":/branding/logo.svg")));
        SignalRecorder recorder(&handler);
        // With a tray to hide in, minimizing must not turn into a request to exit.
        handler.minimizeToTray();
        QVERIFY(!handler.exitRequested());
        QVERIFY(recorder.names().isEmpty());
    }

    void exitEntryEndsEventLoop()
    {
        TrayHandler handler(QIcon(QStringLiteral(":/branding/logo.svg")));
        SignalRecorder recorder(&handler);
        // The exit entry and exitApplication() ask for the same thing; the second request must
        // leave the single signal and the exit code 0 as they are.
        const int result = runInEventLoop([&] {
            Menu(handler).exit->trigger();
            handler.exitApplication();
        });
        QCOMPARE(result, 0);
        QVERIFY(handler.exitRequested());
        QCOMPARE(recorder.names(), QStringList{"exitRequestedChanged"});
        QCOMPARE(handler.closeBehavior(), QStringLiteral("ask"));
    }

    void destructionTakesIconAndMenu()
    {
        auto* handler = new TrayHandler(QIcon(QStringLiteral(":/branding/logo.svg")));
        // QPointer turns null when its object is deleted, which makes the deletion visible without
        // touching freed memory. The menus need their own check because QSystemTrayIcon does not
        // own its context menu, so deleting the icon would not be enough.
        QPointer<QSystemTrayIcon> icon = handler->findChild<QSystemTrayIcon*>();
        QPointer<QMenu> menu = icon->contextMenu();
        QPointer<QMenu> submenu = Menu(*handler).behaviorMenu;
        QVERIFY(menu && submenu);
        delete handler;
        QVERIFY(!icon);
        QVERIFY(!menu);
        QVERIFY(!submenu);
    }
};

NUVREL_TEST_MAIN(TestTrayHandler)
#include "tst_trayHandler.moc"
