#include "subscription.h"

#include "engine/config.h"
#include "engine/decoder.h"
#include "engine/parser.h"
#include "shell/databaseHandler.h"
#include "shell/detachedWrite.h"
#include "shell/utils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// The content goes in and out as its UTF-8 bytes, the database's own
// encoding: as text, SQLite would convert megabytes to and from UTF-16 on
// every read and write. It is stored as text all the same.
const QString ReadStatement = QStringLiteral("SELECT name FROM subscriptions");
const QString ContentStatement = QStringLiteral("SELECT CAST(content AS BLOB) FROM subscriptions WHERE name = :name");
const QString WriteStatement = QStringLiteral(
    "INSERT INTO subscriptions (id, name, content) VALUES (:id, :name, CAST(:content AS TEXT)) "
    "ON CONFLICT(name) DO UPDATE SET content = excluded.content");

// Lets go of the pages the database keeps in its cache.
const QString ShrinkStatement = QStringLiteral("PRAGMA shrink_memory");

// How long one turn may read links or write text for: short enough for the
// window to draw many frames a second, long enough not to spend the time
// drawing them.
constexpr int ImportTurnMs = 40;

// Outbounds that are not proxies: the selectors and the built-in ones.
bool isSkippedType(const QString& type)
{
    static const QList<QString> skipped{QStringLiteral("selector"), QStringLiteral("urltest"),
                                        QStringLiteral("direct"), QStringLiteral("block"),
                                        QStringLiteral("dns")};
    return skipped.contains(type.toLower());
}

Subscription extractOutboundsAndTags(const QJsonObject& config)
{
    Subscription subscription;
    const QJsonValue outbounds = config.value(QLatin1String("outbounds"));
    if (!outbounds.isArray())
        return subscription;
    const QJsonArray elements = outbounds.toArray();
    QSet<QString> seen;
    seen.reserve(elements.size());
    for (const QJsonValue& element : elements) {
        if (!element.isObject())
            continue;
        const QJsonObject outbound = element.toObject();
        if (isSkippedType(outbound.value(QLatin1String("type")).toString()))
            continue;
        const QString tag = outbound.value(QLatin1String("tag")).toString();
        if (!tag.isEmpty() && !seen.contains(tag)) {
            seen.insert(tag);
            subscription.tags.append(tag);
        }
        subscription.outbounds.append(outbound);
    }
    return subscription;
}

// A value as compact JSON text: the same wherever in a document it stands.
QByteArray compactText(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    // Any other value as an array writes it, less the brackets.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

// The row id: the name's hash cut to 32 bits. Only has to be unique.
quint32 rowId(const QString& name)
{
    return quint32(qHash(name, 0));
}

// A name as the logs may show it: without its query, which holds the token.
QString loggableName(const QString& name)
{
    return Utils::loggableUrl(QUrl(name).adjusted(QUrl::RemoveQuery));
}

} // namespace

// A downloaded body on its way into the store, a slice at a time: decoded
// and read line by line, each share link parsed and its outbound written out
// as text at once; merged by tag as buildConfig merges them; the groups'
// list of tags written; the document put together around those texts;
// stored; its tags kept. The text is exactly the compact text of
// buildConfig's document. Thousands of outbounds held as objects, or as a
// block of memory each, would take tens of megabytes strewn over memory that
// stays the program's once they are gone: the texts go into one block. A
// slice ends once the deadline has passed; the few steps that cannot be cut
// start a turn of their own so that they never add to a slice. The row is
// written on a thread of its own while the event loop goes on, and its tags
// are kept as soon as it is known to be written.
class SubscriptionHandler::Import
{
public:
    Import(SubscriptionHandler& store, const QUrl& url, const QByteArray& body, QObject* context,
           std::function<void(bool)> done)
        : context(context)
        , done(std::move(done))
        , m_store(store)
        , m_name(url.toString())
        , m_body(body)
    {
    }

