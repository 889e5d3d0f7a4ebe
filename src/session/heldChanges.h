#pragma once

#include "session/panelCall.h"
#include "session/unsettledChanges.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

// The life of a handler's changes whose answer may be lost, written once:
// it notes what the panel holds, keeps the change's record
// (UnsettledChanges), sends it, and when its answer tells nothing abandons
// it and reads the panel; it reads every record of its kinds at once after a
// sign-in or a start, when the record falls due, when a press asks, and
// again when the record's time came while a read was out; it settles the
// record by what a read finds, and tells the handler how each change and
// each read ended, with every press that waited on it. A press while a read
// of the record is on its way waits on that read; nothing is sent twice.
//
// The handler says only what differs (Handler): where a change shows, what
// to note before sending, what a read finds, and what an ending means to it.
// One holder per handler, for that handler's kinds; reads go out side by
// side, or one at a time (oldest first) when the handler asks so.
class HeldChanges : public QObject
{
    Q_OBJECT
public:
    using Kind = UnsettledChanges::Kind;
    using Record = UnsettledChanges::Change;

    // A press that waits on a change or a read: the handler's number for it
    // (0 for none: the window's own reads, at a sign-in, a start or when due,
    // wait on behalf of nobody), and what else it asked, in the handler's
    // own terms (the store's: go on to the checkout).
    struct Press
    {
        int id = 0;
        int intent = 0;
    };

    // What a read of the panel shows of a held change.
    enum class Finding {
        // It was made: settled.
        Made,
        // It cannot have been made (an order since closed): settled at once.
        NotMade,
        // Not there (what shows is not it): not made once the read is
        // conclusive (UnsettledChanges::conclusive), else still held.
        Absent,
        // The read tells nothing of it (failed, about something else, or
        // showing what may or may not be it): still held.
        Unreadable,
    };
    struct Reading
    {
        Finding finding = Finding::Unreadable;
        // What the handler found, handed back in the ending.
        QJsonObject found;
    };

    // How a change or a read ended; told once for each.
    enum class End {
        // Answered, by NetworkError's rule: the record is gone.
        Done,
        Refused,
        NotSent,
        // The read of what to note failed: nothing was sent.
        NoteFailed,
        // Its record could not be kept (`failure` says why): nothing was sent.
        NotKept,
        // A read settled it, or the note showed it made already (no record).
        Found,
        NotMade,
        // Still held: a read told nothing conclusive.
        StillUnknown,
    };
    struct Ending
    {
        End end = End::StillUnknown;
        // The record as it was; its id is empty when none was kept.
        Record record;
        // The change's answer, the note's or the read's.
        PanelCall::Answer answer;
        // Reading::found of the read that ended.
        QJsonObject found;
        // Why a change was not kept.
        Failure failure;
        // The press that sent the change, or those that waited on the read.
        QList<Press> presses;
        // The read followed this run's own lost answer: a change found then
        // is as good as answered.
        bool afterLoss = false;
    };

    // What differs per handler. Its calls come on the holder's thread, never
    // after a change of session for a call of the one before.
    class Handler
    {
    public:
        virtual ~Handler() = default;
        // Where a change of this kind and ask shows once made: read before it
        // is sent, and after, to settle it.
        virtual PanelCall::Call readOf(Kind kind, const QJsonObject& asked) const = 0;
        // What that read holds before the change is sent: what the change,
        // once found, is not.
        virtual QJsonObject noteOf(Kind kind, const QJsonObject& asked, const PanelCall::Answer& read) const = 0;
        // Sends the read of readOf, bound to `context`; a handler whose read
        // takes more than one call joins their answers into the one it hands
        // on (judged, or noted, as a whole).
        virtual void read(QObject* context, Kind kind, const QJsonObject& asked, PanelCall::Then then) const
        {
            PanelCall::send(context, readOf(kind, asked), std::move(then));
        }
        // A change that ended as not made whose user cannot be told now
        // (where its action is offered is not shown): its record stays,
        // marked so and no longer held, until the handler lets it go
        // (forget()). Otherwise the record goes at once.
        virtual bool tellsLater(const Ending&) const { return false; }
        // What that read shows made already of the very change asked and
        // still to be finished (the store's: an order of the same ask left
        // unpaid): then nothing is sent, and the change ends as found, with
        // no record. Nothing: it is sent.
        virtual std::optional<QJsonObject> alreadyMade(Kind, const QJsonObject&, const PanelCall::Answer&) const
        {
            return std::nullopt;
        }
        // What a read, answered or not, shows of the record.
        virtual Reading judge(const Record& record, const PanelCall::Answer& read) const = 0;
        virtual void ended(const Ending& ending) = 0;
    };

