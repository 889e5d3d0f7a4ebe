/*
 * Starts the real program as a child process and judges it by its log lines, its X11 window, and
 * the files and socket it creates. The helpers at the top derive the paths from XDG variables,
 * seed settings and database rows before a start, and reach a running instance over its local
 * socket. A test panel lives in the test process, so it answers the child only while the test's
 * own event loop runs. The usual path is to prepare the files, start, wait for a log line that
 * marks a stage, then compare the output gathered so far. Several tests run two or three children
 * at once to check how they share the socket.
 */
#include "appProcess.h"
#include "appX11Window.h"
#include "devPanel.h"
#include "testMain.h"
#include "trayHost.h"
#include "window/rendererChoice.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>

#include <memory>


namespace {

// A whole program starting on a busy machine: generous, as waits end early.
constexpr int AppStartMs = 20000;

// These fragments are matched as plain text against the child's output, so they must follow the
// program's log wording letter by letter. Checks that a line is absent depend on this too, since a
// reworded line would let them pass.
const QString EventLoop = QStringLiteral("[Main] Entering event loop");
const QString Duplicate = QStringLiteral("[Main] Existing app instance found; exiting duplicate");
const QString ShowRequested = QStringLiteral("[Main] Show requested by another instance");
const QString GatePassed = QStringLiteral("[VersionChecker] Minimum version 1.0.0 - version check passed");
const QString FontStack = QStringLiteral("[Main] Bundled font stack: Noto Sans SC, Inter");
// Stops short of the list itself, so it matches whatever was loaded; a test can append the address
// it expects.
const QString StoreRead = QStringLiteral("[Subscription] Loaded subscriptions: ");

// On Unix an absolute path is used by QLocalSocket as it stands, so one string serves to connect,
// to look for the socket file and to remove it.
QString channelPath()
{
    // The variable must be set: with an empty value QDir stands for the current directory and the
    // path turns relative.
    return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR"))
        .filePath(QStringLiteral("com.nuvrelworks.app-single-instance"));
}

// Blocks for up to five seconds without running the event loop, so the test panel cannot answer
// the child during a call. Callers should poll it through qWaitFor, which runs the loop between
// calls.
QString windowTree()
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    xwininfo.waitForFinished(5000);
    // Standard error is joined in so that a complaint from xwininfo reaches the text a failed
    // check prints.
    return QString::fromUtf8(xwininfo.readAllStandardOutput() + xwininfo.readAllStandardError());
}

// Files of the app's own home (the child does not run in test mode).
QString appDataFile(const QString& name)
{
    // The name may carry a subfolder, as db/app.db does. Nothing is created here, so a test that
    // writes before the first start has to make the folder itself.
    return QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("nuvrelworks/nuvrelworks/") + name);
}

// The app's own settings file (the child does not run in test mode).
QString appSettingsFile()
{
    return QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("nuvrelworks/nuvrelworks.ini"));
}

