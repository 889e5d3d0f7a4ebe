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
//   bench_announcement --images [--rounds N] [--only TEXT] [--ratio R] [--against BENCH]
// --only: the bodies whose name holds TEXT; --quit: after the rounds, quits
// while the costly images decode (else the 32 PNGs) and prints how long the
// quitting took.
// --images: bodies of ordinary images (1, 10 and 32 icons and photo-like
// JPEGs; 31 icons or photos then a photo) and of costly ones (31 JPEGs of
// 8 MiB, 24 KB on the wire; 31 images as tall as the card; 31 SVGs that
// each take a little under the decoder's processor limit; each then a
// photo), each body in a window of its own: per opening, the time until all
// are shown (the photo after them shown and every image answered), the
// processor time of the window and its decoders (running ones from the
// scheduler, ended ones once reaped) and of the decoders alone, the longest
// stretch in which the window's thread did not get back to its event loop,
// the layouts of the dialog's text (each new text set), and the peak memory
// of the window and its decoders (their proportional set sizes summed every
// 2 ms) and of the window alone (VmHWM, reset per opening). Each body is in the list of announcements the
// window reads first, as its page does, 200 ms before the opening (the
// list's arrival starts the decoders). An ordinary body is opened twice (first, and
// again in a window that has shown images), and in a window of its own once
// more with the door decoding in that process on two threads, as the window
// did before its decoder program (DecoderRun::decodeInProcessForBenches):
// the baseline, run taking turns with it, and the ratios to it. --only: the
// bodies whose name starts with TEXT. --ratio: the screen's device pixel
// ratio (QT_SCALE_FACTOR). --against: the baseline is another build's
// bench_announcement (another checkout's, with its own decoders), each body
// opened by it in turn with this one, every body compared. Besides the
// processor time of the window and its decoders, the window's own.
// Needs xvfb-run (Debian package xvfb).

#include "account/authHandler.h"
#include "backend/announcementBodyView.h"
#include "backend/announcementHandler.h"
#include "benchKit.h"
#include "hostileImages.h"
#include "network/decoderPool.h"
#include "network/decoderRun.h"
#include "network/panelImage.h"
#include "network/resourceFetcher.h"
#include "testImages.h"
#include "window/windowMemory.h"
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

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
// The circles of nearLimitSvg.
constexpr int NearLimitCircles = 300;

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

// A drawing that takes a little under the decoder's processor limit (about
// 3 s of it here): circles of dashes a twentieth of a pixel long, each some
// 20 ms, few enough elements and numbers to pass the vector check.
QByteArray nearLimitSvg()
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" height=\"400\">";
    for (int i = 0; i < NearLimitCircles; ++i)
        svg += "<circle cx=\"300\" cy=\"200\" r=\"" + QByteArray::number(150 + i % 40)
               + "\" fill=\"none\" stroke=\"#2a6\" stroke-width=\"2\" stroke-dasharray=\"0.05\"/>";
    return svg + "</svg>";
}

// Costly to decode and near the byte cap, compressed on the wire.
// A PNG's signature and header, then bytes no reader takes: the decoder
// answers it unreadable, and is not used again after it.
QByteArray unreadablePng()
{
    return TestImages::png(QImage(8, 8, QImage::Format_RGB32)).left(33) + QByteArray(512, '\x5a');
}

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

// What a running decoder has spent on a processor so far, from the
// scheduler (in ms; /proc's times count whole ticks).
double runningMs(qint64 pid)
{
    QFile schedule(QStringLiteral("/proc/%1/schedstat").arg(pid));
    return schedule.open(QIODevice::ReadOnly) ? schedule.readAll().split(' ').value(0).toLongLong() / 1e6 : 0;
}

