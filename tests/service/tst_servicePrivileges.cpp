// TUN mode and the requests for the rights it needs, on a machine without
// them (the program is never root here, and nothing runs pkexec).
#include "debugCapture.h"
#include "fakePrivileges.h"
#include "serviceTestKit.h"
#include "shell/databaseHandler.h"
#include "signalRecorder.h"
#include "testMain.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <memory>

using namespace ServiceTestKit;

namespace {

// The type of the inbound config.json gives the core; empty without a file.
QString inboundType()
{
    // Qt's JSON classes return empty values for missing steps, so no file, no "inbounds" or an
    // empty array all end in an empty string, not a crash. Only the first inbound is looked at.
    return QJsonDocument::fromJson(readConfigFile())
        .object()
        .value(QLatin1String("inbounds"))
        .toArray()
        .first()
        .toObject()
        .value(QLatin1String("type"))
        .toString();
}

} // namespace

// Drives a real service against FakePrivileges, which plays both the rights held and the prompt
// that grants them. The stored subscription is shared by the whole run, while the service and the
// fake are new for each test, so a grant or an open prompt does not carry over.
class TestServicePrivileges : public QObject
{
    Q_OBJECT

private:
    QString m_nodes;
    // Declared before the service, because members are destroyed in reverse order: should
    // cleanup() not run, the service still goes first, while the fake is in place.
    std::unique_ptr<FakePrivileges> m_privileges;
    std::unique_ptr<service> m_service;

private Q_SLOTS:
    void initTestCase()
    {
        // The database has to be ready before storeSubscription() is called.
        QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
        m_nodes = storeSubscription(QStringLiteral("nodes"), {QStringLiteral("US-1"), QStringLiteral("JP-1")});
        QVERIFY(!m_nodes.isEmpty());
    }

    void init()
    {
        // Several tests take the file's existence as proof that the service wrote it, so one left
        // by an earlier test would mislead them.
        QFile::remove(configPath());
        // The fake comes before the service, so that even the constructor finds the fake rights
        // and not the machine's own.
        m_privileges = std::make_unique<FakePrivileges>();
        m_service = std::make_unique<service>();
        ConnectionLinks::attach(*m_service);
    }

    void cleanup()
    {
        // The reverse of init(): the service may still use the fake until it is gone.
        m_service.reset();
        m_privileges.reset();
    }

    // Walks one service through refused, granted and switched off, and compares the flag, the
    // signals and the file at each stage.
    void tunNeedsTheRights()
    {
        QVERIFY(m_service->selectSubscription(m_nodes));
        QCOMPARE(inboundType(), QStringLiteral("mixed"));
        // The exact bytes are kept, since both a refused switch and a switch off have to end with
        // this same file.
        const QByteArray written = readConfigFile();
        // Attached after the selection, so the signals of selecting do not count in the
        // comparisons below.
        SignalRecorder recorder(m_service.get());
        DebugCapture capture;

        m_service->setTunEnabled(true);
        QVERIFY(!m_service->tunEnabled());
        QVERIFY(connectionSignals(recorder).isEmpty());
        QCOMPARE(readConfigFile(), written);
        QVERIFY(capture.text().contains(QLatin1String("[Service] TUN mode requested but no privileges")));

        // Also through the property, as the window sets it.
        QVERIFY(m_service->setProperty("tunEnabled", true));
        // setProperty() returns true once the property exists and its setter was called, even if
        // the setter turned the value down. Only reading the flag back shows the refusal.
        QVERIFY(!m_service->tunEnabled());

        // The rights change under a service that is already running, so an answer remembered from
        // the refusals above would fail here.
        m_privileges->granted = true;
        m_service->setTunEnabled(true);
        QVERIFY(m_service->tunEnabled());
        // The recorder was not cleared: one signal in all means the two refused attempts emitted
        // nothing.
        QCOMPARE(connectionSignals(recorder), QStringList{QStringLiteral("tunEnabledChanged")});
        // The subscription was not selected again, so the switch itself rewrote the file.
        QCOMPARE(inboundType(), QStringLiteral("tun"));

        // Switching off needs nothing.
        m_privileges->granted = false;
        m_service->setTunEnabled(false);
        QVERIFY(!m_service->tunEnabled());
        // One change for on and one for off.
        QCOMPARE(connectionSignals(recorder).size(), 2);
        QCOMPARE(readConfigFile(), written);
    }

