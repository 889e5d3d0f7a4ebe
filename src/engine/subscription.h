#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

// The proxy outbounds of one subscription and their tags: the unique
// non-empty tags, in the order first seen.
struct Subscription
{
    QJsonArray outbounds;
    QList<QString> tags;
};

// The stored subscriptions, one row each in the local database, named by
// their subscription URL. The map mirrors the table as of the last
// successful read, which follows every successful write.
//
// Subscription URLs carry the subscription's token in their query: no log
// line shows a name with its query.
class SubscriptionHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<QString> subscriptionNames READ subscriptionNames NOTIFY subscriptionNamesChanged)

public:
    static SubscriptionHandler* getInstance();

    // Decodes a downloaded subscription body and stores the configuration
    // its share links yield under the URL's text. False when no link was
    // usable or the write failed; an earlier row then stays as it was.
    bool addSubContent(const QUrl& url, const QByteArray& body);
    // Stores a configuration under the name, replacing an earlier one of
    // the same name, and reloads the map. False when the write failed.
    bool addSubJson(const QString& name, const QJsonObject& config);
    // A copy of the stored subscription of exactly that name, else empty.
    Subscription getSubscription(const QString& name) const;
    // Reads the whole table into the map. A failed read changes nothing.
    void loadFromDatabase();
    // Downloads the subscription body at the URL and stores it.
    bool addSubURL(const QUrl& url);
    QMap<QString, Subscription> getSubscriptions() const { return m_subscriptions; }
    static Subscription extractFromConfig(const QJsonObject& config);

    QList<QString> subscriptionNames() const { return m_subscriptionNames; }
    // Always emits subscriptionNamesChanged.
    void setSubscriptionNames(QList<QString> names);

Q_SIGNALS:
    void subscriptionNamesChanged();

private:
    SubscriptionHandler() = default;

    QList<QString> m_subscriptionNames;
    QMap<QString, Subscription> m_subscriptions;
};
