#include "panelPhrases.h"

#include <QHash>

namespace {

// Phrase in its normal form -> key.
const QHash<QString, QString>& phrases()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("user does not exist"), QStringLiteral("error_user_not_found")},
        {QStringLiteral("user not found"), QStringLiteral("error_user_not_found")},
        {QStringLiteral("user not exist"), QStringLiteral("error_user_not_found")},
        {QStringLiteral("user does not found"), QStringLiteral("error_user_not_found")},
        {QStringLiteral("invalid email or password"), QStringLiteral("error_invalid_credentials")},
        {QStringLiteral("invalid credentials"), QStringLiteral("error_invalid_credentials")},
        {QStringLiteral("user password error"), QStringLiteral("error_invalid_credentials")},
        {QStringLiteral("password error"), QStringLiteral("error_invalid_credentials")},
        {QStringLiteral("wrong password"), QStringLiteral("error_invalid_credentials")},
        {QStringLiteral("incorrect password"), QStringLiteral("error_invalid_credentials")},
        {QStringLiteral("email or password error"), QStringLiteral("error_invalid_credentials")},
        {QStringLiteral("account or password error"), QStringLiteral("error_invalid_credentials")},
        {QStringLiteral("username or password error"), QStringLiteral("error_invalid_credentials")},
        {QStringLiteral("user email error"), QStringLiteral("error_invalid_credentials")},
        // The same refusals as the panel words them in Chinese.
        {QStringLiteral("用户不存在"), QStringLiteral("error_user_not_found")},
        {QStringLiteral("使用者不存在"), QStringLiteral("error_user_not_found")},
        {QStringLiteral("邮箱或密码错误"), QStringLiteral("error_invalid_credentials")},
        {QStringLiteral("郵箱或密碼錯誤"), QStringLiteral("error_invalid_credentials")},
        {QStringLiteral("email is a required field"), QStringLiteral("error_email_required")},
        {QStringLiteral("password is a required field"), QStringLiteral("error_password_required")},
        {QStringLiteral("code is a required field"), QStringLiteral("error_code_required")},
        {QStringLiteral("invalid code"), QStringLiteral("error_invalid_code")},
        {QStringLiteral("invalid verification code"), QStringLiteral("error_invalid_code")},
        {QStringLiteral("verification code is invalid"), QStringLiteral("error_invalid_code")},
        {QStringLiteral("verification code expired"), QStringLiteral("error_code_expired")},
        {QStringLiteral("code expired"), QStringLiteral("error_code_expired")},
        {QStringLiteral("email already exists"), QStringLiteral("error_email_taken")},
        {QStringLiteral("email already registered"), QStringLiteral("error_email_taken")},
        {QStringLiteral("user already exists"), QStringLiteral("error_email_taken")},
        {QStringLiteral("failed to send code"), QStringLiteral("error_send_code_failed")},
        {QStringLiteral("failed to send verification code"), QStringLiteral("error_send_code_failed")},
        {QStringLiteral("failed to reset password"), QStringLiteral("error_reset_password_failed")},
        {QStringLiteral("login failed"), QStringLiteral("error_login_failed")},
        {QStringLiteral("registration failed"), QStringLiteral("error_register_failed")},
        {QStringLiteral("too many requests"), QStringLiteral("error_rate_limited")},
        {QStringLiteral("feature not enabled"), QStringLiteral("free_plan_claim_unavailable")},
        {QStringLiteral("invalid access"), QStringLiteral("error_auth_expired")},
        // The panel's "sign in first", in both of its spellings.
        {QStringLiteral("请先登录"), QStringLiteral("error_auth_expired")},
        {QStringLiteral("请先登陆"), QStringLiteral("error_auth_expired")},
        {QStringLiteral("coupon does not exist"), QStringLiteral("coupon_invalid")},
        {QStringLiteral("coupon not found"), QStringLiteral("coupon_invalid")},
        {QStringLiteral("invalid coupon"), QStringLiteral("coupon_invalid")},
        // A failure that carries the success word is still a failure.
        {QStringLiteral("success"), QStringLiteral("error_unknown")},
    };
    return table;
}

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A)
        || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

bool isTrailingMark(QChar c)
{
    static const QString marks = QStringLiteral(".!?;:\u3002\uFF01\uFF1F\uFF1B\uFF1A");
    return marks.contains(c);
}

} // namespace

namespace PanelPhrases {

QString normalized(const QString& words)
{
    QString text;
    text.reserve(words.size());
    bool blank = false;
    for (const QChar c : words) {
        if (isBlank(c)) {
            blank = !text.isEmpty();
            continue;
        }
        if (blank)
            text.append(QLatin1Char(' '));
        blank = false;
        text.append(c);
    }
    text = text.toLower();
    while (!text.isEmpty() && isTrailingMark(text.back())) {
        text.chop(1);
        if (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
    }
    return text;
}

QString keyOf(const QString& words)
{
    return phrases().value(normalized(words));
}

QStringList keys()
{
    QStringList all = phrases().values();
    all.removeDuplicates();
    return all;
}

bool refusesCredentials(const QString& words)
{
    const QString key = keyOf(words);
    return key == QLatin1String("error_invalid_credentials") || key == QLatin1String("error_user_not_found");
}

} // namespace PanelPhrases
