// What texts of many scripts cost the window's thread: laid out as the
// window lays them out (its fonts, a card's width), as the panel sends them
// and as the records bound them. Each case in a fresh process, so the font
// fallbacks are looked up as on a first showing; the announcement body is
// shaped beforehand (off the window's thread in the program) and only its
// reading and layout are timed; the window's own fonts are loaded first,
// as the window has them. Target: no case over 50 ms when bounded.
//   bench_scripts [--rounds N]

#include "apiText.h"
#include "backend/announcementBody.h"
#include "benchKit.h"
#include "scriptSamples.h"
#include "window/windowContext.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QApplication>
#include <QProcess>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int Width = 320;
constexpr int DefaultRounds = 5;

double layOut(const QString& text, const QFont& font)
{
    QElapsedTimer clock;
    clock.start();
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(Width);
    layout.endLayout();
    return clock.nsecsElapsed() / 1e6;
}

// One case in this process: the milliseconds its layout took.
double runCase(const QString& name, bool bounded)
{
    QFont font;
    font.setPixelSize(15);
    // The window has its own fonts loaded long before: only the fallbacks count.
    layOut(QStringLiteral("Nodes 节点 0123 ©"), font);
    if (name == QLatin1String("subjects")) {
        double total = 0;
        for (int i = 0; i < 10; ++i) {
            QString subject = fromEveryBlock(i * 160, 600).left(200);
            if (bounded)
                subject = API::shownText(subject, API::TextKind::Name);
            total += layOut(subject, font);
        }
        return total;
    }
    if (name == QLatin1String("message")) {
        QString message = fromEveryBlock(0, 6500);
        if (bounded)
            message = API::shownText(message, API::TextKind::Body);
        return layOut(message, font);
    }
    QString body = QStringLiteral("<p>%1</p>").arg(fromEveryBlock(0, 6500));
    if (bounded)
        body = API::shownText(body, API::TextKind::Rich);
    AnnouncementBody::Shown shown;
    if (bounded) {
        // Shaped on a thread of its own, with the palette taken here, as the
        // program does.
        const QPalette palette = QGuiApplication::palette();
        std::unique_ptr<QThread> shaping(
            QThread::create([&] { shown = AnnouncementBody::shape(body, Width, font, {}, palette); }));
        shaping->start();
        shaping->wait();
    } else {
        shown.text = body;
        shown.rich = true;
    }
    QElapsedTimer clock;
    clock.start();
    QTextDocument document;
    AnnouncementBody::readAsShown(document, shown, font, Width);
    document.documentLayout()->documentSize();
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && QByteArray(argv[1]) == "--case") {
        QApplication app(argc, argv);
        WindowContext::registerFonts(QStringLiteral(BENCH_FONTS));
        std::printf("%.1f\n", runCase(QString::fromLatin1(argv[2]), QByteArray(argv[3]) == "bounded"));
        return 0;
    }
    QCoreApplication app(argc, argv);
    int rounds = DefaultRounds;
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--rounds")); at > 0 && at + 1 < arguments.size())
        rounds = std::max(1, arguments.at(at + 1).toInt());

    const std::vector<std::pair<const char*, const char*>> cases{
        {"subjects", "ten subjects of 200 characters from every block"},
        {"message", "a ticket message of 6.5 KB from every block"},
        {"body", "an announcement body of 6.5 KB from every block"},
    };
    for (const auto& [name, title] : cases) {
        for (const char* mode : {"as sent", "bounded"}) {
            std::vector<double> times;
            for (int round = 0; round < rounds; ++round) {
                QProcess child;
                child.start(app.applicationFilePath(),
                            {QStringLiteral("--case"), QString::fromLatin1(name),
                             QLatin1String(mode) == QLatin1String("bounded") ? QStringLiteral("bounded")
                                                                              : QStringLiteral("raw")});
                if (!child.waitForFinished(120000) || child.exitCode() != 0) {
                    std::fprintf(stderr, "bench_scripts: %s failed\n", name);
                    return 1;
                }
                times.push_back(child.readAllStandardOutput().trimmed().toDouble());
            }
            std::printf("%-50s %-8s median %8.1f ms (worst %.1f ms)\n", title, mode, BenchKit::median(times),
                        *std::max_element(times.begin(), times.end()));
            std::fflush(stdout);
        }
    }
    return 0;
}
