/*
 * Sends changes and reads to a DevPanel started afresh for each test and checks what the sender is
 * told. A test sets up the route and, where it needs one, the loss or the hold of its answer
 * before it sends, then runs the event loop until the callback has been counted. Routes that count
 * their runs in m_acted let a test compare what the panel did with what the caller learned of it.
 * The tests share one Session: init signs in with token-1 and sets the FakeRenewer, and a renewal
 * replaces the token that the repeated request carries.
 */
#include "devPanel.h"
#include "failureKit.h"
#include "networkTestKit.h"
#include "session/panelCall.h"
#include "session/session.h"
#include "testMain.h"

#include <QNetworkAccessManager>
#include <QPointer>

#include <memory>

namespace {

const QString ChangePath = QStringLiteral("/v1/change");

// The body is HTML that carries only the status number, so there is no envelope to read and the
// status is the only thing that varies between rows.
DevResponse page(int status)
{
    return DevResponse::text("<html><body>" + QByteArray::number(status) + "</body></html>", status, "text/html");
}

// Sets only the cut and leaves the other fields at their defaults. It serves as the lost answer of
// a row, not as the route's own.
DevResponse cutAt(qsizetype bytes)
{
    DevResponse cut;
    cut.cutAt = bytes;
    return cut;
}

// Hands out a fresh token, or refuses, as the test says.
class FakeRenewer : public Session::Renewer
{
public:
    // The new token goes into the session before done runs, so it is already in place when the
    // waiting call goes on. The Timeout failure is handed over on success too; a test expects to
    // see it only where the renewal was refused.
    void renew(const QString&, const QString&, Session::RenewalDone done) override
    {
        ++asked;
        if (!freshToken.isEmpty())
            Session::instance()->renewToken(freshToken);
        done(Session::Renewal{!freshToken.isEmpty(), Failure(Failure::Code::Timeout)});
    }
    // Counts the renewals that were reported as no help, which the tests expect when the fresh
    // token is refused as well.
    void renewalDidNotHelp(const QString&) override { ++unhelped; }

    // Empty means the renewal is refused; any other text is the token handed out.
    QString freshToken;
    int asked = 0;
    int unhelped = 0;
};

// One call's answers: how many came, and the last.
struct Answers
{
    // The callback holds a bare pointer to this object, so the object must outlive the call. The
    // tests declare it before the context object: locals are destroyed in reverse order, so the
    // context goes first.
    PanelCall::Then then()
    {
        return [this](const PanelCall::Answer& answer) {
            ++count;
            last = answer;
        };
    }
    // Counting, rather than setting a flag, shows up a callback that ran twice, and lets a test
    // demand that none ran at all.
    int count = 0;
    PanelCall::Answer last;
};

} // namespace

// The test tables have a column of this type, and QTest stores column values by their meta type.
Q_DECLARE_METATYPE(ChangeOutcome)

// What the answer to a change tells, decided in one place, and the panel
// call that carries it: renewal, the session's epoch, the caller's lifetime.
class TestPanelCall : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;
    // The session is given the address of this member. Resetting it by assignment in init keeps
    // that address the same from test to test.
    FakeRenewer m_renewer;
    // How often a route that counts has run, whether or not its answer reached the caller.
    int m_acted = 0;

    // Needs the panel that init creates, since the address comes from its base URL. The body is
    // not empty, unlike that of the change in aBodilessChangeTimedOutIsUnknown.
    PanelCall::Call change(const QString& path = ChangePath) const
    {
        return PanelCall::Call{QUrl(m_panel->baseUrl() + path), "POST", R"({"plan":1})"};
    }

