// What decoding the panel's images costs, per image: 1, 10 and 32 icons
// (64 by 64 PNG) and photos (photo-like JPEGs) decoded for the announcement
// card's box, two at a time as the door does, in one run:
//   in process       PanelImage::decode in this process (the baseline: no
//                    safety at all)
//   decoder started  DecoderRun, as the door runs it, in a window's session
//                    that has not decoded before: the decoder programs start
//   decoder running  the same, with the programs already running
//   process each     with --per-process PROGRAM: a decoder program of the
//                    earlier kind (bytes in, one frame out, "<width>
//                    <height>") started for every image, as the window did
//                    before
// For each: the time until all are decoded and the processor time of this
// process and the decoders together, per image (medians of the rounds).
// Then a 16-bit grey PNG of 5000 by 5000: the decoder's peak memory.
//   bench_decodes [--rounds N] [--per-process PROGRAM]

#include "benchKit.h"
#include "network/decoderPool.h"
#include "network/decoderRun.h"
#include "network/panelImage.h"
#include "network/resourceFetcher.h"
#include "testImages.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QSize CardBox(320, 1600);

qint64 microseconds(const timeval& time)
{
    return qint64(time.tv_sec) * 1000000 + time.tv_usec;
}

qint64 cpuOf(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
}

// What a running process has spent on a processor, from the scheduler: in
// nanoseconds, where /proc's times count whole ticks.
qint64 runningMicroseconds(qint64 pid)
{
    QFile schedule(QStringLiteral("/proc/%1/schedstat").arg(pid));
    return schedule.open(QIODevice::ReadOnly) ? schedule.readAll().split(' ').value(0).toLongLong() / 1000 : 0;
}

// This process, its children ended so far, and the decoders running.
qint64 cpuNow()
{
    qint64 decoders = 0;
    for (qint64 pid : DecoderPool::processes())
        decoders += runningMicroseconds(pid);
    return cpuOf(RUSAGE_SELF) + cpuOf(RUSAGE_CHILDREN) + decoders;
}

QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

QByteArray icon()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x33, 0x66, 0xcc));
    painter.drawEllipse(4, 4, 56, 56);
    painter.setBrush(Qt::white);
    painter.drawRect(24, 16, 16, 32);
    painter.end();
    return encoded(image, "PNG");
}

// Gradients and grain, as a photo compresses.
QByteArray photo()
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random.bounded(24));
            line[x] = qRgb((x * 255 / image.width() + grain) % 256, (y * 200 / image.height() + grain) % 256,
                           (128 + (x + y) / 16 + grain) % 256);
        }
    }
    return encoded(image, "JPEG", 80);
}

const DecoderRun::Limits Limits{ResourceFetcher::DecodeCpuSeconds * 1000, ResourceFetcher::DecodeTimeLimitMs,
                                ResourceFetcher::DecodeAddressSpace};

// Starts one decode; calls back once it is answered.
using Start = std::function<void(const QByteArray& bytes, std::function<void(bool)> done)>;

struct Figures
{
    double ms;
    double cpuMsPerImage;
    bool decoded;
};

// The images, at most two decoding at a time, as the door keeps them.
Figures decodeAll(const QByteArray& bytes, int count, const Start& start)
{
    QElapsedTimer clock;
    const qint64 cpuBefore = cpuNow();
    clock.start();
    int started = 0;
    int answered = 0;
    bool allDecoded = true;
    std::function<void()> next = [&] {
        while (started < count && started - answered < ResourceFetcher::DecodeLimit) {
            ++started;
            start(bytes, [&](bool decoded) {
                ++answered;
                allDecoded = allDecoded && decoded;
                next();
            });
        }
    };
    next();
    BenchKit::waitUntil([&] { return answered == count; }, 600000, 1);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    return {ms, double(cpuNow() - cpuBefore) / 1000.0 / count, allDecoded && answered == count};
}

Start inProcess()
{
    return [](const QByteArray& bytes, std::function<void(bool)> done) {
        const bool decoded = PanelImage::decode(bytes, CardBox).outcome == PanelImage::Outcome::Decoded;
        QMetaObject::invokeMethod(qApp, [done, decoded] { done(decoded); }, Qt::QueuedConnection);
    };
}

Start throughDecoder(QObject* owner)
{
    return [owner](const QByteArray& bytes, std::function<void(bool)> done) {
        // Gone with its owner at the end of the measure.
        new DecoderRun(
            ResourceFetcher::decoderProgram(), bytes, CardBox, Limits,
            [done](const PanelImage::Decoded& decoded) { done(decoded.outcome == PanelImage::Outcome::Decoded); },
            owner);
    };
}