    // Works on until the deadline passes, up to a step that is to start a
    // turn of its own, or until it waits for the row's write; true once the
    // body is through.
    bool advance(const QDeadlineTimer& deadline)
    {
        bool first = true;
        do {
            if (!first && isWholeStep())
                break;
            step();
            first = false;
        } while (m_stage != Stage::Finished && !isWaiting() && !deadline.hasExpired());
        return m_stage == Stage::Finished;
    }

    // Waits for its row's write, or for an earlier one to end first.
    bool isWaiting() const
    {
        return m_stage == Stage::Writing || (m_stage == Stage::Write && m_store.isWriting());
    }
    bool isWriting() const { return m_stage == Stage::Writing; }

    // The row's write has ended: its tags are kept when it was written.
    void written(bool stored)
    {
        m_stored = stored;
        if (stored)
            m_store.keepRow(m_name, m_keptTags);
        m_forget = m_places.begin();
        m_stage = Stage::Forget;
    }

    bool stored() const { return m_stored; }
    const QString& name() const { return m_name; }
    const QList<QString>& keptTags() const { return m_keptTags; }

    const QPointer<QObject> context;
    const std::function<void(bool)> done;

private:
    enum class Stage { Read, Groups, Assemble, Join, Write, Writing, Forget, Finished };

    // A place in the merged outbounds, its text in m_texts: the first
    // outbound of a tag keeps the place, the last one its content.
    struct Place
    {
        QString tag;
        qsizetype at = 0;
        qsizetype size = 0;
        // Not of a type that a read of the row leaves out.
        bool proxy = true;
    };

    // Body bytes decoded at a time.
    static constexpr qsizetype DecodeSlice = 64 * 1024;
    // Bytes of decoded text a share link takes at the least, about: what
    // grows with the links is given its room at once by it (growing a list
    // of thousands copies it whole, and rehashes a set, in one step).
    static constexpr qsizetype ShortLink = 128;

    bool isWholeStep() const { return m_stage == Stage::Assemble; }

    void step()
    {
        switch (m_stage) {
        case Stage::Read:
            readStep();
            break;
        case Stage::Groups:
            // Both groups list every tag, in the order read.
            if (m_next < m_groupTags.size()) {
                if (m_next > 0)
                    m_tagList += ',';
                m_tagList += compactText(QJsonValue(m_groupTags.at(m_next++)));
                break;
            }
            m_groupTags = QList<QString>();
            m_stage = Stage::Assemble;
            break;
        case Stage::Assemble:
            assemble();
            m_next = 0;
            m_stage = Stage::Join;
            break;
        case Stage::Join:
            joinStep();
            break;
        case Stage::Write:
            // Its tags are kept in the step that learns the row is written,
            // never a turn later: the store holds what the database holds.
            if (m_store.startWrite(m_name, m_content)) {
                m_content = QByteArray();
                m_stage = Stage::Writing;
            }
            break;
        case Stage::Writing:
            break;
        case Stage::Forget:
            // Thousands of tags take long to free at once as well.
            if (m_forget != m_places.end())
                m_forget = m_places.erase(m_forget);
            else if (!m_keptTags.isEmpty())
                m_keptTags.removeLast();
            else
                m_stage = Stage::Finished;
            break;
        case Stage::Finished:
            break;
        }
    }

    // The next line of the decoded text, decoding more of the body when no
    // whole line is left. The text is split at every line break, empty
    // lines left out; a line break is never part of a longer UTF-8
    // sequence, so each line reads as it would within the whole text. A
    // line longer than any share link is let go of as it streams by.
    void readStep()
    {
        const char* text = m_decoded.data();
        const auto* lineBreak =
            static_cast<const char*>(std::memchr(text + m_scanned, '\n', m_decoded.size() - m_scanned));
        const bool bodyLeft = m_decodedUpTo < m_body.size() && !m_decoder.finished();
        if (!lineBreak && bodyLeft) {
            decodeSlice();
            return;
        }
        const std::size_t end = lineBreak ? std::size_t(lineBreak - text) : m_decoded.size();
        const qsizetype length = m_skipped + qsizetype(end - m_lineStart);
        // Its content may hold credentials: only its length is told.
        if (length > LongestLine)
            qDebug().noquote() << "[Subscription] Skipped a line of" << length << "bytes";
        else if (length > 0)
            readLine(QString::fromUtf8(text + m_lineStart, length));
        m_skipped = 0;
        m_lineStart = m_scanned = end + 1;
        if (lineBreak)
            return;
        m_body = QByteArray();
        m_decoded = std::string();
        // Nothing usable: an earlier row of the subscription stays.
        m_stage = m_outbounds.isEmpty() ? Stage::Finished : Stage::Groups;
    }

