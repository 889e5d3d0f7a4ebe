#pragma once

#include "network/failure.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <vector>

class DevPanel;
struct DevResponse;

// The in-process panel stand-in as QML tests drive it, published as
// "panel": it listens on the port the test's environment names, so the real
// handlers reach it. reset() brings back a fresh stand-in (the demo account
// and its data) on the same port.
class PanelHandle : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString baseUrl READ baseUrl CONSTANT)
    Q_PROPERTY(QString demoEmail READ demoEmail CONSTANT)
    Q_PROPERTY(QString demoPassword READ demoPassword CONSTANT)

public:
    explicit PanelHandle(QObject* parent = nullptr);
    ~PanelHandle() override;

    bool start();
    DevPanel& devPanel() { return *m_panel; }

    QString baseUrl() const;
    QString demoEmail() const;
    QString demoPassword() const;

    // A fresh stand-in, and no change held from before it (the records of
    // changes whose outcome is not known go to a folder of their own).
    Q_INVOKABLE void reset();
    // Moves the clock of those records this much ahead of the system's.
    Q_INVOKABLE void advanceHeldClock(double milliseconds);
    // Puts this text where an account's records are kept (read at its next
    // sign-in): a file cut short, say.
    Q_INVOKABLE bool writeHeldRecords(const QString& email, const QString& text);
    // What is kept there now (empty when nothing is): to rewrite a record as
    // an earlier version wrote it, say.
    Q_INVOKABLE QString readHeldRecords(const QString& email) const;

    // The version document at /client/version.json, as text.
    Q_INVOKABLE void setVersionDocument(const QString& body, int status = 200);

    // Answers a path with this instead of its route, for "times" requests
    // (all when missing). Keys: status (200), body (text, or an object or
    // array sent as JSON), contentType, delayMs, stall, drop, cutAt (send
    // that many bytes of the announced body, then close), times, after (the
    // route answers that many requests first). With
    // delayMs alone (and times), the route's own answer comes that late;
    // with held alone, once releaseHeldAnswers() is called.
    Q_INVOKABLE void injectFault(const QString& path, const QVariantMap& response);
    // An image costly past its size at that path (a progressive JPEG that
    // repeats its last scan), until the faults are cleared: its decode is
    // stopped at its limit.
    Q_INVOKABLE void serveCostlyImage(const QString& path);
    // The route of a path acts, then the connection closes without its answer.
    Q_INVOKABLE void dropAfterActing(const QString& path, int times = -1);
    // The route of a path acts, then `lost` (keys as for injectFault) goes
    // out in place of its answer: a front's page, or with cutAt and no body
    // the route's own answer cut there.
    Q_INVOKABLE void loseAnswerAfterActing(const QString& path, const QVariantMap& lost);
    // The route of a path does not act yet: the request waits (a slow
    // front), or with drop the connection closes at once, until
    // actOnWaitingRequests() passes it on. Keys: times, drop.
    Q_INVOKABLE void actLater(const QString& path, const QVariantMap& options);
    Q_INVOKABLE int actOnWaitingRequests();
    Q_INVOKABLE int waitingRequestCount() const;
    // A list that lags: the route's answers to a path leave the newest entry
    // of "data"."list" out. Keys: times, after, held.
    Q_INVOKABLE void lagList(const QString& path, const QVariantMap& options);
    Q_INVOKABLE void clearFaults();
    Q_INVOKABLE void releaseHeldAnswers();
    // The oldest held answer alone (false when none), and how many are held.
    Q_INVOKABLE bool releaseFirstHeldAnswer();
    Q_INVOKABLE int heldAnswerCount() const;
    // Requests to a path whose reply the program's network has taken in
    // (their callbacks have run), from the request log.
    Q_INVOKABLE int handledRequests(const QString& path) const;
    // Requests to a path gone out and not yet handled.
    Q_INVOKABLE int requestsInFlight(const QString& path) const;
    // A request of the harness's own through the program's network, waited
    // for: what the program sent before has reached the stand-in by then.
    Q_INVOKABLE bool passAMoment() const;

    // Requests received for a path: maps of method, path, query, body and
    // authorization.
    Q_INVOKABLE QVariantList requests(const QString& path) const;
    Q_INVOKABLE int requestCount(const QString& path) const;
    Q_INVOKABLE void clearRequests();

    // The codes the stand-in would have e-mailed; empty when none pending.
    Q_INVOKABLE QString registrationCode(const QString& email) const;
    Q_INVOKABLE QString resetCode(const QString& email) const;

    Q_INVOKABLE void addAccount(const QString& email, const QString& password);
    // A failure in the panel's own words, for a test to hand to a page.
    Q_INVOKABLE Failure panelFailure(const QString& words) const { return Failure::fromPanel(words); }
    Q_INVOKABLE void setTokenLifetime(double seconds);

    // Announcements every user sees, in this order. Each map needs "id";
    // title and content default to empty, show to true, pinned and popup to
    // false.
    Q_INVOKABLE void setAnnouncements(const QVariantList& announcements);

    // A support ticket of that account (status 1 waiting, 2 answered, 4
    // closed) and a reply to it; the ticket's record, empty for an unknown
    // account.
    Q_INVOKABLE QVariantMap addTicket(const QString& email, const QString& title,
                                      const QString& description, int status = 1);
    Q_INVOKABLE bool addTicketReply(int ticketId, const QString& from, const QString& content);

    // Marks an order paid (2 or 5), closed (3) or failed (4).
    Q_INVOKABLE void setOrderStatus(const QString& orderNo, int status);
    // How many orders the stand-in holds.
    Q_INVOKABLE int orderCount() const;
    // A plan's price from now on, in cents; orders placed keep theirs.
    Q_INVOKABLE void setUnitPrice(int planId, double cents);

private:
    QString heldRecordsPath(const QString& email) const;
    static DevResponse responseOf(const QVariantMap& response);
    std::unique_ptr<DevPanel> m_panel;
    std::vector<std::unique_ptr<DevPanel>> m_retired;
    std::unique_ptr<QTemporaryDir> m_records;
    qint64 m_heldClockOffset = 0;
    quint16 m_port = 0;
};
