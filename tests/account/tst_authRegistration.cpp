// Registration and password reset: the e-mailed code, its check and the
// final step of each flow, with their states, signals and request bodies.
#include "authTestKit.h"
#include "network/networkHandler.h"
#include "platform.h"
#include "signalRecorder.h"
#include "testMain.h"

#include <QNetworkReply>
#include <QSignalSpy>

using namespace AuthTest;

namespace {

// Not known to a fresh panel, unlike Demo. The expected request bodies below spell out this
// address and the password as plain text, so a change here has to be made there too.
const QString Newcomer = QStringLiteral("newcomer@nuvrel.dev");
// Must differ from DemoPassword, because the reset tests tell a changed account from an untouched
// one by comparing the two.
const QString NewPassword = QStringLiteral("fresh-secret-42");

// The two code flows behind one face, so their common steps share a table.
struct Flow
{
    // The default value gives Flow the default constructor that a Qt metatype needs; false means
    // registration.
    bool reset = false;

    // Goes out as "type" in the send and check requests, and is also the key under which the panel
    // finds the code again.
    int type() const { return reset ? 2 : 1; }
    // Registration is for a new address, a reset for a known one.
    QString email() const { return reset ? Demo : Newcomer; }
    // Casting both enumerations to int lets one set of constants serve both flows. It works only
    // while the two keep the same numbers for the same states.
    int state(const AuthHandler& auth) const
    {
        return reset ? int(auth.passwordResetState()) : int(auth.registrationState());
    }
    void sendCode(AuthHandler& auth) const
    {
        reset ? auth.sendPasswordResetCode(email()) : auth.sendVerificationCode(email());
    }
    void verify(AuthHandler& auth, const QString& code) const
    {
        reset ? auth.verifyPasswordResetCode(email(), code) : auth.verifyCode(email(), code);
    }
    // The signals of one step in their exact order: busy on, state while waiting, busy off, state
    // after the answer, then the outcome. The tests compare right after isLoading falls, so they
    // rely on the last two names being emitted in that same turn of the event loop.
    QStringList step(const char* outcome) const
    {
        const char* stateChanged = reset ? "passwordResetStateChanged" : "registrationStateChanged";
        return {"isLoadingChanged", stateChanged, "isLoadingChanged", stateChanged, outcome};
    }
    // These names are matched as text against what the recorder saw. The compiler does not notice
    // when a signal is renamed, unlike with the member pointers given to QSignalSpy.
    const char* codeSent() const { return reset ? "passwordResetCodeSent" : "verificationCodeSent"; }
    const char* codeFailed() const { return reset ? "passwordResetCodeFailed" : "verificationCodeFailed"; }
    const char* verified() const { return reset ? "passwordResetCodeVerified" : "codeVerified"; }
    const char* verifyFailed() const
    {
        return reset ? "passwordResetCodeVerificationFailed" : "codeVerificationFailed";
    }
};

// Both are used by value in the row builders and loops, registration first.
const Flow Registration{false};
const Flow Reset{true};

// Shared numbers of the two state enumerations.
constexpr int Idle = 0;
// Reached when a code was sent, and again when a check fails, so that another code can be tried.
constexpr int CodeSent = 2;
// Also where a failed final step ends, even if no code was verified before it.
constexpr int CodeVerified = 4;
constexpr int Completed = 6;
// A final step whose answer was lost and could not be settled: neither a success nor a failure is
// told.
constexpr int Unknown = 7;

using Code = Failure::Code;

// Builds the failure expected when the panel's own message is passed on. Decoding as UTF-8 matters
// for the row with a Chinese message.
Failure said(const char* words)
{
    return Failure::fromPanel(QString::fromUtf8(words));
}

// How the answer to a final step fares on its way back.
enum class Answer {
    // The order counts: finalStepOutcomes_data takes everything from DroppedAfterActing on as
    // lost. A new answer that the client can read has to go before that one.
    Read,
    Refused,
    // The panel is destroyed before the request, so there is nobody to connect to.
    NotSent,
    // From here on the panel makes the change, but its own answer does not arrive whole.
    DroppedAfterActing,
    Cut2xx,
    Gateway502,
    Gateway504,
    Front401Page,
    Front403Json,
    // A gateway's JSON that carries its status as a "code" too.
    Front401CodedJson,
    // Has to stay in the lost group with the others: the "code" field alone must not make a
    // front's refusal pass for the panel's.
    Front403CodedJson,
};

// Used as an injected fault: the connection is made and then closed without an answer. The client
// tells this as Unreachable, whereas a panel that is gone gives NotSent.
DevResponse droppedConnection()
{
    DevResponse drop;
    drop.dropConnection = true;
    return drop;
}

// Every reply of the shared network manager has been handled.
bool networkIdle()
{
    // The replies are children of their network manager until they are deleted, so an empty list
    // means that none is still waiting to be handled. The panel having sent its answer does not
    // show this yet.
    return NetworkHandler::getDirectInstance()->findChildren<QNetworkReply*>().isEmpty();
}

} // namespace

// QFETCH and addColumn need the type known to Qt's meta-type system. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Flow)
Q_DECLARE_METATYPE(Answer)

class TestAuthRegistration : public QObject
{
    Q_OBJECT

