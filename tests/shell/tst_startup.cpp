#include "appProcess.h"
#include "testMain.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace {

const QString EventLoop = QStringLiteral("[Main] Entering event loop");
const QString Duplicate = QStringLiteral("[Main] Existing app instance found; exiting duplicate");
const QString ShowRequested = QStringLiteral("[Main] Show requested by another instance");

QString channelPath()
{
    return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR"))
        .filePath(QStringLiteral("com.nuvrelworks.app-single-instance"));
}

QString windowTree()
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    xwininfo.waitForFinished(5000);
    return QString::fromUtf8(xwininfo.readAllStandardOutput() + xwininfo.readAllStandardError());
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QFile::remove(channelPath()); }

    void startsWithTitledWindowAndFonts()
    {
        AppProcess app;
        app.start();
        QVERIFY2(app.waitForOutput(EventLoop), qPrintable(app.output()));
        QVERIFY(app.output().contains(QLatin1String("[Main] Bundled font stack: Noto Sans SC, Inter")));
        QVERIFY(app.output().contains(QLatin1String("[Main] QML module loaded, root objects: 1")));
        QDeadlineTimer deadline(20000);
        QString tree = windowTree();
        while (!tree.contains(QLatin1String("\"Nuvrel VPN\"")) && !deadline.hasExpired()) {
            QThread::msleep(100);
            tree = windowTree();
        }
        QVERIFY2(tree.contains(QLatin1String("\"Nuvrel VPN\"")), qPrintable(tree));
        QVERIFY(QFileInfo::exists(channelPath()));
    }

    void secondStartHandsOverAndExits()
    {
        AppProcess first;
        first.start();
        QVERIFY(first.waitForOutput(EventLoop));

        AppProcess second;
        second.start({QStringLiteral("--some-arg")});
        QVERIFY(second.waitForExit());
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.output().contains(Duplicate));
        for (const char* never : {"Creating QML engine", "Bundled font stack", "Setting context properties"})
            QVERIFY2(!second.output().contains(QLatin1String(never)), never);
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
        QVERIFY(!QFileInfo::exists(channelPath()));

        AppProcess ordinary;
        ordinary.start();
        QVERIFY(ordinary.waitForOutput(EventLoop));
        QVERIFY(QFileInfo::exists(channelPath()));

        // Beside a running instance, a flagged start neither probes nor exits.
        AppProcess second;
        second.start({QStringLiteral("--tun-enabled"), QStringLiteral("--other")});
        QVERIFY(second.waitForOutput(EventLoop));
        QVERIFY(!second.output().contains(Duplicate));
        QVERIFY(!ordinary.output().contains(ShowRequested));
        QVERIFY(!elevated.output().contains(ShowRequested));
    }

    void flagIsCaseSensitive()
    {
        AppProcess first;
        first.start();
        QVERIFY(first.waitForOutput(EventLoop));
        AppProcess second;
        second.start({QStringLiteral("--TUN-ENABLED")});
        QVERIFY(second.waitForExit());
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.output().contains(Duplicate));
    }

    void staleChannelIsReplaced()
    {
        QFile stale(channelPath());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();

        AppProcess app;
        app.start();
        QVERIFY(app.waitForOutput(EventLoop));
        QVERIFY(!app.output().contains(QLatin1String("Failed to create single-instance server")));
        QLocalSocket client;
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
        QVERIFY(!(permissions & (QFileDevice::WriteGroup | QFileDevice::WriteOther)));
    }
};

NUVREL_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
