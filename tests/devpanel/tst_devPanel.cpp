/*
 * Runs a DevPanel and talks to it over HTTP, checking what a client receives as well as what the
 * panel records: logged requests, issued codes and held-back requests. init() gives each case a
 * new panel, so settings, faults and accounts from one case do not reach the next. send() turns a
 * request into a blocking call, and most cases that need a signed-in user pass it a token straight
 * from issueToken(). Refusals come in two forms, an HTTP error status or status 200 with another
 * msg than "success", which is why status and msg are checked separately.
 */
#include "devPanel.h"
#include "testMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

// The stand-in itself: routing, the request log, faults and the demo account,
// on which the panel tests of every area rely.
class TestDevPanel : public QObject
{
    Q_OBJECT

    struct Reply
    {
        // Stays 0 when no HTTP answer arrived, as after a timeout; error then tells why.
        int status = 0;
        QByteArray body;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
    };

    // The path is appended to the base URL, so it may carry a query. The authorization goes out
    // exactly as given, with no scheme added, and an empty one sends no header at all.
    Reply send(const QByteArray& verb, const QString& path, const QByteArray& body = {},
               const QByteArray& authorization = {})
    {
        QNetworkRequest request(QUrl(m_panel->baseUrl() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // Ends a request the panel leaves unanswered: the reply finishes with
        // OperationCanceledError, which the stall and late-ticket cases expect. It has to stay
        // shorter than the wait below, or the reply would be read while still open, with no error
        // set.
        request.setTransferTimeout(3000);
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        QNetworkReply* reply = m_manager.sendCustomRequest(request, verb, body);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // Runs the event loop until the reply ends. The spy is connected before the loop runs, so
        // the signal cannot be missed.
        finished.wait(scaledMs(5000));
        Reply result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                     reply->error()};
        reply->deleteLater();
        return result;
    }

    QNetworkAccessManager m_manager;
    std::unique_ptr<DevPanel> m_panel;

private Q_SLOTS:
    void init()
    {
        // The new panel is built first, then the assignment destroys the previous one, so the old
        // one is gone before the new one starts to listen.
        m_panel = std::make_unique<DevPanel>();
        QVERIFY(m_panel->listenForEnvironment());
        QCOMPARE(qEnvironmentVariable(App::PanelUrlVariable), m_panel->baseUrl());
    }

    void demoAccountSignsInAndReadsUserInfo()
    {
        // Kept as compact bytes because the logged body is compared with it byte for byte below.
        const QByteArray login = QJsonDocument(QJsonObject{
            {"email", DevPanel::DemoEmail}, {"identifier", DevPanel::DemoEmail}, {"password", DevPanel::DemoPassword}})
                                     .toJson(QJsonDocument::Compact);
        const Reply signedIn = send("POST", "/v1/auth/login", login);
        QCOMPARE(signedIn.status, 200);
        const QJsonObject reply = QJsonDocument::fromJson(signedIn.body).object();
        QCOMPARE(reply.value("msg").toString(), QStringLiteral("success"));
        const QString token = reply.value("data").toObject().value("token").toString();
        // Two dots make three segments; the expiry case decodes the middle one.
        QCOMPARE(token.count(QLatin1Char('.')), 2);

        const Reply info = send("GET", "/v1/public/user/info", {}, token.toUtf8());
        const QJsonObject user = QJsonDocument::fromJson(info.body).object().value("data").toObject();
        QCOMPARE(user.value("balance").toInt(), 12800);
        QCOMPARE(user.value("refer_code").toString(), QStringLiteral("NUVDEMO8"));

        // The same token that was just accepted is refused once a "Bearer " prefix is added: the
        // panel expects the bare token.
        QCOMPARE(send("GET", "/v1/public/user/info", {}, "Bearer " + token.toUtf8()).status, 401);

        // Three requests have been sent by now, but the log is asked by path, so the two for user
        // info do not count.
        const auto logged = m_panel->requestsTo("/v1/auth/login");
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged[0].method, QByteArray("POST"));
        QCOMPARE(logged[0].body, login);
        QCOMPARE(logged[0].header("content-type"), QByteArray("application/json"));
        QVERIFY(!logged[0].hasHeader("Authorization"));
    }

    // A refused login still has status 200; only msg tells it from a success.
    void wrongPasswordIsRefusedInTheEnvelope()
    {
        const Reply refused = send("POST", "/v1/auth/login",
                                   R"({"email":"demo@nuvrel.dev","password":"nope"})");
        QCOMPARE(refused.status, 200);
        QVERIFY(QJsonDocument::fromJson(refused.body).object().value("msg").toString() != "success");
    }

