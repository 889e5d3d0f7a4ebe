// Quitting as the tray's Quit does while the panel's costly images decode,
// and an announcement is being shaped or not: the program (this one, run
// again as "--quitter", ending as the program's main does) ends with exit
// code 0 and without a warning, and its decoders with it, while they still
// had minutes of work to go. The end spans the application object's, so
// this program has a main of its own. Killed instead ("--killed", then
// SIGKILL), its decoders end with it all the same. And the app itself,
// closed from outside as a window manager closes it while its pop-up
// announcement's costly images are fetched and decoded: every close does
// what the user chose, and an end is a clean one.

#include "appConstants.h"
#include "appProcess.h"
#include "appX11Window.h"
#include "backend/announcementBodyView.h"
#include "devHttpServer.h"
#include "devPanel.h"
#include "hostileImages.h"
#include "network/decoderRun.h"
#include "network/resourceFetcher.h"
#include "processes.h"
#include "testTime.h"
#include "testUtils.h"
#include "trayHost.h"
#include "window/quitting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

constexpr char QuitterFlag[] = "--quitter";
constexpr char ShapingFlag[] = "--shaping";
constexpr char KilledFlag[] = "--killed";
// Each decode takes minutes (about 4 ms a scan), far past what the test waits
// for the end: a quit that waited on one would not be seen to end.
constexpr int ScanRepeats = 150000;
constexpr int UnboundedDecodeSeconds = 3600;
constexpr int QuitterEndsWithinMs = 60000;
// The app closed again and again while its pop-up's images decode: enough
// rounds to meet a close that half the time goes nowhere, each at another
// point of the body's images.
constexpr int CloseRounds = 8;
constexpr int BodyImages = 8;
// Guards against a hang, not judges of speed: a whole program starting, or
// ending, on a busy machine.
constexpr int AppReadyMs = 60000;
constexpr int CloseTakenMs = 60000;
const QString PopupList = QStringLiteral("/v1/public/announcement/list");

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

// Costly decodes under way in the door: their processes have all their
// bytes. Prints each decoder's process id.
bool startDecodes(DevHttpServer& server, QObject* page)
{
    ResourceFetcher* door = ResourceFetcher::getInstance();
    door->setDecodeLimits(UnboundedDecodeSeconds, UnboundedDecodeSeconds * 1000);
    door->setTimeLimits(scaledMs(60000), scaledMs(60000));
    for (const char* path : {"/scans.jpg?1", "/scans.jpg?2", "/fan-out.svg", "/scans.jpg?3"})
        door->image(QUrl(server.baseUrl() + QLatin1String(path)), QSize(320, 1600), false, page,
                    [](const PanelImage::Decoded&) {});
    // The rest wait behind them.
    const auto underWay = [door] {
        const QList<DecoderRun*> runs = door->findChildren<DecoderRun*>();
        return std::count_if(runs.cbegin(), runs.cend(), [](const DecoderRun* run) { return run->decoding(); })
               == ResourceFetcher::DecodeLimit;
    };
    if (!QTest::qWaitFor(underWay, scaledMs(20000)))
        return false;
    for (qint64 process : door->decoderProcesses())
        std::printf("decoder %lld\n", process);
    return true;
}

DevHttpServer* costlyImages(QObject* parent)
{
    // Made once: encoding the large JPEG for each request kept the server
    // busy past the transfers' stall limit on a loaded machine.
    const QByteArray scans = HostileImages::repeatedScansJpeg(5000, ScanRepeats);
    const QByteArray fanOut = HostileImages::hiddenFanOutSvg(10, 10);
    auto* server = new DevHttpServer(
        [scans, fanOut](const DevRequest& request) {
            if (request.path == QLatin1String("/scans.jpg"))
                return DevResponse::text(scans, 200, "image/jpeg");
            if (request.path == QLatin1String("/fan-out.svg"))
                return DevResponse::text(fanOut, 200, "image/svg+xml");
            return DevResponse::text("Not Found", 404);
        },
        parent);
    return server->listenLocal() ? server : nullptr;
}

// What the program warned of as it ran and ended (a timer or a decoder
// started while Qt is torn down, say).
void noteWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::printf("warned: %s\n", qPrintable(message));
    std::fflush(stdout);
}

