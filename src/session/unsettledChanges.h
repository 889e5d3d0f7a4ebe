#pragma once

#include "network/failure.h"
#include "session/recordFile.h"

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
//
// A change is sent only once its record is kept: begin() refuses, saying
// why, when there is no account to keep it for, when the record cannot be
// written, when the account holds as many as it may (records or bytes: the
// oldest are settled first, by the reads; none is ever dropped), or while
// records that could not be read are not yet acknowledged. A file that
// cannot be read whole (cut, empty, too large, not the user's own plain
// file, more records than the cap) is never taken for "nothing held": it is
// moved aside in its folder ("<name>.unread-<time>.json", never overwritten
// nor deleted) and `earlierUnchecked` stays up until the user acknowledges it
// (the aside files are then renamed "…seen…"). A record whose times are
// implausible (negative, more than a day ahead, a time limit over an hour,
// given up before it was sent) is refused the same way; the others of its
// file stay held.
//
// One program at a time holds an account's records: each writes its whole
// list over the file, so a second one (another login session of the same
// user) would erase what the first holds. The records are locked while the
// account is loaded. A program that finds them locked reads nothing and
// sends no change (it is not kept, and begin() says the records are held
// elsewhere); it takes them over, reading them then, as soon as the other
// lets go (signs out or ends, however it ends).
class UnsettledChanges : public QObject
{
    Q_OBJECT
    // Records of the account could not be read: earlier changes could not
    // be checked. Changes wait until this is acknowledged.
    Q_PROPERTY(bool earlierUnchecked READ earlierUnchecked NOTIFY earlierUncheckedChanged)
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
        // What the user typed for it (a ticket's or a reply's text), given
        // back should it not be made; empty when none was kept (a record of
        // an earlier version, a change without text).
        QJsonObject typed;
        // When a read showed it was not made, while the user is yet to be
        // told where its action is offered: no longer held, kept (with what
        // was typed) until then. 0 while its outcome is not known.
        qint64 notMadeAt = 0;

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
    // The oldest record of a kind still held; with `asked` given, the oldest
    // whose asked fields hold all of these values.
    std::optional<Change> first(Kind kind, const QJsonObject& asked = {}) const;
    // Its request is out in this run.
    bool inFlight(const QString& id) const { return m_inFlight.contains(id); }

    // Writes the record of a change about to be sent, with what the user
    // typed for it; its id, or empty when it could not be kept (nobody's
    // session, the records another program's, the file not written, too many
    // held, the record alone too large), and then `refused` says why: the
    // change must not be sent.
    QString begin(Kind kind, const QJsonObject& asked, const QJsonObject& noted, qint64 timeLimitMs,
                  Failure* refused = nullptr, const QJsonObject& typed = {});
    // No answer that tells came (lost, cut, unreadable): from now on only a
    // read of the panel can.
    void abandon(const QString& id);
    // What came of it is known (answered, found or shown not made): forgotten.
    void settle(const QString& id);
    // A read showed it was not made, and the user is to be told later: kept,
    // no longer held (never due, never in the way of a change like it),
    // until settled.
    void endNotMade(const QString& id);
    // Whether a read started at `readStartedAt` that does not show the
    // change shows it was not made.
    bool conclusive(const Change& change, qint64 readStartedAt) const;

    // Emits `due` for each record whose time has come and was not yet told,
    // and waits for the next (after the clock moved, say).
    void reconsider();

    static QString kindName(Kind kind);

    bool earlierUnchecked() const { return m_unchecked; }
    // The user has been told: changes go out again.
    Q_INVOKABLE void acknowledgeEarlier();

    // How many records an account may hold, read or written.
    static constexpr int MaxChanges = 64;
    // The largest file of records, read or written.
    static constexpr qint64 MaxFileBytes = 1024 * 1024;
    // The longest time limit a record may name, in milliseconds.
    static constexpr qint64 MaxTimeLimit = 60 * 60 * 1000;

Q_SIGNALS:
    // The account's records changed, or the account did.
    void changed();
    // The panel can no longer act on this change: a read now settles it.
    void due(const QString& id);
    void earlierUncheckedChanged();

private:
    UnsettledChanges();
    void followSession();
    void load();
    // Takes the records over from the program that held them, reading them
    // again; Elsewhere while it still holds them.
    RecordFile::Lock::Taken takeOver();
    // Moves the file out of the way; false when it had to stay.
    bool keepAside(const QString& path);
    QStringList unreadAside() const;
    void setUnchecked(bool unchecked);
    void update(const QString& id, const std::function<void(std::vector<Change>::iterator)>& change);
    QByteArray serialized() const;
    static QByteArray serializedAlone(const Change& change);
    bool store();
    QString filePath() const;
    QString lockPath() const;

    QString m_folder;
    QString m_account;
    std::vector<Change> m_changes;
    QSet<QString> m_inFlight;
    // Records already announced as due, so the timer does not repeat them.
    QSet<QString> m_announced;
    Clock m_clock;
    QTimer m_timer;
    // Held while the account's records are loaded.
    RecordFile::Lock m_lock;
    // Tries again while another program holds them.
    QTimer m_takeOver;
    // Records of the account could not be read and are not yet acknowledged.
    bool m_unchecked = false;
    // The account's file could not be read nor moved aside: nothing is
    // written over it.
    bool m_blocked = false;
};