Start processEach(const QString& program, QObject* owner)
{
    return [program, owner](const QByteArray& bytes, std::function<void(bool)> done) {
        auto* process = new QProcess(owner);
        process->setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(process, &QProcess::finished, process, [process, done](int exitCode) {
            const QByteArray answer = process->readAllStandardOutput();
            const std::optional<PanelImage::Decoded> decoded = PanelImage::unframe(answer, CardBox);
            done(exitCode == 0 && decoded && decoded->outcome == PanelImage::Outcome::Decoded);
            process->deleteLater();
        });
        process->start(program, {QString::number(CardBox.width()), QString::number(CardBox.height())});
        process->write(bytes);
        process->closeWriteChannel();
    };
}

struct Way
{
    const char* name;
    std::function<Figures(const QByteArray& bytes, int count)> measure;
};

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qsizetype roundsAt = arguments.indexOf(QStringLiteral("--rounds"));
    const int rounds = roundsAt >= 0 ? std::max(1, arguments.value(roundsAt + 1).toInt()) : 5;
    const qsizetype programAt = arguments.indexOf(QStringLiteral("--per-process"));
    const QString perProcess = programAt >= 0 ? arguments.value(programAt + 1) : QString();
    PanelImage::prepareProcess();

    const QByteArray iconBytes = icon();
    const QByteArray photoBytes = photo();
    std::printf("icons %lld bytes, photos %lld bytes, %d rounds; process each: %s\n", qint64(iconBytes.size()),
                qint64(photoBytes.size()), rounds, perProcess.isEmpty() ? "-" : qPrintable(perProcess));

    // A decoder program that has run before, for the "running" way.
    QObject running;
    decodeAll(iconBytes, 1, throughDecoder(&running));
    std::vector<Way> ways{
        {"in process", [](const QByteArray& bytes, int count) { return decodeAll(bytes, count, inProcess()); }},
        {"decoder started",
         [](const QByteArray& bytes, int count) {
             QObject session;
             return decodeAll(bytes, count, throughDecoder(&session));
         }},
        {"decoder running",
         [&running](const QByteArray& bytes, int count) { return decodeAll(bytes, count, throughDecoder(&running)); }},
    };
    if (!perProcess.isEmpty())
        ways.push_back({"process each", [&perProcess](const QByteArray& bytes, int count) {
                            QObject owner;
                            return decodeAll(bytes, count, processEach(perProcess, &owner));
                        }});
    for (const auto& [kind, bytes] : {std::pair{"icons", iconBytes}, std::pair{"photos", photoBytes}}) {
        for (int count : {1, 10, 32}) {
            for (const Way& way : ways) {
                std::vector<double> times, cpu;
                bool decoded = true;
                for (int round = 0; round < rounds; ++round) {
                    const Figures figures = way.measure(bytes, count);
                    times.push_back(figures.ms);
                    cpu.push_back(figures.cpuMsPerImage);
                    decoded = decoded && figures.decoded;
                }
                std::printf("%2d %-6s %-16s all decoded after %8.1f ms   processor %6.2f ms an image%s\n", count,
                            kind, way.name, BenchKit::median(times), BenchKit::median(cpu),
                            decoded ? "" : "   (NOT ALL DECODED)");
                std::fflush(stdout);
            }
        }
    }

    const QByteArray sixteen = TestImages::uniformPng(5000, 5000, 16, 0);
    std::optional<qint64> peakKiB;
    DecoderRun run(ResourceFetcher::decoderProgram(), sixteen, CardBox, Limits,
                   [&run, &peakKiB](const PanelImage::Decoded& decoded) {
                       peakKiB = decoded.outcome == PanelImage::Outcome::Decoded ? run.peakKiB() : -1;
                   },
                   &running);
    BenchKit::waitUntil([&peakKiB] { return peakKiB.has_value(); }, 60000);
    std::printf("a 16-bit grey PNG of 5000 by 5000 (%lld bytes): the decoder's peak %.1f MiB\n",
                qint64(sixteen.size()), peakKiB ? double(*peakKiB) / 1024.0 : -1.0);
    if (!perProcess.isEmpty()) {
        // The largest child of all so far: this one's decode of it.
        QObject owner;
        decodeAll(sixteen, 1, processEach(perProcess, &owner));
        rusage children{};
        ::getrusage(RUSAGE_CHILDREN, &children);
        std::printf("the same in a process of its own: its peak %.1f MiB\n", double(children.ru_maxrss) / 1024.0);
    }
    return 0;
}
