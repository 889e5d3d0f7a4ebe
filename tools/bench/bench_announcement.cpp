// Opening the announcement dialog on bodies of every size and shape the
// panel may send, and on bodies that ask to draw at absurd sizes: the window
// as the program loads it, in a fresh home on a virtual display of its own
// (tests/isolate.sh), on the scene graph the program would pick, its images
// from the panel stand-in. Per body: the longest stretch from the opening to
// the first frame drawn after it (after its image is shown, for a body with
// one) in which the GUI thread did not get back to its event loop (the
// window neither draws nor takes input), the body being shaped off that
// thread meanwhile; medians of the rounds, and the time until the body
// shows. Target: no stretch over 50 ms. Last, the process's peak memory.
//   bench_announcement [--rounds N] [--only TEXT] [--quit]
//   bench_announcement --images [--rounds N] [--only TEXT] [--ratio R]
// --only: the bodies whose name holds TEXT; --quit: after the rounds, quits
// while the costly images decode (else the 32 PNGs) and prints how long the
// quitting took.
// --images: bodies of ordinary images (1, 10 and 32 icons and photo-like
// JPEGs) and of costly ones (31 JPEGs of 8 MiB, 24 KB on the wire; 31
// images as tall as the card), each then a photo: per body, the time until
// all are shown, the processor time of the window and its decoders
// (RUSAGE_SELF and RUSAGE_CHILDREN), the layouts of the dialog's text (each
// new text set), and the peak memory of the window and its decoders (their
// proportional set sizes summed every 2 ms) and of the window alone (VmHWM, reset
// per body); beside the same bytes decoded in this process
// (PanelImage::decode, two at a time as the door runs its decoders) as the
// baseline; with --only, the bodies whose name starts with TEXT (one
// process per body keeps one body's memory from the next's). --ratio: the
// screen's device pixel ratio (QT_SCALE_FACTOR).
// Needs xvfb-run (Debian package xvfb).

#include "backend/announcementBodyView.h"
#include "benchKit.h"
#include "hostileImages.h"
#include "network/panelImage.h"
#include "network/resourceFetcher.h"
#include "testImages.h"
#include "windowBench.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace {

constexpr int DefaultRounds = 5;
constexpr int TimeoutMs = 60000;

struct Body
{
    const char* name;
    QString content;
    // Shown once so many images have come.
    int images = 0;
};

// What the stand-in serves as an image, as large as it says.
QByteArray svgImage(int width, int height)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                          "<rect width=\"%1\" height=\"%2\" fill=\"#3a7\"/></svg>")
        .arg(width)
        .arg(height)
        .toUtf8();
}

// A raster of one colour.
QByteArray largePng()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    image.fill(QColor(60, 120, 200));
    return TestImages::png(image);
}


// Twenty PNGs of 5000 by 5000 inside one SVG: refused, never decoded.
QByteArray embeddingSvg()
{
    QImage inner(5000, 5000, QImage::Format_RGB32);
    inner.fill(Qt::white);
    const QByteArray data = "data:image/png;base64," + TestImages::png(inner).toBase64();
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"300\">";
    for (int i = 0; i < 20; ++i)
        svg += "<image width=\"5000\" height=\"5000\" href=\"" + data + "\"/>";
    return svg + "</svg>";
}

