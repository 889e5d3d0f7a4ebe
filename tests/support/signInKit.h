#pragma once

#include "account/authHandler.h"
#include "appConstants.h"
#include "session/session.h"
#include "shell/secretSeal.h"

#include <QSettings>
#include <QSignalSpy>
#include <QString>
#include <QTest>

#include <optional>

// The user's sign-in, which answers later, waited for in the tests.
namespace SignInKit {

// Past the request layer's transfer timeout: a stalled panel still answers
// with a failure first.
constexpr int AnswerWithinMs = 60000;

// What the sign-in came to: true signed in, false refused or failed; none
// when no answer came in time (or a sign-out dropped it).
inline std::optional<bool> outcome(AuthHandler& auth, const QString& email, const QString& password)
{
    QSignalSpy succeeded(&auth, &AuthHandler::loginSucceeded);
    QSignalSpy failed(&auth, &AuthHandler::loginFailed);
    auth.login(email, password);
    if (!QTest::qWaitFor([&] { return !succeeded.isEmpty() || !failed.isEmpty(); }, AnswerWithinMs))
        return std::nullopt;
    return !succeeded.isEmpty();
}

inline bool signsIn(AuthHandler& auth, const QString& email, const QString& password)
{
    return outcome(auth, email, password) == true;
}

inline bool fails(AuthHandler& auth, const QString& email, const QString& password)
{
    return outcome(auth, email, password) == false;
}

// A start that finds the e-mail and the saved password stored but no token:
// it signs in with the saved password. True when it did.
inline bool startsWithSavedPassword(AuthHandler& auth, const QString& email, const QString& password)
{
    if (auth.isLoggedIn())
        auth.logout();
    QSettings settings = App::settings();
    settings.beginGroup(QStringLiteral("Auth"));
    settings.remove(QString());
    settings.setValue(QStringLiteral("email"), email);
    settings.setValue(QStringLiteral("password"), SecretSeal::seal(password));
    settings.endGroup();
    settings.sync();
    auth.initializeSession();
    return QTest::qWaitFor([&] { return !auth.isInitializing(); }, AnswerWithinMs) && auth.isLoggedIn();
}

// A start that finds a token stored but no e-mail (nor saved password):
// a session that names no account. True when it began so.
inline bool startsWithoutAccount(AuthHandler& auth)
{
    {
        QSettings settings = App::settings();
        settings.remove(QStringLiteral("Auth/email"));
        settings.remove(QStringLiteral("Auth/password"));
    }
    auth.initializeSession();
    return QTest::qWaitFor([&] { return !auth.isInitializing(); }, AnswerWithinMs) && auth.isLoggedIn()
        && Session::instance()->account().isEmpty();
}

} // namespace SignInKit
