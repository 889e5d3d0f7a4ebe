#include "devPanel.h"
#include "network/networkHandler.h"
#include "networkTestKit.h"
#include "testMain.h"
#include "testUtils.h"

using NetTest::held;
using NetTest::request;

// The asynchronous executors: one callback per request, bound to its context.
class TestNetworkAsync : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;

    QUrl panelUrl(const QString& path) const { return QUrl(m_panel->baseUrl() + path); }

private Q_SLOTS:
    void init()
    {
        m_panel = std::make_unique<DevPanel>();
        QVERIFY(m_panel->listenForEnvironment());
        m_panel->injectFault(QStringLiteral("/v1/echo"), DevResponse::success(QStringLiteral("echo")));
        NetTest::clearRequestLog();
    }

    void executorsSendTheirVerbAndType()
    {
        const QUrl url = panelUrl(QStringLiteral("/v1/echo"));
        NetTest::Outcome got, posted, raw, rawTyped;
        request(url).body(R"({"q":1})").getAsync(got.context(), got.onJson(), got.onError());
        request(url).body(R"({"id":2})").postAsync(posted.context(), posted.onJson(), posted.onError());
        request(url).header("Authorization", "tok").getRawAsync(raw.context(), raw.onRaw(), raw.onError());
        request(url).header("Content-Type", "text/plain").getRawAsync(rawTyped.context(), rawTyped.onRaw(), {});
        for (NetTest::Outcome* outcome : {&got, &posted, &raw, &rawTyped})
            QVERIFY(outcome->wait());

        QCOMPARE(got.document["data"].toString(), QStringLiteral("echo"));
        QCOMPARE(posted.document["msg"].toString(), QStringLiteral("success"));
        QCOMPARE(raw.raw, DevResponse::success(QStringLiteral("echo")).body);

        QMap<QByteArray, DevRequest> byBody;
        for (const DevRequest& sent : m_panel->requestsTo(QStringLiteral("/v1/echo")))
            byBody.insert(sent.method + ' ' + sent.body + ' ' + sent.header("Authorization"), sent);
        QCOMPARE(byBody.size(), 4);
        QCOMPARE(byBody.value(R"(GET {"q":1} )").header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(byBody.value(R"(POST {"id":2} )").header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!byBody.value("GET  tok").hasHeader("Content-Type"));
        QCOMPARE(byBody.value("GET  ").header("Content-Type"), QByteArray("text/plain"));
    }

    void onlyTheMatchingCallbackRunsOnce_data()
    {
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<bool>("succeeds");

        QTest::newRow("not JSON") << DevResponse::text("<html>ok</html>", 200, "text/html") << true;
        QTest::newRow("empty") << DevResponse::text("") << true;
        QTest::newRow("403") << DevResponse::envelope("Invalid access token", QJsonValue::Undefined, 403) << false;
        QTest::newRow("500 HTML") << DevResponse::text("<h1>oops</h1>", 500, "text/html") << false;
    }

    void onlyTheMatchingCallbackRunsOnce()
    {
        QFETCH(DevResponse, reply);
        QFETCH(bool, succeeds);
        m_panel->injectFault(QStringLiteral("/v1/odd"), reply);

        NetTest::Outcome outcome;
        request(panelUrl(QStringLiteral("/v1/odd"))).postAsync(outcome.context(), outcome.onJson(), outcome.onError());
        QVERIFY(outcome.wait());
        QVERIFY(passAMoment(m_panel->baseUrl()));
        QCOMPARE(outcome.successes, succeeds ? 1 : 0);
        QCOMPARE(outcome.failures, succeeds ? 0 : 1);
        if (succeeds) {
            QVERIFY(outcome.document.isNull());
            return;
        }
        QCOMPARE(outcome.error->httpStatusCode(), reply.status);
        QCOMPARE(outcome.error->isAuthError(), reply.status == 403);
    }

    void contextDestroyedInFlight()
    {
        m_panel->injectFault(QStringLiteral("/v1/slow"), held(QStringLiteral("late")));
        m_panel->injectFault(QStringLiteral("/v1/later"), held(QStringLiteral("sentinel")));

        int calls = 0;
        auto* context = new QObject;
        request(panelUrl(QStringLiteral("/v1/slow")))
            .getAsync(context, [&](const QJsonDocument&) { ++calls; }, [&](const NetworkError&) { ++calls; });
        QTRY_COMPARE(m_panel->heldAnswerCount(), 1);
        NetTest::Outcome sentinel;
        request(panelUrl(QStringLiteral("/v1/later"))).getAsync(sentinel.context(), sentinel.onJson(), {});
        QTRY_COMPARE(m_panel->heldAnswerCount(), 2);
        delete context;

        // The abandoned request ends, then the sentinel answers.
        const auto* manager = NetworkHandler::getDirectInstance()->findChild<QNetworkAccessManager*>();
        const auto slowEnded = [manager] {
            for (const QNetworkReply* reply : manager->findChildren<QNetworkReply*>()) {
                if (reply->url().path() == QLatin1String("/v1/slow"))
                    return reply->isFinished();
            }
            return true;
        };
        QVERIFY(m_panel->releaseFirstHeldAnswer());
        QTRY_VERIFY(slowEnded());
        QVERIFY(m_panel->releaseFirstHeldAnswer());
        QVERIFY(sentinel.wait());
        QCOMPARE(m_panel->requestsTo(QStringLiteral("/v1/slow")).size(), 1);
        QCOMPARE(calls, 0);

        QStringList slowLines;
        for (const QString& line : NetTest::requestLogLines()) {
            if (line.endsWith(QLatin1String("/v1/slow")))
                slowLines << line;
        }
        QCOMPARE(slowLines.size(), 1);
        QVERIFY(slowLines[0].contains(QLatin1String("request url: ")));
    }

    // A large JSON reply is read off the context's thread and handed on
    // there in a later turn of its event loop, or not at all once the
    // context is gone. The context goes in the turn the reply finished in,
    // after it has: a reply read where it arrived would have been handed on.
    void largeRepliesAreReadApart()
    {
        QJsonArray list;
        for (int id = 0; id < 20000; ++id)
            list.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("title"), QStringLiteral("Ticket")}});
        const DevResponse large = DevResponse::success(QJsonObject{{QStringLiteral("list"), list}});
        QVERIFY(large.body.size() > 256 * 1024);
        m_panel->injectFault(QStringLiteral("/v1/large"), large);

        NetTest::Outcome kept;
        request(panelUrl(QStringLiteral("/v1/large"))).getAsync(kept.context(), kept.onJson(), kept.onError());
        QVERIFY(kept.wait());
        QCOMPARE(kept.successes, 1);
        QCOMPARE(kept.document["data"]["list"].toArray().size(), list.size());

        QNetworkAccessManager* manager =
            NetworkHandler::getDirectInstance()->findChildren<QNetworkAccessManager*>().value(0);
        QVERIFY(manager);
        int calls = 0;
        QThread* deliveredOn = nullptr;
        auto* context = new QObject;
        const auto connection = QObject::connect(manager, &QNetworkAccessManager::finished, context, [context] {
            QMetaObject::invokeMethod(context, [context] { delete context; }, Qt::QueuedConnection);
        });
        request(panelUrl(QStringLiteral("/v1/large")))
            .getAsync(context, [&](const QJsonDocument&) { ++calls; deliveredOn = QThread::currentThread(); },
                      [&](const NetworkError&) { ++calls; });
        QPointer<QObject> watched(context);
        QVERIFY(QTest::qWaitFor([&] { return watched.isNull(); }, 10000));
        QObject::disconnect(connection);
        // A later large reply, read on the same worker, comes after the one dropped.
        NetTest::Outcome sentinel;
        request(panelUrl(QStringLiteral("/v1/large"))).getAsync(sentinel.context(), sentinel.onJson(), {});
        QVERIFY(sentinel.wait());
        QCOMPARE(calls, 0);
        QVERIFY(!deliveredOn);
    }

    void nullContextStillCallsBack()
    {
        int successes = 0;
        int failures = 0;
        request(panelUrl(QStringLiteral("/v1/echo")))
            .getRawAsync(nullptr, [&](const QByteArray& body) { successes += body.contains("echo"); }, {});
        request(panelUrl(QStringLiteral("/v1/missing")))
            .getAsync(nullptr, {}, [&](const NetworkError& error) { failures += error.httpStatusCode() == 404; });
        QVERIFY(QTest::qWaitFor([&] { return successes + failures == 2; }, 10000));
        QVERIFY(passAMoment(m_panel->baseUrl()));
        QCOMPARE(successes, 1);
        QCOMPARE(failures, 1);
    }

    void emptyCallbacksAreSkipped()
    {
        m_panel->injectFault(QStringLiteral("/v1/fail"), DevResponse::text("", 500));
        NetTest::Outcome failed;
        request(panelUrl(QStringLiteral("/v1/echo"))).getAsync(nullptr, {}, failed.onError());
        request(panelUrl(QStringLiteral("/v1/fail"))).postAsync(nullptr, failed.onJson(), {});
        request(panelUrl(QStringLiteral("/v1/echo"))).getRawAsync(nullptr, {}, {});
        QVERIFY(QTest::qWaitFor([&] { return NetTest::requestLogLines().size() == 6; }, 10000));
        QVERIFY(passAMoment(m_panel->baseUrl()));
        QCOMPARE(failed.calls(), 0);
    }

    void completionsArriveInAnyOrder()
    {
        m_panel->injectFault(QStringLiteral("/v1/first"), held(QStringLiteral("first")));
        m_panel->injectFault(QStringLiteral("/v1/second"), DevResponse::success(QStringLiteral("second")));
        QStringList order;
        QObject context;
        for (const QString name : {QStringLiteral("first"), QStringLiteral("second")}) {
            request(panelUrl(QStringLiteral("/v1/") + name))
                .getAsync(&context, [&order, name](const QJsonDocument& document) {
                    order << name + '=' + document["data"].toString();
                }, {});
        }
        // The first is answered once the second has been.
        QVERIFY(QTest::qWaitFor([&] { return order.size() == 1; }, 10000));
        m_panel->releaseHeldAnswers();
        QVERIFY(QTest::qWaitFor([&] { return order.size() == 2; }, 10000));
        QCOMPARE(order, (QStringList{"second=second", "first=first"}));

        const QStringList lines = NetTest::requestLogLines();
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[2].contains(QLatin1String("request completed in ")) && lines[2].endsWith("/v1/second"));
        QVERIFY(lines[3].contains(QLatin1String("request completed in ")) && lines[3].endsWith("/v1/first"));
        for (const QString& line : lines)
            QVERIFY2(line.contains(QLatin1String("NetworkRequest::executeAsync(")), qPrintable(line));
    }

    // A callback may start the next request, and the one after from that
    // one's callback; the replies they came from are released afterwards.
    void callbacksMayRequestAgain()
    {
        const auto* manager = NetworkHandler::getDirectInstance()->findChild<QNetworkAccessManager*>();
        const qsizetype repliesBefore = manager->findChildren<QNetworkReply*>().size();
        QStringList steps;
        QObject context;
        request(panelUrl(QStringLiteral("/v1/echo"))).getAsync(&context, [&](const QJsonDocument& first) {
            steps << first["data"].toString();
            request(panelUrl(QStringLiteral("/v1/echo"))).postAsync(&context, [&](const QJsonDocument& second) {
                steps << second["data"].toString();
                request(panelUrl(QStringLiteral("/v1/echo"))).getRawAsync(&context, [&](const QByteArray&) {
                    steps << QStringLiteral("raw");
                }, {});
            }, {});
        }, {});
        QVERIFY(QTest::qWaitFor([&] { return steps.size() == 3; }, 10000));
        QCOMPARE(steps, (QStringList{"echo", "echo", "raw"}));

        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(manager->findChildren<QNetworkReply*>().size(), repliesBefore);
    }

    void timeoutAndRefusalReachTheErrorCallback()
    {
        DevResponse stall;
        stall.stall = true;
        m_panel->injectFault(QStringLiteral("/v1/stall"), stall);
        NetTest::Outcome stalled, refused;
        request(panelUrl(QStringLiteral("/v1/stall"))).timeout(300).getRawAsync(stalled.context(), stalled.onRaw(),
                                                                                stalled.onError());
        request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(NetTest::closedLocalPort())))
            .postAsync(refused.context(), refused.onJson(), refused.onError());
        QVERIFY(stalled.wait());
        QVERIFY(refused.wait());
        QCOMPARE(stalled.error->failure(), Failure(Failure::Code::Timeout));
        QCOMPARE(refused.error->failure(), Failure(Failure::Code::Unreachable));
        QCOMPARE(stalled.successes + refused.successes, 0);
    }
};

NUVREL_TEST_MAIN(TestNetworkAsync)
#include "tst_networkAsync.moc"
