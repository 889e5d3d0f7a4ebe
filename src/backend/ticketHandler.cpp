#include "ticketHandler.h"

#include "account/authHandler.h"
#include "apiEndpoints.h"
#include "session/panelCall.h"
#include "session/session.h"

#include <QDebug>
#include <QDateTime>
#include <QJsonArray>
#include <QUrlQuery>

#include <algorithm>
#include <optional>

namespace {

using Code = Failure::Code;

constexpr int ClosedStatus = API::ClosedTicketStatus;
// How many of the newest open tickets are looked through for one whose
// creation went unanswered: the new one comes first.
constexpr int RecentTickets = 20;
// What a reply of the user says it is from; any other sender is staff.
const QString UserSender = QStringLiteral("User");
constexpr int TextReply = 1;

struct TicketListReply
{
    QString msg;
    int page = 0;
    int size = 0;
    qint64 total = 0;
    std::vector<API::Ticket> list;
};

TicketListReply readTicketList(const QJsonObject& envelope)
{
    using API::Json::read;
    TicketListReply reply;
    reply.msg = API::msgOf(envelope);
    const QJsonObject data = API::Json::at(envelope, "data").toObject();
    read(data, "page", reply.page);
    read(data, "size", reply.size);
    read(data, "total", reply.total);
    read(data, "list", reply.list, API::MaxTickets);
    return reply;
}

QUrl ticketListUrl(int page, int size, int status)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("page"), QString::number(page));
    query.addQueryItem(QStringLiteral("size"), QString::number(size));
    if (status >= 0)
        query.addQueryItem(QStringLiteral("status"), QString::number(status));
    QUrl url(ApiEndpoints::Ticket::List);
    url.setQuery(query);
    return url;
}

QUrl ticketDetailUrl(int ticketId)
{
    QUrl url(ApiEndpoints::Ticket::Detail);
    url.setQuery(QStringLiteral("id=%1").arg(ticketId));
    return url;
}

QByteArray compact(const QJsonObject& body)
{
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QJsonObject dataOf(const PanelCall::Answer& answer)
{
    return answer.envelope.value(QLatin1String("data")).toObject();
}

QVariantMap ticketToMap(const API::Ticket& ticket)
{
    return QVariantMap{
        {QStringLiteral("id"), ticket.id},
        {QStringLiteral("subject"), ticket.title},
        {QStringLiteral("content"), ticket.description},
        {QStringLiteral("status"), ticket.status},
        {QStringLiteral("created_at"), double(ticket.created_at)},
        {QStringLiteral("updated_at"), double(ticket.updated_at)},
    };
}

QVariantMap followToMap(const API::TicketFollow& follow)
{
    return QVariantMap{
        {QStringLiteral("id"), follow.id},
        {QStringLiteral("ticket_id"), follow.ticket_id},
        {QStringLiteral("from"), follow.from},
        {QStringLiteral("type"), follow.type},
        {QStringLiteral("content"), follow.content},
        {QStringLiteral("created_at"), double(follow.created_at)},
        {QStringLiteral("is_admin"), follow.from != UserSender},
    };
}

} // namespace

TicketHandler::TicketHandler(QObject* parent) : QObject(parent)
{
    // Every change of user starts with nothing of the previous one.
    connect(AuthHandler::getInstance(), &AuthHandler::isLoggedInChanged, this,
            &TicketHandler::invalidateCache, Qt::DirectConnection);
    connect(Session::instance(), &Session::epochChanged, this, &TicketHandler::dropCalls,
            Qt::DirectConnection);
}

TicketHandler::~TicketHandler() = default;

TicketHandler* TicketHandler::getInstance()
{
    static TicketHandler instance;
    return &instance;
}

QString TicketHandler::ticketCacheKey(const QString& email, int page, int size, int status)
{
    return email + QStringLiteral(":%1:%2:%3").arg(page).arg(size).arg(status);
}

namespace {

QString kindName(int kind)
{
    static const QString names[] = {QStringLiteral("ticket"), QStringLiteral("reply"), QStringLiteral("close")};
    return names[kind];
}

} // namespace

QString TicketHandler::sendingChange() const
{
    return m_change && m_change->sending ? kindName(int(m_change->kind)) : QString();
}

QString TicketHandler::uncheckedChange() const
{
    return m_change && !m_change->sending ? kindName(int(m_change->kind)) : QString();
}

