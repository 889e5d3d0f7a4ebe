// Sign-in, the session restore at start, the silent re-login, the recovery
// other handlers ask for, and the user facts, against the panel stand-in.
#include "authTestKit.h"
#include "platform.h"
#include "signalRecorder.h"
#include "testMain.h"
#include "testUtils.h"

#include <QSignalSpy>
#include <QTimer>

using namespace AuthTest;
using Code = Failure::Code;

namespace {


// Sent in this order when a signed-in session ends, also for user facts that were never loaded.
// The tests compare whole lists, so a changed order in the handler fails them.
const QStringList SignedOutFacts{"isLoggedInChanged", "userEmailChanged", "userBalanceChanged",
                                 "userGiftAmountChanged", "userReferCodeChanged", "hasUserInfoChanged"};
// The first user facts of a session: each fact, then that they are known.
const QStringList FirstUserFacts{"userBalanceChanged", "userGiftAmountChanged", "userReferCodeChanged",
                                 "hasUserInfoChanged"};

// Marks a reply within the very call that injects it. The panel counts such a reply in
// heldAnswerCount() and sends it on releaseHeldAnswers(), which lets a test act while a request is
// surely under way.
DevResponse held(DevResponse response)
{
    response.held = true;
    return response;
}

// A sign-in reply whose connection closes before its end: what arrives
// holds the fresh token.
DevResponse cutSignInReply(const QString& token)
{
    DevResponse reply = DevResponse::success(QJsonObject{{"token", token}});
    // Four bytes short of its end the JSON is left unclosed, so the reply can neither be parsed
    // nor count as complete, though nearly everything in it has arrived. The tests expect it to be
    // told as an unreachable panel, not as an unreadable reply.
    reply.cutAt = reply.body.size() - 4;
    return reply;
}

// What a start finds in the settings file.
enum class Stored { Nothing, EmailAndPassword, ValidToken, ExpiredToken };
// How the panel answers the sign-in.
enum class Panel { Up, Down, Status401, Status503, Maintenance, Unreadable };

} // namespace

// Makes the types known to Qt's meta-type system, through which addColumn() and QFETCH handle the
// values of a test table.
Q_DECLARE_METATYPE(Stored)
Q_DECLARE_METATYPE(Panel)
Q_DECLARE_METATYPE(DevPanel::AuthRefusal)

class TestAuthSignIn : public QObject
{
    Q_OBJECT

    std::unique_ptr<DebugCapture> m_capture;
    // Can be null within a test: resetting it takes the panel away, which is how a test goes
    // offline. Code that runs afterwards has to check the pointer or start a new panel.
    std::unique_ptr<DevPanel> m_panel;

    void startPanel()
    {
        m_panel = std::make_unique<DevPanel>();
        QVERIFY(m_panel->listenForEnvironment());
    }

    // Brings a handler into the ordinary signed-in state and then empties the panel's request
    // list. Counts taken later therefore leave out this sign-in: one request to LoginPath after it
    // means one renewal or one further attempt. A failing sign-in reply has to be injected after
    // this call, or the preparation itself would get it.
    void signIn(AuthHandler& auth)
    {
        QVERIFY(SignInKit::signsIn(auth, Demo, DemoPassword));
        m_panel->clearRequests();
    }

    // A reference into the running panel, so a change to the user record or the password shows in
    // its next answer. It must not be kept across a reset of m_panel.
    DevPanel::Account& demo() { return *m_panel->account(Demo); }

private Q_SLOTS:
    void initTestCase() { m_capture = std::make_unique<DebugCapture>(); }

    void init()
    {
        clearSettings();
        startPanel();
    }

    void cleanup() { m_panel.reset(); }

