/*
 * Runs the minimum-version check against a local panel and compares the checker's four state
 * flags, its failure, its texts and the exact order of its change signals. A test sets the
 * document or a fault the panel answers with, starts a check, waits until isChecking() falls and
 * then compares. The panel is reset before each test, but the checker keeps its state from one
 * test to the next, so tests that need a known start run a check of their own first. The last two
 * tables call the static parse and compare functions and need no panel.
 */
#include "devPanel.h"
#include "failureKit.h"
#include "backend/versionChecker.h"
#include "signalRecorder.h"
#include "testMain.h"
#include "testUtils.h"

#include <QTcpServer>

namespace {

// Its minimum equals the version the checker reports as its own, so a pass here also shows that an
// equal version is enough.
const QByteArray PassingDocument = "{\"min_version\":\"1.0.0\",\"update_url\":\"https://nuvrel.com/download\"}";
// Whatever is wrong with a document, it is refused as one that cannot be read.
const Failure Unreadable(Failure::Code::VersionDocumentInvalid);

VersionChecker* checker()
{
    return VersionChecker::getInstance();
}

// Starts a check and waits for it to end.
bool runCheck()
{
    checker()->checkMinimumSupportedVersion();
    // isChecking() must be true as soon as the call returns, so a check that did not start gives
    // false instead of passing on an older result. A check still running after 10 s gives false
    // too.
    return checker()->isChecking() && QTest::qWaitFor([] { return !checker()->isChecking(); }, 10000);
}

// isChecking, checked, updateRequired, canUseApp as one text, so a state
// table row fails with all four in view.
QString flags()
{
    const VersionChecker* c = checker();
    // The bools print as 0 or 1, which the literal texts in the tests rely on.
    return QStringLiteral("checking=%1 checked=%2 updateRequired=%3 canUseApp=%4")
        .arg(c->isChecking())
        .arg(c->checked())
        .arg(c->updateRequired())
        .arg(c->canUseApp());
}

// The flags() text expected once a check has ended, passed or failed. Only then is canUseApp the
// opposite of updateRequired; before the first check both are 0. For example, endedFlags(false)
// gives "checking=0 checked=1 updateRequired=0 canUseApp=1".
QString endedFlags(bool updateRequired)
{
    return QStringLiteral("checking=0 checked=1 updateRequired=%1 canUseApp=%2")
        .arg(updateRequired)
        .arg(!updateRequired);
}

} // namespace

// The minimum-version gate against the panel stand-in's version document.
// The checker is a process-wide singleton: the first test sees it fresh.
class TestVersionChecker : public QObject
{
    Q_OBJECT

    DevPanel m_panel;

private Q_SLOTS:
    // When this fails, QtTest runs none of the tests, so no check starts without its panel.
    void initTestCase() { QVERIFY(m_panel.listenForEnvironment()); }

    // QtTest calls this before each test and before each row of a table, so faults and counted
    // requests do not carry over from one row to the next.
    void init()
    {
        m_panel.clearFaults();
        m_panel.clearRequests();
        m_panel.setVersionDocument(PassingDocument);
    }

