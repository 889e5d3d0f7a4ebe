// A write on a connection and a thread of its own: it commits unless it was
// abandoned before its commit, and never makes a database file.
#include "shell/detachedWrite.h"
#include "testMain.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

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

    // The test's own connection, which never waits for a lock.
    QSqlQuery probe() { return QSqlQuery(QSqlDatabase::database(QStringLiteral("probe"))); }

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

    // Waits for the write's end; its outcome.
    static bool outcome(QSignalSpy& finished)
    {
        if (finished.isEmpty() && !finished.wait(20000))
            return false;
        return finished.size() == 1 && finished.first().first().toBool();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("test.db"));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        db.setDatabaseName(m_path);
        QVERIFY(db.open());
        QVERIFY(probe().exec(QStringLiteral("CREATE TABLE rows (name TEXT UNIQUE, content TEXT)")));
    }

    void cleanup() { probe().exec(QStringLiteral("DELETE FROM rows")); }

    void writesAndCommits()
    {
        const QByteArray content(4 * 1024 * 1024, 'c');
        DetachedWrite write(m_path, Insert, row(QStringLiteral("big"), content));
        QSignalSpy finished(&write, &DetachedWrite::finished);
        write.start();
        QVERIFY(finished.isEmpty());
        QVERIFY(outcome(finished));
        QVERIFY(!write.isRunning());
        QSqlQuery query = probe();
        QVERIFY(query.exec(QStringLiteral("SELECT content FROM rows WHERE name = 'big'")) && query.next());
        QCOMPARE(query.value(0).toByteArray(), content);
        // Asked afterwards, it counts.
        QVERIFY(write.abandon());
    }

    // Held up before its commit (another connection holds the write lock),
    // then abandoned: it rolls back once it gets on.
    void abandonedBeforeItsCommitNeverCommits()
    {
        QSqlQuery holder = probe();
        QVERIFY(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
        DetachedWrite write(m_path, Insert, row(QStringLiteral("abandoned"), "x"));
        QSignalSpy finished(&write, &DetachedWrite::finished);
        write.start();
        QTest::qWait(50);
        QVERIFY(write.isRunning());
        QVERIFY(!write.abandon());
        QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
        QVERIFY(!outcome(finished));
        QCOMPARE(finished.size(), 1);
        QVERIFY(names().isEmpty());
        QVERIFY(!write.abandon());
    }

    void failedWriteLeavesNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("statement");
        QTest::newRow("statement refused") << QString() << QStringLiteral("INSERT INTO none (name, content) VALUES (:name, :content)");
        QTest::newRow("a name taken already") << QString() << Insert;
        QTest::newRow("no database file") << QStringLiteral("missing/none.db") << Insert;
        QTest::newRow("no path") << QStringLiteral("-") << Insert;
    }

    void failedWriteLeavesNothing()
    {
        QFETCH(QString, path);
        QFETCH(QString, statement);
        QVERIFY(probe().exec(QStringLiteral("INSERT INTO rows (name) VALUES ('taken')")));
        const QString file = path.isEmpty() ? m_path : path == QLatin1String("-") ? QString() : m_dir.filePath(path);
        const QStringList filesBefore = QDir::current().entryList(QDir::Files);

        DetachedWrite write(file, statement, row(QStringLiteral("taken"), "y"));
        QSignalSpy finished(&write, &DetachedWrite::finished);
        write.start();
        QVERIFY(!outcome(finished));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(names(), QStringList{"taken"});
        QVERIFY(!write.abandon());
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("missing"))));
        QCOMPARE(QDir::current().entryList(QDir::Files), filesBefore);
    }
};

NUVREL_TEST_MAIN(TestDetachedWrite)
#include "tst_detachedWrite.moc"
