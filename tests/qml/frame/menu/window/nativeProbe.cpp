// What the native side makes of the window's language: the language it
// names payment methods in, and the texts of the tray menu as shown.
#include "platform.h"
#include "qmlEnvironment.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSystemTrayIcon>

namespace {

class NativeProbe : public QObject
{
    Q_OBJECT

public:
    NativeProbe(QObject* trayHandler, QObject* parent) : QObject(parent), m_trayHandler(trayHandler) {}

    Q_INVOKABLE QString displayLanguage() const { return Platform::displayLanguage(); }

    // Every entry of the tray menu and its submenu, top to bottom.
    Q_INVOKABLE QStringList trayMenuTexts() const
    {
        QStringList texts;
        const auto* icon = m_trayHandler ? m_trayHandler->findChild<QSystemTrayIcon*>() : nullptr;
        if (!icon || !icon->contextMenu())
            return texts;
        for (QAction* action : icon->contextMenu()->actions()) {
            if (action->isSeparator())
                continue;
            texts << action->text();
            if (action->menu()) {
                for (QAction* choice : action->menu()->actions())
                    texts << choice->text();
            }
        }
        return texts;
    }

private:
    QPointer<QObject> m_trayHandler;
};

const bool published = QmlEnvironment::addEngineHook([](QQmlEngine& engine) {
    QObject* trayHandler = engine.rootContext()->contextProperty(QStringLiteral("trayHandler")).value<QObject*>();
    engine.rootContext()->setContextProperty(QStringLiteral("nativeProbe"), new NativeProbe(trayHandler, &engine));
});

} // namespace

#include "nativeProbe.moc"