    // Has to stay the first test: QtTest runs the slots in the order they are declared, and an
    // earlier check would leave checked at 1.
    void firstCheckPasses()
    {
        // No update is required yet, but the app may not be used either: the gate stays shut until
        // a check has passed.
        QCOMPARE(flags(), QStringLiteral("checking=0 checked=0 updateRequired=0 canUseApp=0"));
        // The rows of documents_data() are chosen around this version and need new expectations
        // when it changes.
        QCOMPARE(checker()->currentVersion(), QStringLiteral("1.0.0"));
        QVERIFY(!checker()->failure().isFailure());

        // Attached before the call, because the first isCheckingChanged comes while the call is
        // still running.
        SignalRecorder recorder(checker());
        checker()->checkMinimumSupportedVersion();
        // No event loop has run since the call, so this is the state that the call itself sets.
        QCOMPARE(flags(), QStringLiteral("checking=1 checked=0 updateRequired=0 canUseApp=0"));
        QTRY_VERIFY(!checker()->isChecking());

        QCOMPARE(flags(), endedFlags(false));
        QCOMPARE(checker()->minimumVersion(), QStringLiteral("1.0.0"));
        QCOMPARE(checker()->updateUrl(), QStringLiteral("https://nuvrel.com/download"));
        // The texts are in place before checkedChanged, and canUseAppChanged comes last, after
        // checking has ended. updateRequiredChanged is missing because the flag stays false
        // throughout.
        QCOMPARE(recorder.names(),
                 QStringList({"isCheckingChanged", "minimumVersionChanged", "updateUrlChanged",
                              "checkedChanged", "isCheckingChanged", "canUseAppChanged"}));

        const QList<DevRequest> sent = m_panel.requestsTo(QStringLiteral("/client/version.json"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("GET"));
        QCOMPARE(sent.first().header("Accept"), QByteArray("application/json"));
        // The version request goes out without the user's login.
        QVERIFY(!sent.first().hasHeader("Authorization"));
        QVERIFY(sent.first().body.isEmpty());
    }

    // Each row gives the answer the panel serves, then the state expected after it. Refused
    // answers expect updateRequired to be true and both texts empty, so a check that fails shuts
    // the gate just as a version that is too old does.
    void documents_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<Failure>("error"); // none: the document was read
        // True for a version that is too old and for a failed check; the error column tells the
        // two apart.
        QTest::addColumn<bool>("updateRequired");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<QString>("updateUrl");

        const QString page = QStringLiteral("https://nuvrel.com/download");
        // The arguments go in as raw JSON, so a string brings its own quotes: doc("\"2\"") gives a
        // min_version of "2", while doc("1") gives the number 1.
        auto doc = [](const char* minimum, const char* url = "\"https://nuvrel.com/download\"") {
            return QByteArray("{\"min_version\":") + minimum + ",\"update_url\":" + url + "}";
        };

        QTest::newRow("equal") << doc("\"1.0.0\"") << 200 << Failure() << false << "1.0.0" << page;
        QTest::newRow("newer minimum") << doc("\"1.0.1\"") << 200 << Failure() << true << "1.0.1" << page;
        // Missing parts count as zero, so 1.0 equals 1.0.0.
        QTest::newRow("shorter equal") << doc("\"1.0\"") << 200 << Failure() << false << "1.0" << page;
        QTest::newRow("longer equal") << doc("\"1.0.0.0\"") << 200 << Failure() << false << "1.0.0.0" << page;
        QTest::newRow("older minimum") << doc("\"0.9.9\"") << 200 << Failure() << false << "0.9.9" << page;
        QTest::newRow("major above") << doc("\"2\"") << 200 << Failure() << true << "2" << page;
        // The suffix plays no part in the comparison but stays in the minimum version that is
        // shown.
        QTest::newRow("pre-release suffix") << doc("\"1.0.0-rc1\"") << 200 << Failure() << false << "1.0.0-rc1" << page;
        // Compared as 1.0.1, which is above 1.0.0.
        QTest::newRow("build suffix above") << doc("\"1.0.1+7\"") << 200 << Failure() << true << "1.0.1+7" << page;
        QTest::newRow("spaces trimmed") << doc("\" 1.0 \"") << 200 << Failure() << false << "1.0" << page;
        // Only the outer spaces go; the query stays, and plain http is accepted as well as https.
        QTest::newRow("url trimmed, http")
            << doc("\"1.0.0\"", "\" http://nuvrel.com/get?os=linux \"") << 200 << Failure() << false << "1.0.0"
            << "http://nuvrel.com/get?os=linux";
        QTest::newRow("other members ignored")
            << QByteArray("{\"notes\":[1],\"min_version\":\"1.0.0\",\"update_url\":\"https://nuvrel.com/download\"}")
            << 200 << Failure() << false << "1.0.0" << page;

        QTest::newRow("two dots") << doc("\"1..0\"") << 200 << Unreadable << true << "" << "";
        QTest::newRow("trailing dot") << doc("\"1.0.\"") << 200 << Unreadable << true << "" << "";
        QTest::newRow("letter") << doc("\"1.a\"") << 200 << Unreadable << true << "" << "";
        // A minus opens a suffix, and here no number stands in front of it.
        QTest::newRow("leading minus") << doc("\"-1\"") << 200 << Unreadable << true << "" << "";
        // 2147483648 is 2^31, one more than a signed 32-bit int can hold.
        QTest::newRow("beyond 32 bits") << doc("\"1.2147483648\"") << 200 << Unreadable << true << ""
                                        << "";
        // A JSON number is refused even though its digits would make a readable version.
        QTest::newRow("number") << doc("1") << 200 << Unreadable << true << "" << "";
        QTest::newRow("empty minimum") << doc("\"\"") << 200 << Unreadable << true << "" << "";
        QTest::newRow("blank minimum") << doc("\"  \"") << 200 << Unreadable << true << "" << "";
        QTest::newRow("no minimum") << QByteArray("{\"update_url\":\"https://nuvrel.com/download\"}") << 200
                                    << Unreadable << true << "" << "";

        QTest::newRow("no update_url") << QByteArray("{\"min_version\":\"1.0.0\"}") << 200 << Unreadable
                                       << true << "" << "";
        QTest::newRow("empty update_url") << doc("\"1.0.0\"", "\"\"") << 200 << Unreadable << true
                                          << "" << "";
        QTest::newRow("update_url number") << doc("\"1.0.0\"", "7") << 200 << Unreadable << true << ""
                                           << "";
        QTest::newRow("no scheme") << doc("\"1.0.0\"", "\"nuvrel.com/download\"") << 200 << Unreadable
                                   << true << "" << "";
        QTest::newRow("no host") << doc("\"1.0.0\"", "\"mailto:support@nuvrel.com\"") << 200
                                 << Unreadable << true << "" << "";
        QTest::newRow("file scheme") << doc("\"1.0.0\"", "\"file:///tmp/setup.sh\"") << 200
                                     << Unreadable << true << "" << "";
        QTest::newRow("other scheme") << doc("\"1.0.0\"", "\"ftp://nuvrel.com/setup\"") << 200
                                      << Unreadable << true << "" << "";
        // The minimum is above the current version, yet the address still decides: the document is
        // refused as a whole, so the minimum reads empty and not 1.0.1.
        QTest::newRow("handler scheme") << doc("\"1.0.1\"", "\"steam://nuvrel.com/run\"") << 200
                                        << Unreadable << true << "" << "";

        // This row and the next are valid JSON, but neither is an object that could hold the two
        // members.
        QTest::newRow("array") << QByteArray("[]") << 200 << Unreadable << true << "" << "";
        QTest::newRow("null") << QByteArray("null") << 200 << Unreadable << true << "" << "";
        QTest::newRow("not JSON") << QByteArray("<html>maintenance</html>") << 200 << Unreadable << true
                                  << "" << "";
        QTest::newRow("empty body") << QByteArray() << 200 << Unreadable << true << "" << "";

        // The body is a passing document, so the status alone must cause the failure. A 503 has a
        // code of its own, while the 404 below is reported as a general status with its number.
        QTest::newRow("server error") << doc("\"1.0.0\"") << 503 << Failure(Failure::Code::ServerError) << true
                                      << "" << "";
        // A good document on an error status does not count, nor is it shown.
        QTest::newRow("not found") << doc("\"1.0.0\"") << 404
                                   << Failure(Failure::Code::HttpStatus, {QStringLiteral("404")}) << true << ""
                                   << "";
    }

