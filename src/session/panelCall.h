#pragma once

#include "network/networkError.h"
#include "network/networkHandler.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QObject;

// A call to the panel with the session's token, sent without waiting: its
// answer comes to a continuation bound to a context object. What the handlers
// share about panel calls: the request, the renewal of a refused token, what
// a change's answer tells, and why a call failed.
namespace PanelCall {

// The panel takes the token itself in "Authorization", without a scheme word.
NetworkRequest request(const QUrl& url, const QString& token);

struct Call
{
    QUrl url;
    QByteArray verb = "GET";
    QByteArray body;
    // Past this many bytes the reply is refused unread; the endpoint's own
    // cap applies in any case.
    qint64 maxBodySize = NetworkRequest::DefaultMaxBodySize;
    // The longest the call may take, in milliseconds; 0: the request layer's.
    int timeoutMs = 0;
};

// What a call brought.
struct Answer
{
    // What the answer tells of the call (NetworkError's rule): for a change,
    // whether it was made; a read the panel answered with "success" is Done.
    ChangeOutcome outcome = ChangeOutcome::Unknown;
    // The panel's reply, when one came with a success status.
    QJsonObject envelope;
    std::optional<NetworkError> error;
    // The panel refused the token and no renewal could be had: why.
    Failure renewalFailure;

    bool answered() const { return !error && !renewalFailure.isFailure(); }
    // The panel's message, when it answered.
    QString msg() const;
    // The panel refused the session's token (PanelPhrases::verdict).
    bool refusesSession() const;
    // Why the call failed, for the window: the renewal's failure, the
    // request layer's, the panel's words, or `fallback` when the panel said
    // nothing of its own.
    Failure failure(Failure::Code fallback) const;
};
using Then = std::function<void(const Answer&)>;

// Sends with the session's token. A known refusal of the token (a 401, a 403
// without words, or the panel's words for it, PanelPhrases::verdict) renews
// the session and sends the call once more: the panel refused it before
// acting, so a change still takes effect at most once. A change is refused
// so only in the panel's own envelope: a front's 401 or 403 page after the
// panel acted is an answer lost (ChangeOutcome::Unknown). No other answer,
// in whatever words, sends it again. `then` runs once, unless the context is
// destroyed or the session changes (a sign-in or sign-out) first.
void send(QObject* context, const Call& call, Then then);

} // namespace PanelCall
