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
#include <utility>

namespace {

using Code = Failure::Code;

// How many of the newest open tickets are looked through for one whose
// creation went unanswered: the new one comes first.
constexpr int RecentTickets = 20;
// What a reply of the user says it is from; any other sender is staff.
const QString UserSender = QStringLiteral("User");
constexpr int TextReply = 1;
// Where a read's finding names the look-alike it showed.
const QString LookAlikeKey = QStringLiteral("lookAlike");
// Where a record keeps the text the user typed.
const QString TypedContentKey = QStringLiteral("content");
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

TicketHandler::TicketHandler(QObject* parent)
    : QObject(parent), m_held({Kind::NewTicket, Kind::Reply}, *this, this)
{
    // Every change of user starts with nothing of the previous one.
    connect(AuthHandler::getInstance(), &AuthHandler::isLoggedInChanged, this,
            &TicketHandler::invalidateCache, Qt::DirectConnection);
    connect(Session::instance(), &Session::epochChanged, this, &TicketHandler::dropCalls,
            Qt::DirectConnection);
    connect(&m_held, &HeldChanges::changed, this, &TicketHandler::heldChanged);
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

QString sha256(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A text as the panel may keep it: one kind of line ending, no blanks at
// either end.
QString plainText(const QString& text)
{
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return plain.trimmed();
}

// The character an HTML entity names ("amp", "#39", "#x27"): the named ones
// an escaping writes, and numbered ones.
std::optional<char32_t> entityOf(QStringView name)
{
    static const std::pair<QLatin1String, char32_t> named[] = {
        {QLatin1String("amp"), U'&'}, {QLatin1String("lt"), U'<'},    {QLatin1String("gt"), U'>'},
        {QLatin1String("quot"), U'"'}, {QLatin1String("apos"), U'\''},
    };
    for (const auto& [entity, character] : named) {
        if (name == entity)
            return character;
    }
    if (!name.startsWith(u'#'))
        return std::nullopt;
    const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
    bool ok = false;
    const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return char32_t(code);
}

// An HTML-escaped text read back, each entity once ("&amp;lt;" is "&lt;");
// anything else stays as it is.
QString unescaped(const QString& text)
{
    // "#x10FFFF" and the like: no entity is longer.
    constexpr qsizetype LongestName = 10;
    QString plain;
    plain.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        const QStringView ahead = QStringView(text).mid(at, LongestName + 2);
        const qsizetype end = ahead.startsWith(u'&') ? ahead.indexOf(u';') : -1;
        const std::optional<char32_t> named = end > 1 ? entityOf(ahead.mid(1, end - 1)) : std::nullopt;
        if (!named) {
            plain += text.at(at++);
            continue;
        }
        plain += QString::fromUcs4(&*named, 1);
        at += end + 1;
    }
    return plain;
}

// What a new ticket or a reply is compared by once found: the digest of its
// text in plain form is kept, never the text.
QString digestOf(const QString& text)
{
    return sha256(plainText(text));
}

// Whether a text the panel holds is the one of the digest: as it is (also
// for a record that kept the digest of the text as typed), in plain form,
// or unescaped in plain form.
bool holdsText(const QString& held, const QString& digest)
{
    return !digest.isEmpty()
        && (sha256(held) == digest || sha256(plainText(held)) == digest
            || (held.contains(u'&') && sha256(plainText(unescaped(held))) == digest));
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

// What a read shows of a new ticket or a reply: the one sent, found by its
// text; else one that looks like it (a ticket of the subject sent, or a
// reply of the user's own, new since the note) in other words, which may be
// it as the panel reshaped it or one sent from elsewhere, and is not taken
// for the one sent; else none.
struct Shown
{
    enum Kind { None, LookAlike, Sent } kind = None;
    int id = 0;

    void take(int found, bool sameText)
    {
        if (sameText && kind != Sent)
            *this = Shown{Sent, found};
        else if (kind == None)
            *this = Shown{LookAlike, found};
    }
};

// Among the newest open ones: not listed before it went out, created no
// earlier than the latest time listed then, with the subject sent, compared
// as the panel sent it (the record layer reshapes long or multi-line
// subjects), and the text sent.
Shown newTicketIn(const QJsonObject& data, const UnsettledChanges::Change& record)
{
    const QSet<int> known = notedIds(record.noted);
    const qint64 since = record.noted.value(QLatin1String("since")).toInteger();
    const QString subject = digestOf(record.asked.value(QLatin1String("subject")).toString());
    const QString text = record.asked.value(QLatin1String("digest")).toString();
    const QJsonArray list = rawEntries(data, "list");
    Shown shown;
    for (qsizetype i = 0; i < list.size() && i < qsizetype(API::MaxTickets); ++i) {
        const QJsonObject raw = list.at(i).toObject();
        const auto ticket = API::fromJson<API::Ticket>(raw);
        if (ticket.id != 0 && !known.contains(ticket.id) && panelMs(ticket.created_at) >= since
            && holdsText(raw.value(QLatin1String("title")).toString(), subject))
            shown.take(ticket.id, holdsText(raw.value(QLatin1String("description")).toString(), text));
    }
    return shown;
}

// A reply of the user's own (staff's never count) that was not there
// before, with the text sent.
Shown replyIn(const QJsonObject& data, const UnsettledChanges::Change& record)
{
    const QSet<int> known = notedIds(record.noted);
    const QString text = record.asked.value(QLatin1String("digest")).toString();
    Shown shown;
    for (const QJsonValue& follow : rawEntries(data, "follow")) {
        const QJsonObject raw = follow.toObject();
        const int id = API::fromJson<API::TicketFollow>(raw).id;
        if (id != 0 && !known.contains(id) && raw.value(QLatin1String("from")).toString() == UserSender)
            shown.take(id, holdsText(raw.value(QLatin1String("content")).toString(), text));
    }
    return shown;
}

int ticketOf(const UnsettledChanges::Change& record)
{
    return record.kind == UnsettledChanges::Kind::Reply ? record.asked.value(QLatin1String("ticket_id")).toInt()
                                                        : 0;
}

QJsonObject matchOf(UnsettledChanges::Kind kind, int ticketId)
{
    return kind == UnsettledChanges::Kind::Reply ? QJsonObject{{QStringLiteral("ticket_id"), ticketId}}
                                                 : QJsonObject();
}

} // namespace

// Where a change shows once made: the newest open tickets for a new one,
// the ticket for a reply.
PanelCall::Call TicketHandler::readOf(Kind kind, const QJsonObject& asked) const
{
    return PanelCall::Call{kind == Kind::NewTicket ? ticketListUrl(1, RecentTickets, -1)
                                                   : ticketDetailUrl(asked.value(QLatin1String("ticket_id")).toInt())};
}

QJsonObject TicketHandler::noteOf(Kind kind, const QJsonObject&, const PanelCall::Answer& read) const
{
    return kind == Kind::NewTicket ? ticketsNoted(dataOf(read)) : repliesNoted(dataOf(read));
}

HeldChanges::Reading TicketHandler::judge(const UnsettledChanges::Change& record, const PanelCall::Answer& read) const
{
    using Finding = HeldChanges::Finding;
    if (read.outcome != ChangeOutcome::Done)
        return {};
    const QJsonObject data = dataOf(read);
    const bool newTicket = record.kind == Kind::NewTicket;
    // A detail of another ticket tells nothing of this one.
    if (!newTicket && API::fromJson<API::Ticket>(data).id != ticketOf(record))
        return {};
    const Shown shown = newTicket ? newTicketIn(data, record) : replyIn(data, record);
    switch (shown.kind) {
    case Shown::Sent:
        return {Finding::Made, QJsonObject{{QStringLiteral("id"), shown.id}}};
    case Shown::LookAlike:
        // Not the one sent: while the panel may still act on the request it
        // is held, and the page is told what showed; once it can no longer,
        // the one sent is not there and was not made.
        return {Finding::Absent, QJsonObject{{LookAlikeKey, shown.id}}};
    case Shown::None:
        break;
    }
    return {Finding::Absent, {}};
}

void TicketHandler::ended(const HeldChanges::Ending& ending)
{
    using End = HeldChanges::End;
    const int ticketId = ticketOf(ending.record);
    const bool newTicket = ending.record.kind == Kind::NewTicket;
    // The read showed one of the user's own in other words.
    const bool lookAlike = ending.found.contains(LookAlikeKey);
    const auto made = [&](int id, bool found) {
        if (newTicket) {
            // The list shown stays until the next fetch.
            dropListPages();
            emit ticketCreated(id, found);
        } else {
            emit followCreated(ticketId, found);
        }
    };
    switch (ending.end) {
    case End::Done:
        made(dataOf(ending.answer).value(QLatin1String("id")).toInt(), false);
        return;
    case End::Found:
        // Found at once after its answer was lost, it is made as if answered.
        made(ending.found.value(QLatin1String("id")).toInt(), !ending.afterLoss);
        return;
    case End::Refused:
    case End::NoteFailed:
        emit changeFailed(ticketId, ending.answer.failure(Code::TicketFailed));
        return;
    case End::NotSent:
        emit changeFailed(ticketId, Failure(Code::NotSent));
        return;
    case End::NotKept:
        emit changeFailed(ticketId, ending.failure);
        return;
    case End::NotMade:
        // Nothing to give back (a record of an earlier version): never said
        // to be kept.
        if (ending.record.typed.value(TypedContentKey).toString().isEmpty())
            emit changeFailed(ticketId, Failure(Code::NotReceivedTextNotKept));
        else
            emit changeFailed(ticketId, Failure(!lookAlike         ? Code::NotReceived
                                                : newTicket ? Code::TicketNotShown
                                                            : Code::ReplyNotShown));
        return;
    case End::StillUnknown:
        emit changeFailed(ticketId, Failure(!lookAlike         ? Code::MessageCheckOutcomeUnknown
                                            : newTicket ? Code::TicketLookAlikeShown
                                                        : Code::ReplyLookAlikeShown));
        return;
    }
}

// Told where it is offered, unless the user is looking there now: the page
// then says it at once.
bool TicketHandler::tellsLater(const HeldChanges::Ending& ending) const
{
    return ending.end == HeldChanges::End::NotMade && !placeShown(ending.record);
}

void TicketHandler::heldChanged()
{
    tellLoading();
    followPlaces();
    bumpChanges();
}

bool TicketHandler::placeShown(const UnsettledChanges::Change& record) const
{
    if (record.kind == Kind::NewTicket)
        return m_newTicketPlaceShown;
    return m_detailShown != 0 && m_detailShown == ticketOf(record);
}

void TicketHandler::setShown(bool newTicketPlace, int detailTicketId)
{
    if (newTicketPlace == m_newTicketPlaceShown && detailTicketId == m_detailShown)
        return;
    m_newTicketPlaceShown = newTicketPlace;
    m_detailShown = std::max(0, detailTicketId);
    followPlaces();
}

// Seen once its place shows: its record goes then, so a quit after it
// brings nothing back, and the page names it there until the user leaves.
void TicketHandler::followPlaces()
{
    bool changed = std::erase_if(m_toldNotMade, [this](const UnsettledChanges::Change& record) {
                       return !placeShown(record);
                   }) > 0;
    for (const UnsettledChanges::Change& record : m_held.notMade()) {
        if (!placeShown(record))
            continue;
        m_toldNotMade.push_back(record);
        m_held.forget(record.id);
        changed = true;
    }
    if (changed)
        bumpChanges();
}

std::optional<UnsettledChanges::Change> TicketHandler::notMadeAt(Kind kind, int ticketId) const
{
    const auto here = [kind, ticketId](const UnsettledChanges::Change& record) {
        return record.kind == kind && ticketOf(record) == ticketId;
    };
    const auto told = std::find_if(m_toldNotMade.rbegin(), m_toldNotMade.rend(), here);
    if (told != m_toldNotMade.rend())
        return *told;
    const std::vector<UnsettledChanges::Change> waiting = m_held.notMade();
    const auto found = std::find_if(waiting.rbegin(), waiting.rend(), here);
    return found != waiting.rend() ? std::optional(*found) : std::nullopt;
}

// The user sends from there again: what ended before is done with.
void TicketHandler::forgetNotMade(Kind kind, int ticketId)
{
    const auto here = [kind, ticketId](const UnsettledChanges::Change& record) {
        return record.kind == kind && ticketOf(record) == ticketId;
    };
    bool changed = std::erase_if(m_toldNotMade, here) > 0;
    for (const UnsettledChanges::Change& record : m_held.notMade()) {
        if (here(record)) {
            m_held.forget(record.id);
            changed = true;
        }
    }
    if (changed)
        bumpChanges();
}

QVariantMap TicketHandler::changeMap(Kind kind, int ticketId) const
{
    using Stage = HeldChanges::Stage;
    if (!AuthHandler::getInstance()->isLoggedIn())
        return {};
    const HeldChanges::Status status = m_held.status(kind, matchOf(kind, ticketId));
    std::optional<UnsettledChanges::Change> record = status.record;
    QString state;
    if (status.stage == Stage::None) {
        record = notMadeAt(kind, ticketId);
        if (!record)
            return {};
        state = QStringLiteral("notMade");
    } else {
        // Nothing has left yet while its note is read; its answer lost just
        // now, the first read is part of the sending.
        const bool sending = status.stage == Stage::Preparing || status.stage == Stage::Sending
            || (status.stage == Stage::Reading && status.afterLoss);
        state = sending                          ? QStringLiteral("sending")
            : status.stage == Stage::Reading ? QStringLiteral("checking")
                                             : QStringLiteral("held");
    }
    QVariantMap map{{QStringLiteral("state"), state}};
    if (!record)
        return map;
    const QString content = record->typed.value(TypedContentKey).toString();
    map.insert(QStringLiteral("sentAt"), double(record->sentAt));
    map.insert(QStringLiteral("textKept"), !content.isEmpty());
    map.insert(QStringLiteral("content"), content);
    if (kind == Kind::NewTicket)
        map.insert(QStringLiteral("subject"), record->asked.value(QLatin1String("subject")).toString());
    return map;
}

QVariantMap TicketHandler::newTicketChange() const
{
    return changeMap(Kind::NewTicket, 0);
}

QVariantMap TicketHandler::replyChange(int ticketId) const
{
    return changeMap(Kind::Reply, ticketId);
}

// A change already under way or held (a new ticket; a reply to that ticket)
// is not sent again: the page offers to check it instead. The user's own
// asking: a renewal held back may go again.
bool TicketHandler::startChange(Kind kind, int ticketId, const QJsonObject& asked, const QUrl& url,
                                const QJsonObject& body, const QString& typed)
{
    if (!AuthHandler::getInstance()->isLoggedIn())
        return reportNotLoggedIn();
    if (m_held.status(kind, matchOf(kind, ticketId)).stage != HeldChanges::Stage::None)
        return false;
    forgetNotMade(kind, ticketId);
    AuthHandler::getInstance()->allowSilentRenewal();
    PanelCall::Call call{url, "POST", compact(body)};
    call.timeoutMs = m_changeTimeout;
    return m_held.send(HeldChanges::Change{kind, asked, matchOf(kind, ticketId), call, true, {},
                                           QJsonObject{{TypedContentKey, typed}}});
}

bool TicketHandler::checkNewTicket()
{
    const auto record = m_held.status(Kind::NewTicket).record;
    return record && AuthHandler::getInstance()->isLoggedIn() && m_held.check(record->id);
}

bool TicketHandler::checkReply(int ticketId)
{
    const auto record = m_held.status(Kind::Reply, matchOf(Kind::Reply, ticketId)).record;
    return record && AuthHandler::getInstance()->isLoggedIn() && m_held.check(record->id);
}

bool TicketHandler::createTicket(const QString& title, const QString& description)
{
    return startChange(Kind::NewTicket, 0,
                       QJsonObject{{QStringLiteral("subject"), title}, {QStringLiteral("digest"), digestOf(description)}},
                       QUrl(ApiEndpoints::Ticket::Create),
                       QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("description"), description}},
                       description);
}

