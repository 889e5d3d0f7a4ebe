/*
 * Keeps accounts, session tokens and e-mailed codes in memory and answers sign-in, registration
 * and password reset from them. Accounts, token owners and codes go by the lower-case e-mail, so
 * an address matches in any spelling of case. issueToken() stores a token in m_tokens and
 * authorisedAccount() finds its account again on later requests; a handler that gets none returns
 * refuseAuthorisation(). A code comes from send_code, can be checked without being used up, and is
 * removed by the registration or reset that accepts it.
 */
#include "devPanel.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace {

// This alphabet without padding is what JWT segments use; issueToken() joins them with dots.
QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The stand-in's own reading of "exp", kept apart from the client's.
qint64 secondsOf(const QJsonValue& exp)
{
    // A number loses its fraction. Text that is no whole number gives 0, which authorisedAccount()
    // reads as no expiry.
    if (exp.isDouble())
        return qint64(exp.toDouble());
    return exp.toString().toLongLong();
}

// The referral code pads the id to five digits, so id 7 gets REF00007, and referrer() finds the
// account by it. The times are fixed, so the record does not depend on the clock.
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
    // operator[] creates a missing entry before the size is read below, so the first account gets
    // id 1. For an address already present, the password and the user record are replaced while
    // its subscriptions stay.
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
    // Undefined means that no expiry was set: the token then ends m_tokenLifetime seconds from
    // now. A value that was set goes into the payload with its own JSON type.
    const QJsonValue exp = m_tokenExp.isUndefined()
        ? QJsonValue(QDateTime::currentSecsSinceEpoch() + m_tokenLifetime)
        : m_tokenExp;
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    // The serial makes two tokens of one account differ even within the same second.
    const QJsonObject payload{{QStringLiteral("sub"), email},
                              {QStringLiteral("exp"), exp},
                              {QStringLiteral("jti"), ++m_tokenSerial}};
    const QString token = QString::fromLatin1(
        base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.'
        + base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + '.'
        + base64Url("stand-in-signature-" + QByteArray::number(m_tokenSerial)));

    const QString owner = email.toLower();
    if (m_tokenRotation) {
        // Runs before the insert, or the new token would be erased along with the older ones.
        // erase() already returns the next entry, so the loop steps on by itself only past a token
        // it keeps.
        for (auto it = m_tokens.begin(); it != m_tokens.end();)
            it = it->email == owner ? m_tokens.erase(it) : std::next(it);
    }
    m_tokens.insert(token, IssuedToken{owner, secondsOf(exp)});
    return token;
}

DevPanel::Account* DevPanel::authorisedAccount(const DevRequest& request)
{
    // The header value is the token itself; with a scheme word in front it would match nothing.
    const QString token = QString::fromUtf8(request.header("Authorization"));
    const auto it = m_tokens.constFind(token);
    if (it == m_tokens.constEnd())
        return nullptr;
    // The second named by the expiry already counts as expired.
    if (it->expiresAt > 0 && QDateTime::currentSecsSinceEpoch() >= it->expiresAt)
        return nullptr;
    return account(it->email);
}

// Status401 leaves the switch and is the one refusal with an HTTP error status; the other two say
// it in the message alone.
DevResponse DevPanel::refuseAuthorisation() const
{
    switch (m_authRefusal) {
    case AuthRefusal::InvalidAccessToken:
        return DevResponse::envelope(QStringLiteral("Invalid access token"));
    case AuthRefusal::PleaseSignIn:
        return DevResponse::envelope(QStringLiteral("请先登录"));
    case AuthRefusal::Status401:
        break;
    }
    return DevResponse::envelope(QStringLiteral("Invalid access token"), QJsonValue::Undefined, 401);
}

QString DevPanel::verificationCode(const QString& email, int type) const
{
    return m_codes.value({email.toLower(), type});
}

