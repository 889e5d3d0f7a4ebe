#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>
#include <utility>

class QThread;

// One write statement in a transaction of its own, on a database connection
// and a thread of its own: a row of tens of megabytes takes SQLite hundreds
// of milliseconds to write and commit, which no event loop should wait for.
// Until the commit, whoever started the write decides whether it still
// counts: abandon() before then has it rolled back, so no unwanted or
// half-written row is ever seen. A commit under way is never waited for: it
// settles on the write's thread, and decided() tells how. After the commit
// the write's thread also moves the pages it wrote out of the database's
// log, so that no other connection has that to do. The database file must
// exist already: the write never creates one.
class DetachedWrite : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        // Not known yet: still writing, or its commit under way.
        Undecided,
        Committed,
        // The statement, the commit or opening the database failed.
        Failed,
        // Stopped by abandon() before its commit: rolled back.
        Abandoned,
    };
    Q_ENUM(Outcome)

    // The values are bound by name, as on a prepared query.
    DetachedWrite(const QString& databasePath, const QString& statement,
                  QList<std::pair<QString, QVariant>> values, QObject* parent = nullptr);
    // Abandons a write still running and waits for its thread.
    ~DetachedWrite() override;

    void start();
    // A write that has not reached its commit never will. Returns at once
    // with the outcome: Undecided while a commit is under way.
    Outcome abandon();
    Outcome outcome() const;
    // Waits until the write's thread has ended.
    void wait();
    // Started and its thread not ended yet.
    bool isRunning() const;

Q_SIGNALS:
    // From the write's thread as soon as the outcome is known, before the
    // pages leave the log (a receiver of the starting thread hears it
    // queued). Never Undecided.
    void decided(DetachedWrite::Outcome outcome);
    // On the starting thread, once the write's thread has ended; after
    // abandon() as well. Never Undecided.
    void finished(DetachedWrite::Outcome outcome);

private:
    enum class State { Waiting, Writing, Committing, Committed, Failed, Abandoned };

    void write();
    void threadEnded();
    void decide(bool committed);
    Outcome outcomeLocked() const;

    const QString m_databasePath;
    const QString m_statement;
    // Let go of once written: they may be megabytes.
    QList<std::pair<QString, QVariant>> m_values;
    std::unique_ptr<QThread> m_thread;
    mutable std::mutex m_mutex;
    State m_state = State::Waiting;
};
