#pragma once

#include "devHttpServer.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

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

    // Replaces the route of a method and path.
    void route(const QByteArray& method, const QString& path, Handler handler);

    void injectFault(const QString& path, const DevResponse& response, int times = -1);
    void clearFaults();

    QList<DevRequest> requests() const { return m_requests; }
    QList<DevRequest> requestsTo(const QString& path) const;
    void clearRequests() { m_requests.clear(); }

    // The version document served at /client/version.json.
    void setVersionDocument(const QByteArray& body, int status = 200);

    // Accounts and session tokens.
    Account& addAccount(const QString& email, const QString& password);
    Account* account(const QString& email);
    // Tokens carry "exp" in their payload: seconds from now by default, or the
    // exact JSON value set here (a number or a string) for the next tokens.
    void setTokenExpiry(const QJsonValue& exp);
    void setTokenLifetime(qint64 seconds) { m_tokenLifetime = seconds; }
    QString issueToken(const QString& email);
    void revokeToken(const QString& token) { m_tokens.remove(token); }
    // The account whose token the request carries raw in "Authorization".
    Account* authorisedAccount(const DevRequest& request);

private:
    DevResponse dispatch(const DevRequest& request);
    void registerVersionRoutes();
    void registerAccountRoutes();
    void seedDemo();

    struct Fault
    {
        DevResponse response;
        int remaining = -1;
    };

    DevHttpServer m_server;
    QMap<QPair<QByteArray, QString>, Handler> m_routes;
    QHash<QString, Fault> m_faults;
    QList<DevRequest> m_requests;

    QByteArray m_versionDocument;
    int m_versionStatus = 200;

    QMap<QString, Account> m_accounts;   // by e-mail, lower case
    QHash<QString, QString> m_tokens;    // token -> e-mail
    QJsonValue m_tokenExp = QJsonValue::Undefined;
    qint64 m_tokenLifetime = 7 * 24 * 3600;
    int m_tokenSerial = 0;
};
