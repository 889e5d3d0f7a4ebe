#include "appConstants.h"
#include "fakeVersionChecker.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest>

// A desktop without a system tray.
class NoTray : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QString closeBehavior READ closeBehavior CONSTANT)
    Q_PROPERTY(bool exitRequested READ exitRequested CONSTANT)

public:
    using QObject::QObject;
    bool available() const { return false; }
    QString closeBehavior() const { return QStringLiteral("ask"); }
    bool exitRequested() const { return false; }
    Q_INVOKABLE void setMenuTranslations(const QVariantMap&) {}
    Q_INVOKABLE void exitApplication() {}

Q_SIGNALS:
    void showWindowRequested();
};

// Runs the QML test cases of this folder against the module "appclient"
// from the build tree, with the context the start-up routine publishes; the
// version gate is a stand-in the cases set by hand.
class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QLatin1String(App::OrganizationName));
        QCoreApplication::setApplicationName(QLatin1String(App::ApplicationName));
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral(NUVREL_BINARY_DIR));
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("appInfo"),
                                    QVariantMap{{QStringLiteral("name"), QStringLiteral("Nuvrel VPN")},
                                                {QStringLiteral("version"), QStringLiteral("1.0.0")}});
        context->setContextProperty(QStringLiteral("versionChecker"), new FakeVersionChecker(engine));
        context->setContextProperty(QStringLiteral("trayHandler"), new NoTray(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(appclient, Setup)
#include "tst_qml.moc"
