#include "appConstants.h"
#include "session/session.h"
#include "session/unsettledChanges.h"
#include "testMain.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <limits>
#include <tuple>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Ann = QStringLiteral("ann@example.com");

// Where an account's records live: named by the digest of the account.
QString fileOf(const QString& folder, const QString& account)
{
    const QByteArray digest = QCryptographicHash::hash(account.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(folder).filePath(QString::fromLatin1(digest) + QStringLiteral(".json"));
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A record as this program writes it today.
QJsonObject record(const QString& id, const QJsonValue& sentAt, const QJsonValue& abandonedAt,
                   const QJsonValue& timeLimit)
{
    return QJsonObject{{"id", id},           {"kind", "reply"},   {"asked", QJsonObject{{"ticket_id", 7}}},
                       {"noted", QJsonObject{{"ids", QJsonArray{1, 2}}}},
                       {"sentAt", sentAt}, {"abandonedAt", abandonedAt}, {"timeLimit", timeLimit}};
}

QByteArray fileWith(const QJsonArray& records)
{
    return QJsonDocument(QJsonObject{{"changes", records}}).toJson(QJsonDocument::Compact);
}

bool asRoot()
{
    return ::geteuid() == 0;
}

// Another program of the same user (another login session) on Ann's
// records: run as this program with the flag and the folder, it keeps an
// order, prints "held <id>" (or "refused <why>") and stays on the records
// until its input ends.
constexpr char OtherProgramFlag[] = "--other-program";

int runOtherProgram(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    UnsettledChanges* changes = UnsettledChanges::instance();
    changes->setFolder(QString::fromLocal8Bit(argv[2]));
    Session::instance()->begin(QStringLiteral("token"), Ann);
    Failure refused;
    const QString id = changes->begin(UnsettledChanges::Kind::Order, {{"plan", 3}}, {}, 30'000, &refused);
    if (id.isEmpty())
        std::printf("refused %s\n", qPrintable(refused.key()));
    else
        std::printf("held %s\n", qPrintable(id));
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
}

// Every write to a file past this many bytes fails (EFBIG), until the
// limit is lifted.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_before {};
    void (*m_signal)(int) = nullptr;
};

} // namespace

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

    // Starts the other program on the records; what it told of its order.
    QByteArray startOther(QProcess& other) const
    {
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(QCoreApplication::applicationFilePath(), {QLatin1String(OtherProgramFlag), m_folder.path()});
        QByteArray output;
        QTest::qWaitFor([&] { return (output += other.readAllStandardOutput()).contains('\n'); }, scaledMs(30000));
        return output.trimmed();
    }
    // Everything in the folder, hidden files too.
    QStringList entries() const
    {
        return QDir(m_folder.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    }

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
        // Whatever a test left, links and folders moved aside too.
        const QDir folder(m_folder.path());
        for (const QFileInfo& entry :
             folder.entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
        restart();
    }

    void keptPerAccountAcrossSignOutAndRestart()
    {
        signIn(QStringLiteral("Ann@Example.com"));
        const QJsonObject asked{{QStringLiteral("plan"), 3}, {QStringLiteral("coupon"), QStringLiteral("SAVE10")}};
        const QJsonObject noted{{QStringLiteral("orders"), QJsonArray{QStringLiteral("A1")}}};
        const QJsonObject typed{{QStringLiteral("content"), QStringLiteral("Charged twice\r\n\"15 €\" <b>")}};
        const QString id = changes()->begin(UnsettledChanges::Kind::Order, asked, noted, 30'000, nullptr, typed);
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
        QCOMPARE(kept->typed, typed);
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
        // Signed out, or a session restored with a token but no account:
        // nowhere to keep it, so not sent; the session is told to name one.
        for (const bool withToken : {false, true}) {
            if (withToken)
                Session::instance()->begin(QStringLiteral("token"), QString());
            Failure refused;
            QVERIFY(changes()->begin(UnsettledChanges::Kind::Order, {}, {}, 30'000, &refused).isEmpty());
            QCOMPARE(refused, Failure(withToken ? Failure::Code::SessionWithoutAccount : Failure::Code::ChangeNotKept));
            QVERIFY(entries().isEmpty());
        }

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

    // A record in the form written before the holder of a change's life
    // was one: read as it was written.
    void recordsOfTheFormerFormAreRead()
    {
        const QByteArray former =
            R"({"changes":[{"id":"3f1c7a52-08d4-4c1e-9d55-2a0f3b7c9e11","kind":"ticket",)"
            R"("asked":{"subject":"Refund","digest":"ab12"},"noted":{"ids":[4,5],"since":1699999990000},)"
            R"("sentAt":1699999995000,"abandonedAt":1699999999000,"timeLimit":30000}]})";
        QVERIFY(writeFile(fileOf(m_folder.path(), Ann), former));
        signIn(Ann);
        QCOMPARE(changes()->changes().size(), std::size_t(1));
        const UnsettledChanges::Change kept = changes()->changes().front();
        QCOMPARE(kept.id, QStringLiteral("3f1c7a52-08d4-4c1e-9d55-2a0f3b7c9e11"));
        QCOMPARE(kept.kind, UnsettledChanges::Kind::NewTicket);
        QCOMPARE(kept.asked.value("subject").toString(), QStringLiteral("Refund"));
        QCOMPARE(kept.noted.value("since").toInteger(), 1699999990000LL);
        QCOMPARE(kept.sentAt, 1699999995000LL);
        QCOMPARE(kept.abandonedAt, 1699999999000LL);
        QCOMPARE(kept.timeLimit, 30000LL);
        // Nothing typed was kept then, and it is held.
        QVERIFY(kept.typed.isEmpty());
        QCOMPARE(kept.notMadeAt, 0);
        QVERIFY(!changes()->earlierUnchecked());
    }

    // One shown not made whose user is to be told later: kept across a
    // restart with what was typed, no longer held (never due, never in the
    // way of a change like it), until settled.
    void aChangeNotMadeIsKeptUntilSettled()
    {
        signIn(Ann);
        QSignalSpy due(changes(), &UnsettledChanges::due);
        const QJsonObject typed{{"content", "Please refund"}};
        const QString id = changes()->begin(UnsettledChanges::Kind::Reply, {{"ticket_id", 7}}, {}, 30'000, nullptr,
                                            typed);
        changes()->abandon(id);
        m_now += 10'000;
        changes()->endNotMade(id);
        restart();
        const auto kept = changes()->change(id);
        QVERIFY(kept);
        QCOMPARE(kept->notMadeAt, m_now);
        QCOMPARE(kept->typed, typed);
        QVERIFY(!changes()->first(UnsettledChanges::Kind::Reply, {{"ticket_id", 7}}));
        m_now += 3'600'000;
        changes()->reconsider();
        QCOMPARE(due.count(), 0);
        QVERIFY(!changes()->begin(UnsettledChanges::Kind::Reply, {{"ticket_id", 7}}, {}, 30'000).isEmpty());
        changes()->settle(id);
        restart();
        QVERIFY(!changes()->change(id));
        QCOMPARE(changes()->changes().size(), std::size_t(1));
    }

    // Each way the record cannot be written: the change is refused, said
    // why, and nothing is written through a link.
    void recordsThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("way");
        for (const char* way : {"a file where the folder should be", "the folder another user's",
                                "a directory at the file's path", "a link at the file's path",
                                "a link at the folder's path"})
            QTest::newRow(way) << QString::fromLatin1(way);
    }

    void recordsThatCannotBeWritten()
    {
        QFETCH(QString, way);
        QTemporaryDir place;
        QTemporaryDir elsewhere;
        const QString folder = QDir(place.path()).filePath(QStringLiteral("unsettled"));
        const QString path = fileOf(folder, Ann);
        const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("target.json"));
        QVERIFY(writeFile(target, "theirs"));
        if (way == "a file where the folder should be") {
            QVERIFY(writeFile(folder, "not a folder"));
        } else if (way == "a link at the folder's path") {
            QVERIFY(QFile::link(elsewhere.path(), folder));
        } else {
            QVERIFY(QDir().mkdir(folder));
            if (way == "the folder another user's") {
                if (!asRoot())
                    QSKIP("only the superuser gives a folder away");
                QCOMPARE(::chown(QFile::encodeName(folder).constData(), 12345, 12345), 0);
            }
        }
        changes()->setFolder(folder);
        signIn(Ann);
        // Put there after the records were read.
        if (way == "a directory at the file's path")
            QVERIFY(QDir().mkdir(path));
        if (way == "a link at the file's path")
            QVERIFY(QFile::link(target, path));

        Failure refused;
        QVERIFY(changes()->begin(UnsettledChanges::Kind::Reply, {}, {}, 30'000, &refused).isEmpty());
        QCOMPARE(refused, Failure(Failure::Code::ChangeNotKept));
        QVERIFY(changes()->changes().empty());
        QCOMPARE(bytesOf(target), QByteArray("theirs"));
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{QStringLiteral("target.json")});
    }

    // Each way a records file cannot be read: never taken for nothing held.
    // It is moved aside whole, changes wait until the user has been told,
    // and then go out again; what was moved aside stays.
    void recordsThatCannotBeRead_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QByteArray>("bytes");
        QJsonArray tooMany;
        for (int i = 0; i <= UnsettledChanges::MaxChanges; ++i)
            tooMany.append(record(QStringLiteral("r%1").arg(i), qint64(1'699'999'000'000), 0, 30'000));
        const QByteArray good = fileWith({record("good", qint64(1'699'999'000'000), 0, 30'000)});
        QTest::newRow("cut") << "cut" << good.left(good.size() / 2);
        QTest::newRow("empty") << "empty" << QByteArray();
        QTest::newRow("50 MB") << "50 MB" << QByteArray();
        QTest::newRow("mode 0000") << "mode 0000" << good;
        QTest::newRow("not an object") << "not an object" << QByteArray("[1,2,3]");
        QTest::newRow("no list of changes") << "no list" << QByteArray(R"({"changes":{"id":"x"}})");
        QTest::newRow("more records than the cap") << "too many" << fileWith(tooMany);
        QJsonObject large = record("large", qint64(1'699'999'000'000), 0, 30'000);
        large.insert("noted", QJsonObject{{"ids", QString(UnsettledChanges::MaxFileBytes, u'7')}});
        QTest::newRow("valid, over the size cap") << "valid, over the cap" << fileWith({large});
        QTest::newRow("a link at the file's path") << "link" << good;
        QTest::newRow("a directory at the file's path") << "directory" << QByteArray();
    }

    void recordsThatCannotBeRead()
    {
        QFETCH(QString, way);
        QFETCH(QByteArray, bytes);
        QTemporaryDir elsewhere;
        const QString path = fileOf(m_folder.path(), Ann);
        if (way == "link") {
            const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("records.json"));
            QVERIFY(writeFile(target, bytes));
            QVERIFY(QFile::link(target, path));
        } else if (way == "directory") {
            QVERIFY(QDir().mkdir(path));
        } else {
            QVERIFY(writeFile(path, bytes));
        }
        if (way == "50 MB")
            QVERIFY(QFile::resize(path, 50 * 1024 * 1024));
        if (way == "mode 0000") {
            if (asRoot())
                QSKIP("the superuser reads any file");
            QVERIFY(QFile::setPermissions(path, {}));
        }
        QSignalSpy told(changes(), &UnsettledChanges::earlierUncheckedChanged);
        signIn(Ann);
        QVERIFY(changes()->changes().empty());
        QVERIFY(changes()->earlierUnchecked());
        QCOMPARE(told.size(), 1);

        // Out of the way, whole: nothing is at the file's path any more.
        QVERIFY(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink());
        const QString stem = QFileInfo(path).completeBaseName();
        const QDir folder(m_folder.path());
        const auto entries = [&](const QString& mark) {
            return folder.entryList({stem + mark + QLatin1Char('*')},
                                    QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        };
        QCOMPARE(entries(QStringLiteral(".unread-")).size(), 1);
        const QString aside = folder.filePath(entries(QStringLiteral(".unread-")).first());
        QCOMPARE(QFileInfo(aside).isSymLink(), way == "link");
        QCOMPARE(QFileInfo(aside).isDir(), way == "directory");
        if (way == "50 MB")
            QCOMPARE(QFileInfo(aside).size(), 50 * 1024 * 1024);
        else if (way != "directory" && way != "mode 0000")
            QCOMPARE(bytesOf(aside), bytes);

        // Nothing goes out before the user is told.
        Failure refused;
        QVERIFY(changes()->begin(UnsettledChanges::Kind::Reply, {}, {}, 30'000, &refused).isEmpty());
        QCOMPARE(refused, Failure(Failure::Code::EarlierChangesUnchecked));
        QVERIFY(!QFileInfo(path).exists());
        // A restart tells again.
        restart();
        QVERIFY(changes()->earlierUnchecked());

        changes()->acknowledgeEarlier();
        QVERIFY(!changes()->earlierUnchecked());
        QVERIFY(entries(QStringLiteral(".unread-")).isEmpty());
        QCOMPARE(entries(QStringLiteral(".seen-")).size(), 1);
        QVERIFY(!changes()->begin(UnsettledChanges::Kind::Reply, {}, {}, 30'000, &refused).isEmpty());
        QVERIFY(!refused.isFailure());
        restart();
        QVERIFY(!changes()->earlierUnchecked());
        QCOMPARE(changes()->changes().size(), std::size_t(1));
    }

    // A record's times are read within plausible bounds: a record that
    // could hold an action for years, or whose times would overflow, is
    // refused as a record (moved aside with its file, and told); the
    // others of its file stay held. One a little ahead of the clock is
    // taken as sent now, which only ever waits longer.
    void implausibleRecords_data()
    {
        QTest::addColumn<QJsonValue>("sentAt");
        QTest::addColumn<QJsonValue>("abandonedAt");
        QTest::addColumn<QJsonValue>("timeLimit");
        QTest::addColumn<bool>("taken");
        const qint64 now = 1'700'000'000'000;
        const qint64 year = 365LL * 24 * 60 * 60 * 1000;
        const qint64 top = std::numeric_limits<qint64>::max();
        QTest::newRow("plausible") << QJsonValue(now - 5000) << QJsonValue(now - 1000) << QJsonValue(30'000) << true;
        QTest::newRow("an hour ahead") << QJsonValue(now + 3'600'000) << QJsonValue(0) << QJsonValue(30'000)
                                       << true;
        QTest::newRow("limit of an hour") << QJsonValue(now) << QJsonValue(0) << QJsonValue(3'600'000) << true;
        QTest::newRow("sent before the epoch") << QJsonValue(-5000) << QJsonValue(0) << QJsonValue(30'000) << false;
        QTest::newRow("sent years ahead") << QJsonValue(now + 3 * year) << QJsonValue(0) << QJsonValue(30'000)
                                          << false;
        QTest::newRow("given up years ahead") << QJsonValue(now) << QJsonValue(now + 3 * year) << QJsonValue(30'000)
                                              << false;
        QTest::newRow("sent at the 64-bit limit") << QJsonValue(top) << QJsonValue(top) << QJsonValue(top) << false;
        QTest::newRow("a limit of years") << QJsonValue(now) << QJsonValue(0) << QJsonValue(3 * year) << false;
        QTest::newRow("a negative limit") << QJsonValue(now) << QJsonValue(0) << QJsonValue(-1) << false;
        QTest::newRow("a time not a whole number") << QJsonValue(1.5) << QJsonValue(0) << QJsonValue(30'000)
                                                   << false;
        QTest::newRow("a time as text") << QJsonValue(QString::number(now)) << QJsonValue(0) << QJsonValue(30'000)
                                        << false;
        QTest::newRow("given up as it was sent") << QJsonValue(now - 1000) << QJsonValue(now - 1000)
                                                 << QJsonValue(30'000) << true;
        QTest::newRow("given up before it was sent")
            << QJsonValue(now - 1000) << QJsonValue(now - 1001) << QJsonValue(30'000) << false;
        // When it was shown not made.
        QTest::newRow("not made") << QJsonValue(now - 5000) << QJsonValue(now - 1000) << QJsonValue(30'000) << true;
        QTest::newRow("not made years ahead")
            << QJsonValue(now - 5000) << QJsonValue(now - 1000) << QJsonValue(30'000) << false;
        QTest::newRow("not made as text") << QJsonValue(now - 5000) << QJsonValue(now - 1000) << QJsonValue(30'000)
                                          << false;
    }

    void implausibleRecords()
    {
        QFETCH(QJsonValue, sentAt);
        QFETCH(QJsonValue, abandonedAt);
        QFETCH(QJsonValue, timeLimit);
        QFETCH(bool, taken);
        m_now = 1'700'000'000'000;
        const QString path = fileOf(m_folder.path(), Ann);
        QJsonObject written = record("asked", sentAt, abandonedAt, timeLimit);
        const QByteArray tag = QTest::currentDataTag();
        if (tag.startsWith("not made"))
            written.insert("notMadeAt", tag == "not made years ahead" ? QJsonValue(m_now + 365LL * 24 * 3'600'000)
                                    : tag == "not made as text"     ? QJsonValue(QString::number(m_now))
                                                                    : QJsonValue(m_now - 500));
        QVERIFY(writeFile(path, fileWith({record("other", qint64(m_now - 1000), 0, 30'000), written})));
        QSignalSpy due(changes(), &UnsettledChanges::due);
        signIn(Ann);
        QCOMPARE(changes()->earlierUnchecked(), !taken);
        QVERIFY(changes()->change("other"));
        const auto asked = changes()->change("asked");
        QCOMPARE(bool(asked), taken);
        // What was refused is kept aside, whole; the rest stays held on disk.
        restart();
        QVERIFY(changes()->change("other"));
        QCOMPARE(bool(changes()->change("asked")), taken);
        if (!taken || asked->notMadeAt != 0)
            return;
        QVERIFY(asked->sentAt <= m_now);
        QVERIFY(asked->settlesFrom() > m_now);
        QVERIFY(asked->settlesFrom() <= m_now + 2 * UnsettledChanges::MaxTimeLimit);
        // Due once its own time has come, not years later.
        m_now = asked->settlesFrom();
        changes()->reconsider();
        QTRY_VERIFY(std::any_of(due.begin(), due.end(), [](const QList<QVariant>& told) {
            return told.first().toString() == QStringLiteral("asked");
        }));
    }

    // One cap, the same at write and at read: a change past it is not sent
    // (and said why) rather than kept and lost later; every record kept is
    // read back, the newest too; room comes as the oldest settle.
    void oneCapAtWriteAndAtRead()
    {
        signIn(Ann);
        QStringList ids;
        for (int i = 0; i < UnsettledChanges::MaxChanges; ++i)
            ids.append(changes()->begin(UnsettledChanges::Kind::Reply, {{"ticket_id", i}}, {}, 30'000));
        Failure refused;
        QVERIFY(changes()->begin(UnsettledChanges::Kind::Reply, {{"ticket_id", 99}}, {}, 30'000, &refused).isEmpty());
        QCOMPARE(refused, Failure(Failure::Code::TooManyHeldChanges));
        restart();
        QCOMPARE(changes()->changes().size(), std::size_t(UnsettledChanges::MaxChanges));
        QCOMPARE(changes()->changes().back().id, ids.last());
        QVERIFY(!changes()->earlierUnchecked());
        changes()->settle(ids.first());
        QVERIFY(!changes()->begin(UnsettledChanges::Kind::Reply, {{"ticket_id", 99}}, {}, 30'000, &refused).isEmpty());
        QVERIFY(!refused.isFailure());

        // No file is written that would not be read back whole: a change
        // whose record alone would take it past its size is not sent (and
        // waiting would not help), nor one that would with those held, which
        // waits for room.
        changes()->settle(ids.at(1));
        changes()->settle(ids.at(2));
        const QJsonObject large{{"ids", QString(UnsettledChanges::MaxFileBytes, u'7')}};
        const QJsonObject longText{{"content", QString(UnsettledChanges::MaxFileBytes, u'7')}};
        const QJsonObject half{{"content", QString(UnsettledChanges::MaxFileBytes / 2, u'7')}};
        QVERIFY(!changes()->begin(UnsettledChanges::Kind::Reply, {{"ticket_id", 100}}, {}, 30'000, &refused, half)
                     .isEmpty());
        const QByteArray before = bytesOf(fileOf(m_folder.path(), Ann));
        for (const auto& [noted, typed, code] :
             {std::tuple{large, QJsonObject(), Failure::Code::ChangeTooLargeToKeep},
              std::tuple{QJsonObject(), longText, Failure::Code::ChangeTooLargeToKeep},
              std::tuple{QJsonObject(), half, Failure::Code::TooManyHeldChanges}}) {
            QVERIFY(changes()->begin(UnsettledChanges::Kind::Reply, {{"ticket_id", 101}}, noted, 30'000, &refused, typed)
                        .isEmpty());
            QCOMPARE(refused, Failure(code));
            QCOMPARE(changes()->changes().size(), std::size_t(UnsettledChanges::MaxChanges - 1));
            QCOMPARE(bytesOf(fileOf(m_folder.path(), Ann)), before);
        }
    }

    // A program killed while it wrote a record left the write's temporary
    // file, which holds what was asked: the next start of the account
    // removes it. Another account's is its own program's to remove (it may
    // be writing it now).
    void aKilledWritesLeftoverIsRemovedAtTheNextStart()
    {
        const QString bob = QStringLiteral("bob@example.com");
        const QString ours = QDir(m_folder.path()).filePath(QStringLiteral(".%1.3fa9c0.tmp")
                                                                .arg(QFileInfo(fileOf(m_folder.path(), Ann)).fileName()));
        const QString theirs = QDir(m_folder.path()).filePath(QStringLiteral(".%1.77e1b2.tmp")
                                                                  .arg(QFileInfo(fileOf(m_folder.path(), bob)).fileName()));
        const QByteArray cut = fileWith({record("kept", qint64(m_now - 1000), 0, 30'000)}).chopped(10);
        QVERIFY(writeFile(ours, cut));
        QVERIFY(writeFile(theirs, cut));
        QVERIFY(writeFile(fileOf(m_folder.path(), Ann), fileWith({record("kept", qint64(m_now - 1000), 0, 30'000)})));

        signIn(Ann);
        QVERIFY(!QFileInfo::exists(ours));
        QVERIFY(QFileInfo::exists(theirs));
        QVERIFY(changes()->change("kept"));
        QVERIFY(!changes()->earlierUnchecked());
        Session::instance()->end();
        signIn(bob);
        QVERIFY(!QFileInfo::exists(theirs));
    }

    // A write that fails once its temporary file is made (the file system
    // refuses more bytes) leaves nothing behind: the change is not sent, and
    // the records on disk are those before it.
    void aFailedWriteLeavesNothingBehind()
    {
        signIn(Ann);
        const QString kept = changes()->begin(UnsettledChanges::Kind::Order, {{"plan", 1}}, {}, 30'000);
        QVERIFY(!kept.isEmpty());
        const QStringList before = entries();
        const QByteArray written = bytesOf(fileOf(m_folder.path(), Ann));
        Failure refused;
        {
            const FileSizeLimit limit(16);
            QVERIFY(changes()->begin(UnsettledChanges::Kind::Order, {{"plan", 2}}, {}, 30'000, &refused).isEmpty());
        }
        QCOMPARE(refused, Failure(Failure::Code::ChangeNotKept));
        QCOMPARE(entries(), before);
        QCOMPARE(bytesOf(fileOf(m_folder.path(), Ann)), written);
        restart();
        QCOMPARE(changes()->changes().size(), std::size_t(1));
        QVERIFY(changes()->change(kept));
    }

    // Two programs of the same user on one account's records (another
    // login session), each with what it read at its sign-in: every change
    // either kept, and so sent, stays on disk; the second keeps none, and
    // says so.
    void noProgramErasesWhatAnotherKept()
    {
        changes()->setClock({});
        signIn(Ann);
        const QString first = changes()->begin(UnsettledChanges::Kind::Order, {{"plan", 1}}, {}, 30'000);
        QProcess other;
        const QByteArray told = startOther(other);
        const QString second = changes()->begin(UnsettledChanges::Kind::Order, {{"plan", 2}}, {}, 30'000);
        QStringList kept{first, second};
        if (told.startsWith("held "))
            kept.append(QString::fromLatin1(told.mid(5)));
        const QByteArray written = bytesOf(fileOf(m_folder.path(), Ann));
        for (const QString& id : std::as_const(kept))
            QVERIFY2(!id.isEmpty() && written.contains(id.toLatin1()), qPrintable(id));
        QCOMPARE(told, "refused " + Failure(Failure::Code::RecordsHeldElsewhere).key().toLatin1());
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(scaledMs(30000)));
        QCOMPARE(bytesOf(fileOf(m_folder.path(), Ann)), written);
    }

    // The program that finds the records held reads nothing, sends nothing
    // and writes nothing, so what the other holds stays; once the other
    // ends (or is killed) it takes them over, by itself or at the next
    // change, and reads what they hold before anything goes out.
    void theRecordsAreTakenOverOnceTheOtherEnds_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::addColumn<bool>("byItself");
        QTest::newRow("the other ends, then a change") << false << false;
        QTest::newRow("the other is killed, then a change") << true << false;
        QTest::newRow("the other ends, taken over by itself") << false << true;
    }

    void theRecordsAreTakenOverOnceTheOtherEnds()
    {
        QFETCH(bool, killed);
        QFETCH(bool, byItself);
        // The other's times are the system's.
        changes()->setClock({});
        QProcess other;
        const QByteArray told = startOther(other);
        QVERIFY2(told.startsWith("held ") && told.size() > 5, told.constData());
        const QString theirs = QString::fromLatin1(told.mid(5));
        const QString path = fileOf(m_folder.path(), Ann);
        const QByteArray written = bytesOf(path);
        QVERIFY(written.contains(theirs.toLatin1()));

        signIn(Ann);
        QVERIFY(changes()->changes().empty());
        QVERIFY(!changes()->earlierUnchecked());
        Failure refused;
        // Told where the records are, not that this folder cannot be written.
        const Failure heldElsewhere(Failure::Code::RecordsHeldElsewhere);
        QVERIFY(changes()->begin(UnsettledChanges::Kind::Order, {{"plan", 4}}, {}, 30'000, &refused).isEmpty());
        QCOMPARE(refused, heldElsewhere);
        restart();
        QVERIFY(changes()->begin(UnsettledChanges::Kind::Order, {{"plan", 4}}, {}, 30'000, &refused).isEmpty());
        QCOMPARE(refused, heldElsewhere);
        QCOMPARE(bytesOf(path), written);

        if (killed)
            other.kill();
        else
            other.closeWriteChannel();
        QVERIFY(other.waitForFinished(scaledMs(30000)));
        QCOMPARE(other.exitStatus(), killed ? QProcess::CrashExit : QProcess::NormalExit);
        if (byItself) {
            QTRY_VERIFY_WITH_TIMEOUT(changes()->change(theirs), 30000);
        } else {
            // Pressed before this program noticed: what the other held shows
            // first, and this change is not sent.
            QVERIFY(changes()->begin(UnsettledChanges::Kind::Order, {{"plan", 4}}, {}, 30'000, &refused).isEmpty());
            QCOMPARE(refused, heldElsewhere);
            QVERIFY(changes()->change(theirs));
        }
        const QString ours = changes()->begin(UnsettledChanges::Kind::Order, {{"plan", 4}}, {}, 30'000, &refused);
        QVERIFY(!ours.isEmpty());
        restart();
        QCOMPARE(changes()->changes().size(), std::size_t(2));
        QVERIFY(changes()->change(theirs) && changes()->change(ours));
    }
};

// The test program, or, run with the flag, another program on the records.
int main(int argc, char* argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QLatin1String(App::OrganizationName));
    QCoreApplication::setApplicationName(QLatin1String(App::ApplicationName));
    if (argc == 3 && qstrcmp(argv[1], OtherProgramFlag) == 0)
        return runOtherProgram(argc, argv);
    QCoreApplication app(argc, argv);
    TestUnsettledChanges test;
    const QStringList arguments = testArguments(test, argc, argv);
    return arguments.isEmpty() ? 1 : QTest::qExec(&test, arguments);
}

#include "tst_unsettledChanges.moc"
