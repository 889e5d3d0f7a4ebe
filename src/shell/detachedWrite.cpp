#include "detachedWrite.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

QString newConnectionName()
{
    static QAtomicInteger<quint64> next;
    return QStringLiteral("detached-write-%1").arg(next.fetchAndAddRelaxed(1));
}

// The file opened for reading and writing, never created: a database that
// is gone is not made anew here, with whatever mode the process would give it.
QString existingFileUri(const QString& path)
{
    QUrl uri = QUrl::fromLocalFile(path);
    uri.setQuery(QStringLiteral("mode=rw"));
    return uri.toString(QUrl::FullyEncoded);
}

} // namespace

DetachedWrite::DetachedWrite(const QString& databasePath, const QString& statement,
                             QList<std::pair<QString, QVariant>> values, QObject* parent)
    : QObject(parent), m_databasePath(databasePath), m_statement(statement), m_values(std::move(values))
{
}

DetachedWrite::~DetachedWrite()
{
    abandon();
    wait();
}

void DetachedWrite::start()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_state != State::Waiting)
            return;
        m_state = State::Writing;
    }
    m_thread.reset(QThread::create([this] { write(); }));
    // Queued: the thread ends after it emits.
    connect(m_thread.get(), &QThread::finished, this, &DetachedWrite::threadEnded);
    m_thread->start();
}

DetachedWrite::Outcome DetachedWrite::abandon()
{
    const std::lock_guard lock(m_mutex);
    if (m_state == State::Waiting || m_state == State::Writing)
        m_state = State::Abandoned;
    return outcomeLocked();
}

DetachedWrite::Outcome DetachedWrite::outcome() const
{
    const std::lock_guard lock(m_mutex);
    return outcomeLocked();
}

void DetachedWrite::wait()
{
    if (m_thread)
        m_thread->wait();
}

bool DetachedWrite::isRunning() const
{
    return m_thread && !m_thread->isFinished();
}

// On the write's thread: everything of the connection stays there.
void DetachedWrite::write()
{
    const QString connection = newConnectionName();
    bool committed = false;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        database.setDatabaseName(existingFileUri(m_databasePath));
        if (!m_databasePath.isEmpty() && database.open()) {
            QSqlQuery query(database);
            const bool logged = query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next()
                && query.value(0).toString() == QLatin1String("wal");
            query.finish();
            if (logged) {
                // The log is emptied below, once the outcome is known,
                // rather than inside the commit.
                query.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
            } else {
                // Under a rollback journal the pages stay in this
                // connection's cache until the commit, so the program's own
                // connection reads the table meanwhile; spilled early, they
                // would lock it out for the whole write. Readers of a log
                // never wait, whatever this connection spills into it.
                query.exec(QStringLiteral("PRAGMA cache_spill = false"));
            }
            bool written = database.transaction() && query.prepare(m_statement);
            if (written) {
                for (const auto& [name, value] : std::as_const(m_values))
                    query.bindValue(name, value);
                written = query.exec();
            }
            query.clear();
            bool commit = false;
            {
                const std::lock_guard lock(m_mutex);
                if (written && m_state == State::Writing) {
                    m_state = State::Committing;
                    commit = true;
                }
            }
            if (commit)
                committed = database.commit();
            if (!committed)
                database.rollback();
            decide(committed);
            if (committed && logged) {
                // What was written moves from the log into the database file
                // and the log is emptied, here rather than on the GUI thread,
                // and no log keeps tens of megabytes on disk. Never waited
                // for: a reader still on the log keeps it for the next write.
                query.exec(QStringLiteral("PRAGMA busy_timeout = 0"));
                query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
                query.finish();
            }
            database.close();
        } else {
            decide(false);
        }
    }
    QSqlDatabase::removeDatabase(connection);
#ifdef __GLIBC__
    // The thread's memory pool would keep the megabytes the write let go of
    // (its copies of the row, the pages) for as long as the program runs.
    malloc_trim(0);
#endif
}

// On the write's thread.
void DetachedWrite::decide(bool committed)
{
    Outcome ended = Outcome::Failed;
    {
        const std::lock_guard lock(m_mutex);
        if (m_state != State::Abandoned)
            m_state = committed ? State::Committed : State::Failed;
        ended = outcomeLocked();
    }
    Q_EMIT decided(ended);
}

void DetachedWrite::threadEnded()
{
    m_thread->wait();
    m_values.clear();
    Q_EMIT finished(outcome());
}

// With the mutex held.
DetachedWrite::Outcome DetachedWrite::outcomeLocked() const
{
    switch (m_state) {
    case State::Committed:
        return Outcome::Committed;
    case State::Failed:
        return Outcome::Failed;
    case State::Abandoned:
        return Outcome::Abandoned;
    case State::Waiting:
    case State::Writing:
    case State::Committing:
        break;
    }
    return Outcome::Undecided;
}
