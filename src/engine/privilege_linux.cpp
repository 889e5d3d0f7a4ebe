#include "engine/privilege.h"

#include "engine/processCore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <memory>
#include <utility>

#include <sys/capability.h>
#include <unistd.h>

namespace {

// What the grant gives the core: TUN and routes, raw sockets, low ports.
constexpr char GrantedCapabilities[] = "cap_net_admin,cap_net_raw,cap_net_bind_service+ep";
// Exit codes of pkexec: the user dismissed the authentication prompt; no
// authorisation (refused, or no authentication agent to ask with).
constexpr int PromptDismissed = 126;
constexpr int NotAuthorised = 127;
// How long "sing-box version" may take.
constexpr int VersionTimeoutMs = 5000;

// Fixed places only: pkexec runs what it is given as root, so nothing here
// comes from PATH or the environment.
constexpr const char* PkexecPaths[] = {"/usr/bin/pkexec", "/bin/pkexec"};
constexpr const char* SetcapPaths[] = {"/usr/sbin/setcap", "/sbin/setcap"};

bool netAdminSet(cap_t caps)
{
    if (!caps)
        return false;
    cap_flag_value_t effective = CAP_CLEAR;
    cap_flag_value_t permitted = CAP_CLEAR;
    cap_get_flag(caps, CAP_NET_ADMIN, CAP_EFFECTIVE, &effective);
    cap_get_flag(caps, CAP_NET_ADMIN, CAP_PERMITTED, &permitted);
    cap_free(caps);
    return effective == CAP_SET && permitted == CAP_SET;
}

QString firstExecutable(const auto& candidates)
{
    for (const char* candidate : candidates) {
        const QString path = QString::fromLatin1(candidate);
        if (Privilege::systemCalls().isExecutable(path))
            return path;
    }
    return {};
}

// What pkexec's exit code and the core's rights afterwards tell of a grant.
bool grantOutcome(int code, const QString& fixedCore, Failure* failure)
{
    auto fail = [failure](const Failure& why) {
        qWarning().noquote() << "[Privilege]" << why.logText();
        *failure = why;
        return false;
    };
    if (code == PromptDismissed) {
        qDebug().noquote() << "[Privilege] User dismissed the authentication prompt";
        return false;
    }
    if (code == NotAuthorised)
        return fail(Failure(Failure::Code::RightsNotGranted));
    if (code != 0)
        return fail(Failure(Failure::Code::RightsGrantFailed, {QString::number(code)}));
    if (!Privilege::hasElevatedPrivileges())
        return fail(Failure(Failure::Code::RightsNotHeld, {fixedCore}));
    qDebug().noquote() << "[Privilege] Network rights granted to" << fixedCore;
    return true;
}

// Asks polkit to give the core at its fixed path the rights, and checks that
// it holds them once the prompt is answered.
Failure grantCoreRights(QObject* context, Privilege::Answer answered)
{
    if (const Failure blocker = Privilege::elevationUnavailableReason(); blocker.isFailure()) {
        qWarning().noquote() << "[Privilege]" << blocker.logText();
        return blocker;
    }
    const QString fixedCore = ProxyCore::fixedExecutablePath();
    qDebug().noquote() << "[Privilege] Requesting network rights for:" << fixedCore;
    auto pending = std::make_shared<Privilege::Answer>(std::move(answered));
    Privilege::systemCalls().launch(
        firstExecutable(PkexecPaths), {firstExecutable(SetcapPaths), QLatin1String(GrantedCapabilities), fixedCore},
        context, [context, pending, fixedCore](int code) {
            // From the event loop, once, and only while the asker is there.
            QMetaObject::invokeMethod(
                context,
                [pending, code, fixedCore] {
                    if (!*pending)
                        return;
                    const Privilege::Answer answer = std::exchange(*pending, {});
                    Failure failure;
                    const bool obtained = grantOutcome(code, fixedCore, &failure);
                    answer(obtained, failure);
                },
                Qt::QueuedConnection);
        });
    return {};
}

// The prompt's process: one that goes while the prompt is up (the asker went,
// the program quits) ends it without a word and without telling anyone.
class PromptProcess : public QProcess
{
public:
    using QProcess::QProcess;
    ~PromptProcess() override
    {
        disconnect();
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(1000);
        }
    }
};

} // namespace

