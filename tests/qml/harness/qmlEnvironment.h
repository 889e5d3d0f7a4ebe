#pragma once

#include <QObject>

#include <functional>
#include <memory>

class PanelHandle;
class QQmlEngine;
class TrayHandler;
class TrayHost;
class UrlRecorder;
class service;

// What a QML test or a gallery shot runs in: the program's published objects
// (the real handlers, a connection service, a tray handler), the panel
// stand-in on the test's port ("panel"), the URL recorder ("urlRecorder"),
// the module "appclient" from the build tree with its icons, and the
// bundled fonts. One per process, made after the application object.
//
// NUVREL_QML_TRAY=1 in the environment starts a tray host first, so
// trayHandler.available is true.
class QmlEnvironment
{
public:
    using EngineHook = std::function<void(QQmlEngine&)>;

    // Runs on every engine after the objects are published: a test folder
    // puts its fakes there, replacing a context property by name. Call it
    // from a static initialiser of a source of the test program:
    //   static const bool hooked = QmlEnvironment::addEngineHook([](QQmlEngine& e) {...});
    static bool addEngineHook(EngineHook hook);

    // Before the application object: the standard paths in test mode, the
    // Basic style, timers on the clock. After it: the program's names.
    static void prepareProcess();
    static void nameApplication();

    QmlEnvironment();
    ~QmlEnvironment();

    // The stand-in, the tray host when asked for, the database and the
    // stored subscriptions. False (with a warning) when one fails.
    bool start();
    // Publishes everything on the engine, then runs the hooks.
    void prepare(QQmlEngine& engine);

    PanelHandle& panel() { return *m_panel; }
    UrlRecorder& urls() { return *m_urls; }

private:
    std::unique_ptr<TrayHost> m_trayHost;
    std::unique_ptr<PanelHandle> m_panel;
    std::unique_ptr<UrlRecorder> m_urls;
    std::unique_ptr<service> m_service;
    std::unique_ptr<TrayHandler> m_tray;
};

// Sets up the application (names, standard paths in test mode, the Basic
// style), the environment, and runs the Qt Quick Test cases (tst_*.qml)
// under folder; what a QML test program's main returns.
int runQmlTests(int argc, char** argv, const char* name, const char* folder);
