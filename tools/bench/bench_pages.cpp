// The pages a careless or hostile panel fills, at the bounds the records put
// on what it sends: the store opened on the most plans the panel can send
// (and on 5,000 of them, of which the catalogue keeps its cap), scrolled to
// its end; a ticket whose messages are at their cap in every shape, and one
// of 6.5 KB from every block of Unicode (as many scripts); the ticket list
// with ten subjects of 400 KB (a page of the list at most), and with ten
// from every block; the store's
// list sent whole (100,000 plans, 15 MB), refused while the plans shown
// stay; the announcements page with 200 titles of 10,000 combining marks
// each. The window as the program loads it, in a
// fresh home on a virtual display of its own (tests/isolate.sh), on the
// scene graph the program would pick, signed in to the panel stand-in in
// this process; the checkout with payment icons that never end, and with
// icons whose cost is not their size (repeated JPEG scans, a large icon
// entry, a wide GIF screen, hidden uses, a style sheet over nesting).
//
// Per case, with its page shown and the stand-in's answer set beforehand:
// the longest stretch, from the action (a reload of the store, a ticket or
// a list opened, a scroll) to the first frame drawn once its page shows what
// it was sent (for the store: every row in sight priced), in which the GUI
// thread did not get back to its event loop (the window neither draws nor
// takes input); the stand-in answers in this process, so the stretches
// include its sending. Medians of the rounds, after one unmeasured round
// (but for the cases of every block, whose first showing is told too).
// Target: no stretch over 50 ms. Last, the process's peak memory.
//   bench_pages [--rounds N]
// Needs xvfb-run (Debian package xvfb).

#include "account/authHandler.h"
#include "backend/storeHandler.h"
#include "benchKit.h"
#include "hostileImages.h"
#include "scriptSamples.h"
#include "windowBench.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int DefaultRounds = 5;
constexpr int TimeoutMs = 60000;

const QString CataloguePath = QStringLiteral("/v1/public/subscribe/list");
const QString PreviewPath = QStringLiteral("/v1/public/order/pre");
const QString TicketListPath = QStringLiteral("/v1/public/ticket/list");
const QString TicketDetailPath = QStringLiteral("/v1/public/ticket/detail");
const QString AnnouncementPath = QStringLiteral("/v1/public/announcement/list");

// Section numbers of the section frame.
constexpr int StoreSection = 1;
constexpr int TicketSection = 2;
constexpr int AnnouncementSection = 5;

QJsonObject plans(int firstId, int count)
{
    QJsonArray list;
    for (int id = firstId; id < firstId + count; ++id) {
        list.append(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("name"), QStringLiteral("Plan %1").arg(id)},
            {QStringLiteral("unit_price"), 1500 + id},
            {QStringLiteral("unit_time"), QStringLiteral("Month")},
            {QStringLiteral("discount"), QJsonArray{QJsonObject{{QStringLiteral("quantity"), 3}},
                                                    QJsonObject{{QStringLiteral("quantity"), 6}},
                                                    QJsonObject{{QStringLiteral("quantity"), 12}},
                                                    QJsonObject{{QStringLiteral("quantity"), 24}}}}});
    }
    return QJsonObject{{QStringLiteral("list"), list}};
}

QJsonObject ticket(const QString& message, int replies, const QString& reply)
{
    QJsonArray follow;
    for (int id = 1; id <= replies; ++id) {
        follow.append(QJsonObject{{QStringLiteral("id"), id},
                                  {QStringLiteral("from"), id % 2 ? QStringLiteral("Admin") : QStringLiteral("User")},
                                  {QStringLiteral("content"), reply}});
    }
    return QJsonObject{{QStringLiteral("id"), 3},
                       {QStringLiteral("title"), message.left(1 << 16)},
                       {QStringLiteral("description"), message},
                       {QStringLiteral("status"), 1},
                       {QStringLiteral("follow"), follow}};
}

