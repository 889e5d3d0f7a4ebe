/*
 * Sends a panel call with the session's token and passes the reply or error to the caller's
 * continuation as an Answer. Both callbacks of sendAttempt end in settle, which delivers the
 * answer, drops it, or has the session renew the token and sends a second and last time. The
 * shared Attempt keeps the call, continuation and starting epoch alive across these asynchronous
 * steps.
 */
#include "panelCall.h"

#include "apiReply.h"
#include "session/session.h"

#include <QJsonDocument>
#include <QPointer>

#include <memory>

namespace PanelCall {

NetworkRequest request(const QUrl& url, const QString& token)
{
    NetworkRequest request = NetworkHandler::getDirectInstance()->request();
    request.url(url).header("Authorization", token.toUtf8());
    return request;
}

QString Answer::msg() const
{
    return API::msgOf(envelope);
}

Failure Answer::failure(Failure::Code fallback) const
{
    // The renewal's failure comes first: such an answer may still hold the refused call's error,
    // which would hide why the renewal failed.
    if (renewalFailure.isFailure())
        return renewalFailure;
    if (error)
        return error->failure();
    if (refusesSession())
        return Failure(Failure::Code::AuthExpired);
    // A message without words, or the plain success message, explains no failure, so the fallback
    // stands in.
    const QString message = msg();
    return !PanelPhrases::hasWords(message) || message == API::SuccessMsg ? Failure(fallback)
                                                                          : Failure::fromPanel(message);
}

bool Answer::refusesSession() const
{
    using PanelPhrases::Verdict;
    if (error)
        return error->verdict(false) == Verdict::Session;
    // Without an error the reply came with a success status, so 200 is passed beside the message.
    return PanelPhrases::verdict(200, msg(), false) == Verdict::Session;
}

namespace {

struct Attempt
{
    QPointer<QObject> context;
    // Tells a context since destroyed from one never given: the QPointer is null in both cases.
    bool hadContext = false;
    Call call;
    Then then;
    quint64 epoch = 0;
};

void sendAttempt(const std::shared_ptr<Attempt>& attempt, const QString& token, bool renewed);

bool stillWanted(const Attempt& attempt)
{
    return (!attempt.hadContext || attempt.context) && attempt.epoch == Session::instance()->epoch();
}

void settle(const std::shared_ptr<Attempt>& attempt, const QString& token, bool renewed, Answer answer)
{
    if (!stillWanted(*attempt))
        return;
    Session* session = Session::instance();
    if (!answer.refusesSession()) {
        attempt->then(answer);
        return;
    }
    const QString path = attempt->call.url.path();
    // Already the second try: renewing again could loop without end, so the refusal is delivered
    // as it is.
    if (renewed) {
        session->renewalDidNotHelp(path);
        attempt->then(answer);
        return;
    }
    session->renew(token, path, attempt->context, [attempt, answer](const Session::Renewal& renewal) mutable {
        if (!stillWanted(*attempt))
            return;
        // Renewal carries no token, so a fresh one must be in the session by now; renewToken keeps
        // the epoch, which lets the retry pass stillWanted.
        const QString fresh = Session::instance()->token();
        if (!renewal.renewed || fresh.isEmpty()) {
            answer.outcome = ChangeOutcome::Refused;
            answer.renewalFailure =
                renewal.failure.isFailure() ? renewal.failure : Failure(Failure::Code::AuthExpired);
            attempt->then(answer);
            return;
        }
        sendAttempt(attempt, fresh, true);
    });
}

void sendAttempt(const std::shared_ptr<Attempt>& attempt, const QString& token, bool renewed)
{
    NetworkRequest call = request(attempt->call.url, token);
    call.maxBodySize(attempt->call.maxBodySize);
    if (attempt->call.timeoutMs > 0)
        call.timeout(attempt->call.timeoutMs);
    if (!attempt->call.body.isEmpty())
        call.body(attempt->call.body);
    // Without a context the session object, which lives until the program exits, receives the
    // callbacks.
    QObject* receiver = attempt->context ? attempt->context.data() : Session::instance();
    call.jsonAsync(
        attempt->call.verb, receiver,
        [attempt, token, renewed](const QJsonDocument& document) {
            Answer answer;
            answer.outcome = NetworkError::answerOutcome(document);
            answer.envelope = document.object();
            settle(attempt, token, renewed, std::move(answer));
        },
        [attempt, token, renewed](const NetworkError& error) {
            Answer answer;
            answer.outcome = error.changeOutcome();
            answer.error = error;
            settle(attempt, token, renewed, std::move(answer));
        });
}

} // namespace

void send(QObject* context, const Call& call, Then then)
{
    auto attempt = std::make_shared<Attempt>();
    attempt->context = context;
    attempt->hadContext = context != nullptr;
    attempt->call = call;
    attempt->then = std::move(then);
    attempt->epoch = Session::instance()->epoch();
    sendAttempt(attempt, Session::instance()->token(), false);
}

} // namespace PanelCall
