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

QString tr(const char* text)
{
    return QCoreApplication::translate("Privilege", text);
}

// Asks polkit to give the core at its fixed path the rights, and checks that
// it holds them afterwards.
bool grantCoreRights(QString* failure)
{
    auto fail = [failure](const QString& why) {
        qWarning().noquote() << "[Privilege]" << why;
        if (failure)
            *failure = why;
        return false;
    };
    if (const QString blocker = Privilege::elevationUnavailableReason(); !blocker.isEmpty())
        return fail(blocker);

    const QString fixedCore = ProxyCore::fixedExecutablePath();
    qDebug().noquote() << "[Privilege] Requesting network rights for:" << fixedCore;
    const int code = Privilege::systemCalls().run(
        firstExecutable(PkexecPaths), {firstExecutable(SetcapPaths), QLatin1String(GrantedCapabilities), fixedCore});
    if (code == PromptDismissed) {
        qDebug().noquote() << "[Privilege] User dismissed the authentication prompt";
        return false;
    }
    if (code == NotAuthorised) {
        return fail(tr("The system did not grant the rights: not authorised, or no authentication agent is running."));
    }
    if (code != 0)
        return fail(tr("Granting the rights to the proxy core failed (exit code %1).").arg(code));
    if (!Privilege::hasElevatedPrivileges())
        return fail(tr("The rights were granted, but the proxy core at %1 does not hold them.").arg(fixedCore));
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
    return elevationUnavailableReason().isEmpty();
}

// The grant must be able to make the core usable: the core at its fixed path
// (the only file rights are ever granted to) runs and is a version this
// client works with, and the tools to grant with are there.
QString Privilege::elevationUnavailableReason()
{
    const SystemCalls& calls = systemCalls();
    const QString fixedCore = ProxyCore::fixedExecutablePath();
    const ProxyCore::Installation core = calls.locateCore();
    if (core.kind == ProxyCore::Installation::Kind::Library) {
        return tr("The proxy core runs inside this program (%1); network rights cannot be granted to it.")
            .arg(core.path);
    }
    if (!calls.isExecutable(fixedCore)) {
        return core.path.isEmpty()
            ? tr("The proxy core is not installed at %1.").arg(fixedCore)
            : tr("Network rights are only granted to the proxy core at %1, not to %2.").arg(fixedCore, core.path);
    }
    if (const QString problem = calls.coreProblem(fixedCore); !problem.isEmpty())
        return problem;
    if (firstExecutable(PkexecPaths).isEmpty())
        return tr("pkexec (polkit) is not installed: network rights cannot be asked for.");
    if (firstExecutable(SetcapPaths).isEmpty())
        return tr("setcap (libcap2-bin) is not installed: network rights cannot be granted.");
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

bool Privilege::requestElevation(const QString& /*reason*/, QString* failure)
{
    return grantCoreRights(failure);
}

bool Privilege::requestElevationWithPassword(const QString& /*reason*/, const QString& /*password*/,
                                             QString* failure)
{
    return grantCoreRights(failure);
}
