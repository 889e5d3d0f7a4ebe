#include "ticketHandler.h"

#include "account/authHandler.h"
#include "apiEndpoints.h"
#include "session/panelCall.h"
#include "session/session.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDateTime>
#include <QJsonArray>
#include <QUrlQuery>

#include <algorithm>
#include <optional>

namespace {

using Code = Failure::Code;

// How many of the newest open tickets are looked through for one whose
// creation went unanswered: the new one comes first.
constexpr int RecentTickets = 20;
// What a reply of the user says it is from; any other sender is staff.
const QString UserSender = QStringLiteral("User");
constexpr int TextReply = 1;
// Panel times up to this are seconds, above it milliseconds.
constexpr qint64 LargestSecondsTime = 99'999'999'999LL;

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
        {QStringLiteral("status"), int(TicketHandler::ticketState(ticket.status))},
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
    // After every handler has taken a change of account in, so that the
    // reads belong to the new session.
    UnsettledChanges* records = UnsettledChanges::instance();
    connect(records, &UnsettledChanges::changed, this, &TicketHandler::readNewRecords, Qt::QueuedConnection);
    connect(records, &UnsettledChanges::due, this, &TicketHandler::readRecord, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &TicketHandler::readNewRecords, Qt::QueuedConnection);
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

TicketHandler::TicketState TicketHandler::ticketState(int status)
{
    switch (status) {
    case TicketPending:
    case TicketAnswered:
    case TicketClosed:
        return TicketState(status);
    default:
        return TicketUnknown;
    }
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

namespace {

// What a new ticket or a reply is compared by once found: its text's digest
// is kept, never the text.
QString digestOf(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The panel's times may come in seconds or in milliseconds.
qint64 panelMs(qint64 time)
{
    return time > 0 && time <= LargestSecondsTime ? time * 1000 : time;
}

QJsonArray idArray(const QSet<int>& ids)
{
    QJsonArray array;
    for (int id : ids)
        array.append(id);
    return array;
}

QSet<int> notedIds(const QJsonObject& noted)
{
    QSet<int> ids;
    for (const QJsonValue& id : noted.value(QLatin1String("ids")).toArray())
        ids.insert(id.toInt());
    return ids;
}

QJsonArray rawEntries(const QJsonObject& data, const char* key)
{
    return data.value(QLatin1String(key)).toArray();
}

// What the newest open tickets hold before a new one goes out: their ids,
// and the latest time the panel stamped on any of them (its own clock, not
// this machine's), before which a ticket it lists cannot be the new one.
QJsonObject ticketsNoted(const QJsonObject& data)
{
    QSet<int> ids;
    qint64 latest = 0;
    const QJsonArray list = rawEntries(data, "list");
    for (qsizetype i = 0; i < list.size() && i < qsizetype(API::MaxTickets); ++i) {
        const auto ticket = API::fromJson<API::Ticket>(list.at(i).toObject());
        ids.insert(ticket.id);
        latest = std::max({latest, panelMs(ticket.created_at), panelMs(ticket.updated_at)});
    }
    return QJsonObject{{QStringLiteral("ids"), idArray(ids)}, {QStringLiteral("since"), latest}};
}

QJsonObject repliesNoted(const QJsonObject& data)
{
    QSet<int> ids;
    for (const QJsonValue& follow : rawEntries(data, "follow"))
        ids.insert(API::fromJson<API::TicketFollow>(follow.toObject()).id);
    return QJsonObject{{QStringLiteral("ids"), idArray(ids)}};
}

// The new ticket among the newest open ones: not listed before it went
// out, created no earlier than the latest time listed then, with the
// subject sent, compared as the panel sent it (the record layer reshapes
// long or multi-line subjects).
std::optional<int> newTicketIn(const QJsonObject& data, const UnsettledChanges::Change& record)
{
    const QSet<int> known = notedIds(record.noted);
    const qint64 since = record.noted.value(QLatin1String("since")).toInteger();
    const QString subject = record.asked.value(QLatin1String("subject")).toString();
    const QJsonArray list = rawEntries(data, "list");
    for (qsizetype i = 0; i < list.size() && i < qsizetype(API::MaxTickets); ++i) {
        const QJsonObject raw = list.at(i).toObject();
        const auto ticket = API::fromJson<API::Ticket>(raw);
        if (ticket.id != 0 && !known.contains(ticket.id) && panelMs(ticket.created_at) >= since
            && raw.value(QLatin1String("title")).toString() == subject)
            return ticket.id;
    }
    return std::nullopt;
}

// A reply of the user's own (staff's never count) that was not there before.
std::optional<int> replyIn(const QJsonObject& data, const UnsettledChanges::Change& record)
{
    const QSet<int> known = notedIds(record.noted);
    for (const QJsonValue& follow : rawEntries(data, "follow")) {
        const QJsonObject raw = follow.toObject();
        const int id = API::fromJson<API::TicketFollow>(raw).id;
        if (id != 0 && !known.contains(id) && raw.value(QLatin1String("from")).toString() == UserSender)
            return id;
    }
    return std::nullopt;
}

int ticketOf(const UnsettledChanges::Change& record)
{
    return record.kind == UnsettledChanges::Kind::Reply ? record.asked.value(QLatin1String("ticket_id")).toInt()
                                                        : 0;
}

// Where a change shows once made: the newest open tickets for a new one,
// the ticket for a reply.
QUrl recordUrl(UnsettledChanges::Kind kind, int ticketId)
{
    return kind == UnsettledChanges::Kind::NewTicket ? ticketListUrl(1, RecentTickets, -1)
                                                     : ticketDetailUrl(ticketId);
}

bool isOurs(UnsettledChanges::Kind kind)
{
    return kind == UnsettledChanges::Kind::NewTicket || kind == UnsettledChanges::Kind::Reply;
}

} // namespace

QStringList TicketHandler::ourRecords() const
{
    QStringList ids;
    for (const UnsettledChanges::Change& record : UnsettledChanges::instance()->changes()) {
        if (isOurs(record.kind))
            ids.append(record.id);
    }
    return ids;
}

void TicketHandler::bumpChanges()
{
    m_toldRecords = ourRecords();
    ++m_changeRevision;
    emit changeStateChanged();
}

std::optional<UnsettledChanges::Change> TicketHandler::recordOf(UnsettledChanges::Kind kind, int ticketId) const
{
    if (kind == UnsettledChanges::Kind::Reply)
        return UnsettledChanges::instance()->first(kind, QJsonObject{{QStringLiteral("ticket_id"), ticketId}});
    return UnsettledChanges::instance()->first(kind);
}

bool TicketHandler::preparing(UnsettledChanges::Kind kind, int ticketId) const
{
    return std::any_of(m_changes.begin(), m_changes.end(), [&](const Change& change) {
        return change.kind == kind && change.ticketId == ticketId;
    });
}

QVariantMap TicketHandler::changeMap(UnsettledChanges::Kind kind, int ticketId) const
{
    if (!AuthHandler::getInstance()->isLoggedIn())
        return {};
    const auto record = recordOf(kind, ticketId);
    if (!record) {
        // Its note is being read: nothing has left yet.
        if (preparing(kind, ticketId))
            return QVariantMap{{QStringLiteral("state"), QStringLiteral("sending")}};
        return {};
    }
    const UnsettledChanges* records = UnsettledChanges::instance();
    // Its answer lost just now, the first read is part of the sending.
    const bool sending = records->inFlight(record->id) || m_justLost.contains(record->id);
    const QString state = sending                    ? QStringLiteral("sending")
        : m_reading.contains(record->id) ? QStringLiteral("checking")
                                         : QStringLiteral("held");
    QVariantMap map{{QStringLiteral("state"), state}, {QStringLiteral("sentAt"), double(record->sentAt)}};
    if (kind == UnsettledChanges::Kind::NewTicket)
        map.insert(QStringLiteral("subject"), record->asked.value(QLatin1String("subject")).toString());
    return map;
}

QVariantMap TicketHandler::newTicketChange() const
{
    return changeMap(UnsettledChanges::Kind::NewTicket, 0);
}

QVariantMap TicketHandler::replyChange(int ticketId) const
{
    return changeMap(UnsettledChanges::Kind::Reply, ticketId);
}

// Notes what the panel holds, keeps the record of the change on disk, then
// sends it. A change whose outcome could not be settled is not sent, and one
// already held (a new ticket; a reply to that ticket) is not sent again: the
// page offers to check it instead. The user's own asking: a renewal held back
// may go again.
bool TicketHandler::startChange(UnsettledChanges::Kind kind, int ticketId, const QJsonObject& asked, const QUrl& url,
                                const QJsonObject& body)
{
    if (!AuthHandler::getInstance()->isLoggedIn())
        return reportNotLoggedIn();
    if (preparing(kind, ticketId) || recordOf(kind, ticketId))
        return false;
    AuthHandler::getInstance()->allowSilentRenewal();
    m_changes.push_back(Change{kind, ticketId, {}});
    // Up from here to the change's end, over the reads around it.
    setLoading(true);
    bumpChanges();
    sendRead(recordUrl(kind, ticketId), [this, kind, ticketId, asked, url, body](const PanelCall::Answer& answer) {
        const auto change = std::find_if(m_changes.begin(), m_changes.end(), [&](const Change& each) {
            return each.kind == kind && each.ticketId == ticketId && each.record.isEmpty();
        });
        if (change == m_changes.end())
            return;
        if (answer.outcome != ChangeOutcome::Done) {
            finishChange(*change);
            emit changeFailed(ticketId, answer.failure(Code::TicketFailed));
            return;
        }
        const QJsonObject data = dataOf(answer);
        const QJsonObject noted = kind == UnsettledChanges::Kind::NewTicket ? ticketsNoted(data) : repliesNoted(data);
        const int timeLimit = m_changeTimeout > 0 ? m_changeTimeout : NetworkRequest::DefaultTimeoutMs;
        change->record = UnsettledChanges::instance()->begin(kind, asked, noted, timeLimit);
        const Change sent = *change;
        bumpChanges();
        PanelCall::Call call{url, "POST", compact(body)};
        call.timeoutMs = m_changeTimeout;
        PanelCall::send(this, call, [this, sent](const PanelCall::Answer& answer) { changeAnswered(sent, answer); });
    });
    return true;
}

void TicketHandler::changeAnswered(const Change& change, const PanelCall::Answer& answer)
{
    UnsettledChanges* records = UnsettledChanges::instance();
    if (answer.outcome == ChangeOutcome::Unknown) {
        // Only the panel can tell now: read before the busy state drops.
        records->abandon(change.record);
        m_justLost.insert(change.record);
        readRecord(change.record);
        finishChange(change);
        return;
    }
    records->settle(change.record);
    finishChange(change);
    switch (answer.outcome) {
    case ChangeOutcome::Done:
        if (change.kind == UnsettledChanges::Kind::NewTicket) {
            // The list shown stays until the next fetch.
            dropListPages();
            emit ticketCreated(dataOf(answer).value(QLatin1String("id")).toInt(), false);
        } else {
            emit followCreated(change.ticketId, false);
        }
        return;
    case ChangeOutcome::Refused:
        emit changeFailed(change.ticketId, answer.failure(Code::TicketFailed));
        return;
    case ChangeOutcome::NotSent:
    case ChangeOutcome::Unknown:
        emit changeFailed(change.ticketId, Failure(Code::NotSent));
        return;
    }
}

void TicketHandler::finishChange(const Change& change)
{
    const auto found = std::find_if(m_changes.begin(), m_changes.end(), [&](const Change& each) {
        return each.kind == change.kind && each.ticketId == change.ticketId;
    });
    if (found == m_changes.end())
        return;
    m_changes.erase(found);
    setLoading(false);
    bumpChanges();
}

bool TicketHandler::readRecord(const QString& id)
{
    UnsettledChanges* records = UnsettledChanges::instance();
    const auto record = records->change(id);
    if (!record || !isOurs(record->kind) || records->inFlight(id) || m_reading.contains(id)
        || !AuthHandler::getInstance()->isLoggedIn())
        return false;
    m_reading.insert(id);
    m_readOnce.insert(id);
    bumpChanges();
    const qint64 startedAt = records->now();
    sendRead(recordUrl(record->kind, ticketOf(*record)), [this, id, startedAt](const PanelCall::Answer& answer) {
        m_reading.remove(id);
        const auto record = UnsettledChanges::instance()->change(id);
        if (!record) {
            bumpChanges();
            return;
        }
        recordRead(*record, startedAt, answer);
    });
    return true;
}

// Found: made. Not found by a read that started once the panel could no
// longer act on the request: not made, and offered again. Anything else
// leaves it held.
void TicketHandler::recordRead(const UnsettledChanges::Change& record, qint64 readStartedAt,
                               const PanelCall::Answer& answer)
{
    UnsettledChanges* records = UnsettledChanges::instance();
    const int ticketId = ticketOf(record);
    const bool newTicket = record.kind == UnsettledChanges::Kind::NewTicket;
    // Found at once after its answer was lost, it is made as if answered.
    const bool found = !m_justLost.remove(record.id);
    if (answer.outcome == ChangeOutcome::Done) {
        const QJsonObject data = dataOf(answer);
        // A detail of another ticket tells nothing of this one.
        const bool readable = newTicket || API::fromJson<API::Ticket>(data).id == ticketId;
        const std::optional<int> made = !readable ? std::nullopt : newTicket ? newTicketIn(data, record)
                                                                             : replyIn(data, record);
        if (made) {
            records->settle(record.id);
            bumpChanges();
            if (newTicket) {
                dropListPages();
                emit ticketCreated(*made, found);
            } else {
                emit followCreated(ticketId, found);
            }
            return;
        }
        if (readable && records->conclusive(record, readStartedAt)) {
            records->settle(record.id);
            bumpChanges();
            emit changeFailed(ticketId, Failure(Code::NotReceived));
            return;
        }
        // Its time came while this read was out: the next one tells.
        if (readable && records->now() >= record.settlesFrom() && readRecord(record.id))
            return;
    }
    bumpChanges();
    emit changeFailed(ticketId, Failure(Code::MessageCheckOutcomeUnknown));
}

void TicketHandler::readNewRecords()
{
    const QStringList records = ourRecords();
    if (AuthHandler::getInstance()->isLoggedIn()) {
        for (const QString& id : records) {
            if (!m_readOnce.contains(id))
                readRecord(id);
        }
    }
    // Records of another account, or settled elsewhere, show.
    if (records != m_toldRecords)
        bumpChanges();
}

bool TicketHandler::checkNewTicket()
{
    const auto record = recordOf(UnsettledChanges::Kind::NewTicket, 0);
    return record && readRecord(record->id);
}

bool TicketHandler::checkReply(int ticketId)
{
    const auto record = recordOf(UnsettledChanges::Kind::Reply, ticketId);
    return record && readRecord(record->id);
}

bool TicketHandler::createTicket(const QString& title, const QString& description)
{
    return startChange(UnsettledChanges::Kind::NewTicket, 0,
                       QJsonObject{{QStringLiteral("subject"), title}, {QStringLiteral("digest"), digestOf(description)}},
                       QUrl(ApiEndpoints::Ticket::Create),
                       QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("description"), description}});
}

bool TicketHandler::createFollow(int ticketId, const QString& content)
{
    return startChange(UnsettledChanges::Kind::Reply, ticketId,
                       QJsonObject{{QStringLiteral("ticket_id"), ticketId}, {QStringLiteral("digest"), digestOf(content)}},
                       QUrl(ApiEndpoints::Ticket::Follow),
                       QJsonObject{{QStringLiteral("ticket_id"), ticketId},
                                   {QStringLiteral("from"), UserSender},
                                   {QStringLiteral("type"), TextReply},
                                   {QStringLiteral("content"), content}});
}

// Nothing repeats a close on its own.
bool TicketHandler::closeTicket(int ticketId)
{
    if (!AuthHandler::getInstance()->isLoggedIn())
        return reportNotLoggedIn();
    if (m_close)
        return false;
    AuthHandler::getInstance()->allowSilentRenewal();
    m_close = ticketId;
    setLoading(true);
    bumpChanges();
    PanelCall::Call call{QUrl(ApiEndpoints::Ticket::Update), "PUT",
                         compact(QJsonObject{{QStringLiteral("id"), ticketId}, {QStringLiteral("status"), TicketClosed}})};
    call.timeoutMs = m_changeTimeout;
    PanelCall::send(this, call, [this](const PanelCall::Answer& answer) {
        switch (answer.outcome) {
        case ChangeOutcome::Done:
            closeDone();
            return;
        case ChangeOutcome::Refused:
            closeFailed(answer.failure(Code::TicketFailed));
            return;
        case ChangeOutcome::NotSent:
            closeFailed(Failure(Code::NotSent));
            return;
        case ChangeOutcome::Unknown:
            settleClose();
            return;
        }
    });
    return true;
}

// The ticket's status tells whether a close whose answer was lost went
// through. When it cannot be read either, nothing is held: a close asked
// for again goes out, and closes nothing twice.
void TicketHandler::settleClose()
{
    sendRead(ticketDetailUrl(*m_close), [this](const PanelCall::Answer& answer) {
        if (answer.outcome != ChangeOutcome::Done) {
            closeFailed(Failure(Code::OutcomeUnknown));
            return;
        }
        if (ticketState(API::fromJson<API::Ticket>(dataOf(answer)).status) != TicketClosed) {
            closeFailed(Failure(Code::NotReceived));
            return;
        }
        closeDone();
    });
}

void TicketHandler::closeDone()
{
    m_close.reset();
    setLoading(false);
    bumpChanges();
    dropListPages();
    emit ticketClosed();
}

void TicketHandler::closeFailed(const Failure& failure)
{
    m_close.reset();
    setLoading(false);
    bumpChanges();
    emit operationFailed(failure);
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
    // Their records stay with their account, whose next sign-in reads them.
    const bool hadChanges = !m_changes.empty() || !m_reading.isEmpty() || m_close;
    m_changes.clear();
    m_reading.clear();
    m_readOnce.clear();
    m_justLost.clear();
    m_close.reset();
    if (m_busyCalls > 0) {
        m_busyCalls = 0;
        emit isLoadingChanged();
    }
    if (hadChanges || ourRecords() != m_toldRecords)
        bumpChanges();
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
