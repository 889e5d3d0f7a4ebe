#pragma once

#include "api.h"
#include "network/failure.h"
#include "session/heldChanges.h"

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
// A change (new ticket, reply, close) goes out once: one new ticket at a
// time, one reply per ticket, one close. A new ticket or a reply lives as a
// held change (HeldChanges): kept on disk for the account until a read of
// the panel shows what came of it, across sign-outs and restarts; meanwhile
// that action is held (a new ticket; a reply to that ticket alone), and
// checkNewTicket() / checkReply() read again, never resend. This handler
// says where each shows (the newest open tickets; the ticket's replies),
// what counts as found (a ticket not listed before, of the subject and the
// text sent, created no earlier than the latest time listed; a reply of the
// user's own not there before, of the text sent; a text as the panel may
// reshape it: line endings, blank ends, HTML escaping), what a read showing
// only such a ticket or reply in other words means (the panel's reshaping or
// one sent from elsewhere: it is not the one sent, so it is not found, and
// the change is held only as long as the panel may still act on the
// request; the page is told what showed) and what each ending tells the page.
// What the user typed is kept with the record, so a change held across a
// sign-out or a start comes back with its text; one that ends as not made
// while where its action is offered is not shown (setShown) stays, marked
// so, until that place has been shown: from then until the user leaves it,
// the page names it there, and its record is gone.
//
// A close whose answer is lost is settled by one read of the ticket's
// status; when that fails too its outcome is said to be unknown and nothing
// is held, as closing a closed ticket again changes nothing.
class TicketHandler : public QObject, private HeldChanges::Handler
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int ticketCount READ ticketCount NOTIFY ticketsChanged)
    Q_PROPERTY(int totalTickets READ totalTickets NOTIFY ticketsChanged)
    Q_PROPERTY(int currentPage READ currentPage NOTIFY ticketsChanged)
    Q_PROPERTY(int pageSize READ pageSize NOTIFY ticketsChanged)
    // Raised whenever a change starts, is held or settles: bindings that
    // read newTicketChange() or replyChange() follow it.
    Q_PROPERTY(int changeRevision READ changeRevision NOTIFY changeStateChanged)

public:
    // A ticket's state as the panel numbers it; any other number is unknown.
    enum TicketState { TicketUnknown = 0, TicketPending = 1, TicketAnswered = 2, TicketClosed = 4 };
    Q_ENUM(TicketState)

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

    bool isLoading() const { return m_busyCalls > 0 || m_held.busy(); }
    int ticketCount() const { return int(m_tickets.size()); }
    int totalTickets() const { return int(m_total); }
    int currentPage() const { return m_currentPage; }
    int pageSize() const { return m_pageSize; }
    int changeRevision() const { return m_changeRevision; }
    static TicketState ticketState(int status);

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
    // Read the panel again for a new ticket or a reply to the ticket of
    // unknown outcome; never send it again.
    bool checkNewTicket();
    bool checkReply(int ticketId);

    // The new ticket not settled yet, or a reply to the ticket: empty when
    // none, else "state" ("sending", "checking" while the panel is read,
    // "held" while its outcome is not known, "notMade" once a read showed
    // it was not made while its place was not shown), "sentAt"
    // (milliseconds since the epoch), "textKept" and "content" (what the
    // user typed, when its record keeps it) and, for the ticket, "subject"
    // as it was sent.
    QVariantMap newTicketChange() const;
    QVariantMap replyChange(int ticketId) const;
    // Where the user is looking: the place of a new ticket (the page's list
    // or the new-ticket dialog) and the ticket whose detail shows (0 for
    // none). An ending not made that waited for its place is told there
    // once it shows, and goes when it no longer does.
    void setShown(bool newTicketPlace, int detailTicketId);

    // A ticket's "status" is a TicketState.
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
    // A new ticket or a reply made; `found` when a read of the panel showed
    // it after it had been told of unknown outcome (or kept from before).
    void ticketCreated(int ticketId, bool found);
    void followCreated(int ticketId, bool found);
    // A new ticket (ticketId 0) or a reply that was not made, or whose
    // outcome is still not known (the failure says so).
    void changeFailed(int ticketId, const Failure& failure);
    void ticketClosed();
    // The list asked for last could not be had (operationFailed follows).
    void listFailed(const Failure& failure);
    void changeStateChanged();
    void operationFailed(const Failure& failure);

private:
    using Kind = UnsettledChanges::Kind;

    void setLoading(bool loading);
    // isLoadingChanged when the flag the page saw changed.
    void tellLoading();
    bool reportNotLoggedIn();
    // The session changed: calls under way will never answer.
    void dropCalls();
    // Every cached page is stale, and a list on its way was asked for
    // before the change.
    void dropListPages();
    void sendRead(const QUrl& url, std::function<void(const PanelCall::Answer&)> then);
    void bumpChanges();
    void heldChanged();
    QVariantMap changeMap(Kind kind, int ticketId) const;
    bool startChange(Kind kind, int ticketId, const QJsonObject& asked, const QUrl& url, const QJsonObject& body,
                     const QString& typed);
    bool placeShown(const UnsettledChanges::Change& record) const;
    // Not-made endings whose place shows are told; those told whose place
    // no longer shows go.
    void followPlaces();
    std::optional<UnsettledChanges::Change> notMadeAt(Kind kind, int ticketId) const;
    void forgetNotMade(Kind kind, int ticketId);
    void settleClose();
    void closeDone();
    void closeFailed(const Failure& failure);

    // HeldChanges::Handler
    PanelCall::Call readOf(Kind kind, const QJsonObject& asked) const override;
    QJsonObject noteOf(Kind kind, const QJsonObject& asked, const PanelCall::Answer& read) const override;
    HeldChanges::Reading judge(const UnsettledChanges::Change& record, const PanelCall::Answer& read) const override;
    void ended(const HeldChanges::Ending& ending) override;
    bool tellsLater(const HeldChanges::Ending& ending) const override;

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
    int m_changeTimeout = 0;
    int m_changeRevision = 0;
    bool m_toldLoading = false;
    HeldChanges m_held;
    // What setShown() last said.
    bool m_newTicketPlaceShown = false;
    int m_detailShown = 0;
    // Endings not made that were told where they are offered: shown until
    // the user leaves that place (their records are gone).
    std::vector<UnsettledChanges::Change> m_toldNotMade;
    // The ticket whose close is on its way, until it is settled.
    std::optional<int> m_close;
};