    std::unique_ptr<DebugCapture> m_capture;
    // Held by pointer so that a test can destroy the panel halfway and leave nothing listening.
    // After that the pointer is null and must not be used in the rest of that test.
    std::unique_ptr<DevPanel> m_panel;

    // Takes the place of reading the e-mail. The flow must have sent its code first, for the same
    // address and type.
    QString codeFor(const Flow& flow) const { return m_panel->verificationCode(flow.email(), flow.type()); }

    // Both flow columns, each row added once per flow.
    template <typename... Values>
    static void addForBothFlows(const char* name, Values... values)
    {
        // The fold streams the flow first and then the values in their given order, so a table
        // using this must declare its "flow" column first. "wrong code" becomes the rows
        // "registration: wrong code" and "reset: wrong code".
        for (const Flow& flow : {Registration, Reset})
            ((QTest::addRow("%s: %s", flow.reset ? "reset" : "registration", name) << flow) << ... << values);
    }

private Q_SLOTS:
    // Made once and kept for the whole run, not per test, so that the last test can search the log
    // lines of all the tests before it.
    void initTestCase() { m_capture = std::make_unique<DebugCapture>(); }

    // Runs before every data row, not just every function, so each row starts with an empty store
    // and a panel without accounts, faults or requests from the row before.
    void init()
    {
        // Has to come before a test creates its AuthHandler, or a sign-in stored by an earlier row
        // could carry over.
        clearSettings();
        m_panel = std::make_unique<DevPanel>();
        // When this fails, Qt Test does not run the test function, so the tests need not check the
        // panel themselves.
        QVERIFY(m_panel->listenForEnvironment());
    }

    // Also fine after a test that has already dropped the panel, since resetting an empty pointer
    // does nothing.
    void cleanup() { m_panel.reset(); }

    // Walks the whole flow once, comparing the signals after each step, then the stored account,
    // and last the exact bytes and headers of the three requests.
    void registrationSignsTheNewAccountIn()
    {
        AuthHandler auth;
        SignalRecorder recorder(&auth);

        auth.sendVerificationCode(Newcomer);
        QTRY_VERIFY(!auth.isLoading());
        QCOMPARE(recorder.names(), Registration.step("verificationCodeSent"));
        QCOMPARE(auth.registrationState(), AuthHandler::RegistrationState::CodeSent);
        const QString code = codeFor(Registration);
        // checkingTheCode relies on this length when it makes a wrong code by adding a digit.
        QCOMPARE(code.size(), 6);

        recorder.clear();
        auth.verifyCode(Newcomer, code);
        QTRY_VERIFY(!auth.isLoading());
        QCOMPARE(recorder.names(), Registration.step("codeVerified"));
        QCOMPARE(auth.registrationState(), AuthHandler::RegistrationState::CodeVerified);
        // A verified code alone opens no session; only the final step does.
        QVERIFY(!auth.isLoggedIn());

        recorder.clear();
        // No code is passed here: the handler keeps the one that passed the check and sends it
        // itself, as the body compared below shows.
        auth.registerAccount(Newcomer, NewPassword, QString());
        QTRY_VERIFY(!auth.isLoading());
        // The usual step with the sign-in in between: the login and address signals come before
        // registrationSucceeded, so whoever listens to the success already finds the account
        // signed in.
        QCOMPARE(recorder.names(),
                 QStringList({"isLoadingChanged", "registrationStateChanged", "isLoadingChanged",
                              "registrationStateChanged", "isLoggedInChanged", "userEmailChanged",
                              "registrationSucceeded"}));
        QCOMPARE(auth.registrationState(), AuthHandler::RegistrationState::Completed);
        QVERIFY(auth.isLoggedIn() && !auth.isLoading());
        QCOMPARE(auth.userEmail(), Newcomer);
        QCOMPARE(storedSecret("token"), auth.authToken());
        QCOMPARE(storedSecret("password"), NewPassword);
        QCOMPARE(storedAuth().value("email").toString(), Newcomer);

        const DevRequest sendCode = m_panel->requestsTo(SendCodePath).first();
        // Comparing whole bytes works because QJsonObject writes its keys in sorted order. It also
        // catches a field that was added by mistake, which a look at single values would miss.
        QCOMPARE(sendCode.body, QByteArray(R"({"email":"newcomer@nuvrel.dev","type":1})"));
        const DevRequest check = m_panel->requestsTo(CheckCodePath).first();
        // The check names the address "account", while sending the code names it "email".
        const QString checkBody =
            QStringLiteral("{\"account\":\"newcomer@nuvrel.dev\",\"code\":\"%1\",\"method\":\"email\",\"type\":1}")
                .arg(code);
        QCOMPARE(check.body, checkBody.toUtf8());
        const DevRequest registration = m_panel->requestsTo(RegisterPath).first();
        // The address goes out twice, as "email" and as "identifier". There is no "invite" key,
        // because the invite code given above was empty.
        const QString registrationBody =
            QStringLiteral("{\"code\":\"%1\",\"domain\":\"Nuvrel VPN\",\"email\":\"newcomer@nuvrel.dev\","
                           "\"identifier\":\"newcomer@nuvrel.dev\",\"password\":\"fresh-secret-42\"}")
                .arg(code);
        QCOMPARE(registration.body, registrationBody.toUtf8());
        QCOMPARE(registration.header("Login-Type"), QByteArray("email"));
        QCOMPARE(registration.header("User-Agent"), Platform::userAgent().toUtf8());
        QCOMPARE(registration.header("X-Original-Forwarded-For"), Platform::publicIpAddress().toUtf8());
        // Checked before the second sign-in below, so the list holds just this flow's requests.
        // None of them may carry a token.
        for (const DevRequest& request : m_panel->requests())
            QVERIFY2(!request.hasHeader("Authorization"), qPrintable(request.path));
        // Of the three requests, the registration alone names its login type.
        QVERIFY(!sendCode.hasHeader("Login-Type") && !check.hasHeader("Login-Type"));

        // The new account signs in like any other.
        AuthHandler again;
        // A second handler shows that the panel really holds the account with this password, apart
        // from what the first one keeps in memory.
        QVERIFY(SignInKit::signsIn(again, Newcomer, NewPassword));
    }

