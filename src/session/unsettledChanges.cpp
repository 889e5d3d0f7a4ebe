#include "unsettledChanges.h"

#include "recordFile.h"
#include "session/session.h"
#include "shell/utils.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <QtNumeric>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// How often a program that found an account's records held by another
// tries to take them over.
constexpr int TakeOverEveryMs = 2000;
// A record's times may lie this far ahead of the clock (one set back since,
// by a time zone's worth say); they are then taken as now, which only ever
// waits longer. Anything further is no time this program wrote.
constexpr qint64 MaxAhead = 24 * 60 * 60 * 1000;
// Ids are the program's own UUIDs.
constexpr qsizetype MaxIdLength = 64;
const QString UnreadMark = QStringLiteral(".unread-");
const QString SeenMark = QStringLiteral(".seen-");

struct KindName
{
    UnsettledChanges::Kind kind;
    const char* name;
};
constexpr KindName KindNames[] = {
    {UnsettledChanges::Kind::Order, "order"},
    {UnsettledChanges::Kind::Checkout, "checkout"},
    {UnsettledChanges::Kind::NewTicket, "ticket"},
    {UnsettledChanges::Kind::Reply, "reply"},
    {UnsettledChanges::Kind::FreeClaim, "claim"},
};

std::optional<UnsettledChanges::Kind> kindNamed(const QString& name)
{
    for (const KindName& entry : KindNames) {
        if (name == QLatin1String(entry.name))
            return entry.kind;
    }
    return std::nullopt;
}

QJsonObject toJson(const UnsettledChanges::Change& change)
{
    QJsonObject object{
        {QStringLiteral("id"), change.id},
        {QStringLiteral("kind"), UnsettledChanges::kindName(change.kind)},
        {QStringLiteral("asked"), change.asked},
        {QStringLiteral("noted"), change.noted},
        {QStringLiteral("sentAt"), change.sentAt},
        {QStringLiteral("abandonedAt"), change.abandonedAt},
        {QStringLiteral("timeLimit"), change.timeLimit},
    };
    // Written only when there is one: a record without them is of the form
    // earlier versions read too.
    if (!change.typed.isEmpty())
        object.insert(QStringLiteral("typed"), change.typed);
    if (change.notMadeAt != 0)
        object.insert(QStringLiteral("notMadeAt"), change.notMadeAt);
    return object;
}

// A time of a record: a whole number of milliseconds, not before the
// epoch's first and not far ahead; nothing when it cannot be one.
std::optional<qint64> plausibleTime(const QJsonValue& value, qint64 now)
{
    const qint64 time = value.isDouble() ? value.toInteger(-1) : -1;
    if (time <= 0 || time > now + MaxAhead)
        return std::nullopt;
    return std::min(time, now);
}

// A record as written, within the bounds any record of this program keeps;
// nothing when it is not one.
std::optional<UnsettledChanges::Change> fromJson(const QJsonObject& object, qint64 now)
{
    const auto kind = kindNamed(object.value(QLatin1String("kind")).toString());
    const QString id = object.value(QLatin1String("id")).toString();
    const QJsonValue sent = object.value(QLatin1String("sentAt"));
    const auto sentAt = plausibleTime(sent, now);
    const QJsonValue abandoned = object.value(QLatin1String("abandonedAt"));
    const bool neverAbandoned = abandoned.isUndefined() || (abandoned.isDouble() && abandoned.toInteger(-1) == 0);
    const auto abandonedAt = neverAbandoned ? std::optional<qint64>(0) : plausibleTime(abandoned, now);
    // Given up on before it left: no time this program wrote.
    const bool givenUpFirst = !neverAbandoned && abandoned.toInteger() < sent.toInteger();
    const QJsonValue limit = object.value(QLatin1String("timeLimit"));
    const qint64 timeLimit = limit.isDouble() ? limit.toInteger(-1) : -1;
    const QJsonValue notMade = object.value(QLatin1String("notMadeAt"));
    const auto notMadeAt = notMade.isUndefined() ? std::optional<qint64>(0) : plausibleTime(notMade, now);
    if (!kind || id.isEmpty() || id.size() > MaxIdLength || !sentAt || !abandonedAt || givenUpFirst || timeLimit < 0
        || timeLimit > UnsettledChanges::MaxTimeLimit || !notMadeAt)
        return std::nullopt;
    UnsettledChanges::Change change;
    change.id = id;
    change.kind = *kind;
    change.asked = object.value(QLatin1String("asked")).toObject();
    change.noted = object.value(QLatin1String("noted")).toObject();
    change.sentAt = *sentAt;
    change.abandonedAt = *abandonedAt;
    change.timeLimit = timeLimit;
    change.typed = object.value(QLatin1String("typed")).toObject();
    change.notMadeAt = *notMadeAt;
    return change;
}

