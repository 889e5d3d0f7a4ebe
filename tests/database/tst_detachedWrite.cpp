// A write on a connection and a thread of its own: it commits unless it was
// abandoned before its commit, a commit under way is never waited for, it
// says how it ended, and it never makes a database file.
#include "otherConnection.h"
#include "shell/detachedWrite.h"
#include "testMain.h"

#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

namespace {

using Outcome = DetachedWrite::Outcome;

const QString Insert = QStringLiteral("INSERT INTO rows (name, content) VALUES (:name, :content)");

QList<std::pair<QString, QVariant>> row(const QString& name, const QByteArray& content)
{
    return {{QStringLiteral(":name"), name}, {QStringLiteral(":content"), content}};
}

} // namespace

class TestDetachedWrite : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    // The test's own connections: the probe, and a holder that keeps a lock
    // for as long as a case needs.
    std::unique_ptr<OtherConnection> m_probe;
    std::unique_ptr<OtherConnection> m_holder;

    QSqlQuery probe() { return m_probe->query(); }
    QSqlQuery holder() { return m_holder->query(); }

    QStringList names()
    {
        QStringList names;
        QSqlQuery query = probe();
        if (query.exec(QStringLiteral("SELECT name FROM rows ORDER BY name"))) {
            while (query.next())
                names.append(query.value(0).toString());
        }
        return names;
    }

    void setJournal(const QString& mode)
    {
        QSqlQuery query = probe();
        QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode = ") + mode) && query.next());
        QCOMPARE(query.value(0).toString(), mode.toLower());
    }

    // Waits for the write's end; how it ended.
    static Outcome outcome(QSignalSpy& finished)
    {
        if (finished.isEmpty() && !finished.wait(scaledMs(20000)))
            return Outcome::Undecided;
        return finished.size() == 1 ? finished.first().first().value<Outcome>() : Outcome::Undecided;
    }

    static void addJournalColumn()
    {
        QTest::addColumn<QString>("journal");
        QTest::newRow("rollback journal") << QStringLiteral("delete");
        QTest::newRow("write-ahead log") << QStringLiteral("wal");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("test.db"));
        m_probe = std::make_unique<OtherConnection>(QStringLiteral("probe"), m_path);
        QVERIFY(m_probe->isOpen());
        QVERIFY(probe().exec(QStringLiteral("CREATE TABLE rows (name TEXT UNIQUE, content TEXT)")));
    }

    void init()
    {
        m_holder = std::make_unique<OtherConnection>(QStringLiteral("holder"), m_path);
        QVERIFY(m_holder->isOpen());
    }

    // The log is left only while no other connection has the file open.
    void cleanup()
    {
        m_holder.reset();
        probe().exec(QStringLiteral("DELETE FROM rows"));
        setJournal(QStringLiteral("delete"));
    }

    // Committed and read back; under the log, what was written has moved
    // into the database file and the log is empty again.
    void writesAndCommits_data() { addJournalColumn(); }

    void writesAndCommits()
    {
        QFETCH(QString, journal);
        setJournal(journal);
        const QByteArray content(4 * 1024 * 1024, 'c');
        DetachedWrite write(m_path, Insert, row(QStringLiteral("big"), content));
        QSignalSpy finished(&write, &DetachedWrite::finished);
        write.start();
        QVERIFY(finished.isEmpty());
        QCOMPARE(outcome(finished), Outcome::Committed);
        QVERIFY(!write.isRunning());
        QSqlQuery query = probe();
        QVERIFY(query.exec(QStringLiteral("SELECT content FROM rows WHERE name = 'big'")) && query.next());
        QCOMPARE(query.value(0).toByteArray(), content);
        query.finish();
        // Asked afterwards, it counts.
        QCOMPARE(write.abandon(), Outcome::Committed);
        if (journal == QLatin1String("wal")) {
            QVERIFY(QFileInfo(m_path).size() > content.size());
            QCOMPARE(QFileInfo(m_path + QStringLiteral("-wal")).size(), 0);
        }
    }

    // Held up before its commit (another connection holds the write lock)
    // and abandoned: it says so at once, and rolls back once it gets on
    // however long it was held, never ending as a write that failed.
    void abandonedBeforeItsCommitNeverCommits_data() { addJournalColumn(); }

    void abandonedBeforeItsCommitNeverCommits()
    {
        QFETCH(QString, journal);
        setJournal(journal);
        QVERIFY(holder().exec(QStringLiteral("BEGIN IMMEDIATE")));
        DetachedWrite write(m_path, Insert, row(QStringLiteral("abandoned"), "x"));
        QSignalSpy finished(&write, &DetachedWrite::finished);
        write.start();
        QCOMPARE(write.abandon(), Outcome::Abandoned);
        QVERIFY(holder().exec(QStringLiteral("ROLLBACK")));
        QCOMPARE(outcome(finished), Outcome::Abandoned);
        QCOMPARE(finished.size(), 1);
        QVERIFY(names().isEmpty());
        QCOMPARE(write.abandon(), Outcome::Abandoned);
    }

    // Under a rollback journal a commit waits for the readers to finish.
    // Abandoned while held there, the write cannot be stopped any more:
    // abandon() says so without waiting for it, and the commit goes on to
    // its end, which finished() tells as the database shows it.
    void commitUnderWayIsNotWaitedFor()
    {
        QVERIFY(holder().exec(QStringLiteral("BEGIN")));
        QSqlQuery reading = holder();
        QVERIFY(reading.exec(QStringLiteral("SELECT count(*) FROM rows")) && reading.next());
        DetachedWrite write(m_path, Insert, row(QStringLiteral("settling"), "z"));
        QSignalSpy finished(&write, &DetachedWrite::finished);
        write.start();
        // Its commit has begun once new readers are kept out.
        QTRY_VERIFY(!m_probe->canRead());

        QCOMPARE(write.abandon(), Outcome::Undecided);
        // Still held: abandon() did not wait for the commit to give up.
        QVERIFY(!m_probe->canRead());
        QVERIFY(write.isRunning());
        reading.finish();
        QVERIFY(holder().exec(QStringLiteral("COMMIT")));

        const Outcome ended = outcome(finished);
        // Committed as soon as the reader let go, unless the machine stalled
        // past the write's patience: then it failed, and wrote nothing.
        QVERIFY2(ended == Outcome::Committed || ended == Outcome::Failed,
                 QMetaEnum::fromType<Outcome>().valueToKey(int(ended)));
        QCOMPARE(names(), ended == Outcome::Committed ? QStringList{"settling"} : QStringList());
        QCOMPARE(write.abandon(), ended);
    }

    void failedWriteLeavesNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("locked");
        QTest::newRow("statement refused")
            << QString() << QStringLiteral("INSERT INTO none (name, content) VALUES (:name, :content)") << false;
        QTest::newRow("a name taken already") << QString() << Insert << false;
        QTest::newRow("no database file") << QStringLiteral("missing/none.db") << Insert << false;
        QTest::newRow("no path") << QStringLiteral("-") << Insert << false;
        // It waits for the lock a while, then gives up: failed, not abandoned.
        QTest::newRow("locked throughout")
            << QString() << QStringLiteral("UPDATE rows SET content = :content WHERE name = :name") << true;
    }

    void failedWriteLeavesNothing()
    {
        QFETCH(QString, path);
        QFETCH(QString, statement);
        QFETCH(bool, locked);
        QVERIFY(probe().exec(QStringLiteral("INSERT INTO rows (name) VALUES ('taken')")));
        const QString file = path.isEmpty() ? m_path : path == QLatin1String("-") ? QString() : m_dir.filePath(path);
        const QStringList filesBefore = QDir::current().entryList(QDir::Files);
        if (locked)
            QVERIFY(holder().exec(QStringLiteral("BEGIN IMMEDIATE")));

        DetachedWrite write(file, statement, row(QStringLiteral("taken"), "y"));
        QSignalSpy finished(&write, &DetachedWrite::finished);
        write.start();
        QCOMPARE(outcome(finished), Outcome::Failed);
        QCOMPARE(finished.size(), 1);
        holder().exec(QStringLiteral("ROLLBACK"));
        QCOMPARE(names(), QStringList{"taken"});
        QSqlQuery query = probe();
        QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM rows WHERE content IS NOT NULL")) && query.next());
        QCOMPARE(query.value(0).toInt(), 0);
        query.finish();
        QCOMPARE(write.abandon(), Outcome::Failed);
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("missing"))));
        QCOMPARE(QDir::current().entryList(QDir::Files), filesBefore);
    }
};

NUVREL_TEST_MAIN(TestDetachedWrite)
#include "tst_detachedWrite.moc"
