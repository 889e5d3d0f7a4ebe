#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QAction;
class QActionGroup;
class QMenu;
class QSystemTrayIcon;

// The tray icon with its small menu, and the stored choice of what closing
// the window does ("ask", "tray" or "exit"). The window decides its close
// from these and shows itself on showWindowRequested; this class never
// touches the window.
class TrayHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QString closeBehavior READ closeBehavior WRITE setCloseBehavior NOTIFY closeBehaviorChanged)
    Q_PROPERTY(bool exitRequested READ exitRequested NOTIFY exitRequestedChanged)

public:
    // Shows the icon at once, when the desktop has a tray.
    explicit TrayHandler(const QIcon& icon, QObject* parent = nullptr);
    // Shows none until showIcon(): start-up puts it in the tray once the
    // window's first frame is out.
    explicit TrayHandler(QObject* parent = nullptr);
    ~TrayHandler() override;

    // Puts the icon with its menu in the tray, when the desktop has one;
    // once.
    void showIcon(const QIcon& icon);

    bool available() const { return m_available; }
    QString closeBehavior() const { return m_closeBehavior; }
    bool exitRequested() const { return m_exitRequested; }

Q_SIGNALS:
    void closeBehaviorChanged();
    void exitRequestedChanged();
    void showWindowRequested();

public:
    Q_INVOKABLE void setCloseBehavior(const QString& value);
    // Menu texts by key ("open_app", "close_behavior", "ask_every_time",
    // "minimize_to_tray", "exit_application"); missing keys show English.
    Q_INVOKABLE void setMenuTranslations(const QVariantMap& translations);
    Q_INVOKABLE void minimizeToTray();
    Q_INVOKABLE void requestShowWindow();
    Q_INVOKABLE void exitApplication();

private:
    QString loadCloseBehavior();
    void saveCloseBehavior() const;
    static QString normalizeCloseBehavior(const QString& value);
    void updateMenuLabels();
    void updateMenuState();
    QString translatedText(const QString& key, const QString& fallback) const;

    bool m_available = false;
    bool m_exitRequested = false;
    QString m_closeBehavior;
    QVariantMap m_menuTranslations;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QMenu* m_menu = nullptr;
    QMenu* m_closeBehaviorMenu = nullptr;
    QActionGroup* m_behaviorGroup = nullptr;
    QAction* m_openAction = nullptr;
    QAction* m_askAction = nullptr;
    QAction* m_exitBehaviorAction = nullptr;
    QAction* m_trayBehaviorAction = nullptr;
    QAction* m_exitAction = nullptr;
};