    void sendingTheCode_data()
    {
        QTest::addColumn<Flow>("flow");
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<Failure>("error");

        // The general failure, expected where the reply has no usable words of its own.
        const Failure sendFailed(Code::SendCodeFailed);
        // The status alone decides. The code in the reply is neither taken over nor a reason to
        // fail, and the empty Failure marks a row that must succeed.
        addForBothFlows("code in the reply is ignored",
                        DevResponse::success(QJsonObject{{"status", true}, {"code", "999999"}}), Failure());
        addForBothFlows("status false", DevResponse::success(QJsonObject{{"status", false}}), sendFailed);
        addForBothFlows("no data", DevResponse::envelope("success"), sendFailed);
        // The number 1 must not count as true: only a real Boolean confirms that the code was
        // sent.
        addForBothFlows("status not a Boolean", DevResponse::success(QJsonObject{{"status", 1}}), sendFailed);
        addForBothFlows("refused", DevResponse::envelope("发送过于频繁"), said("发送过于频繁"));
        // A page with status 200, as a login portal gives, is no success: without the panel's JSON
        // the step fails.
        addForBothFlows("HTML with status 200", DevResponse::text("<html>portal</html>", 200, "text/html"), sendFailed);
        // A failed reply tells the panel's own words, whatever its status.
        addForBothFlows("server error with a message",
                        DevResponse::envelope("mail server down", QJsonValue::Undefined, 500), said("mail server down"));
        // Unlike the same kind of page with status 200, a 502 without the panel's words is told as
        // a server error.
        addForBothFlows("gateway page", DevResponse::text("<html>bad gateway</html>", 502, "text/html"),
                        Failure(Code::ServerError));
        addForBothFlows("401", DevResponse::envelope("Unauthorized", QJsonValue::Undefined, 401), said("Unauthorized"));
        // An empty 401 gives neither words nor a server error, so the general failure is left.
        addForBothFlows("401 without words", DevResponse::text("", 401), sendFailed);
    }

    void sendingTheCode()
    {
        QFETCH(Flow, flow);
        QFETCH(DevResponse, reply);
        QFETCH(Failure, error);
        m_panel->injectFault(SendCodePath, reply);
        AuthHandler auth;
        SignalRecorder recorder(&auth);
        // The recorder gives the order of the signals by name; the spy is needed beside it for the
        // failure that the signal carries.
        QSignalSpy failed(&auth, flow.reset ? &AuthHandler::passwordResetCodeFailed
                                            : &AuthHandler::verificationCodeFailed);

        flow.sendCode(auth);
        QTRY_VERIFY(!auth.isLoading());
        QVERIFY(!auth.isLoading());
        // An empty Failure in the row means that the step must succeed.
        if (!error.isFailure()) {
            QCOMPARE(recorder.names(), flow.step(flow.codeSent()));
            QCOMPARE(flow.state(auth), CodeSent);
            return;
        }
        QCOMPARE(recorder.names(), flow.step(flow.codeFailed()));
        QCOMPARE(failureOf(failed.first().first()), error);
        // A failed sending goes back to the start, while a failed check, in checkingTheCode, stays
        // at CodeSent.
        QCOMPARE(flow.state(auth), Idle);
    }

    // Two ways to get no answer at all: the connection breaks after it was made, or there is
    // nothing to connect to. The window has to tell them apart, as only the second shows that the
    // panel got nothing.
    void transportFailuresAreTold()
    {
        AuthHandler auth;
        m_panel->injectFault(SendCodePath, droppedConnection());
        QSignalSpy dropped(&auth, &AuthHandler::verificationCodeFailed);
        auth.sendVerificationCode(Newcomer);
        QTRY_VERIFY(!auth.isLoading());
        QCOMPARE(auth.registrationState(), AuthHandler::RegistrationState::Idle);
        QCOMPARE(failureOf(dropped.first().first()), Failure(Code::Unreachable));

        // The handler stays alive while its panel goes away, so the next request finds a closed
        // port.
        m_panel.reset();
        QSignalSpy refused(&auth, &AuthHandler::passwordResetFailed);
        auth.resetPassword(Demo, NewPassword);
        QTRY_VERIFY(!auth.isLoading());
        // Nothing left the machine: said so, never in the transport's words.
        QCOMPARE(failureOf(refused.first().first()), Failure(Code::NotSent));
        // The reset was called without any code, yet it ends here: a failed final step goes to
        // CodeVerified, wherever it started.
        QCOMPARE(auth.passwordResetState(), AuthHandler::PasswordResetState::CodeVerified);
    }

