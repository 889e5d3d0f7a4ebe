// The window's sign-in against the panel stand-in: from the connection
// section to the form, a refused sign-in, the waiting state, the signed-in
// account with its subscriptions, and signing out from the menu; a start
// whose renewal the panel answers in words of its own.
#include "account/authHandler.h"
#include "account/subscribeHandler.h"
#include "appConstants.h"
#include "devPanel.h"
#include "fakeVersionChecker.h"
#include "mainWindow.h"
#include "shell/databaseHandler.h"
#include "shell/secretSeal.h"
#include "shell/trayHandler.h"
#include "testMain.h"
#include "testUtils.h"
#include "windowGrab.h"

#include <QDateTime>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTimer>

namespace {

const QString Demo = QString::fromLatin1(DevPanel::DemoEmail);

} // namespace

class TestSignInWindow : public QObject
{
    Q_OBJECT

private:
    QQuickWindow* m_window = nullptr;

    QQuickItem* item(const QString& objectName) const { return m_window->findChild<QQuickItem*>(objectName); }
    bool shown(const QString& objectName) const { return item(objectName) && item(objectName)->isVisible(); }
    QString text(const QString& objectName) const { return item(objectName)->property("text").toString(); }
    void setText(const QString& objectName, const QString& value) { item(objectName)->setProperty("text", value); }
    void grab(const QString& name) { QVERIFY(!saveWindowGrab(m_window, name).isEmpty()); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(DatabaseHandler::getInstance()->initializeDatabase()); }

