// Feeds arbitrary bytes to the subscription import as a downloaded body:
// SubscriptionHandler::addSubContentInTurns decodes it a slice at a time,
// splits it into lines, reads the links, builds the configuration and
// stores it, over turns of the event loop as for a download. The
// subscription is then read back with getSubscription: a body that yields
// nothing leaves the one stored before as it was; a stored one has unique,
// non-empty tags, each the tag of one of its outbounds, none of the
// configuration's own and none from a line past the longest.
//   fuzz_subscription [libFuzzer options] [corpus folders]

#include "appConstants.h"
#include "engine/config.h"
#include "engine/subscription.h"
#include "shell/databaseHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

const QUrl Url(QStringLiteral("https://panel.example/api/subscribe?token=fuzz"));

void checkStored(const Subscription& subscription)
{
    QSet<QString> outboundTags;
    for (const QJsonValue& outbound : subscription.outbounds)
        outboundTags.insert(outbound.toObject().value(QLatin1String("tag")).toString());
    QSet<QString> seen;
    for (const QString& tag : subscription.tags) {
        if (tag.isEmpty() || seen.contains(tag) || !outboundTags.contains(tag) || ReservedOutboundTags.contains(tag)
            || tag.size() > SubscriptionHandler::LongestLine)
            std::abort();
        seen.insert(tag);
    }
    if (subscription.tags.isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The store's database goes into a home of this run's own, in memory
    // where there is a memory file system: each stored input is a commit.
    static QTemporaryDir home(QDir(QStringLiteral("/dev/shm")).exists()
                                  ? QStringLiteral("/dev/shm/nuvrel-fuzz-XXXXXX")
                                  : QDir::temp().filePath(QStringLiteral("nuvrel-fuzz-XXXXXX")));
    if (!home.isValid())
        std::abort();
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, home.path().toUtf8());
    // Kept to the end: destroyed with the other statics, it would run Qt's
    // clean-up after Qt's own statics are gone.
    static const QCoreApplication* const app = new QCoreApplication(*argc, *argv);
    static_cast<void>(app);
    QCoreApplication::setOrganizationName(QLatin1String(App::OrganizationName));
    QCoreApplication::setApplicationName(QLatin1String(App::ApplicationName));
    // Each input logs its import; thousands a second would drown the fuzzer's own lines.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    DatabaseHandler* database = DatabaseHandler::getInstance();
    // The database is thrown away with the run: no waiting for the disk.
    if (!database->initializeDatabase() || !database->executeSql(QStringLiteral("PRAGMA synchronous = OFF"), false))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SubscriptionHandler* store = SubscriptionHandler::getInstance();
    const Subscription before = store->getSubscription(Url.toString());

    QObject context;
    bool finished = false;
    bool stored = false;
    store->addSubContentInTurns(Url, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &context,
                                [&](bool result) {
                                    stored = result;
                                    finished = true;
                                });
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    const Subscription after = store->getSubscription(Url.toString());
    if (!stored) {
        if (after.outbounds != before.outbounds || after.tags != before.tags)
            std::abort();
        return 0;
    }
    checkStored(after);
    return 0;
}