    void documents()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(Failure, error);
        QFETCH(bool, updateRequired);
        QFETCH(QString, minimum);
        QFETCH(QString, updateUrl);

        // From a passed check, so a failure must also clear what it had set.
        QVERIFY(runCheck());
        QVERIFY(checker()->canUseApp());

        m_panel.setVersionDocument(body, status);
        QVERIFY(runCheck());
        QCOMPARE(flags(), endedFlags(updateRequired));
        // On rows that pass, this compares with an empty Failure, so a failure set along with a
        // readable document would show.
        QCOMPARE(checker()->failure(), error);
        QCOMPARE(checker()->minimumVersion(), minimum);
        QCOMPARE(checker()->updateUrl(), updateUrl);
    }

    void unreachable()
    {
        // Port 0 lets the system pick a free port. Once the probe is closed nothing listens there,
        // so a connection is refused at once and does not run into a deadline.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const QByteArray closedUrl = "http://127.0.0.1:" + QByteArray::number(probe.serverPort());
        probe.close();
        const QByteArray panelUrl = qgetenv(App::PanelUrlVariable);
        // The checker exists already at this point, so the test relies on the address being read
        // anew for each check.
        qputenv(App::PanelUrlVariable, closedUrl);
        const bool ended = runCheck();
        // Put back before the first QVERIFY, which returns from the test when it fails and would
        // leave the later tests with the closed port.
        qputenv(App::PanelUrlVariable, panelUrl);

        QVERIFY(ended);
        QCOMPARE(flags(), endedFlags(true));
        QCOMPARE(checker()->failure(), Failure(Failure::Code::Unreachable));
    }

    void recheckFromPassedEmitsCanUseAppTwice()
    {
        QVERIFY(runCheck());
        QVERIFY(checker()->canUseApp());
        SignalRecorder recorder(checker());
        QVERIFY(runCheck());
        // The first five signals are the reset at the start, the other five the new answer. The
        // texts change twice although the document is the same, because they are emptied in
        // between. canUseApp falls at the start and rises only after checking has ended.
        QCOMPARE(recorder.names(),
                 QStringList({"checkedChanged", "canUseAppChanged", "minimumVersionChanged",
                              "updateUrlChanged", "isCheckingChanged", "minimumVersionChanged",
                              "updateUrlChanged", "checkedChanged", "isCheckingChanged",
                              "canUseAppChanged"}));
    }

    void failureAfterPassClearsDocument()
    {
        QVERIFY(runCheck());
        m_panel.setVersionDocument("oops", 500);
        SignalRecorder recorder(checker());
        QVERIFY(runCheck());
        // After the same five reset signals, the failure is set before updateRequired, so whoever
        // reacts to the flag can already read the reason. canUseAppChanged comes once only: it
        // fell at the start and stays false.
        QCOMPARE(recorder.names(),
                 QStringList({"checkedChanged", "canUseAppChanged", "minimumVersionChanged",
                              "updateUrlChanged", "isCheckingChanged", "failureChanged",
                              "updateRequiredChanged", "checkedChanged", "isCheckingChanged"}));
        QVERIFY(checker()->minimumVersion().isEmpty());
        QVERIFY(checker()->updateUrl().isEmpty());
    }

    void tooOldAfterFailure()
    {
        m_panel.setVersionDocument("[]");
        QVERIFY(runCheck());
        QCOMPARE(checker()->failure(), Unreadable);

        m_panel.setVersionDocument("{\"min_version\":\"3.1\",\"update_url\":\"https://nuvrel.com/new\"}");
        SignalRecorder recorder(checker());
        QVERIFY(runCheck());
        // From a failed check the texts are already empty and canUseApp is already false, so the
        // reset does not signal them. updateRequired falls with the reset and rises again because
        // 3.1 is above 1.0.0.
        QCOMPARE(recorder.names(),
                 QStringList({"checkedChanged", "updateRequiredChanged", "failureChanged",
                              "isCheckingChanged", "minimumVersionChanged", "updateUrlChanged",
                              "updateRequiredChanged", "checkedChanged", "isCheckingChanged"}));
        QCOMPARE(flags(), endedFlags(true));
        // The flags are the same as after the failed check; only the cleared failure shows that
        // the document was read and the version is too old.
        QVERIFY(!checker()->failure().isFailure());
        QCOMPARE(checker()->updateUrl(), QStringLiteral("https://nuvrel.com/new"));
    }

    // The document has a deadline of its own, half the panel's 30 s: a
    // server that never answers fails the check well before that.
    void stalledDocumentEndsOnItsOwnDeadline()
    {
        DevResponse stalled;
        stalled.stall = true;
        m_panel.injectFault(QStringLiteral("/client/version.json"), stalled);
        // runCheck() would not do here: it gives up after 10 s, before the 15 s deadline.
        checker()->checkMinimumSupportedVersion();
        // 25 s lies between the document's deadline of 15 s and the panel's 30 s, so a check that
        // used the longer one would fail here.
        QVERIFY2(QTest::qWaitFor([] { return !checker()->isChecking(); }, 25000), "still checking after 25 s");
        QCOMPARE(flags(), endedFlags(true));
        QCOMPARE(checker()->failure(), Failure(Failure::Code::Timeout));
    }

    void secondCallWhileCheckingIsIgnored()
    {
        DevResponse slow = DevResponse::text(PassingDocument, 200, "application/json");
        // Holding the answer keeps the first check open, so the second call is certain to fall
        // within it.
        slow.held = true;
        m_panel.injectFault(QStringLiteral("/client/version.json"), slow);

        SignalRecorder recorder(checker());
        checker()->checkMinimumSupportedVersion();
        const QStringList afterFirst = recorder.names();
        checker()->checkMinimumSupportedVersion();
        QCOMPARE(recorder.names(), afterFirst);
        // Waits until the request has reached the panel and its answer is held; only then is there
        // something to release.
        QTRY_COMPARE(m_panel.heldAnswerCount(), 1);
        m_panel.releaseHeldAnswers();
        QTRY_VERIFY(!checker()->isChecking());
        QVERIFY(checker()->canUseApp());
        // A second request would have been counted here even if it had caused no signal.
        QCOMPARE(m_panel.requestsTo(QStringLiteral("/client/version.json")).size(), 1);
    }

    void exitApplicationEndsTheLoop()
    {
        QCOMPARE(runInEventLoop([] { checker()->exitApplication(); }), 0);
    }

    void parseVersion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        // Compared only when ok is true; the refused rows leave it empty.
        QTest::addColumn<QList<int>>("parts");
        QTest::newRow("three") << "1.0.0" << true << QList<int>{1, 0, 0};
        QTest::newRow("one") << "7" << true << QList<int>{7};
        QTest::newRow("suffix") << "2.1.0-beta" << true << QList<int>{2, 1, 0};
        // Everything from the first '-' or '+' on is cut, so 2.1 is left.
        QTest::newRow("first marker cuts") << "2.1+b-c" << true << QList<int>{2, 1};
        QTest::newRow("trimmed") << "\t1.2 " << true << QList<int>{1, 2};
        // 2^31 - 1, the largest part that fits; the next row is one above it.
        QTest::newRow("largest") << "2147483647" << true << QList<int>{2147483647};
        QTest::newRow("too large") << "2147483648" << false << QList<int>{};
        QTest::newRow("empty") << "" << false << QList<int>{};
        QTest::newRow("only suffix") << "-rc1" << false << QList<int>{};
        QTest::newRow("empty piece") << "1..0" << false << QList<int>{};
        QTest::newRow("trailing dot") << "1.0." << false << QList<int>{};
        QTest::newRow("leading dot") << ".1" << false << QList<int>{};
        QTest::newRow("letter") << "1.a" << false << QList<int>{};
        QTest::newRow("hexadecimal") << "0x10" << false << QList<int>{};
    }

    void parseVersion()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QList<int>, parts);
        // Starts with a value no row expects: a parser that appended instead of replacing would
        // give 99, 1, 0, 0 for "1.0.0" and fail.
        QList<int> read{99};
        QCOMPARE(VersionChecker::parseVersion(text, read), ok);
        if (ok)
            QCOMPARE(read, parts);
    }

    // The result tells where a stands against b: -1 below, 0 equal, 1 above.
    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("result");
        QTest::newRow("equal") << "1.0.0" << "1.0.0" << 0;
        QTest::newRow("padded") << "1.0.0" << "1" << 0;
        QTest::newRow("padded other side") << "1.0.0" << "1.0.0.0.0" << 0;
        QTest::newRow("below") << "1.0.0" << "1.0.1" << -1;
        QTest::newRow("above") << "1.0.0" << "0.9.9" << 1;
        // Parts compare as numbers, 10 above 9; as text, "1.10" would sort before "1.9".
        QTest::newRow("numeric, not text") << "1.10" << "1.9" << 1;
        QTest::newRow("extra part above") << "1.0.0" << "1.0.0.1" << -1;
        QTest::newRow("suffix ignored") << "1.0.0" << "1.0.0-rc1" << 0;
        // An unreadable b gives 0, the same as an equal one, so a caller that must refuse such a
        // text has to ask parseVersion() first.
        QTest::newRow("unreadable b") << "1.0.0" << "x" << 0;
        // The sides are not treated alike: an unreadable a counts as below.
        QTest::newRow("unreadable a") << "x" << "1.0.0" << -1;
    }

    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, result);
        QCOMPARE(VersionChecker::compareVersions(a, b), result);
    }
};

NUVREL_TEST_MAIN(TestVersionChecker)
#include "tst_versionChecker.moc"
