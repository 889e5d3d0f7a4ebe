#pragma once

#include <QString>
#include <QVariantMap>

class QQmlApplicationEngine;
class QQuickWindow;
class TrayHandler;

// Loads the window as the program does, the module "appclient" from the
// build tree, with what start-up publishes (the real handlers, a connection
// service of the engine's own, the given tray handler), then the given
// context properties over it by name. Returns the window once it is
// exposed and its frame and layers are built, else nullptr. From then on a
// warning about the window fails the test function that runs then, or the
// program when it comes after the last (qmlWarnings.h).
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, TrayHandler& tray,
                             const QVariantMap& contextProperties = {});

// Whether the window's frame and layers, built after its first frame, are
// whole.
bool windowBuilt(QQuickWindow* window);

// Clicks the middle of the visible item of that object name; false when
// there is none.
bool clickItem(QQuickWindow* window, const QString& objectName);
