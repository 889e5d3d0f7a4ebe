#pragma once

#include "failure.h"
#include "panelPhrases.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QString>

#include <exception>
#include <string>

// What the answer to a request that changes something tells of the change:
// made, refused by the panel before acting, never sent, or not known. Every
// site that sends a change takes its outcome from this one rule.
enum class ChangeOutcome {
    Done,
    Refused,
    NotSent,
    Unknown,
};

// The one failure of the HTTP layer, handed to the error callbacks of its
// requests. The window is told failure(); message() (the panel's words, the
// status or the platform's words) is for the log, clipped like every panel
// message.
class NetworkError : public std::exception
{
public:
    // From a finished, failed reply; consumes the reply's remaining body.
    explicit NetworkError(QNetworkReply* reply);
    // A failure the request layer finds itself; with a status, the server answered.
    NetworkError(QNetworkReply::NetworkError errorCode, const QString& message, int httpStatusCode,
                 bool changesSomething = false);
    ~NetworkError() override = default;

    const char* what() const noexcept override;

    QNetworkReply::NetworkError errorCode() const { return m_errorCode; }
    int httpStatusCode() const { return m_httpStatusCode; }
    QString message() const;

    bool isConnectionError() const;
    bool isTimeoutError() const;
    // The status is 401 or 403; what the answer refuses is verdict()'s to say.
    bool isAuthError() const;
    bool isServerError() const;
    // The server got the request, or some of it: an answer came, or it went
    // out before the connection failed. Refused connections, unknown hosts
    // and no network never reach it.
    bool reachedServer() const { return m_reachedServer; }
    // A request that changes something reached the server and no answer
    // came that could be read: it may or may not have been acted on.
    bool outcomeUnknown() const { return m_changesSomething && changeOutcome() == ChangeOutcome::Unknown; }
    // What this failure tells of the change the request carried.
    ChangeOutcome changeOutcome() const;
    // The body was the panel's own answer: its envelope, a JSON object
    // whose "msg" is a string (a front's JSON, with a "code" or not, is not).
    bool panelAnswered() const { return m_panelAnswered; }
    // Its answer carried a message of its own, which message() is (blanks
    // or invisible characters alone are none).
    bool hasPanelMessage() const { return m_hasPanelMessage; }
    // That message; empty when the answer carried none.
    QString panelWords() const { return m_hasPanelMessage ? message() : QString(); }
    // What the answer refuses, by the one judge of the panel's words;
    // `signIn`: it answers a sign-in. Only the panel's envelope refuses a
    // sign-in's credentials or a change's session.
    PanelPhrases::Verdict verdict(bool signIn) const;

    // What a successful (2xx) reply's body tells of a change: the panel's
    // envelope says "success" (done) or other words (refused); anything
    // that cannot be read as its envelope, or a "msg" of no words
    // (PanelPhrases::hasWords), leaves the outcome unknown.
    static ChangeOutcome answerOutcome(const QJsonDocument& body);
    // A front's status for a server behind it that failed or did not answer:
    // the panel may have acted.
    static bool isGatewayStatus(int httpStatus);

    // Set on a reply by the request layer: its request changes something
    // (anything but a GET), and some of it went out.
    static constexpr char ChangesSomethingProperty[] = "nuvrelChangesSomething";
    static constexpr char SentProperty[] = "nuvrelSent";
    // Set on a change without a body, whose going out HTTP/1 never reports.
    static constexpr char BodilessProperty[] = "nuvrelBodiless";

    // What the window is told: the session ended, a time-out, no connection,
    // a server fault, the panel's own words, or the bare status.
    Failure failure() const;

    // The log's text for a failed reply with this status and no message of
    // the panel.
    static QString statusText(int httpStatus);

private:
    QNetworkReply::NetworkError m_errorCode;
    int m_httpStatusCode;
    bool m_changesSomething = false;
    bool m_reachedServer = false;
    bool m_panelAnswered = false;
    bool m_hasPanelMessage = false;
    std::string m_message; // UTF-8
};
