#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class DetachedWrite;

// The proxy outbounds of one subscription and their tags: the unique
// non-empty tags, in the order first seen.
struct Subscription
{
    QJsonArray outbounds;
    QList<QString> tags;
};

// The stored subscriptions, one row each in the local database, named by
// their subscription URL. In memory only what the window shows of each: its
// tags, from which the countries and counts follow. The nodes themselves are
// read from the database whenever a connection or a node choice needs them:
// a subscription of thousands of nodes would otherwise hold megabytes for
// as long as the program runs. The names are read once at start, a row's
// tags when first asked for, and both are kept up to date by every write.
//
// Subscription URLs carry the subscription's token in their query: no log
// line shows a name with its query.
class SubscriptionHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<QString> subscriptionNames READ subscriptionNames NOTIFY subscriptionNamesChanged)

public:
    // Bytes of a body's line past which it is no share link: it is skipped.
    static constexpr qsizetype LongestLine = 64 * 1024;

    static SubscriptionHandler* getInstance();

    // Decodes a downloaded subscription body and stores the configuration
    // its share links yield under the URL's text, a slice of each step per
    // turn of the event loop, so that the window keeps drawing and taking
    // input however big the body; the row is written on a thread of its own
    // meanwhile. Bodies are stored one after the other in the order they
    // were handed in; `done` gets the result afterwards (false when no link
    // was usable or the write failed; an earlier row then stays as it was),
    // never before this returns, and not at all once the context is gone
    // (the body is stored all the same).
    void addSubContentInTurns(const QUrl& url, const QByteArray& body, QObject* context,
                              std::function<void(bool)> done);
    // Forgets the bodies the context handed in that are not stored yet: the
    // one being read or written and those waiting. Their `done` never runs.
    // Never waits: a row whose write has committed already is taken in at
    // once, one whose commit is under way when it has committed, so that the
    // store holds what the database holds.
    void dropImports(const QObject* context);
    // The stored subscription of exactly that name, its nodes read from the
    // database at each call; empty when none is stored or the row could not
    // be read.
    Subscription getSubscription(const QString& name) const;
    // The tags of the stored subscription of exactly that name, empty when
    // none is stored; nothing when its row could not be read now, so that
    // nobody takes it for an empty one (the next ask reads it again).
    std::optional<QList<QString>> storedTags(const QString& name) const;
    // Reads the table's names, each row's content to be read when asked
    // for. A failed read changes nothing.
    void loadFromDatabase();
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
    // Starts the row's write on a thread of its own; false while an earlier
    // one still runs.
    bool startWrite(const QString& name, const QByteArray& content);
    bool isWriting() const;
    void takeWriteOutcome();
    void endWrite();
    // A subscription's tags in two blocks of memory, however many there are.
    // A block for each tag, made while an import reads its links, would lie
    // strewn over the memory the import let go and keep it in pieces.
    struct PackedTags
    {
        QString text; // the tags one after another
        QList<qsizetype> ends; // where each one ends in the text
    };
    static PackedTags pack(const QList<QString>& tags);
    static QList<QString> unpack(const PackedTags& packed);

    void dropDatabaseCache() const;
    // Keeps the tags of the row just written.
    void keepRow(const QString& name, const QList<QString>& tags);
    void keepPacked(const QString& name, PackedTags tags);
    // A row's content; nothing when the read failed.
    std::optional<QByteArray> readContent(const QString& name) const;
    // The subscription in a row's content, else the row is dropped: it is
    // not a configuration.
    std::optional<Subscription> parseContent(const QString& name, const QByteArray& content) const;
    void readTags(const QString& name) const;
    void readAllTags() const;
    void publishNames();

    mutable QList<QString> m_subscriptionNames;
    // The tags of the rows read, by name.
    mutable QMap<QString, PackedTags> m_tags;
    // Rows named at start whose content is not read yet.
    mutable QSet<QString> m_unread;
    // Downloaded bodies on their way in, the one being read first.
    std::deque<std::unique_ptr<Import>> m_imports;
    QTimer m_importTurn;
    // The last write started for an import; one at a time.
    std::unique_ptr<DetachedWrite> m_writer;
    // The row of a dropped import whose write was committing: its tags are
    // kept once the write has committed.
    struct Settling
    {
        QString name;
        PackedTags tags;
    };
    std::optional<Settling> m_settling;
};
