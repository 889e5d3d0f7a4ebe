#include "appConstants.h"
#include "engine/service.h"
#include "engine/subscription.h"
#include "shell/databaseHandler.h"
#include "shell/secretSeal.h"
#include "window/elevatedRestart.h"
#include "engine/privilege.h"
#include "shell/trayHandler.h"
#include "backend/versionChecker.h"
#include "window/afterFirstFrame.h"
#include "window/rendererChoice.h"
#include "window/quitting.h"
#include "window/windowContext.h"
#include "window/windowMemory.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QIcon>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>

#include <memory>


namespace {

constexpr char SingleInstanceSuffix[] = "-single-instance";
constexpr char ShowMessage[] = "show\n";
constexpr int SingleInstanceWaitMs = 250;

// The identifier with anything but letters, digits, '-', '.' and '_' replaced.
QString singleInstanceName()
{
    QString name;
    for (const QChar c : QString::fromLatin1(App::ApplicationId)) {
        const bool ascii = c.unicode() < 0x80;
        const bool keep = ascii ? (c.isLetterOrNumber() || c == QLatin1Char('-')
                                   || c == QLatin1Char('.') || c == QLatin1Char('_'))
                                : c.isLetterOrNumber();
        name.append(keep ? c : QLatin1Char('_'));
    }
    return name + QLatin1String(SingleInstanceSuffix);
}

// The channel is a socket in the user's own runtime folder, so no other user
// on the machine can reach it or take its name.
QString singleInstanceChannel()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(singleInstanceName());
}

bool handOverToRunningInstance(const QString& channel)
{
    QLocalSocket socket;
    socket.connectToServer(channel, QIODevice::WriteOnly);
    if (!socket.waitForConnected(SingleInstanceWaitMs))
        return false;
    socket.write(ShowMessage);
    socket.flush();
    // The running instance may have read the message and closed already.
    if (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState)
        socket.waitForBytesWritten(SingleInstanceWaitMs);
    socket.disconnectFromServer();
    return true;
}

std::unique_ptr<QLocalServer> listenForOtherInstances(const QString& channel)
{
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (server->listen(channel))
        return server;
    QLocalServer::removeServer(channel);
    if (server->listen(channel))
        return server;
    qWarning().noquote() << "[Main] Failed to create single-instance server:"
                         << server->errorString();
    return nullptr;
}

} // namespace