    // Where a change of a kind stands.
    enum class Stage {
        None,
        // What to note is being read: nothing has left yet.
        Preparing,
        // Its request is out.
        Sending,
        // A read of its record is on its way (`afterLoss` tells whether it
        // follows this run's own lost answer).
        Reading,
        // Its outcome is not known: the action that would repeat it waits.
        Held,
    };
    struct Status
    {
        Stage stage = Stage::None;
        bool afterLoss = false;
        std::optional<Record> record;
    };

    struct Change
    {
        Kind kind = Kind::Order;
        // What is asked, in the panel's own terms: kept in the record.
        QJsonObject asked;
        // The fields of `asked` that name the action: another change of this
        // kind whose ask holds them is not sent while this one is under way
        // or held (empty: any of the kind).
        QJsonObject match;
        // The change itself; its time limit is the record's.
        PanelCall::Call call;
        // Read and note what the panel holds first; a change settled by
        // another read (a checkout, by its order's status) needs no note.
        bool notes = true;
        Press press;
        // What the user typed for it, kept in the record to give back.
        QJsonObject typed;
    };

    // `readsAtOnce` 0: reads of several records go out side by side.
    HeldChanges(const QList<Kind>& kinds, Handler& handler, QObject* parent, int readsAtOnce = 0);

    // Notes, keeps and sends the change; false, doing nothing, when nobody
    // is signed in or one of its kind and match is under way or held. Its
    // end is told later, never from within this call.
    bool send(const Change& change);
    // Reads the panel for one of the records, never sends it again; a press
    // while its read is on its way (or waits its turn) waits on that read.
    // False when there is no such record of these kinds, its request is
    // still out, or nobody is signed in.
    bool check(const QString& recordId, const Press& press);
    bool check(const QString& recordId);

    // The change of the kind whose ask holds `match`: the one under way,
    // else the oldest held.
    Status status(Kind kind, const QJsonObject& match = {}) const;
    // Where one of the records of these kinds stands (None: no such record).
    Status statusOf(const QString& recordId) const;
    // A change is being prepared or sent, or a read is on its way or waits.
    bool busy() const;
    // The account's records of these kinds still held, oldest first.
    std::vector<Record> records() const;
    // Those that ended as not made and wait for their user to be told
    // (Handler::tellsLater), oldest first; and one let go once told.
    std::vector<Record> notMade() const;
    void forget(const QString& recordId);

Q_SIGNALS:
    // Where a change stands, or the records of these kinds, changed: told
    // before the handler is told how a change or read ended.
    void changed();

private:
    // A change of this run before its answer: prepared, then sent.
    struct Sending
    {
        int serial = 0;
        Kind kind = Kind::Order;
        QJsonObject asked;
        QString record;
        Press press;
    };
    struct Read
    {
        QList<Press> presses;
        bool afterLoss = false;
    };

    bool ours(Kind kind) const { return m_kinds.contains(kind); }
    static bool signedIn();
    std::vector<Sending>::iterator sending(int serial);
    void keep(int serial, const Change& change, const QJsonObject& noted);
    void answered(int serial, const PanelCall::Answer& answer);
    // Ends a change of this run before any read of it.
    void finish(int serial, Ending ending);
    void read(const QString& id, Read waiting);
    void startRead(const QString& id, Read waiting);
    void readEnded(const QString& id, qint64 startedAt, const PanelCall::Answer& answer);
    void startWaiting();
    // Records of these kinds not read since their account's were loaded.
    void readNew();
    void dropAll();
    QStringList recordIds() const;
    void tell();

    QList<Kind> m_kinds;
    Handler& m_handler;
    int m_readsAtOnce = 0;
    int m_serial = 0;
    std::vector<Sending> m_sending;
    QHash<QString, Read> m_reads;
    // Records waiting for their turn to be read, and who waits on them.
    std::deque<QString> m_queue;
    QHash<QString, Read> m_waiting;
    QSet<QString> m_readOnce;
    // The ids of the records of these kinds when the handler was last told.
    QStringList m_told;
};