    void checkingTheCode_data()
    {
        QTest::addColumn<Flow>("flow");
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<Failure>("error");

        const Failure invalid(Code::InvalidCode);
        // An empty reply injects no fault, so the panel itself judges a code that is really wrong.
        addForBothFlows("wrong code", DevResponse(), invalid);
        addForBothFlows("success without data", DevResponse::envelope("success"), invalid);
        addForBothFlows("refused as received", DevResponse::envelope("code expired"), said("code expired"));
        addForBothFlows("HTML with status 200", DevResponse::text("<html>portal</html>", 200, "text/html"), invalid);
        addForBothFlows("server error with a message", DevResponse::envelope("busy", QJsonValue::Undefined, 503),
                        said("busy"));
    }

    // A good check, then a failing one, then the final step. This shows that a failure moves the
    // state back without losing the code that had passed.
    void checkingTheCode()
    {
        QFETCH(Flow, flow);
        QFETCH(DevResponse, reply);
        QFETCH(Failure, error);
        AuthHandler auth;
        flow.sendCode(auth);
        QTRY_VERIFY(!auth.isLoading());

        // A good code first; the failure after it keeps that code.
        const QString good = codeFor(flow);
        flow.verify(auth, good);
        QTRY_VERIFY(!auth.isLoading());
        QCOMPARE(flow.state(auth), CodeVerified);
        // Set only after the good check, so that one still gets the panel's own answer.
        if (!reply.body.isEmpty())
            m_panel->injectFault(CheckCodePath, reply, 1);
        SignalRecorder recorder(&auth);
        QSignalSpy failed(&auth, flow.reset ? &AuthHandler::passwordResetCodeVerificationFailed
                                            : &AuthHandler::codeVerificationFailed);
        // The extra digit cannot match: 123456 would become 1234569, seven digits against the six
        // of a real code. In the rows with an injected reply that reply decides, so any code will
        // do.
        flow.verify(auth, reply.body.isEmpty() ? good + "9" : QStringLiteral("123456"));
        QTRY_VERIFY(!auth.isLoading());
        QCOMPARE(recorder.names(), flow.step(flow.verifyFailed()));
        QCOMPARE(failureOf(failed.first().first()), error);
        QCOMPARE(flow.state(auth), CodeSent);

        // The path was asked twice, and the last request is the one that failed.
        const QJsonObject body = m_panel->requestsTo(CheckCodePath).last().jsonBody();
        QCOMPARE(body.value("type").toInt(), flow.type());
        QCOMPARE(body.value("method").toString(), QStringLiteral("email"));

        // The final step still sends the code that passed.
        if (flow.reset)
            auth.resetPassword(Demo, NewPassword);
        else
            auth.registerAccount(Newcomer, NewPassword);
        QTRY_VERIFY(!auth.isLoading());
        // The state was CodeSent before this call, so the final step depends on the kept code and
        // not on the state.
        QCOMPARE(flow.state(auth), Completed);
        const QString finalPath = flow.reset ? ResetPath : RegisterPath;
        QCOMPARE(m_panel->requestsTo(finalPath).last().jsonBody().value("code").toString(), good);
    }

    void inviteCodeIsSentOnlyWhenGiven_data()
    {
        QTest::addColumn<QString>("invite");
        QTest::addColumn<bool>("registered");
        QTest::newRow("empty: left out") << QString() << true;
        // A space is not empty, so it is sent untrimmed, and the panel refuses the registration
        // for it.
        QTest::newRow("a space: sent as is") << QStringLiteral(" ") << false;
        QTest::newRow("a referral code") << QStringLiteral("NUVDEMO8") << true;
    }

    void inviteCodeIsSentOnlyWhenGiven()
    {
        QFETCH(QString, invite);
        QFETCH(bool, registered);
        AuthHandler auth;
        auth.sendVerificationCode(Newcomer);
        QTRY_VERIFY(!auth.isLoading());
        auth.verifyCode(Newcomer, codeFor(Registration));
        QTRY_VERIFY(!auth.isLoading());
        // The same call for all rows: the handler decides from the third argument whether the body
        // gets an "invite" key at all.
        auth.registerAccount(Newcomer, NewPassword, invite);
        QTRY_VERIFY(!auth.isLoading());

        const QJsonObject body = m_panel->requestsTo(RegisterPath).first().jsonBody();
        QCOMPARE(body.contains("invite"), !invite.isEmpty());
        if (!invite.isEmpty())
            QCOMPARE(body.value("invite").toString(), invite);
        QCOMPARE(auth.isLoggedIn(), registered);
    }

    void registrationFailures_data()
    {
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<Failure>("error");
        // No code was asked for, so the handler sends an empty one and the panel's refusal is told
        // in its own words.
        QTest::newRow("not verified: the empty code is refused") << DevResponse() << said("Verification code error");
        QTest::newRow("refused as received") << DevResponse::envelope("User already exists")
                                              << said("User already exists");
        // Unreadable answers are settled by a sign-in, which finds no account.
        QTest::newRow("empty message") << DevResponse::envelope("", QJsonObject{{"token", "t"}})
                                       << Failure(Code::AccountNotCreated);
        QTest::newRow("HTML with status 200") << DevResponse::text("<html>portal</html>", 200, "text/html")
                                              << Failure(Code::AccountNotCreated);
        // Here the panel's words are readable despite the 500, so they are told as they are and no
        // sign-in is needed to settle it.
        QTest::newRow("server error with a message")
            << DevResponse::envelope("database error", QJsonValue::Undefined, 500) << said("database error");
    }