int qMain(int argc, char* argv[])
{
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    qDebug() << "[Main] Starting application";
    // Named first: the renderer probe looks in the program's cache folder.
    QCoreApplication::setOrganizationName(QLatin1String(App::OrganizationName));
    QCoreApplication::setApplicationName(QLatin1String(App::ApplicationName));
    // Finds out meanwhile which scene graph suits the machine's OpenGL.
    auto rendererProbe = RendererChoice::Probe::start(argc, argv);

    auto app = std::make_unique<QApplication>(argc, argv);
    qDebug() << "[Main] QApplication created";

    const bool tunEnabled = QCoreApplication::arguments().contains(
        QLatin1String(Privilege::TunEnabledFlag));

    std::unique_ptr<QLocalServer> instanceServer;
    if (!tunEnabled) {
        const QString channel = singleInstanceChannel();
        if (handOverToRunningInstance(channel)) {
            qDebug() << "[Main] Existing app instance found; exiting duplicate";
            rendererProbe.reset();
            app.reset();
            return 0;
        }
        instanceServer = listenForOtherInstances(channel);
    }

    // Its icon, the window's too, waits for the window's first frame.
    auto trayHandler = std::make_unique<TrayHandler>(app.get());
    // With a tray the window may hide while the program goes on running.
    if (trayHandler->available())
        QApplication::setQuitOnLastWindowClosed(false);

    if (instanceServer) {
        QLocalServer* server = instanceServer.get();
        TrayHandler* tray = trayHandler.get();
        QObject::connect(server, &QLocalServer::newConnection, tray, [server, tray] {
            while (server->hasPendingConnections())
                server->nextPendingConnection()->deleteLater();
            qDebug() << "[Main] Show requested by another instance";
            tray->requestShowWindow();
        });
    }

    // The window and its objects, made once the key that unseals the stored
    // session is known.
    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<AfterFirstFrame> afterFirstFrame;
    QPointer<service> connectionService;
    const auto openWindow = [&] {
        qDebug() << "[Main] Creating QML engine";
        engine = std::make_unique<QQmlApplicationEngine>();
        QObject::connect(
            engine.get(), &QQmlApplicationEngine::warnings, engine.get(),
            [](const QList<QQmlError>& warnings) {
                for (const QQmlError& error : warnings)
                    qWarning().noquote() << "[QML Warning]" << error.toString();
            },
            Qt::DirectConnection);

        qDebug() << "[Main] Creating service";
        // Owned by the application object; ended first when the program ends.
        connectionService = new service(app.get());
        qDebug() << "[Main] Service created";

        qDebug() << "[Main] Setting context properties";
        WindowContext::publish(*engine, *connectionService, *trayHandler);
        qDebug() << "[Main] Context properties set";

        QObject::connect(
            engine.get(), &QQmlApplicationEngine::objectCreationFailed, app.get(),
            [] {
                qCritical() << "[Main] QML object creation failed!";
                QCoreApplication::exit(-1);
            },
            Qt::QueuedConnection);

        qDebug() << "[Main] Loading QML module 'appclient'";
        const QUrl mainUrl(QStringLiteral("qrc:/appclient/Main.qml"));
        {
            // The documents compile while the renderer probe finishes; the
            // window itself, which needs the renderer chosen, comes after.
            const QQmlComponent compiled(engine.get(), mainUrl);
            RendererChoice::apply(rendererProbe.get());
            rendererProbe.reset();
            engine->setInitialProperties(AfterFirstFrame::windowProperties());
            engine->load(mainUrl);
        }
        qDebug() << "[Main] QML module loaded, root objects:" << engine->rootObjects().size();

        auto* window = engine->rootObjects().isEmpty()
            ? nullptr
            : qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        if (!window) {
            qCritical() << "[Main] No root objects created - QML failed to load";
            return false;
        }
        // What the start-up overlay does not need waits for its frame; the
        // window builds the rest afterwards.
        afterFirstFrame = std::make_unique<AfterFirstFrame>(*window, [&, connectionService] {
            qDebug() << "[Main] First frame out";
            WindowContext::registerFonts(QStringLiteral(":/fonts"));
            const QIcon icon(QStringLiteral(":/branding/logo.svg"));
            QApplication::setWindowIcon(icon);
            trayHandler->showIcon(icon);
            qDebug() << "[Main] Initializing database";
            // A database that cannot be set up leaves the subscription store
            // empty; the program runs on.
            DatabaseHandler::getInstance()->initializeDatabase();
            qDebug() << "[Main] Loading subscriptions from database";
            SubscriptionHandler::getInstance()->loadFromDatabase();
            // The relaunched process carries on with the connection the
            // user started, from the stored subscriptions.
            if (tunEnabled)
                ElevatedRestart::resumePendingConnectionWhenAllowed(*connectionService,
                                                                     *VersionChecker::getInstance());
        });
        return true;
    };

    // Without a window there is nothing to run: the program ends at once, or,
    // when the key took asking, as soon as the event loop runs.
    bool opened = true;
    bool asked = false;
    SecretSeal::prepare(app.get(), [&] {
        opened = openWindow();
        if (!opened && asked)
            QCoreApplication::exit(-1);
    });
    asked = true;
    int result = -1;
    if (opened) {
        qDebug() << "[Main] Entering event loop";
        result = QApplication::exec();
    }

    afterFirstFrame.reset();
    engine.reset();
    trayHandler.reset();
    instanceServer.reset();
    // The proxy core stops with the service, before anything else ends.
    delete connectionService;
    return Quitting::endApplication(std::move(app), result);
}

int main(int argc, char* argv[])
{
    WindowMemory::prepareProcess();
    return qMain(argc, argv);
}