void DevPanel::registerAccountRoutes()
{
    route("POST", QStringLiteral("/v1/auth/login"), [this](const DevRequest& request) {
        const QJsonObject body = request.jsonBody();
        // The panel's own words, which the client knows as refusals.
        Account* found = account(body.value(QStringLiteral("email")).toString());
        if (!found)
            return DevResponse::envelope(QStringLiteral("User does not exist"));
        if (found->password != body.value(QStringLiteral("password")).toString())
            return DevResponse::envelope(QStringLiteral("User password error"));
        return DevResponse::success(QJsonObject{{QStringLiteral("token"), issueToken(found->email)}});
    });

    route("GET", QStringLiteral("/v1/public/user/info"), [this](const DevRequest& request) {
        Account* found = authorisedAccount(request);
        if (!found)
            return refuseAuthorisation();
        return DevResponse::success(found->user);
    });

    route("POST", QStringLiteral("/v1/common/send_code"), [this](const DevRequest& request) {
        const QJsonObject body = request.jsonBody();
        const QString email = body.value(QStringLiteral("email")).toString();
        const int type = body.value(QStringLiteral("type")).toInt();
        if (!email.contains(QLatin1Char('@')))
            return DevResponse::envelope(QStringLiteral("Invalid email"));
        if (type == CodeForRegistration && account(email))
            return DevResponse::envelope(QStringLiteral("User already exists"));
        if (type == CodeForPasswordReset && !account(email))
            return DevResponse::envelope(QStringLiteral("User does not exist"));
        // A missing type reads as 0 and ends here, before a code is made.
        if (type != CodeForRegistration && type != CodeForPasswordReset)
            return DevResponse::envelope(QStringLiteral("Invalid params"));
        // The upper bound is excluded, so codes run from 100000 to 999999: six digits, with no
        // leading zero to lose.
        const QString code = QString::number(QRandomGenerator::global()->bounded(100000, 1000000));
        // Replaces a pending code for the same address and purpose. It is stored before the signal
        // goes out, so a receiver can use it at once.
        m_codes.insert({email.toLower(), type}, code);
        emit verificationCodeIssued(email, type, code);
        return DevResponse::success(QJsonObject{{QStringLiteral("status"), true}});
    });

    // A wrong code is no error of the call: the status says it.
    route("POST", QStringLiteral("/v1/common/check_verification_code"), [this](const DevRequest& request) {
        const QJsonObject body = request.jsonBody();
        // The code stays pending, so the registration that follows can still use it.
        const bool matches = hasCode(body.value(QStringLiteral("account")).toString(),
                                     body.value(QStringLiteral("type")).toInt(),
                                     body.value(QStringLiteral("code")).toString());
        return DevResponse::success(QJsonObject{{QStringLiteral("status"), matches}});
    });

    route("POST", QStringLiteral("/v1/auth/register"), [this](const DevRequest& request) {
        const QJsonObject body = request.jsonBody();
        const QString email = body.value(QStringLiteral("email")).toString();
        if (account(email))
            return DevResponse::envelope(QStringLiteral("User already exists"));
        if (!hasCode(email, CodeForRegistration, body.value(QStringLiteral("code")).toString()))
            return DevResponse::envelope(QStringLiteral("Verification code error"));
        const QJsonValue invite = body.value(QStringLiteral("invite"));
        // An absent invite is fine, but one that is sent must belong to an account. This is
        // checked before the code is removed, so the user can correct the invite and send the same
        // code again.
        if (!invite.isUndefined() && !referrer(invite.toString()))
            return DevResponse::envelope(QStringLiteral("Invite code is invalid"));
        m_codes.remove({email.toLower(), CodeForRegistration});
        const QString password = body.value(QStringLiteral("password")).toString();
        addAccount(email, password);
        return DevResponse::success(QJsonObject{{QStringLiteral("token"), issueToken(email)}});
    });

    route("POST", QStringLiteral("/v1/auth/reset"), [this](const DevRequest& request) {
        const QJsonObject body = request.jsonBody();
        const QString email = body.value(QStringLiteral("email")).toString();
        Account* found = account(email);
        if (!found)
            return DevResponse::envelope(QStringLiteral("User does not exist"));
        if (!hasCode(email, CodeForPasswordReset, body.value(QStringLiteral("code")).toString()))
            return DevResponse::envelope(QStringLiteral("Verification code error"));
        // One code allows one reset.
        m_codes.remove({email.toLower(), CodeForPasswordReset});
        found->password = body.value(QStringLiteral("password")).toString();
        return DevResponse::envelope(QStringLiteral("success"), QJsonValue::Null);
    });
}

bool DevPanel::hasCode(const QString& email, int type, const QString& code) const
{
    const QString issued = verificationCode(email, type);
    // verificationCode() is empty when nothing is pending, and a request without a code reads as
    // empty too; without the first test the two would match.
    return !issued.isEmpty() && issued == code;
}

DevPanel::Account* DevPanel::referrer(const QString& referCode)
{
    for (Account& candidate : m_accounts) {
        if (candidate.user.value(QStringLiteral("refer_code")).toString() == referCode)
            return &candidate;
    }
    return nullptr;
}
