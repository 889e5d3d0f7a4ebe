// A stand-in for the sing-box executable, as far as the client uses it:
//   fakecore version          prints a version line
//   fakecore run -c <config>  checks the configuration and serves the control
//                             API until SIGTERM
// Set through the environment:
//   FAKECORE_VERSION_LINE     first line of "version" (default: 1.11.4)
//   FAKECORE_RECORD           file that gets one JSON line per accepted
//                             selection: {"body", "name", "time" (ms)}
//   FAKECORE_LISTEN_DELAY_MS  wait this long before serving the API
//   FAKECORE_NO_LISTEN        never serve the API
//   FAKECORE_FAIL_START       end with a fatal error instead of serving the
//                             API (a configuration the core refuses)
//   FAKECORE_IGNORE_TERM      ignore SIGTERM (only KILL ends it)
//   FAKECORE_EXIT_AFTER_MS    once serving, end this much later with a
//                             fatal error (a core that dies while in use)
// SIGUSR1 ends it at once with that same fatal error, when a test says.
//   FAKECORE_REFUSE_PREFIX    refuse selections of names that begin so
//   FAKECORE_HOLD_AFTER       answer the first N selections, hold the answers
//                             to later ones until SIGUSR2 releases them
#include "devHttpServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The tag is used twice: readConfig looks for a selector with it, and answerNow builds the one
// selection route from it, "/proxies/proxy".
constexpr char SelectorTag[] = "proxy";
// Socket pair that carries signals into the event loop: the handlers write to end 0 and the
// notifier in run() reads end 1. It stays at -1 until run() opens it, which must happen before the
// handlers are installed.
int termPipe[2] = {-1, -1};

// One byte is sent per signal, and its value tells the notifier in run() which signal came.
constexpr char TermByte = 1;
constexpr char FailByte = 2;
constexpr char ReleaseByte = 3;

// A signal handler may only make async-signal-safe calls, so this one and the two below just write
// a byte. Logging, quitting and releasing answers wait until the event loop reads it.
void onTerm(int)
{
    [[maybe_unused]] const auto written = ::write(termPipe[0], &TermByte, 1);
}

void onUsr1(int)
{
    [[maybe_unused]] const auto written = ::write(termPipe[0], &FailByte, 1);
}

void onUsr2(int)
{
    [[maybe_unused]] const auto written = ::write(termPipe[0], &ReleaseByte, 1);
}

void say(const QString& level, const QString& text)
{
    std::fprintf(stderr, "%s[0000] %s\n", qPrintable(level), qPrintable(text));
    std::fflush(stderr);
}

// Returns the exit status 1, so callers can log and end in one expression, by "return fail(...)"
// or by std::exit(fail(...)) inside a callback.
int fail(const QString& text)
{
    say(QStringLiteral("FATAL"), text);
    return 1;
}

struct Config
{
    QStringList selectorOutbounds;
    QString controller;
    QString secret;
};

// The reason the document cannot run, or empty.
QString readConfig(const QString& path, Config& config)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("read config at %1: open %1: no such file or directory").arg(path);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON with an array at the top is turned down too, since everything below reads named
    // keys.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("decode config at %1: not a JSON object").arg(path);
    const QJsonObject root = document.object();

    // Kept apart from the list because a selector with no outbounds still counts as found. The
    // core then starts, and each selection gets a 400.
    bool selectorFound = false;
    for (const QJsonValue& value : root.value(QLatin1String("outbounds")).toArray()) {
        const QJsonObject outbound = value.toObject();
        if (outbound.value(QLatin1String("type")).toString() == QLatin1String("selector")
            && outbound.value(QLatin1String("tag")).toString() == QLatin1String(SelectorTag)) {
            selectorFound = true;
            for (const QJsonValue& tag : outbound.value(QLatin1String("outbounds")).toArray())
                config.selectorOutbounds.append(tag.toString());
        }
    }
    if (!selectorFound)
        return QStringLiteral("initialize outbound: selector \"%1\" not found").arg(QLatin1String(SelectorTag));

    // A missing level yields an empty object rather than an error, so an absent section ends up as
    // empty strings, which the two checks below report.
    const QJsonObject api = root.value(QLatin1String("experimental")).toObject()
                                .value(QLatin1String("clash_api")).toObject();
    config.controller = api.value(QLatin1String("external_controller")).toString();
    config.secret = api.value(QLatin1String("secret")).toString();
    if (config.controller.isEmpty())
        return QStringLiteral("clash api: missing external_controller");
    if (config.secret.isEmpty())
        return QStringLiteral("clash api: missing secret");
    return {};
}