    void signInShowsTheAccountAndItsSubscriptions()
    {
        DevPanel panel;
        QVERIFY(panel.listenForEnvironment());
        TrayHandler tray(QIcon(QStringLiteral(":/branding/logo.svg")));
        QQmlApplicationEngine engine;
        AuthHandler* auth = AuthHandler::getInstance();
        SubscribeHandler* catalogue = SubscribeHandler::getInstance();
        m_window = loadMainWindow(engine, tray,
                                  {{QStringLiteral("versionChecker"),
                                    QVariant::fromValue<QObject*>(FakeVersionChecker::passed(&engine))}});
        QVERIFY(m_window);

        // Nobody stored: the connection section, signed out, offers the sign-in.
        QTRY_VERIFY(m_window->property("startupLoadingDelayElapsed").toBool());
        QVERIFY(shown(QStringLiteral("subscriptionsPage")));
        QVERIFY(!shown(QStringLiteral("loginView")));
        QVERIFY(clickItem(m_window, QStringLiteral("emptyNodeSelectorArea")));
        QTRY_VERIFY(shown(QStringLiteral("loginView")));
        QVERIFY(!item(QStringLiteral("loginButton"))->isEnabled());
        grab(QStringLiteral("sign-in"));

        // Refused: the panel's words, translated, under the form, still signed out.
        setText(QStringLiteral("emailField"), Demo);
        setText(QStringLiteral("passwordField"), QStringLiteral("not-the-password"));
        QVERIFY(clickItem(m_window, QStringLiteral("loginButton")));
        QTRY_COMPARE(text(QStringLiteral("errorText")), QStringLiteral("Invalid email or password"));
        QVERIFY(shown(QStringLiteral("errorText")));
        QVERIFY(!auth->isLoggedIn());
        QVERIFY(shown(QStringLiteral("loginView")));
        grab(QStringLiteral("sign-in-refused"));

        // A slow panel: the form waits, its button telling so.
        panel.route("POST", QStringLiteral("/v1/auth/login"), [&panel](const DevRequest&) {
            DevResponse response = DevResponse::success(QJsonObject{{QStringLiteral("token"), panel.issueToken(Demo)}});
            response.held = true;
            return response;
        });
        setText(QStringLiteral("passwordField"), QString::fromLatin1(DevPanel::DemoPassword));
        QString buttonWhileWaiting;
        bool fieldsEnabledWhileWaiting = true;
        // Seen while the stand-in holds the answer, which then goes.
        once([&panel] { return panel.heldAnswerCount() == 1; }, [&] {
            buttonWhileWaiting = text(QStringLiteral("loginButton"));
            fieldsEnabledWhileWaiting = item(QStringLiteral("emailField"))->isEnabled()
                || item(QStringLiteral("loginButton"))->isEnabled();
            panel.releaseHeldAnswers();
        });
        QVERIFY(clickItem(m_window, QStringLiteral("loginButton")));
        // The sign-in answers later: signed in once the held answer went.
        QTRY_VERIFY(auth->isLoggedIn());
        QCOMPARE(buttonWhileWaiting, QStringLiteral("Logging in..."));
        QVERIFY(!fieldsEnabledWhileWaiting);

        // Signed in: back on the connection section, which loads the
        // subscriptions.
        QTRY_VERIFY(shown(QStringLiteral("subscriptionsPage")));
        QVERIFY(!shown(QStringLiteral("loginView")));
        QVERIFY(text(QStringLiteral("passwordField")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(catalogue->hasFetchedNodes() && !catalogue->isLoading(), 10000);
        QCOMPARE(catalogue->subscriptionCount(), 2);
        QTRY_COMPARE(item(QStringLiteral("subscriptionCardsList"))->property("count").toInt(), 2);

        // The account's pop-up announcement follows the sign-in.
        QObject* dialog = nullptr;
        QTRY_VERIFY((dialog = m_window->findChild<QObject*>(QStringLiteral("announcementDialog")))
                    && dialog->property("opened").toBool());
        QCOMPARE(text(QStringLiteral("announcementTitle")), QStringLiteral("Welcome to Nuvrel VPN"));
        grab(QStringLiteral("signed-in-announcement"));
        QVERIFY(clickItem(m_window, QStringLiteral("announcementCloseX")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        grab(QStringLiteral("signed-in"));

        // The menu shows the account; signing out from it: the sign-in
        // view again, fields empty.
        QVERIFY(clickItem(m_window, QStringLiteral("menuButton")));
        QTRY_COMPARE(item(QStringLiteral("menuOverlay"))->x(), 0.0);
        QCOMPARE(text(QStringLiteral("profileEmail")), Demo);
        QVERIFY(clickItem(m_window, QStringLiteral("logoutButton")));
        QVERIFY(!auth->isLoggedIn());
        QTRY_VERIFY(shown(QStringLiteral("loginView")));
        QVERIFY(text(QStringLiteral("emailField")).isEmpty());
        QVERIFY(text(QStringLiteral("errorText")).isEmpty());
        QVERIFY(!m_window->findChild<QObject*>(QStringLiteral("mainContent"))->property("showingMenu").toBool());
    }

    // A start with an expired token whose renewal the panel answers in
    // words no table knows: the session and the password stay, the
    // connection page says what the panel said, and no sign-in goes out
    // again before the user asks.
    void anExpiredStartAnsweredInOtherWordsSaysSo()
    {
        DevPanel panel;
        QVERIFY(panel.listenForEnvironment());
        panel.setTokenExpiry(QDateTime::currentSecsSinceEpoch() - 60);
        {
            QSettings settings = App::settings();
            settings.beginGroup(QStringLiteral("Auth"));
            settings.setValue(QStringLiteral("token"), SecretSeal::seal(panel.issueToken(Demo)));
            settings.setValue(QStringLiteral("email"), Demo);
            settings.setValue(QStringLiteral("password"),
                              SecretSeal::seal(QString::fromLatin1(DevPanel::DemoPassword)));
        }
        const QString maintenance = QStringLiteral("Service under maintenance");
        panel.injectFault(QStringLiteral("/v1/auth/login"),
                          DevResponse::envelope(maintenance, QJsonValue::Undefined, 400));
        TrayHandler tray(QIcon(QStringLiteral(":/branding/logo.svg")));
        QQmlApplicationEngine engine;
        AuthHandler* auth = AuthHandler::getInstance();
        m_window = loadMainWindow(engine, tray,
                                  {{QStringLiteral("versionChecker"),
                                    QVariant::fromValue<QObject*>(FakeVersionChecker::passed(&engine))}});
        QVERIFY(m_window);

        QTRY_COMPARE(text(QStringLiteral("fetchErrorText")), maintenance);
        QVERIFY(shown(QStringLiteral("subscriptionsPage")));
        QVERIFY(shown(QStringLiteral("fetchErrorText")));
        QVERIFY(auth->isLoggedIn());
        QCOMPARE(panel.requestsTo(QStringLiteral("/v1/auth/login")).size(), 1);
        QVERIFY(!App::settings().value(QStringLiteral("Auth/password")).toString().isEmpty());
        grab(QStringLiteral("expired-start-maintenance"));
        auth->logout();
    }
};

NUVREL_TEST_MAIN(TestSignInWindow)
#include "tst_signInWindow.moc"
