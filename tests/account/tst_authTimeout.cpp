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

private Q_SLOTS:
    void stalledPanelEndsInTheTimeoutTexts()
    {
        clearSettings();
        DevPanel panel;
        QVERIFY(panel.listenForEnvironment());
        AuthHandler auth;
        QVERIFY(auth.login(Demo, DemoPassword));
        const QString token = auth.authToken();
        const QVariantMap stored = storedAuth();

        DevResponse stall;
        stall.stall = true;
        panel.injectFault(UserInfoPath, stall);
        panel.injectFault(LoginPath, stall);
        QSignalSpy loginFailed(&auth, &AuthHandler::loginFailed);
        QSignalSpy validationFailed(&auth, &AuthHandler::tokenValidationFailed);

        // Both wait out the same window: the refresh runs while the sign-in blocks.
        auth.refreshUserInfo();
        QVERIFY(!auth.login(QStringLiteral("other@nuvrel.dev"), QStringLiteral("other-pass")));
        QCOMPARE(loginFailed.first().first().toString(), QStringLiteral("Connection timed out"));
        QTRY_COMPARE_WITH_TIMEOUT(validationFailed.size(), 1, 10000);
        QVERIFY(!validationFailed.first().first().toString().isEmpty());

        // Neither failure touches the session.
        QCOMPARE(auth.authToken(), token);
        QCOMPARE(storedAuth(), stored);
        QCOMPARE(panel.requestsTo(LoginPath).size(), 2);
    }
};

NUVREL_TEST_MAIN(TestAuthTimeout)
#include "tst_authTimeout.moc"
