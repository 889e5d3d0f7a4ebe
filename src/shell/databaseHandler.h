#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// The program's one SQLite database (db/app.db in the data folder): the
// connection, the query every statement runs on, transactions and the schema.
// Values from outside are bound on the shared query, never pasted into SQL.
// The database keeps a write-ahead log where it can, so that reads on the GUI
// thread never wait for a write of another thread.
class DatabaseHandler
{
public:
    static DatabaseHandler* getInstance();

    DatabaseHandler(const DatabaseHandler&) = delete;
    DatabaseHandler& operator=(const DatabaseHandler&) = delete;

    // Creates and opens the database and applies the schema scripts when the
    // stored version is older than this build's.
    bool initializeDatabase();

    // Runs one statement on the shared query, whose rows stay there for the
    // caller. A failure rolls back the open transaction, whoever began it.
    bool executeSql(const QString& statement, bool ownTransaction);
    // Runs the statements in order inside one transaction: all or nothing.
    bool executeSql(const QList<QString>& statements);

    QSqlQuery& getQuery();
    bool transaction();
    bool commit();
    bool rollback();

    // The stored schema version; 0 when there is none.
    float getDatabaseVersion();

    // The database file, for a connection of another thread; empty while
    // the database is not open.
    QString databasePath() const;

private:
    DatabaseHandler();
    void useWriteAheadLog();
    QString readJournalMode(const QString& statement);

    const QString m_databaseName;
    const float m_currentVersion;
    const QString m_sqlDirectory;
    QSqlDatabase m_connection;
    QSqlQuery m_query;
};
