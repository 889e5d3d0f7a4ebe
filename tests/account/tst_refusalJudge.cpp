// The one judge of the panel's words, on the roads where it decides: a
// renewal's sign-in answered in many ways over five minutes of a settable
// clock, a start with an expired token, a change answered with words that
// may or may not refuse its session; and the endpoint caps on the account
// calls.
#include "apiEndpoints.h"
#include "authTestKit.h"
#include "session/panelCall.h"
#include "signalRecorder.h"
#include "testMain.h"

#include <QSignalSpy>

using namespace AuthTest;

namespace {

using Code = Failure::Code;

constexpr qint64 Second = 1000;
const QString PurchasePath = QStringLiteral("/v1/public/order/purchase");

// What a renewal's sign-in came to: the session ended with the password
// forgotten; kept, the password not sent again before the user asks; kept,
// sent again after each back-off.
enum class Fate { Ended, WaitsForUser, BacksOff };

DevResponse withStatus(const QString& words, int status)
{
    return DevResponse::envelope(words, QJsonValue::Undefined, status);
}

Failure said(const QString& words)
{
    return Failure::fromPanel(words);
}

} // namespace

Q_DECLARE_METATYPE(Fate)
Q_DECLARE_METATYPE(ChangeOutcome)

class TestRefusalJudge : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;

    int signIns() const { return int(m_panel->requestsTo(LoginPath).size()); }