struct Case
{
    QString name;
    // Unmeasured: the page to act on shown.
    std::function<void()> before;
    // Sets the stand-in's answer, then starts what the user would.
    std::function<void()> act;
    // The page shows what it was sent.
    std::function<bool()> shown;
    // Unmeasured, before the next case.
    std::function<void()> reset;
};

class Run
{
public:
    Run(int& argc, char* argv[]) : m_bench(argc, argv) {}

    int exec(int rounds)
    {
        const auto quiet = [](DevPanel& panel) { panel.setAnnouncements({}); };
        if (!m_bench.start("bench_pages", quiet))
            return fail("the window did not start");
        m_window = m_bench.window();
        if (!BenchKit::waitUntil([this] { return m_window->property("startupLoadingDelayElapsed").toBool(); },
                                 TimeoutMs))
            return fail("the window stayed behind its start-up overlay");
        AuthHandler* auth = AuthHandler::getInstance();
        auth->login(QString::fromLatin1(DevPanel::DemoEmail), QString::fromLatin1(DevPanel::DemoPassword));
        if (!BenchKit::waitUntil([auth] { return auth->isLoggedIn(); }, TimeoutMs))
            return fail("no sign-in");

        QObject::connect(StoreHandler::getInstance(), &StoreHandler::operationFailed, m_window,
                         [this] { ++m_failures; });
        const std::vector<Case> all = cases();
        std::vector<std::vector<double>> stalls(all.size());
        StallWatch watch(m_window);
        for (int round = 0; round <= rounds; ++round) {
            for (size_t i = 0; i < all.size(); ++i) {
                if (all[i].before)
                    all[i].before();
                BenchKit::waitUntil([] { return false; }, 200);
                watch.start();
                all[i].act();
                const bool shown = BenchKit::waitUntil(all[i].shown, TimeoutMs);
                const qint64 shownNs = watch.nowNs();
                if (!shown || !BenchKit::waitUntil([&] { return watch.lastFrameNs() > shownNs; }, TimeoutMs))
                    return fail(qPrintable(QStringLiteral("%1 did not show").arg(all[i].name)));
                const double stall = watch.stop() / 1e6;
                if (all[i].reset)
                    all[i].reset();
                // Texts of many scripts cost most when first shown: the
                // font fallbacks they need are looked up then, and kept.
                if (round == 0 && all[i].name.contains(QLatin1String("every block")))
                    std::printf("first     %-52s longest stall %7.1f ms\n", qPrintable(all[i].name), stall);
                if (round == 0)
                    continue;
                stalls[i].push_back(stall);
                std::printf("round %d  %-52s longest stall %7.1f ms\n", round, qPrintable(all[i].name), stall);
                std::fflush(stdout);
            }
        }
        std::printf("medians of %d rounds:\n", rounds);
        for (size_t i = 0; i < all.size(); ++i) {
            std::printf("%-52s longest stall %7.1f ms (worst %.1f ms)\n", qPrintable(all[i].name),
                        BenchKit::median(stalls[i]), *std::max_element(stalls[i].begin(), stalls[i].end()));
        }
        std::printf("peak memory %.1f MiB\n", BenchKit::peakMemoryMiB());
        return 0;
    }

private:
    int fail(const char* why)
    {
        std::fprintf(stderr, "bench_pages: %s\n", why);
        return 1;
    }

    QObject* item(const char* name) const { return m_window->findChild<QObject*>(QLatin1String(name)); }

