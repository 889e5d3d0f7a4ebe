/*
 * Tells whether the proxy core may administer the network and, when asked to elevate, has pkexec
 * run setcap on the core's file and starts the program anew. The grant is stored as capabilities
 * on that file, so this process gains nothing itself. Probing, running, relaunching and quitting
 * go through the callables of one shared SystemCalls table, filled with the real system's
 * functions on first use.
 */
#include "shell/privilege.h"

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
// Exit code of pkexec when the user dismissed the authentication prompt.
constexpr int PromptDismissed = 126;

// Fixed places only: pkexec runs what it is given as root, so nothing here
// comes from PATH or the environment.
constexpr const char* PkexecPaths[] = {"/usr/bin/pkexec", "/bin/pkexec"};
constexpr const char* SetcapPaths[] = {"/usr/sbin/setcap", "/sbin/setcap"};

// Takes ownership of caps and frees it, so the result of cap_get_file or cap_get_proc can be
// passed straight in. The right must be in both sets: permitted but not effective counts as
// absent.
bool netAdminSet(cap_t caps)
{
    // cap_get_file gives null for a file that carries no capabilities as well as on an error; both
    // read as not granted.
    if (!caps)
        return false;
    // Starting from clear, a lookup that fails leaves the right counted as absent.
    cap_flag_value_t effective = CAP_CLEAR;
    cap_flag_value_t permitted = CAP_CLEAR;
    cap_get_flag(caps, CAP_NET_ADMIN, CAP_EFFECTIVE, &effective);
    cap_get_flag(caps, CAP_NET_ADMIN, CAP_PERMITTED, &permitted);
    cap_free(caps);
    return effective == CAP_SET && permitted == CAP_SET;
}

// The order of the array decides: with both files present, /usr/sbin/setcap wins over
// /sbin/setcap. Empty when no candidate is an executable file.
QString firstExecutable(const auto& candidates)
{
    for (const char* candidate : candidates) {
        const QString path = QString::fromLatin1(candidate);
        if (Privilege::systemCalls().isExecutable(path))
            return path;
    }
    return {};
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
    calls.run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForStarted())
            return -1;
        // The prompt stays open until the user answers.
        process.waitForFinished(-1);
        // A crash gives -1, like a program that never started. That is neither 0 nor
        // PromptDismissed, so restartWithElevation() reports it as a failure.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    calls.startDetached = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    calls.applicationFilePath = [] { return QCoreApplication::applicationFilePath(); };
    calls.applicationArguments = [] { return QCoreApplication::arguments(); };
    // Ends the event loop outright: a window that asks before closing must
    // not keep the old process alive beside the new one.
    calls.quit = [] { QCoreApplication::exit(0); };
    return calls;
}

// Handed out by reference to one static table, so a member replaced through it changes what later
// calls here do.
Privilege::SystemCalls& Privilege::systemCalls()
{
    static SystemCalls calls = defaultSystemCalls();
    return calls;
}

// A core loaded as a library runs with this process's rights, so the process is asked; a separate
// executable gets its rights from its own file, so the file is. Without a core the answer is
// false, except for root.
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

// Both tools are needed: pkexec to become root and setcap to write the grant. Where the core lies
// is not looked at here, so restartWithElevation() can still refuse.
bool Privilege::canRequestElevation()
{
    return !firstExecutable(PkexecPaths).isEmpty() && !firstExecutable(SetcapPaths).isEmpty();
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

// True only once the new process has started and this one has been told to quit. After false this
// process keeps running, though the grant may already be in place when just the relaunch failed.
bool Privilege::restartWithElevation(const QString& /*reason*/)
{
    const SystemCalls& calls = systemCalls();
    const QString fixedCore = ProxyCore::fixedExecutablePath();
    const ProxyCore::Installation core = calls.locateCore();
    if (core.kind == ProxyCore::Installation::Kind::Library) {
        qWarning().noquote() << "[Privilege] The proxy core runs inside this program (" + core.path
                + "); network rights cannot be granted to it";
        return false;
    }
    // Root changes only the file at the fixed path; a core found anywhere else is refused. A
    // missing core ends here too, and the empty path picks the first message.
    if (core.kind != ProxyCore::Installation::Kind::Executable || core.path != fixedCore) {
        qWarning().noquote() << "[Privilege] Network rights are only granted to the proxy core at"
                             << fixedCore + (core.path.isEmpty() ? QStringLiteral(", which is not installed")
                                                                 : QStringLiteral(", not to ") + core.path);
        return false;
    }
    const QString pkexec = firstExecutable(PkexecPaths);
    const QString setcap = firstExecutable(SetcapPaths);
    if (pkexec.isEmpty() || setcap.isEmpty()) {
        qWarning().noquote() << "[Privilege] Cannot ask for network rights:"
                             << (pkexec.isEmpty() ? "pkexec (polkit) is not installed"
                                                  : "setcap (libcap2-bin) is not installed");
        return false;
    }

    qDebug().noquote() << "[Privilege] Requesting network rights for:" << fixedCore;
    // Blocks until the prompt is answered and setcap has ended. The arguments go as a list, so no
    // shell splits a path with spaces. The +ep suffix sets the effective and permitted sets, the
    // two that netAdminSet() checks.
    const int code = calls.run(pkexec, {setcap, QLatin1String(GrantedCapabilities), fixedCore});
    if (code == PromptDismissed) {
        qDebug().noquote() << "[Privilege] User dismissed the authentication prompt";
        return false;
    }
    if (code != 0) {
        qWarning().noquote() << "[Privilege] pkexec failed with exit code:" << code;
        return false;
    }

    const QString program = calls.applicationFilePath();
    // Started before quitting, so that a failed launch leaves the user with the running program.
    if (!calls.startDetached(program, relaunchArguments(calls.applicationArguments()))) {
        qWarning().noquote() << "[Privilege] Network rights granted, but restarting failed:" << program;
        return false;
    }
    qDebug().noquote() << "[Privilege] Network rights granted, restarting";
    calls.quit();
    return true;
}
