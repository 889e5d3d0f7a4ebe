#include "subscription.h"

#include "engine/config.h"
#include "engine/decoder.h"
#include "engine/jsonPieces.h"
#include "engine/parser.h"
#include "network/networkHandler.h"
#include "platform.h"
#include "shell/databaseHandler.h"
#include "shell/utils.h"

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

// A downloaded body on its way into the store, a slice at a time: decoded,
// read line by line (each share link parsed), the configuration built,
// written out as text, its nodes let go, stored and its tags kept. A slice
// ends once the deadline has passed. The few steps that cannot be cut (the
// database write above all) start a turn of their own, so that they never
// add to a slice.
class SubscriptionHandler::Import
{
public:
    Import(SubscriptionHandler& store, const QUrl& url, const QByteArray& body, QObject* context = nullptr,
           std::function<void(bool)> done = {})
        : context(context), done(std::move(done)), m_store(store), m_name(url.toString()), m_body(body)
    {
    }

    // Works on until the deadline passes, or up to a step that is to start
    // a turn of its own; true once the body is through.
    bool advance(const QDeadlineTimer& deadline)
    {
        bool first = true;
        do {
            if (!first && isWholeStep())
                break;
            step(deadline);
            first = false;
        } while (m_stage != Stage::Finished && !deadline.hasExpired());
        return m_stage == Stage::Finished;
    }

    bool stored() const { return m_stored; }

    const QPointer<QObject> context;
    const std::function<void(bool)> done;

private:
    enum class Stage { Decode, Read, Build, Assemble, Serialise, Release, Write, Keep, Finished };

    // Body bytes decoded per look at the clock.
    static constexpr qsizetype DecodeSlice = 64 * 1024;

    bool isWholeStep() const
    {
        return m_stage == Stage::Assemble || m_stage == Stage::Write || m_stage == Stage::Keep;
    }

    void step(const QDeadlineTimer& deadline)
    {
        switch (m_stage) {
        case Stage::Decode:
            decodeSlice();
            break;
        case Stage::Read:
            readLine();
            break;
        case Stage::Build:
            if (!m_build) {
                m_build.emplace(m_outbounds, m_tags, QString());
                m_outbounds = QJsonArray();
                m_tags.clear();
            }
            if (m_build->advance(deadline))
                m_stage = Stage::Assemble;
            break;
        case Stage::Assemble:
            // The stored copy: no control API, the local proxy inbound.
            m_config = configAround(m_build->take(), QString(), QString(), QString(), false);
            m_build.reset();
            m_seenTags = QSet<QString>();
            m_pieces.emplace(m_config);
            // The text is about twice the links it comes from.
            m_content.reserve(m_decodedSize * 2 + 64 * 1024);
            m_stage = Stage::Serialise;
            break;
        case Stage::Serialise:
            if (!m_pieces->writeTo(m_content, deadline))
                break;
            m_pieces.reset();
            m_release = m_config.take(QLatin1String("outbounds")).toArray();
            m_config = QJsonObject();
            m_stage = Stage::Release;
            break;
        case Stage::Release:
            // Thousands of nodes take long to free at once as well.
            while (!m_release.isEmpty() && !deadline.hasExpired())
                m_release.removeLast();
            if (m_release.isEmpty())
                m_stage = Stage::Write;
            break;
        case Stage::Write:
            m_stored = m_store.writeRow(m_name, m_content);
            m_content = QByteArray();
            m_stage = m_stored ? Stage::Keep : Stage::Finished;
            break;
        case Stage::Keep:
            m_store.keepRow(m_name, std::move(m_keptTags));
            m_stage = Stage::Finished;
            break;
        case Stage::Finished:
            break;
        }
    }

    // Whatever grows with the nodes is given its room at once: growing a
    // list of thousands or a text of megabytes copies it whole, and rehashes
    // a set, all in one step.
    void decodeSlice()
    {
        if (m_decodedUpTo == 0)
            m_decoded.reserve(std::size_t(m_body.size() / 4 * 3 + 3));
        const std::size_t decodedBefore = m_decoded.size();
        const qsizetype size = std::min(DecodeSlice, m_body.size() - m_decodedUpTo);
        m_decoder.decode(m_body.constData() + m_decodedUpTo, std::size_t(size), m_decoded);
        m_decodedUpTo += size;
        m_lineBreaks += std::count(m_decoded.cbegin() + qsizetype(decodedBefore), m_decoded.cend(), '\n');
        if (m_decodedUpTo < m_body.size() && !m_decoder.finished())
            return;
        m_body = QByteArray();
        m_tags.reserve(m_lineBreaks + 1);
        m_seenTags.reserve(m_lineBreaks + 1);
        m_keptTags.reserve(m_lineBreaks + 1);
        m_stage = Stage::Read;
    }

