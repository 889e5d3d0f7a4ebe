#include "session/session.h"
#include "session/unsettledChanges.h"
#include "testMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>

// Changes whose outcome is not known, kept per account on disk until read
// back, and the rule that tells when a read that misses them is final.
class TestUnsettledChanges : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    qint64 m_now = 1'700'000'000'000;

    static UnsettledChanges* changes() { return UnsettledChanges::instance(); }

    static void signIn(const QString& account) { Session::instance()->begin(QStringLiteral("token"), account); }

    // As a new start finds them: read from the disk again.
    void restart() { changes()->setFolder(m_folder.path()); }

    QStringList files() const { return QDir(m_folder.path()).entryList(QDir::Files); }

private Q_SLOTS:
    // The records follow a session that began before they were first asked
    // for (a start that restores it).
    void initTestCase()
    {
        signIn(QStringLiteral("early@example.com"));
        QCOMPARE(changes()->account(), QStringLiteral("early@example.com"));
    }

    void init()
    {
        Session::instance()->end();
        changes()->setClock([this] { return m_now; });
        for (const QString& name : files())
            QFile::remove(QDir(m_folder.path()).filePath(name));
        restart();
    }

    void keptPerAccountAcrossSignOutAndRestart()
    {
        signIn(QStringLiteral("Ann@Example.com"));
        const QJsonObject asked{{QStringLiteral("plan"), 3}, {QStringLiteral("coupon"), QStringLiteral("SAVE10")}};
        const QJsonObject noted{{QStringLiteral("orders"), QJsonArray{QStringLiteral("A1")}}};
        const QString id = changes()->begin(UnsettledChanges::Kind::Order, asked, noted, 30'000);
        QVERIFY(!id.isEmpty());
        m_now += 30'000;
        changes()->abandon(id);

        // The file names nobody and is the user's alone.
        QCOMPARE(files().size(), 1);
        QVERIFY(!files().first().contains(QStringLiteral("ann"), Qt::CaseInsensitive));
        QCOMPARE(QFile::permissions(QDir(m_folder.path()).filePath(files().first()))
                     & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
                 QFileDevice::Permissions());

        Session::instance()->end();
        QVERIFY(changes()->changes().empty());
        signIn(QStringLiteral("bob@example.com"));
        QVERIFY(changes()->changes().empty());
        QVERIFY(!changes()->first(UnsettledChanges::Kind::Order));

        Session::instance()->end();
        restart();
        signIn(QStringLiteral("ann@example.com"));
        const auto kept = changes()->first(UnsettledChanges::Kind::Order, {{QStringLiteral("plan"), 3}});
        QVERIFY(kept);
        QCOMPARE(kept->id, id);
        QCOMPARE(kept->asked, asked);
        QCOMPARE(kept->noted, noted);
        QCOMPARE(kept->abandonedAt, m_now);
        QVERIFY(!changes()->first(UnsettledChanges::Kind::Order, {{QStringLiteral("plan"), 4}}));

        changes()->settle(id);
        QVERIFY(changes()->changes().empty());
        QVERIFY(files().isEmpty());
        restart();
        QVERIFY(changes()->changes().empty());
    }

    // A read that misses the change is final only once the panel could no
    // longer act on the request: its time limit over again since it was
    // given up, or twice over since it left when the program ended first.
    void aReadIsFinalOnlyOnceThePanelCannotAct()
    {
        signIn(QStringLiteral("ann@example.com"));
        const qint64 sent = m_now;
        const QString id = changes()->begin(UnsettledChanges::Kind::NewTicket, {}, {}, 30'000);
        QVERIFY(!changes()->conclusive(*changes()->change(id), sent + 3'600'000));

        m_now = sent + 10'000;
        changes()->abandon(id);
        const auto change = *changes()->change(id);
        QVERIFY(!changes()->conclusive(change, sent + 10'000));
        QVERIFY(!changes()->conclusive(change, sent + 39'999));
        QVERIFY(changes()->conclusive(change, sent + 40'000));

        // Out when the program ended: never told it was given up.
        const QString crashed = changes()->begin(UnsettledChanges::Kind::Reply, {}, {}, 30'000);
        restart();
        const auto found = changes()->change(crashed);
        QVERIFY(found);
        QVERIFY(!changes()->conclusive(*found, m_now + 59'999));
        QVERIFY(changes()->conclusive(*found, m_now + 60'000));
    }

    void dueOnceWhenTheTimeComes()
    {
        signIn(QStringLiteral("ann@example.com"));
        QSignalSpy due(changes(), &UnsettledChanges::due);
        const QString id = changes()->begin(UnsettledChanges::Kind::FreeClaim, {}, {}, 30'000);
        changes()->abandon(id);
        QCOMPARE(due.count(), 0);
        m_now += 29'999;
        changes()->reconsider();
        QCOMPARE(due.count(), 0);
        m_now += 1;
        changes()->reconsider();
        QCOMPARE(due.count(), 1);
        QCOMPARE(due.first().first().toString(), id);
        changes()->reconsider();
        QCOMPARE(due.count(), 1);

        // Found waiting at the next sign-in: due at once.
        Session::instance()->end();
        signIn(QStringLiteral("ann@example.com"));
        QCOMPARE(due.count(), 2);
    }

    void nothingKeptWhileSignedOutOrFromAForeignFile()
    {
        QVERIFY(changes()->begin(UnsettledChanges::Kind::Order, {}, {}, 30'000).isEmpty());
        QVERIFY(files().isEmpty());

        signIn(QStringLiteral("ann@example.com"));
        const QString id = changes()->begin(UnsettledChanges::Kind::Order, {}, {}, 30'000);
        const QString path = QDir(m_folder.path()).filePath(files().first());
        for (const QByteArray& body : {QByteArray("not json"), QByteArray(R"({"changes":[{"kind":"nonsense","id":"x"}]})"),
                                       QByteArray(2 * 1024 * 1024, '[')}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(body);
            file.close();
            restart();
            QVERIFY(changes()->changes().empty());
        }
        Q_UNUSED(id);
    }
};

NUVREL_TEST_MAIN(TestUnsettledChanges)
#include "tst_unsettledChanges.moc"
