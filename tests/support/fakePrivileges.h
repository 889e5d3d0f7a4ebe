#pragma once

#include "engine/privilege.h"
#include "engine/proxyCore.h"

#include <QList>
#include <QString>
#include <QStringList>

// A machine where the program is not root and the proxy core sits at its
// fixed path, with or without network rights; asking for them never runs
// pkexec but answers as the user did. Installed for its lifetime.
class FakePrivileges
{
public:
    static constexpr int PromptAccepted = 0;
    static constexpr int PromptDismissed = 126;

    bool granted = false;
    // What pkexec ends with when asked.
    int promptAnswer = PromptAccepted;
    // The grant takes effect once the prompt is accepted.
    bool grantOnAccept = true;
    // Why the core at its fixed path cannot be used; no failure: it can.
    Failure coreProblem;

    QList<QStringList> prompts;

    FakePrivileges()
    {
        Privilege::SystemCalls& calls = Privilege::systemCalls();
        calls.isRoot = [] { return false; };
        calls.locateCore = [] {
            return ProxyCore::Installation{ProxyCore::Installation::Kind::Executable,
                                           ProxyCore::fixedExecutablePath()};
        };
        calls.fileHasNetAdmin = [this](const QString&) { return granted; };
        calls.processHasNetAdmin = [] { return false; };
        calls.isExecutable = [](const QString& file) {
            return file == QLatin1String("/usr/bin/pkexec") || file == QLatin1String("/usr/sbin/setcap")
                || file == ProxyCore::fixedExecutablePath();
        };
        calls.coreProblem = [this](const QString&) { return coreProblem; };
        calls.run = [this](const QString& program, const QStringList& arguments) {
            prompts.append(QStringList{program} + arguments);
            if (promptAnswer == PromptAccepted && grantOnAccept)
                granted = true;
            return promptAnswer;
        };
    }

    ~FakePrivileges() { Privilege::systemCalls() = Privilege::defaultSystemCalls(); }

    FakePrivileges(const FakePrivileges&) = delete;
    FakePrivileges& operator=(const FakePrivileges&) = delete;
};
