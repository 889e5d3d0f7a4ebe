#include "ticketHandler.h"

#include "account/authHandler.h"
#include "apiEndpoints.h"
#include "backend/panelCall.h"

#include <QDebug>
#include <QDateTime>
#include <QJsonArray>
#include <QUrlQuery>

#include <algorithm>
#include <optional>

namespace {

const QString FetchTicketsFailedText = QStringLiteral("Failed to fetch tickets");
const QString FetchDetailFailedText = QStringLiteral("Failed to fetch ticket detail");
const QString CreateTicketFailedText = QStringLiteral("Failed to create ticket");
const QString CreateReplyFailedText = QStringLiteral("Failed to create reply");
const QString CloseTicketFailedText = QStringLiteral("Failed to close ticket");

constexpr int ClosedStatus = API::ClosedTicketStatus;
// How many of the newest tickets are looked through for one whose creation
// went unanswered.
constexpr int RecentTickets = 20;
// What a reply of the user says it is from; any other sender is staff.
const QString UserSender = QStringLiteral("User");
constexpr int TextReply = 1;

bool isSuccess(const QString& msg)
{
    return msg == API::SuccessMsg;
}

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

bool TicketHandler::fetchTickets(int page, int size, int status)
{
    AuthHandler* auth = AuthHandler::getInstance();
    if (!auth->isLoggedIn())
        return reportNotLoggedIn();
    const QString email = auth->userEmail();
    const QString key = ticketCacheKey(email, page, size, status);
    // The same list on its way answers, and is again the one to show.
    if (const auto running = m_listRequestsInFlight.constFind(key); running != m_listRequestsInFlight.constEnd()) {
        m_shownListRequest = *running;
        return true;
    }

    const int request = ++m_listRequestCounter;
    const int pages = m_listPagesGeneration;
    m_shownListRequest = request;
    m_listRequestsInFlight.insert(key, request);
    setLoading(true);
    const Reply read = readRenewing(ticketListUrl(page, size, status));
    if (m_listRequestsInFlight.value(key) == request)
        m_listRequestsInFlight.remove(key);
    // Another list was asked for meanwhile (the other filter): this one is
    // no longer on show, so its outcome is nobody's.
    if (request != m_shownListRequest) {
        qDebug().noquote().nospace() << "[TicketHandler] Ticket list dropped: another list was asked for meanwhile";
        setLoading(false);
        return false;
    }
    if (!read.envelope) {
        setLoading(false);
        emit operationFailed(read.failure);
        return false;
    }
    TicketListReply reply = readTicketList(*read.envelope);
    if (!isSuccess(reply.msg)) {
        setLoading(false);
        emit operationFailed(API::looksLikeAuthFailureMessage(reply.msg)
                                 ? PanelCall::AuthExpiredText
                                 : PanelCall::failureText(reply.msg, FetchTicketsFailedText));
        return false;
    }
    // Another user signed in while this waited: the list is not theirs.
    if (auth->userEmail() != email) {
        qDebug().noquote().nospace() << "[TicketHandler] Ticket list dropped: the user changed meanwhile";
        setLoading(false);
        return false;
    }

    m_tickets = std::move(reply.list);
    m_currentPage = reply.page;
    m_pageSize = reply.size;
    m_total = reply.total;
    m_lastFetchedAt = QDateTime::currentMSecsSinceEpoch();
    // A page asked for before a create or a close is shown, but not kept.
    if (pages == m_listPagesGeneration)
        m_pageCache.insert(key, TicketListCache{m_tickets, m_currentPage, m_pageSize, m_total, m_lastFetchedAt});
    setLoading(false);
    emit ticketsChanged();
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

// Every call renews a refused token once, as the subscription list and the
// store do; a second refusal is told as it came.
TicketHandler::Reply TicketHandler::sendRenewing(const QUrl& url, const QByteArray& verb, const QJsonObject& body)
{
    const PanelCall::Result result = PanelCall::sendRenewing(url, verb, body.isEmpty() ? QByteArray() : compact(body));
    if (!result.renewalFailure.isEmpty())
        return {std::nullopt, result.renewalFailure, true};
    if (result.error) {
        return {std::nullopt, PanelCall::networkFailureText(*result.error), result.error->isAuthError(),
                result.error->outcomeUnknown()};
    }
    const QString msg = API::msgOf(result.envelope);
    return {result.envelope, QString(), !isSuccess(msg) && API::looksLikeAuthFailureMessage(msg)};
}

TicketHandler::Reply TicketHandler::readRenewing(const QUrl& url)
{
    return sendRenewing(url, "GET", {});
}

std::optional<QJsonObject> TicketHandler::settle(const Reply& reply, const QString& fallback)
{
    const QString msg = reply.envelope ? API::msgOf(*reply.envelope) : QString();
    if (reply.envelope && isSuccess(msg))
        return reply.envelope;
    setLoading(false);
    emit operationFailed(reply.envelope ? PanelCall::failureText(msg, fallback) : reply.failure);
    return std::nullopt;
}

// A change is the user's own asking: a renewal held back may go again.
TicketHandler::Reply TicketHandler::sendChange(const QUrl& url, const QByteArray& verb, const QJsonObject& body)
{
    AuthHandler::getInstance()->allowSilentRenewal();
    setLoading(true);
    return sendRenewing(url, verb, body);
}

// A change whose connection dropped after it went out may have been made:
// the panel's own record says. `made` finds it there; when the record
// cannot be read, the outcome stays unknown and is told so.
bool TicketHandler::madeDespiteDrop(const QUrl& record, const std::function<bool(const QJsonObject&)>& made,
                                    const QString& unknownText)
{
    const Reply reread = readRenewing(record);
    const bool read = reread.envelope && isSuccess(API::msgOf(*reread.envelope));
    if (read && made(reread.envelope->value(QLatin1String("data")).toObject()))
        return true;
    setLoading(false);
    emit operationFailed(read ? PanelCall::ConnectionDroppedText : unknownText);
    return false;
}

bool TicketHandler::fetchTicketDetail(int ticketId)
{
    AuthHandler* auth = AuthHandler::getInstance();
    if (!auth->isLoggedIn())
        return reportNotLoggedIn();
    const QString email = auth->userEmail();
    setLoading(true);
    const auto envelope = settle(readRenewing(ticketDetailUrl(ticketId)), FetchDetailFailedText);
    if (!envelope)
        return false;
    if (auth->userEmail() != email) {
        qDebug().noquote().nospace() << "[TicketHandler] Ticket detail dropped: the user changed meanwhile";
        setLoading(false);
        return false;
    }
    m_detailTicket = API::fromJson<API::Ticket>(envelope->value(QLatin1String("data")).toObject());
    setLoading(false);
    emit ticketDetailFetched();
    return true;
}

bool TicketHandler::createTicket(const QString& title, const QString& description)
{
    if (!AuthHandler::getInstance()->isLoggedIn())
        return reportNotLoggedIn();
    const QJsonObject body{{QStringLiteral("title"), title},
                           {QStringLiteral("description"), description}};
    const Reply sent = sendChange(QUrl(ApiEndpoints::Ticket::Create), "POST", body);
    int ticketId = 0;
    if (sent.outcomeUnknown) {
        // The newest open tickets come first.
        const auto found = [&](const QJsonObject& page) {
            std::vector<API::Ticket> newest;
            API::Json::read(page, "list", newest);
            for (const API::Ticket& ticket : newest) {
                if (ticket.title == title && ticket.description == description) {
                    ticketId = ticket.id;
                    return true;
                }
            }
            return false;
        };
        if (!madeDespiteDrop(ticketListUrl(1, RecentTickets, -1), found, PanelCall::MessageMayBeSentText))
            return false;
    } else {
        const auto envelope = settle(sent, CreateTicketFailedText);
        if (!envelope)
            return false;
        ticketId = envelope->value(QLatin1String("data")).toObject().value(QLatin1String("id")).toInt();
    }
    // The list shown stays until the next fetch.
    dropListPages();
    setLoading(false);
    emit ticketCreated(ticketId);
    return true;
}

bool TicketHandler::createFollow(int ticketId, const QString& content)
{
    if (!AuthHandler::getInstance()->isLoggedIn())
        return reportNotLoggedIn();
    const QJsonObject body{{QStringLiteral("ticket_id"), ticketId},
                           {QStringLiteral("from"), UserSender},
                           {QStringLiteral("type"), TextReply},
                           {QStringLiteral("content"), content}};
    const Reply sent = sendChange(QUrl(ApiEndpoints::Ticket::Follow), "POST", body);
    if (sent.outcomeUnknown) {
        // The user's last reply on the ticket is this one.
        const auto found = [&content](const QJsonObject& ticket) {
            const std::vector<API::TicketFollow> follows = API::fromJson<API::Ticket>(ticket).follow;
            for (auto it = follows.crbegin(); it != follows.crend(); ++it) {
                if (it->from == UserSender)
                    return it->content == content;
            }
            return false;
        };
        if (!madeDespiteDrop(ticketDetailUrl(ticketId), found, PanelCall::MessageMayBeSentText))
            return false;
    } else if (!settle(sent, CreateReplyFailedText)) {
        return false;
    }
    setLoading(false);
    emit followCreated();
    return true;
}

bool TicketHandler::closeTicket(int ticketId)
{
    if (!AuthHandler::getInstance()->isLoggedIn())
        return reportNotLoggedIn();
    const QJsonObject body{{QStringLiteral("id"), ticketId}, {QStringLiteral("status"), ClosedStatus}};
    const Reply sent = sendChange(QUrl(ApiEndpoints::Ticket::Update), "PUT", body);
    if (sent.outcomeUnknown) {
        const auto closed = [](const QJsonObject& ticket) {
            return API::fromJson<API::Ticket>(ticket).status == ClosedStatus;
        };
        if (!madeDespiteDrop(ticketDetailUrl(ticketId), closed, PanelCall::OutcomeUnknownText))
            return false;
    } else if (!settle(sent, CloseTicketFailedText)) {
        return false;
    }
    dropListPages();
    setLoading(false);
    emit ticketClosed();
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

void TicketHandler::setLoading(bool loading)
{
    const bool wasLoading = isLoading();
    m_busyCalls = std::max(0, m_busyCalls + (loading ? 1 : -1));
    if (isLoading() != wasLoading)
        emit isLoadingChanged();
}

bool TicketHandler::reportNotLoggedIn()
{
    emit operationFailed(PanelCall::NotLoggedInText);
    return false;
}
