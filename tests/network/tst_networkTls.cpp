/*
 * Checks that requests sent through the shared NetworkHandler succeed over HTTPS with a
 * certificate the client trusts, and fail with a bad certificate or on a redirect to plain HTTP.
 * Setup runs the openssl program to write keys and certificates into a temporary directory, then
 * changes the process-wide TLS default, so it has to come before any request. Each case starts a
 * local server with one of those certificates, sends through NetTest::Outcome and, where refusal
 * is expected, also counts the requests that reached a handler.
 */
#include "devHttpServer.h"
#include "network/networkHandler.h"
#include "networkTestKit.h"
#include "testMain.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>

// HTTPS against servers on 127.0.0.1 with certificates made for this run:
// the client trusts one test CA, added here only, and relaxes nothing else.
class TestNetworkTls : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Runs in the temporary directory, so bare file names in the arguments and path() reach the
    // same files. A program that cannot start, takes over 30 seconds or exits with a nonzero code
    // gives false, with its error output logged.
    bool openssl(const QStringList& arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.start(QStringLiteral("openssl"), arguments);
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            qWarning().noquote() << "openssl" << arguments.join(' ') << process.readAllStandardError();
            return false;
        }
        return true;
    }

    // Self-signed, leaving name.key and name.crt for makeServer to sign with. The key has no
    // passphrase, so openssl never stops to prompt.
    bool makeCa(const QString& name)
    {
        return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", name + ".key", "-out", name + ".crt", "-days", "2", "-subj",
                        "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                        "keyUsage=critical,keyCertSign,cRLSign"});
    }

    // A server certificate for the IP address, signed by the CA.
    bool makeServer(const QString& name, const QString& ca, const QString& address)
    {
        QFile extensions(path(name + ".ext"));
        if (!extensions.open(QIODevice::WriteOnly))
            return false;
        // The signing step below reads this file through -extfile. Closing it first flushes the
        // text to disk.
        extensions.write("subjectAltName=IP:" + address.toLatin1() + "\nextendedKeyUsage=serverAuth\n");
        extensions.close();
        // The request must exist before it can be signed, so the second command runs only if the
        // first succeeded.
        return openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                        name + ".key", "-out", name + ".csr", "-subj", "/CN=" + address})
            && openssl({"x509", "-req", "-in", name + ".csr", "-CA", ca + ".crt", "-CAkey", ca + ".key",
                        "-set_serial", "1", "-days", "2", "-extfile", name + ".ext", "-out", name + ".crt"});
    }

    // Null when the key cannot be opened or the server cannot listen, so callers check the pointer
    // before using it.
    std::unique_ptr<DevHttpServer> httpsServer(const QString& certificate, DevHttpServer::Handler handler)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // This is the server's side only: it asks the client for no certificate. The client's own
        // checks are unaffected, as this is a local copy of the defaults.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls.setLocalCertificate(QSslCertificate::fromPath(path(certificate + ".crt")).value(0));
        QFile key(path(certificate + ".key"));
        if (!key.open(QIODevice::ReadOnly))
            return nullptr;
        tls.setPrivateKey(QSslKey(&key, QSsl::Ec));
        auto server = std::make_unique<DevHttpServer>(std::move(handler));
        server->setSslConfiguration(tls);
        return server->listenLocal() ? std::move(server) : nullptr;
    }

    std::unique_ptr<DevHttpServer> helloServer(const QString& certificate)
    {
        return httpsServer(certificate, [](const DevRequest&) { return DevResponse::success("hello"); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(makeCa("trustedCa") && makeServer("good", "trustedCa", "127.0.0.1"));
        QVERIFY(makeServer("otherHost", "trustedCa", "127.0.0.2"));
        // Right address, but a CA that is never added to the trusted ones below.
        QVERIFY(makeCa("strangerCa") && makeServer("stranger", "strangerCa", "127.0.0.1"));

        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificates(QSslCertificate::fromPath(path("trustedCa.crt")));
        QSslConfiguration::setDefaultConfiguration(trusting);
    }

    void trustedCertificateServes()
    {
        const auto server = helloServer("good");
        QVERIFY(server);
        QVERIFY(server->baseUrl().startsWith("https://127.0.0.1:"));
        const QUrl url(server->baseUrl() + "/v1/common/site/config");
        NetTest::Outcome outcome;
        QVERIFY(outcome.send(NetworkHandler::getDirectInstance()->request().url(url), "GET"));
        QVERIFY2(!outcome.error, qPrintable(outcome.failure()));
        QCOMPARE(outcome.document["data"].toString(), "hello");

        // The same outcome is reused without naming a verb; successes adds up over both sends,
        // hence 2.
        QVERIFY(outcome.send(NetworkHandler::getDirectInstance()->request().url(url)));
        QCOMPARE(outcome.successes, 2);
    }

    void badCertificatesFail_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::newRow("unknown CA") << QStringLiteral("stranger");
        QTest::newRow("trusted CA, other host") << QStringLiteral("otherHost");
    }

    void badCertificatesFail()
    {
        QFETCH(QString, certificate);
        int served = 0;
        const auto server = httpsServer(certificate, [&](const DevRequest&) {
            ++served;
            return DevResponse::success();
        });
        QVERIFY(server);
        const QUrl url(server->baseUrl() + "/v1/public/user/info");
        const NetworkRequest builder =
            NetworkHandler::getDirectInstance()->request().url(url).header("Authorization", "session-token");

        auto check = [](const NetworkError& error) {
            QCOMPARE(error.errorCode(), QNetworkReply::SslHandshakeFailedError);
            // The handshake fails before any HTTP response, so there is no status to report.
            QCOMPARE(error.httpStatusCode(), 0);
            QVERIFY(!error.message().isEmpty());
            // The platform's words are for the log; the window is told no more.
            QCOMPARE(error.failure(), Failure(Failure::Code::Unreachable));
        };
        NetTest::Outcome outcome;
        for (const QByteArray verb : {"GET", "POST"}) {
            QVERIFY(outcome.send(builder, verb));
            QVERIFY2(outcome.error, "a bad certificate must fail the request");
            check(*outcome.error);
        }
        QCOMPARE(outcome.successes, 0);
        // The handler never ran, so neither the request nor its Authorization header reached it.
        QCOMPARE(served, 0);
    }

    void noDowngradeToPlainHttp()
    {
        int plainRequests = 0;
        DevHttpServer plain([&](const DevRequest&) {
            ++plainRequests;
            return DevResponse::success();
        });
        QVERIFY(plain.listenLocal());
        const auto server = httpsServer("good", [&](const DevRequest&) {
            DevResponse moved = DevResponse::text("moved", 302);
            // The plain server is already listening, so its address is known, and being declared
            // first it outlives the handler that refers to it.
            moved.headers.append({"Location", plain.baseUrl().toUtf8() + "/api/subscribe"});
            return moved;
        });
        QVERIFY(server);
        const QUrl url(server->baseUrl() + "/api/subscribe");
        NetTest::Outcome outcome;
        // A read Qt redirects, a change this layer.
        for (const QByteArray verb : {QByteArray(), QByteArray("POST")}) {
            QVERIFY(outcome.send(NetworkHandler::getDirectInstance()->request().url(url), verb));
            QVERIFY2(outcome.error, "a redirect to plain HTTP must be refused");
            QCOMPARE(outcome.error->errorCode(), QNetworkReply::InsecureRedirectError);
        }
        // An error alone would not show that nothing was sent; the count proves the redirect was
        // not followed for either verb.
        QCOMPARE(plainRequests, 0);
    }
};

NUVREL_TEST_MAIN(TestNetworkTls)
#include "tst_networkTls.moc"
