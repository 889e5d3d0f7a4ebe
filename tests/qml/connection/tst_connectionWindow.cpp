// The window as the program loads it, against the panel stand-in and the
// fake proxy core: sign in with the demo account from the connection page,
// connect its first subscription, switch country in the node picker, and
// disconnect.
#include "account/subscribeHandler.h"
#include "devPanel.h"
#include "engine/proxyCore.h"
#include "engine/service.h"
#include "fakeCoreSupport.h"
#include "fakePrivileges.h"
#include "fakeVersionChecker.h"
#include "mainWindow.h"
#include "shell/databaseHandler.h"
#include "shell/trayHandler.h"
#include "testMain.h"
#include "windowGrab.h"

#include <QJsonArray>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>

// Plays one user session in a single test function, where each step relies on the state the step
// before left. Items are found by object name and clicked with simulated mouse events, and the
// QTRY macros then run the event loop until the effect shows. Results are checked on the service
// object, on the items drawn and in the file where the fake core records the nodes it is told to
// use. initTestCase() sets up that file, the core's executable and the database before the window
// is loaded.
class TestConnectionWindow : public QObject
{
    Q_OBJECT

private:
    // Null until connectAndSwitchCountry() has loaded the window; the helpers below go through it,
    // so they are for use after that.
    QQuickWindow* m_window = nullptr;
    QTemporaryDir m_dir;

    // Gives null as long as no item has that name, which is why the wait for the cards tests the
    // pointer before asking for visibility.
    QQuickItem* item(const QString& objectName) const { return m_window->findChild<QQuickItem*>(objectName); }
    void grab(const QString& name) { QVERIFY(!saveWindowGrab(m_window, name).isEmpty()); }

    // The row of the picker for that country, among the items drawn.
    static QQuickItem* pickerRow(QQuickItem* root, const QString& cluster)
    {
        // Goes depth first through the visual children, since rows made by a view need not be
        // QObject children that findChild() would reach. The first match wins; null means that no
        // such row exists at the moment.
        if (root->objectName() == QLatin1String("nodePickerRow") && root->property("clusterName").toString() == cluster)
            return root;
        for (QQuickItem* child : root->childItems()) {
            if (QQuickItem* found = pickerRow(child, cluster))
                return found;
        }
        return nullptr;
    }
    QQuickItem* pickerRow(const QString& cluster) const { return pickerRow(m_window->contentItem(), cluster); }

    void click(QQuickItem* target)
    {
        // Keeps a missing item from being dereferenced. A failure marks the test as failed but
        // returns from this helper only, so the caller goes on.
        QVERIFY(target);
        // Mouse events take window coordinates: an unscaled item of 40 by 20 whose corner lies at
        // (100, 50) in the scene is clicked at (120, 60).
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A child process gets the environment as it is when it starts, so this has to be set
        // before the first connect.
        qputenv("FAKECORE_RECORD", m_dir.filePath(QStringLiteral("selections.jsonl")).toLocal8Bit());
        ProxyCore::setTestExecutable(FakeCore::executable());
        QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
    }

    void cleanupTestCase() { ProxyCore::setTestExecutable(QString()); }

