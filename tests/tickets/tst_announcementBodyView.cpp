// The announcement dialog's body view: its work never holds anything else.
// A new body is shaped while the last one's images still wait to decode, and
// their work is dropped; a closed dialog keeps nothing of its body. A page's
// images are bounded as a whole: the bytes waiting to decode, the decoded
// pixels kept (run at a device pixel ratio of 2), the image count, and the
// images that come close together are laid out together.

#include "backend/announcementBodyView.h"
#include "devHttpServer.h"
#include "hostileImages.h"
#include "network/decoderPool.h"
#include "network/resourceFetcher.h"
#include "testImages.h"
#include "testMain.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

QByteArray largePng()
{
    QImage image(3000, 2000, QImage::Format_RGB32);
    image.fill(QColor(60, 120, 200));
    return TestImages::png(image);
}

QByteArray png(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return TestImages::png(image);
}

// What is costly to decode, padded to this length.
constexpr qsizetype CostlyLength = 6 * 1024 * 1024;

QFont bodyFont()
{
    QFont font;
    font.setPixelSize(15);
    return font;
}

} // namespace

class TestAnnouncementBodyView : public QObject
{
    Q_OBJECT

    DevHttpServer* m_server = nullptr;

    QHash<QString, DevResponse> m_routes;

    QString address(const QString& path) const { return m_server->baseUrl() + path; }

    QString images(int count, const QString& path = QStringLiteral("/large.png")) const
    {
        QString body;
        for (int i = 0; i < count; ++i)
            body += QStringLiteral("<img src=\"%1?%2\">").arg(address(path)).arg(i);
        return body;
    }

    // Whether the body shows the image: decoded, kept and laid out.
    static bool shows(const AnnouncementBodyView& view, const QString& address)
    {
        return view.text().contains(ResourceFetcher::imageSource(address));
    }

    // Before a view ends, everything it asked for has come and its last
    // shaping has ended, its thread done with: one under way at the end is
    // left to the process's end, as at a quit, and would run into the
    // test's teardown.
    static void endShapings(const AnnouncementBodyView& view)
    {
        QTRY_VERIFY_WITH_TIMEOUT(view.settled() && !AnnouncementBodyView::shapingUnderWay(), 60000);
    }