    // The next slice of the body after the line being read, which is
    // searched for its end only in what is new. Of a line already too long
    // only its length is kept.
    void decodeSlice()
    {
        if (m_decodedUpTo == 0)
            makeRoom();
        const qsizetype pending = qsizetype(m_decoded.size() - m_lineStart);
        if (m_skipped > 0 || pending > LongestLine) {
            m_skipped += pending;
            m_decoded.clear();
        } else {
            m_decoded.erase(0, m_lineStart);
        }
        m_lineStart = 0;
        m_scanned = m_decoded.size();
        const qsizetype size = std::min(DecodeSlice, m_body.size() - m_decodedUpTo);
        m_decoder.decode(m_body.constData() + m_decodedUpTo, std::size_t(size), m_decoded);
        m_decodedUpTo += size;
    }

    void makeRoom()
    {
        const qsizetype text = m_body.size() / 4 * 3;
        const qsizetype links = text / ShortLink + 1;
        m_groupTags.reserve(links);
        m_outbounds.reserve(links + 3);
        m_places.reserve(links + 3);
        // An outbound's text is about twice its link.
        m_texts.reserve(text * 2);
    }

    void readLine(const QString& line)
    {
        QJsonArray outbounds;
        QList<QString> tags;
        parseShareLine(line, outbounds, tags);
        // The parsers hand over a tag with each outbound.
        for (qsizetype i = 0; i < outbounds.size(); ++i) {
            const QJsonObject outbound = outbounds.at(i).toObject();
            const QString tag = tags.value(i);
            m_groupTags.append(tag);
            place(tag, compactText(outbound), !isSkippedType(outbound.value(QLatin1String("type")).toString()));
        }
    }

    void place(const QString& tag, const QByteArray& text, bool proxy)
    {
        const Place placed{tag, m_texts.size(), text.size(), proxy};
        m_texts += text;
        const auto found = m_places.constFind(tag);
        if (found != m_places.constEnd()) {
            m_outbounds[found.value()] = placed;
            return;
        }
        m_places.insert(tag, m_outbounds.size());
        m_outbounds.append(placed);
    }

    // The groups and the direct route join the merge, as in buildConfig; the
    // rest of the document stands around the outbounds. A stand-in value
    // marks where the long lists go.
    void assemble()
    {
        const QString standIn(QChar(0x1));
        const QByteArray standInText = compactText(QJsonValue(standIn));
        const auto around = [&](const QJsonObject& object, const QByteArray& inside) {
            const QByteArray text = compactText(object);
            const qsizetype at = text.indexOf(standInText);
            return text.left(at) + inside + text.mid(at + standInText.size());
        };
        // The stored copy: no control API, no selector tag, the local proxy inbound.
        place(QString(), around(createSelector({standIn}, QString()), m_tagList), false);
        place(QStringLiteral("urltest"), around(createUrlTest({standIn}, QStringLiteral("urltest")), m_tagList),
              false);
        place(QStringLiteral("direct"), compactText(createDirect()), false);
        m_tagList = QByteArray();

        const QByteArray document =
            compactText(configAround(QJsonArray{standIn}, QString(), QString(), QString(), false));
        const qsizetype at = document.indexOf(standInText);
        m_end = document.mid(at + standInText.size());
        qsizetype length = document.size() - standInText.size() + m_outbounds.size();
        for (const Place& outbound : std::as_const(m_outbounds))
            length += outbound.size;
        m_content.reserve(length);
        m_content += document.left(at);
        m_keptTags.reserve(m_outbounds.size());
    }

