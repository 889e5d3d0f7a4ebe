#pragma once

#include "engine/proxyCore.h"
#include "network/failure.h"

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// Rights for the proxy core's TUN inbound, and how to obtain them. The
// connection service calls only these names; each platform answers them in
// privilege_<platform>.cpp.
//
// Windows: the rights are the process's elevation; obtaining them relaunches
// the program through the elevation prompt.
// Linux: the rights are held when the process is root or the core holds
// CAP_NET_ADMIN; obtaining them asks polkit to grant the capability to the
// core executable at its fixed path. The running program can use them at
// once: no relaunch, and the program itself never runs as root.
namespace Privilege {

inline constexpr char TunEnabledFlag[] = "--tun-enabled";

bool hasElevatedPrivileges();
// Whether asking can give the core the rights.
bool canRequestElevation();
// Why asking cannot give the core the rights; no failure when it can.
Failure elevationUnavailableReason();
QString getElevationExplanation();
bool usesNativeVpnApi();
bool requiresPasswordInput();

#ifdef Q_OS_WIN
// True when the relaunch was started; the application is then asked to quit.
bool restartWithElevation(const QString& reason);
#endif
// How a request for the rights ended: obtained (Linux: the core holds them
// now) or a relaunch that has them started (Windows); otherwise why not, no
// failure when the user turned the prompt down.
using Answer = std::function<void(bool obtained, const Failure& failure)>;
// Asks for the rights without waiting for the prompt. No failure when the
// request went out: `answered` then hears once, from the event loop, unless
// `context` is gone first (which ends the prompt). Otherwise why the rights
// cannot be asked for (elevationUnavailableReason, checked once here), and
// `answered` never hears.
Failure requestElevation(const QString& reason, QObject* context, Answer answered);
// The password is not used: the system's own prompt asks for one.
Failure requestElevationWithPassword(const QString& reason, const QString& password, QObject* context,
                                     Answer answered);

// The relaunched program's arguments: the running program's, without the
// program itself, plus the TUN flag (also when they already hold it).
QStringList relaunchArguments(const QStringList& applicationArguments);

// The arguments as one Windows command line, each quoted so that the new
// process reads back exactly the same list.
QString windowsCommandLine(const QStringList& arguments);

#ifndef Q_OS_WIN
// What the Linux layer asks of the system; tests replace parts of it.
struct SystemCalls
{
    std::function<bool()> isRoot;
    std::function<ProxyCore::Installation()> locateCore;
    std::function<bool(const QString& file)> fileHasNetAdmin;
    std::function<bool()> processHasNetAdmin;
    std::function<bool(const QString& file)> isExecutable;
    // No failure when the core executable reports a version this client
    // works with, otherwise why not; what the file reported before is kept.
    std::function<Failure(const QString& file)> coreProblem;
    // Starts a program without waiting; `ended` hears its exit code, or -1
    // when it could not run or crashed. A program still running when
    // `context` goes is ended, and `ended` never hears.
    std::function<void(const QString& program, const QStringList& arguments, QObject* context,
                       std::function<void(int exitCode)> ended)>
        launch;
};

SystemCalls defaultSystemCalls();
// The calls the functions above make; a test may replace them and restores
// defaultSystemCalls() after.
SystemCalls& systemCalls();
#endif

} // namespace Privilege