    void registrationFailures()
    {
        QFETCH(DevResponse, reply);
        QFETCH(Failure, error);
        // An empty body stands for "no fault": the panel's own answer is used.
        if (!reply.body.isEmpty())
            m_panel->injectFault(RegisterPath, reply);
        AuthHandler auth;
        SignalRecorder recorder(&auth);
        QSignalSpy failed(&auth, &AuthHandler::registrationFailed);

        auth.registerAccount(Newcomer, NewPassword, QString());
        QTRY_VERIFY(!auth.isLoading());
        // The same five signals also in the rows that are settled by a sign-in, so that extra
        // request shows no busy change or state of its own.
        QCOMPARE(recorder.names(), Registration.step("registrationFailed"));
        QCOMPARE(failureOf(failed.first().first()), error);
        QCOMPARE(auth.registrationState(), AuthHandler::RegistrationState::CodeVerified);
        QVERIFY(!auth.isLoggedIn());
        QVERIFY(storedAuth().isEmpty());
        // Compared as a JSON value: a missing key would be undefined and not equal to an empty
        // string, so the key must be there.
        QCOMPARE(m_panel->requestsTo(RegisterPath).first().jsonBody().value("code"), QJsonValue(QString()));
    }

    void resetStepsAlwaysAnnounce()
    {
        AuthHandler auth;
        SignalRecorder recorder(&auth);
        // Both flows are at the start already, and still each reset emits its signal once.
        auth.resetRegistrationState();
        auth.resetPasswordResetState();
        QCOMPARE(recorder.names(), QStringList({"registrationStateChanged", "passwordResetStateChanged"}));

        // Back at the start the kept codes are gone.
        for (const Flow& flow : {Registration, Reset}) {
            // One handler holds both flows at CodeVerified at the same time, each with its own
            // kept code.
            flow.sendCode(auth);
            QTRY_VERIFY(!auth.isLoading());
            flow.verify(auth, codeFor(flow));
            QTRY_VERIFY(!auth.isLoading());
            QCOMPARE(flow.state(auth), CodeVerified);
        }
        auth.resetRegistrationState();
        auth.resetPasswordResetState();
        QCOMPARE(int(auth.registrationState()), Idle);
        QCOMPARE(int(auth.passwordResetState()), Idle);
        auth.registerAccount(Newcomer, NewPassword);
        QTRY_VERIFY(!auth.isLoading());
        auth.resetPassword(Demo, NewPassword);
        QTRY_VERIFY(!auth.isLoading());
        // The final steps ran from the start, so the requests must carry empty codes. The codes
        // verified above would show up here if a reset had left them.
        QCOMPARE(m_panel->requestsTo(RegisterPath).last().jsonBody().value("code").toString(), QString());
        QCOMPARE(m_panel->requestsTo(ResetPath).last().jsonBody().value("code").toString(), QString());
    }

    // Each step's answer belongs to that step: going back to the start or
    // signing out while it is on its way drops it, and the busy state with
    // it; the flow never jumps forward when it comes late.
    void lateAnswerAfterGoingBack_data()
    {
        QTest::addColumn<Flow>("flow");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("leave");
        // These texts also steer the test, which picks the path and the call by them, so a renamed
        // step must be renamed there too.
        for (const char* step : {"send code", "verify code", "final step"}) {
            for (const char* leave : {"back", "sign-out"})
                addForBothFlows((QByteArray(step) + ", " + leave).constData(), QString::fromLatin1(step),
                                QString::fromLatin1(leave));
        }
        // A registration whose answer was lost goes on, as the same step,
        // to the sign-in that tells whether the account was made.
        for (const char* leave : {"back", "sign-out"}) {
            // Registration only: a lost reset is not settled by a sign-in, so it has no such
            // request to hold.
            QTest::addRow("registration: its sign-in after a lost answer, %s", leave)
                << Registration << QStringLiteral("settling sign-in") << QString::fromLatin1(leave);
        }
    }