QString repeated(const QString& piece, int times)
{
    QString text;
    text.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

std::vector<Body> bodies(const QString& panel)
{
    const QString cells = QStringLiteral("<tr><td>Tokyo 01</td><td>Japan</td><td>1 Gbit/s</td><td>online</td></tr>");
    const QString paragraph =
        QStringLiteral("<p>Service notes with <b>bold</b> words and a <a href=\"https://nuvrel.com\">link</a>.</p>");
    const auto styled = [](const char* style) {
        return QStringLiteral("<p style='%1'>Service notes with a few words.</p>").arg(QLatin1String(style));
    };
    const auto cell = [](const char* attributes) {
        return QStringLiteral("<table %1><tr><td %1>cell</td><td>next</td></tr></table>").arg(QLatin1String(attributes));
    };
    const QString smallImage = panel + QStringLiteral("/img/small.svg");
    const QString hugeImage = panel + QStringLiteral("/img/huge.svg");
    QString hugeImages;
    for (int i = 0; i < 32; ++i)
        hugeImages += QStringLiteral("<img src=\"%1?%2\">").arg(hugeImage).arg(i);
    hugeImages += QStringLiteral("<table background=\"%1\"><tr><td>x</td></tr></table>").arg(hugeImage);
    const QString photo = panel + QStringLiteral("/img/photo.svg");
    QString largePngs;
    for (int i = 0; i < 32; ++i)
        largePngs += QStringLiteral("<img src=\"%1/img/large.png?%2\">").arg(panel).arg(i);
    QString sizes;
    for (int i = 0; i < 800; ++i)
        sizes += QStringLiteral("<span style='font-size:%1px;font-weight:%2'>w </span>").arg(1 + i % 48).arg(100 * (1 + i / 48 % 9));
    QString families;
    for (int i = 0; i < 800; ++i)
        families += QStringLiteral("<span style='font-family:family%1'>w </span>").arg(i);
    return {
        {"short notice", paragraph},
        {"12 KB of paragraphs", repeated(paragraph, 136)},
        {"16 KB of paragraphs", repeated(paragraph, 160)},
        {"table of 32 cells", QStringLiteral("<table>") + repeated(cells, 8) + QStringLiteral("</table>")},
        {"table of 48 cells", QStringLiteral("<table>") + repeated(cells, 12) + QStringLiteral("</table>")},
        {"800 elements", repeated(QStringLiteral("<span>w </span>"), 800)},
        {"580 KB table", QStringLiteral("<table>") + repeated(cells, 8000) + QStringLiteral("</table>")},
        {"1 MB of text", repeated(QStringLiteral("All nodes are being upgraded tonight. "), 28000)},
        {"3000 nested divs in 33 KB", repeated(QStringLiteral("<div>x"), 3000) + repeated(QStringLiteral("</div>"), 3000)},
        {"12 nested tables", repeated(QStringLiteral("<table><tr><td>y"), 12) + repeated(QStringLiteral("</td></tr></table>"), 12)},
        {"1300 unclosed tags in 16 KB", repeated(QStringLiteral("Read this <a"), 1300)},
        {"1 MB of spaces", repeated(QStringLiteral(" "), 1 << 20) + QStringLiteral("x")},
        {"32 nested lists", repeated(QStringLiteral("<ul><li>z"), 32) + repeated(QStringLiteral("</ul>"), 32)},
        {"16 KB word", repeated(QStringLiteral("w"), 16000)},
        {"1 MB of character references", repeated(QStringLiteral("&#20320;&#x597d;"), 65536)},
        {"1 MB word", repeated(QStringLiteral("w"), 1 << 20)},
        {"12 KB word", repeated(QStringLiteral("w"), 12000)},
        {"pre block of 12 KB", QStringLiteral("<pre>") + repeated(QStringLiteral("w"), 12000) + QStringLiteral("</pre>")},
        {"800 paragraphs", repeated(QStringLiteral("<p>w</p>"), 800)},
        {"800 rules", repeated(QStringLiteral("<hr>"), 800)},
        {"800 fonts: sizes by weights", sizes},
        {"800 font families", families},
        // What a body asks to draw, at absurd sizes.
        {"font 3e4pt (the crash body)", QStringLiteral("<p style='font:3e4pt serif'>W</p>")},
        {"font 2e4pt", QStringLiteral("<p style='font:2e4pt serif'>W</p>")},
        {"border 1e5px, spacing 1e4px", styled("border:1e5px solid red; letter-spacing:1e4px; margin-left:1e5px")},
        {"2900 selectors, 700 elements", QStringLiteral("<style>") + repeated(QStringLiteral("b,"), 2900)
                                             + QStringLiteral("i { color: red }</style>") + repeated(QStringLiteral("<b>w</b>"), 700)},
        {"150 universal rules, 30 deep", QStringLiteral("<style>")
                                             + repeated(repeated(QStringLiteral("* "), 30) + QStringLiteral("{ color: red }\n"), 150)
                                             + QStringLiteral("</style>") + repeated(QStringLiteral("<div>"), 30)
                                             + QStringLiteral("x") + repeated(QStringLiteral("</div>"), 30)},
        {"12000 spaces in a tag", QStringLiteral("<p") + QString(12000, u' ') + QStringLiteral(">x</p>")},
        {"12000 spaces in a style value", QStringLiteral("<p style='color:") + QString(12000, u' ') + QStringLiteral("red'>x</p>")},
        {"10000 marks on a letter", QStringLiteral("a") + QString(10000, QChar(0x0301))},
        {"1 MiB of marks", QStringLiteral("a") + QString(1 << 20, QChar(0x0301))},
        {"list prefix of 190, em margins", QStringLiteral("<ol style='-qt-list-number-prefix:\"%1\"'><li>x</li></ol>"
                                                          "<p style='margin-left:100em'>em</p>").arg(QString(190, u'A'))},
        {"32 images of 4000 by 4000", hugeImages, 32},
        {"font-size 20000px", QStringLiteral("<p style='font-size:20000px'>W</p>")},
        {"font-size 5000px", QStringLiteral("<p style='font-size:5000px'>W</p>")},
        {"font-size 5000pt", styled("font-size:5000pt")},
        {"font 20000px/20000px", styled("font:bold 20000px/20000px serif")},
        {"heading 20000px", QStringLiteral("<h1 style='font-size:20000px'>W</h1>")},
        {"style sheet 20000px", QStringLiteral("<style>p { font-size: 20000px }</style>") + paragraph},
        {"line-height 100000px", styled("line-height:100000px")},
        {"letter-spacing 100000px", styled("letter-spacing:100000px")},
        {"letter-spacing -100000px", styled("letter-spacing:-100000px")},
        {"word-spacing 100000px", styled("word-spacing:100000px")},
        {"margin 100000px", styled("margin:100000px")},
        {"margin-left 100000px", styled("margin-left:100000px")},
        {"text-indent 100000px", styled("text-indent:100000px")},
        {"-qt-block-indent 100000", styled("-qt-block-indent:100000")},
        {"padding 100000px", cell("style='padding:100000px'")},
        {"border-width 100000px", cell("style='border:100000px solid red'")},
        {"colspan 50000", QStringLiteral("<table><tr><td colspan=50000>x</td></tr></table>")},
        {"rowspan 50000", QStringLiteral("<table><tr><td rowspan=50000>x</td></tr></table>")},
        {"48 cells and 700 bare rows",
         QStringLiteral("<table>") + repeated(cells, 12) + repeated(QStringLiteral("<tr>"), 700) + QStringLiteral("</table>")},
        {"table 100000 wide and high", cell("width=100000 height=100000")},
        {"cell 100000 wide and high", QStringLiteral("<table><tr><td width=100000 height=100000>x</td></tr></table>")},
        {"cellpadding 100000", cell("cellpadding=100000")},
        {"cellspacing 100000", cell("cellspacing=100000")},
        {"table border 100000", cell("border=100000")},
        {"hr 100000 wide", QStringLiteral("<hr width=100000>")},
        {"image 100000 by 100000", QStringLiteral("<img width=100000 height=100000 src=\"%1\">").arg(smallImage), 1},
        {"image 4000 by 3000", QStringLiteral("<p>Look:</p><img width=4000 height=3000 src=\"%1\">").arg(smallImage), 1},
        {"photo of 1200 by 900", QStringLiteral("<img src=\"%1\">").arg(photo), 1},
        // Rasters and what the image door refuses.
        {"32 PNGs of 4000 by 3000", largePngs, 32},
        {"1-bit palette PNG of 2000", QStringLiteral("<img src=\"%1/img/bitmap.png\">").arg(panel), 1},
        {"SVG of 20 embedded images", QStringLiteral("<p>x</p><img src=\"%1/img/embedded.svg\">").arg(panel)},
        // Images whose cost is not their size, then a photo: it still shows.
        {"costly images, then a photo",
         QStringLiteral("<img src=\"%1/img/scans.jpg?1\"><img src=\"%1/img/scans.jpg?2\"><img src=\"%1/img/entry.ico\">"
                        "<img src=\"%1/img/screen.gif\"><img src=\"%1/img/fan-out.svg\"><img src=\"%1/img/nesting.svg\">"
                        "<p>after</p><img src=\"%1/img/large.png?after\">")
             .arg(panel),
         1},
        // What a sheet costs over nesting: past the budget, plain.
        {"8 step selector, 790 spans", QStringLiteral("<style>q * * * * * * span { color: red }</style>")
                                           + repeated(QStringLiteral("<span>x"), 790) + repeated(QStringLiteral("</span>"), 790)},
    };
}

// The window started on the stand-in, past its start-up overlay, with the
// announcement dialog made before the rounds, as the window makes it when
// first needed: the rounds time the opening alone. Null when it failed.
QQuickWindow* dialogReady(WindowBench& bench, const std::function<void(DevPanel&)>& serveImages)
{
    if (!bench.start("bench_announcement", serveImages))
        return nullptr;
    QQuickWindow* window = bench.window();
    if (!BenchKit::waitUntil([window] { return window->property("startupLoadingDelayElapsed").toBool(); }, TimeoutMs)) {
        std::fprintf(stderr, "bench_announcement: the window stayed behind its start-up overlay\n");
        return nullptr;
    }
    QMetaObject::invokeMethod(window, "windowLayer", Q_ARG(QVariant, QStringLiteral("announcementDialog")));
    return window;
}

// A photo-like JPEG of about 190 KB: soft shapes, grain.
QByteArray photoJpeg()
{
    QImage image(1200, 900, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random.bounded(20));
            line[x] = qRgb(std::clamp(int(120 + 90 * std::sin(x / 97.0) + grain), 0, 255),
                           std::clamp(int(110 + 80 * std::cos(y / 61.0 + x / 240.0) + grain), 0, 255),
                           std::clamp(int(90 + 60 * std::sin((x + y) / 150.0) + grain), 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 75);
    return bytes;
}

// An icon of 64 by 64.
QByteArray iconPng()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 8; y < 56; ++y)
        for (int x = 8; x < 56; ++x)
            image.setPixel(x, y, qRgba(40 + 3 * x, 90 + 2 * y, 200, 255));
    return TestImages::png(image);
}