    void demoAccountSignsIn()
    {
        AuthHandler auth;
        SignalRecorder recorder(&auth);
        QSignalSpy failed(&auth, &AuthHandler::loginFailed);
        QVERIFY(SignInKit::signsIn(auth, Demo, DemoPassword));

        // The second isLoadingChanged comes before the outcome: whoever reacts to loginSucceeded
        // finds the handler idle again, with the session and the e-mail already announced.
        QCOMPARE(recorder.names(), QStringList({"isLoadingChanged", "isLoadingChanged", "isLoggedInChanged",
                                                "userEmailChanged", "loginSucceeded"}));
        QVERIFY(failed.isEmpty());
        QVERIFY(auth.isLoggedIn() && !auth.isLoading());
        QCOMPARE(auth.userEmail(), Demo);
        QVERIFY(auth.authToken().startsWith(TokenHeader));
        QVERIFY(!auth.tokenIsExpired());

        const QList<DevRequest> sent = m_panel->requests();
        QCOMPARE(sent.size(), 1); // the user facts wait for the pages
        const DevRequest& request = sent.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, LoginPath);
        // Compared byte for byte. QJsonObject keeps its keys sorted, so the order email,
        // identifier, password is fixed however the handler inserts them.
        QCOMPARE(request.body,
                 QByteArray(R"({"email":"demo@nuvrel.dev","identifier":"demo@nuvrel.dev","password":"nuvrel-demo"})"));
        QVERIFY(!request.hasHeader("Authorization"));
        QCOMPARE(request.header("Login-Type"), QByteArray("email"));
        QCOMPARE(request.header("User-Agent"), QByteArray("Nuvrel VPN/1.0.0 (windows)"));
        QCOMPARE(request.header("X-Original-Forwarded-For"), Platform::publicIpAddress().toUtf8());
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));

        QCOMPARE(storedSecret("token"), auth.authToken());
        QCOMPARE(storedSecret("password"), DemoPassword);
        QCOMPARE(storedAuth().value("email").toString(), Demo);
    }

    void failedSignInChangesNothing_data()
    {
        QTest::addColumn<bool>("inject");
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<QString>("password");
        QTest::addColumn<Failure>("error");

        const DevResponse none;
        // The one row without an injected reply: the test signs in under an address the panel has
        // no account for, and the panel's own refusal comes back. The empty reply only fills the
        // column.
        QTest::newRow("unknown account, refused in the reply")
            << false << none << "not-the-password" << Failure::fromPanel("User does not exist");
        QTest::newRow("refusal as 401") << true << DevResponse::envelope(QString(), QJsonValue::Undefined, 401)
                                        << DemoPassword << Failure(Failure::Code::InvalidCredentials);
        // A sign-in carries no session: a 401 in words is told in them.
        QTest::newRow("401 in words of its own")
            << true << DevResponse::envelope("Unauthorized", QJsonValue::Undefined, 401) << DemoPassword
            << Failure::fromPanel("Unauthorized");
        QTest::newRow("403 in words of its own")
            << true << DevResponse::envelope("Service under maintenance", QJsonValue::Undefined, 403) << DemoPassword
            << Failure::fromPanel("Service under maintenance");
        QTest::newRow("refusal as 403") << true << DevResponse::envelope(QString(), QJsonValue::Undefined, 403)
                                        << DemoPassword << Failure(Failure::Code::InvalidCredentials);
        // Blanks and invisible characters are no words.
        QTest::newRow("refusal as 401 in blanks")
            << true << DevResponse::envelope(QStringLiteral(" \u200B\uFEFF\u00A0"), QJsonValue::Undefined, 401)
            << DemoPassword << Failure(Failure::Code::InvalidCredentials);
        // Not the panel's answer: a front's page refuses no password.
        QTest::newRow("a front's 403 page") << true << DevResponse::text("<html>forbidden</html>", 403, "text/html")
                                            << DemoPassword << statusFailure(403);
        QTest::newRow("a front's 401 text") << true << DevResponse::text("unauthorized", 401) << DemoPassword
                                            << statusFailure(401);
        // JSON from a front is told by its status, while the panel's own reply with the same
        // status and no message is told as wrong credentials. Taking the two for one would blame
        // the password for a request that never reached the panel.
        for (const int status : {401, 403}) {
            QTest::addRow("a front's %d JSON", status)
                << true << DevResponse::frontJson(status) << DemoPassword << statusFailure(status);
            QTest::addRow("a front's %d JSON with a code", status)
                << true << DevResponse::frontJson(status, true) << DemoPassword << statusFailure(status);
        }
        // The text "db down" is not passed on: in this row the failure is the fixed one for a
        // server error.
        QTest::newRow("server error with a message")
            << true << DevResponse::envelope("db down", QJsonValue::Undefined, 500) << DemoPassword
            << Failure(Failure::Code::ServerError);
        QTest::newRow("gateway page") << true << DevResponse::text("<html>bad gateway</html>", 502, "text/html")
                                      << DemoPassword << Failure(Failure::Code::ServerError);
        QTest::newRow("not found page") << true << DevResponse::text("<html>gone</html>", 404, "text/html")
                                        << DemoPassword << statusFailure(404);
        // The lambda is called on the spot, so the row can hold a reply with a single field set. A
        // connection closed without an answer counts as an unreachable panel.
        QTest::newRow("dropped connection") << true << [] {
            DevResponse drop;
            drop.dropConnection = true;
            return drop;
        }() << DemoPassword << Failure(Failure::Code::Unreachable);
        // A "success" that carries no token signs nobody in.
        QTest::newRow("success without data") << true << DevResponse::envelope("success") << DemoPassword
                                              << Failure(Failure::Code::LoginFailed);
        QTest::newRow("success with an empty token")
            << true << DevResponse::success(QJsonObject{{"token", ""}}) << DemoPassword << Failure(Failure::Code::LoginFailed);
        QTest::newRow("success with a number as token")
            << true << DevResponse::success(QJsonObject{{"token", 42}}) << DemoPassword << Failure(Failure::Code::LoginFailed);
        QTest::newRow("success with data not an object")
            << true << DevResponse::envelope("success", QJsonArray{"token"}) << DemoPassword << Failure(Failure::Code::LoginFailed);
        // The token is there but the message is empty. A reply counts as a success by its message,
        // so the token alone signs nobody in.
        QTest::newRow("empty message") << true << DevResponse::envelope("", QJsonObject{{"token", "t"}})
                                       << DemoPassword << Failure(Failure::Code::LoginFailed);
        QTest::newRow("message not a string") << true << DevResponse::json(QJsonObject{{"msg", 1}})
                                              << DemoPassword << Failure(Failure::Code::LoginFailed);
        QTest::newRow("HTML with status 200") << true << DevResponse::text("<html>portal</html>", 200, "text/html")
                                              << DemoPassword << Failure(Failure::Code::LoginFailed);
        QTest::newRow("JSON array") << true << DevResponse::json(QJsonArray{1, 2}) << DemoPassword
                                    << Failure(Failure::Code::LoginFailed);
        // A runaway text would stall the window's layout: it arrives cut.
        // (A sign-in's reply may not reach 256 KiB.)
        const QString huge(200 * 1024, u'w');
        // 299 characters and the ellipsis make 300, the length the panel's text is cut to. The
        // full text has 200 * 1024 = 204800 one-byte characters, below the 262144 bytes of 256
        // KiB, so the row tests the clipping and not the limit on a reply's size.
        const QString clipped = QString(299, u'w') + QChar(0x2026);
        QTest::newRow("long message") << true << DevResponse::envelope(huge) << DemoPassword
                                      << Failure::fromPanel(clipped);
        QTest::newRow("megabyte error page") << true << DevResponse::text(huge.toUtf8(), 404, "text/html")
                                             << DemoPassword << statusFailure(404);
        QTest::newRow("reply cut short") << true << cutSignInReply(tokenExpiringAt(now() + 3600)) << DemoPassword
                                         << Failure(Failure::Code::Unreachable);
    }

    // Starts signed in as the demo account and then fails to sign in as someone else. The earlier
    // session has to survive in memory and on disk, and the failure is told once, after the
    // loading has ended.
    void failedSignInChangesNothing()
    {
        QFETCH(bool, inject);
        QFETCH(DevResponse, reply);
        QFETCH(QString, password);
        QFETCH(Failure, error);

        AuthHandler auth;
        signIn(auth);
        const QString token = auth.authToken();
        const QVariantMap stored = storedAuth();
        // Injected only after the first sign-in, which needs the panel's normal answer.
        if (inject)
            m_panel->injectFault(LoginPath, reply);

        SignalRecorder recorder(&auth);
        QSignalSpy failed(&auth, &AuthHandler::loginFailed);
        QVERIFY(SignInKit::fails(auth, QStringLiteral("other@nuvrel.dev"), password));
        QCOMPARE(recorder.names(), QStringList({"isLoadingChanged", "isLoadingChanged", "loginFailed"}));
        QCOMPARE(failureOf(failed.first().first()), error);
        QVERIFY(!auth.isLoading());
        QCOMPARE(auth.authToken(), token);
        QCOMPARE(auth.userEmail(), Demo);
        QCOMPARE(storedAuth(), stored);
    }

    void signInWithThePanelDown()
    {
        AuthHandler auth;
        // With the panel gone nothing answers. The handler starts signed out here, so the empty
        // settings at the end show that a failed attempt leaves neither the typed e-mail nor the
        // password behind.
        m_panel.reset();
        QSignalSpy failed(&auth, &AuthHandler::loginFailed);
        QVERIFY(SignInKit::fails(auth, Demo, DemoPassword));
        QCOMPARE(failureOf(failed.first().first()), Failure(Code::Unreachable));
        QVERIFY(!auth.isLoggedIn());
        QVERIFY(storedAuth().isEmpty());
    }

    // The sign-in returns before its answer, which alone tells the outcome;
    // pressed again meanwhile it sends nothing.
    void signInAnswersLaterAndOnlyOnce()
    {
        AuthHandler auth;
        m_panel->holdAnswers(LoginPath, 1);
        SignalRecorder recorder(&auth);
        auth.login(Demo, DemoPassword);
        QVERIFY(auth.isLoading());
        QVERIFY(!auth.isLoggedIn());
        // Waits until the panel holds the request, so the next two calls surely meet a sign-in
        // under way. They are dropped without a signal: the list keeps its single
        // isLoadingChanged, and no loginFailed tells of them.
        QTRY_COMPARE(m_panel->heldAnswerCount(), 1);
        auth.login(Demo, DemoPassword);
        auth.login(QStringLiteral("other@nuvrel.dev"), QStringLiteral("other-pass"));
        QCOMPARE(recorder.names(), QStringList({"isLoadingChanged"}));

        m_panel->releaseHeldAnswers();
        QTRY_VERIFY(auth.isLoggedIn());
        QVERIFY(!auth.isLoading());
        QCOMPARE(auth.userEmail(), Demo);
        QCOMPARE(recorder.names(), QStringList({"isLoadingChanged", "isLoadingChanged", "isLoggedInChanged",
                                                "userEmailChanged", "loginSucceeded"}));
        QCOMPARE(m_panel->requestsTo(LoginPath).size(), 1);
    }

    // A sign-out while the sign-in is out drops its answer, a success or a
    // refusal alike; the next sign-in goes out as usual.
    void signOutDuringSignInDropsItsAnswer_data()
    {
        QTest::addColumn<bool>("signedInBefore");
        QTest::addColumn<bool>("refused");
        QTest::newRow("signed out, accepted") << false << false;
        QTest::newRow("signed out, refused") << false << true;
        QTest::newRow("signed in, accepted") << true << false;
    }

    void signOutDuringSignInDropsItsAnswer()
    {
        QFETCH(bool, signedInBefore);
        QFETCH(bool, refused);
        AuthHandler auth;
        if (signedInBefore)
            signIn(auth);
        // The reply applies to one request, and so does the hold in the other branch. The signIn()
        // at the end needs the panel's usual answer, which a lasting reply would take away.
        if (refused)
            m_panel->injectFault(LoginPath, held(DevResponse::envelope("Incorrect password", {}, 401)), 1);
        else
            m_panel->holdAnswers(LoginPath, 1);
        auth.login(Demo, DemoPassword);
        QTRY_COMPARE(m_panel->heldAnswerCount(), 1);
        auth.logout();
        QVERIFY(!auth.isLoading());

        // Begins after the sign-out, so that one's own signals are not recorded and whatever shows
        // up comes from the late answer.
        SignalRecorder recorder(&auth);
        m_panel->releaseHeldAnswers();
        // An empty signal list means nothing until the released answer has had its chance. Once no
        // request to LoginPath is in flight, there is none left that could still change the
        // session.
        QTRY_COMPARE(requestsInFlight(LoginPath), 0);
        QVERIFY(recorder.names().isEmpty());
        QVERIFY(!auth.isLoggedIn());
        QVERIFY(storedAuth().isEmpty());

        signIn(auth);
        QCOMPARE(auth.userEmail(), Demo);
    }

    void sessionAtStart_data()
    {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<QString>("password");
        QTest::addColumn<Panel>("panel");
        QTest::addColumn<bool>("restored");
        // The value -1 marks the rows where the panel is down: nobody is left to count the
        // requests, and the test skips that check.
        QTest::addColumn<int>("signIns");
        QTest::addColumn<bool>("storedKept");
        // Differs from what the file holds. A password refused without a token empties the file
        // but leaves the address in memory, while the end of an expired session wipes it there
        // too.
        QTest::addColumn<QString>("emailInMemory");
        QTest::addColumn<Failure>("reason");
        QTest::addColumn<QStringList>("signalNames");

        const QStringList restore{"isInitializingChanged", "isInitializingChanged", "isLoggedInChanged",
                                  "userEmailChanged", "sessionRestored"};
        // The failed renewal is told while the start is still running, between the two
        // isInitializingChanged, and the session is restored all the same.
        const QStringList restoreAfterFailure{"isInitializingChanged", "tokenValidationFailed",
                                              "isInitializingChanged", "isLoggedInChanged", "userEmailChanged",
                                              "sessionRestored"};
        // No sign-in was attempted, so there is no failure to give as a reason: sessionExpired
        // follows the initialization directly, without signOutReasonChanged or isLoggedInChanged.
        const QStringList nothingTried{"isInitializingChanged", "isInitializingChanged", "sessionExpired"};
        // A sign-in tried without a token, failed: told as a sign-out is.
        const QStringList triedWithoutToken{"isInitializingChanged", "signOutReasonChanged",
                                            "isInitializingChanged", "isLoggedInChanged", "sessionExpired"};
        // Here a stored session has ended. The initialization finishes first, then the reason is
        // announced, and only then the facts of the session, so whoever reacts to
        // isLoggedInChanged can already read signOutReason().
        const QStringList expiredToken = QStringList{"isInitializingChanged", "isInitializingChanged",
                                                     "signOutReasonChanged"}
            + SignedOutFacts + QStringList{"sessionExpired"};
        const QString wrong = QStringLiteral("changed elsewhere");
        const Failure unreachable(Code::Unreachable);
        const Failure passwordError = Failure::fromPanel("User password error");

        QTest::newRow("valid token trusted without asking")
            << Stored::ValidToken << DemoPassword << Panel::Up << true << 0 << true << Demo << Failure() << restore;
        QTest::newRow("nothing stored") << Stored::Nothing << QString() << Panel::Up << false << 0 << false
                                        << QString() << Failure() << nothingTried;
        QTest::newRow("no token, saved password signs in")
            << Stored::EmailAndPassword << DemoPassword << Panel::Up << true << 1 << true << Demo << Failure()
            << restore;
        QTest::newRow("no token, saved password refused")
            << Stored::EmailAndPassword << wrong << Panel::Up << false << 1 << false << Demo
            << passwordError << triedWithoutToken;
        QTest::newRow("no token, no saved password")
            << Stored::EmailAndPassword << QString() << Panel::Up << false << 0 << true << Demo << Failure()
            << nothingTried;
        // Without a token there is no session to keep, so the outage that leaves an expired
        // session signed in ends here signed out. The stored e-mail and password stay for the next
        // start.
        QTest::newRow("no token, panel down")
            << Stored::EmailAndPassword << DemoPassword << Panel::Down << false << -1 << true << Demo << unreachable
            << QStringList{"isInitializingChanged", "tokenValidationFailed", "signOutReasonChanged",
                           "isInitializingChanged", "isLoggedInChanged", "sessionExpired"};
        QTest::newRow("expired token renewed")
            << Stored::ExpiredToken << DemoPassword << Panel::Up << true << 1 << true << Demo << Failure() << restore;
        // The window never shows a session it keeps as signed out: the
        // expired one is kept, and its calls renew it or say why not.
        QTest::newRow("expired token, panel down: kept")
            << Stored::ExpiredToken << DemoPassword << Panel::Down << true << -1 << true << Demo << Failure()
            << restoreAfterFailure;
        QTest::newRow("expired token, server error: kept")
            << Stored::ExpiredToken << DemoPassword << Panel::Status503 << true << 1 << true << Demo << Failure()
            << restoreAfterFailure;
        QTest::newRow("expired token, maintenance message: kept")
            << Stored::ExpiredToken << DemoPassword << Panel::Maintenance << true << 1 << true << Demo << Failure()
            << restoreAfterFailure;
        QTest::newRow("expired token, password refused")
            << Stored::ExpiredToken << wrong << Panel::Up << false << 1 << false << QString()
            << passwordError << expiredToken;
        QTest::newRow("expired token, sign-in refused with 401")
            << Stored::ExpiredToken << DemoPassword << Panel::Status401 << false << 1 << false << QString()
            << Failure(Failure::Code::InvalidCredentials) << expiredToken;
        // Nothing is sent without a password, so there are no words of the panel and the reason is
        // the fixed AuthRequired. An expired token that cannot be renewed at all is dropped,
        // unlike one whose renewal merely failed.
        QTest::newRow("expired token, no saved password")
            << Stored::ExpiredToken << QString() << Panel::Up << false << 0 << false << QString() << Failure(Failure::Code::AuthRequired)
            << expiredToken;
    }

    void sessionAtStart()
    {
        QFETCH(Stored, stored);
        QFETCH(QString, password);
        QFETCH(Panel, panel);
        QFETCH(bool, restored);
        QFETCH(int, signIns);
        QFETCH(bool, storedKept);
        QFETCH(QString, emailInMemory);
        QFETCH(Failure, reason);
        QFETCH(QStringList, signalNames);

        QString storedToken;
        // Tokens are issued here and not in the table, because Qt Test fills the table before
        // init() has made the row's panel. It also has to happen before a Down row takes the panel
        // away.
        if (stored == Stored::ValidToken)
            storedToken = m_panel->issueToken(Demo);
        if (stored == Stored::ExpiredToken)
            storedToken = expiredPanelToken(*m_panel, Demo);
        if (stored != Stored::Nothing)
            storeCredentials(storedToken, Demo, password);
        if (panel == Panel::Down)
            m_panel.reset();
        if (panel == Panel::Status401)
            m_panel->injectFault(LoginPath, DevResponse::envelope(QString(), QJsonValue::Undefined, 401));
        if (panel == Panel::Status503)
            m_panel->injectFault(LoginPath, DevResponse::text("busy", 503));
        if (panel == Panel::Maintenance)
            m_panel->injectFault(LoginPath, DevResponse::envelope("The service is under maintenance."));

        AuthHandler auth;
        SignalRecorder recorder(&auth);
        initialize(auth);

        QCOMPARE(recorder.names(), signalNames);
        QVERIFY(!auth.isInitializing());
        QCOMPARE(auth.isLoggedIn(), restored);
        QCOMPARE(auth.userEmail(), emailInMemory);
        QCOMPARE(auth.signOutReason(), reason);
        if (m_panel) {
            QCOMPARE(m_panel->requestsTo(LoginPath).size(), signIns);
            // Restoring a session does not load the user facts, whatever the row.
            QVERIFY(m_panel->requestsTo(UserInfoPath).isEmpty());
        }
        if (restored) {
            // Renewed when a sign-in went through, else the one stored.
            const bool renewed = signIns > 0 && panel == Panel::Up;
            // For the expired token with the panel down signIns is -1, so renewed is false: the
            // token must still be expired and be the stored one. For the saved password without a
            // token storedToken is empty and renewed is true, so the token from the sign-in has to
            // differ from it.
            QCOMPARE(auth.tokenIsExpired(), stored == Stored::ExpiredToken && !renewed);
            QCOMPARE(storedSecret("token"), auth.authToken());
            QCOMPARE(auth.authToken() != storedToken, renewed);
        }
        // Either the credentials are kept or the whole group is gone, the e-mail included: a
        // refused password must not lie there for a later start to send again.
        if (storedKept) {
            QCOMPARE(storedAuth().value("email").toString(), Demo);
            QCOMPARE(storedSecret("password"), password);
        } else {
            QVERIFY(storedAuth().isEmpty());
        }
    }

    void nextStartTriesTheStoredCredentialsAgain()
    {
        const QString expired = expiredPanelToken(*m_panel, Demo);
        storeCredentials(expired, Demo, DemoPassword);
        m_panel.reset();
        {
            // The block destroys the offline handler before the second start, so what the second
            // one knows can only come from the settings file.
            AuthHandler offline;
            initialize(offline);
            QCOMPARE(offline.authToken(), expired);
            QCOMPARE(storedSecret("password"), DemoPassword);
        }
        // The stored token is still expired, so it is the stored password that brings the session
        // back, with a single sign-in at the new panel.
        startPanel();
        AuthHandler online;
        QSignalSpy restored(&online, &AuthHandler::sessionRestored);
        initialize(online);
        QCOMPARE(restored.size(), 1);
        QVERIFY(online.isLoggedIn());
        QCOMPARE(m_panel->requestsTo(LoginPath).size(), 1);
    }

    void recoveryWithoutAnyRequest()
    {
        AuthHandler auth;
        QVERIFY(!recover(auth)); // signed out, no e-mail known
        QVERIFY(m_panel->requests().isEmpty());
        signIn(auth);
        const QString token = auth.authToken();
        SignalRecorder recorder(&auth);

        // Another call already renewed the token: the caller just repeats.
        QVERIFY(recover(auth, QStringLiteral("an older token")));
        // The token handed over differs from the current one, which is enough for a yes: no
        // request goes out and the token stays. Otherwise each call that failed with the old token
        // would start another sign-in.
        QCOMPARE(auth.authToken(), token);
        auth.logout();
        // A yes does not mean signed in. The current token is empty now and so differs from the
        // one handed over; the answer tells just that the refused token is no longer in use.
        QVERIFY(recover(auth, token));
        QVERIFY(auth.authToken().isEmpty());

        QVERIFY(m_panel->requests().isEmpty());
        // The list is the sign-out's alone, the recoveries add nothing to it. No user facts had
        // been loaded and no registration begun, yet logout() announces both.
        QCOMPARE(recorder.names(), SignedOutFacts + QStringList{"registrationStateChanged"});
    }

    void recoveryRenewsTheToken_data()
    {
        QTest::addColumn<bool>("passFailedToken");
        QTest::newRow("with the refused token") << true;
        QTest::newRow("without an argument") << false;
    }

    void recoveryRenewsTheToken()
    {
        QFETCH(bool, passFailedToken);
        // With rotation a new sign-in voids the account's older token. Otherwise the panel could
        // go on accepting the refused one, and the first check with the probe would fail.
        m_panel->setTokenRotation(true);
        AuthHandler auth;
        signIn(auth);
        const QString refused = auth.authToken();
        SignalRecorder recorder(&auth);

        // An empty string means that the caller names no failed token; the handler then renews the
        // one it has.
        QVERIFY(recover(auth, passFailedToken ? refused : QString()));
        QVERIFY(recorder.names().isEmpty());
        QVERIFY(auth.isLoggedIn());
        QVERIFY(auth.authToken() != refused);
        QCOMPARE(storedSecret("token"), auth.authToken());
        const QList<DevRequest> sent = m_panel->requestsTo(LoginPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().jsonBody().value("password").toString(), DemoPassword);
        QVERIFY(!sent.first().hasHeader("Authorization"));

        // The stand-in rotated: only the new token is good now.
        DevRequest probe;
        // The probe asks the panel object directly whose token this is, without sending a request.
        // The handler puts the token bare into Authorization, with no scheme before it, so the
        // probe does the same.
        probe.headers.append({"Authorization", refused.toUtf8()});
        QVERIFY(!m_panel->authorisedAccount(probe));
        probe.headers.first().second = auth.authToken().toUtf8();
        QVERIFY(m_panel->authorisedAccount(probe));
    }

    // A renewal that fails for any reason but a refusal of the password
    // keeps the session; the call that asked fails with what the panel said,
    // or a fixed text.
    void failedRecoveryKeepsTheSession_data()
    {
        QTest::addColumn<DevResponse>("signInReply");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<int>("validationFailures");
        const auto words = [](const char* msg) { return Failure::fromPanel(QString::fromUtf8(msg)); };
        QTest::newRow("maintenance") << DevResponse::envelope("The service is under maintenance. Please try again later.")
                                     << words("The service is under maintenance. Please try again later.") << 1;
        QTest::newRow("rate limit") << DevResponse::envelope("Too many login attempts, please try again in 60 seconds")
                                    << words("Too many login attempts, please try again in 60 seconds") << 1;
        // The reply that fails a typed sign-in with LoginFailed is told here as ServerError, and
        // tokenValidationFailed is not sent. The last column counts that signal: one for a message
        // of the panel or an error status, none for a success that lacks its token.
        QTest::newRow("success without token") << DevResponse::envelope("success")
                                               << Failure(Failure::Code::ServerError) << 0;
        QTest::newRow("server down") << DevResponse::text("<html>down</html>", 503, "text/html")
                                     << Failure(Code::ServerError) << 1;
    }

    void failedRecoveryKeepsTheSession()
    {
        QFETCH(DevResponse, signInReply);
        QFETCH(Failure, failure);
        QFETCH(int, validationFailures);
        AuthHandler auth;
        signIn(auth);
        const QString token = auth.authToken();
        const QVariantMap stored = storedAuth();
        m_panel->injectFault(LoginPath, signInReply);

        SignalRecorder recorder(&auth);
        Failure told;
        QVERIFY(!recover(auth, token, &told));
        QCOMPARE(told, failure);
        // The two counts together say more than either alone: the list of all signals is as long
        // as the list of tokenValidationFailed, so nothing else was sent, neither a change of the
        // session nor its expiry.
        QCOMPARE(recorder.names().size(), validationFailures);
        QCOMPARE(recorder.only({"tokenValidationFailed"}).size(), validationFailures);
        QVERIFY(auth.isLoggedIn());
        QCOMPARE(auth.authToken(), token);
        QCOMPARE(storedAuth(), stored);
        QVERIFY(!auth.signOutReason().isFailure());
    }

    void recoveryWithoutSavedPasswordSendsNothing()
    {
        // An empty token and an empty password leave just the e-mail. The handler knows whom to
        // sign in but has nothing to do it with, so the recovery ends without a request and no
        // empty password is sent.
        storeCredentials(QString(), Demo, QString());
        AuthHandler auth;
        initialize(auth);
        QCOMPARE(auth.userEmail(), Demo);
        QVERIFY(!recover(auth));
        QVERIFY(m_panel->requests().isEmpty());
    }

    void signOutDuringReloginWins()
    {
        AuthHandler auth;
        signIn(auth);
        m_panel->injectFault(LoginPath,
                             held(DevResponse::success(QJsonObject{{"token", m_panel->issueToken(Demo)}})), 1);
        // recover() returns only once the outcome is known, so the sign-out has to be arranged
        // beforehand and runs inside its wait, when the panel holds the sign-in. The held reply is
        // a success with a fresh token, and even that must not bring the session back.
        once([this] { return m_panel->heldAnswerCount() == 1; }, [this, &auth] {
            auth.logout();
            m_panel->releaseHeldAnswers();
        });
        QVERIFY(!recover(auth, auth.authToken()));
        QVERIFY(!auth.isLoggedIn());
        QVERIFY(auth.authToken().isEmpty());
        QVERIFY(storedAuth().isEmpty());
    }

    // The silent re-login over the kinds of reply its sign-in may get, on
    // every road where a failed one can end the session: the user facts
    // refused, the user facts asked for with an expired token, a page's call
    // refused for its token, and the start with an expired or without a
    // stored token. Only the panel's known refusal of the credentials (its
    // own 401 or 403 without words, or its words for a wrong password, no such or a
    // disabled account, in any language of the window and with any status)
    // ends the session, once, and forgets the password, which is never sent
    // again; anything else is a failure of this call, after which both are
    // kept (a time-out: see tst_authTimeout).
    void reloginReplyKinds_data()
    {
        QTest::addColumn<DevResponse>("signInReply");
        QTest::addColumn<Failure>("reason"); // none: the session and the password are kept

        const Failure badCredentials(Code::InvalidCredentials);
        const Failure none;
        const auto words = [](const char* msg) { return DevResponse::envelope(QString::fromUtf8(msg)); };
        const auto said = [](const char* msg) { return Failure::fromPanel(QString::fromUtf8(msg)); };
        // Adds a row whose expected reason is the reply's own text, so the refusal has to reach
        // signOutReason() unchanged, in the case and the language the panel wrote it in.
        const auto refusedIn = [&](const char* tag, const char* msg) {
            QTest::newRow(tag) << words(msg) << said(msg);
        };
        refusedIn("wrong password", "User password error");
        refusedIn("no such account", "User does not exist");
        refusedIn("refusal in other case, with a mark", "Invalid Email or Password.");
        refusedIn("refusal in Simplified Chinese", "邮箱或密码错误");
        refusedIn("refusal in Traditional Chinese", "使用者不存在");
        QTest::newRow("401") << DevResponse::envelope(QString(), QJsonValue::Undefined, 401) << badCredentials;
        QTest::newRow("403") << DevResponse::envelope(QString(), QJsonValue::Undefined, 403) << badCredentials;
        QTest::newRow("a front's 403 page") << DevResponse::text("<html>forbidden</html>", 403, "text/html") << none;
        QTest::newRow("a front's 403 JSON") << DevResponse::frontJson(403) << none;
        QTest::newRow("a front's 401 JSON with a code") << DevResponse::frontJson(401, true) << none;
        QTest::newRow("a front's 403 JSON with a code") << DevResponse::frontJson(403, true) << none;
        const auto withStatus = [](const char* msg, int status) {
            return DevResponse::envelope(QString::fromUtf8(msg), QJsonValue::Undefined, status);
        };
        QTest::newRow("400, a disabled account") << withStatus("Account is disabled", 400) << said("Account is disabled");
        QTest::newRow("422, no such account") << withStatus("User does not exist", 422) << said("User does not exist");
        // An unlisted text with status 500, such as "db down" below, keeps the session. Here the
        // listed words outweigh the same status.
        QTest::newRow("listed words with 500") << withStatus("用户不存在", 500) << said("用户不存在");

        QTest::newRow("maintenance") << words("The service is under maintenance. Please try again later.")
                                     << none;
        QTest::newRow("rate limit") << words("Too many login attempts, please try again in 60 seconds") << none;
        // In an answer to the user facts such words mean a refused token. As the answer to a
        // sign-in they say nothing about the password, so the session stays.
        QTest::newRow("sign in first") << words("请先登录") << none;
        QTest::newRow("HTML page with 200")
            << DevResponse::text("<html>maintenance</html>", 200, "text/html") << none;
        QTest::newRow("invalid JSON") << DevResponse::text(R"({"msg":"success","data":{)", 200, "application/json")
                                      << none;
        QTest::newRow("empty body") << DevResponse::text("", 200, "application/json") << none;
        QTest::newRow("JSON array") << DevResponse::json(QJsonArray{"success"}) << none;
        QTest::newRow("success without token") << DevResponse::envelope("success") << none;
        QTest::newRow("body cut short") << cutSignInReply(tokenExpiringAt(now() + 3600)) << none;
        QTest::newRow("server error") << DevResponse::envelope("db down", QJsonValue::Undefined, 500) << none;
        QTest::newRow("words no table knows") << words("Not available in your region") << none;
        // The counterpart of the plain 401 above: the status is the same, but words that name no
        // known refusal make it an ordinary failure, and the password is kept.
        QTest::newRow("401 with words of its own")
            << DevResponse::envelope("Unauthorized", QJsonValue::Undefined, 401) << none;
        QTest::newRow("403 with words of its own") << withStatus("Service under maintenance", 403) << none;
        QTest::newRow("400, maintenance") << withStatus("The service is under maintenance. Please try again later.", 400)
                                          << none;
        QTest::newRow("429 with a message") << withStatus("Slow down", 429) << none;
        QTest::newRow("408 with a message") << withStatus("Request timeout", 408) << none;
        QTest::newRow("400 without a message")
            << DevResponse::json(QJsonObject{{"code", 400}}, 400) << none;
    }

    void reloginReplyKinds()
    {
        QFETCH(DevResponse, signInReply);
        QFETCH(Failure, reason);
        // A default Failure stands for "no reason", so one column gives both what the sign-out
        // reason must be and whether the session lives on.
        const bool kept = !reason.isFailure();
        // Compares with a token handed in, since each road leaves another one in the file: that of
        // the sign-in, the expired one, or an empty string for a start without any.
        const auto verifyStored = [kept](const QString& token) {
            if (!kept) {
                QVERIFY(storedAuth().isEmpty());
                return;
            }
            QCOMPARE(storedAuth().value("email").toString(), Demo);
            QCOMPARE(storedSecret("password"), DemoPassword);
            QCOMPARE(storedSecret("token"), token);
        };
        // The road's outcome; after a refusal, asking again sends nothing.
        const auto verifyOutcome = [&](AuthHandler& auth, const QString& token, const SignalRecorder& recorder) {
            QCOMPARE(m_panel->requestsTo(LoginPath).size(), 1);
            QCOMPARE(auth.isLoggedIn(), kept);
            QCOMPARE(auth.authToken(), kept ? token : QString());
            QCOMPARE(auth.signOutReason(), reason);
            QCOMPARE(recorder.only({"isLoggedInChanged"}).size(), kept ? 0 : 1);
            verifyStored(token);
            if (kept)
                return;
            // The password is gone by now, so a further recovery gives up without a request and
            // refreshUserInfo() starts no sign-in either. The pause lets a request that should not
            // exist show up before the count is taken.
            QVERIFY(!recover(auth));
            auth.refreshUserInfo();
            QVERIFY(passAMoment(m_panel->baseUrl()));
            QCOMPARE(m_panel->requestsTo(LoginPath).size(), 1);
            QCOMPARE(recorder.only({"isLoggedInChanged"}).size(), 1);
        };

        {
            // The user facts refused while signed in.
            AuthHandler auth;
            signIn(auth);
            const QString token = auth.authToken();
            // Makes the panel refuse the user facts for their token, which leads the handler to
            // the renewal that then gets the injected reply.
            m_panel->revokeToken(token);
            m_panel->injectFault(LoginPath, signInReply);
            SignalRecorder recorder(&auth);
            auth.refreshUserInfo();
            // The road ends in one of two signals: userInfoFailed if the session was kept,
            // sessionExpired if it was not. Waiting for either serves both kinds of row.
            QTRY_VERIFY(!recorder.only({"userInfoFailed", "sessionExpired"}).isEmpty());
            verifyOutcome(auth, token, recorder);
        }
        {
            // The user facts asked for with an expired token.
            clearSettings();
            const QString expired = expiredPanelToken(*m_panel, Demo);
            storeCredentials(expired, Demo, DemoPassword);
            // The first road's renewal is still on the list, and verifyOutcome() expects exactly
            // one sign-in. The reply injected there, however, is still in force and wanted: this
            // road loads its credentials without signing in, so the reply meets nothing but the
            // renewal.
            m_panel->clearRequests();
            AuthHandler auth;
            auth.loadCredentials();
            SignalRecorder recorder(&auth);
            auth.refreshUserInfo();
            QTRY_VERIFY(!recorder.only({"userInfoFailed", "sessionExpired"}).isEmpty());
            verifyOutcome(auth, expired, recorder);
        }
        {
            // A page's call refused for its token.
            clearSettings();
            // The injected reply answers the sign-ins until it is cleared, so signIn() below would
            // fail with it. It is injected again right after that.
            m_panel->clearFaults();
            AuthHandler auth;
            signIn(auth);
            const QString token = auth.authToken();
            m_panel->injectFault(LoginPath, signInReply);
            SignalRecorder recorder(&auth);
            QVERIFY(!recover(auth, token));
            verifyOutcome(auth, token, recorder);
        }
        for (const bool withToken : {true, false}) {
            // The start: an expired session is kept (its calls renew it
            // later); what is stored waits for the next start unless it was
            // refused.
            clearSettings();
            const QString stored = withToken ? expiredPanelToken(*m_panel, Demo) : QString();
            storeCredentials(stored, Demo, DemoPassword);
            m_panel->clearRequests();
            AuthHandler auth;
            initialize(auth);
            QCOMPARE(m_panel->requestsTo(LoginPath).size(), 1);
            // Kept credentials alone make no session: without a token a failed start ends signed
            // out and with a reason, even where the stored password waits for the next start. With
            // a token the expired session goes on.
            QCOMPARE(auth.isLoggedIn(), withToken && kept);
            QCOMPARE(!auth.signOutReason().isFailure(), withToken && kept);
            // A start without a token has a reason in the kept rows too, but the table does not
            // name it there, so the exact reason is compared only for refusals.
            if (!kept)
                QCOMPARE(auth.signOutReason(), reason);
            verifyStored(stored);
        }
    }

    // Callers that need a renewal while one runs wait for its outcome: one
    // sign-in, however many ask and however their waits are stacked.
    void renewalsAreSingleFlight_data()
    {
        QTest::addColumn<DevResponse>("signInReply"); // no body: a fresh token
        QTest::addColumn<bool>("renewed");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("renewed") << DevResponse() << true << true;
        // The session ends once, however many waited for the refusal.
        QTest::newRow("refused") << DevResponse::envelope("User password error") << false << false;
        QTest::newRow("unreadable") << DevResponse::text("<html>busy</html>", 200, "text/html") << false << true;
    }

    void renewalsAreSingleFlight()
    {
        QFETCH(DevResponse, signInReply);
        QFETCH(bool, renewed);
        QFETCH(bool, signedIn);
        AuthHandler auth;
        signIn(auth);
        const QString refused = auth.authToken();
        m_panel->revokeToken(refused);
        QSignalSpy signInChanges(&auth, &AuthHandler::isLoggedInChanged);
        // The table cannot hold this token, since the panel that issues it is made after the
        // table. The empty body marks the row that needs one.
        if (signInReply.body.isEmpty())
            signInReply = DevResponse::success(QJsonObject{{"token", m_panel->issueToken(Demo)}});
        // Answered only once every caller below is waiting.
        m_panel->injectFault(LoginPath, held(signInReply));

        QList<bool> outcomes;
        int asked = 0;
        const auto ask = [&] {
            ++asked;
            outcomes.append(recover(auth, refused));
        };
        // The answer goes out once three callers have asked and the panel holds the one sign-in.
        // Each recover() keeps events running while it waits, which is what lets the timers and
        // this check work although ask() has not returned.
        once([&] { return asked == 3 && m_panel->heldAnswerCount() == 1; },
             [this] { m_panel->releaseHeldAnswers(); });
        // Each fires inside the wait of the one before it.
        QTimer::singleShot(1, &auth, ask);
        QTimer::singleShot(2, &auth, ask);
        // The first wait is entered directly and must come after the timers are set, because this
        // call returns only with the outcome. The stacked waits end from the innermost out; as
        // equal outcomes are expected, the order of the results does not matter.
        ask();

        QCOMPARE(outcomes, QList<bool>(3, renewed));
        QCOMPARE(m_panel->requestsTo(LoginPath).size(), 1);
        QCOMPARE(auth.isLoggedIn(), signedIn);
        QCOMPARE(signInChanges.size(), signedIn ? 0 : 1);
        // After a refusal the token is empty, which differs from the refused one as well; only the
        // unreadable reply leaves it unchanged. The stored token is then empty too, so the
        // comparison below holds in each row.
        QCOMPARE(auth.authToken() != refused, renewed || !signedIn);
        QCOMPARE(storedSecret("token"), auth.authToken());
        QCOMPARE(storedSecret("password"), signedIn ? DemoPassword : QString());
    }

    // A renewal that failed with a server error holds back the next ones:
    // the calls that need one fail at once with its text, until the wait has
    // passed (30 s, doubled by each further failure up to 15 min) or the
    // user asks again. A success and every sign-in change start afresh.
    void failedRenewalHoldsTheNextBack()
    {
        qint64 clock = 5000000;
        AuthHandler auth;
        // The handler takes its time from this variable, so the test passes minutes of waiting in
        // one step. The lambda holds a reference, which is why clock is declared before the
        // handler: it has to outlive it.
        auth.setClock([&clock] { return clock; });
        signIn(auth);
        const QString maintenance = QStringLiteral("The service is under maintenance. Please try again later.");
        m_panel->injectFault(LoginPath, DevResponse::envelope(maintenance, QJsonValue::Undefined, 503));
        const auto signIns = [this] { return int(m_panel->requestsTo(LoginPath).size()); };
        // Gives one string to compare: "renewed", or the panel's words for the failure. A call
        // that is held back gives the same words as one that was sent, so it takes signIns() to
        // tell them apart.
        const auto ask = [&auth] {
            Failure told;
            return recover(auth, auth.authToken(), &told) ? QStringLiteral("renewed") : told.panelText();
        };

        QCOMPARE(ask(), maintenance);
        QCOMPARE(signIns(), 1);
        {
            // Held back: the same words, nothing sent, nothing told twice.
            SignalRecorder recorder(&auth);
            QCOMPARE(ask(), maintenance);
            QCOMPARE(signIns(), 1);
            QVERIFY(recorder.only({"tokenValidationFailed", "isLoggedInChanged"}).isEmpty());
        }
        // The waits run 30, 60, 120, 240, 480 and then 900 s twice, since twice 480 is 960 and the
        // limit is 900. In each round a call 1 ms too early sends nothing, and a call at the exact
        // end of the wait sends one sign-in. The seventh round shows that the wait stays at the
        // limit.
        qint64 wait = 30 * 1000;
        for (int failures = 1; failures <= 7; ++failures) {
            clock += wait - 1;
            QCOMPARE(ask(), maintenance);
            QCOMPARE(signIns(), failures);
            clock += 1;
            QCOMPARE(ask(), maintenance);
            QCOMPARE(signIns(), failures + 1);
            wait = std::min<qint64>(2 * wait, 15 * 60 * 1000);
        }

        // Proves that the count of failures has started over. After a first failing call the wait
        // must be the shortest one: held back at 29999 ms, sent at 30000. With failures still
        // counted from before, the wait would be longer and the last check would find nothing
        // sent.
        const auto afresh = [&](const char* what) {
            QCOMPARE(ask(), maintenance);
            const int sent = signIns();
            clock += 30 * 1000 - 1;
            QVERIFY2(ask() == maintenance && signIns() == sent, what);
            clock += 1;
            QVERIFY2(ask() == maintenance && signIns() == sent + 1, what);
        };
        // The user asks again: one more at once, and the wait starts over.
        auth.allowSilentRenewal();
        afresh("asked again");
        // A sign-out and a sign-in.
        auth.logout();
        // The lasting 503 would fail the sign-in too, so it is lifted for it and injected again
        // afterwards. signIn() also empties the request list, so signIns() counts from zero again.
        m_panel->clearFaults();
        signIn(auth);
        m_panel->injectFault(LoginPath, DevResponse::envelope(maintenance, QJsonValue::Undefined, 503));
        afresh("signed in again");
        // A renewal that works.
        clock += 60 * 1000;
        // afresh() left two failures behind and hence a wait of 60 s, which the clock has just
        // passed: this renewal is sent and not held back. Its success is what resets the count for
        // the last round.
        m_panel->clearFaults();
        QCOMPARE(ask(), QStringLiteral("renewed"));
        m_panel->clearRequests();
        m_panel->injectFault(LoginPath, DevResponse::envelope(maintenance, QJsonValue::Undefined, 503));
        afresh("renewed");
        QVERIFY(auth.isLoggedIn());
        QCOMPARE(storedSecret("password"), DemoPassword);
    }

    void tokenCheck()
    {
        m_panel->setTokenRotation(true);
        // The panel gives amounts in hundredths: 1234 here has to be read as 12.34 below.
        demo().user.insert("balance", 1234);
        AuthHandler auth;
        signIn(auth);
        QSignalSpy validationFailed(&auth, &AuthHandler::tokenValidationFailed);

        // Accepted: the facts come along.
        QVERIFY(validates(auth));
        QCOMPARE(auth.userBalance(), 12.34);
        QCOMPARE(m_panel->requestsTo(UserInfoPath).first().header("Authorization"), auth.authToken().toUtf8());

        // Refused, both ways the panel says it: a new sign-in follows.
        for (DevPanel::AuthRefusal refusal : {DevPanel::AuthRefusal::Status401, DevPanel::AuthRefusal::PleaseSignIn}) {
            // The refusals look different on the wire but must lead to the same renewal. The check
            // answers true because a new sign-in went through, and each round adds one request to
            // LoginPath, which makes two in the end.
            m_panel->setAuthRefusal(refusal);
            const QString old = auth.authToken();
            m_panel->revokeToken(old);
            QVERIFY(validates(auth));
            QVERIFY(auth.authToken() != old);
        }
        QCOMPARE(m_panel->requestsTo(LoginPath).size(), 2);

        // A server failure neither signs in again nor drops the session.
        const QString token = auth.authToken();
        // The reply applies to one request. Unlike a refusal it says nothing about the token, so
        // the number of sign-ins stays at two and the token stays the same.
        m_panel->injectFault(UserInfoPath, DevResponse::envelope("maintenance", QJsonValue::Undefined, 500), 1);
        QVERIFY(!validates(auth));
        QCOMPARE(validationFailed.size(), 1);
        QCOMPARE(failureOf(validationFailed.first().first()), Failure::fromPanel("maintenance"));
        QCOMPARE(auth.authToken(), token);
        QCOMPARE(m_panel->requestsTo(LoginPath).size(), 2);

        // Refused with a password changed elsewhere: false, and the session
        // ends with the panel's reason.
        m_panel->revokeToken(token);
        // The panel now expects another password than the one the handler holds. The revoked token
        // forces a renewal, and it is the refusal of that renewal which ends the session.
        demo().password = QStringLiteral("changed elsewhere");
        QVERIFY(!validates(auth));
        QVERIFY(!auth.isLoggedIn());
        QCOMPARE(auth.signOutReason(), Failure::fromPanel("User password error"));
        QVERIFY(storedAuth().isEmpty());
    }

    void expiredTokenIsRenewedBeforeTheCheck()
    {
        storeCredentials(expiredPanelToken(*m_panel, Demo), Demo, DemoPassword);
        AuthHandler auth;
        auth.loadCredentials();
        QVERIFY(auth.tokenIsExpired());
        // A renewal that succeeds is proof enough of the session: the check is true after one
        // sign-in, without a request for the user facts.
        QVERIFY(validates(auth));
        QVERIFY(!auth.tokenIsExpired());
        QCOMPARE(m_panel->requestsTo(LoginPath).size(), 1);
        QVERIFY(m_panel->requestsTo(UserInfoPath).isEmpty());
    }

    void userFactsInCurrencyUnits()
    {
        demo().user.insert("balance", 1234);
        demo().user.insert("gift_amount", 250);
        AuthHandler auth;
        signIn(auth);
        SignalRecorder recorder(&auth);
        QSignalSpy referCode(&auth, &AuthHandler::userReferCodeChanged);

        QVERIFY(!auth.hasUserInfo());
        auth.refreshUserInfo();
        // Waits for the third of the four signals and yet finds the fourth, hasUserInfoChanged:
        // the handler sends them in one go, and wait() returns after it is through.
        QVERIFY(referCode.wait());
        QCOMPARE(recorder.names(), FirstUserFacts);
        QVERIFY(auth.hasUserInfo());
        QCOMPARE(auth.userBalance(), 12.34);
        QCOMPARE(auth.userGiftAmount(), 2.5);
        QCOMPARE(auth.userReferCode(), QStringLiteral("NUVDEMO8"));
        const DevRequest sent = m_panel->requestsTo(UserInfoPath).first();
        QCOMPARE(sent.header("Authorization"), auth.authToken().toUtf8());
        QVERIFY(sent.body.isEmpty());

        // Only what changed is announced.
        recorder.clear();
        demo().user.insert("refer_code", "NEWCODE1");
        auth.refreshUserInfo();
        QVERIFY(referCode.wait());
        QCOMPARE(recorder.names(), QStringList({"userReferCodeChanged"}));

        // A success without a user record changes nothing.
        recorder.clear();
        m_panel->injectFault(UserInfoPath, DevResponse::envelope("success", QJsonValue::Null), 1);
        // No signal marks the end of this reply, since nothing changes. The number of handled
        // requests shows that it has been processed, so the empty list below is a result and not
        // too early a look.
        const int handled = handledRequests(UserInfoPath);
        auth.refreshUserInfo();
        QTRY_COMPARE(handledRequests(UserInfoPath), handled + 1);
        QCOMPARE(m_panel->requestsTo(UserInfoPath).size(), 3);
        QVERIFY(recorder.names().isEmpty());
        QCOMPARE(auth.userBalance(), 12.34);
    }

    // A balance that cannot be right is no fact: the last ones stay, and
    // the pages are told why the new ones are missing.
    void malformedBalanceIsRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("cents");
        // As a double this is about 1e20, beyond the 9.2e18 that a signed 64-bit integer can hold,
        // so the amount cannot be turned into one.
        QTest::newRow("20-digit balance") << QStringLiteral("balance") << QJsonValue(99999999999999999999.0);
        QTest::newRow("negative balance") << QStringLiteral("balance") << QJsonValue(-100.0);
        QTest::newRow("balance \"NaN\"") << QStringLiteral("balance") << QJsonValue(QStringLiteral("NaN"));
        QTest::newRow("balance in words") << QStringLiteral("balance") << QJsonValue(QStringLiteral("plenty"));
        QTest::newRow("balance as an object") << QStringLiteral("balance") << QJsonValue(QJsonObject{{"cents", 1}});
        QTest::newRow("20-digit gift") << QStringLiteral("gift_amount") << QJsonValue(1e20);
    }

    void malformedBalanceIsRefused()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, cents);
        demo().user.insert("balance", 1234);
        AuthHandler auth;
        signIn(auth);
        QSignalSpy referCode(&auth, &AuthHandler::userReferCodeChanged);
        auth.refreshUserInfo();
        QVERIFY(referCode.wait());

        // Two changes in one answer, one broken and one good. The answer is refused as a whole:
        // the new refer code is not taken over either, so the facts in the handler still belong to
        // one and the same reply.
        demo().user.insert(key, cents);
        demo().user.insert("refer_code", "NEWCODE1");
        SignalRecorder recorder(&auth);
        QSignalSpy failed(&auth, &AuthHandler::userInfoFailed);
        auth.refreshUserInfo();
        QVERIFY(failed.wait());
        QCOMPARE(failureOf(failed.first().first()), Failure(Code::MalformedAmount));
        QCOMPARE(recorder.names(), QStringList({"userInfoFailed"}));
        QCOMPARE(auth.userBalance(), 12.34);
        QCOMPARE(auth.userReferCode(), QStringLiteral("NUVDEMO8"));
        QVERIFY(auth.isLoggedIn());
    }

    void oneUserInfoRequestPerToken()
    {
        AuthHandler auth;
        signIn(auth);
        const QJsonObject user = demo().user;
        // The first token's answer is slow and out of date.
        int served = 0;
        // The first request gets STALE and is held, the second gets FRESH at once. The counter
        // tells them apart, since both ask the same path, and it also gives the test the number of
        // requests that arrived.
        m_panel->route("GET", UserInfoPath, [&served, user](const DevRequest&) {
            QJsonObject facts = user;
            facts.insert("refer_code", ++served == 1 ? "STALE" : "FRESH");
            DevResponse reply = DevResponse::success(facts);
            reply.held = served == 1;
            return reply;
        });
        QSignalSpy referCode(&auth, &AuthHandler::userReferCodeChanged);

        auth.refreshUserInfo();
        // A second call with the same token sends nothing while the first is out. After the
        // renewal the token is another one, and the third call must not wait for the old answer:
        // served reaches 2, where a request per call would make it 3.
        auth.refreshUserInfo();
        QVERIFY(recover(auth, auth.authToken()));
        auth.refreshUserInfo();
        QTRY_COMPARE(served, 2);
        QTRY_COMPARE(auth.userReferCode(), QStringLiteral("FRESH"));
        const int handled = handledRequests(UserInfoPath);
        m_panel->releaseHeldAnswers();
        // The late answer must have been processed before its lack of effect can be checked. The
        // refer code stays FRESH and has changed once, so an answer to an older token is dropped
        // even when it arrives last.
        QTRY_COMPARE(handledRequests(UserInfoPath), handled + 1);
        QCOMPARE(auth.userReferCode(), QStringLiteral("FRESH"));
        QCOMPARE(referCode.size(), 1);
        QCOMPARE(m_panel->requestsTo(UserInfoPath).size(), 2);
    }

    void userInfoAfterSignOutIsIgnored()
    {
        AuthHandler auth;
        signIn(auth);
        m_panel->injectFault(UserInfoPath, held(DevResponse::success(demo().user)));
        auth.refreshUserInfo();
        auth.logout();
        SignalRecorder recorder(&auth);
        // The sign-out comes right after the call, so the request may still be on its way.
        // Released before the panel holds it, the answer would not be let go and the test would
        // wait in vain.
        QTRY_COMPARE(m_panel->heldAnswerCount(), 1);
        int handled = handledRequests(UserInfoPath);
        m_panel->releaseHeldAnswers();
        QTRY_COMPARE(handledRequests(UserInfoPath), handled + 1);
        QVERIFY(recorder.names().isEmpty());
        QCOMPARE(auth.userBalance(), 0.0);

        // A refusal arriving after the sign-out does not sign in again.
        signIn(auth);
        m_panel->injectFault(UserInfoPath, held(DevResponse::envelope("Invalid access token", {}, 401)));
        auth.refreshUserInfo();
        auth.logout();
        QTRY_COMPARE(m_panel->heldAnswerCount(), 1);
        handled = handledRequests(UserInfoPath);
        m_panel->releaseHeldAnswers();
        QTRY_COMPARE(handledRequests(UserInfoPath), handled + 1);
        // A renewal would start only after the refusal has been processed, so it gets a moment to
        // appear. signIn() emptied the list, hence no entry for LoginPath means that none was
        // sent.
        QVERIFY(passAMoment(m_panel->baseUrl()));
        QVERIFY(m_panel->requestsTo(LoginPath).isEmpty());
        QVERIFY(storedAuth().isEmpty());
    }

    void refusedUserInfoSignsInAgain_data()
    {
        QTest::addColumn<DevPanel::AuthRefusal>("refusal");
        QTest::newRow("401") << DevPanel::AuthRefusal::Status401;
        QTest::newRow("invalid access token") << DevPanel::AuthRefusal::InvalidAccessToken;
        QTest::newRow("please sign in") << DevPanel::AuthRefusal::PleaseSignIn;
    }

    void refusedUserInfoSignsInAgain()
    {
        QFETCH(DevPanel::AuthRefusal, refusal);
        // Set before the sign-in but without effect on it: it decides how the panel words a
        // refusal, and the first refusal comes once the token is revoked.
        m_panel->setAuthRefusal(refusal);
        AuthHandler auth;
        signIn(auth);
        const QString refused = auth.authToken();
        m_panel->revokeToken(refused);
        SignalRecorder recorder(&auth);
        QSignalSpy referCode(&auth, &AuthHandler::userReferCodeChanged);

        auth.refreshUserInfo();
        QVERIFY(referCode.wait());
        QCOMPARE(auth.userReferCode(), QStringLiteral("NUVDEMO8"));
        QVERIFY(auth.authToken() != refused);
        QCOMPARE(storedSecret("token"), auth.authToken());
        const QList<DevRequest> infos = m_panel->requestsTo(UserInfoPath);
        // The refused request and its repetition with the new token; the caller asked once.
        QCOMPARE(infos.size(), 2);
        QCOMPARE(infos.last().header("Authorization"), auth.authToken().toUtf8());
        // Filters for the signals the end of a session sends. The loaded facts share four names
        // with them, but isLoggedInChanged, userEmailChanged and sessionExpired must be absent, so
        // that nobody listening takes the renewal for a sign-out.
        QCOMPARE(recorder.only(SignedOutFacts + QStringList{"sessionExpired"}),
                 FirstUserFacts);
    }

    void refusedUserInfoWithRefusedPasswordDropsTheSession()
    {
        AuthHandler auth;
        signIn(auth);
        m_panel->revokeToken(auth.authToken());
        demo().password = QStringLiteral("changed elsewhere");
        SignalRecorder recorder(&auth);
        QSignalSpy expired(&auth, &AuthHandler::sessionExpired);

        auth.refreshUserInfo();
        QVERIFY(expired.wait());
        // The reason is announced before the facts of the session go. In contrast to logout(), a
        // session ended by a refusal does not announce the registration state.
        QCOMPARE(recorder.names(), QStringList{"signOutReasonChanged"} + SignedOutFacts + QStringList{"sessionExpired"});
        QVERIFY(!auth.isLoggedIn());
        QVERIFY(auth.userEmail().isEmpty());
        QVERIFY(storedAuth().isEmpty());
        QVERIFY(!recover(auth)); // the saved password went too
    }

    // A user-facts request that ends without the facts and without a refusal
    // keeps the session and says so once, by the panel's message or a fixed
    // text: also when the renewal it needed got a reply that cannot be read.
    void userInfoFailureWithoutRefusalKeepsTheSession_data()
    {
        QTest::addColumn<DevResponse>("userInfoReply");
        QTest::addColumn<DevResponse>("signInReply");
        QTest::addColumn<int>("signIns");
        QTest::addColumn<QStringList>("signalNames");
        QTest::addColumn<Failure>("error");

        // A broken connection, or a failure the panel put into a status or into words, is told
        // twice: as a token that could not be checked and as missing facts. If the reply to the
        // renewal was merely unreadable, the second signal comes alone.
        const QStringList both{"tokenValidationFailed", "userInfoFailed"};
        const QStringList told{"userInfoFailed"};
        const Failure unreadable(Code::ServerError);
        const DevResponse refused = DevResponse::envelope("Invalid access token", QJsonValue::Undefined, 401);
        QTest::newRow("server error")
            << DevResponse::envelope("maintenance", QJsonValue::Undefined, 500) << DevResponse() << 0 << both
            << Failure::fromPanel("maintenance");
        // The body holds a trace but no message. The failure is then the fixed one for a server
        // error, and nothing of the trace appears in it.
        QTest::newRow("server error without a message")
            << DevResponse::json(QJsonObject{{"code", 500}, {"data", QJsonObject{{"trace", "db.go:42"}}}}, 500)
            << DevResponse() << 0 << both << unreadable;
        QTest::newRow("client error without a message")
            << DevResponse::json(QJsonObject{{"code", 404}}, 404) << DevResponse() << 0 << both << statusFailure(404);
        // Words that refuse no session are the facts' own failure: no renewal.
        QTest::newRow("words of the panel")
            << DevResponse::envelope("Server busy") << DevResponse() << 0 << both << Failure::fromPanel("Server busy");
        QTest::newRow("403 in words of the panel")
            << DevResponse::envelope("Too many login attempts", QJsonValue::Undefined, 403) << DevResponse() << 0 << both
            << Failure::fromPanel("Too many login attempts");
        QTest::newRow("refused, sign-in server down")
            << refused << DevResponse::text("<html>busy</html>", 503, "text/html") << 1 << both << unreadable;
        QTest::newRow("refused, sign-in answers a page")
            << refused << DevResponse::text("<html>portal</html>", 200, "text/html") << 1 << told << unreadable;
        QTest::newRow("refused, sign-in answers bad JSON")
            << refused << DevResponse::text("{\"msg\":\"succ", 200, "application/json") << 1 << told << unreadable;
        QTest::newRow("refused, sign-in answers nothing")
            << refused << DevResponse::text("", 200) << 1 << told << unreadable;
        QTest::newRow("refused, sign-in answers an array")
            << refused << DevResponse::json(QJsonArray{QJsonObject{{"msg", "success"}}}) << 1 << told << unreadable;
        // The connection broke during the renewal, not during the request for the facts, yet the
        // missing facts are reported with that same cause.
        QTest::newRow("refused, sign-in reply cut short")
            << refused << cutSignInReply(tokenExpiringAt(now() + 3600)) << 1 << both
            << Failure(Failure::Code::Unreachable);
    }

    void userInfoFailureWithoutRefusalKeepsTheSession()
    {
        QFETCH(DevResponse, userInfoReply);
        QFETCH(DevResponse, signInReply);
        QFETCH(int, signIns);
        QFETCH(QStringList, signalNames);
        QFETCH(Failure, error);
        AuthHandler auth;
        signIn(auth);
        const QString token = auth.authToken();
        const QVariantMap stored = storedAuth();
        m_panel->injectFault(UserInfoPath, userInfoReply);
        // In the rows that expect no sign-in the panel would accept one as usual, so a needless
        // renewal would show both in the changed token and in the count.
        if (signIns > 0)
            m_panel->injectFault(LoginPath, signInReply);
        QSignalSpy failed(&auth, &AuthHandler::userInfoFailed);
        SignalRecorder recorder(&auth);

        auth.refreshUserInfo();
        QVERIFY(failed.wait());
        QCOMPARE(failureOf(failed.first().first()), error);
        // A second userInfoFailed or a late renewal would come after the signal just waited for.
        // The pause gives it time, and the comparison of the whole list then catches it.
        QVERIFY(passAMoment(m_panel->baseUrl()));
        QCOMPARE(recorder.names(), signalNames);
        QCOMPARE(auth.authToken(), token);
        QCOMPARE(storedAuth(), stored);
        QCOMPARE(m_panel->requestsTo(LoginPath).size(), signIns);
    }

    void refusalRightAfterReloginEndsTheRound()
    {
        AuthHandler auth;
        signIn(auth);
        // Stays in force, so the token from the new sign-in is refused as well. Without a stop the
        // handler would renew and ask for ever; it gives up after two requests and one sign-in,
        // and it keeps the session and the renewed token.
        m_panel->injectFault(UserInfoPath, DevResponse::envelope("Invalid access token"));
        const int handled = handledRequests(UserInfoPath);
        auth.refreshUserInfo();
        QTRY_COMPARE(handledRequests(UserInfoPath), handled + 2);
        QVERIFY(passAMoment(m_panel->baseUrl()));
        QCOMPARE(m_panel->requestsTo(UserInfoPath).size(), 2);
        QCOMPARE(m_panel->requestsTo(LoginPath).size(), 1);
        QVERIFY(auth.isLoggedIn());
        QCOMPARE(storedSecret("token"), auth.authToken());
    }

    // The stop above holds only right after a re-login: once the renewed token
    // has worked, a later refusal of it signs in again.
    void laterRefusalOfTheRenewedTokenSignsInAgain()
    {
        AuthHandler auth;
        signIn(auth);
        m_panel->revokeToken(auth.authToken());
        QSignalSpy referCode(&auth, &AuthHandler::userReferCodeChanged);
        auth.refreshUserInfo();
        QVERIFY(referCode.wait());
        const QString renewed = auth.authToken();

        m_panel->revokeToken(renewed);
        auth.refreshUserInfo();
        // Each round takes two requests, the refused one and its repetition: two rounds make four,
        // with one sign-in in each.
        QTRY_COMPARE(m_panel->requestsTo(UserInfoPath).size(), 4);
        QCOMPARE(m_panel->requestsTo(LoginPath).size(), 2);
        QVERIFY(auth.authToken() != renewed);
        QCOMPARE(m_panel->requestsTo(UserInfoPath).last().header("Authorization"), auth.authToken().toUtf8());
        QCOMPARE(storedSecret("token"), auth.authToken());
    }

    void refreshWithAnExpiredToken_data()
    {
        QTest::addColumn<Panel>("panel");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("userInfoRequests");
        QTest::addColumn<QStringList>("signalNames");

        QTest::newRow("renewed, then asked")
            << Panel::Up << DemoPassword << true << 1
            << FirstUserFacts;
        QTest::newRow("password refused: dropped")
            << Panel::Up << QStringLiteral("changed elsewhere") << false << 0
            << QStringList{"signOutReasonChanged"} + SignedOutFacts + QStringList{"sessionExpired"};
        // If the renewal fails, the facts are not asked for at all: that request would carry a
        // token already known to be expired.
        QTest::newRow("sign-in unreachable: the request fails")
            << Panel::Status503 << DemoPassword << true << 0 << QStringList{"tokenValidationFailed", "userInfoFailed"};
        QTest::newRow("sign-in reply unreadable: the request fails")
            << Panel::Unreadable << DemoPassword << true << 0 << QStringList{"userInfoFailed"};
    }

    void refreshWithAnExpiredToken()
    {
        QFETCH(Panel, panel);
        QFETCH(QString, password);
        QFETCH(bool, signedIn);
        QFETCH(int, userInfoRequests);
        QFETCH(QStringList, signalNames);

        storeCredentials(expiredPanelToken(*m_panel, Demo), Demo, password);
        if (panel == Panel::Status503)
            m_panel->injectFault(LoginPath, DevResponse::text("busy", 503));
        if (panel == Panel::Unreadable)
            m_panel->injectFault(LoginPath, DevResponse::text("<html>portal</html>", 200, "text/html"));
        AuthHandler auth;
        // Uses loadCredentials() and not initialize(), because a start would renew the expired
        // token by itself and refreshUserInfo() would never meet it.
        auth.loadCredentials();
        SignalRecorder recorder(&auth);

        auth.refreshUserInfo();
        // Looks twice. The first look waits until the expected signals are there; the second,
        // after a pause, shows that none was added to them.
        QTRY_COMPARE(recorder.names(), signalNames);
        QVERIFY(passAMoment(m_panel->baseUrl()));
        QCOMPARE(recorder.names(), signalNames);
        QCOMPARE(auth.isLoggedIn(), signedIn);
        QCOMPARE(m_panel->requestsTo(LoginPath).size(), 1);
        QCOMPARE(m_panel->requestsTo(UserInfoPath).size(), userInfoRequests);
        QCOMPARE(storedAuth().isEmpty(), !signedIn);
    }

    void noCredentialInAnyLogLine()
    {
        // A sign-in reply cut short holds a fresh token: it reaches neither
        // the sign-in's failure, nor the re-login's, nor any line below.
        AuthHandler auth;
        QSignalSpy loginFailed(&auth, &AuthHandler::loginFailed);
        // For one request, so the sign-in after it succeeds. The second time the reply is left in
        // force and answers both the recovery and the renewal that the user facts need.
        m_panel->injectFault(LoginPath, cutSignInReply(m_panel->issueToken(Demo)), 1);
        QVERIFY(SignInKit::fails(auth, Demo, DemoPassword));
        QCOMPARE(failureOf(loginFailed.first().first()), Failure(Code::Unreachable));

        signIn(auth);
        m_panel->revokeToken(auth.authToken());
        m_panel->injectFault(LoginPath, cutSignInReply(m_panel->issueToken(Demo)));
        QSignalSpy validationFailed(&auth, &AuthHandler::tokenValidationFailed);
        QVERIFY(!recover(auth, auth.authToken()));
        // The user asks again, or the refusal below would wait for the back-off.
        auth.allowSilentRenewal();
        auth.refreshUserInfo();
        // The second re-login's cut answer told, not only sent.
        QTRY_COMPARE(validationFailed.size(), 2);
        // signIn() emptied the list, so these are the two renewals that got the cut reply. The
        // failed sign-in at the top is not among them.
        QCOMPARE(m_panel->requestsTo(LoginPath).size(), 2);
        QVERIFY(auth.isLoggedIn());
        for (const QList<QVariant>& failure : std::as_const(validationFailed))
            QCOMPARE(failureOf(failure.first()), Failure(Code::Unreachable));

        // Looks at what was captured since initTestCase(), so it covers the tests above as well as
        // this one. The strings are passwords those tests typed or set; a new one has to be added
        // here.
        verifyNoCredentialLogged(*m_capture, {DemoPassword, QStringLiteral("not-the-password"),
                                              QStringLiteral("changed elsewhere")});
    }

    // A failed reply's body (JSON without a message, which may carry a
    // token) reaches no failure signal, no debug line and no line of
    // log.txt, on the sign-in, the renewal and the user facts alike.
    void failedReplyBodiesStayOut_data()
    {
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<Failure>("shown");

        const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJsZWFrIjoxfQ.c2lnbmVk");
        QTest::newRow("JSON without a message")
            << DevResponse::json(QJsonObject{{"code", 400}, {"data", QJsonObject{{"detail", "quota_7731"}}}}, 400)
            << "quota_7731" << statusFailure(400);
        QTest::newRow("JSON with a token")
            << DevResponse::json(QJsonObject{{"code", 400}, {"data", QJsonObject{{"token", token}}}}, 400) << token
            << statusFailure(400);
        QTest::newRow("500 JSON body")
            << DevResponse::json(QJsonObject{{"code", 500}, {"data", QJsonObject{{"trace", "db.go:42"}}}}, 500)
            << "db.go:42" << Failure(Code::ServerError);
    }

    void failedReplyBodiesStayOut()
    {
        QFETCH(DevResponse, reply);
        QFETCH(QString, secret);
        QFETCH(Failure, shown);
        AuthHandler auth;
        signIn(auth);
        // Marks where both logs stand now. Earlier tests and rows wrote to them too, and their
        // lines must neither pass nor fail this one.
        const qsizetype debugFrom = m_capture->text().size();
        const qsizetype logFrom = requestLogText().size();
        // Injected after signIn(), which needs the normal answer. The reply stays in force, so the
        // failed sign-in and the recovery both meet it, and the user facts get the same one.
        m_panel->injectFault(LoginPath, reply);
        m_panel->injectFault(UserInfoPath, reply);
        QSignalSpy loginFailed(&auth, &AuthHandler::loginFailed);
        QSignalSpy validationFailed(&auth, &AuthHandler::tokenValidationFailed);
        QSignalSpy userInfoFailed(&auth, &AuthHandler::userInfoFailed);

        QVERIFY(SignInKit::fails(auth, QStringLiteral("other@nuvrel.dev"), DemoPassword));
        QVERIFY(!recover(auth, auth.authToken()));
        auth.refreshUserInfo();
        QVERIFY(userInfoFailed.wait());

        QList<Failure> told;
        QStringList toldTexts;
        // Three spies give four failures: loginFailed and userInfoFailed one each,
        // tokenValidationFailed two, one from the recovery and one from the user facts.
        for (const QSignalSpy* spy : {&loginFailed, &validationFailed, &userInfoFailed}) {
            for (const QList<QVariant>& arguments : *spy) {
                told.append(failureOf(arguments.first()));
                toldTexts.append(told.last().logText() + told.last().panelText());
            }
        }
        QCOMPARE(told, QList<Failure>({shown, shown, shown, shown}));

        // The log names the status, never the body.
        const QString debug = m_capture->text().mid(debugFrom);
        const QString status = NetworkError::statusText(reply.status);
        // The debug lines have to be there, with the status in them. Otherwise a handler that logs
        // nothing at all would pass the checks that follow.
        QVERIFY(debug.contains(QLatin1String("reauthenticate error: ") + status));
        QVERIFY(debug.contains(QLatin1String("refreshUserInfoAsync error: ") + status));
        const QString body = QString::fromUtf8(reply.body);
        for (const QString& text : {debug, requestLogText().mid(logFrom), toldTexts.join(u'\n')}) {
            QVERIFY2(!text.contains(secret), qPrintable(text));
            // The secret may sit far back in the body, so a line that was cut short might not
            // contain it. The first ten characters of the body catch such a line too.
            QVERIFY(!text.contains(body.left(10)));
        }
    }
};

NUVREL_TEST_MAIN(TestAuthSignIn)
#include "tst_authSignIn.moc"
