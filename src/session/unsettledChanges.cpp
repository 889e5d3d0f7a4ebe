#include "unsettledChanges.h"

#include "session/session.h"
#include "shell/utils.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// A record file is the program's own; anything larger is not one.
constexpr qint64 MaxFileBytes = 1024 * 1024;
constexpr int MaxChanges = 64;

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
    return QJsonObject{
        {QStringLiteral("id"), change.id},
        {QStringLiteral("kind"), UnsettledChanges::kindName(change.kind)},
        {QStringLiteral("asked"), change.asked},
        {QStringLiteral("noted"), change.noted},
        {QStringLiteral("sentAt"), change.sentAt},
        {QStringLiteral("abandonedAt"), change.abandonedAt},
        {QStringLiteral("timeLimit"), change.timeLimit},
    };
}

std::optional<UnsettledChanges::Change> fromJson(const QJsonObject& object)
{
    const auto kind = kindNamed(object.value(QLatin1String("kind")).toString());
    const QString id = object.value(QLatin1String("id")).toString();
    if (!kind || id.isEmpty())
        return std::nullopt;
    UnsettledChanges::Change change;
    change.id = id;
    change.kind = *kind;
    change.asked = object.value(QLatin1String("asked")).toObject();
    change.noted = object.value(QLatin1String("noted")).toObject();
    change.sentAt = object.value(QLatin1String("sentAt")).toInteger();
    change.abandonedAt = object.value(QLatin1String("abandonedAt")).toInteger();
    change.timeLimit = std::max<qint64>(0, object.value(QLatin1String("timeLimit")).toInteger());
    return change;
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
    const qint64 givenUp = abandonedAt > 0 ? abandonedAt : sentAt + timeLimit;
    return givenUp + timeLimit;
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

void UnsettledChanges::load()
{
    m_changes.clear();
    m_inFlight.clear();
    m_announced.clear();
    const QString path = filePath();
    QFile file(path);
    if (!path.isEmpty() && file.exists()) {
        if (file.size() > MaxFileBytes || !file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "[Unsettled] Records unreadable:" << path;
        } else {
            const QJsonArray records =
                QJsonDocument::fromJson(file.read(MaxFileBytes)).object().value(QLatin1String("changes")).toArray();
            for (const QJsonValue& record : records) {
                if (const auto change = fromJson(record.toObject()); change && int(m_changes.size()) < MaxChanges)
                    m_changes.push_back(*change);
            }
        }
    }
    emit changed();
    reconsider();
}

void UnsettledChanges::store()
{
    const QString path = filePath();
    if (path.isEmpty())
        return;
    const QString folder = QFileInfo(path).absolutePath();
    if (m_changes.empty()) {
        QFile::remove(path);
        return;
    }
    QJsonArray records;
    for (const Change& change : m_changes)
        records.append(toJson(change));
    QSaveFile file(path);
    const bool written = Utils::makePrivateDir(folder) && file.open(QIODevice::WriteOnly)
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && file.write(QJsonDocument(QJsonObject{{QStringLiteral("changes"), records}}).toJson(QJsonDocument::Compact))
            >= 0
        && file.commit();
    // Kept in memory for this run all the same.
    if (!written)
        qWarning().noquote() << "[Unsettled] Records not written:" << path << file.errorString();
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
        if (change.kind != kind)
            continue;
        bool matches = true;
        for (auto field = asked.begin(); matches && field != asked.end(); ++field)
            matches = change.asked.value(field.key()) == field.value();
        if (matches)
            return change;
    }
    return std::nullopt;
}

QString UnsettledChanges::begin(Kind kind, const QJsonObject& asked, const QJsonObject& noted, qint64 timeLimitMs)
{
    if (m_account.isEmpty())
        return {};
    Change change;
    change.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    change.kind = kind;
    change.asked = asked;
    change.noted = noted;
    change.sentAt = now();
    change.timeLimit = std::max<qint64>(0, timeLimitMs);
    m_changes.push_back(change);
    m_inFlight.insert(change.id);
    store();
    emit changed();
    return change.id;
}

void UnsettledChanges::abandon(const QString& id)
{
    m_inFlight.remove(id);
    const auto found = std::find_if(m_changes.begin(), m_changes.end(),
                                    [&id](const Change& change) { return change.id == id; });
    if (found == m_changes.end())
        return;
    found->abandonedAt = now();
    store();
    emit changed();
    reconsider();
}

void UnsettledChanges::settle(const QString& id)
{
    m_inFlight.remove(id);
    m_announced.remove(id);
    const auto found = std::find_if(m_changes.begin(), m_changes.end(),
                                    [&id](const Change& change) { return change.id == id; });
    if (found == m_changes.end())
        return;
    m_changes.erase(found);
    store();
    emit changed();
    reconsider();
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
        if (m_inFlight.contains(change.id) || m_announced.contains(change.id))
            continue;
        if (change.settlesFrom() <= at)
            nowDue.append(change.id);
        else
            next = std::min(next, change.settlesFrom());
    }
    if (next != std::numeric_limits<qint64>::max())
        m_timer.start(int(std::clamp<qint64>(next - at, 0, 24 * 60 * 60 * 1000)));
    for (const QString& id : nowDue) {
        m_announced.insert(id);
        emit due(id);
    }
}
