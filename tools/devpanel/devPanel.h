#pragma once

#include "devHttpServer.h"
#include "devPanelStore.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpSocket>

// The local stand-in for the panel: answers the panel's REST API and the
// version document from state in memory, on 127.0.0.1 only. Tests use it
// in-process; the demo runs it as a program (main.cpp).
//
// Every request is recorded. A fault set for a path answers that path instead
// of its route (status, odd bodies, delays, stalls), for a number of requests
// or until cleared.
class DevPanel : public QObject
{
    Q_OBJECT
public:
    using Handler = DevHttpServer::Handler;

    struct Account
    {
        QString email;
        QString password;
        QJsonObject user; // the user-info record, money in cents
        QJsonArray subscriptions; // the user-subscription records the list route sends
        qint64 freeClaimAfter = 0; // seconds since the epoch: no free plan before then
    };

    static constexpr char DemoEmail[] = "demo@nuvrel.dev";
    static constexpr char DemoPassword[] = "nuvrel-demo";

    explicit DevPanel(QObject* parent = nullptr);

    bool listen(quint16 port = 0);
    // Listens on the port of the panel URL the environment names (127.0.0.1
    // only), else on a free one; then points the environment at this panel.
    bool listenForEnvironment();
    QString baseUrl() const;
    quint16 port() const;
    // Takes no new connections: a request sent now is refused before any
    // byte of it goes out. Connections already taken are answered.
    void stopListening() { m_server.close(); }
    // Gives the port up to a new stand-in: what was asked of this one is
    // still answered, what comes later goes to the successor (see
    // DevHttpServer::retire).
    void retire(Handler successor, std::function<void(std::function<void()>)> holdThere)
    {
        m_server.retire(std::move(successor), std::move(holdThere));
    }
    // Answers a request as if it came in on this stand-in's port.
    DevResponse answer(const DevRequest& request) { return m_server.answerRequest(request); }
    // Holds an answer on this stand-in, until releaseHeldAnswers().
    void holdAnswer(std::function<void()> send) { m_server.hold(std::move(send)); }
    // Whether a connection is still open.
    bool serving() const { return !m_server.findChildren<QTcpSocket*>().isEmpty(); }

    // Replaces the route of a method and path.
    void route(const QByteArray& method, const QString& path, Handler handler);

    void injectFault(const QString& path, const DevResponse& response, int times = -1);
    // Sends the route's own answer to a path this much later.
    void delayAnswers(const QString& path, int delayMs, int times = -1);
    // Holds the route's own answer to a path until releaseHeldAnswers().
    void holdAnswers(const QString& path, int times = -1);
    // The route of a path acts (an order is placed, a reply kept), then the
    // connection closes without its answer. A fault with dropConnection
    // instead closes it after reading the request, the route left alone.
    void dropAfterActing(const QString& path, int times = -1);
    // The route acts, then its answer is lost on the way: `lost` goes out in
    // its place (a front's 502 page, say), or, when `lost` has no body and
    // a cutAt, the route's own answer cut there.
    void loseAnswerAfterActing(const QString& path, const DevResponse& lost, int times = -1);
    // The route of a path does not act yet: the request waits unanswered
    // (a slow front) until actOnWaitingRequests() passes it on, after the
    // window has given up; the answer it then makes goes nowhere. With
    // `dropConnection` the window gives up at once: the connection closes
    // before anything acts.
    void actLater(const QString& path, int times = -1, bool dropConnection = false);
    // Acts on each request waiting so far, in their order: how many.
    int actOnWaitingRequests();
    int waitingRequestCount() const { return int(m_waitingRequests.size()); }
    // The route's answer to a path passes through `reshape` first (a list
    // that lags leaves its newest entry out, say).
    void reshapeAnswers(const QString& path, std::function<DevResponse(const DevResponse&)> reshape,
                        int times = -1);
    // The fault of a path applies only once this many requests to it have
    // had the route's own answer.
    void deferFault(const QString& path, int answers);
    void clearFaults();
    // Sends the answers of faults with DevResponse::held, held until now.
    void releaseHeldAnswers() { m_server.releaseHeld(); }
    // Sends the oldest answer held, so that a test orders the answers; false
    // when none is held.
    bool releaseFirstHeldAnswer() { return m_server.releaseFirstHeld(); }
    // How many answers are held now.
    int heldAnswerCount() const { return m_server.heldCount(); }

    QList<DevRequest> requests() const { return m_requests; }
    QList<DevRequest> requestsTo(const QString& path) const;
    void clearRequests() { m_requests.clear(); }

    // The version document served at /client/version.json; by default one
    // that passes with the stand-in's own /download as update page.
    void setVersionDocument(const QByteArray& body, int status = 200);

    // Accounts and session tokens.
    Account& addAccount(const QString& email, const QString& password);
    Account* account(const QString& email);
    // Tokens carry "exp" in their payload: seconds from now by default, or the
    // exact JSON value set here (a number or a string) for the next tokens.
    // A token whose "exp" has passed is refused.
    void setTokenExpiry(const QJsonValue& exp);
    void setTokenLifetime(qint64 seconds) { m_tokenLifetime = seconds; }
    QString issueToken(const QString& email);
    void revokeToken(const QString& token) { m_tokens.remove(token); }
    // With rotation on, a new token for an account revokes its older ones.
    void setTokenRotation(bool on) { m_tokenRotation = on; }
    // The account whose token the request carries raw in "Authorization".
    Account* authorisedAccount(const DevRequest& request);

