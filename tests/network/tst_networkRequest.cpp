#include "devPanel.h"
#include "network/networkHandler.h"
#include "networkTestKit.h"
#include "testMain.h"

#include <QJsonArray>
#include <QNetworkProxy>
#include <QRegularExpression>

using NetTest::request;

namespace {

DevResponse redirectTo(const QString& location, int status)
{
    DevResponse response = DevResponse::text("moved", status);
    response.headers.append({"Location", location.toUtf8()});
    return response;
}

} // namespace

// The builder and what it sends, against the local panel.
class TestNetworkRequest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;

    QUrl panelUrl(const QString& path) const { return QUrl(m_panel->baseUrl() + path); }

    // Sends each request with its verb (as NetTest::Outcome::send), one
    // after another; false once one fails.
    static bool sendAll(const QList<std::pair<NetworkRequest, QByteArray>>& requests)
    {
        NetTest::Outcome outcome;
        for (const auto& [builder, verb] : requests) {
            if (!outcome.send(builder, verb) || outcome.error) {
                qWarning() << "request" << verb << "failed:"
                           << (outcome.error ? outcome.failure() : QStringLiteral("no answer"));
                return false;
            }
        }
        return true;
    }

    // The one request the panel received at a path.
    DevRequest received(const QString& path) const
    {
        const QList<DevRequest> found = m_panel->requestsTo(path);
        return found.size() == 1 ? found.first() : DevRequest{};
    }

