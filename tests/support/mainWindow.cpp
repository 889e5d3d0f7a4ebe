#include "mainWindow.h"

#include "engine/service.h"
#include "window/afterFirstFrame.h"
#include "qmlWarnings.h"
#include "window/windowContext.h"

#include <QMetaEnum>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

bool windowBuilt(QQuickWindow* window)
{
    for (const char* name : {"mainContentLoader", "windowLayersLoader"}) {
        const auto* loader = window->findChild<QQuickItem*>(QLatin1String(name));
        if (!loader)
            return false;
        // The loader's own Status enum: its values are not public API.
        const QMetaObject* meta = loader->metaObject();
        const QMetaEnum status = meta->enumerator(meta->indexOfEnumerator("Status"));
        if (!status.isValid() || loader->property("status").toInt() != status.keyToValue("Ready"))
            return false;
    }
    return true;
}

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, TrayHandler& tray, const QVariantMap& contextProperties)
{
    engine.addImportPath(QStringLiteral(NUVREL_BINARY_DIR));
    QmlWarnings::failTestsOn(engine);
    WindowContext::publish(engine, *new service(&engine), tray);
    QQmlContext* context = engine.rootContext();
    for (auto it = contextProperties.constBegin(); it != contextProperties.constEnd(); ++it)
        context->setContextProperty(it.key(), it.value());
    // Held as at start-up until the first frame; the test's own start-up
    // has registered the fonts and set up the database already.
    engine.setInitialProperties(AfterFirstFrame::windowProperties());
    engine.load(QUrl(QStringLiteral("qrc:/appclient/Main.qml")));
    if (engine.rootObjects().size() != 1)
        return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (window)
        new AfterFirstFrame(*window, [] {}, window);
    // Generous for a slow (sanitizer) build on a busy machine: the waits end
    // as soon as the window is there.
    constexpr int WaitMs = 30000;
    if (window && !QTest::qWaitForWindowExposed(window, WaitMs))
        return nullptr;
    // The frame and the window's layers are built after the first frame,
    // behind the start-up overlay; laid out once polished.
    if (window && !QTest::qWaitFor([window] { return windowBuilt(window); }, WaitMs))
        return nullptr;
    if (window && !QQuickTest::qWaitForPolish(window, WaitMs))
        return nullptr;
    return window;
}

bool clickItem(QQuickWindow* window, const QString& objectName)
{
    auto* item = window->findChild<QQuickItem*>(objectName);
    if (!item || !item->isVisible())
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    return true;
}
