// The panel's image door end to end: a stand-in serves what a hostile or
// careless panel would point at, and the real fetch and decode path reads
// it. Bounds are asserted by values (decoded sizes, bytes read, addresses
// handed to the network), never by times.

#include "devHttpServer.h"
#include "hostileImages.h"
#include "network/decoderPool.h"
#include "network/decoderRun.h"
#include "network/decoderService.h"
#include "network/panelImage.h"
#include "network/resourceFetcher.h"
#include "processes.h"
#include "testImages.h"
#include "testMain.h"
#include "window/panelImageProvider.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

using PanelImage::Outcome;

Q_DECLARE_METATYPE(PanelImage::Outcome)

namespace {

// The card's box at one device pixel a pixel, and a payment icon's.
const QSize CardBox(320, 1600);
const QSize IconBox(32, 32);

QByteArray svg(const QByteArray& inside, const QByteArray& attributes = "width=\"24\" height=\"24\"")
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " + attributes + ">"
           + inside + "</svg>";
}

DevResponse image(const QByteArray& body, const QByteArray& type = "image/png")
{
    return DevResponse::text(body, 200, type);
}

DevResponse movedTo(const QString& address)
{
    DevResponse moved = DevResponse::text("", 302);
    moved.headers.append({QByteArray("Location"), address.toUtf8()});
    return moved;
}

// A small JPEG, then padding to that length after its end: read as the
// small one, held as the long one.
QByteArray paddedJpeg(qsizetype length)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes + QByteArray(length - bytes.size(), '\0');
}

// Only the limit under test ends a decode: the others an hour away.
constexpr int Hour = 3600;
const DecoderRun::Limits Unlimited{Hour * 1000, Hour * 1000, ResourceFetcher::DecodeAddressSpace};

} // namespace

class TestPanelImages : public QObject
{
    Q_OBJECT

    DevHttpServer* m_server = nullptr;
    QHash<QString, DevResponse> m_routes;
    QTemporaryDir m_local;

    QString url(const QString& path) const { return m_server->baseUrl() + path; }

