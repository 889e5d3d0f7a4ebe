#pragma once

#include <QNetworkReply>
#include <QString>

#include <exception>
#include <string>

// The one failure of the HTTP layer: thrown by the blocking calls and handed
// to the error callbacks of the asynchronous ones. Its userMessage() texts are
// translated by their exact wording in the window, so they must not change.
// The message is clipped like every panel message bound for the window.
class NetworkError : public std::exception
{
public:
    // From a finished, failed reply; consumes the reply's remaining body.
    explicit NetworkError(QNetworkReply* reply);
    // A failure the request layer finds itself; with a status, the server answered.
    NetworkError(QNetworkReply::NetworkError errorCode, const QString& message, int httpStatusCode);
    ~NetworkError() override = default;

    const char* what() const noexcept override;

    QNetworkReply::NetworkError errorCode() const { return m_errorCode; }
    int httpStatusCode() const { return m_httpStatusCode; }
    QString message() const;

    bool isConnectionError() const;
    bool isTimeoutError() const;
    bool isAuthError() const;
    bool isServerError() const;
    // The server got the request, or some of it: an answer came, or it went
    // out before the connection failed. Refused connections, unknown hosts
    // and no network never reach it.
    bool reachedServer() const { return m_reachedServer; }
    // A request that changes something reached the server and no answer
    // came that could be read: it may or may not have been acted on.
    bool outcomeUnknown() const;

    // Set on a reply by the request layer: its request changes something
    // (anything but a GET), and some of it went out.
    static constexpr char ChangesSomethingProperty[] = "nuvrelChangesSomething";
    static constexpr char SentProperty[] = "nuvrelSent";

    QString userMessage() const;

    // The text for a failed reply with this status and no message of the
    // panel; the window translates it by its wording.
    static QString statusText(int httpStatus);

private:
    QNetworkReply::NetworkError m_errorCode;
    int m_httpStatusCode;
    bool m_changesSomething = false;
    bool m_reachedServer = false;
    std::string m_message; // UTF-8
};