    // An expiry set as a string must stay one in the payload: a JSON string never equals a JSON
    // number, so a conversion would fail the comparison.
    void tokenPayloadCarriesTheConfiguredExpiry()
    {
        m_panel->setTokenExpiry(QStringLiteral("1700000000"));
        const QString token = m_panel->issueToken(DevPanel::DemoEmail);
        const QByteArray payload = QByteArray::fromBase64(token.section('.', 1, 1).toLatin1(),
                                                          QByteArray::Base64UrlEncoding);
        QCOMPARE(QJsonDocument::fromJson(payload).object().value("exp"), QJsonValue("1700000000"));
    }

    void staleTokensAreRefusedAsConfigured()
    {
        const auto userInfo = [this](const QString& token) {
            const Reply reply = send("GET", "/v1/public/user/info", {}, token.toUtf8());
            return QPair<int, QString>(reply.status,
                                       QJsonDocument::fromJson(reply.body).object().value("msg").toString());
        };
        // Issued before an expiry is set, so it stays valid until rotation retires it.
        const QString lasting = m_panel->issueToken(DevPanel::DemoEmail);
        QCOMPARE(userInfo(lasting), qMakePair(200, QStringLiteral("success")));

        // A past expiry has to be refused in both forms, number and string.
        for (const QJsonValue& past : {QJsonValue(1700000000), QJsonValue("1700000000")}) {
            m_panel->setTokenExpiry(past);
            QCOMPARE(userInfo(m_panel->issueToken(DevPanel::DemoEmail)).first, 401);
        }
        // Without this reset the newer token below would carry the past expiry and be refused too.
        m_panel->setTokenExpiry(QJsonValue::Undefined);

        // With rotation on, issuing a newer token is enough to make the earlier one stale.
        m_panel->setTokenRotation(true);
        const QString newer = m_panel->issueToken(DevPanel::DemoEmail);
        QCOMPARE(userInfo(lasting), qMakePair(401, QStringLiteral("Invalid access token")));
        // The token is as stale as before; only the form of the refusal changes, from status 401
        // to status 200 with the reason in msg.
        m_panel->setAuthRefusal(DevPanel::AuthRefusal::InvalidAccessToken);
        QCOMPARE(userInfo(lasting), qMakePair(200, QStringLiteral("Invalid access token")));
        m_panel->setAuthRefusal(DevPanel::AuthRefusal::PleaseSignIn);
        QCOMPARE(userInfo(lasting), qMakePair(200, QStringLiteral("请先登录")));
        // The refusal setting shapes answers to stale tokens only; the newest token still gets
        // through.
        QCOMPARE(userInfo(newer).second, QStringLiteral("success"));
    }

    void codesAreIssuedPerAddressAndPurpose()
    {
        QSignalSpy issued(m_panel.get(), &DevPanel::verificationCodeIssued);
        const Reply sent = send("POST", "/v1/common/send_code", R"({"email":"New@nuvrel.dev","type":1})");
        QCOMPARE(QJsonDocument::fromJson(sent.body).object().value("data").toObject().value("status"), QJsonValue(true));
        QCOMPARE(issued.size(), 1);
        // Asked for in lower case though requested as "New@": the case of the address does not
        // matter.
        const QString code = m_panel->verificationCode("new@nuvrel.dev", 1);
        QCOMPARE(issued.first().at(2).toString(), code);
        // Same address, other purpose: a code for type 1 does not serve type 2.
        QVERIFY(m_panel->verificationCode("new@nuvrel.dev", 2).isEmpty());

        // Registration needs a fresh address; a reset needs a known one.
        const Reply taken = send("POST", "/v1/common/send_code", R"({"email":"demo@nuvrel.dev","type":1})");
        QCOMPARE(QJsonDocument::fromJson(taken.body).object().value("msg").toString(), "User already exists");
        const Reply unknown = send("POST", "/v1/common/send_code", R"({"email":"who@nuvrel.dev","type":2})");
        QCOMPARE(QJsonDocument::fromJson(unknown.body).object().value("msg").toString(), "User does not exist");
    }

    void faultsAnswerInsteadOfTheRoute()
    {
        // The last argument limits the fault to one answer, so the second request reaches the real
        // route again.
        m_panel->injectFault("/client/version.json", DevResponse::text("<html>down</html>", 503, "text/html"), 1);
        const Reply faulted = send("GET", "/client/version.json");
        QCOMPARE(faulted.status, 503);
        QCOMPARE(faulted.body, QByteArray("<html>down</html>"));
        const Reply healthy = send("GET", "/client/version.json");
        QCOMPARE(healthy.status, 200);
        QCOMPARE(QJsonDocument::fromJson(healthy.body).object().value("min_version").toString(), "1.0.0");

        DevResponse stall;
        stall.stall = true;
        m_panel->injectFault("/v1/public/user/info", stall);
        // Sent without a token, yet it stalls instead of getting a 401: the fault takes over
        // before the sign-in check. send()'s transfer timeout ends it.
        QCOMPARE(send("GET", "/v1/public/user/info").error, QNetworkReply::OperationCanceledError);
        QCOMPARE(send("GET", "/nowhere").status, 404);
    }

