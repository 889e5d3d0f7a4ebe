/*
 * Recognises the messages a panel answers with and turns them into a translation key and a verdict
 * on what was refused. Incoming words are first brought to a normal form, then looked up in a
 * table built on first use; words that match no row get a second try as a credentials refusal with
 * a "try again" tail. keyOf and verdict share that lookup, so the two agree on which row a message
 * is. verdict also weighs the HTTP status, and reads the same answer differently for a sign-in
 * than for other requests.
 */
#include "panelPhrases.h"

#include <QHash>

#include <algorithm>

namespace {

using Verdict = PanelPhrases::Verdict;

// A row may have an empty key: the words are then recognised and their verdict counts, but there
// is no key to show for them.
struct Phrase
{
    QString key;
    Verdict verdict = Verdict::Neither;
};

// Phrase in its normal form -> key and what it refuses.
QHash<QString, Phrase> makePhrases()
{
    const auto credentials = [](const char* key) { return Phrase{QLatin1String(key), Verdict::Credentials}; };
    const Phrase session{QStringLiteral("error_auth_expired"), Verdict::Session};
    const auto plain = [](const char* key) { return Phrase{QLatin1String(key), Verdict::Neither}; };
    // Each phrase must be written exactly as normalized() leaves it: lower case, single spaces, no
    // closing mark. A row written "Wrong password." would never be found. Should a phrase appear
    // twice, the later row wins.
    return {
        {QStringLiteral("user does not exist"), credentials("error_user_not_found")},
        {QStringLiteral("user not found"), credentials("error_user_not_found")},
        {QStringLiteral("user not exist"), credentials("error_user_not_found")},
        {QStringLiteral("user does not found"), credentials("error_user_not_found")},
        {QStringLiteral("invalid email or password"), credentials("error_invalid_credentials")},
        {QStringLiteral("invalid credentials"), credentials("error_invalid_credentials")},
        {QStringLiteral("user password error"), credentials("error_invalid_credentials")},
        {QStringLiteral("password error"), credentials("error_invalid_credentials")},
        {QStringLiteral("wrong password"), credentials("error_invalid_credentials")},
        {QStringLiteral("incorrect password"), credentials("error_invalid_credentials")},
        {QStringLiteral("email or password error"), credentials("error_invalid_credentials")},
        {QStringLiteral("account or password error"), credentials("error_invalid_credentials")},
        {QStringLiteral("username or password error"), credentials("error_invalid_credentials")},
        {QStringLiteral("user email error"), credentials("error_invalid_credentials")},
        {QStringLiteral("email or password is incorrect"), credentials("error_invalid_credentials")},
        {QStringLiteral("incorrect email or password"), credentials("error_invalid_credentials")},
        // The same refusals as the panel words them in Chinese.
        {QStringLiteral("用户不存在"), credentials("error_user_not_found")},
        {QStringLiteral("使用者不存在"), credentials("error_user_not_found")},
        {QStringLiteral("邮箱或密码错误"), credentials("error_invalid_credentials")},
        {QStringLiteral("郵箱或密碼錯誤"), credentials("error_invalid_credentials")},
        {QStringLiteral("邮箱或密码不正确"), credentials("error_invalid_credentials")},
        {QStringLiteral("用户名或密码错误"), credentials("error_invalid_credentials")},
        {QStringLiteral("用戶名或密碼錯誤"), credentials("error_invalid_credentials")},
        {QStringLiteral("账号或密码错误"), credentials("error_invalid_credentials")},
        {QStringLiteral("账户或密码错误"), credentials("error_invalid_credentials")},
        {QStringLiteral("帳號或密碼錯誤"), credentials("error_invalid_credentials")},
        {QStringLiteral("密码错误"), credentials("error_invalid_credentials")},
        {QStringLiteral("密碼錯誤"), credentials("error_invalid_credentials")},
        // A disabled account signs in nowhere; shown in the panel's words.
        {QStringLiteral("account is disabled"), credentials("")},
        {QStringLiteral("account disabled"), credentials("")},
        {QStringLiteral("账号已被禁用"), credentials("")},
        {QStringLiteral("账户已被禁用"), credentials("")},
        {QStringLiteral("帳號已被停用"), credentials("")},
        {QStringLiteral("email is a required field"), plain("error_email_required")},
        {QStringLiteral("password is a required field"), plain("error_password_required")},
        {QStringLiteral("code is a required field"), plain("error_code_required")},
        {QStringLiteral("invalid code"), plain("error_invalid_code")},
        {QStringLiteral("invalid verification code"), plain("error_invalid_code")},
        {QStringLiteral("verification code is invalid"), plain("error_invalid_code")},
        {QStringLiteral("verification code expired"), plain("error_code_expired")},
        {QStringLiteral("code expired"), plain("error_code_expired")},
        {QStringLiteral("email already exists"), plain("error_email_taken")},
        {QStringLiteral("email already registered"), plain("error_email_taken")},
        {QStringLiteral("user already exists"), plain("error_email_taken")},
        {QStringLiteral("failed to send code"), plain("error_send_code_failed")},
        {QStringLiteral("failed to send verification code"), plain("error_send_code_failed")},
        {QStringLiteral("failed to reset password"), plain("error_reset_password_failed")},
        {QStringLiteral("login failed"), plain("error_login_failed")},
        {QStringLiteral("registration failed"), plain("error_register_failed")},
        {QStringLiteral("too many requests"), plain("error_rate_limited")},
        {QStringLiteral("feature not enabled"), plain("free_plan_claim_unavailable")},
        {QStringLiteral("invalid access"), session},
        {QStringLiteral("invalid access token"), session},
        // The panel's "sign in first", in both of its spellings.
        {QStringLiteral("请先登录"), session},
        {QStringLiteral("请先登陆"), session},
        {QStringLiteral("coupon does not exist"), plain("coupon_invalid")},
        // An order the panel does not hold (any more), in both languages.
        {QStringLiteral("order does not exist"), plain("error_order_not_found")},
        {QStringLiteral("订单不存在"), plain("error_order_not_found")},
        {QStringLiteral("coupon not found"), plain("coupon_invalid")},
        {QStringLiteral("invalid coupon"), plain("coupon_invalid")},
        // A failure that carries the success word is still a failure.
        {QStringLiteral("success"), plain("error_unknown")},
    };
}

const QHash<QString, Phrase>& phrases()
{
    // Built once, on the first call, and never changed afterwards, so the pointers phraseOf
    // returns into it stay valid.
    static const QHash<QString, Phrase> table = makePhrases();
    return table;
}

// What may follow a refusal of the credentials in the same answer, after a
// comma or a full stop: the panel asking for the password again.
const QStringList& tryAgainTails()
{
    // These are compared with normalised text, so they too are lower case and without a closing
    // mark. Their order does not matter: for "wrong password, please try again" the shorter "try
    // again" leaves a head ending in "please", which is no sentence break, and is passed over.
    static const QStringList tails{
        QStringLiteral("please try again"), QStringLiteral("try again"),
        QStringLiteral("please try again later"), QStringLiteral("please retry"),
        QStringLiteral("请重新输入"), QStringLiteral("请重试"), QStringLiteral("请重新登录"),
        QStringLiteral("請重新輸入"), QStringLiteral("請重試"),
    };
    return tails;
}

bool isBlank(QChar c)
{
    // No-break and ideographic spaces count as well, so words spaced with them still match rows
    // written with plain spaces.
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A)
        || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
}