bool TicketHandler::applyCachedTickets(const QString& key)
{
    const auto entry = m_pageCache.constFind(key);
    if (entry == m_pageCache.constEnd())
        return false;
    // A fresher copy of this very list may still come and show.
    m_shownListRequest = m_listRequestsInFlight.value(key, 0);
    if (m_shownListRequest == 0)
        m_shownListRequest = ++m_listRequestCounter;
    m_tickets = entry->tickets;
    m_currentPage = entry->page;
    m_pageSize = entry->size;
    m_total = entry->total;
    m_lastFetchedAt = entry->fetchedAt;
    emit ticketsChanged();
    return true;
}

// Every call renews a refused token once, as the subscription list and the
// store do; a second refusal is told as it came. The answer never comes once
// the session has changed: dropCalls() lowers the flag then.
void TicketHandler::sendRead(const QUrl& url, std::function<void(const PanelCall::Answer&)> then)
{
    setLoading(true);
    PanelCall::send(this, PanelCall::Call{url}, [this, then = std::move(then)](const PanelCall::Answer& answer) {
        setLoading(false);
        then(answer);
    });
}

bool TicketHandler::fetchTickets(int page, int size, int status)
{
    AuthHandler* auth = AuthHandler::getInstance();
    if (!auth->isLoggedIn())
        return reportNotLoggedIn();
    const QString key = ticketCacheKey(auth->userEmail(), page, size, status);
    // The same list on its way answers, and is again the one to show.
    if (const auto running = m_listRequestsInFlight.constFind(key); running != m_listRequestsInFlight.constEnd()) {
        m_shownListRequest = *running;
        return true;
    }

    const int request = ++m_listRequestCounter;
    const int pages = m_listPagesGeneration;
    m_shownListRequest = request;
    m_listRequestsInFlight.insert(key, request);
    sendRead(ticketListUrl(page, size, status), [this, key, request, pages](const PanelCall::Answer& answer) {
        if (m_listRequestsInFlight.value(key) == request)
            m_listRequestsInFlight.remove(key);
        // Another list was asked for meanwhile (the other filter): this one
        // is no longer on show, so its outcome is nobody's.
        if (request != m_shownListRequest) {
            qDebug().noquote().nospace() << "[TicketHandler] Ticket list dropped: another list was asked for meanwhile";
            return;
        }
        if (answer.outcome != ChangeOutcome::Done) {
            const Failure failure = answer.failure(Code::FetchFailed);
            emit listFailed(failure);
            emit operationFailed(failure);
            return;
        }
        TicketListReply reply = readTicketList(answer.envelope);
        m_tickets = std::move(reply.list);
        m_currentPage = reply.page;
        m_pageSize = reply.size;
        m_total = reply.total;
        m_lastFetchedAt = QDateTime::currentMSecsSinceEpoch();
        // A page asked for before a create or a close is shown, but not kept.
        if (pages == m_listPagesGeneration)
            m_pageCache.insert(key, TicketListCache{m_tickets, m_currentPage, m_pageSize, m_total, m_lastFetchedAt});
        emit ticketsChanged();
    });
    return true;
}

bool TicketHandler::ensureTickets(int page, int size, int status)
{
    AuthHandler* auth = AuthHandler::getInstance();
    if (!auth->isLoggedIn())
        return reportNotLoggedIn();
    if (applyCachedTickets(ticketCacheKey(auth->userEmail(), page, size, status)))
        return true;
    return fetchTickets(page, size, status);
}

bool TicketHandler::fetchTicketDetail(int ticketId)
{
    if (!AuthHandler::getInstance()->isLoggedIn())
        return reportNotLoggedIn();
    sendRead(ticketDetailUrl(ticketId), [this](const PanelCall::Answer& answer) {
        if (answer.outcome != ChangeOutcome::Done) {
            emit operationFailed(answer.failure(Code::FetchFailed));
            return;
        }
        m_detailTicket = API::fromJson<API::Ticket>(dataOf(answer));
        emit ticketDetailFetched();
    });
    return true;
}

// The page of newest open tickets for a new one, the ticket for a reply or
// a close: where the change shows once made.
QUrl TicketHandler::recordUrl() const
{
    return m_change->kind == Kind::NewTicket ? ticketListUrl(1, RecentTickets, -1)
                                             : ticketDetailUrl(m_change->ticketId);
}