Privilege::SystemCalls Privilege::defaultSystemCalls()
{
    SystemCalls calls;
    calls.isRoot = [] { return ::geteuid() == 0; };
    calls.locateCore = [] { return ProxyCore::locate(); };
    calls.fileHasNetAdmin = [](const QString& file) {
        return netAdminSet(cap_get_file(QFile::encodeName(file).constData()));
    };
    calls.processHasNetAdmin = [] { return netAdminSet(cap_get_proc()); };
    calls.isExecutable = [](const QString& file) {
        const QFileInfo info(file);
        return info.isFile() && info.isExecutable();
    };
    // Not in a nested event loop: a property read of the window asks. The
    // version a connect or an earlier check accepted for the same file is
    // taken as it was kept.
    calls.coreProblem = [](const QString& file) {
        return ProcessCore::executableProblem(file, VersionTimeoutMs);
    };
    // The prompt stays open until the user answers: nothing waits for it.
    calls.launch = [](const QString& program, const QStringList& arguments, QObject* context,
                      std::function<void(int)> ended) {
        auto* process = new PromptProcess(context);
        const auto report = [process, ended = std::move(ended)](int code) {
            process->disconnect();
            process->deleteLater();
            ended(code);
        };
        QObject::connect(process, &QProcess::finished, process,
                         [report](int exitCode, QProcess::ExitStatus status) {
                             report(status == QProcess::NormalExit ? exitCode : -1);
                         });
        QObject::connect(process, &QProcess::errorOccurred, process, [report](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                report(-1);
        });
        process->start(program, arguments);
    };
    return calls;
}

Privilege::SystemCalls& Privilege::systemCalls()
{
    static SystemCalls calls = defaultSystemCalls();
    return calls;
}

bool Privilege::hasElevatedPrivileges()
{
    const SystemCalls& calls = systemCalls();
    if (calls.isRoot())
        return true;
    const ProxyCore::Installation core = calls.locateCore();
    switch (core.kind) {
    case ProxyCore::Installation::Kind::Library:
        return calls.processHasNetAdmin();
    case ProxyCore::Installation::Kind::Executable:
        return calls.fileHasNetAdmin(core.path);
    case ProxyCore::Installation::Kind::Missing:
        break;
    }
    return false;
}

bool Privilege::canRequestElevation()
{
    return !elevationUnavailableReason().isFailure();
}

// The grant must be able to make the core usable: the core at its fixed path
// (the only file rights are ever granted to) runs and is a version this
// client works with, and the tools to grant with are there.
Failure Privilege::elevationUnavailableReason()
{
    const SystemCalls& calls = systemCalls();
    const QString fixedCore = ProxyCore::fixedExecutablePath();
    const ProxyCore::Installation core = calls.locateCore();
    if (core.kind == ProxyCore::Installation::Kind::Library)
        return Failure(Failure::Code::RightsCoreInProgram, {core.path});
    if (!calls.isExecutable(fixedCore)) {
        return core.path.isEmpty() ? Failure(Failure::Code::RightsCoreMissing, {fixedCore})
                                   : Failure(Failure::Code::RightsOtherCore, {fixedCore, core.path});
    }
    if (const Failure problem = calls.coreProblem(fixedCore); problem.isFailure())
        return problem;
    if (firstExecutable(PkexecPaths).isEmpty())
        return Failure(Failure::Code::RightsNoPkexec);
    if (firstExecutable(SetcapPaths).isEmpty())
        return Failure(Failure::Code::RightsNoSetcap);
    return {};
}

QString Privilege::getElevationExplanation()
{
    return QCoreApplication::translate(
        "Privilege",
        "TUN mode requires network administration rights to create a virtual network adapter.\n\n"
        "Your system will ask for an administrator's password to grant these rights to the proxy core.");
}

bool Privilege::usesNativeVpnApi()
{
    return false;
}

bool Privilege::requiresPasswordInput()
{
    // The system's authentication prompt asks, not the program.
    return false;
}

Failure Privilege::requestElevation(const QString& /*reason*/, QObject* context, Answer answered)
{
    return grantCoreRights(context, std::move(answered));
}

Failure Privilege::requestElevationWithPassword(const QString& /*reason*/, const QString& /*password*/,
                                                QObject* context, Answer answered)
{
    return grantCoreRights(context, std::move(answered));
}