private Q_SLOTS:
    void init()
    {
        m_panel = std::make_unique<DevPanel>();
        QVERIFY(m_panel->listenForEnvironment());
        m_panel->injectFault(QStringLiteral("/v1/echo"), DevResponse::success());
        NetTest::clearRequestLog();
    }

    void verbRule_data()
    {
        QTest::addColumn<QByteArray>("verb"); // empty: getRawAsync()
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("sentBody");
        QTest::addColumn<QByteArray>("contentType");

        const QByteArray json = R"({"page":1})";
        QTest::newRow("GET without body") << QByteArray("GET") << QByteArray() << QByteArray("GET") << QByteArray()
                                          << QByteArray("application/json");
        QTest::newRow("GET with body, custom GET") << QByteArray("GET") << json << QByteArray("GET") << json
                                                   << QByteArray("application/json");
        QTest::newRow("a raw GET drops the body") << QByteArray() << json << QByteArray("GET") << QByteArray()
                                                  << QByteArray();
        QTest::newRow("POST") << QByteArray("POST") << json << QByteArray("POST") << json
                              << QByteArray("application/json");
        QTest::newRow("PUT") << QByteArray("PUT") << json << QByteArray("PUT") << json
                             << QByteArray("application/json");
        QTest::newRow("lower-case get is custom") << QByteArray("get") << QByteArray() << QByteArray("get")
                                                  << QByteArray() << QByteArray("application/json");
        QTest::newRow("PATCH") << QByteArray("PATCH") << json << QByteArray("PATCH") << json
                               << QByteArray("application/json");
    }

    void verbRule()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, sentBody);
        QFETCH(QByteArray, contentType);

        NetTest::Outcome outcome;
        QVERIFY(outcome.send(request(panelUrl(QStringLiteral("/v1/echo"))).body(body), verb));
        QVERIFY(!outcome.error);
        const QJsonDocument answer = verb.isEmpty() ? QJsonDocument::fromJson(outcome.raw) : outcome.document;
        QCOMPARE(answer.object().value("msg").toString(), "success");

        const DevRequest sent = received(QStringLiteral("/v1/echo"));
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.body, sentBody);
        QCOMPARE(sent.header("Content-Type"), contentType);
        QCOMPARE(sent.hasHeader("Content-Length"), !sentBody.isEmpty() || method != "GET");
    }

    void jsonTypeOnJsonCallsOnly()
    {
        const QUrl url = panelUrl(QStringLiteral("/v1/echo"));
        QVERIFY(sendAll({{request(url), "GET"},
                         {request(url), "POST"},
                         {request(url), "PUT"},
                         {request(url), {}},
                         {request(url).header("Content-Type", "text/plain"), {}},
                         {request(url).header("content-type", "text/csv"), "POST"}}));

        const QList<QByteArray> expected{"application/json", "application/json", "application/json", {},
                                         "text/plain", "text/csv"};
        const QList<DevRequest> sent = m_panel->requestsTo(QStringLiteral("/v1/echo"));
        QCOMPARE(sent.size(), expected.size());
        for (qsizetype i = 0; i < sent.size(); ++i) {
            QCOMPARE(sent[i].header("Content-Type"), expected[i]);
            QVERIFY(!sent[i].hasHeader("Authorization"));
        }
    }

    void headersFromTheBuilder()
    {
        const QUrl url = panelUrl(QStringLiteral("/v1/echo"));
        QVERIFY(sendAll({{request(url).authToken(QStringLiteral("secret")), "GET"},
                         {request(url).authToken(QStringLiteral("secret")).header("Authorization", "raw-token"), "GET"},
                         {request(url).authToken(QString()), "GET"},
                         {request(url).header("X-Trace", "one").header("X-Trace", "two"), "GET"},
                         {request(url).headers({{"Login-Type", "email"}, {"X-Trace", "a"}, {"X-Trace", "b"}}), "GET"}}));

        const QList<DevRequest> sent = m_panel->requestsTo(QStringLiteral("/v1/echo"));
        QCOMPARE(sent.size(), 5);
        QCOMPARE(sent[0].header("Authorization"), QByteArray("Bearer secret"));
        QCOMPARE(sent[1].header("Authorization"), QByteArray("raw-token"));
        QVERIFY(!sent[2].hasHeader("Authorization"));
        QCOMPARE(sent[3].header("X-Trace"), QByteArray("two"));
        QCOMPARE(sent[4].header("X-Trace"), QByteArray("b"));
        QCOMPARE(sent[4].header("Login-Type"), QByteArray("email"));
        for (const DevRequest& one : sent) {
            int traces = 0;
            for (const auto& header : one.headers)
                traces += header.first.compare("x-trace", Qt::CaseInsensitive) == 0;
            QVERIFY(traces <= 1);
        }
    }

    void successBodiesAreReadLeniently_data()
    {
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<QByteArray>("kind");

        QTest::newRow("not JSON") << DevResponse::text("plain words") << QByteArray("null");
        QTest::newRow("empty") << DevResponse::text("") << QByteArray("null");
        QTest::newRow("HTML page") << DevResponse::text("<html><body>hi</body></html>", 200, "text/html")
                                   << QByteArray("null");
        QTest::newRow("truncated JSON") << DevResponse::text("{\"msg\":\"succ") << QByteArray("null");
        QTest::newRow("array") << DevResponse::json(QJsonArray{1, 2}) << QByteArray("array");
        QTest::newRow("failure envelope") << DevResponse::envelope("Invalid plan") << QByteArray("object");
    }

    // A 2xx reply is success whatever it carries; judging it is the caller's.
    void successBodiesAreReadLeniently()
    {
        QFETCH(DevResponse, reply);
        QFETCH(QByteArray, kind);
        m_panel->injectFault(QStringLiteral("/v1/odd"), reply);
        const QUrl url = panelUrl(QStringLiteral("/v1/odd"));

        NetTest::Outcome outcome;
        for (const QByteArray verb : {"GET", "POST", "PUT"}) {
            QVERIFY(outcome.send(request(url), verb));
            QVERIFY2(!outcome.error, verb);
            QCOMPARE(outcome.document.isNull(), kind == "null");
            QCOMPARE(outcome.document.isArray(), kind == "array");
            QCOMPARE(outcome.document.isObject(), kind == "object");
        }
        QVERIFY(outcome.send(request(url)));
        QCOMPARE(outcome.raw, reply.body);
    }

    // The request's two log lines are written before its callback runs.
    void failureReachesItsCallbackAfterBothLogLines()
    {
        m_panel->injectFault(QStringLiteral("/v1/auth/login"),
                             DevResponse::envelope("Invalid email or password", QJsonValue::Undefined, 401));
        const QUrl url = panelUrl(QStringLiteral("/v1/auth/login"));
        NetTest::Outcome outcome;
        QStringList lines;
        request(url).body(R"({"email":"a@b.c"})").postAsync(outcome.context(), outcome.onJson(),
                                                          [&](const NetworkError& error) {
                                                              lines = NetTest::requestLogLines();
                                                              outcome.onError()(error);
                                                          });
        QVERIFY(outcome.wait());
        QCOMPARE(outcome.failures, 1);
        QCOMPARE(outcome.error->httpStatusCode(), 401);
        QCOMPARE(outcome.error->message(), QStringLiteral("Invalid email or password"));
        QVERIFY(outcome.error->isAuthError());
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].endsWith("]: request url: " + url.toString()), qPrintable(lines[0]));
        QVERIFY2(QRegularExpression("\\]: request completed in \\d+ms: " + QRegularExpression::escape(url.toString()) + "$")
                     .match(lines[1]).hasMatch(),
                 qPrintable(lines[1]));
        for (const QString& line : lines)
            QVERIFY2(line.contains("NetworkRequest::executeAsync("), qPrintable(line));
    }

    void logLeavesQueryValuesOut()
    {
        m_panel->injectFault(QStringLiteral("/api/subscribe"), DevResponse::text("dmxlc3M6Ly8="));
        QUrl url = panelUrl(QStringLiteral("/api/subscribe"));
        url.setQuery(QStringLiteral("token=SUB-SECRET-42&flag=on"));
        NetTest::Outcome outcome;
        QVERIFY(outcome.send(request(url)));
        QCOMPARE(outcome.raw, QByteArray("dmxlc3M6Ly8="));
        QCOMPARE(received(QStringLiteral("/api/subscribe")).query.queryItemValue("token"),
                 QStringLiteral("SUB-SECRET-42"));

        const QString shown = m_panel->baseUrl() + QStringLiteral("/api/subscribe?token&flag");
        const QStringList lines = NetTest::requestLogLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].endsWith("]: request url: " + shown), qPrintable(lines[0]));
        QVERIFY2(lines[1].endsWith("ms: " + shown), qPrintable(lines[1]));
        for (const QString& line : lines) {
            QVERIFY(!line.contains("SUB-SECRET-42"));
            QVERIFY2(line.contains("NetworkRequest::executeAsync("), qPrintable(line));
        }
    }

    void transferTimeout_data()
    {
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<bool>("completes");
        QTest::addColumn<int>("status"); // of a transfer that ends

        DevResponse trickle = DevResponse::text("12345678");
        trickle.trickleMs = 100;
        QTest::newRow("trickle within the deadline") << trickle << 3000 << true << 200;
        // Never silent for 400 ms, yet it would take four seconds.
        DevResponse endless = DevResponse::text(QByteArray(40, 'x'));
        endless.trickleMs = 100;
        QTest::newRow("trickle past the deadline") << endless << 400 << false << 200;
        DevResponse slow = DevResponse::text("12345678");
        slow.trickleMs = 1200;
        QTest::newRow("stops mid-body") << slow << 400 << false << 200;
        DevResponse stall;
        stall.stall = true;
        QTest::newRow("no answer") << stall << 400 << false << 0;
    }

    // The timeout bounds silence, and the whole request as well.
    void transferTimeout()
    {
        QFETCH(DevResponse, reply);
        QFETCH(int, timeout);
        QFETCH(bool, completes);
        QFETCH(int, status);
        m_panel->injectFault(QStringLiteral("/v1/slow"), reply);
        const NetworkRequest builder = request(panelUrl(QStringLiteral("/v1/slow"))).timeout(timeout);

        // A deadline on silence alone lets the trickle finish: it would succeed.
        NetTest::Outcome outcome;
        QVERIFY(outcome.send(builder));
        if (completes) {
            QVERIFY2(!outcome.error, qPrintable(outcome.failure()));
            QCOMPARE(outcome.raw, reply.body);
            return;
        }
        QVERIFY2(outcome.error, "the transfer must end");
        QVERIFY(outcome.error->isTimeoutError());
        QCOMPARE(outcome.error->httpStatusCode(), status);
        QCOMPARE(outcome.error->failure(), Failure(Failure::Code::Timeout));
        QCOMPARE(NetTest::requestLogLines().size(), 2);
    }

    void bodyCap_data()
    {
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<bool>("taken");

        const QByteArray full(1000, 'x');
        QTest::newRow("at the cap") << DevResponse::text(full) << true;
        QTest::newRow("one byte over") << DevResponse::text(full + 'x') << false;
        QTest::newRow("far over") << DevResponse::text(QByteArray(200000, 'x')) << false;
        // The announced length alone ends it, long before the last byte.
        DevResponse announced = DevResponse::text(full + "xyz");
        announced.trickleMs = 100;
        QTest::newRow("announced over, trickled") << announced << false;
        QTest::newRow("error page over") << DevResponse::text(full + 'x', 404, "text/html") << false;
    }

    // A reply past the cap fails early, and is no time-out.
    void bodyCap()
    {
        QFETCH(DevResponse, reply);
        QFETCH(bool, taken);
        m_panel->injectFault(QStringLiteral("/v1/big"), reply);
        const NetworkRequest builder =
            request(panelUrl(QStringLiteral("/v1/big"))).maxBodySize(1000).timeout(5000);

        auto checkRefused = [&](const NetworkError& error) {
            QCOMPARE(error.errorCode(), QNetworkReply::UnknownContentError);
            QCOMPARE(error.httpStatusCode(), reply.status);
            QCOMPARE(error.message(), QStringLiteral("The server's reply is too large"));
            QVERIFY(!error.isTimeoutError() && !error.isConnectionError());
        };
        // The trickled one takes minutes to reach the cap: ended by its time
        // limit, it would be a time-out, not a refusal.
        NetTest::Outcome outcome;
        QVERIFY(outcome.send(builder));
        QCOMPARE(outcome.successes, taken ? 1 : 0);
        if (taken)
            QCOMPARE(outcome.raw, reply.body);
        else
            checkRefused(*outcome.error);

        // Read as JSON, the same.
        QVERIFY(outcome.send(builder, "GET"));
        QCOMPARE(bool(outcome.error), !taken);
        if (!taken)
            checkRefused(*outcome.error);
    }

    // Without a cap of its own a request takes 32 MiB, the largest
    // subscription (ten thousand nodes, about 2 MB) many times over, and not
    // a byte more.
    void defaultCapIs32MiB_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("taken");
        QTest::newRow("at the cap") << 32 * 1024 * 1024 << true;
        QTest::newRow("one byte over") << 32 * 1024 * 1024 + 1 << false;
    }
    void defaultCapIs32MiB()
    {
        QFETCH(int, size);
        QFETCH(bool, taken);
        m_panel->injectFault(QStringLiteral("/v1/big"), DevResponse::text(QByteArray(size, 'x')));
        NetTest::Outcome outcome;
        QVERIFY(outcome.send(request(panelUrl(QStringLiteral("/v1/big")))));
        if (taken) {
            QVERIFY2(!outcome.error, qPrintable(outcome.failure()));
            QCOMPARE(outcome.raw.size(), qsizetype(size));
        } else {
            QVERIFY2(outcome.error, "a reply over the cap must fail");
            QCOMPARE(outcome.error->message(), QStringLiteral("The server's reply is too large"));
        }
    }

    void redirects_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("crossOrigin");
        QTest::addColumn<QByteArray>("credential"); // "raw", "lower", "bearer" or none
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("followed");

        const QByteArray id = R"({"id":7})";
        const QByteArray signIn = R"({"email":"a@b.c","password":"secret"})";
        QTest::newRow("same origin, raw token") << QByteArray("GET") << 302 << false << QByteArray("raw") << id
                                                << true;
        QTest::newRow("same origin, 307 POST") << QByteArray("POST") << 307 << false << QByteArray("raw") << id
                                               << true;
        QTest::newRow("same origin, bearer") << QByteArray("PUT") << 308 << false << QByteArray("bearer") << id
                                             << true;
        QTest::newRow("same origin, 307 sign-in") << QByteArray("POST") << 307 << false << QByteArray() << signIn
                                                  << true;
        QTest::newRow("other origin, nothing to carry") << QByteArray("GET") << 302 << true << QByteArray()
                                                        << QByteArray() << true;
        QTest::newRow("other origin, raw token") << QByteArray("GET") << 302 << true << QByteArray("raw")
                                                 << QByteArray() << false;
        QTest::newRow("other origin, 307 POST") << QByteArray("POST") << 307 << true << QByteArray("raw") << id
                                                << false;
        QTest::newRow("other origin, lower-case name") << QByteArray("GET") << 301 << true << QByteArray("lower")
                                                       << QByteArray() << false;
        QTest::newRow("other origin, bearer") << QByteArray("GET") << 302 << true << QByteArray("bearer")
                                              << QByteArray() << false;
        QTest::newRow("other origin, 307 sign-in") << QByteArray("POST") << 307 << true << QByteArray() << signIn
                                                   << false;
        QTest::newRow("other origin, 308 sign-in") << QByteArray("POST") << 308 << true << QByteArray() << signIn
                                                   << false;
        QTest::newRow("other origin, GET with a body") << QByteArray("GET") << 302 << true << QByteArray() << id
                                                       << false;
    }

    // Qt itself carries raw headers to whatever host a redirect names, and on
    // 307 and 308 the body too; a request with credentials in either must not
    // hand them to another origin (here the same host on another port).
    void redirects()
    {
        QFETCH(QByteArray, verb);
        QFETCH(int, status);
        QFETCH(bool, crossOrigin);
        QFETCH(QByteArray, credential);
        QFETCH(QByteArray, body);
        QFETCH(bool, followed);

        QList<DevRequest> elsewhere;
        DevHttpServer other([&](const DevRequest& sent) {
            elsewhere.append(sent);
            return DevResponse::success(QStringLiteral("other"));
        });
        QVERIFY(other.listenLocal());
        m_panel->injectFault(QStringLiteral("/v1/target"), DevResponse::success(QStringLiteral("panel")));
        const QString target = (crossOrigin ? other.baseUrl() : m_panel->baseUrl()) + QStringLiteral("/v1/target");
        m_panel->injectFault(QStringLiteral("/v1/moved"), redirectTo(target, status));

        NetworkRequest builder = request(panelUrl(QStringLiteral("/v1/moved"))).body(body);
        if (credential == "raw")
            builder.header("Authorization", "session-token");
        else if (credential == "lower")
            builder.header("authorization", "session-token");
        else if (credential == "bearer")
            builder.authToken(QStringLiteral("session-token"));

        NetTest::Outcome outcome;
        QVERIFY(outcome.send(builder, verb));
        if (!followed) {
            QVERIFY2(outcome.error, "the redirect must be refused");
            QCOMPARE(outcome.error->errorCode(), QNetworkReply::InsecureRedirectError);
            QCOMPARE(outcome.error->httpStatusCode(), status);
            QCOMPARE(outcome.error->failure(), Failure(Failure::Code::ServerError));
            QVERIFY(elsewhere.isEmpty());
            return;
        }
        QVERIFY2(!outcome.error, qPrintable(outcome.failure()));
        QCOMPARE(outcome.document["data"].toString(), crossOrigin ? "other" : "panel");
        const QList<DevRequest> reached = crossOrigin ? elsewhere : m_panel->requestsTo(QStringLiteral("/v1/target"));
        QCOMPARE(reached.size(), 1);
        if (!credential.isEmpty())
            QVERIFY(reached[0].header("Authorization").endsWith("session-token"));
        if (status == 307 || status == 308) {
            QCOMPARE(reached[0].method, verb);
            QCOMPARE(reached[0].body, body);
        }
    }

    // Qt's HTTP/1 layer sends a request again when its connection closes
    // before any answer. A read may go twice; a change goes out once, and
    // its error says the server may have acted on it. Whether the panel
    // acted first makes no difference on the wire.
    void aChangeGoesOutOnce_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("panelActs");
        QTest::addColumn<bool>("change");

        const QByteArray json = R"({"id":7})";
        for (const bool acts : {false, true}) {
            const char* when = acts ? "after acting" : "after reading";
            QTest::addRow("POST, %s", when) << QByteArray("POST") << json << acts << true;
            QTest::addRow("POST without a body, %s", when) << QByteArray("POST") << QByteArray() << acts << true;
            QTest::addRow("PUT, %s", when) << QByteArray("PUT") << json << acts << true;
            QTest::addRow("PATCH, %s", when) << QByteArray("PATCH") << json << acts << true;
            QTest::addRow("GET, %s", when) << QByteArray("GET") << QByteArray() << acts << false;
        }
    }

    void aChangeGoesOutOnce()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, body);
        QFETCH(bool, panelActs);
        QFETCH(bool, change);

        const QString path = QStringLiteral("/v1/acted");
        int acted = 0;
        m_panel->route(verb, path, [&acted](const DevRequest&) {
            ++acted;
            return DevResponse::success();
        });
        if (panelActs) {
            m_panel->dropAfterActing(path);
        } else {
            DevResponse drop;
            drop.dropConnection = true;
            m_panel->injectFault(path, drop);
        }

        NetTest::Outcome outcome;
        QVERIFY(outcome.send(request(panelUrl(path)).body(body), verb));
        QVERIFY(outcome.error);
        const qsizetype sent = m_panel->requestsTo(path).size();
        if (change) {
            QCOMPARE(sent, 1);
            QCOMPARE(acted, panelActs ? 1 : 0);
        } else {
            QVERIFY(sent >= 1);
        }
        QVERIFY(outcome.error->reachedServer());
        QCOMPARE(outcome.error->outcomeUnknown(), change);
        QCOMPARE(outcome.error->failure(), Failure(Failure::Code::Unreachable));
    }

    // Nothing reached a server that refused the connection: the outcome is
    // known, whatever the request.
    void aRefusedConnectionReachesNothing()
    {
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/v1/echo").arg(NetTest::closedLocalPort()));
        NetTest::Outcome outcome;
        for (const QByteArray verb : {"GET", "POST"}) {
            QVERIFY(outcome.send(request(url).body(R"({"id":7})"), verb));
            QVERIFY2(outcome.error, "no server listens there");
            QVERIFY(!outcome.error->reachedServer());
            QVERIFY(!outcome.error->outcomeUnknown());
        }
    }

    void redirectsCanBeTurnedOff()
    {
        m_panel->injectFault(QStringLiteral("/v1/target"), DevResponse::success());
        m_panel->injectFault(QStringLiteral("/v1/moved"), redirectTo(panelUrl("/v1/target").toString(), 302));
        NetTest::Outcome outcome;
        QVERIFY(outcome.send(request(panelUrl(QStringLiteral("/v1/moved"))).followRedirects(false)));
        QCOMPARE(outcome.raw, QByteArray("moved"));
        QVERIFY(m_panel->requestsTo(QStringLiteral("/v1/target")).isEmpty());
    }

    // Every reply is released once its call is over, failed ones included.
    void repliesAreReleased()
    {
        const QUrl url = panelUrl(QStringLiteral("/v1/echo"));
        QVERIFY(sendAll({{request(url), "GET"}, {request(url), "POST"}, {request(url), "PUT"}, {request(url), {}}}));
        NetTest::Outcome outcome;
        QVERIFY(outcome.send(request(panelUrl(QStringLiteral("/v1/nowhere"))), "GET"));
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->httpStatusCode(), 404);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(NetworkHandler::getDirectInstance()->findChildren<QNetworkReply*>().size(), 0);
    }

    void oneSharedHandler()
    {
        NetworkHandler* handler = NetworkHandler::getDirectInstance();
        QCOMPARE(NetworkHandler::getDirectInstance(), handler);
        QVERIFY(!handler->parent());
        // One manager for reads, one for changes.
        QCOMPARE(handler->findChildren<QNetworkAccessManager*>().size(), 2);
    }

    void socksProxyVariant()
    {
        auto proxyOf = [](const NetworkHandler& handler) {
            const auto managers = handler.findChildren<QNetworkAccessManager*>();
            for (const QNetworkAccessManager* manager : managers) {
                if (manager->proxy() != managers.first()->proxy())
                    return QNetworkProxy(QNetworkProxy::NoProxy, QStringLiteral("managers differ"));
            }
            return managers.first()->proxy();
        };
        const NetworkHandler plain;
        QCOMPARE(proxyOf(plain).type(), QNetworkProxy::DefaultProxy);
        const NetworkHandler none(QString(), nullptr);
        QCOMPARE(proxyOf(none).type(), QNetworkProxy::DefaultProxy);

        const NetworkHandler full(QStringLiteral("socks5://us%40er:p%3Ass@127.0.0.1:1081"), nullptr);
        QCOMPARE(proxyOf(full).type(), QNetworkProxy::Socks5Proxy);
        QCOMPARE(proxyOf(full).hostName(), QStringLiteral("127.0.0.1"));
        QCOMPARE(proxyOf(full).port(), quint16(1081));
        QCOMPARE(proxyOf(full).user(), QStringLiteral("us@er"));
        QCOMPARE(proxyOf(full).password(), QStringLiteral("p:ss"));

        NetworkHandler::setProxyUrl(QStringLiteral("socks5://proxy.local"));
        NetworkHandler* shared = NetworkHandler::getProxyInstance();
        QCOMPARE(NetworkHandler::getProxyInstance(), shared);
        QVERIFY(shared != NetworkHandler::getDirectInstance());
        QCOMPARE(proxyOf(*shared).hostName(), QStringLiteral("proxy.local"));
        QCOMPARE(proxyOf(*shared).port(), quint16(8080));
    }
};

NUVREL_TEST_MAIN(TestNetworkRequest)
#include "tst_networkRequest.moc"
