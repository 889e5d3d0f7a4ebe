/*
 * Drives the process-wide subscription store against an SQLite file and looks at results from two
 * sides: what the store answers, and what a second connection finds committed. Configurations come
 * in as rows inserted directly or as base64 bodies of share links, and the store gives back their
 * outbounds and tags. The database is opened once, before the first test. Store and file are
 * shared from then on, so rows stay for later tests; most tests use a name of their own or compare
 * with a snapshot taken first.
 */
#include "devPanel.h"
#include "engine/config.h"
#include "engine/decoder.h"
#include "engine/parser.h"
#include "engine/subscription.h"
#include "otherConnection.h"
#include "shell/databaseHandler.h"
#include "signalRecorder.h"
#include "storeKit.h"
#include "testMain.h"
#include "testUtils.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>

#include <algorithm>
#include <memory>

namespace {

SubscriptionHandler* store()
{
    return SubscriptionHandler::getInstance();
}

// The signal as SignalRecorder lists it, so it has to be spelled exactly like the signal in
// SubscriptionHandler.
const QString NamesChanged = QStringLiteral("subscriptionNamesChanged");

// The table as committed to the file, read through a connection of its
// own: "id|name|content" per row, ordered by name.
QStringList committedRows()
{
    QStringList rows;
    {
        // The inner block ends the life of the query and the connection object before
        // removeDatabase(), which warns and leaves queries broken while either still exists.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        db.setDatabaseName(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                               .filePath(QStringLiteral("db/app.db")));
        QSqlQuery query(db);
        // If the file cannot be opened or read the list is empty, just as for an empty table.
        // Tests that expect no rows should therefore also check something that needs the store.
        if (db.open() && query.exec(QStringLiteral("SELECT id, name, content FROM subscriptions ORDER BY name"))) {
            // Callers take the content with section('|', 2), which returns everything after the
            // second bar, so bars inside the content do no harm.
            while (query.next())
                rows << QStringList{query.value(0).toString(), query.value(1).toString(),
                                    query.value(2).toString()}
                            .join(QLatin1Char('|'));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    return rows;
}

// How the row of that name holds its content: "text", as earlier versions
// wrote and read it.
QString contentTypeOf(const QString& name)
{
    QSqlQuery query(QSqlDatabase::database());
    // typeof() gives the storage class of this one value, not the declared type of the column, so
    // content bound as bytes would show as "blob" even where the text reads the same.
    query.prepare(QStringLiteral("SELECT typeof(content) FROM subscriptions WHERE name = ?"));
    query.addBindValue(name);
    return query.exec() && query.next() ? query.value(0).toString() : QString();
}

// Switches the program's connection to the journal; false while another
// connection has the file open.
bool setJournal(const QString& mode)
{
    DatabaseHandler* database = DatabaseHandler::getInstance();
    // This is the handler's own shared query, taken by reference: whatever it held before is gone
    // after the call.
    QSqlQuery& query = database->getQuery();
    const bool set = database->executeSql(QStringLiteral("PRAGMA journal_mode = ") + mode, false) && query.next()
        && query.value(0).toString() == mode;
    // Ends the statement, so that the shared query does not keep a read open on the file.
    query.finish();
    return set;
}

using StoreKit::idOf;
using StoreKit::insertRow;
using StoreKit::storeBody;

// A null tag leaves the key out, while an empty one is written: outbound("vless") has no tag and
// outbound("ss", "") has the tag "". The extraction tests need both.
QJsonObject outbound(const QString& type, const QString& tag = QString())
{
    QJsonObject object{{QStringLiteral("type"), type}, {QStringLiteral("server"), QStringLiteral("203.0.113.9")}};
    if (!tag.isNull())
        object.insert(QStringLiteral("tag"), tag);
    return object;
}

// The log object gives the extraction a second key that it has to leave alone.
QJsonObject configWith(const QJsonArray& outbounds)
{
    return {{QStringLiteral("outbounds"), outbounds}, {QStringLiteral("log"), QJsonObject()}};
}

// QJsonObject keeps its keys sorted, so equal objects give equal text. That is what lets the tests
// compare stored content as strings.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The tag of each kept outbound, "-" where it has none.
QStringList keptTags(const Subscription& subscription)
{
    QStringList tags;
    for (const QJsonValue& value : subscription.outbounds)
        tags << value.toObject().value(QLatin1String("tag")).toString(QStringLiteral("-"));
    return tags;
}

// A subscription body: the links, one a line, in base64.
QByteArray body(const QStringList& lines, const QString& separator = QStringLiteral("\n"))
{
    return lines.join(separator).toUtf8().toBase64();
}

// Tests pick these by index and expect the tags "one", "two" and "three" in this order, so add new
// links at the end, if at all.
const QStringList UsableLinks{
    QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@203.0.113.5:443?security=tls&sni=a.example#one"),
    QStringLiteral("ss://YWVzLTEyOC1nY206dGVzdA@203.0.113.6:8388#two"),
    QStringLiteral("hy2://secret@203.0.113.7:443#three"),
};
// Each is refused by the link parser and adds no outbound. For trojan this concerns the share link
// alone: an outbound of that type in a stored configuration is kept, as the "flaky" row shows.
const QStringList UnusableLinks{
    QStringLiteral("vmess://eyJhZGQiOiJleGFtcGxlLmNvbSIsInBvcnQiOjQ0M30="),
    QStringLiteral("trojan://pw@203.0.113.8:443#four"),
    QStringLiteral("vless://id@203.0.113.8#no-port"),
    QStringLiteral("just some text"),
};

// Collects every message the program writes while alive.
class MessageCapture
{
public:
    // Starting a capture clears the messages of the one before. Only one may be alive at a time,
    // as the list and the previous handler are shared by all.
    MessageCapture() { s_messages.clear(); s_previous = qInstallMessageHandler(&capture); }
    ~MessageCapture() { qInstallMessageHandler(s_previous); }
    QString all() const { return s_messages.join(QLatin1Char('\n')); }

private:
    static void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        s_messages << message;
        // Passed on, so the messages still reach the test's log while they are being collected.
        s_previous(type, context, message);
    }
    // Static because Qt takes a plain function pointer as message handler, which carries no object
    // with it.
    static inline QStringList s_messages;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

// The subscription store over a real database file in the test's own data
// folder. The store is a process-wide singleton: the first test sees it new.
class TestSubscriptionStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(DatabaseHandler::getInstance()->initializeDatabase()); }

    void firstLoadReadsStoredRows()
    {
        // The selector sits between two proxies, so the expected b1 and b2 also show that dropping
        // it leaves the order alone.
        const QJsonObject config = configWith({outbound("vless", "b1"), outbound("selector", "proxy"),
                                               outbound("ss", "b2")});
        QVERIFY(insertRow(idOf("b-sub"), "b-sub", compact(config)));
        // This name differs from the one above only in case and must stay a row of its own.
        QVERIFY(insertRow(idOf("B-sub"), "B-sub", "{}"));
        QVERIFY(insertRow(idOf("a-sub"), "a-sub", compact(configWith({outbound("hysteria2", "a1")}))));
        // Cut-off JSON here and a JSON array in the next row: neither is an object, so both are
        // missing from the names. Five rows go in and three names come out.
        QVERIFY(insertRow(idOf("not-json"), "not-json", "{\"outbounds\":"));
        QVERIFY(insertRow(idOf("array"), "array", "[{\"outbounds\":[]}]"));

        QVERIFY(store()->subscriptionNames().isEmpty());
        SignalRecorder recorder(store());
        store()->loadFromDatabase();

        // Ordered by code unit: upper case before lower case.
        QCOMPARE(store()->subscriptionNames(), QStringList({"B-sub", "a-sub", "b-sub"}));
        QCOMPARE(store()->property("subscriptionNames").toStringList(), store()->subscriptionNames());
        QCOMPARE(store()->getSubscriptions().keys(), store()->subscriptionNames());
        // One signal for the whole load, not one for each row.
        QCOMPARE(recorder.names(), QStringList{NamesChanged});

        QCOMPARE(store()->getSubscription("b-sub").tags, QList<QString>({"b1", "b2"}));
        QCOMPARE(store()->getSubscription("b-sub").outbounds,
                 QJsonArray({outbound("vless", "b1"), outbound("ss", "b2")}));
        // "{}" is a valid configuration that has no outbounds, so its name stays and its entry is
        // empty. The row that is not JSON loses its name as well.
        const Subscription empty = store()->getSubscription("B-sub");
        QVERIFY(empty.outbounds.isEmpty() && empty.tags.isEmpty());
        QVERIFY(store()->getSubscription("not-json").outbounds.isEmpty());
        // Lookup minds case too: "A-SUB" finds nothing although "a-sub" is stored, and an unknown
        // name gives an empty subscription.
        QVERIFY(store()->getSubscription("A-SUB").tags.isEmpty());
    }

    void rowsReadAtStartAreParsedWhenAskedFor()
    {
        // "direct" is a built-in outbound, which is why only late-1 is expected from this row.
        const QJsonObject config = configWith({outbound("vless", "late-1"), outbound("direct", "direct")});
        QVERIFY(insertRow(idOf("late"), "late", compact(config)));
        QVERIFY(insertRow(idOf("late-broken"), "late-broken", "{\"outbounds\": ["));
        store()->loadFromDatabase();

        // A write meanwhile keeps the rows not parsed yet.
        QVERIFY(storeBody(QUrl("late-written"), body({"ss://YWVzLTEyOC1nY206dGVzdA@203.0.113.6:8388#written-1"})));
        QCOMPARE(store()->getSubscription("late").tags, QList<QString>{"late-1"});
        // Asking for the broken row is what gets it parsed and dropped, so the names are taken
        // only after this.
        QVERIFY(store()->getSubscription("late-broken").outbounds.isEmpty());
        const QList<QString> names = store()->subscriptionNames();
        QVERIFY(names.contains("late") && names.contains("late-written"));
        QVERIFY(!names.contains("late-broken"));
        QCOMPARE(store()->getSubscriptions().keys(), names);
        // late-written came in through a write and not through the load, and it still has to land
        // in its sorted place.
        QVERIFY(std::is_sorted(names.begin(), names.end()));
    }

    // The content is read when first asked for; a read that fails then
    // drops nothing, is not taken for an empty row and is tried again.
    void failedLateReadKeepsTheRow()
    {
        QVERIFY(insertRow(idOf("flaky"), "flaky", compact(configWith({outbound("trojan", "flaky-1")}))));
        store()->loadFromDatabase();
        QSqlQuery query(QSqlDatabase::database());
        // With the table renamed the connection stays open but a read of the content fails, which
        // is the case under test.
        QVERIFY(query.exec(QStringLiteral("ALTER TABLE subscriptions RENAME TO subscriptions_away")));
        // No value means that the read failed; an empty list means that the read went well and
        // found no tags. getSubscription() cannot tell the two apart and gives an empty entry for
        // both.
        QVERIFY(!store()->storedTags("flaky").has_value());
        QVERIFY(store()->getSubscription("flaky").outbounds.isEmpty());
        QVERIFY(store()->subscriptionNames().contains("flaky"));
        QVERIFY(query.exec(QStringLiteral("ALTER TABLE subscriptions_away RENAME TO subscriptions")));
        // The same ask works once the table is back, without another loadFromDatabase(): the
        // failure was not remembered.
        QCOMPARE(store()->storedTags("flaky"), std::optional<QList<QString>>(QList<QString>{"flaky-1"}));
        QCOMPARE(store()->getSubscription("flaky").tags, QList<QString>{"flaky-1"});
        // A name never stored is an empty row, not a failed read.
        QCOMPARE(store()->storedTags("never-stored"), std::optional<QList<QString>>(QList<QString>()));
    }

    // A row read late that is no configuration leaves the names, and the
    // change is told, once, whichever ask found it.
    void droppedRowIsAnnounced_data()
    {
        // The three ways to ask that can be the first to parse a broken row. Each data row starts
        // over with its own broken row.
        QTest::addColumn<QString>("ask");
        QTest::newRow("nodes") << "getSubscription";
        QTest::newRow("tags") << "storedTags";
        QTest::newRow("names") << "subscriptionNames";
    }

    void droppedRowIsAnnounced()
    {
        QFETCH(QString, ask);
        QSqlQuery query(QSqlDatabase::database());
        // The table is emptied because the names are compared with exactly "good", and rows left
        // by earlier tests would show up beside it.
        QVERIFY(query.exec(QStringLiteral("DELETE FROM subscriptions")));
        QVERIFY(insertRow(idOf("good"), "good", compact(configWith({outbound("vless", "good-1")}))));
        QVERIFY(insertRow(idOf("bad"), "bad", "{\"outbounds\": ["));
        store()->loadFromDatabase();
        // Rows the tests before dropped were told of already.
        QCoreApplication::processEvents();

        // Attached only after the events above were delivered, so the count starts at zero for
        // this row.
        QSignalSpy changed(store(), &SubscriptionHandler::subscriptionNamesChanged);
        // The same ask is used twice: the first time it finds the broken row, the second time
        // there is nothing left to find and no signal may follow.
        const auto askOnce = [&ask] {
            if (ask == "getSubscription")
                QVERIFY(store()->getSubscription("bad").tags.isEmpty());
            else if (ask == "storedTags")
                QCOMPARE(store()->storedTags("bad"), std::optional<QList<QString>>(QList<QString>()));
            else
                QCOMPARE(store()->subscriptionNames(), QList<QString>{"good"});
        };
        askOnce();
        // The signal is awaited, not expected at once, because the store queues it instead of
        // emitting it from inside the ask.
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(store()->property("subscriptionNames").toStringList(), QStringList{"good"});
        askOnce();
        // Gives a second queued signal the chance to arrive; without this turn the count of 1
        // would prove nothing.
        QVERIFY(turnTheEventLoop());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(store()->getSubscription("good").tags, QList<QString>{"good-1"});
    }

    void extractsProxyOutbounds_data()
    {
        QTest::addColumn<QJsonObject>("config");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("tags");

        // Types are matched in any case: "Selector" and "DIRECT" are dropped as built-ins, while
        // "VLESS" is kept with its spelling unchanged.
        QTest::newRow("built-ins in any case")
            << configWith({outbound("Selector", "proxy"), outbound("VLESS", "a"), outbound("URLTest", "auto"),
                           outbound("DIRECT", "direct"), outbound("Block", "block"), outbound("dns", "dns-out")})
            << QStringList{"a"} << QStringList{"a"};
        // All three outbounds stay, but the tag list names x once: kept is x, y, x and tags is x,
        // y. The two lists need not be equally long.
        QTest::newRow("repeated tag kept once")
            << configWith({outbound("vless", "x"), outbound("ss", "y"), outbound("hysteria2", "x")})
            << QStringList{"x", "y", "x"} << QStringList{"x", "y"};
        QTest::newRow("tags differing in case")
            << configWith({outbound("vless", "Tokyo"), outbound("vless", "tokyo")})
            << QStringList{"Tokyo", "tokyo"} << QStringList{"Tokyo", "tokyo"};
        // An outbound without a usable tag is kept, yet adds nothing to the tag list: three kept,
        // one tag.
        QTest::newRow("no or empty tag")
            << configWith({outbound("vless"), outbound("ss", ""), outbound("ss", "s")})
            << QStringList{"-", "", "s"} << QStringList{"s"};
        QTest::newRow("not objects")
            << configWith({1, QStringLiteral("vless"), QJsonValue(), outbound("ss", "s")})
            << QStringList{"s"} << QStringList{"s"};
        // The object looks like an outbound, but only an array is read, so nothing is taken from
        // it.
        QTest::newRow("outbounds not an array")
            << QJsonObject{{QStringLiteral("outbounds"), QJsonObject{{"type", "vless"}}}} << QStringList()
            << QStringList();
        QTest::newRow("empty") << QJsonObject() << QStringList() << QStringList();
    }

    void extractsProxyOutbounds()
    {
        QFETCH(QJsonObject, config);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, tags);
        // A static function on a plain object: these rows involve neither the database nor the
        // store's state.
        const Subscription subscription = SubscriptionHandler::extractFromConfig(config);
        QCOMPARE(keptTags(subscription), kept);
        QCOMPARE(subscription.tags, tags);
    }