    // The page the view's images count toward: its one plain object.
    static const QObject* imagePage(const AnnouncementBodyView& view)
    {
        for (const QObject* child : view.children()) {
            if (child->metaObject() == &QObject::staticMetaObject)
                return child;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Run at a device pixel ratio of 2 (CMakeLists.txt): images are
        // decoded and kept at the screen's ratio.
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        m_routes.insert(QStringLiteral("/large.png"), DevResponse::text(largePng(), 200, "image/png"));
        m_routes.insert(QStringLiteral("/icon.png"), DevResponse::text(png(64, 48, Qt::darkCyan), 200, "image/png"));
        m_routes.insert(QStringLiteral("/photo.png"), DevResponse::text(png(1200, 900, Qt::darkGreen), 200, "image/png"));
        // As tall as the card shows at a ratio of 2: 8 MB decoded.
        m_routes.insert(QStringLiteral("/tall.png"), DevResponse::text(png(640, 3200, Qt::darkRed), 200, "image/png"));
        QByteArray costly = HostileImages::repeatedScansJpeg(5000, 20000);
        costly += QByteArray(std::max<qsizetype>(0, CostlyLength - costly.size()), '\0');
        m_routes.insert(QStringLiteral("/costly.jpg"), DevResponse::text(costly, 200, "image/jpeg"));
        m_server = new DevHttpServer(
            [this](const DevRequest& request) {
                return m_routes.value(request.path, DevResponse::text("Not Found", 404));
            },
            this);
        QVERIFY(m_server->listenLocal());
    }

    void init()
    {
        // A costly decode is stopped sooner than in the program, by the same
        // limit. The bounds by the clock grow with a slower build's.
        ResourceFetcher* door = ResourceFetcher::getInstance();
        door->setDecodeLimits(1, scaledMs(ResourceFetcher::DecodeTimeLimitMs));
        door->setTimeLimits(scaledMs(ResourceFetcher::TimeLimitMs), scaledMs(ResourceFetcher::StallLimitMs));
    }

    // A test that failed while decodes were held leaves none held.
    void cleanup() { ResourceFetcher::getInstance()->holdDecodes(false); }

    // A body's decoders start as it opens, before any of its bytes are in
    // (its decodes held): one for one image, two for more, none without.
    void decodersStartWithTheBody_data()
    {
        QTest::addColumn<int>("images");
        QTest::addColumn<int>("started");

        QTest::newRow("no image") << 0 << 0;
        QTest::newRow("one image") << 1 << 1;
        QTest::newRow("three images") << 3 << ResourceFetcher::DecodeLimit;
    }

    void decodersStartWithTheBody()
    {
        QFETCH(int, images);
        QFETCH(int, started);

        // A door whose decoders are not running yet.
        delete ResourceFetcher::getInstance();
        ResourceFetcher* door = ResourceFetcher::getInstance();
        const QList<qint64> others = DecoderPool::processes();
        door->holdDecodes(true);
        AnnouncementBodyView view;
        view.show(QStringLiteral("<p>text</p>") + this->images(images, QStringLiteral("/icon.png")), 320, bodyFont());
        QCOMPARE(DecoderPool::processes().size() - others.size(), started);
        QTRY_COMPARE(door->decodesPending(), images);
        door->holdDecodes(false);
        QTRY_VERIFY(door->idle());
        QCOMPARE(view.imageCount(), images);
        // Those started served them.
        QCOMPARE(DecoderPool::processes().size() - others.size(), started);
        // The shaping the images started ends before the view does, as at
        // the end of every other case.
        endShapings(view);
    }

    // The second body is shaped while all 32 images of the first wait to
    // decode; none of them decodes after the change.
    void newBodyDoesNotWaitForImages()
    {
        ResourceFetcher* door = ResourceFetcher::getInstance();
        AnnouncementBodyView view;
        door->holdDecodes(true);
        view.show(QStringLiteral("<p>first</p>") + images(32), 320, bodyFont());
        QTRY_VERIFY(!view.pending());
        QTRY_COMPARE(door->decodesPending(), 32);
        const qint64 decodes = ResourceFetcher::decodesFinished();

        view.show(QStringLiteral("<p>second</p>"), 320, bodyFont());
        QTRY_VERIFY(!view.pending());
        QVERIFY(view.text().contains(QLatin1String("second")));
        door->holdDecodes(false);
        QTRY_VERIFY(door->idle());
        QCOMPARE(ResourceFetcher::decodesFinished() - decodes, 0);
        QCOMPARE(view.imageCount(), 0);
        endShapings(view);
    }

    // Closed, the dialog's body lets go of its text, its images and their
    // work; opened again, the same body is shaped again.
    void closedBodyHoldsNothing()
    {
        ResourceFetcher* door = ResourceFetcher::getInstance();
        AnnouncementBodyView view;
        const QString body = QStringLiteral("<p>shown</p>") + images(2);
        view.show(body, 320, bodyFont());
        QTRY_COMPARE(view.imageCount(), 2);
        QTRY_VERIFY(view.text().contains(QLatin1String("<img")));

        view.clear();
        QCOMPARE(view.imageCount(), 0);
        QVERIFY(view.text().isEmpty());
        QVERIFY(!view.pending());
        QTRY_VERIFY(door->idle());

        // Its work is dropped too, while it is under way.
        door->holdDecodes(true);
        view.show(QStringLiteral("<p>again</p>") + images(8), 320, bodyFont());
        QTRY_COMPARE(door->decodesPending(), 8);
        const qint64 decodes = ResourceFetcher::decodesFinished();
        view.clear();
        door->holdDecodes(false);
        QTRY_VERIFY(door->idle());
        QCOMPARE(ResourceFetcher::decodesFinished() - decodes, 0);
        QCOMPARE(view.imageCount(), 0);

        view.show(body, 320, bodyFont());
        QTRY_COMPARE(view.imageCount(), 2);
        endShapings(view);
    }

    // A body of costly images: the window holds their fetched bytes only up
    // to the door's bound (the later ones wait to be fetched), none of them
    // is shown, and the image after them is, or is withheld past the page's
    // budget.
    void manyCostlyImages()
    {
        ResourceFetcher* door = ResourceFetcher::getInstance();
        AnnouncementBodyView view;
        constexpr int Costly = 6;
        door->holdDecodes(true);
        // A photo of its own: one withheld here is remembered for the
        // process, and another test's would then never show.
        const QString after = address(QStringLiteral("/photo.png?after-costly"));
        view.show(images(Costly, QStringLiteral("/costly.jpg")) + QStringLiteral("<p>after</p><img src=\"%1\">").arg(after),
                  320, bodyFont());
        QTRY_VERIFY_WITH_TIMEOUT(door->transfersRunning() == 0 && door->bytesHeld() >= ResourceFetcher::WaitingByteLimit,
                                 30000);
        QVERIFY(door->decodesPending() < Costly + 1);
        QVERIFY2(door->bytesHeld() <= ResourceFetcher::WaitingByteLimit + ResourceFetcher::TransferLimit * CostlyLength,
                 qPrintable(QString::number(door->bytesHeld())));
        const QObject* page = imagePage(view);
        QVERIFY(page);
        door->holdDecodes(false);
        // On a slow machine the costly ones may spend the page's budget
        // first: then the photo is withheld with the rest, never lost.
        QTRY_VERIFY_WITH_TIMEOUT(shows(view, after) || (door->idle() && door->decodesWithheld(page) > 0), 120000);
        const bool shown = shows(view, after);
        QCOMPARE(view.imageCount(), shown ? 1 : 0);
        QTRY_VERIFY(door->idle());

        // Opened again: what was stopped or withheld is answered so without
        // a decode, and the bytes it let go let the transfers behind it go.
        const qsizetype asked = door->requested().size();
        AnnouncementBodyView again;
        again.show(images(Costly, QStringLiteral("/costly.jpg")) + QStringLiteral("<p>after</p><img src=\"%1\">").arg(after),
                   320, bodyFont());
        QTRY_VERIFY_WITH_TIMEOUT(door->requested().size() > asked && door->idle() && shows(again, after) == shown,
                                 120000);
        const QObject* pageAgain = imagePage(again);
        QVERIFY(pageAgain);
        QCOMPARE(door->decodesStopped(pageAgain), 0);
        QCOMPARE(door->decodesWithheld(pageAgain), 0);
        QCOMPARE(again.imageCount(), shown ? 1 : 0);
        endShapings(view);
        endShapings(again);
    }

    // A body over the image count shows its first images; those after them
    // are never fetched.
    void imagesPastTheCount()
    {
        ResourceFetcher* door = ResourceFetcher::getInstance();
        const qsizetype before = door->requested().size();
        AnnouncementBodyView view;
        constexpr int Count = AnnouncementBody::ImageLimit + 2;
        view.show(QStringLiteral("<p>icons</p>") + images(Count, QStringLiteral("/icon.png")), 320, bodyFont());
        QTRY_COMPARE_WITH_TIMEOUT(int(view.text().count(QLatin1String("<img"))), AnnouncementBody::ImageLimit, 60000);
        QTRY_VERIFY(door->idle());
        QCOMPARE(view.imageCount(), AnnouncementBody::ImageLimit);
        QCOMPARE(int(door->requested().size() - before), AnnouncementBody::ImageLimit);
        for (int i = AnnouncementBody::ImageLimit; i < Count; ++i)
            QVERIFY(!door->requested().contains(address(QStringLiteral("/icon.png?%1").arg(i))));
        endShapings(view);
    }

    // At the screen's pixel ratio of 2: a body of ordinary photos is kept
    // whole; one of images as tall as the card keeps its first ones within
    // the body's budget and shows the others as not loaded. Either way the
    // image after them is shown.
    void imagesAtTheScreensRatio_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("kept");
        // 640 by 480 at the ratio of 2, within each image's share.
        QTest::newRow("photos") << "/photo.png" << 24 << 24;
        // 640 by 3200: 8 MB each.
        QTest::newRow("tall images") << "/tall.png" << 12
                                     << int(AnnouncementBodyView::KeptByteLimit / (640 * 3200 * 4));
    }
    void imagesAtTheScreensRatio()
    {
        QFETCH(QString, path);
        QFETCH(int, count);
        QFETCH(int, kept);
        ResourceFetcher* door = ResourceFetcher::getInstance();
        AnnouncementBodyView view;
        const QString after = address(QStringLiteral("/photo.png?after"));
        view.show(images(count, path) + QStringLiteral("<p>after</p><img src=\"%1\">").arg(after), 320, bodyFont());
        // Counted once every image has come and the last shaping, which
        // takes them in, has ended.
        QTRY_VERIFY_WITH_TIMEOUT(door->idle() && view.settled() && !view.pending() && shows(view, after), 60000);
        QCOMPARE(view.image(after).width(), 640);
        qint64 bytes = 0;
        int shown = 0;
        for (int i = 0; i < count; ++i) {
            const QString image = address(path + QStringLiteral("?%1").arg(i));
            bytes += view.image(image).sizeInBytes();
            shown += shows(view, image);
        }
        QCOMPARE(shown, kept);
        QCOMPARE(view.imageCount(), kept + 1);
        QVERIFY2(bytes <= AnnouncementBodyView::KeptByteLimit, qPrintable(QString::number(bytes)));
        endShapings(view);
    }

    // Images that come close together are laid out together: a body of 16
    // images decoded one after another is shown a handful of times, not 16.
    void imagesComeInBatches()
    {
        ResourceFetcher* door = ResourceFetcher::getInstance();
        AnnouncementBodyView view;
        QSignalSpy shown(&view, &AnnouncementBodyView::shownChanged);
        constexpr int Count = 16;
        door->holdDecodes(true);
        view.show(QStringLiteral("<p>icons</p>") + images(Count, QStringLiteral("/icon.png?batch")), 320, bodyFont());
        QTRY_COMPARE_WITH_TIMEOUT(door->decodesPending(), Count, 30000);
        door->holdDecodes(false);
        QTRY_COMPARE_WITH_TIMEOUT(int(view.text().count(QLatin1String("<img"))), Count, 60000);
        QVERIFY2(shown.count() <= Count / 2 + 3, qPrintable(QString::number(shown.count())));
        endShapings(view);
    }
};

NUVREL_TEST_MAIN(TestAnnouncementBodyView)
#include "tst_announcementBodyView.moc"
