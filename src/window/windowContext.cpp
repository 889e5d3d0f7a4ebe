/*
 * Sets the application's font and fills a QML engine with the image providers, enum names and
 * context properties its documents refer to. registerFonts acts on the whole application and
 * stands apart; publish acts on one engine and calls registerImageProviders and appInfo itself.
 * The enum types are registered once per process and the providers once per engine, while the
 * context properties are set anew on every call. Documents look these names up when they run, so
 * publish has to come before they are loaded.
 */
#include "windowContext.h"

#include "account/authHandler.h"
#include "account/subscribeHandler.h"
#include "appConstants.h"
#include "backend/announcementBodyView.h"
#include "backend/announcementHandler.h"
#include "backend/storeHandler.h"
#include "backend/ticketHandler.h"
#include "backend/versionChecker.h"
#include "engine/service.h"
#include "engine/subscription.h"
#include "network/resourceFetcher.h"
#include "session/unsettledChanges.h"
#include "shell/trayHandler.h"
#include "shell/utils.h"
#include "window/connectionLinks.h"
#include "window/linkPolicy.h"
#include "window/panelImageProvider.h"
#include "window/tintedIconProvider.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QQmlContext>
#include <QQmlEngine>
#include <QResource>
#include <QUrl>

namespace {

// A font compiled into the resources uncompressed is handed to the font
// database in place: FreeType then reads the program's own read-only pages
// instead of a heap copy per file plus one per thread that draws text.
int addFont(const QString& path)
{
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.data()) {
        const auto* bytes = reinterpret_cast<const char*>(resource.data());
        // fromRawData makes no copy, so the bytes must stay in place for as long as the font is
        // registered, as data compiled into the program does. Compressed resources and files on
        // disk have no such bytes and go by their path below.
        return QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(bytes, resource.size()));
    }
    return QFontDatabase::addApplicationFont(path);
}

} // namespace

namespace WindowContext {

void registerFonts(const QString& folder)
{
    const QDir fontDir(folder);
    if (!fontDir.exists())
        return;
    // Sorting by name makes the order in which families are found the same on every start.
    const QStringList files = fontDir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                                                QDir::Files, QDir::Name);
    QStringList families;
    for (const QString& file : files) {
        const int id = addFont(fontDir.absoluteFilePath(file));
        // A file that cannot be registered is reported and skipped; the others still make up the
        // stack.
        if (id < 0) {
            qWarning().noquote() << "[Main] Failed to register bundled font" << file;
            continue;
        }
        for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
            // Several files can belong to one family, as a regular and a bold cut do; the family
            // enters the list once, at its first file.
            if (!families.contains(family))
                families.append(family);
        }
    }
    // With no family registered the application keeps the font it had.
    if (families.isEmpty())
        return;
    const QStringList stack = Utils::orderFontStack(families);
    // A default QFont starts from the application's font, so only the families change and the size
    // stays.
    QFont font;
    // The order matters: Qt takes a character from the first family that has it and tries the
    // later ones for what is missing.
    font.setFamilies(stack);
    QApplication::setFont(font);
    qDebug().noquote() << "[Main] Bundled font stack:" << stack.join(QStringLiteral(", "));
}

void registerImageProviders(QQmlEngine& engine)
{
    const QString id = QLatin1String(TintedIconProvider::ProviderId);
    // The engine owns a provider once it is added and deletes it with itself. The check lets this
    // run again on the same engine without replacing a provider that may be in use.
    if (!engine.imageProvider(id))
        engine.addImageProvider(id, new TintedIconProvider);
    const QString panelImages = QLatin1String(ResourceFetcher::ProviderId);
    if (!engine.imageProvider(panelImages))
        engine.addImageProvider(panelImages, new PanelImageProvider);
}

// The map is a snapshot: the documents get the values as they were when it was built, without
// change signals.
QVariantMap appInfo()
{
    const QString settingsFile = App::settings().fileName();
    return {
        {QStringLiteral("name"), QString::fromLatin1(App::DisplayName)},
        {QStringLiteral("version"), QString::fromLatin1(App::Version)},
        {QStringLiteral("versionCode"), App::VersionCode},
        {QStringLiteral("organization"), QString::fromLatin1(App::OrganizationName)},
        {QStringLiteral("package"), QString::fromLatin1(App::ApplicationId)},
        {QStringLiteral("versionFileUrl"), App::versionDocumentUrl()},
        {QStringLiteral("settingsFilePath"), settingsFile},
        {QStringLiteral("settingsFileUrl"), QUrl::fromLocalFile(settingsFile)},
    };
}

// May run for several engines in one process. The names given to setContextProperty are what the
// documents are written against: one renamed here still builds and fails only when a document
// looks it up.
void publish(QQmlEngine& engine, service& connection, TrayHandler& tray)
{
    registerImageProviders(engine);
    ConnectionLinks::attach(connection);
    // The module lives at qrc:/appclient; the documents in its feature
    // folders reach its other types by importing it by name.
    engine.addImportPath(QStringLiteral("qrc:/"));
    // The store's order states and the tickets' states by name
    // (StoreHandler.OrderPaid, TicketHandler.TicketClosed); the handlers
    // themselves are the context properties.
    static const int storeStates = qmlRegisterUncreatableMetaObject(
        OrderStates::staticMetaObject, "appclient", 1, 0, "StoreHandler", QStringLiteral("published as store"));
    // A static local is initialised on the first call only, so a further engine does not register
    // the type again. QML can read the enum values but not create the type: an attempt fails with
    // the last argument as its message.
    static const int ticketStates = qmlRegisterUncreatableMetaObject(
        TicketHandler::staticMetaObject, "appclient", 1, 0, "TicketHandler", QStringLiteral("published as ticket"));
    // The type ids are not needed; the variables exist to make the registration run once.
    Q_UNUSED(storeStates);
    Q_UNUSED(ticketStates);
    // Properties of the root context are visible in every document the engine loads.
    QQmlContext* context = engine.rootContext();
    context->setContextProperty(QStringLiteral("auth"), AuthHandler::getInstance());
    // The context takes no ownership of an object set as a property, so neither this one nor the
    // tray handler is deleted with the engine.
    context->setContextProperty(QStringLiteral("service"), &connection);
    context->setContextProperty(QStringLiteral("subscription"), SubscriptionHandler::getInstance());
    context->setContextProperty(QStringLiteral("subscribeHandler"), SubscribeHandler::getInstance());
    context->setContextProperty(QStringLiteral("store"), StoreHandler::getInstance());
    context->setContextProperty(QStringLiteral("ticket"), TicketHandler::getInstance());
    // Whether earlier changes of the account could not be checked.
    context->setContextProperty(QStringLiteral("unsettledChanges"), UnsettledChanges::instance());
    context->setContextProperty(QStringLiteral("announcement"), AnnouncementHandler::getInstance());
    context->setContextProperty(QStringLiteral("announcementBody"), AnnouncementBodyView::getInstance());
    context->setContextProperty(QStringLiteral("versionChecker"), VersionChecker::getInstance());
    context->setContextProperty(QStringLiteral("trayHandler"), &tray);
    context->setContextProperty(QStringLiteral("appInfo"), appInfo());
    // The engine is the parent and deletes the policy with itself. Another call for the same
    // engine would add a second one and keep the first until then.
    context->setContextProperty(QStringLiteral("links"), new LinkPolicy(&engine));
}

} // namespace WindowContext