    void connectAndSwitchCountry()
    {
        // Locals are destroyed in reverse order, so the engine goes first, while the tray, the
        // fake rights and the panel it works with still exist.
        DevPanel panel;
        QVERIFY(panel.listenForEnvironment());
        panel.setAnnouncements(QJsonArray());
        FakePrivileges privileges;
        privileges.granted = true;
        TrayHandler tray(QIcon(QStringLiteral(":/branding/logo.svg")));
        QQmlApplicationEngine engine;
        m_window = loadMainWindow(engine, tray,
                                  {{QStringLiteral("versionChecker"),
                                    QVariant::fromValue<QObject*>(FakeVersionChecker::passed(&engine))}});
        QVERIFY(m_window);
        // The scene graph the run asked for (QT_QUICK_BACKEND) draws it.
        QCOMPARE(m_window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software,
                 qEnvironmentVariable("QT_QUICK_BACKEND") == QLatin1String("software"));
        // The cast gives null if the context property holds an object of another class, so the
        // check below also proves that the program's own service is in use.
        auto* connection = qobject_cast<service*>(engine.rootContext()->contextProperty(QStringLiteral("service")).value<QObject*>());
        QVERIFY(connection);

        // Signed out, the connection page leads to the sign-in.
        QTRY_VERIFY(m_window->property("startupLoadingDelayElapsed").toBool());
        QTRY_VERIFY(item(QStringLiteral("emptyNodeSelectorArea"))->isVisible());
        click(item(QStringLiteral("emptyNodeSelectorArea")));
        QTRY_VERIFY(item(QStringLiteral("loginView"))->isVisible());
        // The text is set as a property, without key events; only the button gets real input.
        item(QStringLiteral("emailField"))->setProperty("text", QString::fromLatin1(DevPanel::DemoEmail));
        item(QStringLiteral("passwordField"))->setProperty("text", QString::fromLatin1(DevPanel::DemoPassword));
        click(item(QStringLiteral("loginButton")));

        // The cards, 280 ms after the page is shown.
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("subscriptionCardsList"))
                                     && item(QStringLiteral("subscriptionCardsList"))->isVisible(), 10000);
        QTRY_COMPARE(item(QStringLiteral("subscriptionCardsList"))->property("count").toInt(), 2);
        QQuickItem* list = item(QStringLiteral("subscriptionCardsList"));
        QQuickItem* first = nullptr;
        // Called by name through the meta-object, as Qt Quick has no public C++ class for the
        // view. The result is null when the item for that index has not been created, hence the
        // check.
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
        QVERIFY(first);
        QTRY_VERIFY(!m_window->findChild<QObject*>(QStringLiteral("subscriptionsPage"))
                         ->property("showingSubscriptionLoadingState").toBool());
        grab(QStringLiteral("connection-cards"));

        // Connect: the sweep, then the connected look.
        click(first->findChild<QQuickItem*>(QStringLiteral("powerMouseArea")));
        QTRY_VERIFY_WITH_TIMEOUT(connection->isConnected(), 20000);
        const QString premium = SubscribeHandler::getInstance()->getSubscription(0).value(QStringLiteral("url")).toString();
        QCOMPARE(connection->selectedSubscription(), premium);
        // The card follows the service with a delay, so a connected service alone does not mean
        // that the card shows it yet.
        QTRY_VERIFY_WITH_TIMEOUT(first->property("displayedConnected").toBool(), 5000);
        QCOMPARE(first->property("statusText").toString(), QStringLiteral("Connected"));
        QTRY_VERIFY(!first->findChild<QQuickItem*>(QStringLiteral("powerProgressRing"))->isVisible());
        grab(QStringLiteral("connection-connected"));

        // Another country from the picker: switched at once on the core.
        click(first->findChild<QQuickItem*>(QStringLiteral("nodeSelectorArea")));
        QTRY_VERIFY(item(QStringLiteral("nodePickerPage"))->isVisible());
        QTRY_VERIFY(pickerRow(QStringLiteral("SG")));
        // The page counts as visible while it is still fading in; full opacity is awaited so that
        // the picture shows it finished.
        QTRY_COMPARE(item(QStringLiteral("nodePickerPage"))->opacity(), 1.0);
        grab(QStringLiteral("connection-picker"));
        click(pickerRow(QStringLiteral("SG")));
        // Checked without waiting: the click is delivered before mouseClick() returns, so the
        // choice must be made inside its handler and the connection must not drop for it.
        QVERIFY(connection->isConnected());
        QVERIFY2(connection->selectedProxy().startsWith(QLatin1String("SG-")), qPrintable(connection->selectedProxy()));
        // The switch reaches the core a moment later.
        const auto lastPushed = [this] {
            const QList<FakeCore::Selection> pushed =
                FakeCore::selections(m_dir.filePath(QStringLiteral("selections.jsonl")));
            // Asking an empty list for its last entry is not allowed; the empty string lets the
            // comparison keep polling until the core has written. The last entry counts, as
            // earlier ones may stem from connecting.
            return pushed.isEmpty() ? QString() : pushed.last().name;
        };
        QTRY_COMPARE(lastPushed(), connection->selectedProxy());
        QTRY_VERIFY(!item(QStringLiteral("nodePickerPage"))->isVisible());
        QTRY_COMPARE(first->findChild<QQuickItem*>(QStringLiteral("nodeSelectorLabel"))->property("text").toString(),
                     QStringLiteral("Singapore"));
        QTRY_VERIFY_WITH_TIMEOUT(first->property("displayedConnected").toBool(), 5000);

        // And off again.
        QTRY_VERIFY(!first->findChild<QQuickItem*>(QStringLiteral("powerProgressRing"))->isVisible());
        click(first->findChild<QQuickItem*>(QStringLiteral("powerMouseArea")));
        // The same area that connected now disconnects, as the click acts on the current state.
        QTRY_VERIFY_WITH_TIMEOUT(!connection->isConnected(), 20000);
        QTRY_COMPARE(first->property("statusText").toString(), QStringLiteral("Click Connect"));
    }
};

NUVREL_TEST_MAIN(TestConnectionWindow)
#include "tst_connectionWindow.moc"