// A file's records: none when the file is not one of this program's
// (`readable` false); `refused` when a record in it is not one.
struct Parsed
{
    bool readable = false;
    bool refused = false;
    std::vector<UnsettledChanges::Change> changes;
};

Parsed parse(const QByteArray& bytes, qint64 now)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    const QJsonValue records = document.object().value(QLatin1String("changes"));
    Parsed parsed;
    if (error.error != QJsonParseError::NoError || !document.isObject() || !records.isArray()
        || records.toArray().size() > UnsettledChanges::MaxChanges)
        return parsed;
    parsed.readable = true;
    for (const QJsonValue& record : records.toArray()) {
        if (const auto change = fromJson(record.toObject(), now))
            parsed.changes.push_back(*change);
        else
            parsed.refused = true;
    }
    return parsed;
}

// A sum of times that saturates instead of overflowing.
qint64 plus(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (qAddOverflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

qint64 systemNow()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

qint64 UnsettledChanges::Change::settlesFrom() const
{
    // Never told it was given up (the program ended meanwhile): it may have
    // waited its whole time limit.
    const qint64 givenUp = abandonedAt > 0 ? abandonedAt : plus(sentAt, timeLimit);
    return plus(givenUp, timeLimit);
}

UnsettledChanges* UnsettledChanges::instance()
{
    static UnsettledChanges changes;
    return &changes;
}

UnsettledChanges::UnsettledChanges()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &UnsettledChanges::reconsider);
    m_takeOver.setInterval(TakeOverEveryMs);
    connect(&m_takeOver, &QTimer::timeout, this, &UnsettledChanges::takeOver);
    connect(Session::instance(), &Session::epochChanged, this, &UnsettledChanges::followSession);
    // A session restored before anyone asked here.
    followSession();
}

QString UnsettledChanges::kindName(Kind kind)
{
    for (const KindName& entry : KindNames) {
        if (entry.kind == kind)
            return QLatin1String(entry.name);
    }
    return {};
}

void UnsettledChanges::setFolder(const QString& path)
{
    m_folder = path;
    load();
}

void UnsettledChanges::setClock(Clock clock)
{
    m_clock = std::move(clock);
    reconsider();
}

qint64 UnsettledChanges::now() const
{
    return m_clock ? m_clock() : systemNow();
}

void UnsettledChanges::followSession()
{
    const QString account = Session::instance()->account();
    if (account == m_account)
        return;
    m_account = account;
    load();
}

QString UnsettledChanges::filePath() const
{
    if (m_account.isEmpty())
        return {};
    QString folder = m_folder;
    if (folder.isEmpty()) {
        try {
            folder = QDir(ensureAppDataDir()).filePath(QStringLiteral("unsettled"));
        } catch (const std::runtime_error&) {
            return {};
        }
    }
    // The file's name tells nobody whose it is.
    const QByteArray key = m_account.trimmed().toLower().toUtf8();
    const QString name = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
    return QDir(folder).filePath(name + QStringLiteral(".json"));
}

QString UnsettledChanges::lockPath() const
{
    const QFileInfo file(filePath());
    return file.fileName().isEmpty()
        ? QString()
        : file.dir().filePath(QLatin1Char('.') + file.completeBaseName() + QStringLiteral(".lock"));
}

void UnsettledChanges::load()
{
    m_changes.clear();
    m_inFlight.clear();
    m_announced.clear();
    m_blocked = false;
    m_takeOver.stop();
    bool unchecked = false;
    const QString path = filePath();
    using Taken = RecordFile::Lock::Taken;
    const Taken taken = path.isEmpty() ? Taken::Unavailable : m_lock.take(lockPath());
    if (path.isEmpty())
        m_lock.release();
    if (taken == Taken::Elsewhere) {
        // Not read: what another program holds is its own until it lets go.
        qWarning().noquote() << "[Unsettled] Records held by another program of this user; no change is sent:"
                             << path;
        m_takeOver.start();
    } else if (!path.isEmpty()) {
        // A write a kill cut short left its temporary file, which holds what
        // was asked.
        if (taken == Taken::Yes)
            RecordFile::removeLeftovers(path);
        const RecordFile::Contents contents = RecordFile::read(path, MaxFileBytes);
        Parsed parsed;
        if (contents.found == RecordFile::Found::Read)
            parsed = parse(contents.bytes, now());
        unchecked = contents.found == RecordFile::Found::Unreadable || (contents.found == RecordFile::Found::Read
                                                                         && (!parsed.readable || parsed.refused));
        m_changes = std::move(parsed.changes);
        // The records that could be read stay held, in a file of their own.
        if (unchecked && keepAside(path) && !m_changes.empty())
            store();
        unchecked = unchecked || !unreadAside().isEmpty();
    }
    setUnchecked(unchecked);
    emit changed();
    reconsider();
}

