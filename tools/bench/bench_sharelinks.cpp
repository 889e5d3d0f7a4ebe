// Times a subscription of 10,000 mixed share links from base64 body to the
// serialised configuration, beside the floor: the base64 decode and one JSON
// serialisation of the same document. Then the whole store step, the body
// through the subscription store into a real database (a throw-away data
// folder), at once and over turns of the event loop as a download is
// stored, a start's read of that table and the reads of the row after it.
// Last, a body just under the download cap (32 MiB) stored over turns, also
// with a small row read at every turn of a timer meanwhile (as a connect
// click would), with the database's write-ahead log and with the rollback
// journal; and a body of a single line of 24 MB (no share link is anywhere
// near that long) and a link.
//   bench_sharelinks [rounds]

#include "benchKit.h"
#include "engine/config.h"
#include "engine/decoder.h"
#include "engine/parser.h"
#include "engine/subscription.h"
#include "shell/databaseHandler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

constexpr int LinkCount = 10000;
// A download's body may not be larger.
constexpr qsizetype BodyCap = 32 * 1024 * 1024;

QString mixedLink(int i)
{
    const QString name = QStringLiteral("%1-Node %2").arg(i % 2 ? "US" : "JP").arg(i);
    const QString host = QStringLiteral("node%1.example.net").arg(i);
    switch (i % 5) {
    case 0:
        return QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@%1:443?security=reality"
                              "&sni=www.example.com&fp=chrome&pbk=SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc"
                              "&sid=6ba85179e30d4fc2&type=tcp&flow=xtls-rprx-vision#%2")
            .arg(host, name);
    case 1:
        return QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@%1:443?security=tls"
                              "&sni=%1&type=ws&path=%2Fws%3Fed%3D2048&host=%1&alpn=h2,http/1.1#%2")
            .arg(host, name);
    case 2:
        return QStringLiteral("ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwYXNzd29yZDEyMw@%1:8388"
                              "?plugin=obfs-local%3Bobfs%3Dhttp#%2")
            .arg(host, name);
    case 3: {
        const QByteArray legacy = QStringLiteral("aes-256-gcm:secret-%1@%2:8388").arg(i).arg(host).toUtf8();
        return QStringLiteral("ss://%1#%2").arg(QString::fromLatin1(legacy.toBase64()), name);
    }
    default:
        return QStringLiteral("hysteria2://letmein%1@%2:443?sni=%2&obfs=salamander"
                              "&obfs-password=cry_me_a_r1ver#%3")
            .arg(i).arg(host, name);
    }
}

std::string subscriptionBody()
{
    QStringList links;
    for (int i = 0; i < LinkCount; ++i)
        links.append(mixedLink(i));
    return links.join(QLatin1Char('\n')).toUtf8().toBase64().toStdString();
}

// As many links as fit in a body within 64 KiB of the cap; and their count.
QByteArray bodyNearTheCap(int* links)
{
    const qsizetype textLimit = (BodyCap - 64 * 1024) / 4 * 3;
    QByteArray text;
    text.reserve(textLimit);
    int count = 0;
    for (;; ++count) {
        const QByteArray line = mixedLink(count).toUtf8() + '\n';
        if (text.size() + line.size() > textLimit)
            break;
        text += line;
    }
    *links = count;
    return text.toBase64();
}

// A line of 24 MB without a break, then one link.
QByteArray bodyWithALongLine()
{
    return (QByteArray("ss://") + QByteArray(24'000'000, 'x') + '\n' + mixedLink(0).toUtf8()).toBase64();
}

QJsonObject parseAndBuild(const std::string& body)
{
    const QString text = QString::fromStdString(base64_decode(body));
    QJsonArray outbounds;
    QList<QString> tags;
    const auto lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        const qsizetype end = line.indexOf(QLatin1String("://"));
        if (end < 0)
            continue;
        QUrl url(line);
        parseHandler(url, outbounds, tags, line.left(end), line);
    }
    if (tags.size() != LinkCount) {
        std::fprintf(stderr, "only %lld of %d links parsed\n", static_cast<long long>(tags.size()),
                     LinkCount);
        std::exit(1);
    }
    return buildConfig(outbounds, tags, QStringLiteral("127.0.0.1:9090"),
                       QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"),
                       QStringLiteral("proxy"), false);
}

// Stores the body by the program's road and waits for its end.
bool storeAndWait(SubscriptionHandler* store, const QUrl& url, const QByteArray& content)
{
    QEventLoop loop;
    bool stored = false;
    store->addSubContentInTurns(url, content, &loop, [&](bool result) {
        stored = result;
        loop.quit();
    });
    loop.exec();
    return stored;
}

struct TurnsFigures
{
    bool stored = false;
    double toEndMs = 0;
    double longestWaitMs = 0;
    // Of the reads made at the timer's turns, when asked for.
    int reads = 0;
    int failedReads = 0;
    double longestReadMs = 0;
};