void record(const QString& name, const QByteArray& body)
{
    const QString path = qEnvironmentVariable("FAKECORE_RECORD");
    if (path.isEmpty())
        return;
    QFile file(path);
    // The file is opened for appending and closed again on return, so earlier lines stay and the
    // new one is written out before the answer to the request is handed back.
    if (!file.open(QIODevice::Append))
        return;
    // Both the parsed name and the body as received are kept. Compact output escapes line breaks
    // within strings, so each record stays on one line.
    const QJsonObject line{{QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch()},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("body"), QString::fromUtf8(body)}};
    file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

DevResponse message(int status, const QString& text)
{
    return DevResponse::json(QJsonObject{{QStringLiteral("message"), text}}, status);
}

// The clash-compatible API: every route needs the bearer secret.
DevResponse answerNow(const Config& config, const DevRequest& request)
{
    // Checked before the route, so a request without the right secret gets 401 even for a path
    // that does not exist.
    if (request.header("Authorization") != "Bearer " + config.secret.toUtf8())
        return message(401, QStringLiteral("Unauthorized"));
    if (request.method == "GET" && request.path == QLatin1String("/"))
        return DevResponse::json(QJsonObject{{QStringLiteral("hello"), QStringLiteral("clash")}});
    if (request.method != "PUT" || request.path != QLatin1String("/proxies/") + QLatin1String(SelectorTag))
        return message(404, QStringLiteral("Resource not found"));
    QJsonParseError error;
    // A body that fails to parse, or is not an object, gives an empty object and an undefined
    // name, so the single check below covers those cases and a name that is not a string.
    const QJsonValue name = QJsonDocument::fromJson(request.body, &error).object().value(QLatin1String("name"));
    if (error.error != QJsonParseError::NoError || !name.isString())
        return message(400, QStringLiteral("Body invalid"));
    if (!config.selectorOutbounds.contains(name.toString()))
        return message(400, QStringLiteral("Selector update error: not found"));
    // The empty case is ruled out first because every string starts with an empty prefix, which
    // would refuse all names. With "bad" set, "bad-1" is refused and "good-1" passes.
    if (const QString refused = qEnvironmentVariable("FAKECORE_REFUSE_PREFIX");
        !refused.isEmpty() && name.toString().startsWith(refused))
        return message(400, QStringLiteral("Selector update error: refused"));
    // Reached only when all checks have passed, so refused selections leave no line in the record.
    record(name.toString(), request.body);
    DevResponse response;
    // Status 204 means no content, so the content type is cleared as well.
    response.status = 204;
    response.contentType.clear();
    return response;
}

// Selections past FAKECORE_HOLD_AFTER are answered once released.
DevResponse answer(const Config& config, const DevRequest& request, int& selections)
{
    // The request is checked and recorded here, before the hold is decided. A held selection is
    // therefore already in the record while its client still waits.
    DevResponse response = answerNow(config, request);
    if (request.method == "PUT" && qEnvironmentVariableIsSet("FAKECORE_HOLD_AFTER"))
        response.held = ++selections > qEnvironmentVariableIntValue("FAKECORE_HOLD_AFTER");
    return response;
}