    // How a request with an unknown, revoked or expired token is refused.
    enum class AuthRefusal {
        Status401,          // HTTP 401, envelope "Invalid access token"
        InvalidAccessToken, // HTTP 200, "msg" "Invalid access token"
        PleaseSignIn,       // HTTP 200, "msg" "请先登录"
    };
    void setAuthRefusal(AuthRefusal refusal) { m_authRefusal = refusal; }
    DevResponse refuseAuthorisation() const;

    // The shop's catalogue, payment methods, coupons and orders.
    DevStore& store() { return m_store; }
    // A paid order (status 2 or 5) adds its plan time to the buyer's
    // subscriptions, once however often it is marked paid.
    void setOrderStatus(const QString& orderNo, int status);

    // The code last e-mailed for an address and a purpose (1 registration,
    // 2 password reset); empty when none is pending.
    QString verificationCode(const QString& email, int type) const;

    // Subscriptions. A user-subscription record as the panel lists it;
    // expireTime in seconds or milliseconds, below 1 for none.
    static QJsonObject subscriptionRecord(int id, const QString& planName, const QString& token,
                                          qint64 expireTime);
    // Share links the client takes, one per tag (as the fragment), in turn
    // VLESS with Reality, Shadowsocks and Hysteria2.
    static QStringList shareLinks(const QStringList& tags);
    // Lines the client refuses: a vmess and a trojan link.
    static QStringList refusedShareLinks();
    // Served at /api/subscribe?token=<token>: the links one per line, in
    // base64; or a body as it is. An unknown token gets HTTP 404.
    void setSubscriptionContent(const QString& token, const QStringList& links);
    void setSubscriptionBody(const QString& token, const QByteArray& body);
    QByteArray subscriptionBody(const QString& token) const;
    // The demo account's first subscription with that many nodes instead,
    // spread over ten countries, every tenth a VIP one: a big subscription
    // for trying and timing the client.
    void setDemoNodeCount(int count);
    // How long a granted free plan lasts, and the wait before the next claim.
    static constexpr qint64 FreePlanSeconds = 24 * 3600;

    // Support tickets, each the panel's record with its replies in "follow"
    // and its owner in "user_id". Status 1 waits for staff, 2 is answered,
    // 4 is closed. addTicket returns the record, empty for an unknown e-mail.
    QJsonObject addTicket(const QString& email, const QString& title, const QString& description,
                          int status = 1);
    bool addTicketFollow(int ticketId, const QString& from, const QString& content);
    QJsonObject ticket(int ticketId) const { return m_tickets.value(ticketId); }

    // The announcements every user sees, in the panel's order.
    void setAnnouncements(const QJsonArray& announcements) { m_announcements = announcements; }
    static QJsonObject announcement(int id, const QString& title, const QString& content, bool show,
                                    bool pinned, bool popup);

Q_SIGNALS:
    void verificationCodeIssued(const QString& email, int type, const QString& code);

private:
    static constexpr int CodeForRegistration = 1;
    static constexpr int CodeForPasswordReset = 2;

    DevResponse dispatch(const DevRequest& request);
    DevResponse routedAnswer(const DevRequest& request);
    void registerVersionRoutes();
    void registerAccountRoutes();
    void registerStoreRoutes();
    void grantPlanTime(const DevStore::Order& order);
    void registerSubscribeRoutes();
    void registerTicketRoutes();
    void registerAnnouncementRoutes();
    void seedDemoHelpDesk();
    QJsonObject* ownTicket(const DevRequest& request, int ticketId);
    void seedDemo();
    void seedDemoSubscriptions(Account& demo);
    bool hasCode(const QString& email, int type, const QString& code) const;
    Account* referrer(const QString& referCode);

    struct Fault
    {
        DevResponse response;
        int remaining = -1;
        // Only the delay, the hold or the drop is the fault's: the answer is the route's.
        bool routed = false;
        // The route acts, and the fault's response replaces its answer.
        bool replacesAnswer = false;
        // The route acts only when the test says (actLater).
        bool actsLater = false;
        // Requests still answered by the route before the fault applies.
        int deferred = 0;
        std::function<DevResponse(const DevResponse&)> reshape;
    };

    DevHttpServer m_server;
    QMap<QPair<QByteArray, QString>, Handler> m_routes;
    QHash<QString, Fault> m_faults;
    QList<DevRequest> m_requests;
    QList<DevRequest> m_waitingRequests;

    QByteArray m_versionDocument;
    int m_versionStatus = 200;
    bool m_versionDocumentSet = false;

    struct IssuedToken
    {
        QString email;   // lower case
        qint64 expiresAt = 0; // seconds; 0: never
    };

    QMap<QString, Account> m_accounts;   // by e-mail, lower case
    QHash<QString, IssuedToken> m_tokens;
    QJsonValue m_tokenExp = QJsonValue::Undefined;
    qint64 m_tokenLifetime = 7 * 24 * 3600;
    int m_tokenSerial = 0;
    bool m_tokenRotation = false;
    AuthRefusal m_authRefusal = AuthRefusal::Status401;
    QHash<QPair<QString, int>, QString> m_codes; // (e-mail lower case, type) -> code
    DevStore m_store;
    QHash<QString, QByteArray> m_subscriptionBodies; // by token
    int m_subscriptionSerial = 0;

    QMap<int, QJsonObject> m_tickets; // by id
    int m_ticketSerial = 0;
    int m_followSerial = 0;
    QJsonArray m_announcements;
};