bool TicketHandler::createFollow(int ticketId, const QString& content)
{
    return startChange(Kind::Reply, ticketId,
                       QJsonObject{{QStringLiteral("ticket_id"), ticketId}, {QStringLiteral("digest"), digestOf(content)}},
                       QUrl(ApiEndpoints::Ticket::Follow),
                       QJsonObject{{QStringLiteral("ticket_id"), ticketId},
                                   {QStringLiteral("from"), UserSender},
                                   {QStringLiteral("type"), TextReply},
                                   {QStringLiteral("content"), content}},
                       content);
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

// The held changes drop their own calls.
void TicketHandler::dropCalls()
{
    m_listRequestsInFlight.clear();
    const bool hadClose = m_close.has_value() || !m_toldNotMade.empty();
    m_close.reset();
    // Nothing told of the last user's shows to the next.
    m_toldNotMade.clear();
    m_busyCalls = 0;
    tellLoading();
    if (hadClose)
        bumpChanges();
}

void TicketHandler::setLoading(bool loading)
{
    m_busyCalls = std::max(0, m_busyCalls + (loading ? 1 : -1));
    tellLoading();
}

void TicketHandler::tellLoading()
{
    if (isLoading() == m_toldLoading)
        return;
    m_toldLoading = isLoading();
    emit isLoadingChanged();
}

void TicketHandler::bumpChanges()
{
    ++m_changeRevision;
    emit changeStateChanged();
}

bool TicketHandler::reportNotLoggedIn()
{
    emit operationFailed(Failure(Code::AuthRequired));
    return false;
}
