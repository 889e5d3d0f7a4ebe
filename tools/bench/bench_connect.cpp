// How much longer connecting takes than the proxy core's own start. The core
// is the fake one of the tests (tests/fakecore), timed alone between rounds:
// started on the same configuration and asked for its control API every
// millisecond until it answers. Each round is a session of its own, in one
// home kept for all of them (a returning user; the first round, unmeasured,
// is the first session after install): its first connect, a disconnect and
// a second connect.
//   bench_connect [--rounds N] [--window]
// By default a session is this program run again with --session: the real
// connection service, no window, 1 s after it was made (the time a window
// takes at least to start and be clicked); a connect is its start of the
// core, once the subscription is selected. --window: the session is the
// app's window (bench_window) on a virtual display (Xvfb), signed in; a
// connect is a click on the first card's power button, until the service
// reports the connection.
// The core's control API is the fixed 127.0.0.1:9090: the run holds the
// machine-wide lock the tests take for it (in TMPDIR, else /tmp).

#include "appConstants.h"
#include "benchKit.h"
#include "engine/proxyCore.h"
#include "engine/service.h"
#include "engine/subscription.h"
#include "shell/databaseHandler.h"
#include "window/connectionLinks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace BenchKit;

namespace {

constexpr int DefaultRounds = 7;
constexpr int SessionPauseMs = 1000;

// ---- A session of the harness: a process of its own ----

QString storeSubscription()
{
    QStringList links;
    for (const char* tag : {"JP-Tokyo 01", "US-Dallas 01", "SG-Singapore 01"})
        links.append(QStringLiteral("ss://YWVzLTEyOC1nY206dGVzdA@127.0.0.1:8388#") + QLatin1String(tag));
    const QUrl url(QStringLiteral("https://panel.example/api/subscribe?token=bench"));
    const QByteArray body = links.join(QLatin1Char('\n')).toUtf8().toBase64();
    QEventLoop loop;
    bool stored = false;
    SubscriptionHandler::getInstance()->addSubContentInTurns(url, body, &loop, [&](bool result) {
        stored = result;
        loop.quit();
    });
    loop.exec();
    return stored ? url.toString() : QString();
}

// Toggles the connection and waits until the toggle has settled.
void settleToggle(service& connection)
{
    QEventLoop loop;
    QObject::connect(&connection, &service::isConnectedChanged, &loop, &QEventLoop::quit);
    QObject::connect(&connection, &service::connectionFailed, &loop, &QEventLoop::quit);
    connection.toggleConnectionDesktop();
    loop.exec();
}

// The subscription selected (config.json written), then the core started:
// only the start is timed.
qint64 timedConnect(service& connection, const QString& name)
{
    connection.selectSubscription(name);
    QElapsedTimer clock;
    clock.start();
    settleToggle(connection);
    return clock.elapsed();
}

int runSession()
{
    QCoreApplication::setOrganizationName(QLatin1String(App::OrganizationName));
    QCoreApplication::setApplicationName(QLatin1String(App::ApplicationName));
    ProxyCore::setTestExecutable(QStringLiteral(BENCH_FAKECORE));
    if (!DatabaseHandler::getInstance()->initializeDatabase())
        return 1;
    SubscriptionHandler::getInstance()->loadFromDatabase();
    const QString name = storeSubscription();
    service connection;
    ConnectionLinks::attach(connection);
    if (name.isEmpty())
        return 1;
    QEventLoop pause;
    QTimer::singleShot(SessionPauseMs, &pause, &QEventLoop::quit);
    pause.exec();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const qint64 connectMs = timedConnect(connection, name);
        if (!connection.isConnected())
            return 1;
        std::printf("connected %lld\n", connectMs);
        std::fflush(stdout);
        settleToggle(connection);
        if (connection.isConnected())
            return 1;
    }
    return 0;
}

// ---- The bench ----

// The fake core started alone on the configuration: milliseconds until its
// control API answers; -1 when it never did.
qint64 timeCoreAlone(const QString& configPath, const QProcessEnvironment& environment)
{
    QProcess core;
    core.setProcessEnvironment(environment);
    core.setStandardOutputFile(QProcess::nullDevice());
    core.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    core.start(QStringLiteral(BENCH_FAKECORE), {QStringLiteral("run"), QStringLiteral("-c"), configPath});
    qint64 answeredMs = -1;
    while (answeredMs < 0 && clock.elapsed() < 10000 && core.state() != QProcess::NotRunning) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), 9090);
        if (socket.waitForConnected(100)) {
            socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1:9090\r\nConnection: close\r\n\r\n");
            if (socket.waitForReadyRead(1000) && socket.peek(5) == "HTTP/")
                answeredMs = clock.elapsed();
        } else {
            QThread::usleep(1000);
        }
        core.waitForStarted(0);
    }
    endProcess(core);
    return answeredMs;
}