private Q_SLOTS:
    void init()
    {
        clearSettings();
        m_panel = std::make_unique<DevPanel>();
        QVERIFY(m_panel->listenForEnvironment());
    }

    void cleanup()
    {
        AuthHandler::getInstance()->logout();
        m_panel.reset();
    }

    // Every status a panel or a front answers a sign-in with, by every kind
    // of words: the known refusals end the session at any status; any other
    // answer of the panel keeps the session and the password and waits for
    // the user; a server fault waits out the back-off (30 s, doubling).
    void aRenewalsSignInAnswered_data()
    {
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<Fate>("fate");
        // Sign-ins the stand-in sees while the calls ask for a renewal every
        // 30 s for five minutes.
        QTest::addColumn<int>("signIns");
        // What the calls are told while the session is kept; the sign-out
        // reason once it is not.
        QTest::addColumn<Failure>("told");

        const QStringList refusals{
            // The table's, in their normal forms.
            QStringLiteral("  INVALID  Email or PASSWORD !! "),
            QStringLiteral("User does not exist\u3002"),
            QStringLiteral("\u3000用户不存在\uFF01"),
            QStringLiteral("Wrong\u00A0password"),
            // Wordings of other panels.
            QStringLiteral("Email or password is incorrect"),
            QStringLiteral("Incorrect email or password"),
            QStringLiteral("用户名或密码错误"),
            QStringLiteral("账号或密码错误"),
            QStringLiteral("密码错误"),
            QStringLiteral("Account is disabled"),
            QStringLiteral("Incorrect password\u2026"),
            QStringLiteral("Incorrect email or password, please try again"),
            QStringLiteral("邮箱或密码错误，请重新输入"),
            QStringLiteral("Incorrect email or\u200B password"),
        };
        const QStringList otherWords{
            QStringLiteral("The service is under maintenance. Please try again later."),
            QStringLiteral("系统维护中"),
            QStringLiteral("Service under maintenance"),
            QStringLiteral("Too many login attempts"),
            QStringLiteral("登录尝试次数过多，请稍后再试"),
            QStringLiteral("Account temporarily locked"),
            QStringLiteral("账号已被临时锁定"),
            // Refusals of the session mean nothing to a sign-in.
            QStringLiteral("请先登录"),
        };
        const QByteArray page = "<html><body><h1>Maintenance</h1></body></html>";

        for (const int status : {200, 400, 403, 422, 423, 429, 500, 503}) {
            const bool serverFault = status >= 500;
            for (const QString& words : refusals) {
                QTest::addRow("%d refusal \"%s\"", status, qPrintable(words))
                    << withStatus(words, status) << Fate::Ended << 1 << said(words);
            }
            for (const QString& words : otherWords) {
                QTest::addRow("%d words \"%s\"", status, qPrintable(words))
                    << withStatus(words, status) << (serverFault ? Fate::BacksOff : Fate::WaitsForUser)
                    << (serverFault ? 4 : 1) << said(words);
            }
            // No words: the panel's own 403 refuses a sign-in, a status says
            // what it is. A front's page is not the panel's answer: it
            // refuses nothing, and is told by its status.
            const Failure bare = status == 200 || serverFault ? Failure(Code::ServerError) : statusFailure(status);
            const Fate fate = serverFault ? Fate::BacksOff : Fate::WaitsForUser;
            const int sent = fate == Fate::BacksOff ? 4 : 1;
            if (status == 403) {
                QTest::addRow("%d empty", status)
                    << withStatus(QString(), status) << Fate::Ended << 1 << Failure(Code::InvalidCredentials);
            } else {
                QTest::addRow("%d empty", status) << withStatus(QString(), status) << fate << sent << bare;
            }
            QTest::addRow("%d HTML", status) << DevResponse::text(page, status, "text/html") << fate << sent << bare;
        }
        // Blanks and invisible characters are no words: the panel's 401 or
        // 403 with them refuses the credentials as one without words does.
        const QStringList blanks{QStringLiteral(" "), QStringLiteral("\u200B"), QStringLiteral("\uFEFF"),
                                 QStringLiteral("\u00A0\u3000"), QStringLiteral("\t\u200D\u2060 ")};
        for (const int status : {401, 403}) {
            for (qsizetype i = 0; i < blanks.size(); ++i) {
                QTest::addRow("%d blank words %lld", status, qlonglong(i))
                    << withStatus(blanks.at(i), status) << Fate::Ended << 1 << Failure(Code::InvalidCredentials);
            }
        }
        QTest::newRow("200 blank words") << withStatus(QStringLiteral(" \u200B"), 200) << Fate::WaitsForUser << 1
                                         << Failure(Code::ServerError);
        // Not the panel's envelope, whatever the status: nothing refused.
        QTest::newRow("401 HTML") << DevResponse::text(page, 401, "text/html") << Fate::WaitsForUser << 1
                                  << statusFailure(401);
        QTest::newRow("403 JSON array") << DevResponse::json(QJsonArray{QStringLiteral("forbidden")}, 403)
                                        << Fate::WaitsForUser << 1 << statusFailure(403);
        // A front's JSON of its own carries no "msg" of the panel's, with its
        // status as a "code" or not.
        for (const int status : {401, 403}) {
            QTest::addRow("%d a front's JSON", status)
                << DevResponse::frontJson(status) << Fate::WaitsForUser << 1 << statusFailure(status);
            QTest::addRow("%d a gateway's JSON with a code", status)
                << DevResponse::frontJson(status, true) << Fate::WaitsForUser << 1 << statusFailure(status);
        }
    }

    void aRenewalsSignInAnswered()
    {
        QFETCH(DevResponse, reply);
        QFETCH(Fate, fate);
        QFETCH(int, signIns);
        QFETCH(Failure, told);

        // Signed in as a previous run left it.
        storeCredentials(m_panel->issueToken(Demo), Demo, DemoPassword);
        const QVariantMap stored = storedAuth();
        AuthHandler auth;
        qint64 clock = 0;
        auth.setClock([&clock] { return clock; });
        auth.loadCredentials();
        m_panel->injectFault(LoginPath, reply);

        for (clock = 0; clock <= 5 * 60 * Second && auth.isLoggedIn(); clock += 30 * Second) {
            const std::optional<Failure> failure = renewed(auth, auth.authToken());
            QVERIFY(failure.has_value());
            if (fate != Fate::Ended)
                QCOMPARE(*failure, told);
        }
        QCOMPARE(this->signIns(), signIns);
        if (fate == Fate::Ended) {
            QVERIFY(!auth.isLoggedIn());
            QVERIFY(storedAuth().isEmpty());
            QCOMPARE(auth.signOutReason(), told);
            return;
        }
        QVERIFY(auth.isLoggedIn());
        QCOMPARE(storedAuth(), stored);
        QVERIFY(!auth.signOutReason().isFailure());
        // The user asks again: one sign-in more, and no more than that.
        auth.allowSilentRenewal();
        QCOMPARE(renewed(auth, auth.authToken()), std::optional<Failure>(told));
        QCOMPARE(renewed(auth, auth.authToken()), std::optional<Failure>(told));
        QCOMPARE(this->signIns(), signIns + 1);
    }

    // A start with an expired token whose renewal the panel answers in
    // words it does not know keeps the session and the password, tells the
    // calls the panel's words and sends no sign-in before the user asks.
    void anExpiredStartWaitsForTheUser_data()
    {
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<Failure>("told");
        const QString maintenance = QStringLiteral("The service is under maintenance. Please try again later.");
        QTest::newRow("400 maintenance") << withStatus(maintenance, 400) << true << said(maintenance);
        QTest::newRow("423 locked") << withStatus(QStringLiteral("Account temporarily locked"), 423) << true
                                    << said(QStringLiteral("Account temporarily locked"));
        QTest::newRow("200 in Chinese") << withStatus(QStringLiteral("系统维护中"), 200) << true
                                        << said(QStringLiteral("系统维护中"));
        QTest::newRow("a known refusal") << withStatus(QStringLiteral("Incorrect email or password"), 200) << false
                                         << said(QStringLiteral("Incorrect email or password"));
    }

    void anExpiredStartWaitsForTheUser()
    {
        QFETCH(DevResponse, reply);
        QFETCH(bool, kept);
        QFETCH(Failure, told);
        const QString expired = expiredPanelToken(*m_panel, Demo);
        storeCredentials(expired, Demo, DemoPassword);
        m_panel->injectFault(LoginPath, reply);

        AuthHandler auth;
        initialize(auth);
        QCOMPARE(signIns(), 1);
        QCOMPARE(auth.isLoggedIn(), kept);
        QCOMPARE(storedSecret("password"), kept ? DemoPassword : QString());
        if (!kept) {
            QCOMPARE(auth.signOutReason(), told);
            return;
        }
        QCOMPARE(storedAuth().value("email").toString(), Demo);
        QCOMPARE(renewed(auth, expired), std::optional<Failure>(told));
        QSignalSpy factsFailed(&auth, &AuthHandler::userInfoFailed);
        auth.refreshUserInfo();
        QTRY_COMPARE(factsFailed.size(), 1);
        QCOMPARE(failureOf(factsFailed), told);
        QCOMPARE(signIns(), 1);
    }

    // Only a known refusal of the session sends a change again, once,
    // after a renewal; words that merely contain "login" or "unauthorized"
    // are the change's own answer. A renewal that fails tells the change as
    // refused, in the panel's words.
    void aChangeIsSentAgainOnlyAfterTheSessionsRefusal_data()
    {
        QTest::addColumn<DevResponse>("answer");
        QTest::addColumn<DevResponse>("signInReply"); // none: the stand-in's own
        QTest::addColumn<int>("changes");
        QTest::addColumn<int>("signIns");
        QTest::addColumn<ChangeOutcome>("outcome");
        QTest::addColumn<Failure>("told"); // none: done

        const DevResponse none;
        const auto words = [](const char* text, int status = 200) {
            return withStatus(QString::fromUtf8(text), status);
        };
        for (const char* text : {"Payment method unauthorized", "Too many login attempts, try later",
                                 "Coupon only valid at first login", "Plan sold out", "Unauthorized",
                                 "Please LOGIN first", "Invalid access to this plan"}) {
            QTest::addRow("200 \"%s\"", text) << words(text) << none << 1 << 0 << ChangeOutcome::Refused
                                              << said(QString::fromUtf8(text));
        }
        QTest::newRow("403 in words") << words("Payment method unauthorized", 403) << none << 1 << 0
                                      << ChangeOutcome::Refused << said(QStringLiteral("Payment method unauthorized"));
        for (const char* text : {"Invalid access", "Invalid access token", "请先登录", "请先登陆！"}) {
            QTest::addRow("200 \"%s\"", text) << words(text) << none << 2 << 1 << ChangeOutcome::Done << Failure();
        }
        QTest::newRow("401 in words") << words("Unauthorized", 401) << none << 2 << 1 << ChangeOutcome::Done
                                      << Failure();
        QTest::newRow("403 without words") << words("", 403) << none << 2 << 1 << ChangeOutcome::Done << Failure();
        QTest::newRow("403 in blank words") << words("\u200B \uFEFF", 403) << none << 2 << 1
                                            << ChangeOutcome::Done << Failure();
        // Not the panel's envelope: the change may have been made, so it is
        // neither renewed nor sent again, and its outcome is not known.
        QTest::newRow("403 in bare text") << DevResponse::text("forbidden", 403) << none << 1 << 0
                                          << ChangeOutcome::Unknown << statusFailure(403);
        for (const int status : {401, 403}) {
            QTest::addRow("a front's %d page", status)
                << DevResponse::frontPage(status) << none << 1 << 0 << ChangeOutcome::Unknown << statusFailure(status);
            QTest::addRow("a front's %d JSON", status)
                << DevResponse::frontJson(status) << none << 1 << 0 << ChangeOutcome::Unknown << statusFailure(status);
            // A "code" alone is no envelope: gateways carry their status there.
            QTest::addRow("a gateway's %d JSON with a code", status) << DevResponse::frontJson(status, true) << none
                                                                   << 1 << 0 << ChangeOutcome::Unknown
                                                                   << statusFailure(status);
        }
        // A front's page answering the renewal's sign-in refuses no password:
        // the change is refused with the status's text, the session kept.
        QTest::newRow("renewal answered by a front's 403 page")
            << words("Invalid access") << DevResponse::text("<html>forbidden</html>", 403, "text/html") << 1 << 1
            << ChangeOutcome::Refused << statusFailure(403);
        QTest::newRow("renewal answered by a front's 403 JSON")
            << words("Invalid access") << DevResponse::frontJson(403) << 1 << 1 << ChangeOutcome::Refused
            << statusFailure(403);
        QTest::newRow("renewal answered by a gateway's 401 JSON with a code")
            << words("Invalid access") << DevResponse::frontJson(401, true) << 1 << 1 << ChangeOutcome::Refused
            << statusFailure(401);
        const QString maintenance = QStringLiteral("Service under maintenance");
        QTest::newRow("renewal refused in other words")
            << words("Invalid access") << withStatus(maintenance, 400) << 1 << 1 << ChangeOutcome::Refused
            << said(maintenance);
    }

    void aChangeIsSentAgainOnlyAfterTheSessionsRefusal()
    {
        QFETCH(DevResponse, answer);
        QFETCH(DevResponse, signInReply);
        QFETCH(int, changes);
        QFETCH(int, signIns);
        QFETCH(ChangeOutcome, outcome);
        QFETCH(Failure, told);

        AuthHandler* auth = AuthHandler::getInstance();
        QVERIFY(SignInKit::signsIn(*auth, Demo, DemoPassword));
        m_panel->clearRequests();
        m_panel->route("POST", PurchasePath, [](const DevRequest&) {
            return DevResponse::success(QJsonObject{{QStringLiteral("order_no"), QStringLiteral("N1")}});
        });
        m_panel->injectFault(PurchasePath, answer, 1);
        if (!signInReply.body.isEmpty())
            m_panel->injectFault(LoginPath, signInReply);

        std::optional<PanelCall::Answer> answered;
        QObject context;
        PanelCall::send(&context, PanelCall::Call{QUrl(ApiEndpoints::Order::Purchase), "POST", R"({"plan":1})"},
                        [&answered](const PanelCall::Answer& reply) { answered = reply; });
        QTRY_VERIFY(answered.has_value());
        QCOMPARE(int(m_panel->requestsTo(PurchasePath).size()), changes);
        QCOMPARE(this->signIns(), signIns);
        QCOMPARE(answered->outcome, outcome);
        QCOMPARE(answered->failure(Code::OrderFailed), told.isFailure() ? told : Failure(Code::OrderFailed));
        QVERIFY(auth->isLoggedIn());
        QCOMPARE(storedSecret("password"), DemoPassword);
    }

    // Each account call takes its reply within its endpoint's cap, which
    // the request layer applies: a success padded past it is refused, and
    // one announced past it and trickled is refused at once, long before
    // its end or the call's time limit (at a byte every 20 ms, its body
    // would take over an hour).
    void anAccountReplyOverItsCapIsRefused_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("trickled");
        for (const char* call : {"login", "send code", "check code", "register", "reset", "user info"}) {
            QTest::newRow(call) << QString::fromLatin1(call) << false;
            QTest::addRow("%s, trickled", call) << QString::fromLatin1(call) << true;
        }
    }

    void anAccountReplyOverItsCapIsRefused()
    {
        QFETCH(QString, call);
        QFETCH(bool, trickled);
        const auto padded = [trickled](QJsonObject data, qint64 cap) {
            data.insert(QStringLiteral("note"), QString(cap + 1024, u'x'));
            DevResponse reply = DevResponse::success(data);
            reply.trickleMs = trickled ? 20 : 0;
            return reply;
        };
        const QJsonObject withToken{{QStringLiteral("token"), m_panel->issueToken(Demo)}};
        AuthHandler auth;
        SignalRecorder recorder(&auth);
        QSignalSpy signInFailed(&auth, &AuthHandler::loginFailed);
        QSignalSpy codeFailed(&auth, &AuthHandler::verificationCodeFailed);
        QSignalSpy checkFailed(&auth, &AuthHandler::codeVerificationFailed);
        QSignalSpy factsFailed(&auth, &AuthHandler::userInfoFailed);
        if (call == QLatin1String("login")) {
            m_panel->injectFault(LoginPath, padded(withToken, ApiEndpoints::ShortReplyBytes));
            QVERIFY(SignInKit::fails(auth, Demo, DemoPassword));
            QVERIFY(!auth.isLoggedIn());
        } else if (call == QLatin1String("send code")) {
            m_panel->injectFault(SendCodePath, padded({{QStringLiteral("status"), true}}, ApiEndpoints::ShortReplyBytes));
            auth.sendVerificationCode(Demo);
            QTRY_VERIFY(!auth.isLoading());
            QCOMPARE(recorder.only({"verificationCodeSent", "verificationCodeFailed"}).size(), 1);
            QCOMPARE(recorder.only({"verificationCodeFailed"}).size(), 1);
        } else if (call == QLatin1String("check code")) {
            m_panel->injectFault(CheckCodePath, padded({{QStringLiteral("status"), true}}, ApiEndpoints::ShortReplyBytes));
            auth.verifyCode(Demo, QStringLiteral("123456"));
            QTRY_VERIFY(!auth.isLoading());
            QCOMPARE(recorder.only({"codeVerified", "codeVerificationFailed"}).size(), 1);
            QCOMPARE(recorder.only({"codeVerificationFailed"}).size(), 1);
        } else if (call == QLatin1String("register")) {
            m_panel->injectFault(RegisterPath, padded(withToken, ApiEndpoints::ShortReplyBytes));
            auth.registerAccount(QStringLiteral("newcomer@nuvrel.dev"), QStringLiteral("fresh-secret-42"));
            QTRY_VERIFY(!auth.isLoading());
            QVERIFY(recorder.only({"registrationSucceeded"}).isEmpty());
            QVERIFY(!auth.isLoggedIn());
        } else if (call == QLatin1String("reset")) {
            m_panel->injectFault(ResetPath, padded({}, ApiEndpoints::ShortReplyBytes));
            auth.resetPassword(Demo, QStringLiteral("fresh-secret-42"));
            QTRY_VERIFY(!auth.isLoading());
            QVERIFY(recorder.only({"passwordResetSucceeded"}).isEmpty());
        } else {
            QVERIFY(SignInKit::signsIn(auth, Demo, DemoPassword));
            QJsonObject user = m_panel->account(Demo)->user;
            m_panel->injectFault(UserInfoPath, padded(user, ApiEndpoints::RecordReplyBytes));
            auth.refreshUserInfo();
            QTRY_COMPARE(factsFailed.size(), 1);
            QVERIFY(!auth.hasUserInfo());
        }
        // Refused for its size, not ended by the time limit.
        for (const QSignalSpy* told : {&signInFailed, &codeFailed, &checkFailed, &factsFailed}) {
            for (qsizetype i = 0; i < told->size(); ++i)
                QVERIFY(failureOf(*told, i).code() != Code::Timeout);
        }
    }
};

NUVREL_TEST_MAIN(TestRefusalJudge)
#include "tst_refusalJudge.moc"