RecordFile::Lock::Taken UnsettledChanges::takeOver()
{
    using Taken = RecordFile::Lock::Taken;
    const QString path = lockPath();
    const Taken taken = path.isEmpty() ? Taken::Unavailable : m_lock.take(path);
    if (taken == Taken::Yes)
        load();
    return taken;
}

bool UnsettledChanges::keepAside(const QString& path)
{
    const QString stem = path.chopped(5) + UnreadMark + QString::number(now());
    const QString aside = RecordFile::moveAside(path, stem);
    m_blocked = aside.isEmpty();
    if (m_blocked)
        qWarning().noquote() << "[Unsettled] Records unreadable, and left in place:" << path;
    else
        qWarning().noquote() << "[Unsettled] Records unreadable, kept aside as" << aside;
    return !m_blocked;
}

// The account's files moved aside and not yet acknowledged.
QStringList UnsettledChanges::unreadAside() const
{
    const QFileInfo file(filePath());
    const QString pattern = file.completeBaseName() + UnreadMark + QLatin1Char('*');
    return QDir(file.absolutePath())
        .entryList({pattern}, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

void UnsettledChanges::setUnchecked(bool unchecked)
{
    if (unchecked == m_unchecked)
        return;
    m_unchecked = unchecked;
    emit earlierUncheckedChanged();
}

void UnsettledChanges::acknowledgeEarlier()
{
    if (!m_unchecked)
        return;
    const QString path = filePath();
    const QDir folder = QFileInfo(path).absoluteDir();
    for (const QString& name : unreadAside()) {
        QString seen = name;
        seen.replace(UnreadMark, SeenMark);
        RecordFile::moveAside(folder.filePath(name), folder.filePath(seen.endsWith(QLatin1String(".json"))
                                                                         ? seen.chopped(5)
                                                                         : seen));
    }
    // One more try at moving what could not be read out of the way, unless
    // it has gone meanwhile.
    if (m_blocked) {
        if (RecordFile::read(path, MaxFileBytes).found == RecordFile::Found::Nothing)
            m_blocked = false;
        else
            keepAside(path);
        if (!m_blocked && !m_changes.empty())
            store();
    }
    setUnchecked(false);
    emit changed();
}

namespace {

QByteArray serializedList(const std::vector<UnsettledChanges::Change>& changes)
{
    QJsonArray records;
    for (const UnsettledChanges::Change& change : changes)
        records.append(toJson(change));
    return QJsonDocument(QJsonObject{{QStringLiteral("changes"), records}}).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray UnsettledChanges::serialized() const
{
    return serializedList(m_changes);
}

QByteArray UnsettledChanges::serializedAlone(const Change& change)
{
    return serializedList({change});
}

// Only by the program holding the records; never a file it would not read.
bool UnsettledChanges::store()
{
    const QString path = filePath();
    if (path.isEmpty() || m_blocked || !m_lock.held())
        return false;
    if (m_changes.empty()) {
        const bool removed = RecordFile::remove(path);
        if (!removed)
            qWarning().noquote() << "[Unsettled] Records not removed:" << path;
        return removed;
    }
    const QByteArray bytes = serialized();
    const bool written = bytes.size() <= MaxFileBytes && RecordFile::write(path, bytes);
    // Kept in memory for this run all the same.
    if (!written)
        qWarning().noquote() << "[Unsettled] Records not written:" << path;
    return written;
}

std::optional<UnsettledChanges::Change> UnsettledChanges::change(const QString& id) const
{
    for (const Change& change : m_changes) {
        if (change.id == id)
            return change;
    }
    return std::nullopt;
}

std::optional<UnsettledChanges::Change> UnsettledChanges::first(Kind kind, const QJsonObject& asked) const
{
    for (const Change& change : m_changes) {
        if (change.kind != kind || change.notMadeAt != 0)
            continue;
        bool matches = true;
        for (auto field = asked.begin(); matches && field != asked.end(); ++field)
            matches = change.asked.value(field.key()) == field.value();
        if (matches)
            return change;
    }
    return std::nullopt;
}

QString UnsettledChanges::begin(Kind kind, const QJsonObject& asked, const QJsonObject& noted, qint64 timeLimitMs,
                                Failure* refused, const QJsonObject& typed)
{
    if (refused)
        *refused = Failure();
    const auto refuse = [refused](Failure::Code code) {
        qWarning().noquote() << "[Unsettled] Change not kept, so not sent:" << Failure(code).key();
        if (refused)
            *refused = Failure(code);
        return QString();
    };
    // A session without an account (restored with a token alone) has no
    // records to keep it in; only a new sign-in names one.
    if (m_account.isEmpty())
        return refuse(Session::instance()->token().isEmpty() ? Failure::Code::ChangeNotKept
                                                             : Failure::Code::SessionWithoutAccount);
    if (!m_lock.held()) {
        // Another program of the user's held the records and may have ended
        // since: what they hold is read before anything goes out. Still
        // held there, the user is told so: nothing here can free them.
        using Taken = RecordFile::Lock::Taken;
        const bool heldElsewhere = m_takeOver.isActive();
        const Taken taken = takeOver();
        if (taken == Taken::Elsewhere || (heldElsewhere && taken == Taken::Yes && !m_changes.empty()))
            return refuse(Failure::Code::RecordsHeldElsewhere);
        if (taken != Taken::Yes || !m_changes.empty())
            return refuse(Failure::Code::ChangeNotKept);
    }
    if (m_blocked)
        return refuse(Failure::Code::ChangeNotKept);
    if (m_unchecked)
        return refuse(Failure::Code::EarlierChangesUnchecked);
    if (int(m_changes.size()) >= MaxChanges)
        return refuse(Failure::Code::TooManyHeldChanges);
    Change change;
    change.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    change.kind = kind;
    change.asked = asked;
    change.noted = noted;
    change.sentAt = now();
    change.timeLimit = std::clamp<qint64>(timeLimitMs, 0, MaxTimeLimit);
    change.typed = typed;
    // One that would not fit however few are held is no matter of waiting.
    if (serializedAlone(change).size() > MaxFileBytes)
        return refuse(Failure::Code::ChangeTooLargeToKeep);
    m_changes.push_back(change);
    if (serialized().size() > MaxFileBytes) {
        m_changes.pop_back();
        return refuse(Failure::Code::TooManyHeldChanges);
    }
    if (!store()) {
        m_changes.pop_back();
        return refuse(Failure::Code::ChangeNotKept);
    }
    m_inFlight.insert(change.id);
    emit changed();
    return change.id;
}

// What is done to a record (nothing when there is none) is written and told.
void UnsettledChanges::update(const QString& id, const std::function<void(std::vector<Change>::iterator)>& change)
{
    const auto found = std::find_if(m_changes.begin(), m_changes.end(),
                                    [&id](const Change& record) { return record.id == id; });
    if (found == m_changes.end())
        return;
    change(found);
    store();
    emit changed();
    reconsider();
}

void UnsettledChanges::abandon(const QString& id)
{
    m_inFlight.remove(id);
    // A clock set back meanwhile never makes it given up before it left.
    update(id, [this](auto found) { found->abandonedAt = std::max(now(), found->sentAt); });
}

void UnsettledChanges::settle(const QString& id)
{
    m_inFlight.remove(id);
    m_announced.remove(id);
    update(id, [this](auto found) { m_changes.erase(found); });
}

void UnsettledChanges::endNotMade(const QString& id)
{
    m_inFlight.remove(id);
    m_announced.remove(id);
    update(id, [this](auto found) { found->notMadeAt = std::max(now(), found->sentAt); });
}

bool UnsettledChanges::conclusive(const Change& change, qint64 readStartedAt) const
{
    return !m_inFlight.contains(change.id) && readStartedAt >= change.settlesFrom();
}

void UnsettledChanges::reconsider()
{
    m_timer.stop();
    const qint64 at = now();
    QStringList nowDue;
    qint64 next = std::numeric_limits<qint64>::max();
    for (const Change& change : m_changes) {
        if (m_inFlight.contains(change.id) || m_announced.contains(change.id) || change.notMadeAt != 0)
            continue;
        if (change.settlesFrom() <= at)
            nowDue.append(change.id);
        else
            next = std::min(next, change.settlesFrom());
    }
    if (next != std::numeric_limits<qint64>::max())
        m_timer.start(int(std::clamp<qint64>(plus(next, -at), 0, 24 * 60 * 60 * 1000)));
    for (const QString& id : nowDue) {
        m_announced.insert(id);
        emit due(id);
    }
}
