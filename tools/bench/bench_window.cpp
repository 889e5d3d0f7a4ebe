// The app's window for the benches that drive it: started as the program
// starts it (the renderer choice, tray, the published objects; the fonts and
// the stored subscriptions once the first frame is out), against the panel stand-in in this process (without
// pop-up announcements) and the fake proxy core, whose executable holds the
// rights for TUN mode. Prints "ready <scene graph> <width>x<height>" once the
// start-up overlay is gone, then takes the commands of windowControl.h and
//   signin       signs the demo account in (a returning session is already)
//                and waits for its cards
//   section N    shows section N, chosen from the side menu
//   menu         opens the side menu
//   connect      clicks the first card's power button; replies "connected
//                <ms>", from the click until the service is connected
//   disconnect   once the card's sweep is over, clicks it again
// Started by bench_idle and bench_connect, with a display and
// NUVREL_PANEL_URL naming a free port on 127.0.0.1 for the stand-in.
// With --panel-running it starts no stand-in and talks to the one already at
// NUVREL_PANEL_URL (bench_startup signs a kept home in there).

#include "account/authHandler.h"
#include "appConstants.h"
#include "benchKit.h"
#include "devPanel.h"
#include "engine/privilege.h"
#include "engine/proxyCore.h"
#include "engine/service.h"
#include "engine/subscription.h"
#include "shell/databaseHandler.h"
#include "shell/trayHandler.h"
#include "window/afterFirstFrame.h"
#include "window/rendererChoice.h"
#include "window/windowContext.h"
#include "window/windowMemory.h"
#include "windowControl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QJsonArray>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <QTimer>

#include <memory>


namespace {

constexpr int WaitMs = 30000;

class Driver
{
public:
    Driver(QQuickWindow& window, service& connection) : m_window(window), m_service(connection) {}

    QObject* object(const char* name) const { return m_window.findChild<QObject*>(QLatin1String(name)); }

    bool startupOver() const
    {
        const QObject* overlay = object("loadingOverlay");
        return m_window.isExposed() && m_window.property("startupLoadingDelayElapsed").toBool() && overlay
            && !overlay->property("active").toBool();
    }

    QQuickItem* firstCard() const
    {
        QObject* list = object("subscriptionCardsList");
        QQuickItem* card = nullptr;
        if (list)
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, card), Q_ARG(int, 0));
        return card;
    }

    QString signIn()
    {
        AuthHandler* auth = AuthHandler::getInstance();
        // A returning session is restored, maybe renewing its token: signed
        // in again, its cards would be made anew under the bench.
        if (!auth->isLoggedIn() && !auth->isInitializing()) {
            QString failure;
            const QMetaObject::Connection failed =
                QObject::connect(auth, &AuthHandler::loginFailed,
                                 [&failure](const Failure& error) { failure = error.logText(); });
            auth->login(QString::fromLatin1(DevPanel::DemoEmail), QString::fromLatin1(DevPanel::DemoPassword));
            BenchKit::waitUntil([&] { return auth->isLoggedIn() || !failure.isEmpty(); }, WaitMs);
            QObject::disconnect(failed);
            if (!auth->isLoggedIn())
                return QStringLiteral("sign-in refused: ") + failure;
        }
        const bool shown = BenchKit::waitUntil([this, auth] {
            const QObject* page = object("subscriptionsPage");
            return auth->isLoggedIn() && !auth->isInitializing() && !auth->isLoading() && firstCard() && page
                && !page->property("showingSubscriptionLoadingState").toBool() && startupOver();
        }, WaitMs);
        return shown ? QStringLiteral("ok") : QStringLiteral("no cards");
    }

    QString showSection(int section)
    {
        QMetaObject::invokeMethod(object("mainContent"), "selectMenuSection", Q_ARG(QVariant, section));
        const bool shown = BenchKit::waitUntil([this, section] { return object("pageStack")->property("currentIndex") == section; }, WaitMs);
        return shown ? QStringLiteral("ok") : QStringLiteral("section not shown");
    }

    QString openMenu()
    {
        QMetaObject::invokeMethod(object("mainContent"), "showMenuPage");
        return QStringLiteral("ok");
    }

    QString connect()
    {
        if (m_service.isConnected())
            return QStringLiteral("already connected");
        qint64 connectedMs = -1;
        QElapsedTimer clock;
        const QMetaObject::Connection watch =
            QObject::connect(&m_service, &service::isConnectedChanged, [&] {
                if (m_service.isConnected() && connectedMs < 0)
                    connectedMs = clock.elapsed();
            });
        clock.start();
        if (!clickPower())
            return QStringLiteral("no power button");
        BenchKit::waitUntil([&] { return connectedMs >= 0; }, WaitMs);
        QObject::disconnect(watch);
        return connectedMs < 0 ? QStringLiteral("not connected") : QStringLiteral("connected %1").arg(connectedMs);
    }

    QString disconnect()
    {
        QQuickItem* card = firstCard();
        if (!card || !m_service.isConnected())
            return QStringLiteral("not connected");
        // A click during the sweep is turned away.
        BenchKit::waitUntil([card] {
            return !card->findChild<QQuickItem*>(QStringLiteral("powerProgressRing"))->isVisible();
        }, WaitMs);
        clickPower();
        return BenchKit::waitUntil([this] { return !m_service.isConnected(); }, WaitMs) ? QStringLiteral("ok")
                                                                        : QStringLiteral("still connected");
    }