// The value reaches the file when the QSettings object is destroyed on return, so call this before
// starting the child that should read it.
void storeCloseBehavior(const QString& value)
{
    QSettings settings(appSettingsFile(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Tray/closeBehavior"), value);
}

// A row in the app's database, as a download leaves it.
bool storeSubscription(const QString& url)
{
    // Declared outside the inner block because the query and the connection handle must be gone
    // before removeDatabase runs; Qt otherwise warns that the connection is still in use.
    bool stored = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(appDataFile(QStringLiteral("db/app.db")));
        QSqlQuery insert(db);
        // The order matters: prepare needs an open connection, and SQLite refuses the statement if
        // the table does not exist. An earlier start of the program must therefore have set up the
        // database, otherwise this returns false.
        stored = db.open()
            && insert.prepare(QStringLiteral("INSERT OR REPLACE INTO subscriptions (id, name, content) VALUES (?, ?, ?)"));
        insert.addBindValue(url);
        insert.addBindValue(url);
        insert.addBindValue(QStringLiteral("{\"outbounds\":[{\"tag\":\"a\",\"type\":\"vless\"}]}"));
        stored = stored && insert.exec();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    return stored;
}

// Asks the running instance to show its window, as a second start does, and
// waits until it says so: whatever it had queued before has run by then.
bool showRequestHandled(AppProcess& app)
{
    // Counted before connecting, because the log may already hold earlier requests. With one line
    // there beforehand, the wait ends only when a second appears.
    const qsizetype before = app.output().count(ShowRequested);
    QLocalSocket client;
    client.connectToServer(channelPath());
    // A failed connection returns false at once, without spending the long wait on a line that
    // cannot come.
    return client.waitForConnected(2000)
        && QTest::qWaitFor([&] { return app.output().count(ShowRequested) > before; }, AppStartMs);
}

} // namespace

// Qt Test runs the slots in declaration order, with init and cleanup around each slot and each
// data row. Settings and database rows are not cleared in between, so what one test stores is
// still there for later ones.
class TestStartup : public QObject
{
    Q_OBJECT

    // Every start meets the stand-in, which answers while the test waits.
    std::unique_ptr<DevPanel> m_panel;

private Q_SLOTS:
    void init()
    {
        // A socket file left by an earlier child would upset tests that check whether one exists.
        // The result is ignored, as there is often nothing to remove.
        QFile::remove(channelPath());
        m_panel = std::make_unique<DevPanel>();
        QVERIFY(m_panel->listenForEnvironment());
    }

    // Runs after a failed check as well, so each test gets a new panel whose request counts start
    // from zero.
    void cleanup() { m_panel.reset(); }

    void startsWithTitledWindowAndFonts()
    {
        AppProcess app;
        app.start();
        QVERIFY2(app.waitForOutput(EventLoop), qPrintable(app.output()));
        QVERIFY(app.output().contains(QLatin1String("[Main] QML module loaded, root objects: 1")));
        // The fonts and the store are handled after the first frame, later than the event loop
        // line, so both need waits of their own. The QML line comes before the loop and can be
        // looked up directly.
        QVERIFY2(app.waitForOutput(FontStack), qPrintable(app.output()));
        QVERIFY(app.waitForOutput(StoreRead));
        QString tree;
        // The assignment keeps the latest listing for the failure message. The quotes are part of
        // the match, as xwininfo prints names in quotes, so a longer title would not pass.
        QVERIFY2(QTest::qWaitFor([&tree] { return (tree = windowTree()).contains(QLatin1String("\"Nuvrel VPN\"")); },
                                 AppStartMs),
                 qPrintable(tree));
        QVERIFY(QFileInfo::exists(channelPath()));

        // The database is set up, private to the user.
        const QString out = app.output();
        // The connection service exists before the window sees it; its
        // config.json belongs in the data folder.
        QVERIFY(out.indexOf(QLatin1String("[Main] Service created"))
                < out.indexOf(QLatin1String("[Main] Setting context properties")));
        QVERIFY(out.contains(QLatin1String("configFile set to ") + appDataFile(QStringLiteral("config.json"))));
        const QFileInfo database(appDataFile(QStringLiteral("db/app.db")));
        QVERIFY(database.isFile());
        QVERIFY(database.size() > 0);
        QVERIFY(!(database.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));

        // The window runs the version gate once, against the published checker.
        QTRY_VERIFY_WITH_TIMEOUT(app.output().contains(GatePassed), AppStartMs);
        // The panel was created for this test alone, so the count covers exactly this one start.
        QCOMPARE(m_panel->requestsTo(QStringLiteral("/client/version.json")).size(), 1);
    }

    // Xvfb's OpenGL is Mesa's llvmpipe: the window draws with the software
    // scene graph unless the user set a backend (without a GPU device the
    // renderer is not even asked for).
    void choosesTheRenderer_data()
    {
        // The variable is written as NAME=value, or left empty to set nothing; the last column
        // says which scene graph backend must load.
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<bool>("software");
        // The expected text depends on the machine running the test. With a GPU device it ends in
        // a colon, because the name of the rasteriser follows.
        QTest::newRow("software OpenGL")
            << QString()
            << (RendererChoice::hasGpuDevice()
                    ? QStringLiteral("[Main] Renderer: software scene graph, OpenGL is a software rasteriser: ")
                    : QStringLiteral("[Main] Renderer: software scene graph, no GPU device"))
            << true;
        QTest::newRow("user forces OpenGL") << QStringLiteral("QSG_RHI_BACKEND=opengl")
                                            << QStringLiteral("[Main] Renderer: as set by QSG_RHI_BACKEND=opengl")
                                            << false;
        QTest::newRow("user forces software") << QStringLiteral("QT_QUICK_BACKEND=software")
                                              << QStringLiteral("[Main] Renderer: as set by QT_QUICK_BACKEND=software")
                                              << true;
    }

    void choosesTheRenderer()
    {
        QFETCH(QString, variable);
        QFETCH(QString, logged);
        QFETCH(bool, software);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Values inherited from the tester's environment would count as the user's choice, so they
        // go first and only the row's own variable remains.
        for (const char* name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"})
            environment.remove(QLatin1String(name));
        // For QSG_RHI_BACKEND=opengl the first section gives the name and the rest gives opengl.
        // The second call has no end index, so a further equals sign would stay in the value.
        if (!variable.isEmpty())
            environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        // Turns on Qt's own scene graph messages, which the last two checks need in order to see
        // the backend that really loaded, not just the one the program announced.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.general=true"));
        AppProcess app;
        app.process().setProcessEnvironment(environment);
        app.start();
        QVERIFY2(app.waitForOutput(EventLoop), qPrintable(app.output()));
        // Built after the start, because QProcess reports 0 as the process id until the child
        // runs.
        AppX11Window window(app.process().processId());
        QVERIFY(window.find());
        QTRY_VERIFY_WITH_TIMEOUT(window.isMapped(), AppStartMs);
        QTRY_VERIFY_WITH_TIMEOUT(app.output().contains(GatePassed), AppStartMs);

        // Chosen once, before the window exists, and the scene graph follows.
        const QString out = app.output();
        // Counts the bare prefix, so a second choice with a different outcome would fail here too.
        QCOMPARE(out.count(QLatin1String("[Main] Renderer:")), 1);
        QVERIFY2(out.contains(logged), qPrintable(out));
        // The stored subscriptions wait for the first frame, if read yet.
        const qsizetype storedRead = out.indexOf(QLatin1String("[Main] Loading subscriptions from database"));
        QVERIFY(storedRead == -1 || storedRead > out.indexOf(logged));
        QVERIFY(out.indexOf(logged) < out.indexOf(QLatin1String("[Main] QML module loaded, root objects: 1")));
        // The two checks expect opposite values, so exactly one of the two backends must show up:
        // with software false, the first line has to be missing and the second present.
        QCOMPARE(out.contains(QLatin1String("qt.scenegraph.general: Loading backend software")), software);
        QCOMPARE(out.contains(QLatin1String("qt.scenegraph.general: Using QRhi with backend OpenGL")), !software);
    }

    // The renderer found by one start serves the next while nothing it
    // depends on changed; a variable that steers OpenGL makes it ask again.
    void remembersTheRenderer()
    {
        if (!RendererChoice::hasGpuDevice())
            QSKIP("No GPU device: the renderer is never asked for");
        // Without the stored finding the first start below has to ask for the renderer itself. The
        // file may not exist yet, so the result does not matter.
        QFile::remove(QDir(qEnvironmentVariable("XDG_CACHE_HOME"))
                          .filePath(QStringLiteral("nuvrelworks/nuvrelworks/opengl-renderer")));
        // Performs one complete start up to the event loop and returns its renderer line. The
        // child is gone when the lambda returns, so the starts follow one another and none meets a
        // running instance.
        const auto rendererLine = [](const QStringList& variables) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const QString& variable : variables)
                environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
            AppProcess app;
            app.process().setProcessEnvironment(environment);
            app.start();
            app.waitForOutput(EventLoop);
            const QString out = app.output();
            const qsizetype at = out.indexOf(QLatin1String("[Main] Renderer:"));
            // A line that begins at 100 with its newline at 160 yields 60 characters, newline
            // excluded. If there is no such line the whole output is returned, so the failing
            // check can print it.
            return at < 0 ? out : out.mid(at, out.indexOf(QLatin1Char('\n'), at) - at);
        };
        const QString remembered = QStringLiteral(" (as found on an earlier start)");
        const QString first = rendererLine({});
        QVERIFY2(first.contains(QLatin1String("OpenGL is a software rasteriser: ")), qPrintable(first));
        QVERIFY(!first.contains(remembered));
        // Compares the full line, so the second start must report the same rasteriser as the first
        // and differ only by the added note.
        QCOMPARE(rendererLine({}), first + remembered);
        // The outcome is again a software rasteriser, so only the missing note shows that the
        // program asked anew instead of using the stored answer.
        const QString steered = rendererLine({QStringLiteral("LIBGL_ALWAYS_SOFTWARE=1")});
        QVERIFY2(steered.contains(QLatin1String("OpenGL is a software rasteriser: ")), qPrintable(steered));
        QVERIFY(!steered.contains(remembered));
    }

    // The first frame is the start-up overlay alone: the fonts, the window
    // and tray icon and the stored subscriptions are set up once it is out.
    void loadsStoredSubscriptionsAfterTheFirstFrame()
    {
        {
            // This start creates the database and its table, which storeSubscription needs. The
            // store line tells that this is done, and the block ends the child before the row is
            // written.
            AppProcess first;
            first.start();
            QVERIFY2(first.waitForOutput(StoreRead), qPrintable(first.output()));
        }
        QVERIFY(storeSubscription(QStringLiteral("https://panel.example/api/subscribe?token=tok-5ecret")));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Makes Qt's render loop log each frame, giving the test a sign of drawing that does not
        // come from the program's own messages.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop.debug=true"));
        AppProcess app;
        app.process().setProcessEnvironment(environment);
        app.start();
        // The newline directly after the path makes the log line end there, so an address logged
        // with its query string does not match.
        const QString loadedLine = StoreRead + QStringLiteral("https://panel.example/api/subscribe\n");
        QVERIFY2(app.waitForOutput(loadedLine), qPrintable(app.output()));
        const QString out = app.output();
        // The alternatives cover the different wordings of Qt's render loops; the earliest match
        // stands for the first frame.
        static const QRegularExpression frameDrawn(QStringLiteral(
            "Frame prepared|frame rendered|Frame rendered with 'software' renderloop"));
        const QStringList order{QStringLiteral("[Main] QML module loaded, root objects: 1"), EventLoop,
                                QStringLiteral("[Main] First frame out"), FontStack,
                                QStringLiteral("[Main] Initializing database"),
                                QStringLiteral("[Main] Loading subscriptions from database"), loadedLine};
        // Starting at -1 lets one comparison cover both cases: a first line found at 0 passes,
        // while a missing line gives -1 and fails at any place in the list.
        qsizetype previous = -1;
        for (const QString& line : order) {
            const qsizetype at = out.indexOf(line);
            QVERIFY2(at > previous, qPrintable(line + QLatin1Char('\n') + out));
            previous = at;
        }
        const qsizetype frame = out.indexOf(frameDrawn);
        // The loop above has proved that both markers exist, so a missing frame, which gives -1,
        // fails the first half.
        QVERIFY2(frame > out.indexOf(EventLoop) && frame < out.indexOf(QLatin1String("[Main] First frame out")),
                 qPrintable(out));
        QCOMPARE(out.count(QLatin1String("[Main] First frame out")), 1);
        QVERIFY(!out.contains(QLatin1String("tok-5ecret")));
    }

    void unusableDatabaseStillStarts()
    {
        // The program may not have run in this home yet; mkpath also succeeds when the folder is
        // already there.
        QVERIFY(QDir().mkpath(appDataFile(QStringLiteral("db"))));
        QFile garbage(appDataFile(QStringLiteral("db/app.db")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // SQLite does not recognise these bytes as a database, though the file itself opens
        // normally. Opening for writing has already emptied the file, so rows stored by earlier
        // tests are gone from here on.
        garbage.write(QByteArray(8192, 'x'));
        garbage.close();

        AppProcess app;
        app.start();
        QVERIFY2(app.waitForOutput(QStringLiteral("[Main] Loading subscriptions from database")),
                 qPrintable(app.output()));
        // Its event loop runs on past the failed set-up.
        QVERIFY2(showRequestHandled(app), qPrintable(app.output()));
        QCOMPARE(app.process().state(), QProcess::Running);
        // An unchanged size shows that the program did not replace or extend a file it could not
        // use.
        QCOMPARE(QFileInfo(garbage).size(), 8192);
        // Lets later starts build a new database instead of meeting the garbage.
        QFile::remove(garbage.fileName());
    }

    void closingTheWindow_data()
    {
        QTest::addColumn<bool>("withTray");
        QTest::newRow("without a tray the program ends") << false;
        QTest::newRow("with a tray it hides and runs on") << true;
    }

    // Both rows store the same setting, so the only difference is whether a tray exists: hiding
    // takes the setting and a tray together.
    void closingTheWindow()
    {
        QFETCH(bool, withTray);
        // Declared before the child so that the tray is present when the program starts and, as
        // locals are destroyed in reverse order, is still there when the child goes.
        TrayHost tray;
        if (withTray)
            QVERIFY(tray.start());
        storeCloseBehavior(QStringLiteral("tray"));
        // While the gate is closed a close always ends the program.
        AppProcess app;
        app.start();
        QVERIFY(app.waitForOutput(EventLoop));
        AppX11Window window(app.process().processId());
        QVERIFY(window.find());
        QTRY_VERIFY_WITH_TIMEOUT(window.isMapped(), AppStartMs);
        QTRY_VERIFY_WITH_TIMEOUT(app.output().contains(GatePassed), AppStartMs);

        window.requestClose();
        if (!withTray) {
            QVERIFY(app.waitForExit());
            // Tells a regular end from a crash, which would also satisfy the wait for the exit.
            QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(app.exitCode(), 0);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!window.isMapped(), AppStartMs);

        // Still running: a second start brings the hidden window back.
        AppProcess second;
        second.start();
        QVERIFY(second.waitForExit());
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(app.waitForOutput(ShowRequested));
        QTRY_VERIFY_WITH_TIMEOUT(window.isMapped(), AppStartMs);
        QCOMPARE(app.process().state(), QProcess::Running);
    }

    void secondStartHandsOverAndExits()
    {
        AppProcess first;
        first.start();
        QVERIFY(first.waitForOutput(EventLoop));

        AppProcess second;
        // An ordinary argument must not change the handover; only the flag tested in
        // tunFlagSkipsProbeAndServer does.
        second.start({QStringLiteral("--some-arg")});
        QVERIFY(second.waitForExit());
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.output().contains(Duplicate));
        // Each of these belongs to a later step of a full start, so their absence shows that the
        // duplicate left before doing that work.
        for (const char* never : {"Creating QML engine", "Bundled font stack", "Setting context properties", "Renderer:"})
            QVERIFY2(!second.output().contains(QLatin1String(never)), never);
        // Waited for, not looked up, since the first instance may log the request only after the
        // second has ended.
        QVERIFY(first.waitForOutput(ShowRequested));
    }

    void anyClientShowsTheWindow()
    {
        AppProcess first;
        first.start();
        QVERIFY(first.waitForOutput(EventLoop));
        QLocalSocket silent;
        silent.connectToServer(channelPath());
        QVERIFY(silent.waitForConnected(2000));
        // The text follows no agreed message: connecting is itself the request, and what a client
        // sends does not matter.
        silent.write("hello there");
        silent.flush();
        silent.disconnectFromServer();
        QVERIFY(first.waitForOutput(ShowRequested));
    }

    void tunFlagSkipsProbeAndServer()
    {
        // Alone, the elevated process offers no channel, so an ordinary start
        // finds none and becomes an instance of its own.
        AppProcess elevated;
        elevated.start({QStringLiteral("--tun-enabled")});
        QVERIFY2(elevated.waitForOutput(EventLoop), qPrintable(elevated.output()));
        // An ordinary start has its socket by the time it logs the event loop, as the check on the
        // second child shows, so a missing file here means that none is offered.
        QVERIFY(!QFileInfo::exists(channelPath()));

        AppProcess ordinary;
        ordinary.start();
        QVERIFY(ordinary.waitForOutput(EventLoop));
        QVERIFY(QFileInfo::exists(channelPath()));

        // Beside a running instance, a flagged start neither probes nor exits.
        AppProcess second;
        second.start({QStringLiteral("--tun-enabled"), QStringLiteral("--other")});
        QVERIFY(second.waitForOutput(EventLoop));
        // A probe would leave two traces, this line in the new process and a show request in the
        // one that owns the socket; both are ruled out.
        QVERIFY(!second.output().contains(Duplicate));
        QVERIFY(!ordinary.output().contains(ShowRequested));
        QVERIFY(!elevated.output().contains(ShowRequested));
    }

    // The resume reads the stored subscriptions, which start-up sets up
    // once the first frame is out, whether the gate opened before or after.
    void onlyTheFlaggedStartResumesThePendingConnection_data()
    {
        QTest::addColumn<bool>("stored");
        // Has to run before the other row, which leaves its subscription in the database, where
        // this row would then find it.
        QTest::newRow("not stored: the resume ends early") << false;
        QTest::newRow("stored: the resume connects") << true;
    }

    // Leaves a pending connection in the settings and runs two starts over it: the ordinary one
    // must keep the key untouched, the flagged one must act on it once and remove it.
    void onlyTheFlaggedStartResumesThePendingConnection()
    {
        QFETCH(bool, stored);
        const QString key = QStringLiteral("Service/pendingConnectSubscription");
        const QString url = QStringLiteral("https://panel.example/api/subscribe?token=tok-pend1ng");
        {
            // A plain value, as an older build left it.
            QSettings settings(appSettingsFile(), QSettings::IniFormat);
            settings.setValue(key, url);
        }
        {
            AppProcess ordinary;
            ordinary.start();
            QTRY_VERIFY_WITH_TIMEOUT(ordinary.output().contains(GatePassed), AppStartMs);
            QVERIFY(ordinary.waitForOutput(StoreRead));
            // A resume would have been queued by now, and run before this.
            QVERIFY2(showRequestHandled(ordinary), qPrintable(ordinary.output()));
            QVERIFY(!ordinary.output().contains(QLatin1String("[Service][ResumePendingConnection]")));
        }
        // A new QSettings object reads the file again, so this sees what the child left there.
        QVERIFY(QSettings(appSettingsFile(), QSettings::IniFormat).contains(key));
        // Done between the two starts, as the table exists once the ordinary one has loaded the
        // store.
        if (stored)
            QVERIFY(storeSubscription(url));

        // The test's own loop answers the version check meanwhile; without
        // a proxy core the connection then fails.
        const QString failedRestore = QStringLiteral("[Service][ResumePendingConnection]: Failed to restore subscription");
        AppProcess elevated;
        if (!stored)
            elevated.expectWarning(failedRestore);
        elevated.start({QStringLiteral("--tun-enabled")});
        const QString connecting = QStringLiteral("[Service][Connect]");
        // What is checked below comes before this line.
        QTRY_VERIFY_WITH_TIMEOUT(elevated.output().contains(stored ? connecting : failedRestore), 15000);
        const QString out = elevated.output();
        const qsizetype resuming = out.indexOf(
            QLatin1String("[Service][ResumePendingConnection]: Resuming pending connection for: "
                          "https://panel.example/api/subscribe\n"));
        // A missing resume line gives -1 and fails. Together with the next check it demands that
        // both the gate and the store come first, in whichever order.
        QVERIFY2(resuming > out.indexOf(GatePassed), qPrintable(out));
        QVERIFY2(resuming > out.indexOf(StoreRead), qPrintable(out));
        QCOMPARE(out.count(QLatin1String("Resuming pending connection")), 1);
        QCOMPARE(out.contains(failedRestore), !stored);
        // The key goes in both rows, so a failed restore is not tried again on the next flagged
        // start.
        QVERIFY(!QSettings(appSettingsFile(), QSettings::IniFormat).contains(key));
        // No line of the whole run names the token.
        elevated.stop();
        QVERIFY(!elevated.output().contains(QLatin1String("tok-pend1ng")));
    }

    void flagIsCaseSensitive()
    {
        AppProcess first;
        first.start();
        QVERIFY(first.waitForOutput(EventLoop));
        AppProcess second;
        // In capitals the flag is just another argument, so this start probes for a running
        // instance and leaves like any duplicate.
        second.start({QStringLiteral("--TUN-ENABLED")});
        QVERIFY(second.waitForExit());
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.output().contains(Duplicate));
    }

    void staleChannelIsReplaced()
    {
        // A plain file takes the place of the socket. Nobody answers there, so the program must
        // see itself as the first instance, and it must clear the path before it can listen on it.
        QFile stale(channelPath());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();

        AppProcess app;
        app.start();
        QVERIFY(app.waitForOutput(EventLoop));
        QVERIFY(!app.output().contains(QLatin1String("Failed to create single-instance server")));
        QLocalSocket client;
        // A plain file would refuse the connection, so success proves that a live socket has taken
        // its place.
        client.connectToServer(channelPath());
        QVERIFY(client.waitForConnected(2000));
        QVERIFY(app.waitForOutput(ShowRequested));
    }

    void channelIsPrivateToTheUser()
    {
        AppProcess app;
        app.start();
        QVERIFY(app.waitForOutput(EventLoop));
        const auto permissions = QFile::permissions(channelPath());
        // On Linux, connecting to a Unix socket requires write permission on its file, so these
        // two bits decide whether other users can reach the instance.
        QVERIFY(!(permissions & (QFileDevice::WriteGroup | QFileDevice::WriteOther)));
    }
};

NUVREL_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
