#include "engine/privilege.h"

#include "engine/processCore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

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

// Asks polkit to give the core at its fixed path the rights, and checks that
// it holds them afterwards.
bool grantCoreRights(Failure* failure)
{
    auto fail = [failure](const Failure& why) {
        qWarning().noquote() << "[Privilege]" << why.logText();
        if (failure)
            *failure = why;
        return false;
    };
    if (const Failure blocker = Privilege::elevationUnavailableReason(); blocker.isFailure())
        return fail(blocker);

    const QString fixedCore = ProxyCore::fixedExecutablePath();
    qDebug().noquote() << "[Privilege] Requesting network rights for:" << fixedCore;
    const int code = Privilege::systemCalls().run(
        firstExecutable(PkexecPaths), {firstExecutable(SetcapPaths), QLatin1String(GrantedCapabilities), fixedCore});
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
    // Not in a nested event loop: a property read of the window asks.
    calls.coreProblem = [](const QString& file) {
        return ProcessCore::executableProblem(file, VersionTimeoutMs);
    };
    calls.run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForStarted())
            return -1;
        // The prompt stays open until the user answers.
        process.waitForFinished(-1);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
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

bool Privilege::requestElevation(const QString& /*reason*/, Failure* failure)
{
    return grantCoreRights(failure);
}

bool Privilege::requestElevationWithPassword(const QString& /*reason*/, const QString& /*password*/,
                                             Failure* failure)
{
    return grantCoreRights(failure);
}
