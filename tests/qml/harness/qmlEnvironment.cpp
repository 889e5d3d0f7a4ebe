#include "qmlEnvironment.h"

#include "appConstants.h"
#include "engine/proxyCore.h"
#include "engine/service.h"
#include "engine/subscription.h"
#include "fakeCoreSupport.h"
#include "panelHandle.h"
#include "qmlWarnings.h"
#include "testTime.h"
#include "shell/databaseHandler.h"
#include "shell/trayHandler.h"
#include "trayHost.h"
#include "urlRecorder.h"
#include "window/windowContext.h"

#include <QApplication>
#include <QIcon>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest>

#include <memory>

namespace {

std::vector<QmlEnvironment::EngineHook>& engineHooks()
{
    static std::vector<QmlEnvironment::EngineHook> hooks;
    return hooks;
}

// Qt Quick Test makes an engine per test file and hands each to this. A
// warning about the window fails the test that caused it (qmlWarnings.h).
class QuickTestSetup : public QObject
{
    Q_OBJECT

public:
    explicit QuickTestSetup(QmlEnvironment& environment) : m_environment(environment) {}

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        m_environment.prepare(*engine);
        if (!m_watching)
            startWatching(*engine);
        engine->setOutputWarningsToStandardError(true);
    }

private:
    // The framework puts its message handler in place when the first test
    // case starts, over any other, and passes nothing on while it runs:
    // started here first, through the same object the test cases use, it
    // leaves the watch on top from the first file on.
    void startWatching(QQmlEngine& engine)
    {
        QQmlComponent component(&engine);
        component.setData("import QtTest\nTestResult {}", QUrl(QStringLiteral("qrc:/harness/StartLogging.qml")));
        const std::unique_ptr<QObject> result(component.create());
        if (!result || !QMetaObject::invokeMethod(result.get(), "startLogging"))
            qFatal("QML tests: the test log cannot start: %s", qPrintable(component.errorString()));
        QmlWarnings::failTests();
        m_watching = true;
    }

    QmlEnvironment& m_environment;
    bool m_watching = false;
};

} // namespace

bool QmlEnvironment::addEngineHook(EngineHook hook)
{
    engineHooks().push_back(std::move(hook));
    return true;
}

void QmlEnvironment::prepareProcess()
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    // QML timers and animations on the clock: with the threaded render loop
    // they advance by frames, which a loaded software GL draws late.
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
}

void QmlEnvironment::nameApplication()
{
    QCoreApplication::setOrganizationName(QLatin1String(App::OrganizationName));
    QCoreApplication::setApplicationName(QLatin1String(App::ApplicationName));
}

QmlEnvironment::QmlEnvironment() = default;

QmlEnvironment::~QmlEnvironment()
{
    m_tray.reset();
    m_service.reset();
    m_urls.reset();
    m_panel.reset();
    m_trayHost.reset();
}

bool QmlEnvironment::start()
{
    if (qEnvironmentVariableIntValue("NUVREL_QML_TRAY") == 1) {
        m_trayHost = std::make_unique<TrayHost>();
        if (!m_trayHost->start()) {
            qWarning("QML tests: no system tray host could start");
            return false;
        }
    }
    m_panel = std::make_unique<PanelHandle>();
    if (!m_panel->start()) {
        qWarning("QML tests: the panel stand-in cannot listen");
        return false;
    }
    m_urls = std::make_unique<UrlRecorder>();
    WindowContext::registerFonts(QStringLiteral(NUVREL_SOURCE_DIR "/fonts"));
    // Connecting runs the fake proxy core, never one installed here.
    ProxyCore::setTestExecutable(FakeCore::executable());
    m_service = std::make_unique<service>();
    m_tray = std::make_unique<TrayHandler>(QIcon(QStringLiteral(":/branding/logo.svg")));
    // As start-up does: a database that cannot be set up leaves the store empty.
    DatabaseHandler::getInstance()->initializeDatabase();
    SubscriptionHandler::getInstance()->loadFromDatabase();
    return true;
}

void QmlEnvironment::prepare(QQmlEngine& engine)
{
    engine.addImportPath(QStringLiteral(NUVREL_BINARY_DIR));
    WindowContext::publish(engine, *m_service, *m_tray);
    QQmlContext* context = engine.rootContext();
    context->setContextProperty(QStringLiteral("panel"), m_panel.get());
    context->setContextProperty(QStringLiteral("urlRecorder"), m_urls.get());
    // What a bound inside a test is multiplied by in a slower build.
    context->setContextProperty(QStringLiteral("testTimeFactor"), testTimeFactor());
    for (const EngineHook& hook : engineHooks())
        hook(engine);
}

int runQmlTests(int argc, char** argv, const char* name, const char* folder)
{
    QmlEnvironment::prepareProcess();
    QApplication app(argc, argv);
    QmlEnvironment::nameApplication();
    int result = 0;
    {
        QmlEnvironment environment;
        if (!environment.start())
            return 1;
        QuickTestSetup setup(environment);
        result = quick_test_main_with_setup(argc, argv, name, folder, &setup);
        QmlWarnings::afterTests();
    }
    return QmlWarnings::finish(result);
}

#include "qmlEnvironment.moc"