private:
    bool clickPower()
    {
        QQuickItem* card = firstCard();
        QQuickItem* area = card ? card->findChild<QQuickItem*>(QStringLiteral("powerMouseArea")) : nullptr;
        if (!area)
            return false;
        const QPointF centre = area->mapToScene(QPointF(area->width() / 2, area->height() / 2));
        QTest::mouseClick(&m_window, Qt::LeftButton, {}, centre.toPoint());
        return true;
    }

    QQuickWindow& m_window;
    service& m_service;
};

} // namespace

int main(int argc, char* argv[])
{
    // As the app does.
    WindowMemory::prepareProcess();
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    QCoreApplication::setOrganizationName(QLatin1String(App::OrganizationName));
    QCoreApplication::setApplicationName(QLatin1String(App::ApplicationName));
    auto rendererProbe = RendererChoice::Probe::start(argc, argv);
    QApplication app(argc, argv);

    std::unique_ptr<DevPanel> panel;
    if (!app.arguments().contains(QStringLiteral("--panel-running"))) {
        panel = std::make_unique<DevPanel>();
        if (!panel->listenForEnvironment())
            return 1;
        panel->setAnnouncements(QJsonArray());
    }
    ProxyCore::setTestExecutable(QStringLiteral(BENCH_FAKECORE));
    Privilege::systemCalls().fileHasNetAdmin = [](const QString&) { return true; };

    const QIcon windowIcon(QStringLiteral(":/branding/logo.svg"));
    QApplication::setWindowIcon(windowIcon);
    TrayHandler tray(windowIcon);
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral(BENCH_BINARY_DIR));
    auto* connection = new service(&app);
    WindowContext::publish(engine, *connection, tray);
    RendererChoice::apply(rendererProbe.get());
    rendererProbe.reset();
    engine.setInitialProperties(AfterFirstFrame::windowProperties());
    engine.load(QUrl(QStringLiteral("qrc:/appclient/Main.qml")));
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;
    AfterFirstFrame afterFirstFrame(*window, [] {
        WindowContext::registerFonts(QStringLiteral(":/fonts"));
        DatabaseHandler::getInstance()->initializeDatabase();
        SubscriptionHandler::getInstance()->loadFromDatabase();
    });

    Driver driver(*window, *connection);
    auto* control = new WindowControl(*window);
    control->add(QStringLiteral("signin"), [&](const QStringList&) { return driver.signIn(); });
    control->add(QStringLiteral("section"),
                 [&](const QStringList& arguments) { return driver.showSection(arguments.value(0).toInt()); });
    control->add(QStringLiteral("menu"), [&](const QStringList&) { return driver.openMenu(); });
    control->add(QStringLiteral("connect"), [&](const QStringList&) { return driver.connect(); });
    control->add(QStringLiteral("disconnect"), [&](const QStringList&) { return driver.disconnect(); });
    QTimer::singleShot(0, [&] {
        if (!BenchKit::waitUntil([&] { return driver.startupOver(); }, WaitMs)) {
            WindowControl::reply(QStringLiteral("start-up did not end"));
            QCoreApplication::exit(1);
            return;
        }
        const bool software = window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
        WindowControl::reply(QStringLiteral("ready %1 %2x%3")
                                 .arg(software ? QLatin1String("software") : QLatin1String("opengl"))
                                 .arg(window->width())
                                 .arg(window->height()));
    });
    return QApplication::exec();
}