// The program's side: costly decodes, and a shaping if asked, under way;
// then quit.
int runQuitter(int argc, char* argv[], bool shaping)
{
    qInstallMessageHandler(noteWarnings);
    auto app = std::make_unique<QApplication>(argc, argv);
    DevHttpServer* server = costlyImages(app.get());
    if (!server)
        return 2;
    if (!startDecodes(*server, new QObject(app.get())))
        return 3;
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

// The program's side when it is killed: costly decodes under way, then
// nothing until the test kills it.
int runKilled(int argc, char* argv[])
{
    QApplication app(argc, argv);
    DevHttpServer* server = costlyImages(&app);
    if (!server || !startDecodes(*server, &app))
        return 3;
    std::printf("under way\n");
    std::fflush(stdout);
    return QApplication::exec();
}

// The stand-in's answers for a pop-up announcement whose body holds that
// many costly images of one kind (JPEGs of many scans or SVGs of many uses,
// as a hostile panel serves them), counting those it serves; and the app's
// settings signed in there, with that close behaviour.
void servePopup(DevPanel& panel, int images, bool vector, int& served)
{
    // A fraction of the quitter's: each decode still runs past the door's
    // processor limit, so that decodes are under way whenever it closes.
    static const QByteArray scans = HostileImages::repeatedScansJpeg(5000, 3000);
    static const QByteArray uses = HostileImages::hiddenFanOutSvg(10, 10);
    const QByteArray& bytes = vector ? uses : scans;
    const QByteArray type = vector ? "image/svg+xml" : "image/jpeg";
    panel.route("GET", QStringLiteral("/costly"), [&served, &bytes, type](const DevRequest&) {
        ++served;
        return DevResponse::text(bytes, 200, type);
    });
    QString body = QStringLiteral("<p>What is new this week.</p>");
    for (int i = 0; i < images; ++i)
        body += QStringLiteral("<img src=\"%1/costly?%2\">").arg(panel.baseUrl()).arg(i);
    panel.setAnnouncements({DevPanel::announcement(1, QStringLiteral("This week"), body, true, false, true)});
}

void signInApp(DevPanel& panel, const QString& closeBehaviour)
{
    QSettings settings(AppProcess::settingsFile(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Auth/token"), panel.issueToken(QString::fromLatin1(DevPanel::DemoEmail)));
    settings.setValue(QStringLiteral("Tray/closeBehavior"), closeBehaviour);
}

// The decoders, as the program printed them.
QList<qint64> decodersIn(const QByteArray& output)
{
    QList<qint64> processes;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("decoder "))
            processes.append(line.mid(8).toLongLong());
    }
    return processes;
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
        QVERIFY2(!output.contains("warned: "), output.constData());
        const QList<qint64> decoders = decodersIn(output);
        QCOMPARE(decoders.size(), ResourceFetcher::DecodeLimit);
        for (qint64 decoder : decoders)
            QTRY_VERIFY2(Processes::gone(decoder), "a decoder outlived the program");
    }

    // Killed outright while decodes of an hour are under way: every decoder
    // ends with it.
    void decodersEndWithAKilledProgram()
    {
        QProcess killed;
        killed.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        killed.start(QCoreApplication::applicationFilePath(), {QLatin1String(KilledFlag)});
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += killed.readAllStandardOutput()).contains("under way\n"), 60000);
        const QList<qint64> decoders = decodersIn(output);
        QCOMPARE(decoders.size(), ResourceFetcher::DecodeLimit);
        for (qint64 decoder : decoders)
            QVERIFY(!Processes::gone(decoder));
        ::kill(pid_t(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished(scaledMs(30000)));
        for (qint64 decoder : decoders)
            QTRY_VERIFY2(Processes::gone(decoder), "a decoder outlived the killed program");
    }

    // The app's window closed as a window manager closes it, again and
    // again: as it shows, as its pop-up announcement opens, and at each
    // point of that body's images being fetched and decoded. Every close
    // does what the user chose: the program ends, cleanly (exit code 0, and
    // no warning: AppProcess fails the test on one), or the window hides to
    // the tray. A close is taken when the window goes (destroyed, or
    // unmapped to the tray), which is told apart from an end that only
    // comes late. (The choice the "ask" setting shows is the QML tests'.)
    // Each behaviour's rows in a function of its own: eight starts and
    // ends of the app a row stay within a function's time on a busy
    // machine.
    void closeEndsWithoutTray_data()
    {
        QTest::addColumn<int>("images");
        QTest::addColumn<bool>("vector");
        QTest::newRow("JPEGs decoding") << BodyImages << false;
        QTest::newRow("SVGs decoding") << BodyImages << true;
        QTest::newRow("no images") << 0 << false;
    }

    void closeEndsWithoutTray()
    {
        QFETCH(int, images);
        QFETCH(bool, vector);
        closeWhileImagesDecode(QString(), images, vector);
    }

    void closeEndsWithExitChosen_data()
    {
        QTest::addColumn<bool>("vector");
        QTest::newRow("JPEGs decoding") << false;
        QTest::newRow("SVGs decoding") << true;
    }

    void closeEndsWithExitChosen()
    {
        QFETCH(bool, vector);
        closeWhileImagesDecode(QStringLiteral("exit"), BodyImages, vector);
    }

    void closeHidesWithTrayChosen() { closeWhileImagesDecode(QStringLiteral("tray"), BodyImages, false); }

