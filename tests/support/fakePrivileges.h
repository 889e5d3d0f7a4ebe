#pragma once

#include "engine/privilege.h"
#include "engine/proxyCore.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// A machine where the program is not root and the proxy core sits at its
// fixed path, with or without network rights; asking for them never runs
// pkexec but answers as the user did, at once or, while holdPrompt is set,
// when answerPrompt() is called. Installed for its lifetime.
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
    // The prompt stays up until answerPrompt().
    bool holdPrompt = false;
    // Why the core at its fixed path cannot be used; no failure: it can.
    Failure coreProblem;

    QList<QStringList> prompts;
    // How often the core's version was asked about.
    int coreChecks = 0;

    // Answers the prompts held, as promptAnswer says; false when none is up
    // (or its asker has gone).
    bool answerPrompt()
    {
        bool answered = false;
        for (auto& [context, ended] : std::exchange(m_held, {})) {
            if (!context)
                continue;
            answer(ended);
            answered = true;
        }
        return answered;
    }
    int promptsHeld() const { return int(m_held.size()); }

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
        calls.coreProblem = [this](const QString&) {
            ++coreChecks;
            return coreProblem;
        };
        calls.launch = [this](const QString& program, const QStringList& arguments, QObject* context,
                              std::function<void(int)> ended) {
            prompts.append(QStringList{program} + arguments);
            if (holdPrompt)
                m_held.append({QPointer<QObject>(context), std::move(ended)});
            else
                answer(ended);
        };
    }

    ~FakePrivileges() { Privilege::systemCalls() = Privilege::defaultSystemCalls(); }

    FakePrivileges(const FakePrivileges&) = delete;
    FakePrivileges& operator=(const FakePrivileges&) = delete;

private:
    void answer(const std::function<void(int)>& ended)
    {
        if (promptAnswer == PromptAccepted && grantOnAccept)
            granted = true;
        ended(promptAnswer);
    }

    QList<std::pair<QPointer<QObject>, std::function<void(int)>>> m_held;
};