    void lateAnswerAfterGoingBack()
    {
        QFETCH(Flow, flow);
        QFETCH(QString, step);
        QFETCH(QString, leave);
        AuthHandler auth;
        // Brings the flow to the point just before the step under test.
        if (step != "send code") {
            flow.sendCode(auth);
            QTRY_VERIFY(!auth.isLoading());
        }
        if (step == "final step" || step == "settling sign-in") {
            flow.verify(auth, codeFor(flow));
            QTRY_VERIFY(!auth.isLoading());
        }
        const QString path = step == "send code" ? SendCodePath
            : step == "verify code"              ? CheckCodePath
            : step == "settling sign-in"         ? LoginPath
            : flow.reset                         ? ResetPath
                                                 : RegisterPath;
        // The panel registers the account but its answer is lost, which makes the handler send the
        // sign-in whose answer is held below.
        if (step == "settling sign-in")
            m_panel->dropAfterActing(RegisterPath, 1);
        // Set up after the preparing steps, so that they are answered at once, and before the step
        // itself, so that its answer cannot slip through.
        m_panel->holdAnswers(path, 1);
        // What a sign-out must restore for a reset: 0 before sending, 2 before the check, 4 before
        // the final step.
        const int before = flow.state(auth);
        if (step == "send code")
            flow.sendCode(auth);
        else if (step == "verify code")
            flow.verify(auth, codeFor(flow));
        else if (flow.reset)
            auth.resetPassword(flow.email(), NewPassword);
        else
            auth.registerAccount(flow.email(), NewPassword);
        // Leaving only means something once the request has reached the panel and its answer is
        // waiting there.
        QTRY_COMPARE(m_panel->heldAnswerCount(), 1);
        QVERIFY(auth.isLoading());

        if (leave == "back")
            flow.reset ? auth.resetPasswordResetState() : auth.resetRegistrationState();
        else
            auth.logout();
        // Checked without waiting: leaving ends the busy state at once, not when the dropped
        // answer arrives.
        QVERIFY(!auth.isLoading());
        // Going back starts over; a sign-out keeps a reset where it was
        // before the step, and no registration.
        const int left = leave == "back" || !flow.reset ? Idle : before;
        QCOMPARE(flow.state(auth), left);

        // Attached only now, so the signals of leaving itself are not counted and every name
        // recorded comes from the late answer.
        SignalRecorder recorder(&auth);
        m_panel->releaseHeldAnswers();
        // Both parts are needed: the panel must have let the answer go and the client must have
        // finished with the reply. Otherwise the empty list below could pass before the answer
        // came in.
        QTRY_VERIFY(m_panel->heldAnswerCount() == 0 && networkIdle());
        QVERIFY(recorder.names().isEmpty());
        QCOMPARE(flow.state(auth), left);
        QVERIFY(!auth.isLoading());
        QVERIFY(!auth.isLoggedIn());
    }

    void passwordReset_data()
    {
        QTest::addColumn<QString>("signedInAs");
        QTest::addColumn<QString>("resetFor");
        QTest::addColumn<bool>("savedPasswordFollows");

        QTest::newRow("signed out") << QString() << Demo << false;
        // The saved password must follow although the address is typed in capitals, so the handler
        // compares addresses without regard to letter case.
        QTest::newRow("the signed-in account, other letter case")
            << Demo << QStringLiteral("DEMO@Nuvrel.DEV") << true;
        // The reset changes Demo while another account is signed in, whose saved password must
        // stay.
        QTest::newRow("another account") << QStringLiteral("other@nuvrel.dev") << Demo << false;
    }

    void passwordReset()
    {
        QFETCH(QString, signedInAs);
        QFETCH(QString, resetFor);
        QFETCH(bool, savedPasswordFollows);
        // Added in every row, though just the last one signs in with it.
        m_panel->addAccount(QStringLiteral("other@nuvrel.dev"), QStringLiteral("other-pass"));
        AuthHandler auth;
        if (!signedInAs.isEmpty())
            QVERIFY(SignInKit::signsIn(auth, signedInAs,
                                       signedInAs == Demo ? DemoPassword : QStringLiteral("other-pass")));
        // Token and store are taken after the sign-in and before the reset, as the state that the
        // reset is measured against.
        const QString token = auth.authToken();
        const QVariantMap stored = storedAuth();

        auth.sendPasswordResetCode(resetFor);
        QTRY_VERIFY(!auth.isLoading());
        // Asked from the panel directly, since codeFor always uses the flow's own address and this
        // row may spell it differently.
        const QString code = m_panel->verificationCode(resetFor, 2);
        auth.verifyPasswordResetCode(resetFor, code);
        QTRY_VERIFY(!auth.isLoading());
        SignalRecorder recorder(&auth);
        auth.resetPassword(resetFor, NewPassword);
        QTRY_VERIFY(!auth.isLoading());

        QCOMPARE(recorder.names(), Reset.step("passwordResetSucceeded"));
        QCOMPARE(auth.passwordResetState(), AuthHandler::PasswordResetState::Completed);
        QCOMPARE(m_panel->account(Demo)->password, NewPassword);
        // A reset neither signs in nor replaces the token of a running session.
        QCOMPARE(auth.authToken(), token);
        const DevRequest sent = m_panel->requestsTo(ResetPath).first();
        // The address is sent as typed, capitals included, and fills both places marked %2.
        const QString resetBody =
            QStringLiteral("{\"code\":\"%1\",\"email\":\"%2\",\"identifier\":\"%2\",\"password\":\"fresh-secret-42\"}")
                .arg(code, resetFor);
        QCOMPARE(sent.body, resetBody.toUtf8());
        QVERIFY(!sent.hasHeader("Authorization") && !sent.hasHeader("Login-Type"));
        QCOMPARE(m_panel->requestsTo(SendCodePath).first().jsonBody().value("type").toInt(), 2);

        if (savedPasswordFollows) {
            QCOMPARE(storedSecret("password"), NewPassword);
            QCOMPARE(storedSecret("token"), token);
            QVERIFY(renews(auth, token)); // the re-login uses the new password
        } else {
            // Signed out or signed in as someone else: nothing in the store may change.
            QCOMPARE(storedAuth(), stored);
        }
    }