    // The decoded text is split at every line break, empty lines left out.
    // A line break is never part of a longer UTF-8 sequence, so each line
    // reads as it would within the whole text.
    void readLine()
    {
        const std::size_t size = m_decoded.size();
        if (m_lineStart >= size) {
            m_decodedSize = qsizetype(size);
            m_decoded = std::string();
            // Nothing usable: an earlier row of the subscription stays.
            m_stage = m_outbounds.isEmpty() ? Stage::Finished : Stage::Build;
            return;
        }
        const char* start = m_decoded.data() + m_lineStart;
        const auto* lineBreak = static_cast<const char*>(std::memchr(start, '\n', size - m_lineStart));
        const std::size_t end = lineBreak ? std::size_t(lineBreak - m_decoded.data()) : size;
        const qsizetype length = qsizetype(end - m_lineStart);
        m_lineStart = end + 1;
        if (length == 0)
            return;
        const qsizetype before = m_tags.size();
        parseShareLine(QString::fromUtf8(start, length), m_outbounds, m_tags);
        // The tags a read of the stored row gives: each non-empty tag once,
        // where first seen (the merge by tag keeps that place).
        for (qsizetype i = before; i < m_tags.size(); ++i) {
            const QString& tag = m_tags.at(i);
            if (!tag.isEmpty() && !m_seenTags.contains(tag)) {
                m_seenTags.insert(tag);
                m_keptTags.append(tag);
            }
        }
    }

    SubscriptionHandler& m_store;
    const QString m_name;
    QByteArray m_body;
    Stage m_stage = Stage::Decode;
    Base64Decoder m_decoder;
    qsizetype m_decodedUpTo = 0;
    std::string m_decoded;
    qsizetype m_decodedSize = 0;
    qsizetype m_lineBreaks = 0;
    std::size_t m_lineStart = 0;
    QJsonArray m_outbounds;
    QList<QString> m_tags;
    QSet<QString> m_seenTags;
    QList<QString> m_keptTags;
    std::optional<OutboundsBuild> m_build;
    QJsonObject m_config;
    std::optional<JsonPieces> m_pieces;
    QJsonArray m_release;
    QByteArray m_content;
    bool m_stored = false;
};

SubscriptionHandler::SubscriptionHandler()
{
    m_importTurn.setSingleShot(true);
    m_importTurn.setInterval(0);
    connect(&m_importTurn, &QTimer::timeout, this, &SubscriptionHandler::runImportTurn);
}

SubscriptionHandler::~SubscriptionHandler() = default;

SubscriptionHandler* SubscriptionHandler::getInstance()
{
    static SubscriptionHandler instance;
    return &instance;
}

bool SubscriptionHandler::addSubContent(const QUrl& url, const QByteArray& body)
{
    Import import(*this, url, body);
    while (!import.advance(QDeadlineTimer(QDeadlineTimer::Forever))) {
    }
    return import.stored();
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
    if (m_imports.empty())
        return;
    if (!m_imports.front()->advance(QDeadlineTimer(ImportTurnMs))) {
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

bool SubscriptionHandler::addSubJson(const QString& name, const QJsonObject& config)
{
    if (!writeRow(name, QJsonDocument(config).toJson(QJsonDocument::Compact)))
        return false;
    keepRow(name, extractOutboundsAndTags(config).tags);
    return true;
}

bool SubscriptionHandler::writeRow(const QString& name, const QByteArray& content)
{
    DatabaseHandler* database = DatabaseHandler::getInstance();
    if (!database->transaction())
        return false;

    QSqlQuery& query = database->getQuery();
    bool written = query.prepare(WriteStatement);
    if (written) {
        query.bindValue(QStringLiteral(":id"), rowId(name));
        query.bindValue(QStringLiteral(":name"), name);
        query.bindValue(QStringLiteral(":content"), content);
        written = query.exec();
    }
    // The statement would hold on to the content bound to it, megabytes for
    // a big subscription, until the next one.
    query.clear();
    // Callers take true to mean stored, so a commit that failed is a failure.
    if (!written || !database->commit()) {
        database->rollback();
        return false;
    }
    return true;
}

void SubscriptionHandler::keepRow(const QString& name, QList<QString> tags)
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
        m_tags.insert(name, subscription->tags);
    return std::move(*subscription);
}

std::optional<QList<QString>> SubscriptionHandler::storedTags(const QString& name) const
{
    readTags(name);
    if (m_unread.contains(name))
        return std::nullopt;
    return m_tags.value(name);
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
    m_tags.insert(name, subscription->tags);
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

bool SubscriptionHandler::addSubURL(const QUrl& url)
{
    QByteArray body;
    try {
        body = NetworkHandler::getDirectInstance()
                   ->request()
                   .url(url)
                   .headers({{"User-Agent", Platform::userAgent().toUtf8()}})
                   .getRaw();
    } catch (const NetworkError&) {
        return false;
    }
    return addSubContent(url, body);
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
