#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

// Changes sent to the panel whose outcome the window does not know: their
// answer was lost, or the program ended while their request was out. Each
// is written to disk, per account, just before its request leaves, and
// stays there until an answer or a read of the panel settles it, so a
// sign-out, a quit or a crash never lets the action be offered again as if
// nothing had happened. Another account never sees them.
//
// A request the window gave up on may still be acted on by a slow front or
// shown late by a lagging list: only a read that starts once its own time
// limit has passed again since it was given up (settlesFrom) tells by not
// showing the change that it was not made. `due` then asks the holders to
// read again by themselves.
class UnsettledChanges : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Order, Checkout, NewTicket, Reply, FreeClaim };

    struct Change
    {
        QString id;
        Kind kind = Kind::Order;
        // What was asked, in the panel's own terms (ids, cents, the coupon,
        // a ticket's subject and a digest of its text, an order's number).
        QJsonObject asked;
        // What the window read before sending: what the change, once found,
        // is not (the ids listed then).
        QJsonObject noted;
        // Milliseconds since the epoch.
        qint64 sentAt = 0;
        // When the window stopped waiting for its answer; 0 while it waits,
        // or when the program ended while the request was out.
        qint64 abandonedAt = 0;
        // The request's own time limit, in milliseconds.
        qint64 timeLimit = 0;

        // From then on the panel can no longer act on the request.
        qint64 settlesFrom() const;
    };
    using Clock = std::function<qint64()>;

    static UnsettledChanges* instance();

    // Where the records live (a folder per program); tests point it away.
    // Reads the current account's records again.
    void setFolder(const QString& path);
    // Milliseconds since the epoch; an empty function restores the system
    // clock. `due` is reconsidered at once.
    void setClock(Clock clock);
    qint64 now() const;

    // The signed-in account (the session's), whose records are shown.
    QString account() const { return m_account; }
    // The account's records, oldest first.
    const std::vector<Change>& changes() const { return m_changes; }
    std::optional<Change> change(const QString& id) const;
    // The oldest record of a kind; with `asked` given, the oldest whose
    // asked fields hold all of these values.
    std::optional<Change> first(Kind kind, const QJsonObject& asked = {}) const;
    // Its request is out in this run.
    bool inFlight(const QString& id) const { return m_inFlight.contains(id); }

    // Writes the record of a change about to be sent; its id, or empty
    // when nobody is signed in (nothing is kept then).
    QString begin(Kind kind, const QJsonObject& asked, const QJsonObject& noted, qint64 timeLimitMs);
    // No answer that tells came (lost, cut, unreadable): from now on only a
    // read of the panel can.
    void abandon(const QString& id);
    // What came of it is known (answered, found or shown not made): forgotten.
    void settle(const QString& id);
    // Whether a read started at `readStartedAt` that does not show the
    // change shows it was not made.
    bool conclusive(const Change& change, qint64 readStartedAt) const;

    // Emits `due` for each record whose time has come and was not yet told,
    // and waits for the next (after the clock moved, say).
    void reconsider();

    static QString kindName(Kind kind);

Q_SIGNALS:
    // The account's records changed, or the account did.
    void changed();
    // The panel can no longer act on this change: a read now settles it.
    void due(const QString& id);

private:
    UnsettledChanges();
    void followSession();
    void load();
    void store();
    QString filePath() const;

    QString m_folder;
    QString m_account;
    std::vector<Change> m_changes;
    QSet<QString> m_inFlight;
    // Records already announced as due, so the timer does not repeat them.
    QSet<QString> m_announced;
    Clock m_clock;
    QTimer m_timer;
};