    // One outbound into the document. The tags a read of the row gives:
    // those of the outbounds it keeps, each once.
    void joinStep()
    {
        if (m_next == m_outbounds.size()) {
            m_content += m_end;
            m_texts = QByteArray();
            m_outbounds = QList<Place>();
            m_stage = Stage::Write;
            return;
        }
        Place& outbound = m_outbounds[m_next];
        if (m_next++ > 0)
            m_content += ',';
        m_content += QByteArrayView(m_texts).sliced(outbound.at, outbound.size);
        if (outbound.proxy && !outbound.tag.isEmpty())
            m_keptTags.append(outbound.tag);
        outbound.tag = QString();
    }

    SubscriptionHandler& m_store;
    const QString m_name;
    QByteArray m_body;
    Stage m_stage = Stage::Read;
    Base64Decoder m_decoder;
    qsizetype m_decodedUpTo = 0;
    // The decoded text from the line being read on.
    std::string m_decoded;
    std::size_t m_lineStart = 0;
    // Where the search for the line's end goes on.
    std::size_t m_scanned = 0;
    // Bytes of the line being read that were let go of already.
    qsizetype m_skipped = 0;
    // Every tag as read, repeats included, for the groups.
    QList<QString> m_groupTags;
    QByteArray m_texts;
    QList<Place> m_outbounds;
    // The place of each tag among the outbounds.
    QHash<QString, qsizetype> m_places;
    QHash<QString, qsizetype>::iterator m_forget;
    qsizetype m_next = 0;
    QByteArray m_tagList;
    QByteArray m_end;
    QByteArray m_content;
    QList<QString> m_keptTags;
    bool m_stored = false;
};

SubscriptionHandler::SubscriptionHandler()
{
    m_importTurn.setSingleShot(true);
    m_importTurn.setInterval(0);
    connect(&m_importTurn, &QTimer::timeout, this, &SubscriptionHandler::runImportTurn);
    // Before the application's end takes the database driver with it.
    qAddPostRoutine([] { getInstance()->endWrite(); });
}

SubscriptionHandler::~SubscriptionHandler() = default;

SubscriptionHandler* SubscriptionHandler::getInstance()
{
    static SubscriptionHandler instance;
    return &instance;
}

void SubscriptionHandler::addSubContentInTurns(const QUrl& url, const QByteArray& body, QObject* context,
                                               std::function<void(bool)> done)
{
    m_imports.push_back(std::make_unique<Import>(*this, url, body, context, std::move(done)));
    scheduleImportTurn();
}

void SubscriptionHandler::dropImports(const QObject* context)
{
    if (!context)
        return;
    // A row whose write cannot be stopped any more is taken in as soon as
    // it is known to be written: now when it has committed, else once its
    // commit has settled, which is never waited for here.
    if (!m_imports.empty() && m_imports.front()->context == context && m_imports.front()->isWriting()) {
        const Import& import = *m_imports.front();
        switch (m_writer->abandon()) {
        case DetachedWrite::Outcome::Committed:
            keepRow(import.name(), import.keptTags());
            break;
        case DetachedWrite::Outcome::Undecided:
            m_settling = Settling{import.name(), pack(import.keptTags())};
            break;
        case DetachedWrite::Outcome::Failed:
        case DetachedWrite::Outcome::Abandoned:
            break;
        }
    }
    const auto handedInBy = [context](const std::unique_ptr<Import>& import) {
        return import->context == context;
    };
    m_imports.erase(std::remove_if(m_imports.begin(), m_imports.end(), handedInBy), m_imports.end());
}

// A timer, not a queued call: queued calls made while one runs may run in
// the same pass of the event loop, two turns back to back with nothing
// drawn between them.
void SubscriptionHandler::scheduleImportTurn()
{
    if (!m_importTurn.isActive())
        m_importTurn.start();
}