private:
    void closeWhileImagesDecode(const QString& behaviour, int images, bool vector)
    {
        TrayHost tray;
        if (!behaviour.isEmpty())
            QVERIFY(tray.start());
        DevPanel panel;
        QVERIFY(panel.listenForEnvironment());
        int served = 0;
        servePopup(panel, images, vector, served);
        signInApp(panel, behaviour.isEmpty() ? QStringLiteral("ask") : behaviour);
        for (int round = 0; round < CloseRounds; ++round) {
            panel.clearRequests();
            served = 0;
            AppProcess app;
            app.start();
            AppX11Window window(app.process().processId());
            QVERIFY(window.find(AppReadyMs));
            QTRY_VERIFY_WITH_TIMEOUT(window.isMapped(), AppReadyMs);
            // Step 0 closes as the window shows, step 1 once the pop-up list
            // is in (the body opens, its decoders start), each later step
            // once one more of its images has been served.
            const int step = round % (images + 2);
            if (step > 0)
                QTRY_VERIFY_WITH_TIMEOUT(!panel.requestsTo(PopupList).isEmpty() && served >= step - 1, AppReadyMs);
            QElapsedTimer closing;
            closing.start();
            window.requestClose();
            const QString where = QStringLiteral("round %1 (step %2)").arg(round).arg(step);
            // One close, and only one: a close that goes nowhere is not
            // made up for by another.
            QVERIFY2(QTest::qWaitFor(
                         [&] { return app.process().state() == QProcess::NotRunning || !window.isMapped(); },
                         CloseTakenMs),
                     qPrintable(where + QStringLiteral(": the close was not taken, the window is still there\n")
                                + app.output().right(3000)));
            const qint64 taken = closing.elapsed();
            if (behaviour == QLatin1String("tray")) {
                QVERIFY2(window.exists(), qPrintable(where));
                QCOMPARE(app.process().state(), QProcess::Running);
                // Hidden in the tray, it is ended as AppProcess would.
                stopProcess(app.process());
                continue;
            }
            QVERIFY2(app.waitForExit(CloseTakenMs),
                     qPrintable(where + QStringLiteral(": the window went, the program did not end\n")
                                + app.output().right(3000)));
            // Figures for the log, not verdicts.
            qInfo("%s: the window went %lld ms after the close, the program ended at %lld ms", qPrintable(where),
                  taken, closing.elapsed());
            QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(app.exitCode(), 0);
        }
    }
};

int main(int argc, char* argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QLatin1String(App::OrganizationName));
    QCoreApplication::setApplicationName(QLatin1String(App::ApplicationName));
    if (argc >= 2 && qstrcmp(argv[1], QuitterFlag) == 0)
        return runQuitter(argc, argv, argc == 3 && qstrcmp(argv[2], ShapingFlag) == 0);
    if (argc >= 2 && qstrcmp(argv[1], KilledFlag) == 0)
        return runKilled(argc, argv);
    // Widgets: the tray rows ask whether the display has a tray.
    QApplication app(argc, argv);
    TestQuitting test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quitting.moc"
