#pragma once

#include <QString>
#include <QVariantMap>

class QQmlEngine;
class TrayHandler;
class service;

// What the native side hands the window's QML engine. Start-up and the QML
// tests both go through here, so a window under test meets what the
// program publishes.
namespace WindowContext {

// Registers the font files (*.ttf, *.otf) of a folder and makes them the
// application font: Noto Sans SC families first, then Inter, then the rest.
// Uncompressed resource fonts are read in place, never copied to the heap.
void registerFonts(const QString& folder);

// The image providers the window's documents use ("tinted" for icons,
// "panel" for every image the panel points at).
void registerImageProviders(QQmlEngine& engine);

// The facts published as "appInfo": names, versions, the version document
// and the settings file (path and local-file URL).
QVariantMap appInfo();

// The image providers and the context properties, in this order: auth,
// service, subscription, subscribeHandler, store, ticket, announcement,
// announcementBody, versionChecker, trayHandler, appInfo, links. The handlers are their singletons;
// the connection service and the tray handler belong to the caller and
// must outlive the engine's use of them. The connection is linked to the
// account here (ConnectionLinks), once per connection.
void publish(QQmlEngine& engine, service& connection, TrayHandler& tray);

} // namespace WindowContext
