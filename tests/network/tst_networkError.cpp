#include "devPanel.h"
#include "failureKit.h"
#include "network/networkError.h"
#include "network/networkHandler.h"
#include "networkTestKit.h"
#include "testMain.h"
#include "testUtils.h"

namespace {
using Code = Failure::Code;
const Failure AuthExpired(Code::AuthExpired);
const Failure TimedOut(Code::Timeout);
const Failure CannotConnect(Code::Unreachable);
const Failure ServerFailed(Code::ServerError);

// The message of a failed reply without the panel's words, and the failure
// the window is told.
QString statusFailure(int status)
{
    return NetworkError::statusText(status);
}
Failure httpStatus(int status)
{
    return Failure(Code::HttpStatus, {QString::number(status)});
}
} // namespace

// How failures are classified and worded, from the error alone and from real
// replies of the local panel.
class TestNetworkError : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;

private Q_SLOTS:
    void init()
    {
        m_panel = std::make_unique<DevPanel>();
        QVERIFY(m_panel->listenForEnvironment());
    }

    void classification_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<Failure>("failure");

        // Status 401/403 comes before any code, 5xx after the codes.
        QTest::newRow("401 with content code") << int(QNetworkReply::AuthenticationRequiredError) << 401 << AuthExpired;
        QTest::newRow("403 with cancel code") << int(QNetworkReply::OperationCanceledError) << 403 << AuthExpired;
        QTest::newRow("code 4") << int(QNetworkReply::TimeoutError) << 0 << TimedOut;
        QTest::newRow("code 5") << int(QNetworkReply::OperationCanceledError) << 0 << TimedOut;
        QTest::newRow("code 5 beats 503") << int(QNetworkReply::OperationCanceledError) << 503 << TimedOut;
        QTest::newRow("code 1") << int(QNetworkReply::ConnectionRefusedError) << 0 << CannotConnect;
        QTest::newRow("code 2") << int(QNetworkReply::RemoteHostClosedError) << 0 << CannotConnect;
        QTest::newRow("code 3") << int(QNetworkReply::HostNotFoundError) << 0 << CannotConnect;
        QTest::newRow("code 99 beats 500") << int(QNetworkReply::UnknownNetworkError) << 500 << CannotConnect;
        QTest::newRow("500") << int(QNetworkReply::InternalServerError) << 500 << ServerFailed;
        QTest::newRow("599") << int(QNetworkReply::UnknownServerError) << 599 << ServerFailed;
        // Without the panel's words: the status, or whether the server was reached.
        QTest::newRow("499") << int(QNetworkReply::UnknownContentError) << 499 << httpStatus(499);
        QTest::newRow("600") << int(QNetworkReply::UnknownServerError) << 600 << httpStatus(600);
        QTest::newRow("402") << int(QNetworkReply::UnknownContentError) << 402 << httpStatus(402);
        QTest::newRow("404") << int(QNetworkReply::ContentNotFoundError) << 404 << httpStatus(404);
        QTest::newRow("TLS code 6") << int(QNetworkReply::SslHandshakeFailedError) << 0 << CannotConnect;
        QTest::newRow("redirect code 10") << int(QNetworkReply::InsecureRedirectError) << 302 << ServerFailed;
    }

    void classification()
    {
        QFETCH(int, code);
        QFETCH(int, status);
        QFETCH(Failure, failure);
        const NetworkError error(QNetworkReply::NetworkError(code), QStringLiteral("raw text"), status);
        QCOMPARE(error.failure(), failure);
        QCOMPARE(error.isAuthError(), status == 401 || status == 403);
        QCOMPARE(error.isServerError(), status >= 500 && status <= 599);
        QCOMPARE(error.isTimeoutError(), code == 4 || code == 5);
        QCOMPARE(error.isConnectionError(), code == 1 || code == 2 || code == 3 || code == 99);
        QCOMPARE(int(error.errorCode()), code);
        QCOMPARE(error.httpStatusCode(), status);
        QCOMPARE(error.message(), QStringLiteral("raw text"));
    }

    void whatIsTheMessageInUtf8AndCopiesAreIndependent()
    {
        const QString text = QStringLiteral("服务器维护中 – ünïcode");
        NetworkError original(QNetworkReply::UnknownContentError, text, 400);
        QCOMPARE(QByteArray(original.what()), text.toUtf8());
        QCOMPARE(original.message(), text);

        NetworkError copy = original;
        original = NetworkError(QNetworkReply::TimeoutError, QStringLiteral("other"), 0);
        QCOMPARE(copy.message(), text);
        QCOMPARE(QByteArray(copy.what()), text.toUtf8());
        QCOMPARE(copy.httpStatusCode(), 400);

        const std::exception& asException = copy;
        QCOMPARE(QByteArray(asException.what()), text.toUtf8());
    }

    void failedReplies_data()
    {
        QTest::addColumn<DevResponse>("fault");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message"); // null: the platform's own text
        QTest::addColumn<Failure>("failure");

        const QByteArray html = "<html><body><h1>404 Not Found</h1><p>nginx</p></body></html>";
        QTest::newRow("401 with msg")
            << DevResponse::envelope("Invalid access token", QJsonValue::Undefined, 401)
            << int(QNetworkReply::AuthenticationRequiredError) << 401 << "Invalid access token" << AuthExpired;
        QTest::newRow("403 with msg")
            << DevResponse::envelope(QStringLiteral("请先登录"), QJsonValue::Undefined, 403)
            << int(QNetworkReply::ContentAccessDenied) << 403 << QStringLiteral("请先登录") << AuthExpired;
        // A 403 in other words refuses something else than the session.
        QTest::newRow("403 in other words")
            << DevResponse::envelope("Payment method unauthorized", QJsonValue::Undefined, 403)
            << int(QNetworkReply::ContentAccessDenied) << 403 << "Payment method unauthorized"
            << Failure::fromPanel("Payment method unauthorized");
        QTest::newRow("403 without words")
            << DevResponse::text("<html>forbidden</html>", 403, "text/html") << int(QNetworkReply::ContentAccessDenied)
            << 403 << statusFailure(403) << AuthExpired;
        // A body without the panel's message (a proxy's page, a bare text,
        // JSON that may hold a token) never reaches the window: the status
        // names the failure.
        QTest::newRow("404 HTML page")
            << DevResponse::text(html, 404, "text/html") << int(QNetworkReply::ContentNotFoundError) << 404
            << statusFailure(404) << httpStatus(404);
        QTest::newRow("400 with plain text")
            << DevResponse::text("bad request, see <a href=x>docs</a>", 400)
            << int(QNetworkReply::ProtocolInvalidOperationError) << 400 << statusFailure(400) << httpStatus(400);
        QTest::newRow("400 JSON without a message")
            << DevResponse::json(QJsonObject{{"code", 400}, {"data", QJsonObject{{"token", "eyJhbGciOi.leak"}}}}, 400)
            << int(QNetworkReply::ProtocolInvalidOperationError) << 400 << statusFailure(400) << httpStatus(400);
        QTest::newRow("500 JSON without a message")
            << DevResponse::json(QJsonObject{{"code", 500}, {"error", "db.go:42"}}, 500)
            << int(QNetworkReply::InternalServerError) << 500 << statusFailure(500) << ServerFailed;
        QTest::newRow("500 with msg")
            << DevResponse::envelope("database down", QJsonValue::Undefined, 500)
            << int(QNetworkReply::InternalServerError) << 500 << "database down" << ServerFailed;
        QTest::newRow("503 with msg")
            << DevResponse::envelope("maintenance", QJsonValue::Undefined, 503)
            << int(QNetworkReply::ServiceUnavailableError) << 503 << "maintenance" << ServerFailed;
        QTest::newRow("400 with msg")
            << DevResponse::envelope("Invalid plan", QJsonValue::Undefined, 400)
            << int(QNetworkReply::ProtocolInvalidOperationError) << 400 << "Invalid plan"
            << Failure::fromPanel("Invalid plan");
        QTest::newRow("422 with empty msg")
            << DevResponse::text(R"({"msg":"","data":null})", 422, "application/json")
            << int(QNetworkReply::UnknownContentError) << 422 << statusFailure(422) << httpStatus(422);
        // Blanks and invisible characters are no words: told as none.
        QTest::newRow("422 with a blank msg")
            << DevResponse::envelope(QStringLiteral(" \u00A0\u200B\uFEFF"), QJsonValue::Undefined, 422)
            << int(QNetworkReply::UnknownContentError) << 422 << statusFailure(422) << httpStatus(422);
        QTest::newRow("403 with a blank msg")
            << DevResponse::envelope(QStringLiteral("\u3000"), QJsonValue::Undefined, 403)
            << int(QNetworkReply::ContentAccessDenied) << 403 << statusFailure(403) << AuthExpired;
        QTest::newRow("400 with non-string msg")
            << DevResponse::text(R"({"msg":42})", 400, "application/json")
            << int(QNetworkReply::ProtocolInvalidOperationError) << 400 << statusFailure(400) << httpStatus(400);
        QTest::newRow("400 with array body")
            << DevResponse::text(R"([{"msg":"inner"}])", 400, "application/json")
            << int(QNetworkReply::ProtocolInvalidOperationError) << 400 << statusFailure(400) << httpStatus(400);
        QTest::newRow("400 with malformed UTF-8")
            << DevResponse::text("bad \xff\xfe bytes", 400) << int(QNetworkReply::ProtocolInvalidOperationError)
            << 400 << statusFailure(400) << httpStatus(400);
        QTest::newRow("400 with empty body")
            << DevResponse::text("", 400) << int(QNetworkReply::ProtocolInvalidOperationError) << 400
            << statusFailure(400) << httpStatus(400);
        QTest::newRow("503 with empty body")
            << DevResponse::text("", 503) << int(QNetworkReply::ServiceUnavailableError) << 503
            << statusFailure(503) << ServerFailed;
        DevResponse stall;
        stall.stall = true;
        QTest::newRow("stall past the timeout")
            << stall << int(QNetworkReply::OperationCanceledError) << 0 << QString() << TimedOut;
        DevResponse trickle = DevResponse::text(QByteArray(40, 'x'));
        trickle.trickleMs = 100;
        QTest::newRow("trickle past the deadline")
            << trickle << int(QNetworkReply::OperationCanceledError) << 200 << QString() << TimedOut;
        // A runaway text reaches the window cut to a few hundred characters.
        const QString huge(1 << 20, u'm');
        const QString clipped = QString(299, u'm') + QChar(0x2026);
        QTest::newRow("400 with a megabyte msg")
            << DevResponse::envelope(huge, QJsonValue::Undefined, 400)
            << int(QNetworkReply::ProtocolInvalidOperationError) << 400 << clipped
            << Failure::fromPanel(clipped);
        QTest::newRow("404 with a megabyte page")
            << DevResponse::text(huge.toUtf8(), 404, "text/html") << int(QNetworkReply::ContentNotFoundError)
            << 404 << statusFailure(404) << httpStatus(404);
        DevResponse drop;
        drop.dropConnection = true;
        QTest::newRow("connection dropped")
            << drop << int(QNetworkReply::RemoteHostClosedError) << 0 << QString() << CannotConnect;
        // A sign-in reply cut short still holds its token.
        DevResponse cut = DevResponse::success(QJsonObject{{"token", "eyJhbGciOiJIUzI1NiJ9.cut.reply"}});
        cut.cutAt = cut.body.size() - 4;
        QTest::newRow("body cut short")
            << cut << int(QNetworkReply::RemoteHostClosedError) << 200 << QString() << CannotConnect;
    }

    // Each failure reaches the error callback, exactly once.
    void failedReplies()
    {
        QFETCH(DevResponse, fault);
        QFETCH(int, code);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(Failure, failure);

        m_panel->injectFault(QStringLiteral("/v1/fault"), fault);
        // The address carries a token, as a subscription's does: no text names it.
        const QString token = QStringLiteral("s3cr3tT0k3n");
        const QUrl url(m_panel->baseUrl() + QStringLiteral("/v1/fault?token=") + token);
        auto check = [&](const NetworkError& error) {
            QCOMPARE(int(error.errorCode()), code);
            QCOMPARE(error.httpStatusCode(), status);
            if (message.isNull())
                QVERIFY(!error.message().isEmpty());
            else
                QCOMPARE(error.message(), message);
            QVERIFY2(fault.body.isEmpty() || !error.message().contains(QString::fromUtf8(fault.body.left(8))),
                     qPrintable(error.message()));
            QVERIFY(!error.message().contains(QLatin1String("eyJ")));
            QCOMPARE(error.failure(), failure);
            QCOMPARE(QString::fromUtf8(error.what()), error.message());
            QVERIFY2(!error.message().contains(token), qPrintable(error.message()));
            QVERIFY(!error.message().contains(QStringLiteral("/v1/fault")));
        };

        // A short deadline only where the stand-in itself never finishes:
        // a full answer must not race the clock on a busy machine.
        const int timeoutMs = fault.stall || fault.trickleMs > 0 ? 300 : 60000;
        NetTest::Outcome outcome;
        QVERIFY(outcome.send(NetworkHandler::getDirectInstance()->request().url(url).timeout(timeoutMs), "GET",
                             timeoutMs + 10000));
        QVERIFY(passAMoment(m_panel->baseUrl()));
        QCOMPARE(outcome.successes, 0);
        QCOMPARE(outcome.failures, 1);
        check(*outcome.error);
    }

    void refusedConnection()
    {
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/v1/public/user/info").arg(NetTest::closedLocalPort()));
        NetTest::Outcome raw, posted;
        NetworkHandler::getDirectInstance()->request().url(url).getRawAsync(raw.context(), raw.onRaw(),
                                                                             raw.onError());
        QVERIFY(posted.send(NetworkHandler::getDirectInstance()->request().url(url), "POST"));
        QVERIFY(raw.wait());
        QVERIFY(passAMoment(m_panel->baseUrl()));
        for (const NetTest::Outcome* outcome : {&raw, &posted}) {
            QCOMPARE(outcome->failures, 1);
            QCOMPARE(outcome->successes, 0);
            QCOMPARE(outcome->error->errorCode(), QNetworkReply::ConnectionRefusedError);
            QCOMPARE(outcome->error->httpStatusCode(), 0);
            QVERIFY(outcome->error->isConnectionError());
            QVERIFY(!outcome->error->message().isEmpty());
            QCOMPARE(outcome->error->failure(), CannotConnect);
        }
    }
};

NUVREL_TEST_MAIN(TestNetworkError)
#include "tst_networkError.moc"
