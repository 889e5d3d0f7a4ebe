#pragma once

#include "api.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

// The help desk: the signed-in user's support tickets page by page, one
// ticket with its replies, and opening, answering and closing tickets.
// Published to QML as `ticket`.
//
// Every call blocks in a nested event loop and has emitted its outcome signal
// by the time it returns. List pages fetched are kept per user, page, size and
// status until the next change of user, create or close. The list shown is
// the one asked for last: a list call made while another list is on its way
// fetches its own, and the older reply then sets neither the list nor a
// failure; a call for the list already on its way waits for nothing and
// leaves the answer to that one.
class TicketHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int ticketCount READ ticketCount NOTIFY ticketsChanged)
    Q_PROPERTY(int totalTickets READ totalTickets NOTIFY ticketsChanged)
    Q_PROPERTY(int currentPage READ currentPage NOTIFY ticketsChanged)
    Q_PROPERTY(int pageSize READ pageSize NOTIFY ticketsChanged)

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

    std::vector<API::Ticket> tickets() const { return m_tickets; }

    static QString ticketCacheKey(const QString& email, int page, int size, int status);
    // Shows the cached page under key; false when there is none. A list
    // still on its way for another key no longer sets what is shown.
    bool applyCachedTickets(const QString& key);

public Q_SLOTS:
    // A status below 0 asks for every ticket that is not closed.
    bool fetchTickets(int page = 1, int size = 10, int status = -1);
    // The cached page when there is one, else a fetch.
    bool ensureTickets(int page = 1, int size = 10, int status = -1);
    bool fetchTicketDetail(int ticketId);
    bool createTicket(const QString& title, const QString& description);
    bool createFollow(int ticketId, const QString& content);
    bool closeTicket(int ticketId);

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
    void operationFailed(const QString& error);

private:
    // What one call brought: the reply's envelope, or the text its failure
    // is told with; whether the panel refused the token (by status or in
    // words); and whether a change went out without an answer.
    struct Reply
    {
        std::optional<QJsonObject> envelope;
        QString failure;
        bool refused = false;
        bool outcomeUnknown = false;
    };

    // Counts the calls under way: nested calls each raise and lower it once.
    void setLoading(bool loading);
    bool reportNotLoggedIn();
    // Every cached page is stale, and a list on its way was asked for
    // before the change.
    void dropListPages();
    Reply sendRenewing(const QUrl& url, const QByteArray& verb, const QJsonObject& body);
    Reply readRenewing(const QUrl& url);
    // The envelope of a "success", with the loading flag still set for the
    // caller to clear before its own signal; nothing once a failure has been
    // reported.
    std::optional<QJsonObject> settle(const Reply& reply, const QString& fallback);
    // The blocking frame of the calls that change something: raises the
    // loading flag, which the caller lowers.
    Reply sendChange(const QUrl& url, const QByteArray& verb, const QJsonObject& body);
    bool madeDespiteDrop(const QUrl& record, const std::function<bool(const QJsonObject&)>& made,
                         const QString& unknownText);

    int m_busyCalls = 0;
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
};