// Costly to decode and near the byte cap, compressed on the wire.
QByteArray costlyJpeg()
{
    QByteArray bytes = HostileImages::repeatedScansJpeg(5000, 20000);
    const qsizetype length = ResourceFetcher::ByteLimit - 1024;
    if (bytes.size() < length)
        bytes += QByteArray(length - bytes.size(), '\0');
    return bytes.left(length);
}

// Processor time of this process and of its children reaped so far, in ms.
double processorMs()
{
    double ms = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        ms += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
              + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    }
    return ms;
}

// The proportional set size of a process (its own pages, and its share of
// those it shares, the libraries every decoder maps), in bytes; 0 when it is
// gone.
qint64 proportionalBytes(const QString& pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// The memory of this process and its children (the decoders), summed every
// 2 ms as proportional set sizes (a library mapped by all counted once),
// its highest while it runs.
class MemorySampler
{
public:
    MemorySampler()
        : m_thread([this] {
              const QString self = QString::number(getpid());
              while (!m_stop.load()) {
                  qint64 sum = proportionalBytes(self);
                  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                      QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
                      if (!children.open(QIODevice::ReadOnly))
                          continue;
                      for (const QByteArray& child : children.readAll().split(' '))
                          if (!child.trimmed().isEmpty())
                              sum += proportionalBytes(QString::fromLatin1(child.trimmed()));
                  }
                  m_peak.store(std::max(m_peak.load(), sum));
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    ~MemorySampler()
    {
        m_stop.store(true);
        m_thread.join();
    }
    double peakMiB() const { return m_peak.load() / 1048576.0; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_peak{0};
    std::thread m_thread;
};

// The window's own peak from here on (VmHWM set back to what it holds now).
void resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

struct ImageBody
{
    QString name;
    QString content;
    // The images that must show; with an image after them, that image and
    // every answer of the door.
    int shown = 0;
    QString after;
    // What the baseline decodes in this process: the body's bytes, each once
    // per image; empty for the costly bodies.
    std::vector<QByteArray> bytes;
};

struct ImageFigures
{
    std::vector<double> shownMs, cpuMs, layouts, peakMiB, windowMiB, baseMs, baseCpuMs, baseMiB;
};

// The same bytes decoded in this process at the same box, two at a time:
// time, processor time, peak memory of the process.
void inProcess(const std::vector<QByteArray>& bytes, QSize box, ImageFigures& figures)
{
    resetPeak();
    const double cpu = processorMs();
    QElapsedTimer clock;
    clock.start();
    std::atomic<size_t> next{0};
    const auto decodeSome = [&] {
        for (size_t i = next++; i < bytes.size(); i = next++)
            static_cast<void>(PanelImage::decode(bytes[i], box));
    };
    std::thread other(decodeSome);
    decodeSome();
    other.join();
    figures.baseMs.push_back(clock.nsecsElapsed() / 1e6);
    figures.baseCpuMs.push_back(processorMs() - cpu);
    figures.baseMiB.push_back(BenchKit::peakMemoryMiB());
}

// Bodies of ordinary and of costly images, each opened in the dialog.
int openImageBodies(int argc, char* argv[], int rounds, const QString& only)
{
    WindowBench bench(argc, argv);
    QString panel;
    const QByteArray photo = photoJpeg();
    const QByteArray icon = iconPng();
    const QByteArray costly = costlyJpeg();
    const QByteArray costlyWire = TestImages::gzip(costly);
    QImage tallImage(1000, 5000, QImage::Format_RGB32);
    tallImage.fill(QColor(70, 110, 160));
    const QByteArray tall = TestImages::png(tallImage);
    const auto serveImages = [&](DevPanel& stand) {
        panel = stand.baseUrl();
        stand.injectFault(QStringLiteral("/img/photo.jpg"), DevResponse::text(photo, 200, "image/jpeg"));
        stand.injectFault(QStringLiteral("/img/icon.png"), DevResponse::text(icon, 200, "image/png"));
        stand.injectFault(QStringLiteral("/img/tall.png"), DevResponse::text(tall, 200, "image/png"));
        DevResponse compressed = DevResponse::text(costlyWire, 200, "image/jpeg");
        compressed.headers.append({QByteArray("Content-Encoding"), QByteArray("gzip")});
        stand.injectFault(QStringLiteral("/img/costly.jpg"), compressed);
    };
    QQuickWindow* window = dialogReady(bench, serveImages);
    if (!window)
        return 1;
    QObject* dialog = window->findChild<QObject*>(QStringLiteral("announcementDialog"));
    QObject* content = window->findChild<QObject*>(QStringLiteral("announcementContent"));
    StallWatch watch(window);
    const qreal ratio = window->screen()->devicePixelRatio();
    const QSize box(int(std::ceil(AnnouncementBodyView::TextWidthLimit * ratio)),
                    int(std::ceil(AnnouncementBodyView::ImageHeightLimit * ratio)));
    std::printf("device pixel ratio %.1f; a photo %lld bytes, an icon %lld, a costly JPEG %lld (%lld on the wire), "
                "a tall PNG %lld\n",
                ratio, qint64(photo.size()), qint64(icon.size()), qint64(costly.size()), qint64(costlyWire.size()),
                qint64(tall.size()));

    const auto body = [&panel](const QString& name, const char* path, int count, const QByteArray& bytes, bool after,
                               bool baseline) {
        ImageBody made{name, {}, 0, {}};
        for (int i = 0; i < count; ++i) {
            made.content += QStringLiteral("<img src=\"%1/img/%2?%3\">").arg(panel, QLatin1String(path)).arg(i);
            if (baseline)
                made.bytes.push_back(bytes);
        }
        made.shown = count;
        if (after) {
            made.after = QStringLiteral("%1/img/photo.jpg?after").arg(panel);
            made.content += QStringLiteral("<p>after</p><img src=\"%1\">").arg(made.after);
        }
        return made;
    };
    std::vector<ImageBody> all;
    for (const int count : {1, 10, 32}) {
        all.push_back(body(QStringLiteral("%1 icons").arg(count), "icon.png", count, icon, false, true));
        all.push_back(body(QStringLiteral("%1 photos").arg(count), "photo.jpg", count, photo, false, true));
    }
    all.push_back(body(QStringLiteral("31 icons, then a photo"), "icon.png", 31, icon, true, false));
    all.push_back(body(QStringLiteral("31 costly JPEGs, then a photo"), "costly.jpg", 31, costly, true, false));
    all.push_back(body(QStringLiteral("31 photos, then a photo"), "photo.jpg", 31, photo, true, false));
    all.push_back(body(QStringLiteral("31 tall images, then a photo"), "tall.png", 31, tall, true, false));
    // By the start of the name: "1 icons" is not "31 icons".
    std::erase_if(all, [&only](const ImageBody& body) { return !body.name.startsWith(only); });

    std::vector<ImageFigures> figures(all.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < all.size(); ++i) {
            const QVariantMap item{{QStringLiteral("id"), int(i) + 1}, {QStringLiteral("title"), all[i].name},
                                   {QStringLiteral("content"), all[i].content}};
            BenchKit::waitUntil([] { return false; }, 200);
            QSignalSpy texts(content, SIGNAL(textChanged(QString)));
            resetPeak();
            const double cpu = processorMs();
            std::optional<MemorySampler> sampler(std::in_place);
            const qint64 openedNs = watch.nowNs();
            watch.start();
            QMetaObject::invokeMethod(window, "showAnnouncementDialog", Q_ARG(QVariant, item));
            qint64 shownNs = openedNs;
            const ImageBody& shownBody = all[i];
            const auto allShown = [&shownBody, content] {
                const QString text = content->property("text").toString();
                if (AnnouncementBodyView::getInstance()->pending())
                    return false;
                if (!shownBody.after.isEmpty())
                    return text.contains(ResourceFetcher::imageSource(shownBody.after))
                           && ResourceFetcher::getInstance()->idle();
                return text.count(QLatin1String("<img")) >= shownBody.shown;
            };
            const auto drawn = [&] {
                if (shownNs == openedNs) {
                    if (!allShown())
                        return false;
                    shownNs = watch.nowNs();
                }
                return watch.lastFrameNs() > shownNs;
            };
            if (!BenchKit::waitUntil(drawn, 4 * TimeoutMs)) {
                std::fprintf(stderr, "bench_announcement: the dialog did not show %s\n", qPrintable(all[i].name));
                return 1;
            }
            watch.stop();
            ImageFigures& figure = figures[i];
            figure.shownMs.push_back((shownNs - openedNs) / 1e6);
            figure.cpuMs.push_back(processorMs() - cpu);
            figure.peakMiB.push_back(sampler->peakMiB());
            sampler.reset();
            figure.windowMiB.push_back(BenchKit::peakMemoryMiB());
            const int images = int(content->property("text").toString().count(QLatin1String("<img")));
            int layouts = 0;
            // Each text set is laid out (emptied first to change format).
            for (const QList<QVariant>& change : texts)
                layouts += !change.value(0).toString().isEmpty();
            figure.layouts.push_back(layouts);
            QMetaObject::invokeMethod(dialog, "close");
            BenchKit::waitUntil([dialog] { return !dialog->property("visible").toBool(); }, TimeoutMs);
            BenchKit::waitUntil([] { return ResourceFetcher::getInstance()->idle(); }, TimeoutMs);
            if (!all[i].bytes.empty())
                inProcess(all[i].bytes, box, figure);
            std::printf("round %d  %-30s shown after %8.1f ms  cpu %8.1f ms  layouts %3d  images %2d  peak %6.1f MiB "
                        "(window %6.1f)\n",
                        round + 1, qPrintable(all[i].name), figure.shownMs.back(), figure.cpuMs.back(), layouts, images,
                        figure.peakMiB.back(), figure.windowMiB.back());
            std::fflush(stdout);
        }
    }
    std::printf("medians of %d rounds at a device pixel ratio of %.1f:\n", rounds, ratio);
    const auto medianOf = [](const std::vector<double>& values) {
        return values.empty() ? std::nan("") : BenchKit::median(values);
    };
    for (size_t i = 0; i < all.size(); ++i) {
        const ImageFigures& f = figures[i];
        std::printf("%-30s shown after %8.1f ms  cpu %8.1f ms  layouts %4.1f  peak %6.1f MiB (window %6.1f)"
                    "  |  in process %7.1f ms  cpu %7.1f ms  peak %6.1f MiB\n",
                    qPrintable(all[i].name), medianOf(f.shownMs), medianOf(f.cpuMs), medianOf(f.layouts),
                    medianOf(f.peakMiB), medianOf(f.windowMiB), medianOf(f.baseMs), medianOf(f.baseCpuMs),
                    medianOf(f.baseMiB));
    }
    return 0;
}

// All rounds, in this process; prints one line per body.
int openBodies(int argc, char* argv[], int rounds, const QString& only, QElapsedTimer* quitting)
{
    WindowBench bench(argc, argv);
    QString panel;
    const auto serveImages = [&panel](DevPanel& stand) {
        panel = stand.baseUrl();
        for (const auto& [path, width, height] :
             {std::tuple{"/img/small.svg", 64, 48}, {"/img/photo.svg", 1200, 900}, {"/img/huge.svg", 4000, 4000}}) {
            DevResponse image;
            image.body = svgImage(width, height);
            image.contentType = "image/svg+xml";
            stand.injectFault(QString::fromLatin1(path), image);
        }
        stand.injectFault(QStringLiteral("/img/large.png"), DevResponse::text(largePng(), 200, "image/png"));
        stand.injectFault(QStringLiteral("/img/bitmap.png"), DevResponse::text(TestImages::png(TestImages::twoColourBitmap(2000, 600)), 200, "image/png"));
        stand.injectFault(QStringLiteral("/img/embedded.svg"), DevResponse::text(embeddingSvg(), 200, "image/svg+xml"));
        stand.injectFault(QStringLiteral("/img/scans.jpg"),
                          DevResponse::text(HostileImages::repeatedScansJpeg(5000, 20000), 200, "image/jpeg"));
        stand.injectFault(QStringLiteral("/img/entry.ico"),
                          DevResponse::text(HostileImages::largeEntryIco(5000), 200, "image/x-icon"));
        stand.injectFault(QStringLiteral("/img/screen.gif"),
                          DevResponse::text(HostileImages::wideScreenGif(65280, 600), 200, "image/gif"));
        stand.injectFault(QStringLiteral("/img/fan-out.svg"),
                          DevResponse::text(HostileImages::hiddenFanOutSvg(10, 10), 200, "image/svg+xml"));
        stand.injectFault(QStringLiteral("/img/nesting.svg"),
                          DevResponse::text(HostileImages::styleOverNestingSvg(2000), 200, "image/svg+xml"));
    };
    QQuickWindow* window = dialogReady(bench, serveImages);
    if (!window)
        return 1;
    QObject* dialog = window->findChild<QObject*>(QStringLiteral("announcementDialog"));
    QObject* content = window->findChild<QObject*>(QStringLiteral("announcementContent"));
    StallWatch watch(window);

    std::vector<Body> all = bodies(panel);
    std::erase_if(all, [&only](const Body& body) { return !QString::fromLatin1(body.name).contains(only); });
    std::vector<std::vector<double>> stalls(all.size());
    std::vector<std::vector<double>> shown(all.size());
    const AnnouncementBodyView* body = AnnouncementBodyView::getInstance();
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < all.size(); ++i) {
            const QVariantMap item{{QStringLiteral("id"), int(i) + 1},
                                   {QStringLiteral("title"), QString::fromLatin1(all[i].name)},
                                   {QStringLiteral("content"), all[i].content}};
            BenchKit::waitUntil([] { return false; }, 200);
            watch.start();
            const qint64 openedNs = watch.nowNs();
            QMetaObject::invokeMethod(window, "showAnnouncementDialog", Q_ARG(QVariant, item));
            qint64 shownNs = openedNs;
            // Shaped (and its images shown), then drawn.
            const auto drawnOpen = [&] {
                if (!dialog->property("opened").toBool())
                    return false;
                if (shownNs == openedNs) {
                    if (body->pending() || content->property("text").toString().count(QLatin1String("<img")) < all[i].images)
                        return false;
                    shownNs = watch.nowNs();
                }
                return watch.lastFrameNs() > shownNs;
            };
            if (!BenchKit::waitUntil(drawnOpen, TimeoutMs)) {
                std::fprintf(stderr, "bench_announcement: the dialog did not show %s\n", all[i].name);
                return 1;
            }
            shown[i].push_back((shownNs - openedNs) / 1e6);
            stalls[i].push_back(watch.stop() / 1e6);
            std::printf("round %d  %-30s longest stall %8.1f ms  shown after %8.1f ms\n", round + 1, all[i].name,
                        stalls[i].back(), shown[i].back());
            std::fflush(stdout);
            QMetaObject::invokeMethod(dialog, "close");
            BenchKit::waitUntil([dialog] { return !dialog->property("visible").toBool(); }, TimeoutMs);
        }
    }
    if (quitting) {
        // Quit while the costliest body's images still decode (else the
        // heaviest's): the window goes with this scope, the application
        // object last.
        auto heaviest = std::find_if(all.begin(), all.end(),
                                     [](const Body& body) { return QByteArray(body.name).startsWith("costly"); });
        if (heaviest == all.end())
            heaviest = std::find_if(all.begin(), all.end(), [](const Body& body) { return body.images >= 32; });
        if (heaviest != all.end()) {
            const QVariantMap item{{QStringLiteral("id"), 999}, {QStringLiteral("title"), QString::fromLatin1(heaviest->name)},
                                   {QStringLiteral("content"), heaviest->content}};
            QMetaObject::invokeMethod(window, "showAnnouncementDialog", Q_ARG(QVariant, item));
            BenchKit::waitUntil([dialog] { return dialog->property("opened").toBool(); }, TimeoutMs);
            BenchKit::waitUntil([] { return false; }, 300);
            std::printf("quitting while %s decodes\n", heaviest->name);
        }
        quitting->start();
        return 0;
    }
    std::printf("medians of %d rounds:\n", rounds);
    for (size_t i = 0; i < all.size(); ++i) {
        std::printf("%-30s %8d chars  longest stall %8.1f ms (worst %.1f ms)  shown after %8.1f ms\n", all[i].name,
                    int(all[i].content.size()), BenchKit::median(stalls[i]),
                    *std::max_element(stalls[i].begin(), stalls[i].end()), BenchKit::median(shown[i]));
    }
    std::printf("peak memory %.1f MiB\n", BenchKit::peakMemoryMiB());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    int rounds = DefaultRounds;
    QString only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, atoi(argv[i + 1]));
        if (qstrcmp(argv[i], "--only") == 0)
            only = QString::fromLocal8Bit(argv[i + 1]);
    }
    bool quit = false;
    bool images = false;
    QByteArray ratio;
    for (int i = 1; i < argc; ++i) {
        quit = quit || qstrcmp(argv[i], "--quit") == 0;
        images = images || qstrcmp(argv[i], "--images") == 0;
        if (qstrcmp(argv[i], "--ratio") == 0 && i + 1 < argc)
            ratio = argv[i + 1];
    }
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--run") != 0)
            continue;
        if (images)
            return openImageBodies(argc, argv, rounds, only);
        QElapsedTimer quitting;
        const int result = openBodies(argc, argv, rounds, only, quit ? &quitting : nullptr);
        if (quitting.isValid())
            std::printf("quitting took %.1f ms\n", quitting.nsecsElapsed() / 1e6);
        return result;
    }

    // In a fresh home on a display of its own.
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QStringList arguments{home.filePath(QStringLiteral("home")), QStringLiteral("--xvfb"),
                          QCoreApplication::applicationFilePath(), QStringLiteral("--run"), QStringLiteral("--rounds"),
                          QString::number(rounds), QStringLiteral("--only"), only};
    if (quit)
        arguments.append(QStringLiteral("--quit"));
    if (images)
        arguments.append(QStringLiteral("--images"));
    if (!ratio.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(ratio));
        child.setProcessEnvironment(environment);
    }
    child.start(QStringLiteral(BENCH_ISOLATE), arguments);
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "bench_announcement: the run failed:\n%s\n",
                     child.readAllStandardError().right(3000).constData());
        return 1;
    }
    return 0;
}
