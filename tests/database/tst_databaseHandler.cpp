/*
 * Exercises the program's database singleton against a real SQLite file under the application data
 * folder. The test slots drive it through its own connection, then check the outcome through a
 * short-lived second connection that sees only committed data, or through OtherConnection objects
 * that compete with it for the file. They cover schema creation, file permissions, journal mode,
 * transactions and unusable files. The slots share one handler and its single query object, so a
 * result has to be read or finished before the next statement goes through it. The cleanup between
 * slots rebuilds the database.
 */
#include "otherConnection.h"
#include "shell/databaseHandler.h"
#include "testMain.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>

namespace {

QString dataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString dbDir()
{
    return QDir(dataDir()).filePath(QStringLiteral("db"));
}

QString dbPath()
{
    return QDir(dbDir()).filePath(QStringLiteral("app.db"));
}

// Reads the file through a connection of its own, so only what was
// committed to disk shows.
QStringList probe(const QString& sql)
{
    // Failures come back as a single row, "error" or "cannot open", so a comparison with the
    // expected rows fails and shows the reason.
    QStringList rows;
    {
        // The inner block destroys the query and the connection handle before removeDatabase(),
        // which would otherwise warn that the connection is still in use. Removing the name lets
        // the next call register "probe" again.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(dbPath());
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql)) {
                while (query.next()) {
                    QStringList columns;
                    // Columns are joined with a bar, so a row with id "one" and content "x" reads
                    // "one|x". A NULL column becomes an empty string.
                    for (int i = 0; i < query.record().count(); ++i)
                        columns << query.value(i).toString();
                    rows << columns.join(QLatin1Char('|'));
                }
            } else {
                rows << QStringLiteral("error");
            }
        } else {
            rows << QStringLiteral("cannot open");
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return rows;
}

bool insertRow(const QString& id)
{
    // Goes through the handler's shared query, which drops any result the caller still had there.
    // The name is derived from the id, so "a" is stored as "a-name" and distinct ids keep the
    // unique name column satisfied. Unless the caller opened a transaction, SQLite commits the row
    // at once.
    QSqlQuery& query = DatabaseHandler::getInstance()->getQuery();
    query.prepare(QStringLiteral("INSERT INTO subscriptions (id, name, content) VALUES (?, ?, ?)"));
    query.addBindValue(id);
    query.addBindValue(id + QStringLiteral("-name"));
    query.addBindValue(QStringLiteral("{}"));
    return query.exec();
}

QStringList storedIds()
{
    return probe(QStringLiteral("SELECT id FROM subscriptions ORDER BY id"));
}

QString journalMode()
{
    const QStringList mode = probe(QStringLiteral("PRAGMA journal_mode"));
    // When probe() fails, its one-row failure text is returned as the mode, so it matches neither
    // "wal" nor "delete".
    return mode.size() == 1 ? mode.first() : QString();
}

// Inserts a row of that many bytes of content through the connection.
bool insertContent(const OtherConnection& connection, const QString& id, qsizetype bytes)
{
    QSqlQuery insert = connection.query();
    // The name stays NULL, and SQLite's unique constraint accepts many NULLs, so such rows never
    // clash with each other.
    insert.prepare(QStringLiteral("INSERT INTO subscriptions (id, content) VALUES (?, ?)"));
    insert.addBindValue(id);
    insert.addBindValue(QString(bytes, QLatin1Char('c')));
    return insert.exec();
}

// The ids as the program's own connection reads them; "failed" when it
// cannot.
QStringList idsReadByTheProgram()
{
    DatabaseHandler* db = DatabaseHandler::getInstance();
    if (!db->executeSql(QStringLiteral("SELECT id FROM subscriptions ORDER BY id"), false))
        return {QStringLiteral("failed")};
    QStringList ids;
    while (db->getQuery().next())
        ids.append(db->getQuery().value(0).toString());
    // Ends the read, so the shared query holds no snapshot or lock on the file once the ids are
    // copied.
    db->getQuery().finish();
    return ids;
}

} // namespace

class TestDatabaseHandler : public QObject
{
    Q_OBJECT

