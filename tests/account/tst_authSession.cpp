// The session's local side: the token's expiry, the credentials in the
// settings file (sealed secrets, older copies) and signing out.
#include "authTestKit.h"
#include "session/unsettledChanges.h"
#include "signalRecorder.h"
#include "testMain.h"

#include <QFileInfo>

using namespace AuthTest;

namespace {

// The organization part of the older settings file's name. Together with the application name it
// leads legacySettings() to a file apart from the one appSettings() opens, so a test can see what
// a save or a clearing does to the older copy.
const QString LegacyOrganization = QStringLiteral("com.nuvrelworks.app");

// Opens the older file anew on each call. QSettings writes its pending changes when it is
// destroyed, so what one of these objects has set is in the file once the returned pointer is
// gone. Asking for fileName() alone creates no file.
std::unique_ptr<QSettings> legacySettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       LegacyOrganization, QLatin1String(App::ApplicationName));
}

} // namespace

class TestAuthSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<DebugCapture> m_capture;
    std::unique_ptr<DevPanel> m_panel;

private Q_SLOTS:
    void initTestCase() { m_capture = std::make_unique<DebugCapture>(); }

    // Runs before every data row, not just once per test function. A fresh panel starts with an
    // empty request list, which the tests that expect no request at all count on, and emptied
    // settings keep one row's credentials from signing the next one in.
    void init()
    {
        clearSettings();
        QFile::remove(legacySettings()->fileName());
        m_panel = std::make_unique<DevPanel>();
        QVERIFY(m_panel->listenForEnvironment());
    }

    void cleanup() { m_panel.reset(); }

    void expiryFromTokenPayload_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<qint64>("expiry");

        QTest::newRow("number") << tokenWithPayload(R"({"exp":1700000000})") << qint64(1700000000);
        QTest::newRow("decimal string") << tokenWithPayload(R"({"exp":"1700000000"})") << qint64(1700000000);
        QTest::newRow("fraction truncated, not rounded")
            << tokenWithPayload(R"({"exp":1700000000.9})") << qint64(1700000000);
        QTest::newRow("negative fraction toward zero") << tokenWithPayload(R"({"exp":-2.7})") << qint64(-2);
        // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold: read through
        // a double it would come back as 9007199254740992. The row thus requires that a string is
        // parsed as a 64-bit integer.
        QTest::newRow("64-bit string") << tokenWithPayload(R"({"exp":"9007199254740993"})")
                                       << qint64(9007199254740993LL);
        // A string has to be a whole decimal integer. The fraction that a JSON number loses by
        // truncation makes a string unreadable, and the result is 0, the value for an unknown
        // expiry.
        QTest::newRow("fraction in a string") << tokenWithPayload(R"({"exp":"1700000000.5"})") << qint64(0);
        QTest::newRow("string with letters") << tokenWithPayload(R"({"exp":"17e8"})") << qint64(0);
        QTest::newRow("beyond 64 bits") << tokenWithPayload(R"({"exp":1e300})") << qint64(0);
        QTest::newRow("true") << tokenWithPayload(R"({"exp":true})") << qint64(0);
        QTest::newRow("null") << tokenWithPayload(R"({"exp":null})") << qint64(0);
        QTest::newRow("missing") << tokenWithPayload(R"({"sub":"a"})") << qint64(0);
        QTest::newRow("array payload") << tokenWithPayload(R"([{"exp":1700000000}])") << qint64(0);
        QTest::newRow("payload not JSON") << tokenWithPayload("exp=1700000000") << qint64(0);
        QTest::newRow("no second part") << QStringLiteral("opaque-session-token") << qint64(0);
        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("two parts are enough")
            << tokenWithPayload(R"({"exp":42})").section(QLatin1Char('.'), 0, 1) << qint64(42);
        // 10 and 11 bytes of JSON: two and one "=" short of a multiple of 4.
        QTest::newRow("needs two padding characters") << tokenWithPayload(R"({"exp":12})") << qint64(12);
        QTest::newRow("needs one padding character") << tokenWithPayload(R"({"exp":123})") << qint64(123);
        // Both * and ! lie outside the base64 alphabet. The row expects the same 123 as the one
        // before it, so the decoder has to pass over them instead of giving up.
        QTest::newRow("stray characters skipped")
            << QStringLiteral("h.eyJl*!eHAiOjEyM30.s") << qint64(123);
    }

    void expiryFromTokenPayload()
    {
        QFETCH(QString, token);
        QFETCH(qint64, expiry);
        QCOMPARE(jwtExpiresAt(token), expiry);
    }

    void expiryTest_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("expired");

        // The table is built before the rows run, so at the check the clock shows this second or a
        // later one. The row holds because a token counts as expired from the second its exp
        // names, not from the one after.
        QTest::newRow("expires this second") << tokenExpiringAt(now()) << true;
        QTest::newRow("expired a second ago") << tokenExpiringAt(now() - 1) << true;
        QTest::newRow("valid for a minute") << tokenExpiringAt(now() + 60) << false;
        QTest::newRow("exp 0 never expires") << tokenExpiringAt(0) << false;
        QTest::newRow("negative exp never expires") << tokenExpiringAt(-5) << false;
        QTest::newRow("unknown expiry never expires") << QStringLiteral("opaque") << false;
    }

    void expiryTest()
    {
        QFETCH(QString, token);
        QFETCH(bool, expired);
        AuthHandler auth;
        SignalRecorder recorder(&auth);
        auth.setAuthToken(token);
        QCOMPARE(auth.tokenIsExpired(), expired);
        QCOMPARE(auth.authToken(), token);
        QVERIFY(recorder.names().isEmpty());
        QVERIFY(storedAuth().isEmpty());
    }

    // Reads the shared handler before anything in this class has used it; the tests above work on
    // handlers of their own. Placed below everySessionHasItsAccount(), it would depend on that
    // test's last sign-out.
    void oneInstanceWithoutParent()
    {
        AuthHandler* instance = AuthHandler::getInstance();
        QCOMPARE(AuthHandler::getInstance(), instance);
        QCOMPARE(instance->parent(), nullptr);
        QVERIFY(!instance->isLoggedIn());
        QCOMPARE(instance->registrationState(), AuthHandler::RegistrationState::Idle);
    }

    void savedSecretsAreSealed()
    {
        AuthHandler auth;
        QVERIFY(SignInKit::signsIn(auth, Demo, DemoPassword));

        const QVariantMap stored = storedAuth();
        QCOMPARE(stored.value("email").toString(), Demo);
        QCOMPARE(stored.value("tokenExpiresAt").toLongLong(), jwtExpiresAt(auth.authToken()));
        QVERIFY(stored.value("tokenExpiresAt").toLongLong() > now());
        for (const char* key : {"token", "password"}) {
            const QString value = stored.value(key).toString();
            QVERIFY2(SecretSeal::isSealed(value), key);
            QVERIFY(!value.contains(DemoPassword) && !value.contains(TokenHeader));
        }
        QCOMPARE(storedSecret("token"), auth.authToken());
        QCOMPARE(storedSecret("password"), DemoPassword);

        // Nothing in the file is in the clear.
        QFile file(appSettings()->fileName());
        // The values above came through QSettings, key by key. Reading the raw bytes also catches
        // a secret written under another key or group.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray raw = file.readAll();
        QVERIFY(!raw.contains(DemoPassword.toUtf8()) && !raw.contains(TokenHeader.toUtf8()));
    }

    void emptyPasswordIsRemovedOnSave()
    {
        const QString token = tokenExpiringAt(now() + 3600);
        storeCredentials(token, Demo, QString());
        AuthHandler auth;
        auth.loadCredentials();
        // Written past the handler after it has loaded an empty password. Its memory and the file
        // now disagree, and the save has to remove the key: merely skipping an empty password
        // would leave the old secret behind.
        appSettings()->setValue("Auth/password", SecretSeal::seal("left over"));

        auth.saveCredentials();
        const QVariantMap stored = storedAuth();
        QVERIFY(!stored.contains("password"));
        QCOMPARE(storedSecret("token"), token);
        QCOMPARE(stored.value("email").toString(), Demo);
    }

    void plainTextCredentialsLoadAndAreSealedOnNextSave()
    {
        const QString token = tokenExpiringAt(now() + 3600);
        {
            // The block ends the settings object's life before the handler reads, so the plain
            // values are written by then. No tokenExpiresAt is stored: the expiry has to come from
            // the token, which is valid for an hour, and the start therefore needs no request.
            auto settings = appSettings();
            settings->setValue("Auth/token", token);
            settings->setValue("Auth/email", Demo);
            settings->setValue("Auth/password", DemoPassword);
        }
        AuthHandler auth;
        initialize(auth);
        QVERIFY(auth.isLoggedIn());
        QCOMPARE(auth.authToken(), token);
        QCOMPARE(auth.userEmail(), Demo);
        QVERIFY(m_panel->requests().isEmpty());

        auth.saveCredentials();
        QVERIFY(SecretSeal::isSealed(storedAuth().value("token").toString()));
        QVERIFY(SecretSeal::isSealed(storedAuth().value("password").toString()));
        QCOMPARE(storedSecret("password"), DemoPassword);
        QCOMPARE(storedAuth().value("tokenExpiresAt").toLongLong(), jwtExpiresAt(token));
    }

    void storedExpiryOrTheTokens_data()
    {
        QTest::addColumn<QVariant>("storedExpiry");
        QTest::addColumn<qint64>("tokenExp");
        QTest::addColumn<bool>("expired");

        // A stored expiry counts only if it is above zero. With 0 the token's own exp decides,
        // here ten seconds in the past, so the session is expired.
        QTest::newRow("0: taken from the token") << QVariant(0) << now() - 10 << true;
        QTest::newRow("missing: taken from the token") << QVariant() << now() - 10 << true;
        QTest::newRow("unreadable: taken from the token") << QVariant("soon") << now() - 10 << true;
        QTest::newRow("negative: taken from the token") << QVariant(-1) << now() + 600 << false;
        QTest::newRow("stored value wins") << QVariant(now() + 600) << now() - 10 << false;
    }

    void storedExpiryOrTheTokens()
    {
        QFETCH(QVariant, storedExpiry);
        QFETCH(qint64, tokenExp);
        QFETCH(bool, expired);
        storeCredentials(tokenExpiringAt(tokenExp), Demo, DemoPassword);
        // An invalid QVariant stands for the missing entry. Setting or removing the entry
        // explicitly makes the row's case hold whatever storeCredentials() wrote for the expiry.
        if (storedExpiry.isValid())
            appSettings()->setValue("Auth/tokenExpiresAt", storedExpiry);
        else
            appSettings()->remove("Auth/tokenExpiresAt");

        AuthHandler auth;
        SignalRecorder recorder(&auth);
        auth.loadCredentials();
        QCOMPARE(auth.tokenIsExpired(), expired);
        QVERIFY(recorder.names().isEmpty());
    }

    void clearingEmptiesTheGroup()
    {
        storeCredentials(tokenExpiringAt(now() + 60), Demo, DemoPassword);
        appSettings()->setValue("Window/width", 900);
        AuthHandler auth;
        auth.clearCredentials();
        QVERIFY(storedAuth().isEmpty());
        QCOMPARE(appSettings()->value("Window/width").toInt(), 900);
    }

    void olderCopiesLoseTheirCredentials()
    {
        const auto seedLegacy = [] {
            auto legacy = legacySettings();
            legacy->setValue("Auth/token", "old token");
            legacy->setValue("Auth/password", "old password");
            legacy->setValue("Language/language", "zh");
        };
        const auto legacyAuthKeys = [] {
            auto legacy = legacySettings();
            legacy->beginGroup("Auth");
            return legacy->childKeys();
        };

        AuthHandler auth;
        seedLegacy();
        // A successful sign-in saves the credentials, and that strips the Auth group from the
        // older file while the language in it stays. The keys are seeded again below because
        // clearing has to do the same on its own.
        QVERIFY(SignInKit::signsIn(auth, Demo, DemoPassword));
        QVERIFY(legacyAuthKeys().isEmpty());
        QCOMPARE(legacySettings()->value("Language/language").toString(), QStringLiteral("zh"));

        seedLegacy();
        auth.clearCredentials();
        QVERIFY(legacyAuthKeys().isEmpty());

        // No older file: none is made.
        QVERIFY(QFile::remove(legacySettings()->fileName()));
        // The removal just succeeded, so a file present after this point would have been made by
        // the save or the clearing.
        auth.saveCredentials();
        auth.clearCredentials();
        QVERIFY(!QFileInfo::exists(legacySettings()->fileName()));
    }

    void signingOutIsLocalAndKeepsThePasswordReset()
    {
        AuthHandler auth;
        QVERIFY(SignInKit::signsIn(auth, Demo, DemoPassword));
        // Loaded first so that the sign-out has something to wipe: otherwise the refer code would
        // be empty from the start, and the check after the sign-out would prove nothing.
        auth.refreshUserInfo();
        QTRY_COMPARE(auth.userReferCode(), QStringLiteral("NUVDEMO8"));

        const QString newcomer = QStringLiteral("newcomer@nuvrel.dev");
        auth.sendVerificationCode(newcomer);
        QTRY_VERIFY(!auth.isLoading());
        auth.verifyCode(newcomer, m_panel->verificationCode(newcomer, 1));
        QTRY_VERIFY(!auth.isLoading());
        QCOMPARE(auth.registrationState(), AuthHandler::RegistrationState::CodeVerified);
        auth.sendPasswordResetCode(Demo);
        QTRY_VERIFY(!auth.isLoading());
        auth.verifyPasswordResetCode(Demo, m_panel->verificationCode(Demo, 2));
        QTRY_VERIFY(!auth.isLoading());
        QCOMPARE(auth.passwordResetState(), AuthHandler::PasswordResetState::CodeVerified);

        const qsizetype requestsBefore = m_panel->requests().size();
        // Created after the preparation, so it holds the signals of the sign-out alone.
        // passwordResetStateChanged is not among those expected: the registration returns to Idle,
        // while the verified reset stays, and resetPassword() below completes it without a
        // session.
        SignalRecorder recorder(&auth);
        auth.logout();
        QCOMPARE(recorder.names(),
                 QStringList({"isLoggedInChanged", "userEmailChanged", "userBalanceChanged",
                              "userGiftAmountChanged", "userReferCodeChanged", "hasUserInfoChanged",
                              "registrationStateChanged"}));
        QCOMPARE(m_panel->requests().size(), requestsBefore);
        QVERIFY(!auth.isLoggedIn());
        QVERIFY(auth.authToken().isEmpty() && auth.userEmail().isEmpty());
        QCOMPARE(auth.userBalance(), 0.0);
        QCOMPARE(auth.userGiftAmount(), 0.0);
        QVERIFY(auth.userReferCode().isEmpty());
        QVERIFY(!auth.hasUserInfo());
        QVERIFY(storedAuth().isEmpty());
        QCOMPARE(auth.registrationState(), AuthHandler::RegistrationState::Idle);
        QCOMPARE(auth.passwordResetState(), AuthHandler::PasswordResetState::CodeVerified);

        // The kept reset code still completes the reset; the registration
        // code is gone.
        auth.resetPassword(Demo, QStringLiteral("a new secret"));
        QTRY_VERIFY(!auth.isLoading());
        QCOMPARE(auth.passwordResetState(), AuthHandler::PasswordResetState::Completed);
        QCOMPARE(m_panel->account(Demo)->password, QStringLiteral("a new secret"));
        auth.registerAccount(newcomer, QStringLiteral("pw of newcomer"), QString());
        QTRY_VERIFY(!auth.isLoading());
        // The address is the one whose code was verified above, so an empty code in the request
        // shows that the sign-out forgot it. The panel's answer signs nobody in, as the empty
        // settings show.
        QCOMPARE(m_panel->requestsTo(RegisterPath).last().jsonBody().value("code"),
                 QJsonValue(QString()));
        QVERIFY(storedAuth().isEmpty());

        // Signed out, nothing is saved or re-tried.
        QVERIFY(!validates(auth));
    }

    // However a session began, it is the account's: the changes of unknown
    // outcome held on disk for it are kept and read in it.
    void everySessionHasItsAccount_data()
    {
        QTest::addColumn<QString>("start");
        // Each name is both the row's tag and the value the test branches on, so a new way to
        // begin a session needs a row here and a branch there. A name without a branch of its own
        // falls to the last one, the registration.
        for (const char* start : {"sign-in", "stored token", "expired token renewed", "saved password alone",
                                  "registration", "registration settled by a sign-in"})
            QTest::newRow(start) << QString::fromLatin1(start);
    }

    void everySessionHasItsAccount()
    {
        QFETCH(QString, start);
        // The shared handler, whose session outlives a row. The sign-out here gives each row an
        // empty account to start from; the one at the end shows that UnsettledChanges has no
        // account either once the session is over.
        AuthHandler& auth = *AuthHandler::getInstance();
        auth.logout();
        QVERIFY(Session::instance()->account().isEmpty());
        QString email = Demo;
        if (start == "sign-in") {
            QVERIFY(SignInKit::signsIn(auth, Demo, DemoPassword));
        } else if (start == "stored token" || start == "expired token renewed") {
            storeCredentials(start == "stored token" ? m_panel->issueToken(Demo) : expiredPanelToken(*m_panel, Demo),
                             Demo, DemoPassword);
            initialize(auth);
        } else if (start == "saved password alone") {
            QVERIFY(SignInKit::startsWithSavedPassword(auth, Demo, DemoPassword));
        } else {
            email = QStringLiteral("newcomer@nuvrel.dev");
            auth.sendVerificationCode(email);
            QTRY_VERIFY(!auth.isLoading());
            auth.verifyCode(email, m_panel->verificationCode(email, 1));
            QTRY_VERIFY(!auth.isLoading());
            // The panel acts on the registration but its answer never arrives, so the handler
            // cannot read the outcome from a reply. The session checked below has to come from the
            // sign-in that follows.
            if (start == "registration settled by a sign-in")
                m_panel->dropAfterActing(RegisterPath, 1);
            auth.registerAccount(email, QStringLiteral("pw of newcomer"));
            QTRY_VERIFY(!auth.isLoading());
        }
        QVERIFY(auth.isLoggedIn());
        QCOMPARE(Session::instance()->account(), email);
        QCOMPARE(Session::instance()->token(), auth.authToken());
        QCOMPARE(UnsettledChanges::instance()->account(), email);
        auth.logout();
        QVERIFY(UnsettledChanges::instance()->account().isEmpty());
    }

    // Has to stay the last test: Qt Test runs the slots in the order of their declaration, and the
    // capture has been collecting since initTestCase(). The list names passwords the tests above
    // typed or stored; a test that brings in a new one must add it.
    void noCredentialInAnyLogLine()
    {
        verifyNoCredentialLogged(*m_capture,
                                 {DemoPassword, QStringLiteral("a new secret"),
                                  QStringLiteral("pw of newcomer"), QStringLiteral("old password")});
    }
};

NUVREL_TEST_MAIN(TestAuthSession)
#include "tst_authSession.moc"
