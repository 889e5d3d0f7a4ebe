#include "heldChanges.h"

#include "session/session.h"

#include <QTimer>

#include <algorithm>

namespace {

UnsettledChanges* unsettled()
{
    return UnsettledChanges::instance();
}

// Whether the ask holds every field of `match`.
bool holds(const QJsonObject& asked, const QJsonObject& match)
{
    for (auto field = match.begin(); field != match.end(); ++field) {
        if (asked.value(field.key()) != field.value())
            return false;
    }
    return true;
}

QList<HeldChanges::Press> pressesOf(const HeldChanges::Press& press)
{
    return press.id != 0 ? QList<HeldChanges::Press>{press} : QList<HeldChanges::Press>{};
}

} // namespace

HeldChanges::HeldChanges(const QList<Kind>& kinds, Handler& handler, QObject* parent, int readsAtOnce)
    : QObject(parent), m_kinds(kinds), m_handler(handler), m_readsAtOnce(readsAtOnce)
{
    // The records follow the session first: a read of the next session's
    // waits for them (queued).
    UnsettledChanges* records = unsettled();
    connect(Session::instance(), &Session::epochChanged, this, &HeldChanges::dropAll);
    connect(records, &UnsettledChanges::changed, this, &HeldChanges::readNew, Qt::QueuedConnection);
    // A record read before is read as soon as its time comes, so the pages
    // never see it due and idle; one not read yet (a sign-in's, loaded while
    // the session changes) waits with the rest until the session has.
    connect(records, &UnsettledChanges::due, this, [this](const QString& id) {
        if (m_readOnce.contains(id))
            check(id);
        else
            QMetaObject::invokeMethod(this, [this, id] { check(id); }, Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(this, &HeldChanges::readNew, Qt::QueuedConnection);
}

bool HeldChanges::signedIn()
{
    return !Session::instance()->token().isEmpty();
}

std::vector<HeldChanges::Record> HeldChanges::records() const
{
    std::vector<Record> found;
    for (const Record& record : unsettled()->changes()) {
        if (ours(record.kind) && record.notMadeAt == 0)
            found.push_back(record);
    }
    return found;
}

std::vector<HeldChanges::Record> HeldChanges::notMade() const
{
    std::vector<Record> found;
    for (const Record& record : unsettled()->changes()) {
        if (ours(record.kind) && record.notMadeAt != 0)
            found.push_back(record);
    }
    return found;
}

void HeldChanges::forget(const QString& recordId)
{
    const auto record = unsettled()->change(recordId);
    if (record && ours(record->kind) && record->notMadeAt != 0)
        unsettled()->settle(recordId);
}

bool HeldChanges::busy() const
{
    return !m_sending.empty() || !m_reads.isEmpty() || !m_queue.empty();
}

HeldChanges::Status HeldChanges::status(Kind kind, const QJsonObject& match) const
{
    const UnsettledChanges* records = unsettled();
    for (const Sending& change : m_sending) {
        if (change.kind != kind || !holds(change.asked, match))
            continue;
        if (change.record.isEmpty())
            return Status{Stage::Preparing, false, std::nullopt};
        return Status{Stage::Sending, false, records->change(change.record)};
    }
    const auto record = records->first(kind, match);
    return record ? statusOf(record->id) : Status();
}

HeldChanges::Status HeldChanges::statusOf(const QString& recordId) const
{
    const UnsettledChanges* records = unsettled();
    const auto record = records->change(recordId);
    if (!record || !ours(record->kind) || record->notMadeAt != 0)
        return {};
    if (records->inFlight(record->id))
        return Status{Stage::Sending, false, record};
    if (const auto reading = m_reads.constFind(record->id); reading != m_reads.constEnd())
        return Status{Stage::Reading, reading->afterLoss, record};
    return Status{Stage::Held, false, record};
}

std::vector<HeldChanges::Sending>::iterator HeldChanges::sending(int serial)
{
    return std::find_if(m_sending.begin(), m_sending.end(),
                        [serial](const Sending& change) { return change.serial == serial; });
}

bool HeldChanges::send(const Change& change)
{
    if (!signedIn() || !ours(change.kind) || unsettled()->first(change.kind, change.match))
        return false;
    const bool underWay = std::any_of(m_sending.begin(), m_sending.end(), [&change](const Sending& other) {
        return other.kind == change.kind && holds(other.asked, change.match);
    });
    if (underWay)
        return false;
    const int serial = ++m_serial;
    m_sending.push_back(Sending{serial, change.kind, change.asked, QString(), change.press});
    tell();
    if (!change.notes) {
        QMetaObject::invokeMethod(
            this,
            [this, serial, change] {
                if (sending(serial) != m_sending.end())
                    keep(serial, change, QJsonObject());
            },
            Qt::QueuedConnection);
        return true;
    }
    // Noted before it goes out: a change found after a lost answer must be
    // a new one. Without the note nothing is sent.
    m_handler.read(this, change.kind, change.asked,
                   [this, serial, change](const PanelCall::Answer& answer) {
                       if (sending(serial) == m_sending.end())
                           return;
                       if (answer.outcome != ChangeOutcome::Done) {
                           Ending ending;
                           ending.end = End::NoteFailed;
                           ending.answer = answer;
                           finish(serial, ending);
                           return;
                       }
                       if (const auto made = m_handler.alreadyMade(change.kind, change.asked, answer)) {
                           Ending ending;
                           ending.end = End::Found;
                           ending.answer = answer;
                           ending.found = *made;
                           finish(serial, ending);
                           return;
                       }
                       keep(serial, change, m_handler.noteOf(change.kind, change.asked, answer));
                   });
    return true;
}

// On disk before it leaves: a quit or a crash while it is out leaves it
// held, not forgotten. What cannot be kept is not sent.
void HeldChanges::keep(int serial, const Change& change, const QJsonObject& noted)
{
    const qint64 timeLimit = change.call.timeoutMs > 0 ? change.call.timeoutMs : NetworkRequest::DefaultTimeoutMs;
    Failure refused;
    const QString id = unsettled()->begin(change.kind, change.asked, noted, timeLimit, &refused, change.typed);
    if (refused.isFailure()) {
        Ending ending;
        ending.end = End::NotKept;
        ending.failure = refused;
        finish(serial, ending);
        return;
    }
    sending(serial)->record = id;
    tell();
    PanelCall::send(this, change.call,
                    [this, serial](const PanelCall::Answer& answer) { answered(serial, answer); });
}

void HeldChanges::answered(int serial, const PanelCall::Answer& answer)
{
    const auto found = sending(serial);
    if (found == m_sending.end())
        return;
    // Every change that went out has its record.
    const QString id = found->record;
    UnsettledChanges* records = unsettled();
    if (answer.outcome == ChangeOutcome::Unknown) {
        // Only the panel can tell now: read before anything is offered again.
        const Press press = found->press;
        m_sending.erase(found);
        records->abandon(id);
        read(id, Read{pressesOf(press), true});
        return;
    }
    Ending ending;
    ending.answer = answer;
    ending.end = answer.outcome == ChangeOutcome::Done      ? End::Done
               : answer.outcome == ChangeOutcome::Refused ? End::Refused
                                                           : End::NotSent;
    ending.record = records->change(id).value_or(Record());
    records->settle(id);
    finish(serial, ending);
}

void HeldChanges::finish(int serial, Ending ending)
{
    const auto found = sending(serial);
    if (ending.record.id.isEmpty()) {
        ending.record.kind = found->kind;
        ending.record.asked = found->asked;
    }
    ending.presses = pressesOf(found->press);
    m_sending.erase(found);
    tell();
    m_handler.ended(ending);
}

bool HeldChanges::check(const QString& recordId)
{
    return check(recordId, Press());
}

bool HeldChanges::check(const QString& recordId, const Press& press)
{
    const auto record = unsettled()->change(recordId);
    if (!record || !ours(record->kind) || record->notMadeAt != 0 || unsettled()->inFlight(recordId) || !signedIn())
        return false;
    read(recordId, Read{pressesOf(press), false});
    return true;
}

// A press joins the read of the record on its way or waiting; otherwise a
// read starts, or waits for its turn.
void HeldChanges::read(const QString& id, Read waiting)
{
    m_readOnce.insert(id);
    for (QHash<QString, Read>* joined : {&m_reads, &m_waiting}) {
        if (const auto found = joined->find(id); found != joined->end()) {
            found->presses += waiting.presses;
            return;
        }
    }
    if (m_readsAtOnce > 0 && m_reads.size() >= m_readsAtOnce) {
        m_queue.push_back(id);
        m_waiting.insert(id, waiting);
        tell();
        return;
    }
    startRead(id, waiting);
}

void HeldChanges::startRead(const QString& id, Read waiting)
{
    const auto record = unsettled()->change(id);
    if (!record)
        return;
    const qint64 startedAt = unsettled()->now();
    m_reads.insert(id, waiting);
    tell();
    m_handler.read(this, record->kind, record->asked,
                   [this, id, startedAt](const PanelCall::Answer& answer) { readEnded(id, startedAt, answer); });
}

// Found: made. Shown not made, or not found by a read that started once the
// panel could no longer act on the request: not made. Anything else leaves
// it held, and a read whose record fell due while it was out is followed by
// another.
void HeldChanges::readEnded(const QString& id, qint64 startedAt, const PanelCall::Answer& answer)
{
    Read waiting = m_reads.take(id);
    UnsettledChanges* records = unsettled();
    const auto record = records->change(id);
    if (!record) {
        tell();
        startWaiting();
        return;
    }
    const Reading reading = m_handler.judge(*record, answer);
    Ending ending;
    ending.record = *record;
    ending.answer = answer;
    ending.found = reading.found;
    ending.presses = waiting.presses;
    ending.afterLoss = waiting.afterLoss;
    switch (reading.finding) {
    case Finding::Made:
        ending.end = End::Found;
        break;
    case Finding::NotMade:
        ending.end = End::NotMade;
        break;
    case Finding::Absent:
        if (records->conclusive(*record, startedAt)) {
            ending.end = End::NotMade;
            break;
        }
        if (records->now() >= record->settlesFrom() && signedIn()) {
            waiting.afterLoss = false;
            startRead(id, waiting);
            return;
        }
        ending.end = End::StillUnknown;
        break;
    case Finding::Unreadable:
        ending.end = End::StillUnknown;
        break;
    }
    if (ending.end == End::NotMade && m_handler.tellsLater(ending))
        records->endNotMade(id);
    else if (ending.end != End::StillUnknown)
        records->settle(id);
    tell();
    m_handler.ended(ending);
    startWaiting();
}

// The next record waiting for its turn, once the stack has unwound.
void HeldChanges::startWaiting()
{
    if (m_queue.empty())
        return;
    QTimer::singleShot(0, this, [this] {
        while (!m_queue.empty() && (m_readsAtOnce == 0 || m_reads.size() < m_readsAtOnce)) {
            const QString id = m_queue.front();
            m_queue.pop_front();
            const Read waiting = m_waiting.take(id);
            const auto record = unsettled()->change(id);
            if (record && !unsettled()->inFlight(id) && signedIn())
                startRead(id, waiting);
        }
    });
}

void HeldChanges::readNew()
{
    if (signedIn()) {
        for (const Record& record : records()) {
            if (!m_readOnce.contains(record.id))
                check(record.id);
        }
    }
    // Records of another account, or settled elsewhere, show.
    if (recordIds() != m_told)
        tell();
}

// The session changed: nothing under way will answer. The records stay with
// their account, whose next sign-in reads them.
void HeldChanges::dropAll()
{
    const bool hadAny = busy();
    m_sending.clear();
    m_reads.clear();
    m_queue.clear();
    m_waiting.clear();
    m_readOnce.clear();
    if (hadAny || recordIds() != m_told)
        tell();
}

// Those that ended as not made too, marked: a sign-in that loads one shows.
QStringList HeldChanges::recordIds() const
{
    QStringList ids;
    for (const Record& record : unsettled()->changes()) {
        if (ours(record.kind))
            ids.append(record.notMadeAt != 0 ? record.id + QLatin1Char('!') : record.id);
    }
    return ids;
}

void HeldChanges::tell()
{
    m_told = recordIds();
    emit changed();
}
