// The machine as the connection page meets it, set by the cases: the rights
// for TUN mode (a fake of the system calls, so asking for them never runs
// pkexec), how the fake proxy core behaves at its next start, and the node
// selections it was sent. Published as "machine".
#include "fakeCoreSupport.h"
#include "fakePrivileges.h"
#include "qmlEnvironment.h"
#include "testUtils.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>

#include <csignal>

namespace {

class MachineControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool granted READ granted WRITE setGranted NOTIFY changed)
    Q_PROPERTY(bool promptAccepted READ promptAccepted WRITE setPromptAccepted NOTIFY changed)
    Q_PROPERTY(bool grantOnAccept READ grantOnAccept WRITE setGrantOnAccept NOTIFY changed)
    Q_PROPERTY(int prompts READ prompts NOTIFY changed)
    // The prompt stays up until answerPrompt().
    Q_PROPERTY(bool holdPrompt READ holdPrompt WRITE setHoldPrompt NOTIFY changed)
    // The only file the rights are granted to.
    Q_PROPERTY(QString fixedCorePath READ fixedCorePath CONSTANT)

public:
    bool granted() const { return m_fake.granted; }
    void setGranted(bool granted) { m_fake.granted = granted; emit changed(); }
    bool promptAccepted() const { return m_fake.promptAnswer == FakePrivileges::PromptAccepted; }
    void setPromptAccepted(bool accepted)
    {
        m_fake.promptAnswer = accepted ? FakePrivileges::PromptAccepted : FakePrivileges::PromptDismissed;
        emit changed();
    }
    bool grantOnAccept() const { return m_fake.grantOnAccept; }
    void setGrantOnAccept(bool grant) { m_fake.grantOnAccept = grant; emit changed(); }
    int prompts() const { return int(m_fake.prompts.size()); }
    bool holdPrompt() const { return m_fake.holdPrompt; }
    void setHoldPrompt(bool hold) { m_fake.holdPrompt = hold; emit changed(); }
    // Answers the prompts held as promptAccepted says; false when none is up.
    Q_INVOKABLE bool answerPrompt() { return m_fake.answerPrompt(); }
    static QString fixedCorePath() { return ProxyCore::fixedExecutablePath(); }

    // The running fake core ends by itself, as a core that dies while in
    // use; false when none runs.
    Q_INVOKABLE bool endCore() const { return signalCore(SIGUSR1); }

    // The running fake core sends the answers it holds (FAKECORE_HOLD_AFTER);
    // false when none runs.
    Q_INVOKABLE bool releaseCoreAnswers() const { return signalCore(SIGUSR2); }

    // A FAKECORE_ setting of the fake core's next start; empty: unset.
    Q_INVOKABLE void setCoreEnvironment(const QString& name, const QString& value)
    {
        FakeCore::setEnvironment(name, value);
    }

    // The names of the nodes the fake core was told to use, oldest first.
    Q_INVOKABLE QStringList coreSelections() const
    {
        QStringList names;
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return names;
        while (!file.atEnd()) {
            const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
            names.append(line.value(QLatin1String("name")).toString());
        }
        return names;
    }

    // Rights held, a prompt accepted and granting them; no prompt yet; the
    // fake core as it comes, with no selections recorded.
    Q_INVOKABLE void reset()
    {
        for (const char* name : {"FAKECORE_EXIT_AFTER_MS", "FAKECORE_REFUSE_PREFIX", "FAKECORE_LISTEN_DELAY_MS",
                                 "FAKECORE_HOLD_AFTER", "FAKECORE_FAIL_START", "FAKECORE_IGNORE_TERM"})
            qunsetenv(name);
        QFile::remove(recordPath());
        qputenv("FAKECORE_RECORD", recordPath().toLocal8Bit());
        m_fake.granted = true;
        m_fake.promptAnswer = FakePrivileges::PromptAccepted;
        m_fake.grantOnAccept = true;
        m_fake.holdPrompt = false;
        m_fake.answerPrompt();
        m_fake.prompts.clear();
        emit changed();
    }

Q_SIGNALS:
    void changed();

private:
    bool signalCore(int signal) const
    {
        bool told = false;
        for (const qint64 pid : descendantProcesses(QCoreApplication::applicationPid())) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly)
                && cmdline.readAll().startsWith(FakeCore::executable().toLocal8Bit() + '\0'))
                told = ::kill(pid_t(pid), signal) == 0 || told;
        }
        return told;
    }

    // In the test's own home.
    static QString recordPath() { return QDir::home().filePath(QStringLiteral("fakecore-selections.jsonl")); }

    FakePrivileges m_fake;
};

MachineControl& control()
{
    static MachineControl* instance = [] {
        auto* made = new MachineControl;
        made->reset();
        return made;
    }();
    return *instance;
}

const bool published = QmlEnvironment::addEngineHook([](QQmlEngine& engine) {
    engine.rootContext()->setContextProperty(QStringLiteral("machine"), &control());
});

} // namespace

#include "machineControl.moc"