void SubscriptionHandler::runImportTurn()
{
    takeWriteOutcome();
    if (m_imports.empty())
        return;
    Import& import = *m_imports.front();
    if (!import.advance(QDeadlineTimer(ImportTurnMs))) {
        // A write's end calls for the next turn.
        if (!import.isWaiting())
            scheduleImportTurn();
        return;
    }
    // Out of the queue before its caller hears: the caller may hand in more.
    const std::unique_ptr<Import> finished = std::move(m_imports.front());
    m_imports.pop_front();
    if (!m_imports.empty())
        scheduleImportTurn();
    if (finished->context && finished->done)
        finished->done(finished->stored());
}

bool SubscriptionHandler::startWrite(const QString& name, const QByteArray& content)
{
    if (isWriting())
        return false;
    // The last write may have ended since the turn began.
    takeWriteOutcome();
    m_writer = std::make_unique<DetachedWrite>(DatabaseHandler::getInstance()->databasePath(), WriteStatement,
                                               QList<std::pair<QString, QVariant>>{
                                                   {QStringLiteral(":id"), rowId(name)},
                                                   {QStringLiteral(":name"), name},
                                                   {QStringLiteral(":content"), content},
                                               });
    // The import hears as soon as the row is known to be written; the next
    // write waits for the thread's end.
    const auto heard = [this] {
        takeWriteOutcome();
        scheduleImportTurn();
    };
    connect(m_writer.get(), &DetachedWrite::decided, this, heard);
    connect(m_writer.get(), &DetachedWrite::finished, this, heard);
    m_writer->start();
    return true;
}

bool SubscriptionHandler::isWriting() const
{
    return m_writer && m_writer->isRunning();
}

// The import that started the write hears how it ended, once; the row of a
// dropped import whose commit was under way is taken in when it committed.
void SubscriptionHandler::takeWriteOutcome()
{
    const DetachedWrite::Outcome outcome = m_writer ? m_writer->outcome() : DetachedWrite::Outcome::Undecided;
    if (outcome == DetachedWrite::Outcome::Undecided)
        return;
    if (m_settling) {
        if (outcome == DetachedWrite::Outcome::Committed)
            keepPacked(m_settling->name, std::move(m_settling->tags));
        m_settling.reset();
        return;
    }
    if (m_imports.empty() || !m_imports.front()->isWriting())
        return;
    m_imports.front()->written(outcome == DetachedWrite::Outcome::Committed);
}

// The program ends: a write under way is rolled back if it can still be.
void SubscriptionHandler::endWrite()
{
    if (m_writer) {
        m_writer->abandon();
        m_writer->wait();
    }
}

// The database would keep the pages of the row it last wrote or read in its
// cache, megabytes for a big one, for as long as the program runs.
void SubscriptionHandler::dropDatabaseCache() const
{
    QSqlQuery& query = DatabaseHandler::getInstance()->getQuery();
    query.exec(ShrinkStatement);
    query.finish();
}

SubscriptionHandler::PackedTags SubscriptionHandler::pack(const QList<QString>& tags)
{
    qsizetype length = 0;
    for (const QString& tag : tags)
        length += tag.size();
    PackedTags packed;
    packed.text.reserve(length);
    packed.ends.reserve(tags.size());
    for (const QString& tag : tags) {
        packed.text += tag;
        packed.ends.append(packed.text.size());
    }
    return packed;
}

QList<QString> SubscriptionHandler::unpack(const PackedTags& packed)
{
    QList<QString> tags;
    tags.reserve(packed.ends.size());
    qsizetype start = 0;
    for (const qsizetype end : packed.ends) {
        tags.append(packed.text.mid(start, end - start));
        start = end;
    }
    return tags;
}

void SubscriptionHandler::keepRow(const QString& name, const QList<QString>& tags)
{
    keepPacked(name, pack(tags));
}

void SubscriptionHandler::keepPacked(const QString& name, PackedTags tags)
{
    m_tags.insert(name, std::move(tags));
    m_unread.remove(name);
    publishNames();
}