    // A slow front: the ticket is made only when the test passes the request
    // on, after its sender gave up; and a list that lags leaves the newest out.
    void actingLateAndListsThatLag()
    {
        const QByteArray demo = m_panel->issueToken(DevPanel::DemoEmail).toUtf8();
        // Counts the entries on one page of 50, so it is exact only while the account's tickets
        // fit on that page.
        const auto listed = [this, &demo] {
            return QJsonDocument::fromJson(send("GET", "/v1/public/ticket/list?page=1&size=50", {}, demo).body)
                .object().value("data").toObject().value("list").toArray().size();
        };
        const qsizetype before = listed();
        m_panel->actLater("/v1/public/ticket/", 1);
        const QByteArray ticket = R"({"title":"Late","description":"Slow front"})";
        // The panel holds this one back, so the sender times out, and the unchanged count shows
        // that no ticket exists yet.
        QCOMPARE(send("POST", "/v1/public/ticket/", ticket, demo).error, QNetworkReply::OperationCanceledError);
        QCOMPARE(listed(), before);
        QCOMPARE(m_panel->waitingRequestCount(), 1);
        // Returns how many held requests were carried out. The ticket is made now, although nobody
        // is left to receive the answer.
        QCOMPARE(m_panel->actOnWaitingRequests(), 1);
        QCOMPARE(listed(), before + 1);

        // Drops the first entry from one answer only. With two tickets at the start and a third
        // added, the list shows 2 once and then 3.
        m_panel->reshapeAnswers("/v1/public/ticket/list", [](const DevResponse& answer) {
            QJsonObject envelope = QJsonDocument::fromJson(answer.body).object();
            QJsonObject data = envelope.value("data").toObject();
            QJsonArray list = data.value("list").toArray();
            list.removeFirst();
            data.insert("list", list);
            envelope.insert("data", data);
            return DevResponse::json(envelope);
        }, 1);
        QCOMPARE(listed(), before);
        QCOMPARE(listed(), before + 1);
    }

    // The demo's help desk, and a user reaching only their own tickets.
    void ticketsAndAnnouncements()
    {
        const auto data = [](const Reply& reply) {
            return QJsonDocument::fromJson(reply.body).object().value("data").toObject();
        };
        const QByteArray demo = m_panel->issueToken(DevPanel::DemoEmail).toUtf8();
        const QJsonArray open = data(send("GET", "/v1/public/ticket/list?page=1&size=50", {}, demo))
                                    .value("list").toArray();
        QCOMPARE(open.size(), 2);
        // Without a status filter, tickets of status 4 are left out; the request below has to ask
        // for them by name.
        for (const QJsonValue& ticket : open)
            QVERIFY(ticket.toObject().value("status").toInt() != 4);
        QCOMPARE(data(send("GET", "/v1/public/ticket/list?page=1&size=50&status=4", {}, demo))
                     .value("list").toArray().size(),
                 1);

        const QJsonObject announcements = data(send("GET", "/v1/public/announcement/list?page=1&size=50", {}, demo));
        QCOMPARE(announcements.value("announcements").toArray().size(), 5);
        const QJsonArray popups = data(send("GET", "/v1/public/announcement/list?page=1&size=10&popup=true", {}, demo))
                                      .value("announcements").toArray();
        QCOMPARE(popups.size(), 1);
        const QString content = popups[0].toObject().value("content").toString();
        QVERIFY(content.contains("href=\"https://") && content.contains("href=\"file:"));

        m_panel->addAccount("other@nuvrel.dev", "pw");
        const QByteArray other = m_panel->issueToken("other@nuvrel.dev").toUtf8();
        // A ticket that does exist, so the refusal below comes from its owner being someone else.
        // The answer reads as if there were no such ticket.
        const int demoTicket = open[0].toObject().value("id").toInt();
        const Reply foreign = send("GET", "/v1/public/ticket/detail?id=" + QByteArray::number(demoTicket), {}, other);
        QCOMPARE(QJsonDocument::fromJson(foreign.body).object().value("msg").toString(), "Ticket does not exist");
        // A list is narrowed to its owner rather than refused; only the request without a token
        // gets a 401.
        QVERIFY(data(send("GET", "/v1/public/ticket/list?page=1&size=50", {}, other)).value("list").toArray().isEmpty());
        QCOMPARE(send("GET", "/v1/public/ticket/list?page=1&size=50").status, 401);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file,
// not in a header.
NUVREL_TEST_MAIN(TestDevPanel)
#include "tst_devPanel.moc"
