/*
 * Keeps tickets as JSON objects in m_tickets, keyed by id, and announcements in m_announcements,
 * and answers the client's requests for both. A ticket request first resolves its caller through
 * authorisedAccount; then ownTicket picks out one record, or the list route filters by user id.
 * Handlers edit the stored record itself, so a change shows in the next request. Both lists filter
 * first, report the number of matches as "total", and only then cut out one page. Seeding uses the
 * same addTicket and addTicketFollow as the routes, so demo records have the same shape as posted
 * ones.
 */
#include "devPanel.h"

#include <QDateTime>

#include <algorithm>

// Support tickets and announcements. Every route wants the session token; a
// user reaches only their own tickets.

namespace {

// A ticket at this status takes no more follows and is listed only when the request asks for
// status 4.
constexpr int ClosedStatus = 4;
constexpr int DefaultPageSize = 10;
constexpr int MaxPageSize = 100;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

struct Paging
{
    int page = 1;
    int size = DefaultPageSize;
};

// toInt() gives 0 for a missing or non-numeric item, so both fall into the same bounds as bad
// numbers: page "abc" or -2 becomes 1, size 0 becomes 10 and size 500 becomes 100. Callers can
// rely on page and size being at least 1.
Paging pagingOf(const QUrlQuery& query)
{
    Paging paging;
    paging.page = std::max(1, query.queryItemValue(QStringLiteral("page")).toInt());
    const int size = query.queryItemValue(QStringLiteral("size")).toInt();
    paging.size = size > 0 ? std::min(size, MaxPageSize) : DefaultPageSize;
    return paging;
}

// Pages count from 1. With 25 entries and size 10, page 3 starts at index 20 and returns five
// entries; page 4 starts at 30 and returns an empty array rather than an error.
QJsonArray slice(const QJsonArray& all, const Paging& paging)
{
    QJsonArray part;
    // Widened before multiplying: page 30000000 at size 100 starts near 3 billion, more than an
    // int holds.
    const qsizetype first = qsizetype(paging.page - 1) * paging.size;
    for (qsizetype i = first; i < all.size() && i < first + paging.size; ++i)
        part.append(all.at(i));
    return part;
}

int userIdOf(const DevPanel::Account& account)
{
    return account.user.value(QStringLiteral("id")).toInt();
}

// Shared by the routes that look up one ticket. A ticket of another user gets the same answer as
// an unknown id, so the reply doesn't reveal that it exists.
DevResponse noSuchTicket()
{
    return DevResponse::envelope(QStringLiteral("Ticket does not exist"));
}

} // namespace

// Returns a copy of the stored record, which later edits to m_tickets don't reach. An email
// without an account yields an empty object, stores nothing and uses up no id.
QJsonObject DevPanel::addTicket(const QString& email, const QString& title, const QString& description,
                                int status)
{
    const Account* owner = account(email);
    if (!owner)
        return {};
    // Ids only rise, which the list route depends on for its newest-first order.
    const int id = ++m_ticketSerial;
    const qint64 now = nowMs();
    const QJsonObject record{
        {QStringLiteral("id"), id},
        {QStringLiteral("user_id"), userIdOf(*owner)},
        {QStringLiteral("title"), title},
        {QStringLiteral("description"), description},
        {QStringLiteral("status"), status},
        {QStringLiteral("follow"), QJsonArray{}},
        {QStringLiteral("created_at"), now},
        {QStringLiteral("updated_at"), now},
    };
    m_tickets.insert(id, record);
    return record;
}

// Appends to the conversation and moves updated_at, but leaves the status alone; callers that want
// it changed set it themselves. Returns false for an unknown ticket, before a follow id is taken.
bool DevPanel::addTicketFollow(int ticketId, const QString& from, const QString& content)
{
    auto it = m_tickets.find(ticketId);
    if (it == m_tickets.end())
        return false;
    const qint64 now = nowMs();
    // toArray() hands out a separate array, so the extended one has to be written back below or
    // the new entry would be lost.
    QJsonArray follows = it->value(QStringLiteral("follow")).toArray();
    // The follow serial is shared by all tickets, so follow ids are unique across them, not
    // numbered from 1 in each.
    follows.append(QJsonObject{
        {QStringLiteral("id"), ++m_followSerial},
        {QStringLiteral("ticket_id"), ticketId},
        {QStringLiteral("from"), from},
        {QStringLiteral("type"), 1},
        {QStringLiteral("content"), content},
        {QStringLiteral("created_at"), now},
    });
    it->insert(QStringLiteral("follow"), follows);
    it->insert(QStringLiteral("updated_at"), now);
    return true;
}

