// The window's sign-in against the panel stand-in: the form, a refused
// sign-in, the waiting state, the signed-in account with its subscriptions,
// and signing out.
#include "account/authHandler.h"
#include "account/subscribeHandler.h"
#include "devPanel.h"
#include "fakeVersionChecker.h"
#include "mainWindow.h"
#include "shell/databaseHandler.h"
#include "shell/trayHandler.h"
#include "testMain.h"
#include "windowGrab.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace {

const QString Demo = QString::fromLatin1(DevPanel::DemoEmail);

// Visible items of that name in the scene (a repeater's rows are items, not
// object children).
int visibleItems(QQuickItem* root, const QString& objectName)
{
    int count = root->objectName() == objectName && root->isVisible() ? 1 : 0;
    for (QQuickItem* child : root->childItems())
        count += visibleItems(child, objectName);
    return count;
}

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
        m_window = loadMainWindow(engine, {{QStringLiteral("versionChecker"),
                                            QVariant::fromValue<QObject*>(FakeVersionChecker::passed(&engine))},
                                           {QStringLiteral("trayHandler"), QVariant::fromValue<QObject*>(&tray)},
                                           {QStringLiteral("auth"), QVariant::fromValue<QObject*>(auth)},
                                           {QStringLiteral("subscribeHandler"), QVariant::fromValue<QObject*>(catalogue)}});
        QVERIFY(m_window);

        QVERIFY(shown(QStringLiteral("signInForm")));
        QVERIFY(!shown(QStringLiteral("signedInView")));
        QVERIFY(!item(QStringLiteral("signInButton"))->isEnabled());
        grab(QStringLiteral("sign-in"));

        // Refused: the panel's words under the form, still signed out.
        setText(QStringLiteral("emailField"), Demo);
        setText(QStringLiteral("passwordField"), QStringLiteral("not-the-password"));
        QVERIFY(clickItem(m_window, QStringLiteral("signInButton")));
        QTRY_COMPARE(text(QStringLiteral("signInError")), QStringLiteral("Incorrect email or password"));
        QVERIFY(shown(QStringLiteral("signInError")));
        QVERIFY(!auth->isLoggedIn());
        grab(QStringLiteral("sign-in-refused"));

        // A slow panel: the form waits, its button telling so.
        panel.route("POST", QStringLiteral("/v1/auth/login"), [&panel](const DevRequest&) {
            DevResponse response = DevResponse::success(QJsonObject{{QStringLiteral("token"), panel.issueToken(Demo)}});
            response.delayMs = 400;
            return response;
        });
        setText(QStringLiteral("passwordField"), QString::fromLatin1(DevPanel::DemoPassword));
        QString buttonWhileWaiting;
        bool fieldsEnabledWhileWaiting = true;
        QTimer::singleShot(150, this, [&] {
            buttonWhileWaiting = text(QStringLiteral("signInButton"));
            fieldsEnabledWhileWaiting = item(QStringLiteral("emailField"))->isEnabled()
                || item(QStringLiteral("signInButton"))->isEnabled();
        });
        QVERIFY(clickItem(m_window, QStringLiteral("signInButton")));
        QCOMPARE(buttonWhileWaiting, QStringLiteral("Signing in..."));
        QVERIFY(!fieldsEnabledWhileWaiting);

        // Signed in: the e-mail, then the subscriptions once fetched.
        QTRY_VERIFY(shown(QStringLiteral("signedInView")));
        QVERIFY(!shown(QStringLiteral("signInForm")));
        QCOMPARE(text(QStringLiteral("signedInEmail")), Demo);
        QVERIFY(text(QStringLiteral("passwordField")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(catalogue->hasFetchedNodes() && !catalogue->isLoading(), 10000);
        const QVariantList rows = m_window->property("subscriptionRows").toList();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).toMap().value("name").toString(), QStringLiteral("Premium"));
        QCOMPARE(rows.at(1).toMap().value("name").toString(), QStringLiteral("Basic"));
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows.at(i).toMap().value("nodeCount").toInt(),
                     catalogue->getSubscription(i).value("node_count").toInt());
        QCOMPARE(rows.at(1).toMap().value("nodeCount").toInt(), 6);
        QTRY_COMPARE(visibleItems(m_window->contentItem(), QStringLiteral("subscriptionRow")), 2);
        grab(QStringLiteral("signed-in"));

        QVERIFY(clickItem(m_window, QStringLiteral("signOutButton")));
        QVERIFY(!auth->isLoggedIn());
        QTRY_VERIFY(shown(QStringLiteral("signInForm")));
        QVERIFY(!shown(QStringLiteral("signedInView")));
        QVERIFY(text(QStringLiteral("signInError")).isEmpty());
    }
};

NUVREL_TEST_MAIN(TestSignInWindow)
#include "tst_signInWindow.moc"