// Draws nothing: a break point, a joiner, a byte order mark.
bool isZeroWidth(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x200B && u <= 0x200D) || u == 0x2060 || u == 0xFEFF;
}

bool isTrailingMark(QChar c)
{
    // The comma is not among these: words that end in one keep it and match no row.
    static const QString marks = QStringLiteral(".!?;:\u2026\u3002\uFF01\uFF1F\uFF1B\uFF1A");
    return marks.contains(c);
}

bool isSentenceBreak(QChar c)
{
    // Unlike the trailing marks, this set has the commas but no colon, question mark or ellipsis,
    // so "wrong password: try again" is not split.
    static const QString breaks = QStringLiteral(",.;!\uFF0C\u3001\u3002\uFF1B\uFF01");
    return breaks.contains(c);
}

// The phrase the words in their normal form are: a row of the table, or a
// refusal of the credentials followed by a known "try again".
const Phrase* phraseOf(const QString& normal)
{
    const QHash<QString, Phrase>& table = phrases();
    if (const auto found = table.constFind(normal); found != table.constEnd())
        return &*found;
    for (const QString& tail : tryAgainTails()) {
        // Words that are nothing but the tail have no refusal before them to look up.
        if (normal.size() <= tail.size() || !normal.endsWith(tail))
            continue;
        QString head = normal.left(normal.size() - tail.size());
        // One space is all there can be, as the normal form has already folded runs of blanks.
        if (head.endsWith(QLatin1Char(' ')))
            head.chop(1);
        // The break is required: "wrong password try again", with none, is not recognised.
        if (head.isEmpty() || !isSentenceBreak(head.back()))
            continue;
        head.chop(1);
        // Normalised again because more marks may stand before the break: "wrong password!!, try
        // again" leaves "wrong password!!" here, which becomes "wrong password".
        const auto found = table.constFind(PanelPhrases::normalized(head));
        // Only credentials rows may carry a tail; "login failed, try again" finds its row here but
        // is still left unrecognised.
        if (found != table.constEnd() && found->verdict == Verdict::Credentials)
            return &*found;
    }
    return nullptr;
}

} // namespace

