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

// A downloaded body on its way into the store, a stage at a time: decoded,
// split into lines, its links read a slice at a time, the configuration
// built, cut into pieces, written out as text a slice at a time, stored and
// kept. The other stages run whole; none takes long even for a body of
// thousands of links.
class SubscriptionHandler::Import
{
public:
    Import(SubscriptionHandler& store, const QUrl& url, const QByteArray& body, QObject* context = nullptr,
           std::function<void(bool)> done = {})
        : context(context), done(std::move(done)), m_store(store), m_name(url.toString()), m_body(body)
    {
    }

    // One stage, or as much of the reading as the deadline allows; true
    // once the body is through.
    bool advance(const QDeadlineTimer& deadline)
    {
        switch (m_stage) {
        case Stage::Decode:
            m_decoded = base64_decode(m_body.toStdString());
            m_body.clear();
            m_stage = Stage::Split;
            break;
        case Stage::Split:
            m_lines = QString::fromUtf8(m_decoded.data(), qsizetype(m_decoded.size()))
                          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            m_decoded = std::string();
            m_stage = Stage::Parse;
            break;
        case Stage::Parse:
            while (m_next < m_lines.size() && !deadline.hasExpired())
                parseShareLine(m_lines.at(m_next++), m_outbounds, m_tags);
            if (m_next < m_lines.size())
                break;
            m_lines.clear();
            // Nothing usable: an earlier row of the subscription stays.
            m_stage = m_outbounds.isEmpty() ? Stage::Finished : Stage::Build;
            break;
        case Stage::Build:
            // The stored copy: no control API, the local proxy inbound.
            m_config = buildConfig(m_outbounds, m_tags, QString(), QString(), QString(), false);
            m_outbounds = QJsonArray();
            m_tags.clear();
            m_stage = Stage::Serialise;
            break;
        case Stage::Serialise:
            if (!m_pieces) {
                m_pieces.emplace(m_config);
                break;
            }
            if (!m_pieces->writeTo(m_content, deadline))
                break;
            m_pieces.reset();
            m_stage = Stage::Write;
            break;
        case Stage::Write:
            m_stored = m_store.writeRow(m_name, m_content);
            m_content.clear();
            m_stage = m_stored ? Stage::Keep : Stage::Finished;
            break;
        case Stage::Keep:
            m_store.keepRow(m_name, extractOutboundsAndTags(m_config));
            m_stage = Stage::Finished;
            break;
        case Stage::Finished:
            break;
        }
        // Nothing big outlives the work: the caller may hold on to this
        // while it hears the result.
        if (m_stage == Stage::Finished)
            m_config = QJsonObject();
        return m_stage == Stage::Finished;
    }

    bool stored() const { return m_stored; }

    const QPointer<QObject> context;
    const std::function<void(bool)> done;

private:
    enum class Stage { Decode, Split, Parse, Build, Serialise, Write, Keep, Finished };

    SubscriptionHandler& m_store;
    const QString m_name;
    QByteArray m_body;
    Stage m_stage = Stage::Decode;
    std::string m_decoded;
    QStringList m_lines;
    qsizetype m_next = 0;
    QJsonArray m_outbounds;
    QList<QString> m_tags;
    QJsonObject m_config;
    std::optional<JsonPieces> m_pieces;
    QByteArray m_content;
    bool m_stored = false;
};

SubscriptionHandler::SubscriptionHandler() = default;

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
    if (m_imports.size() == 1)
        scheduleImportTurn();
}

void SubscriptionHandler::scheduleImportTurn()
{
    QTimer::singleShot(0, this, &SubscriptionHandler::runImportTurn);
}

void SubscriptionHandler::runImportTurn()
{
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
    keepRow(name, extractOutboundsAndTags(config));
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

void SubscriptionHandler::keepRow(const QString& name, Subscription subscription)
{
    m_subscriptions.insert(name, std::move(subscription));
    m_unread.remove(name);
    publishNames();
}

Subscription SubscriptionHandler::getSubscription(const QString& name) const
{
    parseRow(name);
    return m_subscriptions.value(name);
}

QMap<QString, Subscription> SubscriptionHandler::getSubscriptions() const
{
    parseRows();
    return m_subscriptions;
}

QList<QString> SubscriptionHandler::subscriptionNames() const
{
    parseRows();
    return m_subscriptionNames;
}

void SubscriptionHandler::loadFromDatabase()
{
    DatabaseHandler* database = DatabaseHandler::getInstance();
    if (!database->executeSql(ReadStatement, false))
        return;

    m_subscriptions.clear();
    m_unread.clear();
    QSqlQuery& query = database->getQuery();
    while (query.next())
        m_unread.insert(query.value(0).toString());
    query.finish();
    publishNames();
}

void SubscriptionHandler::parseRow(const QString& name) const
{
    if (!m_unread.contains(name))
        return;
    QSqlQuery& query = DatabaseHandler::getInstance()->getQuery();
    QByteArray content;
    bool read = query.prepare(ContentStatement);
    if (read) {
        query.bindValue(QStringLiteral(":name"), name);
        read = query.exec();
    }
    // A failed read is tried again on the next ask; only content that is
    // not a configuration drops the row.
    if (read && query.next())
        content = query.value(0).toByteArray();
    query.finish();
    query.clear();
    if (!read)
        return;
    m_unread.remove(name);
    const QJsonDocument document = QJsonDocument::fromJson(content);
    if (document.isObject())
        m_subscriptions.insert(name, extractOutboundsAndTags(document.object()));
    else
        m_subscriptionNames.removeOne(name);
}

void SubscriptionHandler::parseRows() const
{
    const QList<QString> names = m_unread.values();
    for (const QString& name : names)
        parseRow(name);
}

void SubscriptionHandler::publishNames()
{
    // Both sets in the map's order; a name is in one of them only.
    QList<QString> names = m_subscriptions.keys() + m_unread.values();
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