Subscription SubscriptionHandler::getSubscription(const QString& name) const
{
    if (!m_unread.contains(name) && !m_tags.contains(name))
        return Subscription();
    const std::optional<QByteArray> content = readContent(name);
    if (!content)
        return Subscription();
    std::optional<Subscription> subscription = parseContent(name, *content);
    if (!subscription)
        return Subscription();
    if (m_unread.remove(name))
        m_tags.insert(name, pack(subscription->tags));
    return std::move(*subscription);
}

std::optional<QList<QString>> SubscriptionHandler::storedTags(const QString& name) const
{
    readTags(name);
    if (m_unread.contains(name))
        return std::nullopt;
    const auto found = m_tags.constFind(name);
    return found == m_tags.constEnd() ? QList<QString>() : unpack(*found);
}

QMap<QString, Subscription> SubscriptionHandler::getSubscriptions() const
{
    QMap<QString, Subscription> subscriptions;
    const QList<QString> names = m_subscriptionNames;
    for (const QString& name : names) {
        Subscription subscription = getSubscription(name);
        if (m_tags.contains(name))
            subscriptions.insert(name, std::move(subscription));
    }
    return subscriptions;
}

QList<QString> SubscriptionHandler::subscriptionNames() const
{
    readAllTags();
    return m_subscriptionNames;
}

void SubscriptionHandler::loadFromDatabase()
{
    DatabaseHandler* database = DatabaseHandler::getInstance();
    if (!database->executeSql(ReadStatement, false))
        return;

    m_tags.clear();
    m_unread.clear();
    QSqlQuery& query = database->getQuery();
    while (query.next())
        m_unread.insert(query.value(0).toString());
    query.finish();
    publishNames();
}

std::optional<QByteArray> SubscriptionHandler::readContent(const QString& name) const
{
    QSqlQuery& query = DatabaseHandler::getInstance()->getQuery();
    QByteArray content;
    bool read = query.prepare(ContentStatement);
    if (read) {
        query.bindValue(QStringLiteral(":name"), name);
        read = query.exec();
    }
    if (read && query.next())
        content = query.value(0).toByteArray();
    query.finish();
    query.clear();
    dropDatabaseCache();
    if (!read)
        return std::nullopt;
    return content;
}

std::optional<Subscription> SubscriptionHandler::parseContent(const QString& name,
                                                              const QByteArray& content) const
{
    const QJsonDocument document = QJsonDocument::fromJson(content);
    if (document.isObject())
        return extractOutboundsAndTags(document.object());
    m_unread.remove(name);
    m_tags.remove(name);
    m_subscriptionNames.removeOne(name);
    // Told after the caller's ask, which may come from a reader of the names.
    QTimer::singleShot(0, this, [this] {
        Q_EMIT const_cast<SubscriptionHandler*>(this)->subscriptionNamesChanged();
    });
    return std::nullopt;
}

// A failed read leaves the row unread, to be read at the next ask.
void SubscriptionHandler::readTags(const QString& name) const
{
    if (!m_unread.contains(name))
        return;
    const std::optional<QByteArray> content = readContent(name);
    if (!content)
        return;
    const std::optional<Subscription> subscription = parseContent(name, *content);
    if (!subscription)
        return;
    m_unread.remove(name);
    m_tags.insert(name, pack(subscription->tags));
}

void SubscriptionHandler::readAllTags() const
{
    const QList<QString> names = m_unread.values();
    for (const QString& name : names)
        readTags(name);
}

void SubscriptionHandler::publishNames()
{
    // Both sets in the map's order; a name is in one of them only.
    QList<QString> names = m_tags.keys() + m_unread.values();
    std::sort(names.begin(), names.end());
    setSubscriptionNames(std::move(names));
    QStringList shown;
    for (const QString& name : std::as_const(m_subscriptionNames))
        shown.append(loggableName(name));
    qDebug().noquote() << "[Subscription] Loaded subscriptions:" << shown.join(QStringLiteral(", "));
}

Subscription SubscriptionHandler::extractFromConfig(const QJsonObject& config)
{
    return extractOutboundsAndTags(config);
}

void SubscriptionHandler::setSubscriptionNames(QList<QString> names)
{
    m_subscriptionNames = std::move(names);
    Q_EMIT subscriptionNamesChanged();
}