// The ids the record holds: of the tickets, or of the ticket's replies.
QSet<int> TicketHandler::idsIn(const QJsonObject& record) const
{
    QSet<int> ids;
    if (m_change->kind == Kind::NewTicket) {
        std::vector<API::Ticket> tickets;
        API::Json::read(record, "list", tickets, API::MaxTickets);
        for (const API::Ticket& ticket : tickets)
            ids.insert(ticket.id);
    } else {
        for (const API::TicketFollow& follow : API::fromJson<API::Ticket>(record).follow)
            ids.insert(follow.id);
    }
    return ids;
}

// Whether the record shows the change made, by identity, never by text (the
// record layer reshapes texts): a ticket, or a reply of the user, whose id
// was not there before; the closed status. The new ticket's id, when one.
std::optional<int> TicketHandler::madeIn(const QJsonObject& record) const
{
    switch (m_change->kind) {
    case Kind::NewTicket: {
        std::vector<API::Ticket> tickets;
        API::Json::read(record, "list", tickets, API::MaxTickets);
        for (const API::Ticket& ticket : tickets) {
            if (!m_change->known.contains(ticket.id))
                return ticket.id;
        }
        return std::nullopt;
    }
    case Kind::Reply:
        for (const API::TicketFollow& follow : API::fromJson<API::Ticket>(record).follow) {
            if (follow.from == UserSender && !m_change->known.contains(follow.id))
                return follow.id;
        }
        return std::nullopt;
    case Kind::Close:
        if (API::fromJson<API::Ticket>(record).status == ClosedStatus)
            return 0;
        return std::nullopt;
    }
    return std::nullopt;
}

// Notes what the panel holds before the change goes out; a change whose
// outcome cannot be settled is not sent. The user's own asking: a renewal
// held back may go again.
bool TicketHandler::startChange(Change change)
{
    if (!AuthHandler::getInstance()->isLoggedIn())
        return reportNotLoggedIn();
    if (m_change)
        return false;
    AuthHandler::getInstance()->allowSilentRenewal();
    m_change = std::move(change);
    // Up from here to the change's end, over the reads around it.
    setLoading(true);
    emit changeStateChanged();
    return true;
}

void TicketHandler::sendChange(const QUrl& url, const QByteArray& verb, const QJsonObject& body)
{
    const auto send = [this, url, verb, body] {
        PanelCall::Call call{url, verb, compact(body)};
        call.timeoutMs = m_changeTimeout;
        PanelCall::send(this, call, [this](const PanelCall::Answer& answer) {
            switch (answer.outcome) {
            case ChangeOutcome::Done:
                changeMade(m_change->kind == Kind::NewTicket
                               ? std::optional<int>(dataOf(answer).value(QLatin1String("id")).toInt())
                               : std::nullopt);
                return;
            case ChangeOutcome::Refused:
                changeFailed(answer.failure(Code::TicketFailed));
                return;
            case ChangeOutcome::NotSent:
                changeFailed(Failure(Code::NotSent));
                return;
            case ChangeOutcome::Unknown:
                settleUnknown();
                return;
            }
        });
    };
    if (m_change->kind == Kind::Close) {
        send();
        return;
    }
    sendRead(recordUrl(), [this, send](const PanelCall::Answer& answer) {
        if (answer.outcome != ChangeOutcome::Done) {
            changeFailed(answer.failure(Code::TicketFailed));
            return;
        }
        m_change->known = idsIn(dataOf(answer));
        send();
    });
}

// The answer was lost: the record says what the panel holds.
void TicketHandler::settleUnknown()
{
    sendRead(recordUrl(), [this](const PanelCall::Answer& answer) {
        if (answer.outcome == ChangeOutcome::Done) {
            const std::optional<int> made = madeIn(dataOf(answer));
            if (made)
                changeMade(made);
            else
                changeFailed(Failure(Code::NotReceived));
            return;
        }
        // Still unknown: held until checked again.
        m_change->sending = false;
        setLoading(false);
        emit changeStateChanged();
        // A message may have arrived; a close may have gone through.
        emit operationFailed(
            Failure(m_change->kind == Kind::Close ? Code::OutcomeUnknown : Code::MessageCheckOutcomeUnknown));
    });
}

bool TicketHandler::checkAgain()
{
    if (!m_change || m_change->sending)
        return false;
    m_change->sending = true;
    setLoading(true);
    emit changeStateChanged();
    settleUnknown();
    return true;
}

