#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QObject>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>

// The proxy outbounds of one subscription and their tags: the unique
// non-empty tags, in the order first seen.
struct Subscription
{
    QJsonArray outbounds;
    QList<QString> tags;
};

// The stored subscriptions, one row each in the local database, named by
// their subscription URL. The map mirrors the table: its names read once at
// start, then kept up to date by every successful write. A row's content is
// read and parsed when first asked for: a subscription of thousands of nodes
// takes longer to read and parse than the window to start, and is usually
// downloaded anew before anyone asks.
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
    // The same for a download, spread over turns of the event loop so that
    // the window keeps drawing while thousands of links are read. Bodies are
    // stored one after the other in the order they were handed in; `done`
    // gets the result afterwards, never before this returns, and not at all
    // once the context is gone (the body is stored all the same).
    void addSubContentInTurns(const QUrl& url, const QByteArray& body, QObject* context,
                              std::function<void(bool)> done);
    // Stores a configuration under the name, replacing an earlier one of
    // the same name, and updates the map. False when the write failed.
    bool addSubJson(const QString& name, const QJsonObject& config);
    // A copy of the stored subscription of exactly that name, else empty.
    Subscription getSubscription(const QString& name) const;
    // Reads the table's names into the map, each row's content to be read
    // when asked for. A failed read changes nothing.
    void loadFromDatabase();
    // Downloads the subscription body at the URL and stores it.
    bool addSubURL(const QUrl& url);
    QMap<QString, Subscription> getSubscriptions() const;
    static Subscription extractFromConfig(const QJsonObject& config);

    QList<QString> subscriptionNames() const;
    // Always emits subscriptionNamesChanged.
    void setSubscriptionNames(QList<QString> names);

Q_SIGNALS:
    void subscriptionNamesChanged();

private:
    class Import;

    SubscriptionHandler();
    ~SubscriptionHandler() override;
    void scheduleImportTurn();
    void runImportTurn();
    bool writeRow(const QString& name, const QByteArray& content);
    // Keeps what a read of the row just written would give (its outbounds
    // and tags), without reading every row again.
    void keepRow(const QString& name, Subscription subscription);
    // Reads and parses a row named at start; one that is not a JSON object
    // is dropped.
    void parseRow(const QString& name) const;
    void parseRows() const;
    void publishNames();

    mutable QList<QString> m_subscriptionNames;
    mutable QMap<QString, Subscription> m_subscriptions;
    // Rows named at start whose content is not read yet.
    mutable QSet<QString> m_unread;
    // Downloaded bodies on their way in, the one being read first.
    std::deque<std::unique_ptr<Import>> m_imports;
};
