#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// A connection of the test's own to a database file, as another thread or
// program has one: it never waits for a lock. Closed with the object.
class OtherConnection
{
public:
    OtherConnection(const QString& name, const QString& path) : m_name(name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        db.setDatabaseName(path);
        m_open = db.open();
    }
    ~OtherConnection()
    {
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;

    bool isOpen() const { return m_open; }
    QSqlQuery query() const { return QSqlQuery(QSqlDatabase::database(m_name)); }
    bool exec(const QString& statement) const { return query().exec(statement); }
    // A new reader gets in: under a rollback journal a commit under way
    // keeps it out.
    bool canRead() const { return exec(QStringLiteral("SELECT count(*) FROM sqlite_master")); }
    // No other connection is writing.
    bool canWrite() const
    {
        if (!exec(QStringLiteral("BEGIN IMMEDIATE")))
            return false;
        exec(QStringLiteral("ROLLBACK"));
        return true;
    }

private:
    const QString m_name;
    bool m_open = false;
};
