#pragma once

#include <QString>
#include <QVariantMap>

class QQmlApplicationEngine;
class QQuickWindow;

// Loads the window as the program does, the module "appclient" from the
// build tree, with the given context properties ("appInfo" has a default).
// Returns the window once it is exposed, else nullptr.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, const QVariantMap& contextProperties);

// Clicks the middle of the visible item of that object name; false when
// there is none.
bool clickItem(QQuickWindow* window, const QString& objectName);