class Sessions
{
public:
    explicit Sessions(bool window) : m_window(window) {}

    bool setUp()
    {
        if (m_window && !m_display.start())
            return false;
        m_environment = m_home.environment(m_display.name());
        m_environment.insert(QStringLiteral("NUVREL_PANEL_URL"), freeLocalUrl());
        return true;
    }

    // The connect times of one session, first and second; empty when it failed.
    std::vector<qint64> run()
    {
        QProcess session;
        session.setProcessEnvironment(m_environment);
        session.setStandardErrorFile(m_home.path() + QStringLiteral("/session.log"));
        std::vector<qint64> times;
        static const QRegularExpression connected(QStringLiteral("^connected (\\d+)$"));
        if (!m_window) {
            session.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--session")});
            for (int attempt = 0; attempt < 2; ++attempt) {
                const QString ms = waitForLine(session, connected, 30000);
                if (ms.isEmpty())
                    return {};
                times.push_back(ms.toLongLong());
            }
            session.waitForFinished(10000);
            return times;
        }
        session.start(QStringLiteral(BENCH_WINDOW));
        if (waitForLine(session, QRegularExpression(QStringLiteral("^ready")), 60000).isEmpty()
            || ask(session, QStringLiteral("signin")) != QLatin1String("ok"))
            return {};
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QRegularExpressionMatch match = connected.match(ask(session, QStringLiteral("connect")));
            if (!match.hasMatch() || ask(session, QStringLiteral("disconnect")) != QLatin1String("ok"))
                return {};
            times.push_back(match.captured(1).toLongLong());
        }
        ask(session, QStringLiteral("quit"), 5000);
        endProcess(session);
        return times;
    }

    qint64 coreAlone() const
    {
        const QString config = m_home.path() + QStringLiteral("/data/nuvrelworks/nuvrelworks/config.json");
        return timeCoreAlone(config, m_environment);
    }

    // The home, kept for its logs.
    QString keepHome()
    {
        m_home.keep();
        return m_home.path();
    }

private:
    const bool m_window;
    VirtualDisplay m_display;
    Home m_home;
    QProcessEnvironment m_environment;
};

// Holds the machine-wide lock of the control port while it lives.
class ControlPortLock
{
public:
    ControlPortLock()
        : m_fd(::open(QFile::encodeName(QDir(qEnvironmentVariableIsEmpty("TMPDIR") ? QStringLiteral("/tmp")
                                                                                 : qEnvironmentVariable("TMPDIR"))
                                             .filePath(QStringLiteral("nuvrel-test-control-api-9090.lock")))
                          .constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC, 0666))
    {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            std::printf("waiting for the control port (tests are using it)...\n");
            std::fflush(stdout);
            ::flock(m_fd, LOCK_EX);
        }
    }
    ~ControlPortLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.contains(QStringLiteral("--session")))
        return runSession();
    const qsizetype option = arguments.indexOf(QStringLiteral("--rounds"));
    const int rounds = option >= 0 ? std::max(1, arguments.value(option + 1).toInt()) : DefaultRounds;
    const bool window = arguments.contains(QStringLiteral("--window"));

    ControlPortLock lock;
    Sessions sessions(window);
    if (!sessions.setUp())
        return 1;
    const std::vector<qint64> install = sessions.run();
    if (install.size() != 2) {
        std::fprintf(stderr, "bench_connect: the session failed (see %s)\n", qPrintable(sessions.keepHome()));
        return 1;
    }
    std::printf("%s, %d rounds; first session after install: first connect %lld ms, second %lld ms\n",
                window ? "through the window" : "harness (the service alone)", rounds, install[0], install[1]);
    std::vector<double> core, first, second, firstOverhead, secondOverhead;
    for (int round = 1; round <= rounds; ++round) {
        const qint64 alone = sessions.coreAlone();
        const std::vector<qint64> times = sessions.run();
        if (alone < 0 || times.size() != 2) {
            std::fprintf(stderr, "bench_connect: round %d failed (see %s)\n", round, qPrintable(sessions.keepHome()));
            return 1;
        }
        std::printf("round %d  core alone %4lld ms   first connect %4lld ms   second connect %4lld ms\n", round,
                    alone, times[0], times[1]);
        std::fflush(stdout);
        core.push_back(double(alone));
        first.push_back(double(times[0]));
        second.push_back(double(times[1]));
        firstOverhead.push_back(double(times[0] - alone));
        secondOverhead.push_back(double(times[1] - alone));
    }
    std::printf("median: core alone %.0f ms; first connect %.0f ms (overhead %.0f ms); second connect %.0f ms "
                "(overhead %.0f ms)\n",
                median(core), median(first), median(firstOverhead), median(second), median(secondOverhead));
    return 0;
}