// Processor time of the window and its decoders from its making on: all
// they have spent, running or reaped, less what that was at the start (a
// decoder kept from an earlier body counts from there); and of the decoders
// alone.
class FamilyProcessor
{
public:
    FamilyProcessor() : m_start(processorMs() + runningDecodersMs()), m_decodersStart(decodersMs()) {}
    double ms() const { return processorMs() + runningDecodersMs() - m_start; }
    double decodersOnlyMs() const { return decodersMs() - m_decodersStart; }

private:
    static double runningDecodersMs()
    {
        double ms = 0;
        for (const qint64 pid : DecoderPool::processes())
            ms += runningMs(pid);
        return ms;
    }
    // Reaped ones and running ones.
    static double decodersMs()
    {
        rusage children{};
        getrusage(RUSAGE_CHILDREN, &children);
        return (children.ru_utime.tv_sec + children.ru_stime.tv_sec) * 1e3
               + (children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e3 + runningDecodersMs();
    }
    double m_start;
    double m_decodersStart;
};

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
// its highest while it runs. Reading them costs about as much as the window
// spends: the sampling runs on the cores the bench is not pinned to, where
// there are any, and its processor time is told, to be taken off the
// window's.
class MemorySampler
{
public:
    MemorySampler()
        : m_thread([this] {
              awayFromTheWindow();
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
              timespec used{};
              clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
              m_cpuMs = used.tv_sec * 1e3 + used.tv_nsec / 1e6;
          })
    {
    }
    ~MemorySampler() { stop(); }
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    double peakMiB() const { return m_peak.load() / 1048576.0; }
    // Once stopped.
    double cpuMs() const { return m_cpuMs; }

private:
    static void awayFromTheWindow()
    {
        cpu_set_t pinned;
        if (sched_getaffinity(0, sizeof pinned, &pinned) != 0)
            return;
        cpu_set_t others;
        CPU_ZERO(&others);
        for (long cpu = 0; cpu < std::min<long>(sysconf(_SC_NPROCESSORS_ONLN), CPU_SETSIZE); ++cpu) {
            if (!CPU_ISSET(cpu, &pinned))
                CPU_SET(cpu, &others);
        }
        if (CPU_COUNT(&others) > 0)
            sched_setaffinity(0, sizeof others, &others);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_peak{0};
    double m_cpuMs = 0;
    std::thread m_thread;
};

// The window's own peak from here on (VmHWM set back to what it holds now).
void resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

// A body of images, each then maybe a photo.
struct ImageBody
{
    QString name;
    const char* path;
    int count;
    // Then a photo, after them: it must show, and every image be answered.
    bool after;
    // Run again with the door decoding in this process, as the baseline.
    bool baseline;
};

std::vector<ImageBody> imageBodies()
{
    std::vector<ImageBody> all;
    for (const int count : {1, 10, 32}) {
        all.push_back({QStringLiteral("%1 icons").arg(count), "icon.png", count, false, true});
        all.push_back({QStringLiteral("%1 photos").arg(count), "photo.jpg", count, false, true});
    }
    all.push_back({QStringLiteral("31 icons, then a photo"), "icon.png", 31, true, true});
    all.push_back({QStringLiteral("31 costly JPEGs, then a photo"), "costly.jpg", 31, true, false});
    all.push_back({QStringLiteral("31 photos, then a photo"), "photo.jpg", 31, true, true});
    all.push_back({QStringLiteral("31 tall images, then a photo"), "tall.png", 31, true, false});
    all.push_back({QStringLiteral("31 SVGs near the limit, then a photo"), "near.svg", 31, true, false});
    all.push_back({QStringLiteral("31 unreadable images, then a photo"), "unreadable.png", 31, true, false});
    return all;
}

QString afterAddress(const QString& panel)
{
    return QStringLiteral("%1/img/photo.jpg?after").arg(panel);
}

QString contentOf(const ImageBody& body, const QString& panel)
{
    QString content;
    for (int i = 0; i < body.count; ++i)
        content += QStringLiteral("<img src=\"%1/img/%2?%3\">").arg(panel, QLatin1String(body.path)).arg(i);
    if (body.after)
        content += QStringLiteral("<p>after</p><img src=\"%1\">").arg(afterAddress(panel));
    return content;
}

// One opening's figures, as a child prints them and its parent reads them.
struct Opening
{
    double shownMs = 0, cpuMs = 0, layouts = 0, peakMiB = 0, windowMiB = 0, decodersMs = 0, stallMs = 0;
    // The window's process alone: all it and its decoders took, theirs aside.
    double windowCpuMs = 0;
};

// One body opened in a fresh window (the door's decoders, or with
// inProcess its decodes in this process): a first time, and for a body
// with a baseline again once the first has gone, the window having shown
// images before. One line each: "opening <first|again> <figures>".
int openImageBody(int argc, char* argv[], const QString& name, bool inProcess)
{
    if (inProcess)
        DecoderRun::decodeInProcessForBenches(&PanelImage::decode);
    std::vector<ImageBody> all = imageBodies();
    const auto found = std::find_if(all.begin(), all.end(), [&name](const ImageBody& body) { return body.name == name; });
    if (found == all.end()) {
        std::fprintf(stderr, "bench_announcement: no body %s\n", qPrintable(name));
        return 1;
    }
    const ImageBody chosen = *found;
    WindowBench bench(argc, argv);
    QString panel;
    const QByteArray photo = photoJpeg();
    const auto serveImages = [&](DevPanel& stand) {
        panel = stand.baseUrl();
        stand.injectFault(QStringLiteral("/img/photo.jpg"), DevResponse::text(photo, 200, "image/jpeg"));
        stand.injectFault(QStringLiteral("/img/icon.png"), DevResponse::text(iconPng(), 200, "image/png"));
        QImage tallImage(1000, 5000, QImage::Format_RGB32);
        tallImage.fill(QColor(70, 110, 160));
        stand.injectFault(QStringLiteral("/img/tall.png"), DevResponse::text(TestImages::png(tallImage), 200, "image/png"));
        DevResponse compressed = DevResponse::text(TestImages::gzip(costlyJpeg()), 200, "image/jpeg");
        compressed.headers.append({QByteArray("Content-Encoding"), QByteArray("gzip")});
        stand.injectFault(QStringLiteral("/img/costly.jpg"), compressed);
        stand.injectFault(QStringLiteral("/img/near.svg"), DevResponse::text(nearLimitSvg(), 200, "image/svg+xml"));
        stand.injectFault(QStringLiteral("/img/unreadable.png"), DevResponse::text(unreadablePng(), 200, "image/png"));
        // The body as the panel lists it: the window opens a body from a
        // list it has read.
        stand.setAnnouncements(
            {DevPanel::announcement(1, chosen.name, contentOf(chosen, panel), true, false, false)});
    };
    QQuickWindow* window = dialogReady(bench, serveImages);
    if (!window)
        return 1;
    AuthHandler* auth = AuthHandler::getInstance();
    auth->login(QString::fromLatin1(DevPanel::DemoEmail), QString::fromLatin1(DevPanel::DemoPassword));
    AnnouncementHandler* announcements = AnnouncementHandler::getInstance();
    if (!BenchKit::waitUntil([auth] { return auth->isLoggedIn(); }, TimeoutMs)
        || !announcements->fetchPageAnnouncements(1, 20)
        || !BenchKit::waitUntil([announcements] { return announcements->pageAnnouncementCount() > 0; }, TimeoutMs)) {
        std::fprintf(stderr, "bench_announcement: the list of announcements did not come\n");
        return 1;
    }
    QObject* dialog = window->findChild<QObject*>(QStringLiteral("announcementDialog"));
    QObject* content = window->findChild<QObject*>(QStringLiteral("announcementContent"));
    StallWatch watch(window);
    const QString after = afterAddress(panel);
    const QString text = contentOf(chosen, panel);
    for (const char* opening : {"first", "again"}) {
        const QVariantMap item{{QStringLiteral("id"), 1}, {QStringLiteral("title"), chosen.name},
                               {QStringLiteral("content"), text}};
        BenchKit::waitUntil([] { return false; }, 200);
        QSignalSpy texts(content, SIGNAL(textChanged(QString)));
        resetPeak();
        const FamilyProcessor processor;
        std::optional<MemorySampler> sampler(std::in_place);
        const qint64 openedNs = watch.nowNs();
        watch.start();
        QMetaObject::invokeMethod(window, "showAnnouncementDialog", Q_ARG(QVariant, item));
        qint64 shownNs = openedNs;
        ResourceFetcher* door = ResourceFetcher::getInstance();
        const qsizetype afterAsked = door->requested().count(after);
        const auto allShown = [&] {
            if (AnnouncementBodyView::getInstance()->pending())
                return false;
            const QString shown = content->property("text").toString();
            // The image after them shown, or answered as not decoded once
            // the page had spent its budget: asked last, so all are in once
            // the door is idle.
            if (chosen.after)
                return (shown.contains(ResourceFetcher::imageSource(after))
                        || door->requested().count(after) > afterAsked)
                       && door->idle();
            return shown.count(QLatin1String("<img")) >= chosen.count;
        };
        const auto drawn = [&] {
            if (shownNs == openedNs) {
                if (!allShown())
                    return false;
                shownNs = watch.nowNs();
            }
            return watch.lastFrameNs() > shownNs;
        };
        // Checked every millisecond: an icon shows within a few.
        if (!BenchKit::waitUntil(drawn, 4 * TimeoutMs, 1)) {
            std::fprintf(stderr, "bench_announcement: the dialog did not show %s\n", qPrintable(chosen.name));
            return 1;
        }
        Opening figures;
        figures.stallMs = watch.stop() / 1e6;
        figures.shownMs = (shownNs - openedNs) / 1e6;
        sampler->stop();
        figures.cpuMs = processor.ms() - sampler->cpuMs();
        figures.decodersMs = processor.decodersOnlyMs();
        figures.peakMiB = sampler->peakMiB();
        sampler.reset();
        figures.windowMiB = BenchKit::peakMemoryMiB();
        // Each text set is laid out (emptied first to change format).
        for (const QList<QVariant>& change : texts)
            figures.layouts += !change.value(0).toString().isEmpty();
        std::printf("opening %s %.3f %.3f %.0f %.2f %.2f %.3f %.3f\n", opening, figures.shownMs, figures.cpuMs,
                    figures.layouts, figures.peakMiB, figures.windowMiB, figures.decodersMs, figures.stallMs);
        std::fflush(stdout);
        QMetaObject::invokeMethod(dialog, "close");
        BenchKit::waitUntil([dialog] { return !dialog->property("visible").toBool(); }, TimeoutMs);
        BenchKit::waitUntil([] { return ResourceFetcher::getInstance()->idle(); }, TimeoutMs);
    }
    return 0;
}

// Each body in a window of its own (no memory left over from another), by
// the decoders and then by the baseline (in process, or another build's
// bench), taking turns, round after round: the figures of each opening,
// their medians and the ratios to the baseline.
int runImageBodies(int rounds, const QString& only, const QByteArray& ratio, const QString& against)
{
    const char* baseName = against.isEmpty() ? "in process" : "against";
    std::vector<ImageBody> all = imageBodies();
    // By the start of the name: "1 icons" is not "31 icons".
    std::erase_if(all, [&only](const ImageBody& body) { return !body.name.startsWith(only); });
    QTemporaryDir homes;
    int runs = 0;
    qint64 destroyedRunning = 0;
    // [body][baseline][first, again] -> each round's figures.
    std::vector<std::array<std::array<std::vector<Opening>, 2>, 2>> figures(all.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < all.size(); ++i) {
            for (const bool baseline : {false, true}) {
                if (baseline && !all[i].baseline && against.isEmpty())
                    continue;
                QProcess child;
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                if (!ratio.isEmpty())
                    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(ratio));
                child.setProcessEnvironment(environment);
                const QString program = baseline && !against.isEmpty() ? against
                                                                       : QCoreApplication::applicationFilePath();
                QStringList arguments{homes.filePath(QStringLiteral("home%1").arg(++runs)), QStringLiteral("--xvfb"),
                                      program, QStringLiteral("--run"), QStringLiteral("--images"),
                                      QStringLiteral("--body"), all[i].name};
                if (baseline && against.isEmpty())
                    arguments.append(QStringLiteral("--in-process"));
                child.start(QStringLiteral(BENCH_ISOLATE), arguments);
                if (!child.waitForFinished(-1) || child.exitCode() != 0) {
                    std::fprintf(stderr, "bench_announcement: the run of %s failed:\n%s\n", qPrintable(all[i].name),
                                 child.readAllStandardError().right(3000).constData());
                    return 1;
                }
                // The window's log: an ended decoder is never destroyed
                // while it runs.
                destroyedRunning += child.readAllStandardError().count("Destroyed while process");
                for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
                    const QList<QByteArray> words = line.split(' ');
                    if (words.size() != 9 || words[0] != "opening")
                        continue;
                    const Opening opening{words[2].toDouble(), words[3].toDouble(), words[4].toDouble(),
                                          words[5].toDouble(), words[6].toDouble(), words[7].toDouble(),
                                          words[8].toDouble(), words[3].toDouble() - words[7].toDouble()};
                    figures[i][baseline][words[1] == "again"].push_back(opening);
                    std::printf("round %d  %-36s %-10s %-5s shown after %8.1f ms  cpu %8.1f ms (decoders %8.1f, "
                                "window %8.1f)  longest stall %6.1f ms  layouts %3.0f  peak %6.1f MiB (window %6.1f)\n",
                                round + 1, qPrintable(all[i].name), baseline ? baseName : "decoders",
                                words[1].constData(), opening.shownMs, opening.cpuMs, opening.decodersMs,
                                opening.cpuMs - opening.decodersMs, opening.stallMs, opening.layouts, opening.peakMiB,
                                opening.windowMiB);
                    std::fflush(stdout);
                }
            }
        }
    }
    const auto medianOf = [](const std::vector<Opening>& openings, double Opening::*field) {
        std::vector<double> values;
        for (const Opening& opening : openings)
            values.push_back(opening.*field);
        return values.empty() ? std::nan("") : BenchKit::median(values);
    };
    std::printf("\"Destroyed while process\" lines in the windows' logs: %lld\n", destroyedRunning);
    std::printf("medians of %d rounds (decoders | %s | ratio):\n", rounds, baseName);
    for (size_t i = 0; i < all.size(); ++i) {
        for (const int again : {0, 1}) {
            const std::vector<Opening>& decoders = figures[i][0][again];
            const std::vector<Opening>& local = figures[i][1][again];
            if (decoders.empty())
                continue;
            const auto column = [&](double Opening::*field, const char* unit) {
                const double ours = medianOf(decoders, field);
                const double base = medianOf(local, field);
                std::printf("  %8.1f | %8.1f | %5.2fx %s", ours, base, ours / base, unit);
            };
            std::printf("%-36s %-5s shown", qPrintable(all[i].name), again ? "again" : "first");
            column(&Opening::shownMs, "ms ");
            std::printf(" cpu");
            column(&Opening::cpuMs, "ms ");
            std::printf(" window's cpu");
            column(&Opening::windowCpuMs, "ms ");
            std::printf(" decoders %8.1f ms stall %6.1f | %6.1f ms", medianOf(decoders, &Opening::decodersMs),
                        medianOf(decoders, &Opening::stallMs), medianOf(local, &Opening::stallMs));
            std::printf(" layouts %4.1f | %4.1f  peak %6.1f | %6.1f MiB (window %6.1f | %6.1f)\n",
                        medianOf(decoders, &Opening::layouts), medianOf(local, &Opening::layouts),
                        medianOf(decoders, &Opening::peakMiB), medianOf(local, &Opening::peakMiB),
                        medianOf(decoders, &Opening::windowMiB), medianOf(local, &Opening::windowMiB));
        }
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
    // The window's memory kept as the app keeps it.
    WindowMemory::prepareProcess();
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
    bool inProcess = false;
    QByteArray ratio;
    QString body;
    QString against;
    for (int i = 1; i < argc; ++i) {
        quit = quit || qstrcmp(argv[i], "--quit") == 0;
        images = images || qstrcmp(argv[i], "--images") == 0;
        inProcess = inProcess || qstrcmp(argv[i], "--in-process") == 0;
        if (qstrcmp(argv[i], "--ratio") == 0 && i + 1 < argc)
            ratio = argv[i + 1];
        if (qstrcmp(argv[i], "--body") == 0 && i + 1 < argc)
            body = QString::fromLocal8Bit(argv[i + 1]);
        if (qstrcmp(argv[i], "--against") == 0 && i + 1 < argc)
            against = QString::fromLocal8Bit(argv[i + 1]);
    }
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--run") != 0)
            continue;
        if (images)
            return openImageBody(argc, argv, body, inProcess);
        QElapsedTimer quitting;
        const int result = openBodies(argc, argv, rounds, only, quit ? &quitting : nullptr);
        if (quitting.isValid())
            std::printf("quitting took %.1f ms\n", quitting.nsecsElapsed() / 1e6);
        return result;
    }

    // In a fresh home on a display of its own.
    QCoreApplication app(argc, argv);
    if (images)
        return runImageBodies(rounds, only, ratio, against);
    QTemporaryDir home;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QStringList arguments{home.filePath(QStringLiteral("home")), QStringLiteral("--xvfb"),
                          QCoreApplication::applicationFilePath(), QStringLiteral("--run"), QStringLiteral("--rounds"),
                          QString::number(rounds), QStringLiteral("--only"), only};
    if (quit)
        arguments.append(QStringLiteral("--quit"));
    child.start(QStringLiteral(BENCH_ISOLATE), arguments);
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "bench_announcement: the run failed:\n%s\n",
                     child.readAllStandardError().right(3000).constData());
        return 1;
    }
    return 0;
}
