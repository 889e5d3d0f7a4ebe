#include "testMain.h"
#include "windowGrab.h"

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>

// The window as the program loads it: the module "appclient" from the build
// tree, with the context the start-up routine publishes.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTitledWindow()
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral(NUVREL_BINARY_DIR));
        engine.rootContext()->setContextProperty(
            QStringLiteral("appInfo"),
            QVariantMap{{QStringLiteral("name"), QStringLiteral("Nuvrel VPN")},
                        {QStringLiteral("version"), QStringLiteral("1.0.0")}});
        engine.load(QUrl::fromLocalFile(QStringLiteral(NUVREL_BINARY_DIR "/appclient/Main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Nuvrel VPN"));
        QVERIFY(QTest::qWaitForWindowExposed(window));

        const QString path = saveWindowGrab(window, QStringLiteral("main-window"));
        QVERIFY(!path.isEmpty());
        const QImage image(path);
        // Something is drawn beside the background: the logo and the name.
        QVERIFY(image.pixel(5, 5) != image.pixel(image.width() / 2, image.height() / 2 - 60));
    }
};

NUVREL_TEST_MAIN(TestMainWindow)
#include "tst_mainWindow.moc"