    void passwordResetFailures_data()
    {
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<Failure>("error");
        QTest::newRow("not verified: the empty code is refused") << DevResponse() << said("Verification code error");
        QTest::newRow("server error with a message")
            << DevResponse::envelope("database error", QJsonValue::Undefined, 500) << said("database error");
    }

    void passwordResetFailures()
    {
        QFETCH(DevResponse, reply);
        QFETCH(Failure, error);
        if (!reply.body.isEmpty())
            m_panel->injectFault(ResetPath, reply);
        AuthHandler auth;
        // Signed in first, so there is a saved password that a failed reset could wrongly
        // overwrite.
        QVERIFY(SignInKit::signsIn(auth, Demo, DemoPassword));
        const QVariantMap stored = storedAuth();
        SignalRecorder recorder(&auth);
        QSignalSpy failed(&auth, &AuthHandler::passwordResetFailed);

        auth.resetPassword(Demo, NewPassword);
        QTRY_VERIFY(!auth.isLoading());
        QCOMPARE(recorder.names(), Reset.step("passwordResetFailed"));
        QCOMPARE(failureOf(failed.first().first()), error);
        QCOMPARE(auth.passwordResetState(), AuthHandler::PasswordResetState::CodeVerified);
        QCOMPARE(storedAuth(), stored);
        // The panel still has the old password, so the saved one keeps working.
        QCOMPARE(m_panel->account(Demo)->password, DemoPassword);
    }

    // The final step of each flow whose answer is read, refused, never sent
    // or lost after the panel acted. A lost registration is settled by
    // signing in with what it sent; a lost reset cannot be read and says so.
    // What the window then offers never makes the change twice.
    void finalStepOutcomes_data()
    {
        QTest::addColumn<Flow>("flow");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("settleWorks"); // the registration's sign-in answers
        QTest::addColumn<bool>("acted");       // the panel holds the change
        QTest::addColumn<int>("state");
        QTest::addColumn<Failure>("told"); // none when no failure is told

        // What each answer means for the panel: "acted" tells whether the change is made there,
        // whatever the client gets to see.
        const struct
        {
            const char* name;
            Answer answer;
            bool acted;
        } answers[] = {
            {"read", Answer::Read, true},
            {"refused", Answer::Refused, false},
            {"not sent", Answer::NotSent, false},
            {"dropped after acting", Answer::DroppedAfterActing, true},
            {"cut 2xx", Answer::Cut2xx, true},
            {"gateway 502", Answer::Gateway502, true},
            {"gateway 504", Answer::Gateway504, true},
            // A front's own refusal is not the panel's: lost, not failed.
            {"a front's 401 page", Answer::Front401Page, true},
            {"a front's 403 JSON", Answer::Front403Json, true},
            {"a front's 401 JSON with a code", Answer::Front401CodedJson, true},
            {"a front's 403 JSON with a code", Answer::Front403CodedJson, true},
        };
        for (const auto& row : answers) {
            // Relies on the order of the enumeration.
            const bool lost = row.answer >= Answer::DroppedAfterActing;
            // A lost answer is no failure: like a success it has an empty Failure here, and the
            // state tells the two apart.
            const Failure failure = row.answer == Answer::Refused ? said("code expired")
                                  : row.answer == Answer::NotSent ? Failure(Code::NotSent)
                                                                  : Failure();
            for (const bool settleWorks : {true, false}) {
                // Only a lost registration signs in to settle, so for the other answers a failing
                // sign-in would repeat the same row.
                if (!lost && !settleWorks)
                    continue;
                // "refused" gives 4. "gateway 502" gives 6 when the sign-in works and 7 when it
                // does not. "read" is never lost and gives 6.
                const int registrationState = !row.acted ? CodeVerified : settleWorks ? Completed : Unknown;
                QTest::addRow("registration: %s, sign-in %s", row.name, settleWorks ? "works" : "fails")
                    << Registration << row.answer << settleWorks << row.acted << registrationState << failure;
            }
            // Without a sign-in to settle it, each lost reset ends at 7. Its rows set settleWorks
            // to true just so that no sign-in fault is set up.
            const int resetState = !row.acted ? CodeVerified : lost ? Unknown : Completed;
            QTest::addRow("reset: %s", row.name) << Reset << row.answer << true << row.acted << resetState << failure;
        }
    }