    DatabaseHandler* db = nullptr;

private Q_SLOTS:
    // Clearing the whole data folder, not just the database folder, lets the first slot check a
    // start on which nothing exists yet.
    void initTestCase()
    {
        QDir(dataDir()).removeRecursively();
        db = DatabaseHandler::getInstance();
        QCOMPARE(DatabaseHandler::getInstance(), db);
    }

    // Each case but the first starts from a fresh, initialised database.
    void cleanup()
    {
        // Runs after each data row as well. The handler has to recreate folder, file and schema
        // although it already served a database at this path; if it cannot, the case that just ran
        // is the one reported as failed.
        QDir(dbDir()).removeRecursively();
        QVERIFY(db->initializeDatabase());
    }

    // Has to stay the first test slot: Qt Test runs slots in declaration order, and any earlier
    // one would have its cleanup create the data folder.
    void firstStartCreatesPrivateFileAndSchema()
    {
        QVERIFY(!QFileInfo::exists(dataDir()));
        QVERIFY(db->initializeDatabase());

        const QFileInfo file(dbPath());
        QVERIFY(file.isFile());
        // Qt reports the current user's rights next to the owner's, so the User bits are masked
        // out. What remains must be exactly owner read and write; any execute, group or other bit
        // fails the comparison.
        QCOMPARE(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The mask 0x0777 keeps the user, group and other bits and drops the owner's, so the
        // expected value 0x0700 means full access for the user and none for group or others.
        QCOMPARE(QFile::permissions(dbDir()) & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);

        QCOMPARE(db->getDatabaseVersion(), 1.0f);
        // The column is REAL, but a double of 1.0 turns into the text "1".
        QCOMPARE(probe(QStringLiteral("SELECT version FROM db_version")), QStringList{"1"});
        QCOMPARE(storedIds(), QStringList{});
        QCOMPARE(probe(QStringLiteral("SELECT name, type, pk FROM pragma_table_info('subscriptions')")),
                 (QStringList{"id|TEXT|1", "name|TEXT|0", "content|TEXT|0"}));
        QCOMPARE(probe(QStringLiteral("SELECT name, type FROM pragma_table_info('db_version')")),
                 QStringList{"version|REAL"});
        // name is unique: a second row with the same name is refused.
        QVERIFY(insertRow(QStringLiteral("a")));
        QVERIFY(!db->executeSql(
            QStringLiteral("INSERT INTO subscriptions (id, name) VALUES ('b', 'a-name')"), false));

        // The file keeps a write-ahead log, whose files are as private.
        QCOMPARE(journalMode(), QStringLiteral("wal"));
        // Both files exist here because the program's connection is still open; SQLite normally
        // deletes them when the last connection closes.
        for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            const QFileInfo log(dbPath() + suffix);
            QVERIFY2(log.isFile(), qPrintable(suffix));
            QCOMPARE(log.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }

    // A writer of another connection, its pages spilled out of its cache
    // before its commit (under a rollback journal it then holds the file),
    // never keeps the program's reads waiting, nor does an open read keep
    // that writer from committing. A read sees what was committed.
    void readsAndWritesNeverWaitForEachOther()
    {
        QVERIFY(insertRow(QStringLiteral("earlier")));
        const OtherConnection writer(QStringLiteral("writer"), dbPath());
        // With 4096-byte pages, ten of them hold about 40 KB, so the 2,000,000 bytes inserted
        // below cannot stay in the cache until the commit.
        QVERIFY(writer.exec(QStringLiteral("PRAGMA cache_size = 10")));
        QVERIFY(writer.exec(QStringLiteral("BEGIN")));
        QVERIFY(insertContent(writer, QStringLiteral("pending"), 2'000'000));
        QCOMPARE(idsReadByTheProgram(), QStringList{"earlier"});

        // The program's read is still open when the writer commits.
        QVERIFY(db->executeSql(QStringLiteral("SELECT id FROM subscriptions"), false));
        QVERIFY(db->getQuery().next());
        QVERIFY(writer.exec(QStringLiteral("COMMIT")));
        // Ends the snapshot taken before the commit, in which "pending" does not exist; the read
        // that follows starts a new one and sees both rows.
        db->getQuery().finish();
        QCOMPARE(idsReadByTheProgram(), (QStringList{"earlier", "pending"}));
    }

    // The log is moved into the file by the connection that wrote it: the
    // program's own commits never copy another's pages on the GUI thread.
    void commitsLeaveTheLogToItsWriter()
    {
        const OtherConnection writer(QStringLiteral("writer"), dbPath());
        // Without this the writer's own commit would move the pages: SQLite checkpoints by default
        // once the log reaches 1000 pages, and 8,000,000 bytes are about 1950 pages of 4096 bytes.
        QVERIFY(writer.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
        QVERIFY(insertContent(writer, QStringLiteral("big"), 8'000'000));
        const qint64 fileBefore = QFileInfo(dbPath()).size();
        QVERIFY(QFileInfo(dbPath() + QStringLiteral("-wal")).size() > 8'000'000);
        QVERIFY(db->executeSql(QStringLiteral("INSERT INTO subscriptions (id) VALUES ('small')"), true));
        // The log is already far beyond the default threshold when the small row commits. A
        // checkpoint by the program's connection would have copied the big row and grown the file
        // by some 8 MB, so an equal size shows that none ran.
        QCOMPARE(QFileInfo(dbPath()).size(), fileBefore);
        QCOMPARE(idsReadByTheProgram(), (QStringList{"big", "small"}));
    }

    // While another program reads the file at start, the log cannot be
    // switched on: the rollback journal stays and the database works as it
    // always did with it. A later start switches.
    void databaseThatCannotKeepALogWorksWithoutOne()
    {
        QVERIFY(insertRow(QStringLiteral("earlier")));
        // Takes the file back to a rollback journal first, because write-ahead mode is stored in
        // the file and a later start would find it already on.
        QVERIFY(db->executeSql(QStringLiteral("PRAGMA journal_mode = DELETE"), false));
        db->getQuery().finish();
        {
            const OtherConnection reader(QStringLiteral("reader"), dbPath());
            QVERIFY(reader.exec(QStringLiteral("BEGIN")));
            // BEGIN alone takes no lock in SQLite; the first SELECT does, and the open transaction
            // then holds the shared lock that stops the mode change.
            QVERIFY(reader.exec(QStringLiteral("SELECT count(*) FROM subscriptions")));
            // The mode the file kept is told.
            QTest::ignoreMessage(QtDebugMsg, "[Database] Write-ahead log refused, journal mode: delete");
            QVERIFY(db->initializeDatabase());
            QCOMPARE(journalMode(), QStringLiteral("delete"));
            QCOMPARE(idsReadByTheProgram(), QStringList{"earlier"});
        }
        // These writes come after the reader's block, since under a rollback journal a reader's
        // shared lock would keep a commit from completing.
        QVERIFY(insertRow(QStringLiteral("later")));
        QVERIFY(db->executeSql(QStringLiteral("INSERT INTO subscriptions (id) VALUES ('own')"), true));
        QCOMPARE(storedIds(), (QStringList{"earlier", "later", "own"}));
        QVERIFY(!QFileInfo::exists(dbPath() + QStringLiteral("-wal")));

        // Registered before the call because an expected message that never arrives fails the
        // test, so this also checks that the switch is logged.
        QTest::ignoreMessage(QtDebugMsg, "[Database] Journal mode: wal");
        QVERIFY(db->initializeDatabase());
        QCOMPARE(journalMode(), QStringLiteral("wal"));
        QCOMPARE(idsReadByTheProgram(), (QStringList{"earlier", "later", "own"}));
    }

    void secondStartRunsNoScript()
    {
        QVERIFY(insertRow(QStringLiteral("kept")));
        QVERIFY(db->initializeDatabase());
        // The schema script inserts a version row, so a second run would leave a count of 2.
        QCOMPARE(probe(QStringLiteral("SELECT count(*) FROM db_version")), QStringList{"1"});
        QCOMPARE(storedIds(), QStringList{"kept"});
    }

    void firstVersionRowDecides()
    {
        // The schema's own row goes first, so that 2.5 becomes the first row. Taking the last or
        // the smallest row would give 0.5 instead.
        QVERIFY(db->executeSql({QStringLiteral("DELETE FROM db_version;"),
                                QStringLiteral("INSERT INTO db_version (version) VALUES (2.5);"),
                                QStringLiteral("INSERT INTO db_version (version) VALUES (0.5);")}));
        QCOMPARE(db->getDatabaseVersion(), 2.5f);
        QVERIFY(db->executeSql(QStringLiteral("DELETE FROM db_version"), true));
        // An empty version table and, below, a missing one both read as 0.0, the value that also
        // stands for a failed read.
        QCOMPARE(db->getDatabaseVersion(), 0.0f);
        QVERIFY(db->executeSql(QStringLiteral("DROP TABLE db_version"), false));
        QCOMPARE(db->getDatabaseVersion(), 0.0f);
    }

    void failedSchemaBatchIsRolledBackAndRetried()
    {
        // A version table the script's INSERT cannot fill: the whole batch,
        // the tables it created included, is undone.
        QDir(dbDir()).removeRecursively();
        QVERIFY(db->initializeDatabase());
        QVERIFY(db->executeSql({QStringLiteral("DROP TABLE subscriptions;"),
                                QStringLiteral("DROP TABLE db_version;"),
                                QStringLiteral("CREATE TABLE db_version (version REAL, extra TEXT NOT NULL);")}));
        // The empty version table reads as 0.0, so the script runs, and its INSERT gives no value
        // for the NOT NULL column extra.
        QVERIFY(!db->initializeDatabase());
        QCOMPARE(db->getDatabaseVersion(), 0.0f);
        QCOMPARE(probe(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")),
                 QStringList{"db_version"});

        QVERIFY(db->executeSql(QStringLiteral("DROP TABLE db_version"), true));
        QVERIFY(db->initializeDatabase());
        QCOMPARE(db->getDatabaseVersion(), 1.0f);
        QCOMPARE(storedIds(), QStringList{});
    }

    void batchIsAllOrNothing()
    {
        QVERIFY(insertRow(QStringLiteral("earlier")));
        QVERIFY(!db->executeSql({QStringLiteral("INSERT INTO subscriptions (id) VALUES ('one');"),
                                 QStringLiteral("INSERT INTO subscriptions (id) VALUES ('two');"),
                                 QStringLiteral("INSERT INTO no_such_table (id) VALUES ('three');"),
                                 QStringLiteral("INSERT INTO subscriptions (id) VALUES ('four');")}));
        // Statements one and two succeeded before the third failed, yet neither is stored. The row
        // committed before the batch is untouched.
        QCOMPARE(storedIds(), QStringList{"earlier"});

        // Reusing the id "one" would break the primary key if the failed batch had left anything
        // behind. The UPDATE also shows that a statement sees the rows of those before it.
        QVERIFY(db->executeSql({QStringLiteral("INSERT INTO subscriptions (id) VALUES ('one');"),
                                QStringLiteral("UPDATE subscriptions SET content = 'x' WHERE id = 'one';")}));
        QCOMPARE(probe(QStringLiteral("SELECT id, content FROM subscriptions ORDER BY id")),
                 (QStringList{"earlier|{}", "one|x"}));
    }

    void failureRollsBackCallersTransaction()
    {
        QVERIFY(insertRow(QStringLiteral("earlier")));
        QVERIFY(db->transaction());
        QVERIFY(db->executeSql(QStringLiteral("INSERT INTO subscriptions (id) VALUES ('mine')"), false));
        // The duplicate id breaks the primary key. SQLite by itself would undo only this statement
        // and keep the transaction open; the handler rolls back everything, so the first "mine" is
        // lost too.
        QVERIFY(!db->executeSql(QStringLiteral("INSERT INTO subscriptions (id) VALUES ('mine')"), false));
        // Nothing is left open: a new transaction can begin and commit.
        QVERIFY(db->transaction());
        QVERIFY(db->commit());
        QCOMPARE(storedIds(), QStringList{"earlier"});
    }

    void ownTransactionCommits()
    {
        QVERIFY(db->executeSql(QStringLiteral("INSERT INTO subscriptions (id) VALUES ('own')"), true));
        QCOMPARE(storedIds(), QStringList{"own"});
        QVERIFY(!db->executeSql(QStringLiteral("INSERT INTO subscriptions (id) VALUES ('own')"), true));
        // Beginning a transaction fails while another is open, so success here shows that the
        // refused insert closed its own.
        QVERIFY(db->transaction());
        QVERIFY(db->rollback());

        // Rows of a statement stay on the shared query for the caller.
        QVERIFY(db->executeSql(QStringLiteral("SELECT id FROM subscriptions"), false));
        QSqlQuery& query = db->getQuery();
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("own"));
    }

    void failedCommitLeavesNoOpenTransaction()
    {
        // A deferred foreign key fails at COMMIT, not at the statement.
        QVERIFY(db->executeSql(QStringLiteral("PRAGMA foreign_keys = ON"), false));
        QVERIFY(db->executeSql({QStringLiteral("CREATE TABLE parent (id TEXT PRIMARY KEY);"),
                                QStringLiteral("CREATE TABLE child (parent TEXT REFERENCES parent(id) "
                                               "DEFERRABLE INITIALLY DEFERRED);")}));
        const QString orphan = QStringLiteral("INSERT INTO child (parent) VALUES ('none');");
        // Tried through both paths, the batch and the single statement with its own transaction.
        // SQLite keeps a transaction open when its COMMIT fails on a foreign key, so each path
        // needs an explicit rollback.
        QVERIFY(!db->executeSql({orphan}));
        QVERIFY(!db->executeSql(orphan, true));
        QVERIFY(db->transaction());
        QVERIFY(db->rollback());
        QCOMPARE(probe(QStringLiteral("SELECT count(*) FROM child")), QStringList{"0"});
        QVERIFY(db->executeSql(QStringLiteral("PRAGMA foreign_keys = OFF"), false));
    }

    void unusableDatabaseIsReportedAndKept_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("garbage file") << "garbage";
        QTest::newRow("folder in place of the file") << "folder";
        QTest::newRow("file in place of the folder") << "blocked";
    }

    void unusableDatabaseIsReportedAndKept()
    {
        QFETCH(QString, kind);
        QDir(dbDir()).removeRecursively();
        QByteArray garbage;
        // Gives 512 times 24 bytes, 12,288 in all. The content matters, since SQLite would take an
        // empty file for a new database and initialise it.
        for (int i = 0; i < 512; ++i)
            garbage += "this is not a database; ";
        const QString occupied = kind == QLatin1String("blocked") ? dbDir() : dbPath();
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(dbPath()));
        } else {
            // Creates only the parent of the occupied path: the data folder for "blocked", the
            // database folder for "garbage".
            QVERIFY(QDir().mkpath(QFileInfo(occupied).absolutePath()));
            QFile file(occupied);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage);
        }

        QVERIFY(!db->initializeDatabase());
        QCOMPARE(db->getDatabaseVersion(), 0.0f);
        QVERIFY(!insertRow(QStringLiteral("lost")));
        QVERIFY(!db->executeSql(QStringLiteral("SELECT count(*) FROM sqlite_master"), false));
        QVERIFY(!db->executeSql({QStringLiteral("DELETE FROM subscriptions;")}));
        // Whatever was there is left as it was.
        if (kind == QLatin1String("folder")) {
            QVERIFY(QFileInfo(dbPath()).isDir());
        } else {
            QFile file(occupied);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), garbage);
        }
        // For "blocked" this is required: cleanup() removes a folder, so a plain file in its place
        // would survive and block the next initialisation. QFile::remove() does not delete a
        // directory, so the "folder" case is left to cleanup().
        QFile::remove(occupied);
    }
};

NUVREL_TEST_MAIN(TestDatabaseHandler)
#include "tst_databaseHandler.moc"