namespace PanelPhrases {

QString normalized(const QString& words)
{
    QString text;
    text.reserve(words.size());
    bool blank = false;
    for (const QChar c : words) {
        if (isZeroWidth(c))
            continue;
        if (isBlank(c)) {
            // The blank is only remembered, and written when a further character comes. Leading
            // and trailing blanks therefore vanish, and a run of them becomes one space.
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
        // A space bared by the removed mark goes too, or it would hide an earlier mark: "Wrong
        // password ! !" comes down to "wrong password".
        if (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
    }
    return text;
}

bool hasWords(const QString& text)
{
    // Punctuation alone counts as words, though normalized() may reduce it to nothing.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !isBlank(c) && !isZeroWidth(c); });
}

QString keyOf(const QString& words)
{
    const Phrase* phrase = phraseOf(normalized(words));
    // An empty result means either that the words are unknown or that their row has no key.
    return phrase ? phrase->key : QString();
}

QStringList keys()
{
    // Many rows share a key, so each is listed once. The order follows the hash and must not be
    // relied on.
    QStringList all;
    for (const Phrase& phrase : phrases()) {
        if (!phrase.key.isEmpty() && !all.contains(phrase.key))
            all.append(phrase.key);
    }
    return all;
}

Verdict verdict(int httpStatus, const QString& words, bool signIn, bool panelsOwn)
{
    // A 403 saying just "..." is not wordless, so it is not taken for a refused session.
    const bool wordless = !hasWords(words);
    const Phrase* phrase = wordless ? nullptr : phraseOf(normalized(words));
    const Verdict said = phrase ? phrase->verdict : Verdict::Neither;
    if (signIn) {
        // A sign-in carries no session: only its credentials can be refused,
        // and only by the panel itself; a front's page in its way says
        // nothing of them.
        if (said == Verdict::Credentials
            || (panelsOwn && wordless && (httpStatus == 401 || httpStatus == 403)))
            return Verdict::Credentials;
        // A session phrase such as "invalid access token" ends here during a sign-in, even with a
        // 401.
        return Verdict::Neither;
    }
    // 401 is the session check's own status; a 403 is many things, and only
    // a bare one is taken for it.
    if (said == Verdict::Session || httpStatus == 401 || (wordless && httpStatus == 403))
        return Verdict::Session;
    // Credentials phrases end here outside a sign-in: "wrong password" with status 400 says
    // nothing against the session, while the same words with 401 were already taken as Session
    // above.
    return Verdict::Neither;
}

} // namespace PanelPhrases