    // The items of that name drawn under `root`, delegates included.
    static QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name)
    {
        QList<QQuickItem*> found;
        if (!root)
            return found;
        if (root->objectName() == name)
            found.append(root);
        for (QQuickItem* child : root->childItems())
            found += itemsNamed(child, name);
        return found;
    }

    QVariant call(QObject* target, const char* method, const QVariant& argument = QVariant()) const
    {
        QVariant result;
        if (argument.isValid())
            QMetaObject::invokeMethod(target, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, argument));
        else
            QMetaObject::invokeMethod(target, method, Q_RETURN_ARG(QVariant, result));
        return result;
    }

    // The section shown, its page made and done loading.
    void showSection(int section, const char* page)
    {
        QMetaObject::invokeMethod(item("mainContent"), "selectMenuSection", Q_ARG(QVariant, section));
        BenchKit::waitUntil([&] {
            QObject* shown = item(page);
            return shown && shown->property("active").toBool() && !shown->property("showingPageLoading").toBool()
                && !shown->property("pendingPageRefresh").toBool();
        }, TimeoutMs);
    }

    // Every row of the store in sight has its price from the panel.
    bool storeRowsPriced() const
    {
        QObject* page = item("storePage");
        if (!page || page->property("showingPageLoading").toBool())
            return false;
        const QVariantList items = page->property("catalogPlanOptions").toList();
        const QVariantMap sight = call(page, "rowsInSight").toMap();
        const int first = sight.value(QStringLiteral("first")).toInt();
        const int last = sight.value(QStringLiteral("last")).toInt();
        if (items.isEmpty() || last < first)
            return false;
        for (int i = first; i <= last; ++i) {
            if (!call(page, "planItemHasOrderPreview", items.at(i)).toBool())
                return false;
        }
        return true;
    }

    // The store shown, its catalogue loaded again with plans it has not
    // priced yet (new ids each time, as previews are kept per sign-in).
    Case storeCase(const QString& name, int count)
    {
        return {name,
                [this, count] {
                    showSection(StoreSection, "storePage");
                    m_firstPlan += 10000;
                    m_bench.panel().injectFault(CataloguePath, DevResponse::success(plans(m_firstPlan, count)));
                    // The stand-in prices only its own plans.
                    m_bench.panel().injectFault(PreviewPath, DevResponse::success(QJsonObject{
                                                                 {QStringLiteral("price"), 4500},
                                                                 {QStringLiteral("amount"), 4275}}));
                },
                [] { StoreHandler::getInstance()->refreshStoreData(); },
                [this] {
                    QObject* page = item("storePage");
                    const QVariantList items = page->property("catalogPlanOptions").toList();
                    return !items.isEmpty()
                        && call(page, "planOf", items.first()).toMap().value(QStringLiteral("id")).toInt() == m_firstPlan
                        && storeRowsPriced();
                },
                {}};
    }

    // The store loaded again while the panel sends its whole list, far past
    // a page: refused, the plans shown stay, and the page says so.
    Case storeWholeCase(const QString& name)
    {
        return {name,
                [this] {
                    showSection(StoreSection, "storePage");
                    m_bench.panel().injectFault(CataloguePath, DevResponse::success(plans(m_firstPlan + 10000, 100000)));
                    m_failures = 0;
                },
                [] { StoreHandler::getInstance()->refreshStoreData(); },
                [this] { return m_failures > 0 && !StoreHandler::getInstance()->isLoading(); },
                [this] { m_bench.panel().clearFaults(); }};
    }

    // The checkout opened while the panel serves each payment icon as given
    // (by its place): the glyphs show for those the image door refuses,
    // cuts or stops.
    Case checkoutIconsCase(const QString& name, std::function<DevResponse(int)> icon)
    {
        return {name,
                [this, icon] {
                    showSection(StoreSection, "storePage");
                    int place = 0;
                    for (const char* path : {"/download/img/alipay.png", "/download/img/wechat.png",
                                             "/download/img/card.png", "/download/img/crypto.png",
                                             "/download/img/paypal.png", "/download/img/balance.png"})
                        m_bench.panel().injectFault(QString::fromLatin1(path), icon(place++));
                },
                [this] {
                    QObject* page = item("storePage");
                    const QVariantList items = page->property("catalogPlanOptions").toList();
                    QMetaObject::invokeMethod(page, "selectPlanItem", Q_ARG(QVariant, items.value(0)));
                },
                [this] {
                    if (!item("purchaseDrawer")->property("opened").toBool())
                        return false;
                    const QList<QQuickItem*> icons = itemsNamed(
                        item("purchaseDrawer")->property("contentItem").value<QQuickItem*>(), QStringLiteral("paymentIcon"));
                    return !icons.isEmpty() && std::none_of(icons.begin(), icons.end(), [](QQuickItem* icon) {
                        return icon->property("status").toInt() == 2; // Image.Loading
                    });
                },
                [this] {
                    QObject* drawer = item("purchaseDrawer");
                    QMetaObject::invokeMethod(drawer, "close");
                    BenchKit::waitUntil([drawer] { return !drawer->property("visible").toBool(); }, TimeoutMs);
                    m_bench.panel().clearFaults();
                }};
    }

    Case storeScrollCase(const QString& name)
    {
        return {name,
                {},
                [this] { QMetaObject::invokeMethod(item("storeScroll"), "positionViewAtEnd"); },
                [this] { return storeRowsPriced(); },
                [this] { QMetaObject::invokeMethod(item("storeScroll"), "positionViewAtBeginning"); }};
    }

    Case ticketCase(const QString& name, const QJsonObject& detail)
    {
        return {name,
                [this, detail] {
                    showSection(TicketSection, "ticketPage");
                    m_bench.panel().injectFault(TicketDetailPath, DevResponse::success(detail));
                },
                [this] { QMetaObject::invokeMethod(item("ticketPage"), "openTicket", Q_ARG(QVariant, 3)); },
                [this] {
                    QObject* drawer = item("detailDrawer");
                    QObject* follows = item("followsList");
                    return drawer->property("opened").toBool() && drawer->property("hasDetail").toBool() && follows
                        && follows->property("count").toInt() > 0;
                },
                [this] {
                    QObject* drawer = item("detailDrawer");
                    QMetaObject::invokeMethod(drawer, "close");
                    BenchKit::waitUntil([drawer] { return !drawer->property("visible").toBool(); }, TimeoutMs);
                }};
    }

    // The ticket list reloaded with ten tickets, each subject as given.
    Case ticketListCase(const QString& name, const std::function<QString(int)>& subject)
    {
        return {name,
                [this, subject] {
                    showSection(TicketSection, "ticketPage");
                    QJsonArray list;
                    for (int id = 1; id <= 10; ++id)
                        list.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("title"), subject(id)},
                                                {QStringLiteral("status"), 1}});
                    m_bench.panel().injectFault(TicketListPath,
                                                DevResponse::success(QJsonObject{{QStringLiteral("list"), list}}));
                },
                [this] { QMetaObject::invokeMethod(item("ticketPage"), "refreshTickets"); },
                [this] { return item("ticketList")->property("count").toInt() == 10; },
                [this] {
                    m_bench.panel().clearFaults();
                    QMetaObject::invokeMethod(item("ticketPage"), "refreshTickets");
                }};
    }

    std::vector<Case> cases()
    {
        const QString word = QString(1 << 20, u'w');
        const QString words = QStringLiteral("All nodes are being upgraded tonight. ").repeated(220);
        const QString lines = QStringLiteral("ok\n").repeated(2800);
        const QString chinese = QStringLiteral("今晚所有节点升级，请稍后重试。").repeated(560);
        const QString marks = QStringLiteral("e\u0301\u0302\u0303\u0304").repeated(1700);
        const QString zalgo = QStringLiteral("e") + QString(10000, QChar(0x0301));

        std::vector<Case> all;
        all.push_back(storeCase(QStringLiteral("store: demo-sized shop, 5 plans"), 5));
        all.push_back(storeCase(QStringLiteral("store: the most plans kept, 100 (500 rows)"), int(API::MaxPlans)));
        all.push_back(storeScrollCase(QStringLiteral("store: 500 rows, to the end")));
        all.push_back(storeCase(QStringLiteral("store: 5,000 plans sent"), 5000));

        all.push_back(ticketCase(QStringLiteral("ticket: message of 1 MiB in one word"), ticket(word, 0, {})));
        all.push_back(ticketCase(QStringLiteral("ticket: message of words at the cap"), ticket(words, 0, {})));
        all.push_back(ticketCase(QStringLiteral("ticket: message of short lines at the cap"), ticket(lines, 0, {})));
        all.push_back(ticketCase(QStringLiteral("ticket: Chinese message at the cap"), ticket(chinese, 0, {})));
        all.push_back(ticketCase(QStringLiteral("ticket: message of 4 marks a letter at the cap"), ticket(marks, 0, {})));
        all.push_back(ticketCase(QStringLiteral("ticket: 10,000 marks on one letter"), ticket(zalgo, 0, {})));
        all.push_back(ticketCase(QStringLiteral("ticket: %1 replies at the cap (the most kept)").arg(API::MaxTicketReplies),
                                 ticket(words, int(API::MaxTicketReplies), words)));
        // As long as a page of the list may be: ten of 1 MiB are refused whole.
        const QString longSubject = word.left(400 * 1000);
        all.push_back(ticketListCase(QStringLiteral("tickets: ten subjects of 400 KB"),
                                     [longSubject](int) { return longSubject; }));
        all.push_back(ticketCase(QStringLiteral("ticket: message of 6.5 KB from every block"),
                                 ticket(fromEveryBlock(0, 6500), 0, {})));
        all.push_back(ticketListCase(QStringLiteral("tickets: ten subjects of 200 from every block"),
                                     [](int id) { return fromEveryBlock(id * 160, 600).left(200); }));
        all.push_back(storeWholeCase(QStringLiteral("store: a list sent whole, 100,000 plans")));
        all.push_back(checkoutIconsCase(QStringLiteral("checkout: payment icons that never end"), [](int) {
            DevResponse endless = DevResponse::text(QByteArray(16 * 1024, '\x7f'), 200, "image/png");
            endless.endless = true;
            return endless;
        }));
        // Icons whose cost is not their size: each decode stopped or refused.
        const QList<DevResponse> costly{
            DevResponse::text(HostileImages::repeatedScansJpeg(5000, 20000), 200, "image/jpeg"),
            DevResponse::text(HostileImages::repeatedScansJpeg(5000, 20001), 200, "image/jpeg"),
            DevResponse::text(HostileImages::largeEntryIco(5000), 200, "image/x-icon"),
            DevResponse::text(HostileImages::wideScreenGif(65280, 600), 200, "image/gif"),
            DevResponse::text(HostileImages::hiddenFanOutSvg(10, 10), 200, "image/svg+xml"),
            DevResponse::text(HostileImages::styleOverNestingSvg(2000), 200, "image/svg+xml")};
        all.push_back(checkoutIconsCase(QStringLiteral("checkout: costly payment icons"),
                                        [costly](int place) { return costly.value(place); }));

        all.push_back({QStringLiteral("announcements: 200 titles of 10,000 marks"),
                       [this, zalgo] {
                           showSection(AnnouncementSection, "announcementPage");
                           QJsonArray list;
                           for (int id = 1; id <= 200; ++id)
                               list.append(DevPanel::announcement(id, zalgo, QStringLiteral("<p>x</p>"), true, false,
                                                                  false));
                           m_bench.panel().injectFault(AnnouncementPath, DevResponse::success(QJsonObject{
                                                                             {QStringLiteral("announcements"), list}}));
                       },
                       [this] { QMetaObject::invokeMethod(item("announcementPage"), "manualRefreshAnnouncements"); },
                       [this] {
                           QObject* page = item("announcementPage");
                           return !page->property("manualRefreshInProgress").toBool()
                               && item("announcementScroll")->property("count").toInt() == int(API::MaxAnnouncements);
                       },
                       [this] { m_bench.panel().clearFaults(); }});
        return all;
    }

    WindowBench m_bench;
    QQuickWindow* m_window = nullptr;
    int m_firstPlan = 1;
    int m_failures = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    return benchMain(argc, argv, "bench_pages", BENCH_ISOLATE, DefaultRounds,
                     [](int& argc, char** argv, int rounds) { return Run(argc, argv).exec(rounds); });
}
