/*
 * Finds out whether the process runs elevated and, when asked, starts a second, elevated copy of
 * the program through the Windows shell, then quits this one. Both request methods end in
 * restartWithElevation, which blocks on the launch and returns whether it succeeded. That result
 * reaches the caller's callback later, through the event loop of the context object's thread.
 */
#include "engine/privilege.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QObject>

#include <windows.h>
#include <shellapi.h>

namespace {

constexpr wchar_t ShellVerb[] = L"runas";

} // namespace

bool Privilege::hasElevatedPrivileges()
{
    HANDLE token = nullptr;
    // A token that can't be opened or queried counts as not elevated, so false can also mean
    // unknown.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = sizeof(elevation);
    const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size)
        && elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

bool Privilege::canRequestElevation()
{
    return true;
}

Failure Privilege::elevationUnavailableReason()
{
    return {};
}

QString Privilege::getElevationExplanation()
{
    return QCoreApplication::translate(
        "Privilege",
        "TUN mode requires administrator privileges to create a virtual network adapter.\n\n"
        "Windows will ask for your permission to run this app as administrator.");
}

bool Privilege::usesNativeVpnApi()
{
    return false;
}

bool Privilege::requiresPasswordInput()
{
    return false;
}

bool Privilege::restartWithElevation(const QString& /*reason*/)
{
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    // Each argument quoted, so the new process reads the same list back.
    const QString parameters = windowsCommandLine(relaunchArguments(QCoreApplication::arguments()));
    // These strings must outlive the ShellExecuteExW call, since info holds only pointers into
    // them.
    const std::wstring file = program.toStdWString();
    const std::wstring params = parameters.toStdWString();

    qDebug().noquote() << "[Privilege] Requesting UAC elevation for:" << program;

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // Makes the call finish its launch work before returning, because this process may quit right
    // afterwards.
    info.fMask = SEE_MASK_NOASYNC;
    info.hwnd = nullptr;
    info.lpVerb = ShellVerb;
    info.lpFile = file.c_str();
    info.lpParameters = params.c_str();
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOWNORMAL;

    if (ShellExecuteExW(&info)) {
        qDebug().noquote() << "[Privilege] UAC elevation granted, restarting";
        QCoreApplication::quit();
        return true;
    }
    // Read before any logging, which could overwrite the thread's last error. A declined prompt
    // gives ERROR_CANCELLED and is logged as an ordinary outcome, yet returns false like other
    // failures.
    const DWORD error = GetLastError();
    if (error == ERROR_CANCELLED)
        qDebug().noquote() << "[Privilege] User cancelled UAC prompt";
    else
        qWarning().noquote() << "[Privilege] ShellExecuteEx failed with error:" << error;
    return false;
}

// The elevation prompt is the system's own, over a desktop of its own; the
// answer still comes from the event loop, as on every platform.
Failure Privilege::requestElevation(const QString& reason, QObject* context, Answer answered)
{
    const bool started = restartWithElevation(reason);
    // Queued, so the callback never runs inside this call, and is dropped if context is destroyed
    // first.
    QMetaObject::invokeMethod(
        context, [started, answered = std::move(answered)] { answered(started, Failure()); }, Qt::QueuedConnection);
    // Empty even after a refusal, which shows only as started being false in the callback.
    return {};
}

Failure Privilege::requestElevationWithPassword(const QString& reason, const QString& /*password*/,
                                                QObject* context, Answer answered)
{
    // The password goes unused because the system prompt collects any credentials itself.
    return requestElevation(reason, context, std::move(answered));
}
