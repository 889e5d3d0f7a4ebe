#pragma once

#include "apiReply.h"
#include "network/networkError.h"
#include "network/networkHandler.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>

// What the store, ticket and announcement handlers share about a panel call:
// the request with the session token, the blocking send, and the failure texts.
// The window translates the texts by their exact wording.
namespace PanelCall {

inline const QString NotLoggedInText = QStringLiteral("Not logged in");
inline const QString AuthExpiredText = QStringLiteral("Authentication expired, please log in again");

// The panel takes the token itself in "Authorization", without a scheme word.
inline NetworkRequest request(const QUrl& url, const QString& token)
{
    NetworkRequest request = NetworkHandler::getDirectInstance()->request();
    request.url(url).header("Authorization", token.toUtf8());
    return request;
}

// Blocking, with the reply's envelope read whatever the verb; throws
// NetworkError.
inline QJsonObject send(const NetworkRequest& request, const QByteArray& verb)
{
    QNetworkReply* reply = request.execute(verb);
    const QJsonObject envelope = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return envelope;
}

// The reply's own text, or the operation's fixed text when it gave none.
inline QString failureText(const QString& msg, const QString& fallback)
{
    return msg.isEmpty() ? fallback : msg;
}

inline QString networkFailureText(const NetworkError& error)
{
    return error.isAuthError() ? AuthExpiredText : error.userMessage();
}

} // namespace PanelCall