QJsonObject DevPanel::announcement(int id, const QString& title, const QString& content, bool show,
                                   bool pinned, bool popup)
{
    // Derived from the id alone, one day (86400000 ms) apart, so the times are the same on every
    // run: id 3 gives 1767225600000 + 259200000 = 1767484800000.
    const qint64 stamp = 1767225600000 + qint64(id) * 86400000;
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("content"), content},
        {QStringLiteral("show"), show},
        {QStringLiteral("pinned"), pinned},
        {QStringLiteral("popup"), popup},
        {QStringLiteral("created_at"), stamp},
        {QStringLiteral("updated_at"), stamp},
    };
}

// Returns a pointer into m_tickets, so writing through it changes the stored ticket; don't keep it
// once that entry may be removed. Null covers a missing session, an unknown id and another user's
// ticket alike, which is why routes check authorisedAccount first to tell a refusal from a missing
// ticket.
QJsonObject* DevPanel::ownTicket(const DevRequest& request, int ticketId)
{
    const Account* caller = authorisedAccount(request);
    auto it = m_tickets.find(ticketId);
    if (!caller || it == m_tickets.end()
        || it->value(QStringLiteral("user_id")).toInt() != userIdOf(*caller))
        return nullptr;
    return &*it;
}

void DevPanel::registerTicketRoutes()
{
    // Without "status" the open tickets, newest first; with it, that status.
    route("GET", QStringLiteral("/v1/public/ticket/list"), [this](const DevRequest& request) {
        const Account* caller = authorisedAccount(request);
        if (!caller)
            return refuseAuthorisation();
        // Presence is tested separately because an absent status would also read as 0 and look
        // like a request for status 0.
        const bool byStatus = request.query.hasQueryItem(QStringLiteral("status"));
        const int status = request.query.queryItemValue(QStringLiteral("status")).toInt();
        QJsonArray matching;
        const QList<QJsonObject> all = m_tickets.values();
        // Walked backwards, from the highest id to the lowest, so the newest ticket comes first.
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            const int ticketStatus = it->value(QStringLiteral("status")).toInt();
            if (it->value(QStringLiteral("user_id")).toInt() != userIdOf(*caller))
                continue;
            // For tickets at statuses 2, 4 and 1, no parameter keeps the first and third, while
            // status=4 keeps only the second.
            if (byStatus ? ticketStatus != status : ticketStatus == ClosedStatus)
                continue;
            // Works on a copy: the conversation is left out of the row but stays in the stored
            // ticket, where the detail route finds it.
            QJsonObject row = *it;
            row.remove(QStringLiteral("follow"));
            matching.append(row);
        }
        const Paging paging = pagingOf(request.query);
        return DevResponse::success(QJsonObject{
            {QStringLiteral("page"), paging.page},
            {QStringLiteral("size"), paging.size},
            {QStringLiteral("total"), matching.size()},
            {QStringLiteral("list"), slice(matching, paging)},
        });
    });

    route("GET", QStringLiteral("/v1/public/ticket/detail"), [this](const DevRequest& request) {
        if (!authorisedAccount(request))
            return refuseAuthorisation();
        const QJsonObject* found = ownTicket(request, request.query.queryItemValue(QStringLiteral("id")).toInt());
        return found ? DevResponse::success(*found) : noSuchTicket();
    });

    route("POST", QStringLiteral("/v1/public/ticket/"), [this](const DevRequest& request) {
        const Account* caller = authorisedAccount(request);
        if (!caller)
            return refuseAuthorisation();
        const QJsonObject body = request.jsonBody();
        const QString title = body.value(QStringLiteral("title")).toString();
        // Trimming serves only this test, which also catches a missing title; the title is stored
        // as it was sent.
        if (title.trimmed().isEmpty())
            return DevResponse::envelope(QStringLiteral("Invalid params"));
        return DevResponse::success(
            addTicket(caller->email, title, body.value(QStringLiteral("description")).toString()));
    });

    route("POST", QStringLiteral("/v1/public/ticket/follow"), [this](const DevRequest& request) {
        if (!authorisedAccount(request))
            return refuseAuthorisation();
        const QJsonObject body = request.jsonBody();
        QJsonObject* found = ownTicket(request, body.value(QStringLiteral("ticket_id")).toInt());
        if (!found)
            return noSuchTicket();
        if (found->value(QStringLiteral("status")).toInt() == ClosedStatus)
            return DevResponse::envelope(QStringLiteral("Ticket is closed"));
        // Taken from the record already found, so addTicketFollow is sure to find it again. It
        // edits that entry in place without adding or removing tickets, which keeps the pointer
        // usable afterwards.
        const int id = found->value(QStringLiteral("id")).toInt();
        addTicketFollow(id, body.value(QStringLiteral("from")).toString(),
                        body.value(QStringLiteral("content")).toString());
        // The user has spoken last: the ticket waits for staff again.
        found->insert(QStringLiteral("status"), 1);
        // The entry just appended, with the id and time it was given.
        return DevResponse::success(found->value(QStringLiteral("follow")).toArray().last());
    });

    route("PUT", QStringLiteral("/v1/public/ticket/"), [this](const DevRequest& request) {
        if (!authorisedAccount(request))
            return refuseAuthorisation();
        const QJsonObject body = request.jsonBody();
        QJsonObject* found = ownTicket(request, body.value(QStringLiteral("id")).toInt());
        if (!found)
            return noSuchTicket();
        // Storing 4 closes the ticket to further follows; storing another value opens it again.
        found->insert(QStringLiteral("status"), body.value(QStringLiteral("status")).toInt());
        found->insert(QStringLiteral("updated_at"), nowMs());
        return DevResponse::envelope(QStringLiteral("success"), QJsonValue::Null);
    });
}

