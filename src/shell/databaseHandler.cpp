#include "databaseHandler.h"

#include "utils.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>
#include <utility>

namespace {

// Statements of a script: split at ';', trimmed, empty pieces dropped, each
// given its ';' back.
QList<QString> splitStatements(const QString& script)
{
    QList<QString> statements;
    const QStringList pieces = script.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const QString statement = piece.trimmed();
        if (!statement.isEmpty())
            statements.append(statement + QLatin1Char(';'));
    }
    return statements;
}

} // namespace

DatabaseHandler::DatabaseHandler()
    : m_databaseName(QStringLiteral("app.db"))
    , m_currentVersion(1.0f)
    , m_sqlDirectory(QStringLiteral(":/sql/"))
    , m_connection(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE")))
    , m_query(m_connection)
{
}

DatabaseHandler* DatabaseHandler::getInstance()
{
    static DatabaseHandler instance;
    return &instance;
}

bool DatabaseHandler::initializeDatabase()
{
    const QDir scriptDir(m_sqlDirectory);
    QStringList scripts;
    const QFileInfoList entries = scriptDir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& entry : entries)
        scripts.append(entry.absoluteFilePath());

    QString dataDir;
    try {
        dataDir = ensureAppDataDir();
    } catch (const std::runtime_error&) {
        return false;
    }
    const QString path = QDir(dataDir).filePath(QStringLiteral("db/") + m_databaseName);
    Utils::makePrivateDir(QFileInfo(path).absolutePath());
    if (!QFileInfo::exists(path)) {
        // Created private before SQLite opens it: it holds subscription
        // tokens and node credentials.
        QFile file(path);
        if (Utils::openPrivateFile(file, QIODevice::WriteOnly))
            file.close();
    }

    // Opening again (the connection may already be open) closes the old
    // file first; the shared query is then bound afresh.
    m_connection.setDatabaseName(path);
    const bool opened = m_connection.open();
    m_query = QSqlQuery(m_connection);
    if (!opened)
        return false;
    useWriteAheadLog();

    if (getDatabaseVersion() >= m_currentVersion)
        return true;

    QList<QString> statements;
    for (const QString& script : std::as_const(scripts)) {
        QFile file(script);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        statements.append(splitStatements(QString::fromUtf8(file.readAll())));
    }
    return executeSql(statements);
}

bool DatabaseHandler::executeSql(const QString& statement, bool ownTransaction)
{
    if (ownTransaction && !transaction())
        return false;
    if (!m_query.exec(statement)) {
        rollback();
        return false;
    }
    if (ownTransaction && !commit()) {
        // A commit that failed leaves the transaction open; end it so the
        // next statement does not silently join it.
        rollback();
        return false;
    }
    return true;
}

bool DatabaseHandler::executeSql(const QList<QString>& statements)
{
    if (!transaction())
        return false;
    for (const QString& statement : statements) {
        if (!m_query.exec(statement)) {
            rollback();
            return false;
        }
    }
    if (!commit()) {
        rollback();
        return false;
    }
    return true;
}

QSqlQuery& DatabaseHandler::getQuery()
{
    return m_query;
}

bool DatabaseHandler::transaction()
{
    return m_connection.transaction();
}

bool DatabaseHandler::commit()
{
    return m_connection.commit();
}

bool DatabaseHandler::rollback()
{
    return m_connection.rollback();
}

// With the log, readers never wait for a writer of another connection, nor
// it for them. The mode is kept in the file. Switching needs the file to
// itself and is not waited for: while another program holds it, or when the
// file cannot be written, the rollback journal stays, as it always worked
// (a later start tries again). SQLite gives the log's files the database
// file's mode.
void DatabaseHandler::useWriteAheadLog()
{
    const int patience = m_query.exec(QStringLiteral("PRAGMA busy_timeout")) && m_query.next()
        ? m_query.value(0).toInt()
        : -1;
    m_query.finish();
    m_query.exec(QStringLiteral("PRAGMA busy_timeout = 0"));
    // SQLite answers with the mode the file has now, which is not the one
    // asked for when it refused; a busy file answers with an error.
    QString mode = readJournalMode(QStringLiteral("PRAGMA journal_mode = WAL"));
    if (mode.isEmpty())
        mode = readJournalMode(QStringLiteral("PRAGMA journal_mode"));
    if (patience >= 0)
        m_query.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(patience));
    if (mode != QLatin1String("wal")) {
        qDebug().noquote() << "[Database] Write-ahead log refused, journal mode:"
                             << (mode.isEmpty() ? QStringLiteral("unknown") : mode);
        return;
    }
    qDebug().noquote() << "[Database] Journal mode: wal";
    // Moving a big row's pages from the log into the file is the work of
    // the write that logged them, on its thread: a commit of this
    // connection, on the GUI thread, never starts it.
    m_query.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
    m_query.finish();
}

// The mode a journal_mode statement answers, in lower case; empty when it
// failed.
QString DatabaseHandler::readJournalMode(const QString& statement)
{
    const QString mode = m_query.exec(statement) && m_query.next() ? m_query.value(0).toString().toLower() : QString();
    m_query.finish();
    return mode;
}

QString DatabaseHandler::databasePath() const
{
    return m_connection.isOpen() ? m_connection.databaseName() : QString();
}

float DatabaseHandler::getDatabaseVersion()
{
    float version = 0.0f;
    if (m_query.exec(QStringLiteral("SELECT version FROM db_version LIMIT 1")) && m_query.next())
        version = m_query.value(0).toFloat();
    m_query.finish();
    return version;
}
