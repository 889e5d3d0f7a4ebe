#include "devPanel.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QJsonObject defaultUser(int id, const QString& email)
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("avatar"), QString()},
        {QStringLiteral("balance"), 0},
        {QStringLiteral("commission"), 0},
        {QStringLiteral("referral_percentage"), 0},
        {QStringLiteral("only_first_purchase"), true},
        {QStringLiteral("gift_amount"), 0},
        {QStringLiteral("telegram"), 0},
        {QStringLiteral("refer_code"), QStringLiteral("REF%1").arg(id, 5, 10, QLatin1Char('0'))},
        {QStringLiteral("referer_id"), 0},
        {QStringLiteral("enable"), true},
        {QStringLiteral("is_admin"), false},
        {QStringLiteral("enable_balance_notify"), false},
        {QStringLiteral("enable_login_notify"), false},
        {QStringLiteral("enable_subscribe_notify"), true},
        {QStringLiteral("enable_trade_notify"), true},
        {QStringLiteral("auth_methods"),
         QJsonArray{QJsonObject{{QStringLiteral("auth_type"), QStringLiteral("email")},
                                {QStringLiteral("auth_identifier"), email},
                                {QStringLiteral("verified"), true}}}},
        {QStringLiteral("user_devices"), QJsonArray{}},
        {QStringLiteral("rules"), QJsonArray{}},
        {QStringLiteral("created_at"), qint64(1767225600000)},
        {QStringLiteral("updated_at"), qint64(1767225600000)},
    };
}

} // namespace

DevPanel::Account& DevPanel::addAccount(const QString& email, const QString& password)
{
    Account& account = m_accounts[email.toLower()];
    account.email = email;
    account.password = password;
    account.user = defaultUser(int(m_accounts.size()), email);
    return account;
}

DevPanel::Account* DevPanel::account(const QString& email)
{
    auto it = m_accounts.find(email.toLower());
    return it == m_accounts.end() ? nullptr : &*it;
}

void DevPanel::setTokenExpiry(const QJsonValue& exp)
{
    m_tokenExp = exp;
}

QString DevPanel::issueToken(const QString& email)
{
    const QJsonValue exp = m_tokenExp.isUndefined()
        ? QJsonValue(QDateTime::currentSecsSinceEpoch() + m_tokenLifetime)
        : m_tokenExp;
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QJsonObject payload{{QStringLiteral("sub"), email},
                              {QStringLiteral("exp"), exp},
                              {QStringLiteral("jti"), ++m_tokenSerial}};
    const QString token = QString::fromLatin1(
        base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.'
        + base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + '.'
        + base64Url("stand-in-signature-" + QByteArray::number(m_tokenSerial)));
    m_tokens.insert(token, email.toLower());
    return token;
}

DevPanel::Account* DevPanel::authorisedAccount(const DevRequest& request)
{
    const QString token = QString::fromUtf8(request.header("Authorization"));
    const auto it = m_tokens.constFind(token);
    return it == m_tokens.constEnd() ? nullptr : account(*it);
}

void DevPanel::registerAccountRoutes()
{
    route("POST", QStringLiteral("/v1/auth/login"), [this](const DevRequest& request) {
        const QJsonObject body = request.jsonBody();
        Account* found = account(body.value(QStringLiteral("email")).toString());
        if (!found || found->password != body.value(QStringLiteral("password")).toString())
            return DevResponse::envelope(QStringLiteral("Incorrect email or password"));
        return DevResponse::success(QJsonObject{{QStringLiteral("token"), issueToken(found->email)}});
    });

    route("GET", QStringLiteral("/v1/public/user/info"), [this](const DevRequest& request) {
        Account* found = authorisedAccount(request);
        if (!found)
            return DevResponse::envelope(QStringLiteral("Invalid access token"), QJsonValue::Undefined, 401);
        return DevResponse::success(found->user);
    });
}
