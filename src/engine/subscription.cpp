#include "subscription.h"

#include "engine/config.h"
#include "engine/decoder.h"
#include "engine/parser.h"
#include "network/networkHandler.h"
#include "platform.h"
#include "shell/databaseHandler.h"
#include "shell/utils.h"

#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QSqlQuery>

#include <utility>

namespace {

const QString ReadStatement = QStringLiteral("SELECT name, content FROM subscriptions");
const QString WriteStatement = QStringLiteral(
    "INSERT INTO subscriptions (id, name, content) VALUES (:id, :name, :content) "
    "ON CONFLICT(name) DO UPDATE SET content = excluded.content");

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
    for (const QJsonValue& element : elements) {
        if (!element.isObject())
            continue;
        const QJsonObject outbound = element.toObject();
        if (isSkippedType(outbound.value(QLatin1String("type")).toString()))
            continue;
        const QString tag = outbound.value(QLatin1String("tag")).toString();
        if (!tag.isEmpty() && !subscription.tags.contains(tag))
            subscription.tags.append(tag);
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

SubscriptionHandler* SubscriptionHandler::getInstance()
{
    static SubscriptionHandler instance;
    return &instance;
}

bool SubscriptionHandler::addSubContent(const QUrl& url, const QByteArray& body)
{
    const QByteArray decoded = QByteArray::fromStdString(base64_decode(body.toStdString()));
    const QStringList lines = QString::fromUtf8(decoded).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    QJsonArray outbounds;
    QList<QString> tags;
    for (const QString& line : lines)
        parseShareLine(line, outbounds, tags);
    if (outbounds.isEmpty())
        return false;

    // The stored copy: no control API, the local proxy inbound.
    const QJsonObject config = buildConfig(outbounds, tags, QString(), QString(), QString(), false);
    return addSubJson(url.toString(), config);
}

bool SubscriptionHandler::addSubJson(const QString& name, const QJsonObject& config)
{
    const QString content = QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact));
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
    query.finish();
    // Callers take true to mean stored, so a commit that failed is a failure.
    if (!written || !database->commit()) {
        database->rollback();
        return false;
    }
    loadFromDatabase();
    return true;
}

Subscription SubscriptionHandler::getSubscription(const QString& name) const
{
    return m_subscriptions.value(name);
}

void SubscriptionHandler::loadFromDatabase()
{
    DatabaseHandler* database = DatabaseHandler::getInstance();
    if (!database->executeSql(ReadStatement, false))
        return;

    m_subscriptions.clear();
    QSqlQuery& query = database->getQuery();
    while (query.next()) {
        const QString name = query.value(0).toString();
        const QJsonDocument document = QJsonDocument::fromJson(query.value(1).toString().toUtf8());
        if (document.isObject())
            m_subscriptions.insert(name, extractOutboundsAndTags(document.object()));
    }
    setSubscriptionNames(m_subscriptions.keys());

    QStringList shown;
    for (const QString& name : std::as_const(m_subscriptionNames))
        shown.append(loggableName(name));
    qDebug().noquote() << "[Subscription] Loaded subscriptions:" << shown.join(QStringLiteral(", "));
    query.finish();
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