int run(QCoreApplication& app, const QString& path)
{
    Config config;
    if (const QString problem = readConfig(path, config); !problem.isEmpty())
        return fail(problem);
    const qsizetype colon = config.controller.lastIndexOf(QLatin1Char(':'));
    const QHostAddress host(config.controller.left(colon));
    const quint16 port = config.controller.mid(colon + 1).toUShort();

    // The server's callback holds references to this counter and to config, so both are declared
    // before the server and outlive it.
    int selections = 0;
    DevHttpServer server(
        [&config, &selections](const DevRequest& request) { return answer(config, request, selections); });

    ::socketpair(AF_UNIX, SOCK_STREAM, 0, termPipe);
    QSocketNotifier notifier(termPipe[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&app, &server] {
        // Preset so that a read that delivers nothing is handled as a request to terminate.
        char byte = TermByte;
        // Takes one byte per activation. The notifier fires again while more are waiting, so
        // signals that come close together are handled one by one in order.
        [[maybe_unused]] const auto got = ::read(termPipe[1], &byte, 1);
        if (byte == ReleaseByte) {
            server.releaseHeld();
            return;
        }
        // Ends the process with status 1 from inside the callback, unlike the path below, where
        // quit() lets exec() return 0 through run() and main().
        if (byte == FailByte)
            std::exit(fail(QStringLiteral("fakecore: ending as asked")));
        say(QStringLiteral("INFO"), QStringLiteral("sing-box closed"));
        app.quit();
    });
    // Installed only now that the socket pair exists. A signal that arrives before exec() starts
    // waits in the socket until the loop runs.
    std::signal(SIGTERM, qEnvironmentVariableIsSet("FAKECORE_IGNORE_TERM") ? SIG_IGN : onTerm);
    std::signal(SIGUSR1, onUsr1);
    std::signal(SIGUSR2, onUsr2);

    auto listen = [&] {
        if (!server.listen(host, port)) {
            std::exit(fail(QStringLiteral("start service: start clash api server: listen tcp %1: %2")
                               .arg(config.controller, server.errorString())));
        }
        // Printed only after listen() has succeeded, so whoever waits for this line can connect at
        // once.
        say(QStringLiteral("INFO"), QStringLiteral("sing-box started"));
        // The delay counts from here, so it never starts if the API is not served.
        if (qEnvironmentVariableIsSet("FAKECORE_EXIT_AFTER_MS")) {
            QTimer::singleShot(qEnvironmentVariableIntValue("FAKECORE_EXIT_AFTER_MS"), &app, [] {
                std::exit(fail(QStringLiteral("fakecore: ending as asked")));
            });
        }
    };
    // Takes precedence over the listen settings. The zero timer fires only once the event loop
    // runs, so the fatal line comes after "loading configuration", logged below.
    if (qEnvironmentVariableIsSet("FAKECORE_FAIL_START")) {
        QTimer::singleShot(0, &app, [] { std::exit(fail(QStringLiteral("fakecore: refusing to start as asked"))); });
    } else if (!qEnvironmentVariableIsSet("FAKECORE_NO_LISTEN")) {
        // An unset delay reads as 0, which listens as soon as the loop starts. When listening is
        // turned off, the process still runs and reacts to signals.
        QTimer::singleShot(qEnvironmentVariableIntValue("FAKECORE_LISTEN_DELAY_MS"), &app, listen);
    }
    say(QStringLiteral("INFO"), QStringLiteral("loading configuration"));
    return app.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    // value(0) gives an empty string when there are no arguments, so a bare call falls through to
    // the usage error.
    if (arguments.value(0) == QLatin1String("version")) {
        const QString line = qEnvironmentVariableIsSet("FAKECORE_VERSION_LINE")
            ? qEnvironmentVariable("FAKECORE_VERSION_LINE")
            : QStringLiteral("sing-box version 1.11.4");
        std::printf("%s\n\nEnvironment: fake\n", qPrintable(line));
        return 0;
    }
    const qsizetype config = arguments.indexOf(QLatin1String("-c"));
    // The last test makes sure a path follows "-c". For "run -c a.json" the index is 1 and 2 >= 3
    // is false, so element 2 is the path; for "run -c" alone, 2 >= 2 leads to the usage error.
    if (arguments.value(0) != QLatin1String("run") || config < 0 || config + 1 >= arguments.size())
        return fail(QStringLiteral("usage: fakecore version | fakecore run -c <config.json>"));
    return run(app, arguments.at(config + 1));
}
