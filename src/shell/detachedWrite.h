#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

class QThread;

// One write statement in a transaction of its own, on a database connection
// and a thread of its own: a row of tens of megabytes takes SQLite hundreds
// of milliseconds to write and commit, which no event loop should wait for.
// Until the commit, whoever started the write decides whether it still
// counts: abandon() before then has it rolled back, so no unwanted or
// half-written row is ever seen. The database file must exist already: the
// write never creates one.
class DetachedWrite : public QObject
{
    Q_OBJECT

public:
    // The values are bound by name, as on a prepared query.
    DetachedWrite(const QString& databasePath, const QString& statement,
                  QList<std::pair<QString, QVariant>> values, QObject* parent = nullptr);
    // Abandons a write still running and waits for its thread.
    ~DetachedWrite() override;

    void start();
    // From now on the write counts or it never will: true when it has
    // committed (a commit under way is waited for), false when it has not
    // and never will.
    bool abandon();
    // Waits until the write's thread has ended.
    void wait();
    // Started and its thread not ended yet.
    bool isRunning() const;

Q_SIGNALS:
    // On the starting thread, once the write's thread has ended; after
    // abandon() as well.
    void finished(bool committed);

private:
    enum class State { Waiting, Writing, Committing, Committed, Failed, Abandoned };

    void write();
    void threadEnded();

    const QString m_databasePath;
    const QString m_statement;
    // Let go of once written: they may be megabytes.
    QList<std::pair<QString, QVariant>> m_values;
    std::unique_ptr<QThread> m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_stateChanged;
    State m_state = State::Waiting;
};
