#pragma once

#include "account/authHandler.h"
#include "apiReply.h"
#include "network/networkError.h"
#include "network/networkHandler.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

// What the store, ticket and announcement handlers share about a panel call:
// the request with the session token, the blocking send (renewing a refused
// token), and the failure texts.
// The window translates the texts by their exact wording.
namespace PanelCall {

inline const QString NotLoggedInText = QStringLiteral("Not logged in");
inline const QString AuthExpiredText = QStringLiteral("Authentication expired, please log in again");
// A change whose connection dropped after it went out: the panel's record
// shows it was not made, or could not be read.
inline const QString ConnectionDroppedText = QStringLiteral("The connection dropped before the server acted");
inline const QString OutcomeUnknownText =
    QStringLiteral("The connection dropped after the request was sent: it may have gone through");
inline const QString MessageMayBeSentText =
    QStringLiteral("The connection dropped after your message was sent: it may have arrived");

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

// What a call brought: the reply's envelope, or the failure; and the text
// to tell when the panel refused the token and no renewal could be had.
struct Result
{
    QJsonObject envelope;
    std::optional<NetworkError> error;
    QString renewalFailure;

    bool answered() const { return !error && renewalFailure.isEmpty(); }
};

// Sends with the session's token, blocking. A refusal of the token (HTTP 401
// or 403, or the panel's words in the reply) renews the session and sends
// the call once more: the panel refused it before acting, so a change still
// takes effect at most once. The user's own changes count as asking again.
inline Result sendRenewing(const QUrl& url, const QByteArray& verb, const QByteArray& body = QByteArray())
{
    AuthHandler* auth = AuthHandler::getInstance();
    QString token = auth->authToken();
    for (int attempt = 0;; ++attempt) {
        Result result;
        bool refused = false;
        try {
            NetworkRequest call = request(url, token);
            if (!body.isEmpty())
                call.body(body);
            result.envelope = send(call, verb);
            const QString msg = API::msgOf(result.envelope);
            refused = msg != API::SuccessMsg && API::looksLikeAuthFailureMessage(msg);
        } catch (const NetworkError& error) {
            result.error = error;
            refused = error.isAuthError();
        }
        if (refused && attempt > 0)
            auth->renewalDidNotHelp(url.path());
        if (!refused || attempt > 0)
            return result;
        if (!auth->recoverFromAuthFailure(token, &result.renewalFailure, url.path()))
            return result;
        token = auth->authToken();
        if (token.isEmpty()) {
            result.renewalFailure = AuthExpiredText;
            return result;
        }
    }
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