    void storingAgainReplacesByName()
    {
        // The whole URL is the name, token included. The last check asks with T1 in place of t1
        // and must find nothing.
        const QString name = QStringLiteral("https://panel.example/api/subscribe?token=t1");
        SignalRecorder recorder(store());
        QVERIFY(storeBody(QUrl(name), body({"ss://YWVzLTEyOC1nY206dGVzdA@203.0.113.6:8388#old"})));
        QCOMPARE(store()->getSubscription(name).tags, QList<QString>{"old"});

        QVERIFY(storeBody(QUrl(name), body({"ss://YWVzLTEyOC1nY206dGVzdA@203.0.113.6:8388#new-1",
                                            "hy2://secret@203.0.113.7:443#new-2"})));
        // The second store changes no name and is announced all the same, since the content behind
        // the name is new.
        QCOMPARE(recorder.names(), QStringList({NamesChanged, NamesChanged}));
        QCOMPARE(store()->getSubscription(name).tags, QList<QString>({"new-1", "new-2"}));
        QVERIFY(store()->subscriptionNames().contains(name));

        const QStringList rows = committedRows().filter(name);
        // One row after two stores: the second replaced the first. It also keeps the id that
        // idOf() gives for the name.
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows.first().startsWith(idOf(name) + "|" + name + "|"));
        const Subscription stored = SubscriptionHandler::extractFromConfig(
            QJsonDocument::fromJson(rows.first().section(QLatin1Char('|'), 2).toUtf8()).object());
        QCOMPARE(stored.tags, QList<QString>({"new-1", "new-2"}));
        QVERIFY(store()->getSubscription("https://panel.example/api/subscribe?token=T1").tags.isEmpty());
    }

    void contentRoundTrip()
    {
        const QUrl url(QStringLiteral("https://panel.example/api/subscribe?token=round"));
        // Usable links between refused ones, an empty line, spaces around a link and \r\n line
        // ends. What remains must be the three usable links in their order.
        const QStringList lines = QStringList{UnusableLinks[0], "", UsableLinks[0], "  " + UsableLinks[1] + "  ",
                                              UnusableLinks[1], UnusableLinks[2], UnusableLinks[3], UsableLinks[2]};
        QVERIFY(storeBody(url, body(lines, QStringLiteral("\r\n"))));

        const Subscription stored = store()->getSubscription(url.toString());
        QCOMPARE(stored.tags, QList<QString>({"one", "two", "three"}));
        QStringList types;
        for (const QJsonValue& value : stored.outbounds)
            types << value.toObject().value(QLatin1String("type")).toString();
        // The schemes become the type names of the configuration: ss turns into shadowsocks and
        // hy2 into hysteria2.
        QCOMPARE(types, QStringList({"vless", "shadowsocks", "hysteria2"}));

        // The stored copy is a whole configuration: no control API, the
        // local proxy inbound.
        const QStringList rows = committedRows().filter(QStringLiteral("token=round"));
        QCOMPARE(rows.size(), 1);
        const QJsonObject config =
            QJsonDocument::fromJson(rows.first().section(QLatin1Char('|'), 2).toUtf8()).object();
        QVERIFY(config.contains(QLatin1String("route")));
        QVERIFY(!config.value(QLatin1String("experimental")).toObject().contains(QLatin1String("clash_api")));
        QCOMPARE(config.value(QLatin1String("inbounds")).toArray().first().toObject().value("type"),
                 QJsonValue("mixed"));

        // What a new start reads back is what was stored.
        store()->loadFromDatabase();
        QCOMPARE(store()->getSubscription(url.toString()).outbounds, stored.outbounds);
    }

    void entryAfterAWriteIsWhatAReadGives_data()
    {
        const QString ss = QStringLiteral("ss://YWVzLTEyOC1nY206dGVzdA@203.0.113.6:8388");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QStringList>("tags"); // empty: drawn ones
        QTest::newRow("each kind") << UsableLinks << QStringList{"one", "two", "three"};
        // Three links give two tags, and twin keeps the place of its first appearance.
        QTest::newRow("one name twice, merged")
            << QStringList{ss + "#twin", UsableLinks[0], "hy2://secret@203.0.113.7:443#twin"}
            << QStringList{"twin", "one"};
        // A node may not share a tag with one of the configuration's own outbounds, so these names
        // get " (node)" added.
        QTest::newRow("names of the built-in outbounds")
            << QStringList{ss + "#direct", ss + "#proxy", ss + "#urltest"}
            << QStringList{"direct (node)", "proxy (node)", "urltest (node)"};
        // The tags are made up for nameless links and cannot be written down here; the test then
        // checks only how many there are and that both readings agree.
        QTest::newRow("no names") << QStringList{ss, "hy2://secret@203.0.113.7:443"} << QStringList();
        QTest::newRow("names beyond ASCII")
            << QStringList{ss + "#%E6%97%A5%E6%9C%AC-%E5%A4%A7%E9%98%AA%2003", ss + "#%F0%9F%87%AF%F0%9F%87%B5%20JP"}
            << QStringList{"日本-大阪 03", "🇯🇵 JP"};
    }

    void entryAfterAWriteIsWhatAReadGives()
    {
        QFETCH(QStringList, links);
        QFETCH(QStringList, tags);
        // The data tag goes into the token, so every row stores under its own name. It is
        // percent-encoded because the tags contain spaces and commas.
        const QUrl url(QStringLiteral("https://panel.example/api/subscribe?token=")
                       + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(QTest::currentDataTag()))));
        QVERIFY(storeBody(url, body(links)));
        // Copied before the reload below: this is the entry the write left in the store, to be
        // compared with the one parsed from the row.
        const Subscription kept = store()->getSubscription(url.toString());

        // The row holds the configuration's compact text, as written whole.
        const QStringList rows = committedRows().filter(url.toString());
        QCOMPARE(rows.size(), 1);
        const QString content = rows.first().section(QLatin1Char('|'), 2);
        // Parsing the text and writing it compactly again must change nothing, so the row holds no
        // extra white space and no trailing bytes.
        QCOMPARE(content, compact(QJsonDocument::fromJson(content.toUtf8()).object()));
        QCOMPARE(contentTypeOf(url.toString()), QStringLiteral("text"));

        store()->loadFromDatabase();
        const Subscription read = store()->getSubscription(url.toString());
        // Each link gives one tag, except for the twins, which share one: 3 - 1 = 2.
        QCOMPARE(read.tags.size(), links.size() - (tags.contains("twin") ? 1 : 0));
        if (!tags.isEmpty())
            QCOMPARE(read.tags, tags);
        QCOMPARE(kept.tags, read.tags);
        QCOMPARE(kept.outbounds, read.outbounds);
        QCOMPARE(QJsonDocument(kept.outbounds).toJson(), QJsonDocument(read.outbounds).toJson());
    }

    void manyLinksStoreInTurnsAsTheyReadWhole()
    {
        QStringList links = UnusableLinks;
        QJsonArray outbounds;
        QList<QString> tags;
        for (int i = 0; i < 600; ++i) {
            links.append(QStringLiteral("ss://YWVzLTEyOC1nY206dGVzdA@203.0.113.6:8388#US-%1").arg(i));
            // The same links go through the parser here, all in one go, to build what the import
            // has to arrive at. The refused links are left out because they add nothing.
            parseShareLine(links.last(), outbounds, tags);
        }
        const QJsonObject whole = buildConfig(outbounds, tags, QString(), QString(), QString(), false);
        const QUrl inTurns(QStringLiteral("https://panel.example/api/subscribe?token=turns"));

        SignalRecorder recorder(store());
        QList<bool> results;
        store()->addSubContentInTurns(inTurns, body(links), this, [&results](bool stored) { results.append(stored); });
        // Nothing may be reported from inside the call, so the caller can finish its own work
        // before the callback runs.
        QVERIFY(results.isEmpty());
        QTRY_COMPARE(results, QList<bool>{true});
        // However many turns the import takes, the change is told once.
        QCOMPARE(recorder.names(), QStringList{NamesChanged});

        const QStringList rows = committedRows().filter(inTurns.toString());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().section(QLatin1Char('|'), 2), compact(whole));
        QCOMPARE(contentTypeOf(inTurns.toString()), QStringLiteral("text"));
        QCOMPARE(store()->getSubscription(inTurns.toString()).tags, tags);
    }

    void storesInTurnsKeepTheirOrder()
    {
        const QUrl url(QStringLiteral("https://panel.example/api/subscribe?token=order"));
        QStringList many;
        for (int i = 0; i < 600; ++i)
            many.append(QStringLiteral("ss://YWVzLTEyOC1nY206dGVzdA@203.0.113.6:8388#old-%1").arg(i));
        // All imports below share one URL, so together they may add a single row to this count.
        const QStringList before = committedRows();

        // The big body first: the last one handed in is what stays.
        QStringList results;
        // The callbacks hold a reference to `results`, so the test waits for each import whose
        // callback can still run. The suffix is + for stored and - for refused.
        const auto record = [&results](const char* what) {
            return [&results, what](bool stored) { results.append(QLatin1String(what) + (stored ? "+" : "-")); };
        };
        store()->addSubContentInTurns(url, body(many), this, record("many"));
        store()->addSubContentInTurns(url, body(UnusableLinks), this, record("none"));
        store()->addSubContentInTurns(url, body({UsableLinks[1]}), this, record("one"));
        QTRY_COMPARE(results.size(), 3);
        // The short bodies do not overtake the long one. The refused body in the middle reports a
        // failure and does not hold up the one after it.
        QCOMPARE(results, QStringList({"many+", "none-", "one+"}));
        QCOMPARE(store()->getSubscription(url.toString()).tags, QList<QString>{"two"});
        QCOMPARE(committedRows().size(), before.size() + 1);

        // A caller gone meanwhile hears nothing; the body is stored still.
        auto caller = std::make_unique<QObject>();
        // The caller is deleted while its import is pending, so the callback is never run and
        // `results` stays at three. That the body was stored shows only in the 600 tags.
        store()->addSubContentInTurns(url, body(many), caller.get(), record("gone"));
        caller.reset();
        QTRY_COMPARE(store()->getSubscription(url.toString()).tags.size(), 600);
        QCOMPARE(results.size(), 3);
    }

    // Bodies a caller drops before they are stored never are: the one being
    // read and those waiting. Others go on, and the queue keeps working.
    void droppedImportsAreNeverStored()
    {
        const QUrl kept(QStringLiteral("https://panel.example/api/subscribe?token=kept-import"));
        const QUrl dropped(QStringLiteral("https://panel.example/api/subscribe?token=dropped-import"));
        QStringList many;
        // Large enough that one turn of the event loop does not finish the body, so the drop below
        // meets an import that is half done.
        for (int i = 0; i < 20000; ++i)
            many.append(QStringLiteral("ss://YWVzLTEyOC1nY206dGVzdA@203.0.113.6:8388#late-%1").arg(i));
        // Drops go by caller and not by URL, hence two callers: what leaver gives up must not
        // touch what keeper has queued.
        QObject keeper;
        QObject leaver;
        QStringList heard;
        const auto record = [&heard](const char* what) {
            return [&heard, what](bool stored) { heard.append(QLatin1String(what) + (stored ? "+" : "-")); };
        };

        // The first is under way (one turn taken) when it is dropped.
        store()->addSubContentInTurns(dropped, body(many), &leaver, record("dropped"));
        QCoreApplication::processEvents();
        store()->addSubContentInTurns(kept, body({UsableLinks[0]}), &keeper, record("kept"));
        store()->addSubContentInTurns(dropped, body({UsableLinks[1]}), &leaver, record("dropped"));
        // Takes out both of leaver's bodies, the one being read and the one waiting behind
        // keeper's.
        store()->dropImports(&leaver);
        QTRY_COMPARE(heard, QStringList{"kept+"});
        // Imports go in their order: one handed in now ends after all of them.
        QObject witness;
        // A dropped import makes no sound, so its absence cannot be waited for. When this later
        // import reports, everything queued before it has been dealt with.
        bool witnessed = false;
        store()->addSubContentInTurns(kept, body({UsableLinks[0]}), &witness, [&witnessed](bool) { witnessed = true; });
        QTRY_VERIFY(witnessed);
        QCOMPARE(heard, QStringList{"kept+"});
        QVERIFY(committedRows().filter(QStringLiteral("dropped-import")).isEmpty());
        QVERIFY(!store()->subscriptionNames().contains(dropped.toString()));

        // Everything waiting dropped: the next body goes in all the same.
        store()->addSubContentInTurns(dropped, body({UsableLinks[1]}), &leaver, record("dropped"));
        store()->dropImports(&leaver);
        store()->addSubContentInTurns(kept, body({UsableLinks[2]}), &keeper, record("kept"));
        QTRY_COMPARE(heard, QStringList({"kept+", "kept+"}));
        // "three" has replaced the "one" stored earlier, so it was the body handed in after the
        // drop that went in.
        QCOMPARE(store()->storedTags(kept.toString()), std::optional<QList<QString>>(QList<QString>{"three"}));
        QVERIFY(committedRows().filter(QStringLiteral("dropped-import")).isEmpty());
    }

    // A body dropped while its row commits: the drop never waits for the
    // commit, and the row it commits is taken in once it has, so the store
    // holds what the database holds. The commit is held by a reader, as a
    // rollback journal does (a database that cannot keep a log).
    void droppedWhileItsRowCommits()
    {
        DatabaseHandler* database = DatabaseHandler::getInstance();
        // Once an earlier write's thread has let go of the file.
        QTRY_VERIFY(setJournal(QStringLiteral("delete")));
        const QUrl url(QStringLiteral("https://panel.example/api/subscribe?token=settling"));
        QStringList links;
        for (int i = 0; i < 2000; ++i)
            links.append(QStringLiteral("ss://YWVzLTEyOC1nY206dGVzdA@203.0.113.6:8388#settling-%1").arg(i));
        QObject leaver;
        bool heard = false;
        {
            // A block of its own, so that both connections are closed before the journal is
            // switched back: setJournal() fails while another connection has the file open.
            const OtherConnection reader(QStringLiteral("reader"), database->databasePath());
            // Looks at the locks from outside: canRead() turns false once the commit shuts new
            // readers out, and canWrite() turns true when nobody holds the file.
            const OtherConnection probe(QStringLiteral("probe"), database->databasePath());
            QVERIFY(reader.exec(QStringLiteral("BEGIN")));
            // A plain BEGIN takes no lock in SQLite; it is this read that takes the shared lock,
            // and the open transaction keeps it.
            QVERIFY(reader.exec(QStringLiteral("SELECT count(*) FROM subscriptions")));
            store()->addSubContentInTurns(url, body(links), &leaver, [&heard](bool) { heard = true; });
            // Its commit has begun once new readers are kept out.
            QTRY_VERIFY(!probe.canRead());

            store()->dropImports(&leaver);
            // Still committing: the drop did not wait for it to give up.
            QVERIFY(!probe.canRead());
            // An empty list and not a missing value: until the commit is through, the store treats
            // the name as one never stored.
            QCOMPARE(store()->storedTags(url.toString()), std::optional<QList<QString>>(QList<QString>()));
            // Releases the shared lock, which lets the waiting commit go through.
            QVERIFY(reader.exec(QStringLiteral("COMMIT")));
            // Committed, or (should the machine stall past the write's
            // patience) failed: either way it holds the file no longer.
            QTRY_VERIFY(probe.canWrite());
        }
        const bool committed = !committedRows().filter(QStringLiteral("token=settling")).isEmpty();
        // Either ending is accepted, but store and file have to agree: 2000 tags if the row was
        // committed, none if it was not.
        QTRY_COMPARE(store()->storedTags(url.toString()).value_or(QList<QString>()).size(),
                     committed ? links.size() : 0);
        QCOMPARE(store()->subscriptionNames().contains(url.toString()), committed);
        // The caller dropped the import, so it hears nothing even where the row was committed.
        QVERIFY(!heard);
        // Later tests run with the write-ahead log again. Retried, because the write's own
        // connection may take a moment to close.
        QTRY_VERIFY(setJournal(QStringLiteral("wal")));
    }

    // The stored text is what the whole body gives when decoded, split and
    // read at once, however the import cuts it into slices; the tags kept
    // are those a read of the row gives. A line too long to be a share link
    // is skipped, and only its length is told.
    void storedTextIsWhatTheWholeBodyGives_data()
    {
        const QByteArray ss = "ss://YWVzLTEyOC1nY206dGVzdA@203.0.113.6:8388";
        // A link that would be read, made exactly `size` bytes long by its name.
        const auto linkOf = [&ss](qsizetype size, char fill) {
            // The 1 is for the '#'. The link itself has 44 bytes, so a size of 100 leaves 55 for
            // the name: 44 + 1 + 55.
            return ss + "#" + QByteArray(size - ss.size() - 1, fill);
        };
        const qsizetype longest = SubscriptionHandler::LongestLine;
        QTest::addColumn<QByteArray>("content");
        QByteArray plenty;
        // The number after each link makes the names differ (one0, two1, three2, one3), so no two
        // of the 1500 share a tag.
        for (int i = 0; i < 1500; ++i)
            plenty += UsableLinks[i % 3].toUtf8() + QByteArray::number(i) + "\n";
        QTest::newRow("several decoding slices") << plenty.toBase64();
        QTest::newRow("lines longer than a decoding slice")
            << QByteArray(QByteArray(50000, 'x') + "\n" + UsableLinks[0].toUtf8() + "\n" + linkOf(60000, 'y'))
                   .toBase64();
        // The limit itself is still allowed: the l link is read, and the p link, one byte longer,
        // is skipped. The short links beside them must survive.
        QTest::newRow("a line of the longest and one a byte past it")
            << QByteArray(linkOf(longest, 'l') + "\n" + UsableLinks[0].toUtf8() + "\r\n" + linkOf(longest + 1, 'p')
                          + "\n" + UsableLinks[1].toUtf8())
                   .toBase64();
        QTest::newRow("a line past the longest over several slices, links around it")
            << QByteArray(UsableLinks[0].toUtf8() + "\n" + linkOf(300000, 'p') + "\n" + UsableLinks[1].toUtf8())
                   .toBase64();
        QTest::newRow("the last line past the longest") << QByteArray(plenty + linkOf(200000, 'p')).toBase64();
        QTest::newRow("nothing but a line past the longest") << linkOf(100000, 'p').toBase64();
        QTest::newRow("line ends, blank lines, refused links")
            << QByteArray("\r\n\n" + UnusableLinks.join("\r\n").toUtf8() + "\r\n" + UsableLinks.join("\r\n\r\n").toUtf8()
                          + "\n\n").toBase64();
        // Multi-byte characters broken off by a line break or by the end of the body. Lines have
        // to be split as bytes first and turned into text one by one, or a broken character could
        // swallow part of the next line.
        QTest::newRow("broken UTF-8 next to line breaks")
            << QByteArray(ss + "#JP-\xe6\x97\n\xe6\n" + ss + "#\xf0\x9f\x87US-1\r\n\x97" + ss + "#HK\xc3").toBase64();
        QTest::newRow("twins and the document's own names")
            << QByteArray(ss + "#twin\n" + UsableLinks[0].toUtf8() + "\n" + ss + "#twin\n" + ss + "#direct\n" + ss
                          + "#urltest")
                   .toBase64();
        const QByteArray cut = QByteArray(UsableLinks.join('\n').toUtf8()).toBase64();
        // 120 base64 characters are 30 groups of four and decode to 90 bytes, which is the first
        // link less its last letter. Nothing after the = counts, so one link named "on" is left.
        QTest::newRow("an = ends the body") << cut.left(120) + "=" + cut.mid(120);
        // replace() with a length of 0 inserts, so four stray bytes are added after the first 40
        // characters and nothing is lost.
        QTest::newRow("url-safe and stray bytes")
            << QByteArray(UsableLinks.join('\n').toUtf8()).toBase64(QByteArray::Base64UrlEncoding).replace(40, 0, " \x80\n\t");
    }

    void storedTextIsWhatTheWholeBodyGives()
    {
        QFETCH(QByteArray, content);
        // The body read whole, the way a subscription body is specified,
        // less the lines past the longest.
        const QByteArray decoded = QByteArray::fromStdString(base64_decode(content.toStdString()));
        QList<QByteArray> skipped;
        QJsonArray outbounds;
        QList<QString> tags;
        for (const QByteArray& line : decoded.split('\n')) {
            // Exactly LongestLine bytes still goes to the parser; only longer lines are set aside,
            // to be matched with the messages later.
            if (line.size() > SubscriptionHandler::LongestLine)
                skipped.append(line);
            else if (!line.isEmpty())
                parseShareLine(QString::fromUtf8(line), outbounds, tags);
        }
        const QJsonObject whole = buildConfig(outbounds, tags, QString(), QString(), QString(), false);

        const QUrl url(QStringLiteral("https://panel.example/api/subscribe?token=whole-") + QTest::currentDataTag());
        // Empty unless exactly one row matches, so a duplicate row fails the comparison just as a
        // missing one does.
        const auto storedText = [&url] {
            const QStringList rows = committedRows().filter(url.toString());
            return rows.size() == 1 ? rows.first().section(QLatin1Char('|'), 2) : QString();
        };
        // Has to exist before the store call, since the messages about skipped lines are written
        // during the import.
        MessageCapture messages;
        // A body is stored exactly when the whole reading found at least one outbound.
        QCOMPARE(storeBody(url, content), !outbounds.isEmpty());
        if (outbounds.isEmpty()) {
            QVERIFY(storedText().isEmpty());
            return;
        }
        QCOMPARE(storedText(), compact(whole));
        // The tags are taken from the finished configuration, as a read of the row would take
        // them, and not from the list the parser filled.
        const std::optional<QList<QString>> expectedTags = SubscriptionHandler::extractFromConfig(whole).tags;
        QCOMPARE(store()->storedTags(url.toString()), expectedTags);

        // A skipped line is told by its length alone.
        QCOMPARE(messages.all().count(QLatin1String("Skipped a line of")), skipped.size());
        for (const QByteArray& line : std::as_const(skipped)) {
            QVERIFY(messages.all().contains(QStringLiteral("Skipped a line of %1 bytes").arg(line.size())));
            // Looks for the last 40 bytes of the skipped line: no part of that tail may show up in
            // the log.
            QVERIFY(!messages.all().contains(QString::fromUtf8(line.right(40))));
        }
    }

    void bodyWithoutUsableLinkStoresNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("refused links") << body(UnusableLinks);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not base64") << QByteArray("%%%% ~~~~");
        // The links themselves are fine, but they were not put into base64, so decoding them
        // yields no usable line.
        QTest::newRow("plain links") << UsableLinks.join('\n').toUtf8();
    }

    void bodyWithoutUsableLinkStoresNothing()
    {
        QFETCH(QByteArray, content);
        const QUrl url(QStringLiteral("https://panel.example/api/subscribe?token=keep"));
        // Stored first so that there is something to lose: a refused body must leave this earlier
        // row as it is.
        QVERIFY(storeBody(url, body({UsableLinks[0]})));
        const QStringList before = committedRows();

        SignalRecorder recorder(store());
        QVERIFY(!storeBody(url, content));
        QCOMPARE(committedRows(), before);
        QVERIFY(recorder.names().isEmpty());
        QCOMPARE(store()->getSubscription(url.toString()).tags, QList<QString>{"one"});
    }

    void failedWriteLosesNothing()
    {
        // Another name already holds this name's row id.
        const QString name = QStringLiteral("https://panel.example/api/subscribe?token=clash");
        // The id derived from the name is taken by a row with a different name, so the write below
        // runs into a conflict inside the database, although its body is usable.
        QVERIFY(insertRow(idOf(name), "squatter", compact(configWith({outbound("ss", "held")}))));
        store()->loadFromDatabase();
        const QStringList before = committedRows();
        const QStringList names = store()->subscriptionNames();
        // A broken row an earlier test left is told gone by a queued signal,
        // which the write's turns would let out.
        QCoreApplication::sendPostedEvents(store(), QEvent::MetaCall);

        SignalRecorder recorder(store());
        QVERIFY(!storeBody(QUrl(name), body({UsableLinks[0]})));
        QCOMPARE(committedRows(), before);
        QVERIFY(recorder.names().isEmpty());
        QCOMPARE(store()->subscriptionNames(), names);
        QVERIFY(store()->getSubscription(name).tags.isEmpty());

        // The connection is usable afterwards: no transaction was left open.
        const QString other = QStringLiteral("https://panel.example/api/subscribe?token=after-failure");
        // A transaction left open by the failure would keep this row from being committed, and the
        // reading connection would not see it.
        QVERIFY(storeBody(QUrl(other), body({UsableLinks[1]})));
        QCOMPARE(committedRows().filter(other).size(), 1);
    }

    void namesSetterAlwaysNotifies()
    {
        SignalRecorder recorder(store());
        const QList<QString> names = store()->subscriptionNames();
        store()->setSubscriptionNames(names);
        // Changes only the list in memory: "x" is reported although no such row exists.
        store()->setSubscriptionNames({"x"});
        QCOMPARE(recorder.names(), QStringList({NamesChanged, NamesChanged}));
        QCOMPARE(store()->subscriptionNames(), QList<QString>{"x"});
        // Brings the names back in line with the rows, so the invented "x" does not outlive the
        // test.
        store()->loadFromDatabase();
        QCOMPARE(store()->subscriptionNames(), store()->getSubscriptions().keys());
    }
};

NUVREL_TEST_MAIN(TestSubscriptionStore)
#include "tst_subscriptionStore.moc"