    void finalStepOutcomes()
    {
        QFETCH(Flow, flow);
        QFETCH(Answer, answer);
        QFETCH(bool, settleWorks);
        QFETCH(bool, acted);
        QFETCH(int, state);
        QFETCH(Failure, told);
        AuthHandler auth;
        flow.sendCode(auth);
        QTRY_VERIFY(!auth.isLoading());
        flow.verify(auth, codeFor(flow));
        QTRY_VERIFY(!auth.isLoading());
        QCOMPARE(flow.state(auth), CodeVerified);

        const QString path = flow.reset ? ResetPath : RegisterPath;
        // Declared before the switch, as a case label may not jump past an initialised variable in
        // the same scope.
        DevResponse cut;
        cut.cutAt = 12;
        switch (answer) {
        case Answer::Read:
            break;
        case Answer::Refused:
            // An injected refusal replaces the panel's handling, so here the change is not made.
            m_panel->injectFault(path, DevResponse::envelope("code expired"));
            break;
        case Answer::NotSent:
            // Nothing listens: nothing leaves the machine.
            m_panel.reset();
            break;
        case Answer::DroppedAfterActing:
            m_panel->dropAfterActing(path);
            break;
        case Answer::Cut2xx:
            m_panel->loseAnswerAfterActing(path, cut);
            break;
        case Answer::Gateway502:
        case Answer::Gateway504:
            m_panel->loseAnswerAfterActing(
                path, DevResponse::text("<html>gateway</html>", answer == Answer::Gateway502 ? 502 : 504, "text/html"));
            break;
        case Answer::Front401Page:
            m_panel->loseAnswerAfterActing(path, DevResponse::frontPage(401));
            break;
        case Answer::Front403Json:
            m_panel->loseAnswerAfterActing(path, DevResponse::frontJson(403));
            break;
        case Answer::Front401CodedJson:
        case Answer::Front403CodedJson:
            m_panel->loseAnswerAfterActing(
                path, DevResponse::frontJson(answer == Answer::Front401CodedJson ? 401 : 403, true));
            break;
        }
        // Keeps the settling sign-in from giving an answer, so the registration stays undecided.
        // The panel is gone in the "not sent" rows, hence the second condition.
        if (!settleWorks && m_panel)
            m_panel->injectFault(LoginPath, DevResponse::text("<html>bad gateway</html>", 502, "text/html"));

        SignalRecorder recorder(&auth);
        QSignalSpy failed(&auth, flow.reset ? &AuthHandler::passwordResetFailed : &AuthHandler::registrationFailed);
        if (flow.reset)
            auth.resetPassword(Demo, NewPassword);
        else
            auth.registerAccount(Newcomer, NewPassword);
        // One wait covers the registration and its settling sign-in, because the handler stays
        // busy from the first to the second.
        QTRY_VERIFY(!auth.isLoading());
        QCOMPARE(flow.state(auth), state);
        QCOMPARE(failed.isEmpty(), !told.isFailure());
        if (told.isFailure())
            QCOMPARE(failureOf(failed.first().first()), told);
        const bool unknown = state == Unknown;
        // An unknown outcome has its own signal, sent exactly once and in place of the failure
        // signal.
        QCOMPARE(recorder.only({flow.reset ? "passwordResetOutcomeUnknown" : "registrationOutcomeUnknown"}).size(),
                 unknown ? 1 : 0);
        // A completed registration signs in; a completed reset does not.
        QCOMPARE(auth.isLoggedIn(), !flow.reset && state == Completed);

        // The panel was destroyed for this answer, so nothing below may ask it.
        if (answer == Answer::NotSent)
            return;
        if (flow.reset) {
            QCOMPARE(m_panel->account(Demo)->password, acted ? NewPassword : DemoPassword);
            // However the answer fared, the reset was sent once and not repeated.
            QCOMPARE(m_panel->requestsTo(ResetPath).size(), 1);
            return;
        }
        // Also true while the outcome is unknown to the client: the account exists although its
        // sign-in failed.
        QCOMPARE(m_panel->account(Newcomer) != nullptr, acted);
        if (!unknown)
            return;
        // "Check again" reads once more; it never registers again.
        m_panel->clearFaults();
        // The faults have to be cleared first, or this sign-in would meet the same 502 page and
        // the state would stay unknown.
        auth.checkRegistration();
        QTRY_VERIFY(!auth.isLoading());
        QCOMPARE(flow.state(auth), Completed);
        QVERIFY(auth.isLoggedIn());
        QCOMPARE(m_panel->requestsTo(RegisterPath).size(), 1);
        // One sign-in to settle the lost answer and one for this check.
        QCOMPARE(m_panel->requestsTo(LoginPath).size(), 2);
    }

    // Must stay the last test: Qt Test runs the slots in the order of their declaration, and the
    // check at the end covers only what was logged until then.
    void noCredentialInAnyLogLine()
    {
        // A registration reply cut short holds the new account's token.
        DevResponse cut = DevResponse::success(QJsonObject{{"token", tokenExpiringAt(now() + 3600)}});
        // Taken from the length of the body, so a reply of 200 bytes would break off at 196 and
        // its JSON is never closed.
        cut.cutAt = cut.body.size() - 4;
        m_panel->injectFault(RegisterPath, cut);
        AuthHandler auth;
        QSignalSpy failed(&auth, &AuthHandler::registrationFailed);
        auth.registerAccount(Newcomer, NewPassword, QString());
        QTRY_VERIFY(!auth.isLoading());
        QVERIFY(!auth.isLoggedIn());
        const Failure error = failureOf(failed.first().first());
        // The injected reply made no account, so the settling sign-in finds none, and the token in
        // the broken reply is not used.
        QCOMPARE(error, Failure(Code::AccountNotCreated));
        QVERIFY2(!error.logText().contains(TokenHeader), "a token in the window's failure");

        // Lists the passwords the tests above use. A new test with another password has to add it
        // here, or its leaks go unseen.
        verifyNoCredentialLogged(*m_capture, {DemoPassword, NewPassword, QStringLiteral("other-pass")});
    }
};

// The .moc file is included below because a class with Q_OBJECT is defined in this source file and
// not in a header.
NUVREL_TEST_MAIN(TestAuthRegistration)
#include "tst_authRegistration.moc"
