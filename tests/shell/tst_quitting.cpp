// Quitting as the tray's Quit does while the panel's costly images decode,
// and an announcement is being shaped or not: the program (this one, run again as
// "--quitter", ending as the program's main does) ends with exit code 0,
// and its decoders with it, while they still had minutes of work to go. The
// end spans the application object's, so this program has a main of its own.

#include "appConstants.h"
#include "backend/announcementBodyView.h"
#include "devHttpServer.h"
#include "hostileImages.h"
#include "network/resourceFetcher.h"
#include "testTime.h"
#include "window/quitting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

constexpr char QuitterFlag[] = "--quitter";
constexpr char ShapingFlag[] = "--shaping";
// Each decode takes minutes (about 4 ms a scan), far past what the test waits
// for the end: a quit that waited on one would not be seen to end.
constexpr int ScanRepeats = 150000;
constexpr int UnboundedDecodeSeconds = 3600;
constexpr int QuitterEndsWithinMs = 60000;

// Gone, or ended and not yet reaped by whoever took it over.
bool processGone(qint64 id)
{
    QFile status(QStringLiteral("/proc/%1/stat").arg(id));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = status.readAll();
    const qsizetype state = line.lastIndexOf(')') + 2;
    return state < line.size() && line.at(state) == 'Z';
}

// A body that takes its thread a while to shape.
QString heavyBody(const QString& server)
{
    QString body;
    for (int i = 0; i < 190; ++i)
        body += QStringLiteral("<p><b>Paragraph %1</b> with <i>styled</i> words, <a href=\"https://example.com/%1\">a "
                               "link</a> and more words to wrap across the card's narrow width.</p>")
                    .arg(i);
    return body + QStringLiteral("<img src=\"%1/scans.jpg?body\">").arg(server);
}

// The program's side: costly decodes, and a shaping if asked, under way;
// then quit.
int runQuitter(int argc, char* argv[], bool shaping)
{
    auto app = std::make_unique<QApplication>(argc, argv);
    auto* server = new DevHttpServer(
        [](const DevRequest& request) {
            if (request.path == QLatin1String("/scans.jpg"))
                return DevResponse::text(HostileImages::repeatedScansJpeg(5000, ScanRepeats), 200, "image/jpeg");
            if (request.path == QLatin1String("/fan-out.svg"))
                return DevResponse::text(HostileImages::hiddenFanOutSvg(10, 10), 200, "image/svg+xml");
            return DevResponse::text("Not Found", 404);
        },
        app.get());
    if (!server->listenLocal())
        return 2;
    ResourceFetcher* door = ResourceFetcher::getInstance();
    door->setDecodeLimits(UnboundedDecodeSeconds, UnboundedDecodeSeconds * 1000);
    auto* page = new QObject(app.get());
    for (const char* path : {"/scans.jpg?1", "/scans.jpg?2", "/fan-out.svg", "/scans.jpg?3"})
        door->image(QUrl(server->baseUrl() + QLatin1String(path)), QSize(320, 1600), false, page,
                    [](const PanelImage::Decoded&) {});
    if (!QTest::qWaitFor([door] { return door->decoderProcesses().size() == ResourceFetcher::DecodeLimit; },
                         scaledMs(20000)))
        return 3;
    for (qint64 process : door->decoderProcesses())
        std::printf("decoder %lld\n", process);
    if (shaping)
        AnnouncementBodyView::getInstance()->show(heavyBody(server->baseUrl()), 320, QApplication::font());
    // On the machine's monotonic clock, which the test reads too.
    QElapsedTimer clock;
    clock.start();
    std::printf("shaping under way: %s\nquitting at %lld\n", AnnouncementBodyView::shapingUnderWay() ? "yes" : "no",
                clock.msecsSinceReference());
    std::fflush(stdout);
    // As the tray's Quit.
    QTimer::singleShot(0, app.get(), &QCoreApplication::quit);
    const int result = QApplication::exec();
    return Quitting::endApplication(std::move(app), result);
}

} // namespace

class TestQuitting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void quitsAtOnceWhileDecoding_data()
    {
        QTest::addColumn<bool>("shaping");
        QTest::newRow("decodes") << false;
        QTest::newRow("decodes and a shaping") << true;
    }

    void quitsAtOnceWhileDecoding()
    {
        QFETCH(bool, shaping);
        QProcess quitter;
        quitter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        qint64 endedAt = 0;
        connect(&quitter, &QProcess::finished, this, [&endedAt] {
            QElapsedTimer clock;
            clock.start();
            endedAt = clock.msecsSinceReference();
        });
        QStringList arguments{QLatin1String(QuitterFlag)};
        if (shaping)
            arguments.append(QLatin1String(ShapingFlag));
        quitter.start(QCoreApplication::applicationFilePath(), arguments);
        QTRY_VERIFY_WITH_TIMEOUT(endedAt > 0, QuitterEndsWithinMs);
        const QByteArray output = quitter.readAllStandardOutput();
        const qsizetype at = output.indexOf("quitting at ");
        QVERIFY2(at >= 0, output.constData());
        const qint64 took = endedAt - output.mid(at + 12, output.indexOf('\n', at) - at - 12).toLongLong();
        QCOMPARE(quitter.exitStatus(), QProcess::NormalExit);
        QCOMPARE(quitter.exitCode(), 0);
        // A figure for the log; the benches report it.
        qInfo("quitting took %lld ms", took);
        QVERIFY2(output.contains(shaping ? "shaping under way: yes" : "shaping under way: no"), output.constData());
        QList<qint64> decoders;
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("decoder "))
                decoders.append(line.mid(8).toLongLong());
        }
        QCOMPARE(decoders.size(), ResourceFetcher::DecodeLimit);
        for (qint64 decoder : decoders)
            QTRY_VERIFY2(processGone(decoder), "a decoder outlived the program");
    }
};

int main(int argc, char* argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QLatin1String(App::OrganizationName));
    QCoreApplication::setApplicationName(QLatin1String(App::ApplicationName));
    if (argc >= 2 && qstrcmp(argv[1], QuitterFlag) == 0)
        return runQuitter(argc, argv, argc == 3 && qstrcmp(argv[2], ShapingFlag) == 0);
    QCoreApplication app(argc, argv);
    TestQuitting test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quitting.moc"
