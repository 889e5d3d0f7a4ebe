/*
 * Runs the fake core executable as a separate process and checks it from outside: what its control
 * API answers and records, which configurations it refuses, and how it ends when asked to
 * terminate. The API test drives it through ProcessCore, which initTestCase first points at the
 * fake executable. The other tests start it with QProcess, to see its exit code and standard
 * error. They share one temporary folder, where files of the same name are written anew.
 */
#include "engine/processCore.h"
#include "fakeCoreSupport.h"
#include "testMain.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

const QString Secret = QStringLiteral("5ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2");

// The status stays 0 when no answer came, and the body is empty when the answer held no JSON
// object.
struct Reply
{
    int status = 0;
    QJsonObject body;
};

} // namespace

// The fake core keeps the control API's contract, which the connection
// service's tests rely on.
class TestFakeCore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QNetworkAccessManager m_network;

    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

    // Blocks until the request finishes. On a timeout it returns a status of 0, which no row
    // expects, so the caller's comparison fails. An empty authorization sends no header at all,
    // not an empty one.
    Reply put(const QByteArray& authorization, const QByteArray& body, const QString& selector = QStringLiteral("proxy"))
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:9090/proxies/") + selector));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        QNetworkReply* reply = m_network.put(request, body);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!finished.wait(scaledMs(5000)))
            return {};
        // Deletion waits for the event loop, so the reply can still be read below.
        reply->deleteLater();
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                QJsonDocument::fromJson(reply->readAll()).object()};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ProxyCore::setTestExecutable(FakeCore::executable());
    }

    void controlApi_data()
    {
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<int>("status");
        const QByteArray bearer = "Bearer " + Secret.toUtf8();
        QTest::newRow("known tag") << bearer << QByteArray("{\"name\": \"JP-1\"}") << "proxy" << 204;
        // The C++ escapes leave {"name": "say \"hi\""} on the wire, which JSON decodes to say
        // "hi", the second tag of the configuration.
        QTest::newRow("tag with quote") << bearer << QByteArray("{\"name\": \"say \\\"hi\\\"\"}") << "proxy" << 204;
        QTest::newRow("wrong secret") << QByteArray("Bearer nope") << QByteArray("{\"name\": \"JP-1\"}") << "proxy" << 401;
        // The right secret without its "Bearer " prefix must fail too.
        QTest::newRow("bare secret") << Secret.toUtf8() << QByteArray("{\"name\": \"JP-1\"}") << "proxy" << 401;
        QTest::newRow("no secret") << QByteArray() << QByteArray("{\"name\": \"JP-1\"}") << "proxy" << 401;
        QTest::newRow("unknown tag") << bearer << QByteArray("{\"name\": \"US-9\"}") << "proxy" << 400;
        // Secret and tag are both valid here, so only the path can bring the 404.
        QTest::newRow("url test is not the selector") << bearer << QByteArray("{\"name\": \"JP-1\"}") << "urltest" << 404;
        QTest::newRow("not JSON") << bearer << QByteArray("JP-1") << "proxy" << 400;
    }
    void controlApi()
    {
        QFETCH(QByteArray, authorization);
        QFETCH(QByteArray, body);
        QFETCH(QString, selector);
        QFETCH(int, status);

        const QString record = path("selections.jsonl");
        // Rows share this path: a selection left by an earlier row would break the count of one,
        // or the check for none.
        QFile::remove(record);
        // Set before the start, as a child process gets its environment when it is launched.
        qputenv("FAKECORE_RECORD", record.toLocal8Bit());
        QVERIFY(FakeCore::writeConfig(path("config.json"),
                                      FakeCore::config({QStringLiteral("JP-1"), QStringLiteral("say \"hi\"")}, Secret)));
        ProcessCore core;
        QCOMPARE(FakeCore::startNow(core, path("config.json")).failure, Failure());

        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const Reply reply = put(authorization, body, selector);
        QCOMPARE(reply.status, status);
        QCOMPARE(FakeCore::stopNow(core).failure, Failure());

        const QList<FakeCore::Selection> selections = FakeCore::selections(record);
        if (status == 204) {
            QCOMPARE(selections.size(), 1);
            // The raw bytes must match, escapes included, while the name is compared after JSON
            // decoding.
            QCOMPARE(selections[0].body, body);
            QCOMPARE(selections[0].name, QJsonDocument::fromJson(body).object().value(QLatin1String("name")).toString());
            QVERIFY(selections[0].timeMs >= before && selections[0].timeMs <= QDateTime::currentMSecsSinceEpoch());
        } else {
            QVERIFY(selections.isEmpty());
            QVERIFY(reply.body.value(QLatin1String("message")).isString());
        }
    }

    void refusesConfigurations_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("error");
        const auto json = [](const QJsonObject& object) { return QJsonDocument(object).toJson(); };
        QJsonObject noController = FakeCore::config({QStringLiteral("a")}, Secret, QString());
        QJsonObject wrongSelectorTag = FakeCore::config({QStringLiteral("a")}, Secret);
        // Replaces the whole array: a selector is still there, but none is tagged "proxy".
        wrongSelectorTag.insert(QStringLiteral("outbounds"), QJsonArray{QJsonObject{
            {QStringLiteral("tag"), QStringLiteral("select")}, {QStringLiteral("type"), QStringLiteral("selector")}}});
        QTest::newRow("not JSON") << QByteArray("{") << "not a JSON object";
        QTest::newRow("no selector proxy") << json(wrongSelectorTag) << "selector \"proxy\" not found";
        QTest::newRow("no controller") << json(noController) << "missing external_controller";
        QTest::newRow("no secret") << json(FakeCore::config({QStringLiteral("a")}, QString())) << "missing secret";
    }
    void refusesConfigurations()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, error);
        QFile file(path("bad.json"));
        // Each row writes the same file, so truncating keeps the tail of a longer configuration
        // out of a shorter one.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(config);
        file.close();

        QProcess core;
        core.start(FakeCore::executable(), {QStringLiteral("run"), QStringLiteral("-c"), file.fileName()});
        // Also fails when the core accepts the configuration and keeps running.
        QVERIFY(core.waitForFinished(5000));
        QCOMPARE(core.exitCode(), 1);
        const QString output = QString::fromUtf8(core.readAllStandardError());
        QVERIFY2(output.contains(error), qPrintable(output));
    }

    void exitsCleanlyOnTerm()
    {
        QVERIFY(FakeCore::writeConfig(path("config.json"), FakeCore::config({QStringLiteral("a")}, Secret)));
        QProcess core;
        core.start(FakeCore::executable(), {QStringLiteral("run"), QStringLiteral("-c"), path("config.json")});
        QVERIFY(core.waitForStarted());
        QString output;
        // Each try appends what arrived since the last one, so a message split over two reads is
        // still found. Waiting for it keeps the termination request from reaching a core that is
        // still starting.
        QTRY_VERIFY((output += QString::fromUtf8(core.readAllStandardError())).contains(QLatin1String("sing-box started")));
        core.terminate();
        QVERIFY(core.waitForFinished(5000));
        // On Unix, a process killed by an unhandled SIGTERM would be reported as CrashExit.
        QCOMPARE(core.exitStatus(), QProcess::NormalExit);
        QCOMPARE(core.exitCode(), 0);
    }
};

NUVREL_TEST_MAIN(TestFakeCore)
#include "tst_fakeCore.moc"
