#include "ticketHandler.h"

#include "account/authHandler.h"
#include "apiEndpoints.h"
#include "backend/panelCall.h"

#include <QDebug>
#include <QDateTime>
#include <QJsonArray>
#include <QUrlQuery>

#include <optional>

namespace {

const QString FetchTicketsFailedText = QStringLiteral("Failed to fetch tickets");
const QString FetchDetailFailedText = QStringLiteral("Failed to fetch ticket detail");
const QString CreateTicketFailedText = QStringLiteral("Failed to create ticket");
const QString CreateReplyFailedText = QStringLiteral("Failed to create reply");
const QString CloseTicketFailedText = QStringLiteral("Failed to close ticket");

// The panel's state of a closed ticket.
constexpr int ClosedStatus = 4;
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
    read(data, "list", reply.list);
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
    // A list fetch already running will answer.
    if (m_loading)
        return true;

    setLoading(true);
    const QString email = auth->userEmail();
    const Reply read = readRenewing(ticketListUrl(page, size, status));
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
    m_pageCache.insert(ticketCacheKey(email, page, size, status),
                       TicketListCache{m_tickets, m_currentPage, m_pageSize, m_total, m_lastFetchedAt});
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

TicketHandler::Reply TicketHandler::sendOnce(const QUrl& url, const QByteArray& verb, const QJsonObject& body,
                                             const QString& token)
{
    try {
        NetworkRequest request = PanelCall::request(url, token);
        if (!body.isEmpty())
            request.body(compact(body));
        const QJsonObject envelope = PanelCall::send(request, verb);
        const QString msg = API::msgOf(envelope);
        return {envelope, QString(), !isSuccess(msg) && API::looksLikeAuthFailureMessage(msg)};
    } catch (const NetworkError& error) {
        return {std::nullopt, PanelCall::networkFailureText(error), error.isAuthError()};
    }
}

// The reads renew a refused token, as the subscription list and the store
// do: once, and a second refusal is told as it came.
TicketHandler::Reply TicketHandler::readRenewing(const QUrl& url)
{
    AuthHandler* auth = AuthHandler::getInstance();
    const QString token = auth->authToken();
    const Reply first = sendOnce(url, "GET", {}, token);
    if (!first.refused)
        return first;
    QString renewalFailure;
    if (!auth->recoverFromAuthFailure(token, &renewalFailure))
        return {std::nullopt, renewalFailure, true};
    const QString renewed = auth->authToken();
    if (renewed.isEmpty())
        return {std::nullopt, PanelCall::AuthExpiredText, true};
    return sendOnce(url, "GET", {}, renewed);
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

std::optional<QJsonObject> TicketHandler::runCall(const QUrl& url, const QByteArray& verb,
                                                  const QJsonObject& body, const QString& fallback)
{
    setLoading(true);
    return settle(sendOnce(url, verb, body, AuthHandler::getInstance()->authToken()), fallback);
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
    const auto envelope = runCall(QUrl(ApiEndpoints::Ticket::Create), "POST", body,
                                  CreateTicketFailedText);
    if (!envelope)
        return false;
    // The list shown stays until the next fetch; every cached page is stale.
    m_pageCache.clear();
    m_lastFetchedAt = 0;
    const int ticketId = envelope->value(QLatin1String("data")).toObject().value(QLatin1String("id")).toInt();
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
    if (!runCall(QUrl(ApiEndpoints::Ticket::Follow), "POST", body, CreateReplyFailedText))
        return false;
    setLoading(false);
    emit followCreated();
    return true;
}

bool TicketHandler::closeTicket(int ticketId)
{
    if (!AuthHandler::getInstance()->isLoggedIn())
        return reportNotLoggedIn();
    const QJsonObject body{{QStringLiteral("id"), ticketId}, {QStringLiteral("status"), ClosedStatus}};
    if (!runCall(QUrl(ApiEndpoints::Ticket::Update), "PUT", body, CloseTicketFailedText))
        return false;
    m_pageCache.clear();
    m_lastFetchedAt = 0;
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

void TicketHandler::invalidateCache()
{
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
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit isLoadingChanged();
}

bool TicketHandler::reportNotLoggedIn()
{
    emit operationFailed(PanelCall::NotLoggedInText);
    return false;
}