    // Through the door as a page asks: fetched, decoded within the box.
    PanelImage::Decoded fetched(const QString& address, QSize box)
    {
        QObject context;
        std::optional<PanelImage::Decoded> result;
        ResourceFetcher::getInstance()->image(QUrl(address), box, false, &context,
                                              [&result](const PanelImage::Decoded& decoded) { result = decoded; });
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 60000))
            qFatal("no answer from the door for %s", qPrintable(address));
        return *result;
    }

    // One decode as the door runs it, in the decoder program given: its
    // answer, and the run itself to read what it used; the run is started
    // under m_owner, so every one shares the same decoder.
    struct Run
    {
        PanelImage::Decoded decoded;
        qint64 peakKiB;
        qint64 cpuMicroseconds;
    };
    Run decodeRun(const QByteArray& bytes, QSize box, DecoderRun::Limits limits,
                  const QString& program = ResourceFetcher::decoderProgram(), QObject* owner = nullptr)
    {
        std::optional<PanelImage::Decoded> result;
        DecoderRun run(program, bytes, box, limits, [&result](const PanelImage::Decoded& decoded) { result = decoded; },
                       owner ? owner : &m_owner);
        // Far past what any limit left on lets a decode take.
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, scaledMs(120000)))
            return {{Outcome::NotFetched, {}, {}}, 0, 0};
        return {*result, run.peakKiB(), run.cpuMicroseconds()};
    }

    QObject m_owner;

    // The stand-in decoder (standInDecoder.cpp) as the door's program while
    // it lives, its notes in a folder of their own.
    class StandIn
    {
    public:
        StandIn() : m_program(ResourceFetcher::decoderProgram())
        {
            ResourceFetcher::setDecoderProgram(QStringLiteral(STAND_IN_DECODER));
            qputenv("STAND_IN_NOTES", m_notes.path().toUtf8());
        }
        ~StandIn()
        {
            ResourceFetcher::setDecoderProgram(m_program);
            qunsetenv("STAND_IN_NOTES");
        }
        // Each stand-in started meanwhile, by process id: its notes.
        QHash<qint64, QList<QByteArray>> notes() const
        {
            QHash<qint64, QList<QByteArray>> all;
            for (const QString& name : QDir(m_notes.path()).entryList(QDir::Files)) {
                QFile file(QDir(m_notes.path()).filePath(name));
                if (file.open(QIODevice::ReadOnly))
                    all.insert(name.toLongLong(), file.readAll().trimmed().split('\n'));
            }
            return all;
        }
        // Those that did what a decoder would not.
        QList<qint64> odd() const
        {
            QList<qint64> ids;
            const auto all = notes();
            for (auto it = all.cbegin(); it != all.cend(); ++it) {
                if (it.value().contains("odd"))
                    ids.append(it.key());
            }
            return ids;
        }
        // The processor limit each request was held to.
        QList<int> limits() const
        {
            QList<int> all;
            for (const QList<QByteArray>& lines : notes()) {
                for (const QByteArray& line : lines) {
                    if (line.startsWith("limit "))
                        all.append(line.mid(6).toInt());
                }
            }
            return all;
        }

    private:
        QString m_program;
        QTemporaryDir m_notes;
    };

    // A colour of its own for each image, as the stand-in reads it.
    static QByteArray colour(int image)
    {
        return QColor::fromHsv(image * 47 % 360, 255, 100 + image * 13 % 150).name().mid(1).toLatin1();
    }

    // An address that serves these bytes (for the stand-in: what it does
    // and the colour it answers).
    QString serving(const QByteArray& bytes)
    {
        const QString path = QStringLiteral("/served/%1").arg(++m_servedCount);
        m_routes.insert(path, image(bytes));
        return url(path);
    }

    // Images of one page through the door, each answer kept by its index;
    // the ones asked for together wait to decode until all have come, in
    // the order asked.
    void askInTurn(ResourceFetcher* door, QObject* page, QHash<int, PanelImage::Decoded>& answers,
                   const QList<QPair<int, QByteArray>>& images, QSize box = IconBox)
    {
        QList<QPair<int, QString>> addresses;
        for (const auto& [index, bytes] : images)
            addresses.append({index, serving(bytes)});
        askInTurn(door, page, answers, addresses, box);
    }
    // The images at those addresses, each answer kept by its index.
    void askInTurn(ResourceFetcher* door, QObject* page, QHash<int, PanelImage::Decoded>& answers,
                   const QList<QPair<int, QString>>& addresses, QSize box)
    {
        door->holdDecodes(true);
        const int pending = door->decodesPending();
        for (qsizetype i = 0; i < addresses.size(); ++i) {
            const int index = addresses.at(i).first;
            door->image(QUrl(addresses.at(i).second), box, false, page,
                        [&answers, index](const PanelImage::Decoded& decoded) { answers.insert(index, decoded); });
            QTRY_COMPARE_WITH_TIMEOUT(door->decodesPending(), pending + int(i) + 1, 20000);
        }
        door->holdDecodes(false);
    }

    // The processor time of the children reaped so far (the decoders), in
    // ms.
    static double childrenMs()
    {
        rusage children{};
        getrusage(RUSAGE_CHILDREN, &children);
        return (children.ru_utime.tv_sec + children.ru_stime.tv_sec) * 1000.0
               + (children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1000.0;
    }

    int m_servedCount = 0;
    // Told of each request the stand-in answers, by its path.
    std::function<void(const QString&)> m_onServed;

private Q_SLOTS:
    void initTestCase()
    {
        // A warning of Qt's fails the test it comes in: "Destroyed while
        // process is still running" among them.
        QmlWarnings::failTests();
        QVERIFY(m_local.isValid());
        m_server = new DevHttpServer(
            [this](const DevRequest& request) {
                if (m_onServed)
                    m_onServed(request.path);
                return m_routes.value(request.path, DevResponse::text("Not Found", 404));
            },
            this);
        QVERIFY(m_server->listenLocal());

        // Ordinary images.
        QImage photo(1200, 900, QImage::Format_RGB32);
        photo.fill(QColor(40, 160, 90));
        m_routes.insert(QStringLiteral("/photo.png"), image(TestImages::png(photo)));
        m_routes.insert(QStringLiteral("/icon.svg"),
                        image(svg("<rect width=\"24\" height=\"24\" fill=\"#36c\"/>"), "image/svg+xml"));
        m_routes.insert(QStringLiteral("/icon.svgz"),
                        image(TestImages::gzip(svg("<rect width=\"24\" height=\"24\" fill=\"#36c\"/>")), "image/svg+xml"));
        m_routes.insert(QStringLiteral("/bitmap.png"), image(TestImages::png(TestImages::twoColourBitmap(2000, 100))));

        // Vector images that load or cost.
        QImage inner(5000, 5000, QImage::Format_RGB32);
        inner.fill(Qt::white);
        const QByteArray data = "data:image/png;base64," + TestImages::png(inner).toBase64();
        QByteArray embedded;
        for (int i = 0; i < 20; ++i)
            embedded += "<image width=\"5000\" height=\"5000\" xlink:href=\"" + data + "\"/>";
        m_routes.insert(QStringLiteral("/embedded.svg"), image(svg(embedded), "image/svg+xml"));
        m_routes.insert(QStringLiteral("/bomb.svgz"),
                        image(TestImages::gzip(svg("<!--" + QByteArray(32 * 1024 * 1024, 'x') + "-->")), "image/svg+xml"));
        const QByteArray pixmap = QDir(NUVREL_SOURCE_DIR).filePath(QStringLiteral("flags/jp.png")).toUtf8();
        m_routes.insert(QStringLiteral("/local.svg"),
                        image(svg("<image width=\"24\" height=\"24\" xlink:href=\"" + pixmap + "\"/>"), "image/svg+xml"));
        m_routes.insert(QStringLiteral("/local-use.svg"),
                        image(svg("<use xlink:href=\"file://" + pixmap + "#a\"/>"), "image/svg+xml"));
        m_routes.insert(QStringLiteral("/local-fill.svg"),
                        image(svg("<rect width=\"9\" height=\"9\" style=\"fill: url(" + pixmap + ")\"/>"),
                              "image/svg+xml"));
        const QByteArray fifo = m_local.filePath(QStringLiteral("fifo")).toUtf8();
        QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
        m_routes.insert(QStringLiteral("/fifo.svg"),
                        image(svg("<image width=\"24\" height=\"24\" href=\"" + fifo + "\"/>"), "image/svg+xml"));
        m_routes.insert(QStringLiteral("/fifo-style.svg"),
                        image(svg("<style>@import url(" + fifo + ");</style><rect width=\"9\" height=\"9\"/>"),
                              "image/svg+xml"));
        m_routes.insert(QStringLiteral("/entity.svg"),
                        image("<!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
                                  + svg("<text>&b;</text>"),
                              "image/svg+xml"));
        QByteArray path = "<path d=\"M0 0";
        for (int i = 0; i < 200000; ++i)
            path += " L" + QByteArray::number(i % 24) + ' ' + QByteArray::number((i * 7) % 24);
        path += "\"/>";
        m_routes.insert(QStringLiteral("/segments.svg"), image(svg(path), "image/svg+xml"));
        // Each <use> draws ten of the one before it: a billion rectangles.
        QByteArray uses = "<defs><rect id=\"l0\" width=\"1\" height=\"1\"/>";
        for (int level = 1; level < 10; ++level) {
            uses += "<g id=\"l" + QByteArray::number(level) + "\">";
            for (int i = 0; i < 10; ++i)
                uses += "<use xlink:href=\"#l" + QByteArray::number(level - 1) + "\"/>";
            uses += "</g>";
        }
        uses += "</defs><use xlink:href=\"#l9\"/>";
        m_routes.insert(QStringLiteral("/uses.svg"), image(svg(uses), "image/svg+xml"));

        // Rasters past a bound.
        QImage huge(5000, 5000, QImage::Format_RGB32);
        huge.fill(QColor(200, 60, 60));
        m_routes.insert(QStringLiteral("/huge.png"), image(TestImages::png(huge)));
        QImage over(6000, 6000, QImage::Format_Mono);
        over.fill(0);
        const QByteArray overBytes = TestImages::png(over);
        QVERIFY(overBytes.size() < 1024 * 1024);
        m_routes.insert(QStringLiteral("/over.png"), image(overBytes));
        // Noise does not compress: a valid PNG of some 9.7 MB.
        QImage noise(1800, 1800, QImage::Format_RGB888);
        for (int y = 0; y < noise.height(); ++y)
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)),
                                                  noise.bytesPerLine() / 4);
        const QByteArray noiseBytes = TestImages::png(noise);
        QVERIFY(noiseBytes.size() > ResourceFetcher::ByteLimit);
        m_routes.insert(QStringLiteral("/noise.png"), image(noiseBytes));
        DevResponse endless = image(QByteArray(16 * 1024, '\x7f'));
        endless.endless = true;
        m_routes.insert(QStringLiteral("/endless.png"), endless);
        m_routes.insert(QStringLiteral("/to-file.png"), [] {
            DevResponse moved = DevResponse::text("", 302);
            moved.headers.append({QByteArray("Location"), QByteArray("file:///etc/hostname")});
            return moved;
        }());
        m_routes.insert(QStringLiteral("/to-photo.png"), [this] {
            DevResponse moved = DevResponse::text("", 302);
            moved.headers.append({QByteArray("Location"), url(QStringLiteral("/photo.png")).toUtf8()});
            return moved;
        }());
        DevResponse stalled;
        stalled.stall = true;
        m_routes.insert(QStringLiteral("/stalled.png"), stalled);
        // A byte every 20 ms: it never stalls, and takes seconds in all.
        DevResponse trickled = image(TestImages::png(QImage(16, 16, QImage::Format_RGB32)));
        trickled.trickleMs = 20;
        QVERIFY(trickled.body.size() * trickled.trickleMs > 1500);
        m_routes.insert(QStringLiteral("/trickled.png"), trickled);
        // Chains of redirects to the photo: /hops/<n>/<i> moves to <i + 1>.
        for (int hops : {5, 6}) {
            for (int i = 0; i < hops; ++i) {
                const QString next = i + 1 == hops ? QStringLiteral("/photo.png")
                                                    : QStringLiteral("/hops/%1/%2").arg(hops).arg(i + 1);
                m_routes.insert(QStringLiteral("/hops/%1/%2").arg(hops).arg(i), movedTo(url(next)));
            }
        }

        // Costly past their size: the decoder's limits and the reading of
        // what it allocates hold them.
        m_routes.insert(QStringLiteral("/scans.jpg"), image(HostileImages::repeatedScansJpeg(5000, 20000), "image/jpeg"));
        m_routes.insert(QStringLiteral("/fan-out.svg"), image(HostileImages::hiddenFanOutSvg(10, 10), "image/svg+xml"));
        m_routes.insert(QStringLiteral("/style-nesting.svg"),
                        image(HostileImages::styleOverNestingSvg(2000), "image/svg+xml"));
        m_routes.insert(QStringLiteral("/style-shallow.svg"),
                        image(HostileImages::styleOverNestingSvg(20), "image/svg+xml"));
        m_routes.insert(QStringLiteral("/large-entry.ico"), image(HostileImages::largeEntryIco(5000), "image/x-icon"));
        m_routes.insert(QStringLiteral("/small.ico"), image(HostileImages::largeEntryIco(256), "image/x-icon"));
        m_routes.insert(QStringLiteral("/wide-screen.gif"), image(HostileImages::wideScreenGif(65280, 600), "image/gif"));
        m_routes.insert(QStringLiteral("/large-frame.gif"),
                        image(HostileImages::smallGif(QSize(16, 16), QSize(6000, 6000)), "image/gif"));
        m_routes.insert(QStringLiteral("/huge-declared.svg"), image(HostileImages::hugeDeclaredSvg(), "image/svg+xml"));
        QImage tiff(8, 8, QImage::Format_RGB32);
        tiff.fill(Qt::red);
        QByteArray tiffBytes;
        QBuffer tiffBuffer(&tiffBytes);
        tiffBuffer.open(QIODevice::WriteOnly);
        tiff.save(&tiffBuffer, "PPM");
        m_routes.insert(QStringLiteral("/picture.ppm"), image(tiffBytes, "image/x-portable-pixmap"));
        m_routes.insert(QStringLiteral("/padded.jpg"), image(paddedJpeg(3 * 1024 * 1024), "image/jpeg"));
        // Sent compressed though asked for as they are: a few KiB on the
        // wire, megabytes once inflated.
        const auto compressed = [](const QByteArray& body, const QByteArray& encoding) {
            DevResponse response = image(body, "image/jpeg");
            response.headers.append({QByteArray("Content-Encoding"), encoding});
            return response;
        };
        m_routes.insert(QStringLiteral("/compressed.jpg"), compressed(TestImages::gzip(paddedJpeg(3 * 1024 * 1024)), "gzip"));
        m_routes.insert(QStringLiteral("/compressed-over.jpg"),
                        compressed(TestImages::gzip(paddedJpeg(9 * 1024 * 1024)), "gzip"));
        for (const bool raw : {false, true}) {
            const QString kind = raw ? QStringLiteral("raw") : QStringLiteral("zlib");
            m_routes.insert(QStringLiteral("/deflated-%1.jpg").arg(kind),
                            compressed(TestImages::deflated(paddedJpeg(3 * 1024 * 1024), raw), "deflate"));
            m_routes.insert(QStringLiteral("/deflated-over-%1.jpg").arg(kind),
                            compressed(TestImages::deflated(paddedJpeg(9 * 1024 * 1024), raw), "deflate"));
        }
        // Never read: its decoder would not undo it.
        m_routes.insert(QStringLiteral("/brotli.jpg"), compressed(paddedJpeg(4096), "br"));
    }

    void init()
    {
        // A costly decode is stopped sooner than in the program, by the same
        // limit.
        ResourceFetcher::getInstance()->setDecodeLimits(1, scaledMs(ResourceFetcher::DecodeTimeLimitMs));
    }

    // A test that failed while decodes were held leaves none held.
    void cleanup() { ResourceFetcher::getInstance()->holdDecodes(false); }

    // What a page gets for each: decoded within its box, or nothing.
    void decodes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("natural");

        QTest::newRow("a photo at the card's width")
            << "/photo.png" << CardBox << Outcome::Decoded << QSize(320, 240) << QSize(1200, 900);
        QTest::newRow("a vector icon at twice its size")
            << "/icon.svg" << QSize(48, 48) << Outcome::Decoded << QSize(48, 48) << QSize(24, 24);
        QTest::newRow("a compressed vector icon")
            << "/icon.svgz" << IconBox << Outcome::Decoded << QSize(32, 32) << QSize(24, 24);
        // Past an icon's box: an icon's is held to an icon's limit.
        QTest::newRow("a PNG of 5000 by 5000 in a small box")
            << "/huge.png" << QSize(256, 256) << Outcome::Decoded << QSize(256, 256) << QSize(5000, 5000);
        QTest::newRow("a redirect to another image")
            << "/to-photo.png" << CardBox << Outcome::Decoded << QSize(320, 240) << QSize(1200, 900);
        QTest::newRow("a chain of five redirects")
            << "/hops/5/0" << CardBox << Outcome::Decoded << QSize(320, 240) << QSize(1200, 900);
        QTest::newRow("an icon of 256 by 256") << "/small.ico" << IconBox << Outcome::Decoded << QSize(32, 32)
                                               << QSize(256, 256);
        QTest::newRow("a style sheet over shallow groups")
            << "/style-shallow.svg" << IconBox << Outcome::Decoded << QSize(32, 32) << QSize(24, 24);

        QTest::newRow("an SVG of 20 embedded 5000 by 5000 images")
            << "/embedded.svg" << CardBox << Outcome::Refused << QSize() << QSize();
        QTest::newRow("an svgz of a 32 MiB comment")
            << "/bomb.svgz" << CardBox << Outcome::TooLarge << QSize() << QSize();
        QTest::newRow("a JPEG sent compressed, 3 MiB inflated")
            << "/compressed.jpg" << CardBox << Outcome::Decoded << QSize(64, 48) << QSize(64, 48);
        QTest::newRow("a JPEG sent compressed, over 8 MiB inflated")
            << "/compressed-over.jpg" << CardBox << Outcome::TooLarge << QSize() << QSize();
        for (const char* kind : {"zlib", "raw"}) {
            QTest::addRow("a JPEG sent deflate (%s), 3 MiB inflated", kind)
                << QStringLiteral("/deflated-%1.jpg").arg(QLatin1String(kind)) << CardBox << Outcome::Decoded
                << QSize(64, 48) << QSize(64, 48);
            QTest::addRow("a JPEG sent deflate (%s), over 8 MiB inflated", kind)
                << QStringLiteral("/deflated-over-%1.jpg").arg(QLatin1String(kind)) << CardBox << Outcome::TooLarge
                << QSize() << QSize();
        }
        QTest::newRow("a JPEG sent br") << "/brotli.jpg" << CardBox << Outcome::Unreadable << QSize() << QSize();
        QTest::newRow("an SVG drawing a local file") << "/local.svg" << CardBox << Outcome::Refused << QSize() << QSize();
        QTest::newRow("an SVG using a local file") << "/local-use.svg" << CardBox << Outcome::Refused << QSize() << QSize();
        QTest::newRow("an SVG filled from a local file")
            << "/local-fill.svg" << CardBox << Outcome::Refused << QSize() << QSize();
        QTest::newRow("an SVG drawing a FIFO") << "/fifo.svg" << CardBox << Outcome::Refused << QSize() << QSize();
        QTest::newRow("an SVG importing a FIFO") << "/fifo-style.svg" << CardBox << Outcome::Refused << QSize() << QSize();
        QTest::newRow("an SVG with entities") << "/entity.svg" << CardBox << Outcome::Refused << QSize() << QSize();
        QTest::newRow("an SVG of 200000 path segments")
            << "/segments.svg" << CardBox << Outcome::Refused << QSize() << QSize();
        QTest::newRow("an SVG of uses of uses") << "/uses.svg" << CardBox << Outcome::Refused << QSize() << QSize();

        QTest::newRow("an SVG of uses named by id beside xml:id")
            << "/fan-out.svg" << CardBox << Outcome::Refused << QSize() << QSize();
        QTest::newRow("an SVG style sheet over 2000 nested groups")
            << "/style-nesting.svg" << CardBox << Outcome::Refused << QSize() << QSize();
        QTest::newRow("an SVG declaring two billion pixels wide")
            << "/huge-declared.svg" << IconBox << Outcome::Refused << QSize() << QSize();

        QTest::newRow("a PNG of 6000 by 6000") << "/over.png" << IconBox << Outcome::TooLarge << QSize() << QSize(6000, 6000);
        QTest::newRow("an icon entry of 256 holding 5000 by 5000")
            << "/large-entry.ico" << IconBox << Outcome::TooLarge << QSize() << QSize(256, 256);
        QTest::newRow("a GIF whose screen is 65280 wide")
            << "/wide-screen.gif" << IconBox << Outcome::TooLarge << QSize() << QSize(65280, 600);
        QTest::newRow("a GIF frame past the bound on a small screen")
            << "/large-frame.gif" << IconBox << Outcome::TooLarge << QSize() << QSize(16, 16);
        QTest::newRow("a progressive JPEG that repeats a scan")
            << "/scans.jpg" << CardBox << Outcome::Stopped << QSize() << QSize();
        QTest::newRow("a kind the panel has no need of")
            << "/picture.ppm" << IconBox << Outcome::Unreadable << QSize() << QSize();
        QTest::newRow("a chain of six redirects") << "/hops/6/0" << CardBox << Outcome::NotFetched << QSize() << QSize();
        QTest::newRow("a PNG over 8 MiB") << "/noise.png" << CardBox << Outcome::NotFetched << QSize() << QSize();
        QTest::newRow("an icon that never ends") << "/endless.png" << IconBox << Outcome::NotFetched << QSize() << QSize();
        QTest::newRow("a redirect to a local file") << "/to-file.png" << IconBox << Outcome::NotFetched << QSize() << QSize();
        QTest::newRow("a missing image") << "/missing.png" << IconBox << Outcome::NotFetched << QSize() << QSize();
    }

    void decodes()
    {
        QFETCH(QString, path);
        QFETCH(QSize, box);
        QFETCH(Outcome, outcome);
        QFETCH(QSize, size);
        QFETCH(QSize, natural);

        ResourceFetcher* door = ResourceFetcher::getInstance();
        const qint64 receivedBefore = door->bytesReceived();
        const PanelImage::Decoded decoded = fetched(url(path), box);
        QCOMPARE(decoded.outcome, outcome);
        QCOMPARE(decoded.image.isNull() ? QSize() : decoded.image.size(), size);
        if (outcome != Outcome::NotFetched)
            QCOMPARE(decoded.natural, natural);
        // Never more read than the cap and what Qt reads ahead of it.
        QVERIFY(door->bytesReceived() - receivedBefore <= ResourceFetcher::ByteLimit + 64 * 1024);
        // Once what its bytes ended is remembered.
        QTRY_VERIFY(door->idle());
    }

    // The vector check reads ids, style sheets and declared sizes as Qt
    // does.
    void vectorCheck_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("within");

        QTest::newRow("an icon") << svg("<rect width=\"24\" height=\"24\"/>") << true;
        QTest::newRow("uses of uses named by id") << HostileImages::hiddenFanOutSvg(3, 2) << false;
        QTest::newRow("uses of uses named by xml:id alone")
            << svg("<g xml:id=\"a\"><rect width=\"1\" height=\"1\"/></g><g xml:id=\"b\"><use xlink:href=\"#a\"/></g>"
                   "<use xlink:href=\"#b\"/>")
            << false;
        QTest::newRow("a later element of the same id that uses")
            << svg("<g id=\"a\"><rect width=\"1\" height=\"1\"/></g><g id=\"a\"><use xlink:href=\"#b\"/></g>"
                   "<rect id=\"b\" width=\"1\" height=\"1\"/><use xlink:href=\"#a\"/>")
            << false;
        QTest::newRow("one use of a shape") << svg("<rect id=\"a\" width=\"1\" height=\"1\"/><use xlink:href=\"#a\"/>")
                                            << true;
        QTest::newRow("a style sheet over 20 nested groups") << HostileImages::styleOverNestingSvg(20) << true;
        QTest::newRow("a style sheet over 600 nested groups") << HostileImages::styleOverNestingSvg(600) << false;
        QTest::newRow("600 nested groups without a sheet")
            << svg(QByteArray("<g>").repeated(600) + QByteArray("</g>").repeated(600)) << true;
        QTest::newRow("two billion wide") << HostileImages::hugeDeclaredSvg() << false;
        QTest::newRow("1e39 high") << svg("", "width=\"24\" height=\"1e39\"") << false;
        QTest::newRow("a number past doubles") << svg("", "width=\"1e999px\" height=\"24\"") << false;
        QTest::newRow("a view box of 1e12") << svg("", "viewBox=\"0 0 1e12 24\"") << false;
        QTest::newRow("a size in percent") << svg("<rect width=\"9\" height=\"9\"/>", "width=\"100%\" height=\"50%\"")
                                           << true;
    }

    void vectorCheck()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, within);
        QCOMPARE(PanelImage::vectorWithin(document), within);
    }

    // The fit is exact whatever the sizes, within the box and at most the
    // growth asked for.
    void fitsAnySize_data()
    {
        QTest::addColumn<QSize>("natural");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<int>("growth");
        QTest::addColumn<QSize>("size");

        const int most = std::numeric_limits<int>::max();
        QTest::newRow("a photo in the card") << QSize(1200, 900) << CardBox << 1 << QSize(320, 240);
        QTest::newRow("an icon grown twice") << QSize(24, 24) << QSize(64, 64) << 2 << QSize(48, 48);
        QTest::newRow("two billion wide") << QSize(2000000000, 2) << CardBox << 2 << QSize(320, 1);
        QTest::newRow("the largest side both ways") << QSize(most, most) << IconBox << 2 << QSize(32, 32);
        QTest::newRow("the largest side grown in the largest box")
            << QSize(most, 1) << QSize(most, most) << 2 << QSize(most, 1);
        QTest::newRow("no box") << QSize(most, 3) << QSize() << 2 << QSize(most, 3);
    }

    void fitsAnySize()
    {
        QFETCH(QSize, natural);
        QFETCH(QSize, box);
        QFETCH(int, growth);
        QFETCH(QSize, size);
        QCOMPARE(PanelImage::fitted(natural, box, growth), size);
    }

    // What crosses from the decoder is taken only as a whole frame of the
    // box asked for.
    void framesAreChecked_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("taken");

        QImage image(4, 3, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        const QByteArray whole = PanelImage::frame({Outcome::Decoded, image, QSize(40, 30)});
        const auto withNumber = [&whole](int at, qint32 value) {
            QByteArray bytes = whole;
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = char((quint32(value) >> (8 * i)) & 0xff);
            return bytes;
        };
        QTest::newRow("a whole frame") << whole << true;
        QTest::newRow("a refusal") << PanelImage::frame({Outcome::Refused, {}, {}}) << true;
        QTest::newRow("another mark") << QByteArray("XXXX" + whole.mid(4)) << false;
        QTest::newRow("cut short") << whole.chopped(1) << false;
        QTest::newRow("a byte more") << QByteArray(whole + 'x') << false;
        QTest::newRow("an outcome past the known") << withNumber(4, 99) << false;
        QTest::newRow("wider than the box") << withNumber(16, 40) << false;
        QTest::newRow("a negative height") << withNumber(20, -3) << false;
        QTest::newRow("a refusal with pixels") << withNumber(4, int(Outcome::Refused)) << false;
        QTest::newRow("nothing") << QByteArray() << false;
    }

    void framesAreChecked()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, taken);
        const std::optional<PanelImage::Decoded> decoded = PanelImage::unframe(bytes, QSize(8, 8));
        QCOMPARE(decoded.has_value(), taken);
        if (decoded && decoded->outcome == Outcome::Decoded) {
            QCOMPARE(decoded->image.size(), QSize(4, 3));
            QCOMPARE(decoded->natural, QSize(40, 30));
            QCOMPARE(decoded->image.pixel(3, 2), qRgb(255, 0, 0));
        }
    }

    // A frame's header is read for a length only when each side is within
    // the box, and the box within its bound: the product is never one that
    // cannot be represented.
    void frameHeadersAreChecked_data()
    {
        QTest::addColumn<qint32>("width");
        QTest::addColumn<qint32>("height");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<qint64>("length");

        const qint32 most = std::numeric_limits<qint32>::max();
        QTest::newRow("within the box") << 4 << 3 << QSize(8, 8) << qint64(PanelImage::FrameHeader + 48);
        QTest::newRow("the box itself") << 8 << 8 << QSize(8, 8) << qint64(PanelImage::FrameHeader + 256);
        QTest::newRow("wider than the box") << 9 << 1 << QSize(8, 8) << qint64(-1);
        QTest::newRow("taller than the box") << 1 << 9 << QSize(8, 8) << qint64(-1);
        QTest::newRow("a product past 64 bits") << most << most << IconBox << qint64(-1);
        QTest::newRow("2^31 - 1 by 2^31 - 1 in as large a box") << most << most << QSize(most, most) << qint64(-1);
        QTest::newRow("a side past the box's bound in as large a box")
            << PanelImage::BoxSideLimit + 1 << 1 << QSize(most, most) << qint64(-1);
        QTest::newRow("a negative side") << 4 << -3 << QSize(8, 8) << qint64(-1);
    }

    void frameHeadersAreChecked()
    {
        QFETCH(qint32, width);
        QFETCH(qint32, height);
        QFETCH(QSize, box);
        QFETCH(qint64, length);

        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        QByteArray header = PanelImage::frame({Outcome::Decoded, image, QSize(1, 1)});
        for (const auto& [at, value] : {std::pair{16, width}, std::pair{20, height}}) {
            for (int i = 0; i < 4; ++i)
                header[at + i] = char((quint32(value) >> (8 * i)) & 0xff);
        }
        QCOMPARE(PanelImage::frameLength(header, box), length);
    }

    // A 1-bit palette raster wider than the card is scaled as its pixels
    // are, not read as noise.
    void bitmapKeepsItsColours()
    {
        const PanelImage::Decoded decoded = fetched(url(QStringLiteral("/bitmap.png")), CardBox);
        QCOMPARE(decoded.outcome, Outcome::Decoded);
        QCOMPARE(decoded.image.size(), QSize(320, 16));
        for (int y : {2, 8, 13}) {
            QCOMPARE(decoded.image.pixel(20, y), qRgb(220, 0, 0));
            QCOMPARE(decoded.image.pixel(300, y), qRgb(0, 0, 220));
        }
    }

    // Only http and https reach the network, redirects included: the door
    // is asked for every kind, and the addresses it hands over are listed.
    void onlyWebAddressesAreFetched()
    {
        ResourceFetcher* door = ResourceFetcher::getInstance();
        const qsizetype before = door->requested().size();
        const QString local = QDir(NUVREL_SOURCE_DIR).filePath(QStringLiteral("flags/jp.png"));
        const QStringList refused{QUrl::fromLocalFile(local).toString(),
                                  QStringLiteral("data:image/png;base64,") + TestImages::png(QImage(4, 4, QImage::Format_RGB32)).toBase64(),
                                  QStringLiteral("qrc:/flags/jp.png"),
                                  QStringLiteral("img/photo.png"),
                                  local,
                                  QStringLiteral("ftp://127.0.0.1/photo.png"),
                                  QStringLiteral("http:///photo.png")};
        for (const QString& address : refused)
            QCOMPARE(fetched(address, IconBox).outcome, Outcome::NotFetched);
        QCOMPARE(fetched(url(QStringLiteral("/to-file.png")), IconBox).outcome, Outcome::NotFetched);
        QCOMPARE(door->requested().mid(before), QStringList{url(QStringLiteral("/to-file.png"))});
    }

    // A transfer that stalls ends at the time limit.
    void stalledTransferEnds()
    {
        ResourceFetcher* door = ResourceFetcher::getInstance();
        door->setTimeLimits(300, 300);
        const PanelImage::Decoded decoded = fetched(url(QStringLiteral("/stalled.png")), IconBox);
        door->setTimeLimits(ResourceFetcher::TimeLimitMs, ResourceFetcher::StallLimitMs);
        QCOMPARE(decoded.outcome, Outcome::NotFetched);
        QVERIFY(door->idle());
    }

    // A transfer that never stalls ends at the limit of its whole time.
    void slowTransferEnds()
    {
        ResourceFetcher* door = ResourceFetcher::getInstance();
        // Not scaled: a slower machine only trickles fewer bytes within it.
        door->setTimeLimits(1000, ResourceFetcher::StallLimitMs);
        const qint64 received = door->bytesReceived();
        const PanelImage::Decoded decoded = fetched(url(QStringLiteral("/trickled.png")), IconBox);
        door->setTimeLimits(ResourceFetcher::TimeLimitMs, ResourceFetcher::StallLimitMs);
        QCOMPARE(decoded.outcome, Outcome::NotFetched);
        QVERIFY(door->bytesReceived() > received);
        QVERIFY(door->idle());
    }

    // Two costly decodes take both places; the images after them still come
    // once those are stopped.
    void laterImagesFollowStoppedOnes()
    {
        ResourceFetcher* door = ResourceFetcher::getInstance();
        QObject context;
        QHash<QString, Outcome> outcomes;
        const auto ask = [&](const QString& path) {
            door->image(QUrl(url(path)), CardBox, false, &context,
                        [&outcomes, path](const PanelImage::Decoded& decoded) { outcomes.insert(path, decoded.outcome); });
        };
        ask(QStringLiteral("/scans.jpg?1"));
        ask(QStringLiteral("/scans.jpg?2"));
        QTRY_COMPARE_WITH_TIMEOUT(door->decoderProcesses().size(), ResourceFetcher::DecodeLimit, 20000);
        ask(QStringLiteral("/photo.png?later"));
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 3, 30000);
        QCOMPARE(outcomes.value(QStringLiteral("/scans.jpg?1")), Outcome::Stopped);
        QCOMPARE(outcomes.value(QStringLiteral("/scans.jpg?2")), Outcome::Stopped);
        QCOMPARE(outcomes.value(QStringLiteral("/photo.png?later")), Outcome::Decoded);
        QVERIFY(door->idle());
        // Far from its budget, the page's next decode keeps the full
        // limits; an icon's box is held to an icon's.
        QCOMPARE(door->decodesStopped(&context), 2);
        const std::optional<DecoderRun::Limits> next = door->decodeLimits(&context, CardBox);
        QVERIFY(next.has_value());
        QCOMPARE(next->cpuMs, 1000);
        QCOMPARE(next->timeMs, scaledMs(ResourceFetcher::DecodeTimeLimitMs));
        QCOMPARE(door->decodeLimits(&context, IconBox)->cpuMs, ResourceFetcher::LeastDecodeCpuMs);

        // Those stopped are remembered: asked again, by this page or
        // another, they are not decoded again; the same address in another
        // box is.
        const qint64 decodes = ResourceFetcher::decodesFinished();
        QObject another;
        std::optional<Outcome> again;
        door->image(QUrl(url(QStringLiteral("/scans.jpg?1"))), CardBox, false, &another,
                    [&again](const PanelImage::Decoded& decoded) { again = decoded.outcome; });
        QTRY_VERIFY_WITH_TIMEOUT(again.has_value(), 20000);
        QCOMPARE(*again, Outcome::Stopped);
        QCOMPARE(ResourceFetcher::decodesFinished(), decodes);
        QCOMPARE(door->decodesStopped(&another), 0);
        QVERIFY(door->idle());
        again.reset();
        door->image(QUrl(url(QStringLiteral("/scans.jpg?1"))), QSize(300, 300), false, &another,
                    [&again](const PanelImage::Decoded& decoded) { again = decoded.outcome; });
        QTRY_VERIFY_WITH_TIMEOUT(again.has_value(), 30000);
        QCOMPARE(*again, Outcome::Stopped);
        QCOMPARE(ResourceFetcher::decodesFinished(), decodes + 1);
    }

    // Fetched bytes wait for a decoder only up to the door's bound: past it
    // the later transfers wait to start, and every image is still answered
    // (decoded, or stopped at an icon's limits on a slow machine).
    void bytesWaitingAreBounded()
    {
        ResourceFetcher* door = ResourceFetcher::getInstance();
        const qsizetype before = door->requested().size();
        door->holdDecodes(true);
        QObject context;
        constexpr int Count = 16;
        int answered = 0;
        for (int i = 0; i < Count; ++i)
            door->image(QUrl(url(QStringLiteral("/padded.jpg?%1").arg(i))), IconBox, false, &context,
                        [&answered](const PanelImage::Decoded&) { ++answered; });
        // Settled: whatever was fetched waits for a decoder.
        QTRY_VERIFY_WITH_TIMEOUT(door->transfersRunning() == 0 && door->requested().size() - before == door->decodesPending(),
                                 30000);
        QVERIFY2(door->bytesHeld() <= ResourceFetcher::WaitingByteLimit + ResourceFetcher::TransferLimit * 3 * 1024 * 1024,
                 qPrintable(QString::number(door->bytesHeld())));
        QVERIFY(door->decodesPending() < Count);
        door->holdDecodes(false);
        QTRY_COMPARE_WITH_TIMEOUT(answered, Count, 60000);
        QVERIFY(door->idle());
        QCOMPARE(door->bytesHeld(), qint64(0));
    }

    // A body sent compressed is held in the window as it came, kilobytes,
    // and inflated by its decoder: none waits on the bytes' bound.
    void compressedBodiesWaitAsTheyCame()
    {
        ResourceFetcher* door = ResourceFetcher::getInstance();
        const qsizetype before = door->requested().size();
        door->holdDecodes(true);
        QObject context;
        constexpr int Count = 16;
        int decoded = 0;
        for (int i = 0; i < Count; ++i)
            door->image(QUrl(url(QStringLiteral("/compressed.jpg?%1").arg(i))), CardBox, false, &context,
                        [&decoded](const PanelImage::Decoded& result) { decoded += result.outcome == Outcome::Decoded; });
        QTRY_VERIFY_WITH_TIMEOUT(door->transfersRunning() == 0 && door->requested().size() - before == Count
                                     && door->decodesPending() == Count,
                                 30000);
        QVERIFY2(door->bytesHeld() < Count * 64 * 1024, qPrintable(QString::number(door->bytesHeld())));
        door->holdDecodes(false);
        QTRY_COMPARE_WITH_TIMEOUT(decoded, Count, 60000);
        QTRY_VERIFY(door->idle());
    }

    // Queued decodes are written behind running ones (one behind each
    // program), but only what a program's pipe holds: larger bytes wait in
    // the door, within its bound, for a program of their own.
    void onlySmallBytesAreWrittenBehind_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("behind");

        QTest::newRow("photos") << "/photo.png" << ResourceFetcher::DecodeLimit;
        QTest::newRow("3 MiB each") << "/padded.jpg" << 0;
    }

    void onlySmallBytesAreWrittenBehind()
    {
        QFETCH(QString, path);
        QFETCH(int, behind);

        auto* door = new ResourceFetcher;
        door->holdDecodes(true);
        QObject context;
        constexpr int Count = 5;
        int decoded = 0;
        for (int i = 0; i < Count; ++i)
            door->image(QUrl(url(path + QStringLiteral("?behind%1").arg(i))), CardBox, false, &context,
                        [&decoded](const PanelImage::Decoded& result) { decoded += result.outcome == Outcome::Decoded; });
        QTRY_COMPARE_WITH_TIMEOUT(door->decodesPending(), Count, 30000);
        door->holdDecodes(false);
        const QList<DecoderRun*> runs = door->findChildren<DecoderRun*>();
        const auto waiting = std::count_if(runs.cbegin(), runs.cend(), [](const DecoderRun* run) { return run->waiting(); });
        QCOMPARE(runs.size() - waiting, ResourceFetcher::DecodeLimit);
        QCOMPARE(int(waiting), behind);
        QTRY_COMPARE_WITH_TIMEOUT(decoded, Count, 60000);
        QTRY_VERIFY(door->idle());
        QCOMPARE(door->bytesHeld(), qint64(0));
        delete door;
    }

    // A request the engine cancels finishes all the same, once, as Qt's
    // contract asks (the engine frees a response only when it finishes),
    // and its work in the door is dropped; whatever stage it is at, and when
    // its answer is already on its way.
    void cancelledRequestFinishes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stage");
        QTest::newRow("as soon as asked") << "/photo.png?cancel" << "asked";
        QTest::newRow("while its transfer stalls") << "/stalled.png" << "transfer";
        QTest::newRow("while it decodes") << "/scans.jpg?cancel" << "decode";
        QTest::newRow("with its answer on its way") << "/photo.png?raced" << "answered";
        QTest::newRow("not cancelled") << "/photo.png?kept" << "";
    }

    void cancelledRequestFinishes()
    {
        QFETCH(QString, path);
        QFETCH(QString, stage);
        ResourceFetcher* door = ResourceFetcher::getInstance();
        const qsizetype before = door->requested().size();
        // The engine's reader thread: a response lives there and is freed
        // there once it has finished.
        struct Reader : QThread
        {
            ~Reader() override
            {
                quit();
                wait();
            }
        } reader;
        reader.start();
        QObject readerSide;
        readerSide.moveToThread(&reader);
        PanelImageProvider provider;
        QQuickImageResponse* response = nullptr;
        std::atomic<int> finished{0};
        std::atomic<bool> freed{false};
        QSemaphore release;
        // Runs there, then waits until what it sent this thread is done.
        const auto onReader = [&readerSide](auto work) {
            bool done = false;
            QMetaObject::invokeMethod(
                &readerSide,
                [&work, &done] {
                    work();
                    QMetaObject::invokeMethod(qApp, [&done] { done = true; }, Qt::QueuedConnection);
                },
                Qt::BlockingQueuedConnection);
            static_cast<void>(QTest::qWaitFor([&done] { return done; }));
        };
        onReader([&] {
            response = provider.requestImageResponse(QString::fromLatin1(QUrl::toPercentEncoding(url(path))), IconBox);
            QObject::connect(response, &QQuickImageResponse::finished, response, [&finished, &response] {
                ++finished;
                response->deleteLater();
            });
            QObject::connect(response, &QObject::destroyed, [&freed] { freed = true; });
            if (stage == QLatin1String("asked"))
                response->cancel();
        });
        if (stage == QLatin1String("transfer")) {
            QTRY_COMPARE(door->requested().size(), before + 1);
        } else if (stage == QLatin1String("decode")) {
            QTRY_COMPARE_WITH_TIMEOUT(door->decoderProcesses().size(), 1, 20000);
        } else if (stage == QLatin1String("answered")) {
            // The reader is busy while the answer is sent to it; the engine
            // cancels before it reads it.
            bool cancelled = false;
            QMetaObject::invokeMethod(&readerSide, [&release, &response, &cancelled] {
                release.acquire();
                response->cancel();
                QMetaObject::invokeMethod(qApp, [&cancelled] { cancelled = true; }, Qt::QueuedConnection);
            });
            QTRY_VERIFY(door->idle() && door->requested().size() == before + 1);
            release.release();
            QTRY_VERIFY(cancelled);
        }
        const QList<qint64> processes = door->decoderProcesses();
        if (stage == QLatin1String("transfer") || stage == QLatin1String("decode"))
            onReader([&response] { response->cancel(); });
        QTRY_VERIFY(freed.load());
        QCOMPARE(finished.load(), 1);
        QTRY_VERIFY(door->idle());
        for (qint64 process : processes)
            QTRY_VERIFY(Processes::gone(process));
    }

    // The door's end (the program's quitting) ends its decodes at once.
    void endEndsDecodes()
    {
        auto* door = new ResourceFetcher;
        door->setDecodeLimits(ResourceFetcher::DecodeCpuSeconds, ResourceFetcher::DecodeTimeLimitMs);
        QObject context;
        int answers = 0;
        for (int i = 0; i < 3; ++i)
            door->image(QUrl(url(QStringLiteral("/scans.jpg?%1").arg(i))), CardBox, false, &context,
                        [&answers](const PanelImage::Decoded&) { ++answers; });
        QTRY_COMPARE_WITH_TIMEOUT(door->decoderProcesses().size(), ResourceFetcher::DecodeLimit, 20000);
        const QList<qint64> processes = door->decoderProcesses();
        delete door;
        for (qint64 process : processes)
            QVERIFY2(Processes::gone(process), "a decoder outlived the door");
        QCOMPARE(answers, 0);
    }

    // Decoders started ahead of a page's images serve them, still starting,
    // each under the limits a decoder has from its start; no more
    // start than two decodes at a time use, and they end with the door.
    void decodersStartedAheadServe()
    {
        auto* door = new ResourceFetcher;
        const QList<qint64> others = DecoderPool::processes();
        door->prepareDecoders(5);
        door->prepareDecoders(5);
        QList<qint64> ahead = DecoderPool::processes();
        for (qint64 process : others)
            ahead.removeOne(process);
        QCOMPARE(ahead.size(), ResourceFetcher::DecodeLimit);

        // Asked for at once, while they are still starting.
        QImage photo(1200, 900, QImage::Format_RGB32);
        photo.fill(QColor(40, 160, 90));
        const QByteArray bytes = TestImages::png(photo);
        int decoded = 0;
        std::vector<std::unique_ptr<DecoderRun>> runs;
        for (int i = 0; i < ResourceFetcher::DecodeLimit; ++i) {
            runs.push_back(std::make_unique<DecoderRun>(
                ResourceFetcher::decoderProgram(), bytes, CardBox, Unlimited,
                [&decoded](const PanelImage::Decoded& answer) { decoded += answer.outcome == Outcome::Decoded; }, door));
        }
        QTRY_COMPARE_WITH_TIMEOUT(decoded, ResourceFetcher::DecodeLimit, scaledMs(20000));
        runs.clear();
        // The same two served them all: none ended unused, none started.
        QList<qint64> serving = DecoderPool::processes();
        for (qint64 process : others)
            serving.removeOne(process);
        std::sort(serving.begin(), serving.end());
        std::sort(ahead.begin(), ahead.end());
        QCOMPARE(serving, ahead);
        for (qint64 process : std::as_const(ahead)) {
            QFile limits(QStringLiteral("/proc/%1/limits").arg(process));
            QVERIFY(limits.open(QIODevice::ReadOnly));
            const QByteArray table = limits.readAll().simplified();
            QVERIFY2(table.contains("Max core file size 0 0"), table.constData());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
            QVERIFY2(table.contains("Max address space " + QByteArray::number(ResourceFetcher::DecodeAddressSpace)),
                     table.constData());
#endif
        }
        delete door;
        for (qint64 process : std::as_const(ahead))
            QVERIFY2(Processes::gone(process), "a decoder started ahead outlived the door");
    }

    // Work nobody wants any more is dropped: a transfer waiting or under
    // way, a decode not started, and one running, its process ended.
    void dropsWorkNobodyWants()
    {
        ResourceFetcher* door = ResourceFetcher::getInstance();
        door->holdDecodes(true);
        auto* context = new QObject;
        int answers = 0;
        for (int i = 0; i < 8; ++i)
            door->image(QUrl(url(QStringLiteral("/photo.png?%1").arg(i))), CardBox, false, context,
                        [&answers](const PanelImage::Decoded&) { ++answers; });
        QTRY_COMPARE(door->decodesPending(), 8);
        const qint64 decodes = ResourceFetcher::decodesFinished();
        delete context;
        door->holdDecodes(false);
        QTRY_VERIFY(door->idle());
        QCOMPARE(ResourceFetcher::decodesFinished(), decodes);

        context = new QObject;
        door->image(QUrl(url(QStringLiteral("/scans.jpg?dropped"))), CardBox, false, context,
                    [&answers](const PanelImage::Decoded&) { ++answers; });
        QTRY_COMPARE_WITH_TIMEOUT(door->decoderProcesses().size(), 1, 20000);
        const qint64 process = door->decoderProcesses().constFirst();
        delete context;
        QVERIFY(door->idle());
        // Killed at once, reaped off this thread's way.
        QTRY_VERIFY(Processes::gone(process));

        context = new QObject;
        const qint64 received = door->bytesReceived();
        door->image(QUrl(url(QStringLiteral("/endless.png"))), IconBox, false, context,
                    [&answers](const PanelImage::Decoded&) { ++answers; });
        QTRY_VERIFY(door->bytesReceived() > received);
        delete context;
        QVERIFY(door->idle());
        QCOMPARE(answers, 0);
    }

    // Each limit ends a decode by itself, the others an hour away: its
    // processor time and its time in all.
    void eachLimitEndsADecode_data()
    {
        QTest::addColumn<int>("cpuMs");
        QTest::addColumn<int>("timeMs");

        QTest::newRow("processor time") << 1000 << Hour * 1000;
        QTest::newRow("time in all") << Hour * 1000 << 1000;
    }

    void eachLimitEndsADecode()
    {
        QFETCH(int, cpuMs);
        QFETCH(int, timeMs);

        // Minutes of work in a few bytes.
        static const QByteArray costly = HostileImages::repeatedScansJpeg(5000, 150000);
        QVERIFY(costly.size() < ResourceFetcher::ByteLimit);
        const Run run = decodeRun(costly, CardBox, {cpuMs, timeMs, ResourceFetcher::DecodeAddressSpace});
        QCOMPARE(run.decoded.outcome, Outcome::Stopped);
        // The decoder after it serves the next.
        QCOMPARE(decodeRun(TestImages::uniformPng(16, 16, 8, 2), IconBox, Unlimited).decoded.outcome, Outcome::Decoded);
    }

    // A run following another is decoded by the same program the moment
    // that one has answered; when that program ends first (the run ahead
    // passed a limit, or went), the run behind gets its bytes back, whole
    // and not decoded; when the run behind goes first, the one ahead is
    // still answered and its program is not used again (an answer for
    // nobody would come next).
    void runsFollowInOneProgram_data()
    {
        QTest::addColumn<QString>("ahead");

        QTest::newRow("the run ahead answers") << "answers";
        QTest::newRow("the run ahead passes its limit") << "passes its limit";
        QTest::newRow("the run ahead goes") << "goes";
        QTest::newRow("the run behind goes") << "behind goes";
    }

    void runsFollowInOneProgram()
    {
        QFETCH(QString, ahead);

        static const QByteArray costly = HostileImages::repeatedScansJpeg(5000, 150000);
        const QByteArray icon = TestImages::uniformPng(16, 16, 8, 2);
        QObject owner;
        const bool costlyAhead = ahead == QLatin1String("passes its limit") || ahead == QLatin1String("goes");
        std::optional<PanelImage::Decoded> first;
        std::optional<PanelImage::Decoded> second;
        auto* front = new DecoderRun(ResourceFetcher::decoderProgram(), costlyAhead ? costly : icon, IconBox,
                                     {1000, Hour * 1000, ResourceFetcher::DecodeAddressSpace},
                                     [&first](const PanelImage::Decoded& decoded) { first = decoded; }, &owner);
        // Followed at once, before the run ahead can answer.
        QVERIFY(front->canBeFollowed());
        const QByteArray behindBytes = TestImages::uniformPng(24, 24, 8, 2);
        auto* behind = new DecoderRun(front, behindBytes, IconBox, Unlimited,
                                      [&second](const PanelImage::Decoded& decoded) { second = decoded; }, &owner);
        QTRY_VERIFY_WITH_TIMEOUT(front->processId() > 0 || first.has_value(), scaledMs(20000));
        const qint64 program = first.has_value() ? behind->processId() : front->processId();
        QVERIFY(program > 0);
        QSignalSpy lost(behind, &DecoderRun::turnLost);

        if (ahead == QLatin1String("answers")) {
            QTRY_VERIFY_WITH_TIMEOUT(second.has_value(), scaledMs(20000));
            QCOMPARE(first->outcome, Outcome::Decoded);
            QCOMPARE(first->natural, QSize(16, 16));
            QCOMPARE(second->outcome, Outcome::Decoded);
            QCOMPARE(second->natural, QSize(24, 24));
            QVERIFY(!behind->waiting());
            QCOMPARE(lost.count(), 0);
            // The program served both and is kept.
            QVERIFY(DecoderPool::processes().contains(program));
            QVERIFY(!Processes::gone(program));
        } else if (ahead == QLatin1String("behind goes")) {
            delete behind;
            QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), scaledMs(20000));
            QCOMPARE(first->outcome, Outcome::Decoded);
            QTRY_VERIFY(Processes::gone(program));
        } else {
            if (ahead == QLatin1String("goes"))
                delete front;
            QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, scaledMs(120000));
            QCOMPARE(lost.first().first().toByteArray(), behindBytes);
            QVERIFY(!second.has_value());
            if (ahead != QLatin1String("goes"))
                QCOMPARE(first->outcome, Outcome::Stopped);
            QTRY_VERIFY(Processes::gone(program));
        }
    }

    // An ended decoder is killed and let go, not waited for: just after its
    // run went it is still there to be reaped (this thread reaps it once
    // its end is told), and it is reaped soon after.
    void anEndedDecoderIsNotWaitedFor()
    {
        static const QByteArray costly = HostileImages::repeatedScansJpeg(5000, 150000);
        auto* owner = new QObject;
        auto* run = new DecoderRun(ResourceFetcher::decoderProgram(), costly, CardBox, Unlimited,
                                   [](const PanelImage::Decoded&) {}, owner);
        QTRY_VERIFY_WITH_TIMEOUT(run->decoding(), scaledMs(20000));
        const QString process = QStringLiteral("/proc/%1").arg(run->processId());
        delete run;
        QVERIFY(QFile::exists(process));
        QTRY_VERIFY(!QFile::exists(process));
        delete owner;
    }

    // A second of processor time is a second from the decode's start, not
    // rounded up to whole seconds of the program's life: a fresh decoder
    // once got nearly two, and a page of costly images held the images
    // behind it twice as long.
    void processorLimitCountsFromTheDecode()
    {
        static const QByteArray costly = HostileImages::repeatedScansJpeg(5000, 150000);
        const double before = childrenMs();
        // Its own decoder, started for it: all it spends is this decode's.
        std::optional<PanelImage::Decoded> result;
        auto* owner = new QObject;
        new DecoderRun(ResourceFetcher::decoderProgram(), costly, CardBox,
                       {1000, Hour * 1000, ResourceFetcher::DecodeAddressSpace},
                       [&result](const PanelImage::Decoded& decoded) { result = decoded; }, owner);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), scaledMs(120000));
        delete owner;
        QCOMPARE(result->outcome, Outcome::Stopped);
        // Its start and one second; whole seconds gave two at the least.
        const double spent = childrenMs() - before;
        QVERIFY2(spent >= 900 && spent < 1800, qPrintable(QString::number(spent)));
    }

    // A decoder that answers past the box (an image of 10000 by 10000, then
    // without end) is ended once the window holds what the box holds, and
    // the window never holds the rest.
    void anAnswerPastTheBoxIsCut()
    {
        const qint64 resident = Processes::statusKiB(QCoreApplication::applicationPid(), "VmRSS");
        Processes::startOwnPeak();
        const Run run = decodeRun("flood", IconBox, Unlimited, QStringLiteral(STAND_IN_DECODER));
        QCOMPARE(run.decoded.outcome, Outcome::Unreadable);
        QVERIFY(Processes::statusKiB(QCoreApplication::applicationPid(), "VmHWM") - resident < 64 * 1024);
    }

    // Every kind of pixel is decoded within the decoder's bound, at the most
    // the bound lets through: 16 bits a channel, grey and palette are shrunk
    // in their own format before they take 32 bits a pixel; past the bound
    // one is refused.
    void pixelKindsWithinTheBound_data()
    {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<Outcome>("outcome");

        QTest::newRow("16-bit grey") << TestImages::uniformPng(5000, 5000, 16, 0) << Outcome::Decoded;
        QTest::newRow("16-bit grey and alpha") << TestImages::uniformPng(3500, 3500, 16, 4) << Outcome::Decoded;
        QTest::newRow("16-bit colour") << TestImages::uniformPng(3500, 3500, 16, 2) << Outcome::Decoded;
        QTest::newRow("16-bit colour and alpha past the bound") << TestImages::uniformPng(5000, 5000, 16, 6) << Outcome::TooLarge;
        QTest::newRow("8-bit grey") << TestImages::uniformPng(5000, 5000, 8, 0) << Outcome::Decoded;
        QTest::newRow("palette") << TestImages::uniformPng(5000, 5000, 8, 3) << Outcome::Decoded;
        QTest::newRow("colour and alpha") << TestImages::uniformPng(5000, 5000, 8, 6) << Outcome::Decoded;
    }

    void pixelKindsWithinTheBound()
    {
        QFETCH(QByteArray, png);
        QFETCH(Outcome, outcome);

        const qint64 icon = decodeRun(TestImages::uniformPng(16, 16, 8, 2), IconBox, Unlimited).peakKiB;
        const Run run = decodeRun(png, CardBox, Unlimited);
        QCOMPARE(run.decoded.outcome, outcome);
        if (outcome == Outcome::Decoded)
            QCOMPARE(run.decoded.image.size(), QSize(320, 320));
        // What the reader may allocate, and room for the drawn box's copies:
        // a second copy of the whole image in 32 or 64-bit pixels is far
        // past it.
        qint64 boundKiB = qint64(PanelImage::AllocationLimitMiB) * 1024 + 16 * 1024;
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's shadow of every byte allocated.
        boundKiB += boundKiB / 8;
#endif
        qInfo("the decoder's peak: %lld KiB over an icon's %lld KiB", run.peakKiB - icon, icon);
        QVERIFY(icon > 0);
        QVERIFY(run.peakKiB - icon <= boundKiB);
    }

    // A decoder that answers twice, out of turn or after its answer, or
    // names a frame whose size cannot be represented, is ended: no image is
    // shown with another's pixels (the one written behind it goes to
    // another decoder), and the images after it still decode.
    void aDecoderOutOfTurnIsEnded_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("itsOwnShown");

        QTest::newRow("answers twice") << QByteArray("twice") << true;
        QTest::newRow("answers the image behind first") << QByteArray("swap") << false;
        QTest::newRow("says more after its answer") << QByteArray("after") << true;
        QTest::newRow("names 2^31-1 by 2^31-1 pixels") << QByteArray("huge") << false;
    }

    void aDecoderOutOfTurnIsEnded()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, itsOwnShown);

        const StandIn standIn;
        const auto door = std::make_unique<ResourceFetcher>();
        QObject page;
        QHash<int, PanelImage::Decoded> answers;
        // The faulty one first, so that it decodes first with an image
        // written behind it, as is every decoder's first.
        QList<QPair<int, QByteArray>> images{{0, mode + ' ' + colour(0)}};
        for (int i = 1; i < 6; ++i)
            images.append({i, "plain " + colour(i)});
        askInTurn(door.get(), &page, answers, images);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 6, 30000);
        images.clear();
        for (int i = 6; i < 10; ++i)
            images.append({i, "plain " + colour(i)});
        askInTurn(door.get(), &page, answers, images);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 10, 30000);

        for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
            const bool shown = it.value().outcome == Outcome::Decoded;
            if (shown)
                QCOMPARE(QColor(it.value().image.pixel(0, 0)).name().mid(1).toLatin1(), colour(it.key()));
            QVERIFY2(shown == (it.key() > 0 || itsOwnShown), qPrintable(QString::number(it.key())));
        }
        const QList<qint64> faulty = standIn.odd();
        QCOMPARE(faulty.size(), 1);
        QTRY_VERIFY(Processes::gone(faulty.first()));
    }

    // A decoder that ended while idle, before the window heard of it, is not
    // handed the next decode; one that ends as the next decode reaches it,
    // before it took the bytes, costs that decode nothing: it is tried once
    // more in another.
    void aDecoderThatEndedCostsNoDecode_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<bool>("killedWhileIdle");

        QTest::newRow("ended while idle") << QByteArray("plain") << true;
        QTest::newRow("ends at the next request") << QByteArray("leave") << false;
    }

    void aDecoderThatEndedCostsNoDecode()
    {
        QFETCH(QByteArray, first);
        QFETCH(bool, killedWhileIdle);

        const StandIn standIn;
        QObject owner;
        const Run before = decodeRun(first + ' ' + colour(1), IconBox, Unlimited, STAND_IN_DECODER, &owner);
        QCOMPARE(before.decoded.outcome, Outcome::Decoded);
        const QList<qint64> started = standIn.notes().keys();
        QCOMPARE(started.size(), 1);
        if (killedWhileIdle) {
            QCOMPARE(::kill(pid_t(started.first()), SIGKILL), 0);
            // Its end waited for here, no event handled meanwhile: the
            // window has not heard of it.
            for (int i = 0; i < scaledMs(20000) && !Processes::gone(started.first()); ++i)
                QThread::msleep(1);
            QVERIFY(Processes::gone(started.first()));
        }
        const Run after = decodeRun("plain " + colour(2), IconBox, Unlimited, STAND_IN_DECODER, &owner);
        QCOMPARE(after.decoded.outcome, Outcome::Decoded);
        QCOMPARE(QColor(after.decoded.image.pixel(0, 0)).name().mid(1).toLatin1(), colour(2));
    }

    // A decoder ended while it is still starting (before it read its first
    // request) costs its image nothing: the image is tried in another and
    // decoded, the ended one is reaped, nothing warns; and the decode that
    // made them start is charged their starts.
    void aDecoderEndedWhileStarting()
    {
        const StandIn standIn;
        qputenv("STAND_IN_START_MS", "400");
        const auto startsAsUsual = qScopeGuard([] { qunsetenv("STAND_IN_START_MS"); });
        QObject owner;
        std::optional<PanelImage::Decoded> result;
        DecoderRun run(QStringLiteral(STAND_IN_DECODER), "plain " + colour(3), IconBox, Unlimited,
                       [&result](const PanelImage::Decoded& decoded) { result = decoded; }, &owner);
        QTRY_VERIFY(run.processId() > 0);
        const qint64 first = run.processId();
        QCOMPARE(::kill(pid_t(first), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
        QCOMPARE(result->outcome, Outcome::Decoded);
        QCOMPARE(QColor(result->image.pixel(0, 0)).name().mid(1).toLatin1(), colour(3));
        QTRY_VERIFY(Processes::gone(first));
        // The start of the one that decoded, as it told it, at the least.
        QVERIFY2(run.startMicroseconds() >= 400000, qPrintable(QString::number(run.startMicroseconds())));
        QVERIFY(run.cpuChargedMicroseconds() >= run.startMicroseconds());
    }

    // A decoder killed while it is still starting, started ahead and idle,
    // is let go by the pool: no longer counted among the decoders, reaped,
    // its process object gone, never handed a decode (the next one is
    // decoded by another), nothing warns.
    void aDecoderKilledWhileStartingIsLetGo()
    {
        const StandIn standIn;
        qputenv("STAND_IN_START_MS", "2000");
        const auto startsAsUsual = qScopeGuard([] { qunsetenv("STAND_IN_START_MS"); });
        QObject owner;
        const QList<qint64> others = DecoderPool::processes();
        DecoderRun::startAhead(QStringLiteral(STAND_IN_DECODER), &owner, 1, 0);
        QList<qint64> started = DecoderPool::processes();
        for (qint64 process : others)
            started.removeOne(process);
        QCOMPARE(started.size(), 1);
        QCOMPARE(owner.findChildren<QProcess*>().size(), 1);
        QCOMPARE(::kill(pid_t(started.first()), SIGKILL), 0);
        QTRY_VERIFY(!DecoderPool::processes().contains(started.first()));
        QTRY_VERIFY(Processes::gone(started.first()));
        QTRY_VERIFY(owner.findChildren<QProcess*>().isEmpty());
        qunsetenv("STAND_IN_START_MS");
        const Run run = decodeRun("plain " + colour(5), IconBox, Unlimited, STAND_IN_DECODER, &owner);
        QCOMPARE(run.decoded.outcome, Outcome::Decoded);
        QCOMPARE(QColor(run.decoded.image.pixel(0, 0)).name().mid(1).toLatin1(), colour(5));
    }

    // The decoder tells its processor time in all, its start included, once
    // it has a decode's bytes (so that a decode stopped at its limit, which
    // never answers, is charged the start it made) and with its answer: a
    // start is charged only where it is told.
    void theDecoderTellsItsProcessorTime()
    {
        QProcess decoder;
        decoder.start(ResourceFetcher::decoderProgram(), {QStringLiteral("--serve")});
        QVERIFY(decoder.waitForStarted());
        const QByteArray bytes = TestImages::uniformPng(16, 16, 8, 2);
        DecoderService::Request request;
        request.width = IconBox.width();
        request.height = IconBox.height();
        request.cpuMs = 1000;
        request.number = 7;
        request.length = bytes.size();
        decoder.write(reinterpret_cast<const char*>(&request), sizeof request);
        decoder.write(bytes);
        const auto read = [&decoder](qint64 length) {
            QByteArray word;
            while (word.size() < length && (decoder.bytesAvailable() > 0 || decoder.waitForReadyRead(scaledMs(20000))))
                word += decoder.read(length - word.size());
            return word;
        };
        DecoderService::Taken taken;
        const QByteArray takenWord = read(sizeof taken);
        QCOMPARE(takenWord.size(), qsizetype(sizeof taken));
        std::memcpy(&taken, takenWord.constData(), sizeof taken);
        QVERIFY(DecoderService::names(taken, 7));
        DecoderService::Answer answer;
        const QByteArray answerWord = read(sizeof answer);
        QCOMPARE(answerWord.size(), qsizetype(sizeof answer));
        std::memcpy(&answer, answerWord.constData(), sizeof answer);
        QVERIFY(DecoderService::names(answer, 7));
        // Its start, readied on images of its own, takes milliseconds.
        QVERIFY2(taken.processMs > 0, qPrintable(QString::number(taken.processMs)));
        QVERIFY(answer.processMs >= taken.processMs);
        decoder.closeWriteChannel();
        QVERIFY(decoder.waitForFinished(scaledMs(20000)));
    }

    // Only what an image's bytes ended is remembered and answered so again
    // without a decode: stopped past its processor time or its memory, or
    // unreadable to the decoder's readers. One stopped by its time in all
    // (a decoder held back by a busy or suspended machine) is decoded again
    // when asked again, and shown. The door digests a body only to remember
    // it, or to look it up once something of its address and box is.
    void onlyWhatItsBytesEndedIsRemembered_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("timeMs");
        QTest::addColumn<bool>("remembered");

        QTest::newRow("past its processor time") << QByteArray("burn 5000 ") << Outcome::Stopped << Hour * 1000 << true;
        QTest::newRow("past its memory") << QByteArray("abort ") << Outcome::Stopped << Hour * 1000 << true;
        QTest::newRow("unreadable") << QByteArray("broken ") << Outcome::Unreadable << Hour * 1000 << true;
        QTest::newRow("past its time in all") << QByteArray("sleep 1500 ") << Outcome::Stopped << 300 << false;
    }

    void onlyWhatItsBytesEndedIsRemembered()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Outcome, outcome);
        QFETCH(int, timeMs);
        QFETCH(bool, remembered);

        const StandIn standIn;
        const auto door = std::make_unique<ResourceFetcher>();
        door->setDecodeLimits(1, timeMs);
        const QString address = serving(bytes + colour(7));
        const auto ask = [&] {
            QObject page;
            std::optional<PanelImage::Decoded> result;
            door->image(QUrl(address), CardBox, false, &page,
                        [&result](const PanelImage::Decoded& decoded) { result = decoded; });
            if (!QTest::qWaitFor([&] { return result.has_value() && door->idle(); }, 60000))
                qFatal("no answer from the door");
            return *result;
        };
        const qint64 decodes = ResourceFetcher::decodesFinished();
        QCOMPARE(ask().outcome, outcome);
        QCOMPARE(ResourceFetcher::decodesFinished(), decodes + 1);
        QCOMPARE(door->remembered(), remembered ? 1 : 0);
        QCOMPARE(door->digestsTaken(), remembered ? 1 : 0);

        // Asked again, with time enough.
        door->setDecodeLimits(1, Hour * 1000);
        const PanelImage::Decoded again = ask();
        QCOMPARE(ResourceFetcher::decodesFinished(), decodes + (remembered ? 1 : 2));
        QCOMPARE(door->digestsTaken(), remembered ? 2 : 0);
        if (remembered) {
            QCOMPARE(again.outcome, outcome);
        } else {
            QCOMPARE(again.outcome, Outcome::Decoded);
            QCOMPARE(QColor(again.image.pixel(0, 0)).name().mid(1).toLatin1(), colour(7));
        }
    }

    // A page's images cost its budget once, the decoders' starts its
    // decodes made included, judged by the decoders' processor time counted
    // apart (children reaped and alive): at the first opening a body costs
    // about the budget and its images past it are not decoded (the image
    // after them neither), none held to a short limit; at its second
    // opening in the session what was stopped or left is not decoded again,
    // and what decoded at a cost is not decoded again either. A body of
    // images the decoder cannot read makes a decoder start for each, and
    // stops at what starts may take.
    void aPageCostsItsBudgetOnce_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<int>("startMs");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("firstBoundMs");
        QTest::addColumn<int>("againBoundMs");

        // Twice the limit of one decode, as the app's.
        constexpr int Budget = 2000;
        constexpr int Over = ResourceFetcher::DecodeLimit * ResourceFetcher::LeastDecodeCpuMs;
        // What a decoder's start and its stop take besides, at the most.
        constexpr int Slack = 500;
        QTest::newRow("costly images") << QByteArray("burn 900") << 0 << 10 << Budget + Over + Slack << 250;
        QTest::newRow("costly images, costly starts")
            << QByteArray("burn 900") << 200 << 10 << Budget + Over + ResourceFetcher::DecodeLimit * 200 + Slack << 250;
        constexpr int Starts = ResourceFetcher::StartBudgetMs + ResourceFetcher::DecodeLimit * 150 + Slack;
        QTest::newRow("unreadable images") << QByteArray("broken") << 150 << 30 << Starts << Starts;
    }

    void aPageCostsItsBudgetOnce()
    {
        QFETCH(QByteArray, mode);
        QFETCH(int, startMs);
        QFETCH(int, count);
        QFETCH(int, firstBoundMs);
        QFETCH(int, againBoundMs);

        const StandIn standIn;
        qputenv("STAND_IN_START_MS", QByteArray::number(startMs));
        const auto startsAsUsual = qScopeGuard([] { qunsetenv("STAND_IN_START_MS"); });
        const auto door = std::make_unique<ResourceFetcher>();
        door->setDecodeLimits(1, scaledMs(ResourceFetcher::DecodeTimeLimitMs));
        door->setPageBudget(2000);
        QList<QPair<int, QString>> addresses;
        for (int i = 0; i < count; ++i)
            addresses.append({i, serving(mode + ' ' + colour(i))});
        addresses.append({count, serving("plain " + colour(count))});
        for (const char* opening : {"first", "again"}) {
            const double before = Processes::childrenCpuMs();
            const bool first = qstrcmp(opening, "first") == 0;
            QObject page;
            QHash<int, PanelImage::Decoded> answers;
            if (first) {
                askInTurn(door.get(), &page, answers, addresses, CardBox);
            } else {
                // None waits for a decode now.
                for (const auto& [index, address] : std::as_const(addresses))
                    door->image(QUrl(address), CardBox, false, &page,
                                [&answers, index](const PanelImage::Decoded& decoded) { answers.insert(index, decoded); });
            }
            QTRY_COMPARE_WITH_TIMEOUT(answers.size(), count + 1, 60000);
            QTRY_VERIFY_WITH_TIMEOUT(door->idle(), 20000);
            const double spent = Processes::childrenCpuMs() - before;
            const int bound = first ? firstBoundMs : againBoundMs;
            qInfo("%s opening: the decoders took %.0f ms, bound %d ms; %d withheld, starts %lld ms", opening, spent,
                  bound, door->decodesWithheld(&page), door->startsMs(&page));
            QVERIFY(spent < bound);
            // The image after them is not decoded: the page has spent what
            // it may.
            QCOMPARE(answers.value(count).outcome, Outcome::Stopped);
            if (first) {
                QVERIFY(door->decodesWithheld(&page) > 0);
                QVERIFY(!door->decodeLimits(&page, CardBox).has_value());
            }
        }
        // No decode was held to less than the least.
        for (const int limit : standIn.limits())
            QVERIFY2(limit >= ResourceFetcher::LeastDecodeCpuMs, qPrintable(QString::number(limit)));
    }

    // The checkout sheet's payment icons share one page per showing (the
    // view the sheet names, "checkout.<n>"): sixteen costly icons held each
    // to an icon's limit spend one showing's budget, the ordinary icon asked
    // after them there is not decoded; asked again in that showing none is
    // decoded. In the next showing the costly ones are answered without a
    // decode and the ordinary icons beside them are decoded, as are those of
    // a new list in the showing after (a sign-out between). Each decoder's
    // start (0.15 s here) is charged as it told it once it had the bytes,
    // though the costly icons end their decoders before they answer.
    // Judged by the decoders' processor time counted apart, and the decodes
    // that ran.
    void aSheetsIconsShareAPageEachShowing()
    {
        const StandIn standIn;
        constexpr int StartMs = 150;
        qputenv("STAND_IN_START_MS", QByteArray::number(StartMs));
        const auto startsAsUsual = qScopeGuard([] { qunsetenv("STAND_IN_START_MS"); });
        ResourceFetcher* door = ResourceFetcher::getInstance();
        constexpr int Icons = 16;
        constexpr int Budget = 2000;
        door->setPageBudget(Budget);
        QStringList costly;
        for (int i = 0; i < Icons; ++i)
            costly.append(serving("burn 900 " + colour(i)));
        PanelImageProvider provider;
        // Each address asked in that showing; the answers by address.
        const auto show = [&](int showing, const QStringList& addresses) {
            QHash<QString, QImage> answers;
            for (const QString& address : addresses) {
                const QString id = QStringLiteral("checkout.%1/").arg(showing)
                                   + QString::fromLatin1(QUrl::toPercentEncoding(address));
                QQuickImageResponse* response = provider.requestImageResponse(id, IconBox);
                connect(response, &QQuickImageResponse::finished, response, [&answers, address, response] {
                    std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
                    answers.insert(address, texture ? texture->image() : QImage());
                    response->deleteLater();
                });
            }
            if (!QTest::qWaitFor([&] { return answers.size() == addresses.size(); }, 60000))
                qFatal("the sheet's icons were not all answered");
            return answers;
        };
        const auto shown = [](const QHash<QString, QImage>& answers, const QString& address, int index) {
            const QImage image = answers.value(address);
            return !image.isNull() && QColor(image.pixel(0, 0)).name().mid(1).toLatin1() == colour(index);
        };

        const double before = Processes::childrenCpuMs();
        const qint64 decodes = ResourceFetcher::decodesFinished();
        const QString late = serving("plain " + colour(Icons));
        show(1, costly);
        QVERIFY(!shown(show(1, {late}), late, Icons));
        QTRY_VERIFY_WITH_TIMEOUT(door->idle(), 20000);
        const double spent = Processes::childrenCpuMs() - before;
        const int bound = Budget + ResourceFetcher::DecodeLimit * (ResourceFetcher::LeastDecodeCpuMs + StartMs) + 250;
        qInfo("the first showing: the decoders took %.0f ms, bound %d ms", spent, bound);
        QVERIFY(spent < bound);
        const QObject* first = door->viewPage(QStringLiteral("checkout.1"));
        QVERIFY(door->decodesStopped(first) > 0);
        QVERIFY(door->decodesWithheld(first) > 0);
        // Each decoder that took an icon told its start, charged though it
        // never answered.
        const qsizetype started = standIn.notes().size();
        QVERIFY(started > 0);
        QVERIFY2(door->startsMs(first) >= StartMs * started,
                 qPrintable(QStringLiteral("%1 ms for %2").arg(door->startsMs(first)).arg(started)));
        const qint64 firstDecodes = ResourceFetcher::decodesFinished();
        QCOMPARE(firstDecodes - decodes, door->decodesStopped(first));
        show(1, costly);
        QTRY_VERIFY(door->idle());
        QCOMPARE(ResourceFetcher::decodesFinished(), firstDecodes);

        QStringList ordinary;
        for (int i = 0; i < 2; ++i)
            ordinary.append(serving("plain " + colour(Icons + 1 + i)));
        const QHash<QString, QImage> next = show(2, costly + ordinary);
        for (int i = 0; i < 2; ++i)
            QVERIFY(shown(next, ordinary.at(i), Icons + 1 + i));
        QTRY_VERIFY(door->idle());
        QCOMPARE(ResourceFetcher::decodesFinished(), firstDecodes + 2);

        QStringList newList;
        for (int i = 0; i < 3; ++i)
            newList.append(serving("plain " + colour(Icons + 3 + i)));
        const QHash<QString, QImage> afterSignOut = show(3, newList);
        for (int i = 0; i < 3; ++i)
            QVERIFY(shown(afterSignOut, newList.at(i), Icons + 3 + i));

        const QList<int> limits = standIn.limits();
        QVERIFY(!limits.isEmpty());
        for (const int limit : limits)
            QVERIFY2(limit <= ResourceFetcher::LeastDecodeCpuMs, qPrintable(QString::number(limit)));
        // The pages of showings long past are let go.
        const QPointer<QObject> firstPage(door->viewPage(QStringLiteral("checkout.1")));
        for (int showing = 4; showing < 4 + ResourceFetcher::ViewPageLimit; ++showing)
            door->viewPage(QStringLiteral("checkout.%1").arg(showing));
        QVERIFY(firstPage.isNull());
    }

    // Ordinary images never come near a page's budget (twice the limit, as
    // the app's; more in a slower build, whose decoders' own starts take
    // more), the decoders' starts counted (0.15 s each here and what the
    // program's start takes, charged once a decoder, not at each of its
    // decodes): each of a body's decodes
    // is held to the full limit (one written behind another of the page to
    // what that one left of it, which an ordinary decode hardly touches),
    // none is stopped or left, and the page keeps the full limit. Nothing
    // is remembered, so no body is digested.
    void ordinaryPagesKeepTheFullLimits()
    {
        const StandIn standIn;
        constexpr int StartMs = 150;
        qputenv("STAND_IN_START_MS", QByteArray::number(StartMs));
        const auto startsAsUsual = qScopeGuard([] { qunsetenv("STAND_IN_START_MS"); });
        const auto door = std::make_unique<ResourceFetcher>();
        door->setDecodeLimits(1, scaledMs(ResourceFetcher::DecodeTimeLimitMs));
        door->setPageBudget(scaledMs(2000));
        QObject page;
        QHash<int, PanelImage::Decoded> answers;
        QList<QPair<int, QByteArray>> images;
        for (int i = 0; i < 24; ++i)
            images.append({i, "plain " + colour(i)});
        askInTurn(door.get(), &page, answers, images, CardBox);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 24, 30000);
        for (const PanelImage::Decoded& decoded : std::as_const(answers))
            QCOMPARE(decoded.outcome, Outcome::Decoded);
        QCOMPARE(door->decodesStopped(&page), 0);
        QCOMPARE(door->decodesWithheld(&page), 0);
        QCOMPARE(door->decodeLimits(&page, CardBox)->cpuMs, 1000);
        QVERIFY(door->startsMs(&page) >= StartMs * standIn.notes().size());
        QCOMPARE(door->digestsTaken(), 0);
        const QList<int> limits = standIn.limits();
        QCOMPARE(limits.size(), 24);
        // A few milliseconds at most for the decode ahead, on a busy machine
        // or under the sanitizers; never a short limit.
        for (const int limit : limits)
            QVERIFY2(limit > 900 && limit <= 1000, qPrintable(QString::number(limit)));
    }

    // The bytes the window holds for a page stay within the door's bound,
    // counted apart from the door (what the stand-in served less what was
    // decoded): both decoders busy, large images waiting, small ones after
    // them; all come once the decoders are free.
    void heldBytesCountedApartStayBounded()
    {
        const auto door = std::make_unique<ResourceFetcher>();
        door->setDecodeLimits(Hour, Hour * 1000);
        constexpr qint64 Large = 3 * 1024 * 1024;
        constexpr int Larges = 16;
        constexpr int Smalls = 8;
        const QByteArray costly = HostileImages::repeatedScansJpeg(5000, 150000);
        const QByteArray large = paddedJpeg(Large);
        const QByteArray small = TestImages::uniformPng(16, 16, 8, 2);
        qint64 served = 0;
        qint64 decoded = 0;
        QHash<QString, qint64> sizes;
        const auto serve = [&](const QByteArray& bytes) {
            const QString address = serving(bytes);
            sizes.insert(address, bytes.size());
            return address;
        };
        m_onServed = [&sizes, &served, this](const QString& path) { served += sizes.value(url(path)); };
        const auto stopCounting = qScopeGuard([this] { m_onServed = {}; });

        auto* busy = new QObject;
        for (int i = 0; i < ResourceFetcher::DecodeLimit; ++i)
            door->image(QUrl(serve(costly)), CardBox, false, busy, [](const PanelImage::Decoded&) {});
        QTRY_VERIFY_WITH_TIMEOUT(door->findChildren<DecoderRun*>().size() == ResourceFetcher::DecodeLimit
                                     && std::ranges::all_of(door->findChildren<DecoderRun*>(),
                                                            [](const DecoderRun* run) { return run->decoding(); }),
                                 30000);
        QObject page;
        int answered = 0;
        for (int i = 0; i < Larges + Smalls; ++i) {
            const QString address = serve(i < Larges ? large : small);
            door->image(QUrl(address), CardBox, false, &page, [&, address](const PanelImage::Decoded& result) {
                ++answered;
                decoded += result.outcome == Outcome::Decoded ? sizes.value(address) : 0;
            });
        }
        // Settled: the transfers that could start have ended.
        QTRY_VERIFY_WITH_TIMEOUT(door->transfersRunning() == 0 && served > 2 * costly.size(), 30000);
        const qint64 held = served - decoded;
        const qint64 bound = ResourceFetcher::WaitingByteLimit + ResourceFetcher::TransferLimit * Large
                             + ResourceFetcher::DecodeLimit * costly.size();
        qInfo("held %lld bytes, bound %lld", held, bound);
        QVERIFY(held <= bound);
        QVERIFY(served < 2 * costly.size() + Larges * Large);

        delete busy;
        QTRY_COMPARE_WITH_TIMEOUT(answered, Larges + Smalls, 60000);
        QCOMPARE(decoded, served - 2 * costly.size());
    }
};

NUVREL_TEST_MAIN(TestPanelImages)
#include "tst_panelImages.moc"