// The store as a download takes it, over turns of the event loop: the time
// to its end, and the longest stretch between two turns of a timer
// meanwhile (the longest the event loop waited). With a read, the timer
// also makes it at each of its turns, as a click would meanwhile: how many,
// how many failed and the longest (all rounds).
TurnsFigures storeInTurns(SubscriptionHandler* store, const QUrl& url, const QByteArray& content, int rounds,
                          const std::function<bool()>& read = {})
{
    std::vector<double> spread, longest;
    TurnsFigures figures;
    for (int round = 0; round < rounds; ++round) {
        QEventLoop loop;
        QElapsedTimer timer;
        timer.start();
        qint64 lastTick = 0;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, timer.nsecsElapsed() - lastTick);
            if (read) {
                const qint64 readStart = timer.nsecsElapsed();
                ++figures.reads;
                if (!read())
                    ++figures.failedReads;
                figures.longestReadMs = std::max(figures.longestReadMs, (timer.nsecsElapsed() - readStart) / 1e6);
            }
            lastTick = timer.nsecsElapsed();
        });
        ticker.start(1);
        bool storedInTurns = false;
        store->addSubContentInTurns(url, content, &loop, [&](bool result) {
            storedInTurns = result;
            loop.quit();
        });
        loop.exec();
        if (!storedInTurns) {
            std::fprintf(stderr, "the store step in turns failed\n");
            return {};
        }
        spread.push_back(timer.nsecsElapsed() / 1e6);
        longest.push_back(std::max(longestGap, timer.nsecsElapsed() - lastTick) / 1e6);
    }
    figures.stored = true;
    figures.toEndMs = BenchKit::median(spread);
    figures.longestWaitMs = BenchKit::median(longest);
    return figures;
}

} // namespace