void TicketHandler::changeMade(const std::optional<int>& madeId)
{
    const Kind kind = m_change->kind;
    m_change.reset();
    setLoading(false);
    emit changeStateChanged();
    switch (kind) {
    case Kind::NewTicket:
        // The list shown stays until the next fetch.
        dropListPages();
        emit ticketCreated(madeId.value_or(0));
        return;
    case Kind::Reply:
        emit followCreated();
        return;
    case Kind::Close:
        dropListPages();
        emit ticketClosed();
        return;
    }
}

void TicketHandler::changeFailed(const Failure& failure)
{
    m_change.reset();
    setLoading(false);
    emit changeStateChanged();
    emit operationFailed(failure);
}

bool TicketHandler::createTicket(const QString& title, const QString& description)
{
    if (!startChange(Change{Kind::NewTicket}))
        return false;
    sendChange(QUrl(ApiEndpoints::Ticket::Create), "POST",
               QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("description"), description}});
    return true;
}

bool TicketHandler::createFollow(int ticketId, const QString& content)
{
    if (!startChange(Change{Kind::Reply, ticketId}))
        return false;
    sendChange(QUrl(ApiEndpoints::Ticket::Follow), "POST",
               QJsonObject{{QStringLiteral("ticket_id"), ticketId},
                           {QStringLiteral("from"), UserSender},
                           {QStringLiteral("type"), TextReply},
                           {QStringLiteral("content"), content}});
    return true;
}

bool TicketHandler::closeTicket(int ticketId)
{
    if (!startChange(Change{Kind::Close, ticketId}))
        return false;
    sendChange(QUrl(ApiEndpoints::Ticket::Update), "PUT",
               QJsonObject{{QStringLiteral("id"), ticketId}, {QStringLiteral("status"), ClosedStatus}});
    return true;
}

QVariantMap TicketHandler::getTicket(int index) const
{
    if (index < 0 || index >= ticketCount())
        return {};
    return ticketToMap(m_tickets[std::size_t(index)]);
}

QVariantMap TicketHandler::getDetailTicket() const
{
    if (m_detailTicket.id == 0)
        return {};
    QVariantMap map = ticketToMap(m_detailTicket);
    map.insert(QStringLiteral("follow_count"), int(m_detailTicket.follow.size()));
    map.insert(QStringLiteral("older_replies_left_out"), m_detailTicket.olderRepliesLeftOut);
    return map;
}

QVariantList TicketHandler::getFollows() const
{
    QVariantList follows;
    follows.reserve(qsizetype(m_detailTicket.follow.size()));
    for (const API::TicketFollow& follow : m_detailTicket.follow)
        follows.append(followToMap(follow));
    return follows;
}

bool TicketHandler::hasFetchedTickets(int status, int page, int size) const
{
    AuthHandler* auth = AuthHandler::getInstance();
    if (!auth->isLoggedIn())
        return false;
    return m_pageCache.contains(ticketCacheKey(auth->userEmail(), page, size, status));
}

void TicketHandler::dropListPages()
{
    ++m_listPagesGeneration;
    m_pageCache.clear();
    m_lastFetchedAt = 0;
    m_listRequestsInFlight.clear();
}

void TicketHandler::invalidateCache()
{
    m_listRequestsInFlight.clear();
    if (m_tickets.empty() && m_pageCache.isEmpty() && m_lastFetchedAt == 0 && m_detailTicket.id == 0)
        return;
    m_tickets.clear();
    m_pageCache.clear();
    m_detailTicket = API::Ticket();
    m_currentPage = 1;
    m_total = 0;
    m_lastFetchedAt = 0;
    emit ticketsChanged();
}

void TicketHandler::dropCalls()
{
    m_listRequestsInFlight.clear();
    const bool hadChange = m_change.has_value();
    m_change.reset();
    if (m_busyCalls > 0) {
        m_busyCalls = 0;
        emit isLoadingChanged();
    }
    if (hadChange)
        emit changeStateChanged();
}

void TicketHandler::setLoading(bool loading)
{
    const bool wasLoading = isLoading();
    m_busyCalls = std::max(0, m_busyCalls + (loading ? 1 : -1));
    if (isLoading() != wasLoading)
        emit isLoadingChanged();
}

bool TicketHandler::reportNotLoggedIn()
{
    emit operationFailed(Failure(Code::AuthRequired));
    return false;
}
