#pragma once

#include "api.h"
#include "network/failure.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace PanelCall {
struct Answer;
}

// The help desk: the signed-in user's support tickets page by page, one
// ticket with its replies, and opening, answering and closing tickets.
// Published to QML as `ticket`.
//
// Every call is sent without waiting; its outcome comes as a signal. List
// pages fetched are kept per user, page, size and status until the next
// change of user, create or close. The list shown is the one asked for last:
// a list call made while another list is on its way fetches its own, and the
// older reply then sets neither the list nor a failure; a call for the list
// already on its way leaves the answer to that one.
//
// A change (new ticket, reply, close) goes out once at a time. When its
// answer is lost, the panel's record settles it by identity: a ticket or a
// user's reply whose id was not there before, or the closed status. While
// that record cannot be read either, the change stays unchecked: nothing
// repeats it, and checkAgain() reads the record once more.
class TicketHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int ticketCount READ ticketCount NOTIFY ticketsChanged)
    Q_PROPERTY(int totalTickets READ totalTickets NOTIFY ticketsChanged)
    Q_PROPERTY(int currentPage READ currentPage NOTIFY ticketsChanged)
    Q_PROPERTY(int pageSize READ pageSize NOTIFY ticketsChanged)
    // "ticket", "reply" or "close" while such a change is on its way.
    Q_PROPERTY(QString sendingChange READ sendingChange NOTIFY changeStateChanged)
    // The same, for a change whose outcome is not known yet.
    Q_PROPERTY(QString uncheckedChange READ uncheckedChange NOTIFY changeStateChanged)
    // The ticket a reply or close is for.
    Q_PROPERTY(int changeTicketId READ changeTicketId NOTIFY changeStateChanged)

public:
    // One list page as the panel gave it.
    struct TicketListCache
    {
        std::vector<API::Ticket> tickets;
        int page = 1;
        int size = 10;
        qint64 total = 0;
        qint64 fetchedAt = 0; // milliseconds since the epoch
    };

    explicit TicketHandler(QObject* parent = nullptr);
    ~TicketHandler() override;

    static TicketHandler* getInstance();

    bool isLoading() const { return m_busyCalls > 0; }
    int ticketCount() const { return int(m_tickets.size()); }
    int totalTickets() const { return int(m_total); }
    int currentPage() const { return m_currentPage; }
    int pageSize() const { return m_pageSize; }
    QString sendingChange() const;
    QString uncheckedChange() const;
    int changeTicketId() const { return m_change ? m_change->ticketId : 0; }

    std::vector<API::Ticket> tickets() const { return m_tickets; }

    static QString ticketCacheKey(const QString& email, int page, int size, int status);
    // Shows the cached page under key; false when there is none. A list
    // still on its way for another key no longer sets what is shown.
    bool applyCachedTickets(const QString& key);

    // The longest a change may take, in milliseconds; 0 for the request
    // layer's own limit.
    void setChangeTimeout(int milliseconds) { m_changeTimeout = milliseconds; }

public Q_SLOTS:
    // Each returns whether the call was taken (signed in; for a change, none
    // other on its way or unchecked); what came of it is told by a signal.
    // A status below 0 asks for every ticket that is not closed.
    bool fetchTickets(int page = 1, int size = 10, int status = -1);
    // The cached page when there is one, else a fetch.
    bool ensureTickets(int page = 1, int size = 10, int status = -1);
    bool fetchTicketDetail(int ticketId);
    bool createTicket(const QString& title, const QString& description);
    bool createFollow(int ticketId, const QString& content);
    bool closeTicket(int ticketId);
    // Reads the record of the unchecked change again; never sends it again.
    bool checkAgain();

    QVariantMap getTicket(int index) const;
    QVariantMap getDetailTicket() const;
    QVariantList getFollows() const;
    // Takes the status first, unlike the fetches.
    bool hasFetchedTickets(int status = -1, int page = 1, int size = 10) const;
    void invalidateCache();

Q_SIGNALS:
    void isLoadingChanged();
    void ticketsChanged();
    void ticketDetailFetched();
    void ticketCreated(int ticketId);
    void followCreated();
    void ticketClosed();
    // The list asked for last could not be had (operationFailed follows).
    void listFailed(const Failure& failure);
    void changeStateChanged();
    void operationFailed(const Failure& failure);

private:
    enum class Kind { NewTicket, Reply, Close };
    // A change on its way, or whose outcome is still to be checked: what it
    // is, and what the panel held before it went out.
    struct Change
    {
        Kind kind = Kind::NewTicket;
        int ticketId = 0;
        QSet<int> known;
        bool sending = true;
    };

    void setLoading(bool loading);
    bool reportNotLoggedIn();
    // The session changed: calls under way will never answer.
    void dropCalls();
    // Every cached page is stale, and a list on its way was asked for
    // before the change.
    void dropListPages();
    void sendRead(const QUrl& url, std::function<void(const PanelCall::Answer&)> then);
    bool startChange(Change change);
    void sendChange(const QUrl& url, const QByteArray& verb, const QJsonObject& body);
    void settleUnknown();
    void changeMade(const std::optional<int>& madeId);
    void changeFailed(const Failure& failure);
    QUrl recordUrl() const;
    QSet<int> idsIn(const QJsonObject& record) const;
    std::optional<int> madeIn(const QJsonObject& record) const;

    int m_busyCalls = 0;
    int m_changeTimeout = 0;
    std::vector<API::Ticket> m_tickets;
    QHash<QString, TicketListCache> m_pageCache;
    API::Ticket m_detailTicket;
    int m_currentPage = 1;
    int m_pageSize = 10;
    qint64 m_total = 0;
    qint64 m_lastFetchedAt = 0;
    // List requests are numbered; only the reply of m_shownListRequest may
    // set the list. The ones on its way, by cache key.
    int m_listRequestCounter = 0;
    int m_shownListRequest = 0;
    QHash<QString, int> m_listRequestsInFlight;
    // Bumped by every create and close.
    int m_listPagesGeneration = 0;
    std::optional<Change> m_change;
};
