/*
 * Keeps the close choice in the settings and, once an icon is shown, mirrors it in a tray menu.
 * The constructor loads the choice and asks for a tray; showIcon() then builds the menu with blank
 * texts and lets updateMenuLabels() and updateMenuState() fill it. A choice from the menu or from
 * outside goes through setCloseBehavior(), which normalizes, stores, re-checks the menu and
 * signals. Requests to show the window or to exit leave as signals, the exit also ending the event
 * loop.
 */
#include "trayHandler.h"

#include "appConstants.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>
#include <QSettings>
#include <QSystemTrayIcon>

namespace {

const QString SettingsKey = QStringLiteral("Tray/closeBehavior");
const QString Ask = QStringLiteral("ask");
const QString Tray = QStringLiteral("tray");
const QString Exit = QStringLiteral("exit");

} // namespace

TrayHandler::TrayHandler(const QIcon& icon, QObject* parent)
    : TrayHandler(parent)
{
    showIcon(icon);
}

TrayHandler::TrayHandler(QObject* parent)
    : QObject(parent)
{
    m_closeBehavior = loadCloseBehavior();
    // Asked once, so the answer stays the same for the object's life; showIcon() and
    // minimizeToTray() both rely on it.
    m_available = QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayHandler::showIcon(const QIcon& icon)
{
    if (!m_available || m_trayIcon)
        return;

    m_trayIcon = new QSystemTrayIcon(icon, this);
    // Has no parent, since a QMenu takes only a widget as one and this is a plain QObject; the
    // destructor deletes it.
    m_menu = new QMenu();

    m_openAction = m_menu->addAction(QString());
    connect(m_openAction, &QAction::triggered, this, &TrayHandler::showWindowRequested);

    m_closeBehaviorMenu = m_menu->addMenu(QString());
    m_behaviorGroup = new QActionGroup(m_closeBehaviorMenu);
    m_behaviorGroup->setExclusive(true);
    const auto addChoice = [this](const QString& value) {
        QAction* action = m_closeBehaviorMenu->addAction(QString());
        action->setCheckable(true);
        m_behaviorGroup->addAction(action);
        // The value is captured by copy because the action outlives this call. triggered comes
        // from a user's choice and not from setChecked(), so updateMenuState() cannot loop back
        // into here.
        connect(action, &QAction::triggered, this, [this, value] { setCloseBehavior(value); });
        return action;
    };
    m_askAction = addChoice(Ask);
    m_trayBehaviorAction = addChoice(Tray);
    m_exitBehaviorAction = addChoice(Exit);

    m_menu->addSeparator();
    m_exitAction = m_menu->addAction(QString());
    connect(m_exitAction, &QAction::triggered, this, &TrayHandler::exitApplication);

    // Translations may have been set before the icon existed; they were kept in m_menuTranslations
    // and take effect here.
    updateMenuLabels();
    updateMenuState();
    m_trayIcon->setContextMenu(m_menu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Other reasons, such as the context click that opens the menu, must not bring up
                // the window.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    Q_EMIT showWindowRequested();
            });
    m_trayIcon->show();
}

TrayHandler::~TrayHandler()
{
    if (m_trayIcon) {
        m_trayIcon->hide();
        // The icon does not own the menu and lives on until the QObject base deletes its children,
        // so it lets go of the menu before that is deleted.
        m_trayIcon->setContextMenu(nullptr);
    }
    delete m_menu;
}

void TrayHandler::setCloseBehavior(const QString& value)
{
    const QString normalized = normalizeCloseBehavior(value);
    // Compared after normalizing: " TRAY " while "tray" is set writes nothing and sends no signal.
    if (normalized == m_closeBehavior)
        return;
    m_closeBehavior = normalized;
    saveCloseBehavior();
    updateMenuState();
    Q_EMIT closeBehaviorChanged();
}

void TrayHandler::setMenuTranslations(const QVariantMap& translations)
{
    m_menuTranslations = translations;
    updateMenuLabels();
}

void TrayHandler::minimizeToTray()
{
    // With a tray the window hides itself; without one there is nowhere to
    // hide to, so the program ends instead.
    if (!m_available)
        exitApplication();
}

void TrayHandler::requestShowWindow()
{
    Q_EMIT showWindowRequested();
}

void TrayHandler::exitApplication()
{
    // The flag is set and announced before quit(), so listeners already see exitRequested as true
    // when the application starts to end. A repeated call quits again but signals only once.
    if (!m_exitRequested) {
        m_exitRequested = true;
        Q_EMIT exitRequestedChanged();
    }
    QCoreApplication::quit();
}

QString TrayHandler::loadCloseBehavior()
{
    return normalizeCloseBehavior(App::settings().value(SettingsKey, Ask).toString());
}

void TrayHandler::saveCloseBehavior() const
{
    QSettings settings = App::settings();
    settings.setValue(SettingsKey, m_closeBehavior);
    // Writes to disk now instead of at some later point in the event loop.
    settings.sync();
}

QString TrayHandler::normalizeCloseBehavior(const QString& value)
{
    // The stored text can be edited by hand, so case and outer spaces are ignored and anything
    // unknown, empty included, becomes "ask": " Exit" gives "exit", "hide" gives "ask".
    const QString normalized = value.trimmed().toLower();
    return normalized == Exit || normalized == Tray ? normalized : Ask;
}

void TrayHandler::updateMenuLabels()
{
    if (m_trayIcon)
        m_trayIcon->setToolTip(QLatin1String(App::DisplayName));
    if (m_openAction) {
        QString label = translatedText(QStringLiteral("open_app"), QStringLiteral("Open app"));
        // replace() rather than arg(), so a translation without %1 is used as it stands.
        label.replace(QLatin1String("%1"), QLatin1String(App::DisplayName));
        m_openAction->setText(label);
    }
    if (m_closeBehaviorMenu)
        m_closeBehaviorMenu->setTitle(
            translatedText(QStringLiteral("close_behavior"), QStringLiteral("Close behavior")));
    if (m_askAction)
        m_askAction->setText(
            translatedText(QStringLiteral("ask_every_time"), QStringLiteral("Ask every time")));
    if (m_trayBehaviorAction)
        m_trayBehaviorAction->setText(
            translatedText(QStringLiteral("minimize_to_tray"), QStringLiteral("Minimize to tray")));
    const QString exitLabel = translatedText(QStringLiteral("exit_application"), QStringLiteral("Exit app"));
    if (m_exitBehaviorAction)
        m_exitBehaviorAction->setText(exitLabel);
    if (m_exitAction)
        m_exitAction->setText(exitLabel);
}

void TrayHandler::updateMenuState()
{
    // Null until showIcon() has run; the choice is then only stored, and showIcon() sets the marks
    // itself.
    if (!m_askAction || !m_exitBehaviorAction || !m_trayBehaviorAction)
        return;
    m_askAction->setChecked(m_closeBehavior == Ask);
    m_exitBehaviorAction->setChecked(m_closeBehavior == Exit);
    m_trayBehaviorAction->setChecked(m_closeBehavior == Tray);
}

QString TrayHandler::translatedText(const QString& key, const QString& fallback) const
{
    const QVariant value = m_menuTranslations.value(key);
    // A value of another type, or one of spaces only, counts as missing and gives the fallback.
    const QString text = value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
    return text.isEmpty() ? fallback : text;
}