private Q_SLOTS:
    void init()
    {
        m_panel = std::make_unique<DevPanel>();
        QVERIFY(m_panel->listenForEnvironment());
        m_acted = 0;
        m_renewer = FakeRenewer();
        Session::instance()->setRenewer(&m_renewer);
        // Signing in last means the session starts with the renewer in place. The token must
        // differ from token-2, which the renewal tests take as the fresh one.
        Session::instance()->begin(QStringLiteral("token-1"), QStringLiteral("one@example.com"));
    }

    void cleanup()
    {
        // The session outlives the test, so it must let go of the renewer, which belongs to this
        // object.
        Session::instance()->setRenewer(nullptr);
        m_panel.reset();
    }

    // In each row, "answer" is what the route returns once it has acted, and "lost" is what
    // reaches the caller in its place when loss is 2. With loss 0 or 1, "lost" is not used.
    void theOneRule_data()
    {
        QTest::addColumn<DevResponse>("answer");  // the route's own answer
        QTest::addColumn<int>("loss");            // 0: none, 1: dropped, 2: replaced or cut after acting
        QTest::addColumn<DevResponse>("lost");
        QTest::addColumn<ChangeOutcome>("outcome");

        const DevResponse none;
        const DevResponse ok = DevResponse::success(QJsonObject{{QStringLiteral("id"), 9}});
        QTest::newRow("read, success") << ok << 0 << none << ChangeOutcome::Done;
        QTest::newRow("read, the panel's refusal")
            << DevResponse::envelope(QStringLiteral("Plan sold out")) << 0 << none << ChangeOutcome::Refused;
        QTest::newRow("read, a 4xx with the panel's message")
            << DevResponse::envelope(QStringLiteral("Coupon expired"), QJsonValue::Undefined, 422) << 0 << none
            << ChangeOutcome::Refused;
        // The msg is an empty string, yet the row expects a refusal: with this 400 the shape of
        // the envelope is enough. The rows below with a msg of blanks or zero-width characters
        // give no error status, and there the outcome stays unknown.
        QTest::newRow("read, a 400 in the panel's envelope without a message")
            << DevResponse::json(QJsonObject{{QStringLiteral("msg"), QString()}, {QStringLiteral("code"), 400}}, 400)
            << 0 << none << ChangeOutcome::Refused;
        QTest::newRow("read, a 500 with the panel's message")
            << DevResponse::envelope(QStringLiteral("Busy"), QJsonValue::Undefined, 500) << 0 << none
            << ChangeOutcome::Refused;
        // A success status alone does not make a change done; the body must be readable as the
        // panel's own.
        QTest::newRow("an HTML page with a success status") << page(200) << 0 << none << ChangeOutcome::Unknown;
        QTest::newRow("an HTML page in place of an error") << page(500) << 0 << none << ChangeOutcome::Unknown;
        QTest::newRow("JSON without the panel's message")
            << DevResponse::json(QJsonObject{{QStringLiteral("data"), 1}}) << 0 << none << ChangeOutcome::Unknown;
        // A message of no words says nothing of the change.
        QTest::newRow("read, a message of zero-width characters")
            << DevResponse::envelope(QStringLiteral("\u200B\u200C\uFEFF")) << 0 << none << ChangeOutcome::Unknown;
        QTest::newRow("read, a message of blanks")
            << DevResponse::envelope(QStringLiteral(" \u00A0\u3000")) << 0 << none << ChangeOutcome::Unknown;
        QTest::newRow("dropped after acting") << ok << 1 << none << ChangeOutcome::Unknown;
        QTest::newRow("2xx cut after acting") << ok << 2 << cutAt(6) << ChangeOutcome::Unknown;
        // A front's own refusal is not the panel's: an answer lost, never
        // renewed and sent again.
        for (const int status : {400, 401, 403}) {
            QTest::addRow("a front's %d page after acting", status)
                << ok << 2 << DevResponse::frontPage(status) << ChangeOutcome::Unknown;
            QTest::addRow("a front's %d in JSON of its own after acting", status)
                << ok << 2 << DevResponse::frontJson(status) << ChangeOutcome::Unknown;
            // A "code" is no envelope: gateways carry their status there too.
            QTest::addRow("a gateway's %d in JSON with a code after acting", status)
                << ok << 2 << DevResponse::frontJson(status, true) << ChangeOutcome::Unknown;
        }
        // Nor is a "msg" that is not a string: the panel's is one, empty or not.
        const QList<std::pair<const char*, QJsonValue>> notStrings{
            {"a number", 403}, {"null", QJsonValue::Null}, {"an object", QJsonObject{{QStringLiteral("text"), 1}}}};
        for (const auto& [kind, msg] : notStrings) {
            QTest::addRow("a front's 403 in JSON whose msg is %s after acting", kind)
                << ok << 2 << DevResponse::json(QJsonObject{{QStringLiteral("msg"), msg}, {QStringLiteral("code"), 403}}, 403)
                << ChangeOutcome::Unknown;
        }
        // Here even a well-formed envelope with a message is not believed, while the 500 with a
        // message above counts as a refusal. For these statuses the number decides, not the body.
        for (const int status : {502, 503, 504, 520, 522, 524}) {
            QTest::addRow("a front's %d after acting", status) << ok << 2 << page(status) << ChangeOutcome::Unknown;
            QTest::addRow("a front's %d in JSON after acting", status)
                << ok << 2 << DevResponse::envelope(QStringLiteral("Bad gateway"), QJsonValue::Undefined, status)
                << ChangeOutcome::Unknown;
        }
    }

    // Runs one row: the route acts and answers, the loss is applied to that answer, and the sender
    // must be told the row's outcome exactly once.
    void theOneRule()
    {
        QFETCH(DevResponse, answer);
        QFETCH(int, loss);
        QFETCH(DevResponse, lost);
        QFETCH(ChangeOutcome, outcome);

        m_panel->route("POST", ChangePath, [this, answer](const DevRequest&) {
            ++m_acted;
            return answer;
        });
        // The loss has to be arranged before the send, as it applies to the answer of the request
        // that follows.
        if (loss == 1)
            m_panel->dropAfterActing(ChangePath);
        else if (loss == 2)
            m_panel->loseAnswerAfterActing(ChangePath, lost);

        Answers answers;
        QObject context;
        PanelCall::send(&context, change(), answers.then());
        QTRY_COMPARE(answers.count, 1);
        QCOMPARE(answers.last.outcome, outcome);
        // One run of the route and one request together show that the change was not repeated,
        // which matters most in the rows where the outcome is unknown.
        QCOMPARE(m_acted, 1);
        QCOMPARE(m_panel->requestsTo(ChangePath).size(), 1);
        // Holds for the 401 and 403 rows too: a renewal there would send again a change that the
        // panel has already made.
        QCOMPARE(m_renewer.asked, 0);
        // The window never shows a front's page or a body it could not read.
        if (outcome == ChangeOutcome::Unknown)
            QVERIFY(!answers.last.failure(Failure::Code::OutcomeUnknown).logText().contains(QLatin1String("<html")));
    }

    void nothingLeftTheMachine()
    {
        // With nothing listening on the port, the connection fails before a byte of the change is
        // written, so the outcome is certain: not sent, rather than unknown.
        const QUrl closed(QStringLiteral("http://127.0.0.1:%1/v1/change").arg(NetTest::closedLocalPort()));
        Answers answers;
        QObject context;
        PanelCall::send(&context, PanelCall::Call{closed, "POST", "{}"}, answers.then());
        QTRY_COMPARE(answers.count, 1);
        QCOMPARE(answers.last.outcome, ChangeOutcome::NotSent);
        // The code passed in is Unknown, yet the result is Unreachable: the failure the call met
        // itself takes precedence over the argument.
        QCOMPARE(answers.last.failure(Failure::Code::Unknown), Failure(Failure::Code::Unreachable));
    }

    // The clock is what is tested here: the panel acted and its answer never came.
    void timedOutAfterActing()
    {
        m_panel->route("POST", ChangePath, [this](const DevRequest&) {
            ++m_acted;
            return DevResponse::success();
        });
        m_panel->holdAnswers(ChangePath);
        NetTest::Outcome outcome;
        // Goes through the request layer directly rather than PanelCall, so what is checked is the
        // outcome the error itself reports.
        NetTest::request(QUrl(m_panel->baseUrl() + ChangePath))
            .body("{}")
            .timeout(300)
            .postAsync(outcome.context(), outcome.onJson(), outcome.onError());
        QVERIFY(outcome.wait());
        QVERIFY(outcome.error);
        // Without this check the test could pass on a timeout that struck before the panel had
        // seen the change.
        QCOMPARE(m_acted, 1);
        QCOMPARE(outcome.error->changeOutcome(), ChangeOutcome::Unknown);
        QVERIFY(outcome.error->outcomeUnknown());
        m_panel->releaseHeldAnswers();
    }

    // A change without a body goes out with its headers, which HTTP/1 never
    // reports as sent: timed out, it may have been acted on.
    void aBodilessChangeTimedOutIsUnknown()
    {
        m_panel->route("POST", ChangePath, [this](const DevRequest&) {
            ++m_acted;
            return DevResponse::success();
        });
        m_panel->holdAnswers(ChangePath);
        Answers answers;
        QObject context;
        // No third value is given, so the call has no body. The short timeout must be set before
        // the send, and the held answer makes sure that it runs out.
        PanelCall::Call call{QUrl(m_panel->baseUrl() + ChangePath), "POST"};
        call.timeoutMs = 300;
        PanelCall::send(&context, call, answers.then());
        QTRY_COMPARE(answers.count, 1);
        QCOMPARE(m_acted, 1);
        QCOMPARE(answers.last.outcome, ChangeOutcome::Unknown);
        m_panel->releaseHeldAnswers();
    }

    // A refused token is renewed and the call sent once more; refused again,
    // it is not renewed a second time.
    void aRefusedTokenIsRenewedOnce_data()
    {
        // "sent" counts the requests the panel receives: 2 when a fresh token leads to a second
        // try, 1 when the renewer has none to give.
        QTest::addColumn<QString>("freshToken");
        QTest::addColumn<bool>("acceptFresh");
        QTest::addColumn<ChangeOutcome>("outcome");
        QTest::addColumn<int>("sent");

        QTest::newRow("renewed, then done") << QStringLiteral("token-2") << true << ChangeOutcome::Done << 2;
        QTest::newRow("renewed, refused again") << QStringLiteral("token-2") << false << ChangeOutcome::Refused << 2;
        QTest::newRow("no renewal") << QString() << true << ChangeOutcome::Refused << 1;
    }

    // Take the row "renewed, refused again": the POST with token-1 gets a 401, the renewer hands
    // out token-2, and the second POST gets a 401 as well. The caller is told of a refusal after 2
    // requests, with 1 renewal asked for and 1 reported as no help.
    void aRefusedTokenIsRenewedOnce()
    {
        QFETCH(QString, freshToken);
        QFETCH(bool, acceptFresh);
        QFETCH(ChangeOutcome, outcome);
        QFETCH(int, sent);

        m_renewer.freshToken = freshToken;
        m_panel->route("POST", ChangePath, [this, acceptFresh](const DevRequest& request) {
            // The header is compared with the bare token, with no scheme in front. The first
            // request carries token-1 and is refused in every row; acceptFresh decides only about
            // the second.
            if (!acceptFresh || request.header("Authorization") != "token-2")
                return DevResponse::envelope(QStringLiteral("Unauthorized"), QJsonValue::Undefined, 401);
            ++m_acted;
            return DevResponse::success();
        });
        Answers answers;
        QObject context;
        PanelCall::send(&context, change(), answers.then());
        QTRY_COMPARE(answers.count, 1);
        QCOMPARE(answers.last.outcome, outcome);
        QCOMPARE(m_panel->requestsTo(ChangePath).size(), sent);
        QCOMPARE(m_renewer.asked, 1);
        // A renewal is reported as no help only if a second request went out and was refused too.
        // A renewal that yields no token is not counted here.
        QCOMPARE(m_renewer.unhelped, sent == 2 && !acceptFresh ? 1 : 0);
        if (outcome == ChangeOutcome::Refused && freshToken.isEmpty()) {
            // The renewal's own failure is the call's.
            QCOMPARE(answers.last.renewalFailure, Failure(Failure::Code::Timeout));
            QCOMPARE(answers.last.failure(Failure::Code::Unknown), Failure(Failure::Code::Timeout));
        }
    }

    // A read sent again makes nothing twice: a bare 401 or 403 renews it,
    // the panel's or a front's (a change's is renewed only in the panel's
    // envelope: theOneRule).
    void aReadIsRenewedOnAnyRefusalOfItsToken_data()
    {
        QTest::addColumn<DevResponse>("refusal");
        QTest::newRow("the panel's 401") << DevResponse::envelope(QStringLiteral("Unauthorized"), {}, 401);
        QTest::newRow("a front's 401 page") << DevResponse::frontPage(401);
        QTest::newRow("a front's 403 JSON") << DevResponse::frontJson(403);
    }

    void aReadIsRenewedOnAnyRefusalOfItsToken()
    {
        QFETCH(DevResponse, refusal);
        m_renewer.freshToken = QStringLiteral("token-2");
        // The refusal lasts as long as the old token is used, so only a request that carries the
        // renewed token can succeed.
        m_panel->route("GET", ChangePath, [refusal](const DevRequest& request) {
            return request.header("Authorization") == "token-2" ? DevResponse::success() : refusal;
        });
        Answers answers;
        QObject context;
        // Only the address is given, and the call goes out as a GET, which is what makes it a
        // read.
        PanelCall::send(&context, PanelCall::Call{QUrl(m_panel->baseUrl() + ChangePath)}, answers.then());
        QTRY_COMPARE(answers.count, 1);
        QCOMPARE(answers.last.outcome, ChangeOutcome::Done);
        QCOMPARE(m_panel->requestsTo(ChangePath).size(), 2);
        QCOMPARE(m_renewer.asked, 1);
    }

    // An answer belongs to the session and the caller that sent the call:
    // after a sign-out, a sign-in or the caller's end, nothing runs.
    void anAnswerOutlivingItsSessionOrCallerIsDropped_data()
    {
        QTest::addColumn<int>("event"); // 0: sign-out, 1: another sign-in, 2: the caller goes
        QTest::newRow("signed out") << 0;
        QTest::newRow("signed in again") << 1;
        QTest::newRow("caller gone") << 2;
    }

    void anAnswerOutlivingItsSessionOrCallerIsDropped()
    {
        QFETCH(int, event);
        m_panel->route("POST", ChangePath, [this](const DevRequest&) {
            ++m_acted;
            return DevResponse::success();
        });
        m_panel->holdAnswers(ChangePath);

        Answers answers;
        auto context = std::make_unique<QObject>();
        PanelCall::send(context.get(), change(), answers.then());
        // The event must come after the panel has acted and while its answer is held; otherwise
        // the test would not be about an answer that arrives too late.
        QTRY_COMPARE(m_acted, 1);
        if (event == 0)
            Session::instance()->end();
        else if (event == 1)
            Session::instance()->begin(QStringLiteral("someone else"), QStringLiteral("other@example.com"));
        else
            context.reset();

        // The reply's own end, which the call's continuation follows at once.
        int finished = 0;
        QObject watching;
        // The handler's managers are its child objects, and the test does not know which one
        // carries the call, so it listens to each of them.
        for (QNetworkAccessManager* manager :
             NetworkHandler::getDirectInstance()->findChildren<QNetworkAccessManager*>())
            connect(manager, &QNetworkAccessManager::finished, &watching, [&finished](QNetworkReply*) { ++finished; });
        m_panel->releaseHeldAnswers();
        // Waiting for the reply to finish gives the zero below its meaning: checked earlier, it
        // would hold simply because no answer had come yet.
        QTRY_COMPARE(finished, 1);
        QCOMPARE(answers.count, 0);
    }

    // Changes go over HTTP/1.1, whose failures the rule reads.
    void changesGoOverHttp1()
    {
        m_panel->route("POST", ChangePath, [](const DevRequest&) { return DevResponse::success(); });
        m_panel->route("GET", ChangePath, [](const DevRequest&) { return DevResponse::success(); });
        QHash<QByteArray, bool> http2Allowed;
        QObject watching;
        // The listeners must be connected before the sends, because the attribute is read from the
        // request of each reply as it finishes.
        for (QNetworkAccessManager* manager :
             NetworkHandler::getDirectInstance()->findChildren<QNetworkAccessManager*>()) {
            connect(manager, &QNetworkAccessManager::finished, &watching, [&http2Allowed](QNetworkReply* reply) {
                const QVariant allowed = reply->request().attribute(QNetworkRequest::Http2AllowedAttribute);
                // An attribute that was not set is recorded as allowed, so a change passes only if
                // its request turns HTTP/2 off explicitly.
                http2Allowed.insert(reply->operation() == QNetworkAccessManager::GetOperation ? "GET" : "POST",
                                    !allowed.isValid() || allowed.toBool());
            });
        }
        Answers post;
        Answers get;
        QObject context;
        PanelCall::send(&context, change(), post.then());
        PanelCall::send(&context, PanelCall::Call{QUrl(m_panel->baseUrl() + ChangePath)}, get.then());
        QTRY_COMPARE(post.count + get.count, 2);
        // The default of true makes the check fail if no POST was recorded at all.
        QCOMPARE(http2Allowed.value("POST", true), false);
    }
};

NUVREL_TEST_MAIN(TestPanelCall)
#include "tst_panelCall.moc"