int main(int argc, char* argv[])
{
    // The rules folder goes to a throw-away data folder, never the user's.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("nuvrelworks-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("nuvrelworks-bench"));
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;

    const std::string body = subscriptionBody();
    const QByteArray document = QJsonDocument(parseAndBuild(body)).toJson(QJsonDocument::Compact);

    std::vector<double> pipeline, floor;
    qint64 sink = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        sink += QJsonDocument(parseAndBuild(body)).toJson(QJsonDocument::Compact).size();
        pipeline.push_back(timer.nsecsElapsed() / 1e6);

        // The floor serialises a document of the same size: the one just built.
        const QJsonObject built = QJsonDocument::fromJson(document).object();
        timer.restart();
        sink += static_cast<qint64>(base64_decode(body).size());
        sink += QJsonDocument(built).toJson(QJsonDocument::Compact).size();
        floor.push_back(timer.nsecsElapsed() / 1e6);
    }

    const double pipelineMs = BenchKit::median(pipeline);
    const double floorMs = BenchKit::median(floor);
    std::printf("links: %d, body: %zu bytes, document: %lld bytes, rounds: %d (median)\n", LinkCount,
                body.size(), static_cast<long long>(document.size()), rounds);
    std::printf("pipeline (decode, parse, build, serialise): %8.3f ms  %6.2f us/link\n", pipelineMs,
                pipelineMs * 1000 / LinkCount);
    std::printf("floor    (decode, serialise):               %8.3f ms  %6.2f us/link\n", floorMs,
                floorMs * 1000 / LinkCount);
    std::printf("ratio: %.2fx   (checksum %lld)\n", pipelineMs / floorMs, static_cast<long long>(sink));

    // The store step replaces the same row every round.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    if (!DatabaseHandler::getInstance()->initializeDatabase()) {
        std::fprintf(stderr, "the database could not be set up\n");
        return 1;
    }
    SubscriptionHandler* store = SubscriptionHandler::getInstance();
    const QUrl url(QStringLiteral("https://panel.example/api/subscribe?token=bench"));
    const QByteArray content = QByteArray::fromStdString(body);
    std::vector<double> loaded, asked, nodesRead;
    for (int round = 0; round < rounds; ++round) {
        if (!storeAndWait(store, url, content)) {
            std::fprintf(stderr, "the store step failed\n");
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        store->loadFromDatabase();
        loaded.push_back(timer.nsecsElapsed() / 1e6);
        // The row's tags are read when first asked for, its nodes at every
        // connect.
        timer.restart();
        const qsizetype tags = store->storedTags(url.toString()).value_or(QList<QString>()).size();
        asked.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        const qsizetype nodes = store->getSubscription(url.toString()).outbounds.size();
        nodesRead.push_back(timer.nsecsElapsed() / 1e6);
        if (tags != LinkCount || nodes != LinkCount) {
            std::fprintf(stderr, "the store holds another number of nodes\n");
            return 1;
        }
    }
    std::printf("read     (loadFromDatabase, this one row):   %8.3f ms\n", BenchKit::median(loaded));
    std::printf("first ask for the tags (row read, parsed):   %8.3f ms\n", BenchKit::median(asked));
    std::printf("nodes read (getSubscription, each connect):  %8.3f ms\n", BenchKit::median(nodesRead));

    const TurnsFigures turns = storeInTurns(store, url, content, rounds);
    if (!turns.stored)
        return 1;
    std::printf("store    in turns, to its end:               %8.3f ms\n", turns.toEndMs);
    std::printf("         longest wait of the event loop:     %8.3f ms\n", turns.longestWaitMs);

    int capLinks = 0;
    const QByteArray capBody = bodyNearTheCap(&capLinks);
    const QUrl capUrl(QStringLiteral("https://panel.example/api/subscribe?token=bench-cap"));
    const TurnsFigures cap = storeInTurns(store, capUrl, capBody, std::max(1, rounds / 5));
    if (!cap.stored)
        return 1;
    std::printf("body near the cap: %lld bytes, %d links, rounds: %d (median)\n",
                static_cast<long long>(capBody.size()), capLinks, std::max(1, rounds / 5));
    std::printf("store    in turns, to its end:               %8.3f ms\n", cap.toEndMs);
    std::printf("         longest wait of the event loop:     %8.3f ms\n", cap.longestWaitMs);

    // A connect click while the body near the cap is stored: a small row's
    // nodes read on the GUI thread at every turn of the timer, the big row
    // written on its thread meanwhile. With the database's write-ahead log,
    // then with the rollback journal it falls back to where it cannot keep
    // one (and had before).
    const QUrl smallUrl(QStringLiteral("https://panel.example/api/subscribe?token=bench-small"));
    QStringList fewLinks;
    for (int i = 0; i < 10; ++i)
        fewLinks.append(mixedLink(i));
    if (!storeAndWait(store, smallUrl, fewLinks.join(QLatin1Char('\n')).toUtf8().toBase64())) {
        std::fprintf(stderr, "the small row could not be stored\n");
        return 1;
    }
    const auto readSmallRow = [&] { return store->getSubscription(smallUrl.toString()).outbounds.size() == 10; };
    DatabaseHandler* database = DatabaseHandler::getInstance();
    const auto setJournal = [database](const char* mode) {
        QSqlQuery& query = database->getQuery();
        const bool set = database->executeSql(QStringLiteral("PRAGMA journal_mode = ") + QLatin1String(mode), false)
            && query.next() && query.value(0).toString().compare(QLatin1String(mode), Qt::CaseInsensitive) == 0;
        query.finish();
        return set;
    };
    const std::pair<const char*, const char*> journals[] = {{"WAL", "write-ahead log"},
                                                            {"DELETE", "rollback journal"}};
    // A row written over with the same bytes writes nothing: each round's
    // row is written anew.
    const QUrl readUrl(QStringLiteral("https://panel.example/api/subscribe?token=bench-cap-read"));
    const auto dropReadRow = [database, &readUrl] {
        QSqlQuery& query = database->getQuery();
        const bool dropped = query.prepare(QStringLiteral("DELETE FROM subscriptions WHERE name = :name"));
        query.bindValue(QStringLiteral(":name"), readUrl.toString());
        return dropped && query.exec();
    };
    const int capRounds = std::max(1, rounds / 5);
    for (const auto& [mode, journal] : journals) {
        // The last write's thread may still have the file open.
        if (!BenchKit::waitUntil([&] { return setJournal(mode); }, 30000)) {
            std::fprintf(stderr, "the journal could not be switched\n");
            return 1;
        }
        TurnsFigures reading;
        std::vector<double> ends, waits;
        for (int round = 0; round < capRounds; ++round) {
            const TurnsFigures figures =
                dropReadRow() ? storeInTurns(store, readUrl, capBody, 1, readSmallRow) : TurnsFigures();
            if (!figures.stored)
                return 1;
            reading.reads += figures.reads;
            reading.failedReads += figures.failedReads;
            reading.longestReadMs = std::max(reading.longestReadMs, figures.longestReadMs);
            ends.push_back(figures.toEndMs);
            waits.push_back(figures.longestWaitMs);
        }
        std::printf("body near the cap, a small row read at every turn of the timer (%s), rounds: %d:\n", journal,
                    capRounds);
        std::printf("         reads: %d, failed: %d, longest:   %8.3f ms\n", reading.reads, reading.failedReads,
                    reading.longestReadMs);
        std::printf("         to its end / longest wait:       %8.3f ms / %.3f ms (median)\n",
                    BenchKit::median(ends), BenchKit::median(waits));
    }
    BenchKit::waitUntil([&] { return setJournal("WAL"); }, 30000);

    const QByteArray longLineBody = bodyWithALongLine();
    const QUrl longLineUrl(QStringLiteral("https://panel.example/api/subscribe?token=bench-line"));
    const TurnsFigures longLine = storeInTurns(store, longLineUrl, longLineBody, std::max(1, rounds / 5));
    if (!longLine.stored)
        return 1;
    std::printf("body of a 24 MB line and a link: %lld bytes, rounds: %d (median)\n",
                static_cast<long long>(longLineBody.size()), std::max(1, rounds / 5));
    std::printf("store    in turns, to its end:               %8.3f ms\n", longLine.toEndMs);
    std::printf("         longest wait of the event loop:     %8.3f ms\n", longLine.longestWaitMs);
    return 0;
}
