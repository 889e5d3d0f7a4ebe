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

    QString userMessage() const;

    // The text for a failed reply with this status and no message of the
    // panel; the window translates it by its wording.
    static QString statusText(int httpStatus);

private:
    QNetworkReply::NetworkError m_errorCode;
    int m_httpStatusCode;
    std::string m_message; // UTF-8
};