void DevPanel::registerAnnouncementRoutes()
{
    // Hidden announcements are sent too: telling them apart is the client's job.
    route("GET", QStringLiteral("/v1/public/announcement/list"), [this](const DevRequest& request) {
        if (!authorisedAccount(request))
            return refuseAuthorisation();
        // Only the exact text "true" filters; any other value, or none, returns all announcements
        // in their stored order.
        const bool popupOnly = request.query.queryItemValue(QStringLiteral("popup")) == QLatin1String("true");
        QJsonArray matching;
        // Iterating through a const view keeps the implicitly shared array from detaching.
        for (const QJsonValue& entry : std::as_const(m_announcements)) {
            if (!popupOnly || entry.toObject().value(QStringLiteral("popup")).toBool())
                matching.append(entry);
        }
        return DevResponse::success(QJsonObject{
            {QStringLiteral("total"), matching.size()},
            {QStringLiteral("announcements"), slice(matching, pagingOf(request.query))},
        });
    });
}

// Needs the demo account to exist already. Otherwise addTicket returns an empty object, the ids
// read as 0, and the m_tickets[...] writes would create a stray entry under 0.
void DevPanel::seedDemoHelpDesk()
{
    const QString demo = QString::fromLatin1(DemoEmail);
    const int slow = addTicket(demo, QStringLiteral("Slow speeds in the evening"),
                               QStringLiteral("Between 8 and 11 pm the Japan nodes drop below 1 MB/s."))
                         .value(QStringLiteral("id"))
                         .toInt();
    addTicketFollow(slow, QStringLiteral("Admin"),
                    QStringLiteral("Thanks for the report. Please try the Singapore nodes meanwhile; "
                                   "we are adding capacity in Tokyo this week."));
    // Set directly in the record, since adding a follow doesn't change the status.
    m_tickets[slow].insert(QStringLiteral("status"), 2);

    const int refund = addTicket(demo, QStringLiteral("Charged twice for one order"),
                                 QStringLiteral("My card shows two payments for the monthly plan."))
                           .value(QStringLiteral("id"))
                           .toInt();
    addTicketFollow(refund, QStringLiteral("Admin"),
                    QStringLiteral("The second payment has been refunded."));
    addTicketFollow(refund, QStringLiteral("User"), QStringLiteral("Received it, thank you."));
    m_tickets[refund].insert(QStringLiteral("status"), ClosedStatus);

    addTicket(demo, QStringLiteral("Nodes in Brazil?"),
              QStringLiteral("Are there plans for nodes in São Paulo?"));

    // Replaces the whole list, whereas the tickets above are added to what is there. The entries
    // cover the flag cases: only the first is a popup, so popup=true gives a total of 1, and only
    // the fifth has show off.
    m_announcements = QJsonArray{
        announcement(1, QStringLiteral("Welcome to Nuvrel VPN"),
                     QStringLiteral("<p>Thanks for joining. The <a href=\"https://nuvrel.com/help\">help "
                                    "centre</a> answers the common questions.</p>"
                                    "<p><a href=\"file:///etc/passwd\">This link must not open.</a></p>"),
                     true, false, true),
        announcement(2, QStringLiteral("Scheduled maintenance on Sunday"),
                     QStringLiteral("<p>Hong Kong nodes restart between <b>02:00 and 02:30</b> UTC+8.</p>"),
                     true, true, false),
        announcement(3, QStringLiteral("New nodes in Singapore"),
                     QStringLiteral("<p>Four new Singapore nodes are online.</p>"), true, false, false),
        announcement(4, QStringLiteral("Spring offer: 15% off yearly plans"),
                     QStringLiteral("<p>Until the end of the month.</p>"), true, true, false),
        announcement(5, QStringLiteral("Draft: autumn offer"), QStringLiteral("<p>Not yet.</p>"), false,
                     false, false),
    };
}
