#include "networkError.h"

#include "apiReply.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The server's "msg" when the body is an object carrying a non-empty string
// there. Any other body (an HTML error page, JSON without a message, which
// may hold a fresh session token, a reply cut short) is never shown nor
// logged: an error status is named by a fixed text, anything else by the
// platform's description.
QString panelMessageOf(const QJsonDocument& body)
{
    return body.object().value(QLatin1String("msg")).toString();
}

// The panel's own envelope: a JSON object whose "msg" is a string, empty or
// not. A front in its way answers with a page, or with JSON of its own
// ({"message": "Forbidden"}, {"code": 403, "message": "Forbidden"}): a
// "code" alone is a gateway's as often as the panel's.
bool isPanelEnvelope(const QJsonDocument& body)
{
    return body.isObject() && body.object().value(QLatin1String("msg")).isString();
}

QString messageFromBody(const QString& msg, int httpStatus, const QString& platformText)
{
    if (!msg.isEmpty())
        return msg;
    if (httpStatus >= 400)
        return NetworkError::statusText(httpStatus);
    return platformText;
}

// The platform's description names the address, whose path or query may
// carry a token (a subscription's, a session's): only its scheme, host and
// port are kept.
QString withoutAddresses(QString text, const QNetworkReply* reply)
{
    for (const QUrl& url : {reply->url(), reply->request().url()}) {
        if (url.isEmpty())
            continue;
        const QString origin = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery
                                            | QUrl::RemoveFragment)
                                   .toString();
        for (const QString& form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
            text.replace(form, origin);
    }
    return text;
}

} // namespace

NetworkError::NetworkError(QNetworkReply* reply)
    : m_errorCode(reply->error()),
      m_httpStatusCode(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()),
      m_changesSomething(reply->property(ChangesSomethingProperty).toBool())
{
    // A body that would not be sent twice: the connection closed after the
    // request went out, before any answer. A connection the server closed
    // was made, and the request goes out as soon as it is (a request without
    // a body is never reported as sent on HTTP/1).
    // A change without a body that timed out may have gone out unreported.
    const bool resendRefused = m_errorCode == QNetworkReply::ContentReSendError;
    m_reachedServer = m_httpStatusCode > 0 || resendRefused || m_errorCode == QNetworkReply::RemoteHostClosedError
        || reply->property(SentProperty).toBool()
        || (m_changesSomething && reply->property(BodilessProperty).toBool() && isTimeoutError());
    // An aborted reply (transfer timeout) is closed and has nothing to read.
    const QByteArray body = reply->isReadable() ? reply->readAll() : QByteArray();
    const QString platformText = resendRefused ? QStringLiteral("Connection closed")
                                               : withoutAddresses(reply->errorString(), reply);
    const QJsonDocument document = QJsonDocument::fromJson(body);
    m_panelAnswered = isPanelEnvelope(document);
    // A message of blanks or invisible characters alone says nothing.
    QString msg = panelMessageOf(document);
    if (!PanelPhrases::hasWords(msg))
        msg.clear();
    m_hasPanelMessage = !msg.isEmpty();
    m_message = API::clippedMessage(messageFromBody(msg, m_httpStatusCode, platformText)).toStdString();
}

NetworkError::NetworkError(QNetworkReply::NetworkError errorCode, const QString& message,
                           int httpStatusCode, bool changesSomething)
    : m_errorCode(errorCode),
      m_httpStatusCode(httpStatusCode),
      m_changesSomething(changesSomething),
      m_reachedServer(httpStatusCode > 0),
      m_message(API::clippedMessage(message).toStdString())
{
}

QString NetworkError::statusText(int httpStatus)
{
    return QStringLiteral("The server answered with an error (HTTP %1)").arg(httpStatus);
}

const char* NetworkError::what() const noexcept
{
    return m_message.c_str();
}

QString NetworkError::message() const
{
    return QString::fromStdString(m_message);
}

bool NetworkError::isConnectionError() const
{
    switch (m_errorCode) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

bool NetworkError::isTimeoutError() const
{
    // The transfer timeout aborts a reply, which reports it as cancelled.
    return m_errorCode == QNetworkReply::TimeoutError
        || m_errorCode == QNetworkReply::OperationCanceledError;
}

bool NetworkError::isAuthError() const
{
    return m_httpStatusCode == 401 || m_httpStatusCode == 403;
}

PanelPhrases::Verdict NetworkError::verdict(bool signIn) const
{
    // A change answered by anything but the panel's envelope (a front's 401
    // or 403 page) is an answer lost, not the session's refusal: renewed and
    // sent again, a change the panel acted on would be made twice. A read
    // sent again makes nothing twice.
    if (!signIn && m_changesSomething && !m_panelAnswered)
        return PanelPhrases::Verdict::Neither;
    return PanelPhrases::verdict(m_httpStatusCode, panelWords(), signIn, m_panelAnswered);
}

bool NetworkError::isGatewayStatus(int httpStatus)
{
    // 502-504, and the 52x and 530 some fronts answer with for their origin.
    return (httpStatus >= 502 && httpStatus <= 504) || (httpStatus >= 520 && httpStatus <= 527) || httpStatus == 530;
}

ChangeOutcome NetworkError::changeOutcome() const
{
    if (!m_reachedServer)
        return ChangeOutcome::NotSent;
    if (isGatewayStatus(m_httpStatusCode))
        return ChangeOutcome::Unknown;
    // Only the panel's own readable answer refuses, its 401 or 403 among
    // them (it checks the session before it acts on anything): a front's
    // page or JSON of its own, whatever the status, a body cut short or a
    // failure after a success status tell nothing.
    if (m_httpStatusCode >= 400 && m_panelAnswered)
        return ChangeOutcome::Refused;
    return ChangeOutcome::Unknown;
}

ChangeOutcome NetworkError::answerOutcome(const QJsonDocument& document)
{
    // Blanks or invisible characters alone are no words: they tell nothing.
    const QJsonValue msg = document.object().value(QLatin1String("msg"));
    if (!document.isObject() || !msg.isString() || !PanelPhrases::hasWords(msg.toString()))
        return ChangeOutcome::Unknown;
    return msg.toString() == API::SuccessMsg ? ChangeOutcome::Done : ChangeOutcome::Refused;
}

bool NetworkError::isServerError() const
{
    return m_httpStatusCode >= 500 && m_httpStatusCode <= 599;
}

Failure NetworkError::failure() const
{
    using Code = Failure::Code;
    // The session's refusal comes first: it stays one even when the
    // platform adds a content error code to it.
    if (verdict(false) == PanelPhrases::Verdict::Session)
        return Failure(Code::AuthExpired);
    if (isTimeoutError())
        return Failure(Code::Timeout);
    if (isConnectionError())
        return Failure(Code::Unreachable);
    if (isServerError())
        return Failure(Code::ServerError);
    if (m_hasPanelMessage)
        return Failure::fromPanel(message());
    if (m_httpStatusCode >= 400)
        return Failure(Code::HttpStatus, {QString::number(m_httpStatusCode)});
    // The platform's own words (a redirect refused, a reply past its cap, a
    // secure channel that failed) are for the log.
    return Failure(m_reachedServer ? Code::ServerError : Code::Unreachable);
}
