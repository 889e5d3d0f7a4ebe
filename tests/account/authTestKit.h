#pragma once

#include "account/authHandler.h"
#include "appConstants.h"
#include "debugCapture.h"
#include "devPanel.h"
#include "failureKit.h"
#include "shell/secretSeal.h"
#include "shell/utils.h"
#include "signInKit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

#include <memory>
#include <optional>

// Helpers shared by the session tests: the settings file, hand-made tokens,
// and the capture of every debug line, which must never hold a credential.
namespace AuthTest {

inline const QString Demo = QString::fromLatin1(DevPanel::DemoEmail);
inline const QString DemoPassword = QString::fromLatin1(DevPanel::DemoPassword);

// Paths of the stand-in's account routes.
inline const QString LoginPath = QStringLiteral("/v1/auth/login");
inline const QString UserInfoPath = QStringLiteral("/v1/public/user/info");
inline const QString SendCodePath = QStringLiteral("/v1/common/send_code");
inline const QString CheckCodePath = QStringLiteral("/v1/common/check_verification_code");
inline const QString RegisterPath = QStringLiteral("/v1/auth/register");
inline const QString ResetPath = QStringLiteral("/v1/auth/reset");

inline std::unique_ptr<QSettings> appSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QLatin1String(App::OrganizationName),
                                       QLatin1String(App::ApplicationName));
}

// The "Auth" group as stored, values as written in the file.
inline QVariantMap storedAuth()
{
    auto settings = appSettings();
    settings->beginGroup(QStringLiteral("Auth"));
    QVariantMap values;
    const QStringList keys = settings->childKeys();
    for (const QString& key : keys)
        values.insert(key, settings->value(key));
    return values;
}

inline void clearSettings()
{
    auto settings = appSettings();
    settings->clear();
    settings->sync();
}

// Credentials as a previous run would have left them: the secrets sealed.
inline void storeCredentials(const QString& token, const QString& email, const QString& password,
                             qint64 expiresAt = 0)
{
    auto settings = appSettings();
    settings->beginGroup(QStringLiteral("Auth"));
    settings->setValue(QStringLiteral("token"), SecretSeal::seal(token));
    settings->setValue(QStringLiteral("email"), email);
    if (!password.isEmpty())
        settings->setValue(QStringLiteral("password"), SecretSeal::seal(password));
    settings->setValue(QStringLiteral("tokenExpiresAt"), expiresAt);
    settings->endGroup();
    settings->sync();
}

inline QString storedSecret(const QString& key)
{
    return SecretSeal::unseal(storedAuth().value(key).toString());
}

// A token shaped like the panel's: header, the given payload, a signature.
inline QString tokenWithPayload(const QByteArray& payloadJson)
{
    const auto encode = [](const QByteArray& bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(encode(R"({"alg":"HS256","typ":"JWT"})") + '.' + encode(payloadJson)
                               + '.' + encode("signature"));
}

inline QString tokenExpiringAt(qint64 seconds)
{
    return tokenWithPayload("{\"exp\":" + QByteArray::number(seconds) + '}');
}

inline qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// A token the stand-in accepts but whose "exp" has passed.
inline QString expiredPanelToken(DevPanel& panel, const QString& email)
{
    panel.setTokenExpiry(now() - 60);
    const QString token = panel.issueToken(email);
    panel.setTokenExpiry(QJsonValue::Undefined);
    return token;
}

inline QString requestLogText()
{
    QFile file(QDir(ensureAppDataDir()).filePath(QStringLiteral("log.txt")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What a failed request to the stand-in whose reply carries no message of
// the panel (a page, JSON without "msg") is told by: its status, never its
// body.
inline Failure statusFailure(int status)
{
    return Failure(Failure::Code::HttpStatus, {QString::number(status)});
}

// Every token of the stand-in and of tokenWithPayload starts with this header.
inline const QString TokenHeader = QStringLiteral("eyJhbGci");

// No debug line and no request-log line holds a token or one of the passwords.
inline void verifyNoCredentialLogged(const DebugCapture& capture, const QStringList& passwords)
{
    const QString debug = capture.text();
    const QString requestLog = requestLogText();
    QVERIFY2(debug.contains(QLatin1String("[AuthHandler]")), "the capture saw no session line");
    QVERIFY(requestLog.contains(QLatin1String("request url: ")));
    QVERIFY2(!debug.contains(TokenHeader), "a token reached the debug output");
    QVERIFY2(!requestLog.contains(TokenHeader), "a token reached log.txt");
    for (const QString& password : passwords) {
        QVERIFY2(!debug.contains(password), qPrintable(QStringLiteral("password in debug output")));
        QVERIFY2(!requestLog.contains(password), qPrintable(QStringLiteral("password in log.txt")));
    }
}

// The renewal another handler asks for after a refusal of failedToken,
// waited for: none when renewed, else the failure the call fails with.
inline std::optional<Failure> renewed(AuthHandler& auth, const QString& failedToken = QString(),
                                      const QString& path = QString())
{
    std::optional<Session::Renewal> outcome;
    auth.renew(failedToken, path, [&outcome](const Session::Renewal& renewal) { outcome = renewal; });
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 10000))
        return Failure::fromPanel(QStringLiteral("(no outcome)"));
    return outcome->renewed ? std::optional<Failure>() : std::optional<Failure>(outcome->failure);
}

// Whether the renewal renewed; `failure` gets the failure the call fails with.
inline bool recover(AuthHandler& auth, const QString& failedToken = QString(), Failure* failure = nullptr,
                    const QString& path = QString())
{
    const std::optional<Failure> told = renewed(auth, failedToken, path);
    if (failure && told)
        *failure = *told;
    return !told;
}

inline bool renews(AuthHandler& auth, const QString& failedToken = QString())
{
    return recover(auth, failedToken);
}

// validateToken, waited for.
inline bool validates(AuthHandler& auth)
{
    std::optional<bool> valid;
    auth.validateToken([&valid](bool ok) { valid = ok; });
    return QTest::qWaitFor([&] { return valid.has_value(); }, 10000) && *valid;
}

// initializeSession, waited for.
inline void initialize(AuthHandler& auth)
{
    auth.initializeSession();
    QVERIFY(QTest::qWaitFor([&] { return !auth.isInitializing(); }, 10000));
}

} // namespace AuthTest

// Lets tests put stand-in replies in their data tables.
Q_DECLARE_METATYPE(DevResponse)
