// A panel that never answers: the request builder gives up after its
// transfer timeout (30 s), so this program is kept apart from the quick ones.
#include "authTestKit.h"
#include "signalRecorder.h"
#include "testMain.h"

#include <QSignalSpy>

using namespace AuthTest;

class TestAuthTimeout : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;

    // The path never answers.
    void stall(const QString& path)
    {
        DevResponse stall;
        stall.stall = true;
        m_panel->injectFault(path, stall);
    }

private Q_SLOTS:
    void init()
    {
        clearSettings();
        m_panel = std::make_unique<DevPanel>();
        QVERIFY(m_panel->listenForEnvironment());
    }

    void cleanup() { m_panel.reset(); }

    void stalledPanelEndsInTheTimeoutTexts()
    {
        AuthHandler auth;
        QVERIFY(SignInKit::signsIn(auth, Demo, DemoPassword));
        const QString token = auth.authToken();
        const QVariantMap stored = storedAuth();

        stall(UserInfoPath);
        stall(LoginPath);
        QSignalSpy loginFailed(&auth, &AuthHandler::loginFailed);
        QSignalSpy validationFailed(&auth, &AuthHandler::tokenValidationFailed);

        // Both wait out the same window: the refresh runs while the sign-in blocks.
        auth.refreshUserInfo();
        QVERIFY(SignInKit::fails(auth, QStringLiteral("other@nuvrel.dev"), QStringLiteral("other-pass")));
        QCOMPARE(failureOf(loginFailed.first().first()), Failure(Failure::Code::Timeout));
        QTRY_COMPARE_WITH_TIMEOUT(validationFailed.size(), 1, 10000);
        QCOMPARE(failureOf(validationFailed.first().first()), Failure(Failure::Code::Timeout));

        // Neither failure touches the session.
        QCOMPARE(auth.authToken(), token);
        QCOMPARE(storedAuth(), stored);
        QCOMPARE(m_panel->requestsTo(LoginPath).size(), 2);
    }

    // A silent re-login that times out is a failure, not a refusal: the
    // refused user facts keep the session, and so does a start, expired
    // token and stored credentials alike. Both wait out the same window.
    void stalledReloginKeepsTheSession()
    {
        AuthHandler running;
        QVERIFY(SignInKit::signsIn(running, Demo, DemoPassword));
        const QString token = running.authToken();
        m_panel->revokeToken(token);
        // What the next start finds, written over the running session's.
        const QString expired = expiredPanelToken(*m_panel, Demo);
        storeCredentials(expired, Demo, DemoPassword);

        stall(LoginPath);
        QSignalSpy runningFailed(&running, &AuthHandler::userInfoFailed);
        running.refreshUserInfo();
        AuthHandler starting;
        starting.initializeSession();
        QTRY_COMPARE_WITH_TIMEOUT(m_panel->requestsTo(LoginPath).size(), 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!starting.isInitializing(), 90000);
        QTRY_COMPARE_WITH_TIMEOUT(runningFailed.size(), 1, 90000);

        QVERIFY(running.isLoggedIn());
        QCOMPARE(running.authToken(), token);
        QCOMPARE(starting.authToken(), expired);
        QCOMPARE(storedSecret("token"), expired);
        QCOMPARE(storedSecret("password"), DemoPassword);
    }
};

NUVREL_TEST_MAIN(TestAuthTimeout)
#include "tst_authTimeout.moc"