    // The file is written only when the flag really changes and a subscription is selected; each
    // half of the test leaves one of these out.
    void tunUnchangedOrWithoutNodesWritesNothing()
    {
        m_privileges->granted = true;
        SignalRecorder recorder(m_service.get());
        m_service->setTunEnabled(false);
        QVERIFY(connectionSignals(recorder).isEmpty());

        // No subscription selected yet: the flag alone changes.
        m_service->setTunEnabled(true);
        QCOMPARE(connectionSignals(recorder), QStringList{QStringLiteral("tunEnabledChanged")});
        QVERIFY(!QFile::exists(configPath()));

        // Selecting afterwards builds the TUN inbound.
        QVERIFY(m_service->selectSubscription(m_nodes));
        QCOMPARE(inboundType(), QStringLiteral("tun"));
        // With the file gone, the repeated call below would give itself away by creating it again.
        QVERIFY(QFile::remove(configPath()));
        recorder.clear();
        m_service->setTunEnabled(true);
        QVERIFY(connectionSignals(recorder).isEmpty());
        QVERIFY(!QFile::exists(configPath()));
    }

    // In the "held already" rows the answer column is not used, because no prompt opens. "prompts"
    // is the count expected after the first request.
    void requestingTheRights_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("withPassword");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<int>("prompts");
        QTest::newRow("held already") << true << 0 << false << true << 0;
        QTest::newRow("held already, with password") << true << 0 << true << true << 0;
        QTest::newRow("accepted") << false << int(FakePrivileges::PromptAccepted) << false << true << 1;
        QTest::newRow("accepted, with password") << false << int(FakePrivileges::PromptAccepted) << true << true << 1;
        QTest::newRow("dismissed") << false << int(FakePrivileges::PromptDismissed) << false << false << 1;
        QTest::newRow("dismissed, with password") << false << int(FakePrivileges::PromptDismissed) << true << false << 1;
    }

    // The prompt is answered later: the request returns at once, and its
    // answer comes by signal, once.
    void requestingTheRights()
    {
        QFETCH(bool, granted);
        QFETCH(int, answer);
        QFETCH(bool, withPassword);
        QFETCH(bool, expected);
        QFETCH(int, prompts);
        m_privileges->granted = granted;
        m_privileges->promptAnswer = answer;
        // Keeps the prompt open until answerPrompt(), which leaves time to look at the waiting
        // state.
        m_privileges->holdPrompt = true;
        const QString password = QStringLiteral("hunter2-secret");
        SignalRecorder recorder(m_service.get());
        QSignalSpy finished(m_service.get(), &service::privilegeRequestFinished);
        DebugCapture capture;

        // True means the request was taken on or was not needed, not that the rights were granted:
        // the dismissed rows return true here as well.
        QVERIFY(withPassword ? m_service->requestPrivilegesWithPassword(password) : m_service->requestPrivileges());
        QCOMPARE(m_privileges->prompts.size(), prompts);
        if (prompts == 0) {
            // Held already: nothing is asked, nothing follows.
            QVERIFY(!m_service->isRequestingPrivileges());
            // Gives a signal queued for later the chance to arrive before the checks that there is
            // none.
            QCoreApplication::processEvents();
            QVERIFY(connectionSignals(recorder).isEmpty());
            QVERIFY(finished.isEmpty());
            QVERIFY(capture.text().contains(QLatin1String("Already have elevated privileges")));
            return;
        }
        // Waiting for the prompt; a second request meanwhile asks nothing.
        QVERIFY(m_service->isRequestingPrivileges());
        QCOMPARE(connectionSignals(recorder), QStringList{QStringLiteral("requestingPrivilegesChanged")});
        QVERIFY(!m_service->requestPrivileges());
        QVERIFY(!m_service->requestPrivilegesWithPassword(password));
        QCOMPARE(m_privileges->prompts.size(), 1);
        // The second and third requests were turned away before the core was checked again.
        QCOMPARE(m_privileges->coreChecks, 1);
        QVERIFY(finished.isEmpty());

        // From here on only the signals caused by the answer are compared.
        recorder.clear();
        QVERIFY(m_privileges->answerPrompt());
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), expected);
        QVERIFY(!m_service->isRequestingPrivileges());
        // A grant is news to the window, which then finds the rights held by
        // this very process and connects in it; a dismissed prompt is not.
        QStringList told{QStringLiteral("requestingPrivilegesChanged")};
        // The order matters to listeners: the waiting flag drops first, then the rights are
        // announced, and the finished signal comes last, when the state is settled.
        if (expected)
            told.append(QStringLiteral("hasPrivilegesChanged"));
        told.append(QStringLiteral("privilegeRequestFinished"));
        QCOMPARE(connectionSignals(recorder), told);
        QCOMPARE(m_service->getHasPrivileges(), expected);
        // One more turn of the event loop, so that a second answer would be caught by the count.
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 1);
        // The capture has been running since before the first request, so it also covers the
        // password request turned away while waiting.
        QVERIFY(!capture.text().contains(password));
    }

    // A sign-out and another sign-in while the prompt is up leave it to its
    // answer: the request stays under way (the window shows the wait and
    // turns other asks away), and its answer comes once, connecting nothing.
    void aSignInChangeLeavesThePromptToItsAnswer_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("accepted") << int(FakePrivileges::PromptAccepted);
        QTest::newRow("dismissed") << int(FakePrivileges::PromptDismissed);
    }

    void aSignInChangeLeavesThePromptToItsAnswer()
    {
        QFETCH(int, answer);
        m_privileges->holdPrompt = true;
        m_privileges->promptAnswer = answer;
        // Someone is signed in before the request, so the two calls further down are a real change
        // of account.
        m_service->onSignInChanged(true, QStringLiteral("one@nuvrel.dev"));
        QVERIFY(m_service->requestPrivileges());
        QSignalSpy finished(m_service.get(), &service::privilegeRequestFinished);
        m_service->onSignInChanged(false, QString());
        m_service->onSignInChanged(true, QStringLiteral("two@nuvrel.dev"));
        QCoreApplication::processEvents();
        QVERIFY(m_service->isRequestingPrivileges());
        QVERIFY(!m_service->requestPrivileges());
        // Still the one prompt: neither the change of account nor the repeated request opened
        // another.
        QCOMPARE(m_privileges->prompts.size(), 1);

        QVERIFY(m_privileges->answerPrompt());
        QTRY_COMPARE(finished.size(), 1);
        const bool granted = answer == FakePrivileges::PromptAccepted;
        QCOMPARE(finished.first().first().toBool(), granted);
        QVERIFY(!m_service->isRequestingPrivileges());
        QCOMPARE(m_service->getHasPrivileges(), granted);
        // A grant alone starts no connection, for the new account or the old one.
        QVERIFY(!m_service->isConnected() && !m_service->isBusy());
    }

    // A service that goes while its prompt is up hears nothing of it.
    void aServiceGoneHearsNothing()
    {
        m_privileges->holdPrompt = true;
        QVERIFY(m_service->requestPrivileges());
        m_service.reset();
        // False here, where the other tests get true: the request went with its service, so nobody
        // is left to take the answer.
        QVERIFY(!m_privileges->answerPrompt());
        // A callback still queued for the deleted service would run here and not in a later test.
        QCoreApplication::processEvents();
    }

    // What the window shows when asking cannot help or went wrong.
    void failedRequestsSayWhy_data()
    {
        // "coreProblem" is what the check of the core finds before asking, "grantOnAccept" whether
        // an accepted prompt really yields the rights, and "reason" the failure the window should
        // be given.
        QTest::addColumn<Failure>("coreProblem");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("grantOnAccept");
        QTest::addColumn<Failure>("reason");
        const Failure unsupported(Failure::Code::CoreVersionUnsupported, {QStringLiteral("1.13.0")});
        QTest::newRow("core of another version") << unsupported << 0 << true << unsupported;
        QTest::newRow("not authorised") << Failure() << 127 << true << Failure(Failure::Code::RightsNotGranted);
        // The prompt succeeds with 0 but the rights are still absent, so the service has to look
        // again after the answer. The failure names the core's path.
        QTest::newRow("grant did not take") << Failure() << 0 << false
                                            << Failure(Failure::Code::RightsNotHeld, {ProxyCore::fixedExecutablePath()});
    }

    void failedRequestsSayWhy()
    {
        QFETCH(Failure, coreProblem);
        QFETCH(int, answer);
        QFETCH(bool, grantOnAccept);
        QFETCH(Failure, reason);
        m_privileges->coreProblem = coreProblem;
        m_privileges->promptAnswer = answer;
        m_privileges->grantOnAccept = grantOnAccept;
        QCOMPARE(m_service->getCanRequestPrivileges(), !coreProblem.isFailure());
        // Set back after getCanRequestPrivileges(), so that the count of 1 below belongs to
        // requestPrivileges() alone.
        m_privileges->coreChecks = 0;
        QSignalSpy failed(m_service.get(), &service::connectionFailed);
        QSignalSpy changed(m_service.get(), &service::hasPrivilegesChanged);
        QSignalSpy finished(m_service.get(), &service::privilegeRequestFinished);
        // Asking cannot help: refused at once; else the answer says why.
        QCOMPARE(m_service->requestPrivileges(), !coreProblem.isFailure());
        QCOMPARE(m_privileges->coreChecks, 1);
        if (!coreProblem.isFailure()) {
            QVERIFY(failed.isEmpty());
            // holdPrompt is not set in this test, so the answer arrives without a call to
            // answerPrompt().
            QTRY_COMPARE(finished.size(), 1);
            QVERIFY(!finished.first().first().toBool());
            // Told before the answer, while the request still shows.
            QCOMPARE(failed.size(), 1);
        } else {
            // A request refused at once never began, so it has no finishing signal; the caller
            // learns of it from the return value and connectionFailed.
            QVERIFY(finished.isEmpty());
            QVERIFY(!m_service->isRequestingPrivileges());
        }
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().value<Failure>(), reason);
        QVERIFY(changed.isEmpty());
        QVERIFY(!m_service->getHasPrivileges());
        QVERIFY(!m_service->isRequestingPrivileges());
    }

    void noWayToAskForTheRights()
    {
        // No program counts as executable now, so the service finds nothing to show a prompt with.
        Privilege::systemCalls().isExecutable = [](const QString&) { return false; };
        SignalRecorder recorder(m_service.get());
        DebugCapture capture;
        QVERIFY(!m_service->requestPrivileges());
        // requestingPrivilegesChanged is absent: the refusal comes before the request counts as
        // under way.
        QCOMPARE(connectionSignals(recorder), QStringList{QStringLiteral("connectionFailed")});
        QVERIFY(m_privileges->prompts.isEmpty());
        QVERIFY(capture.text().contains(
            QLatin1String("[Service][RequestPrivileges]: Cannot request elevation on this platform")));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included here,
// after the class, or the program would not link.
NUVREL_TEST_MAIN(TestServicePrivileges)
#include "tst_servicePrivileges.moc"
