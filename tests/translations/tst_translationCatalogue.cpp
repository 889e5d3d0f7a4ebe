/*
 * Checks the text catalogue together with the C++ code that gives failures their keys:
 * PanelPhrases, Failure and NetworkError. initTestCase creates one singleton for the whole run and
 * collects enKeys, the English key list that several tests take as their reference. A failure's
 * path runs from raw words, a code or a status to a Failure, from its key to a dictionary's text,
 * and through translateError to what is shown. The language is state of the shared singleton:
 * tests set it with useLanguage, and cleanup returns it to English. The one test that alters the
 * dictionaries puts their texts back itself.
 */
#include "network/failure.h"
#include "network/networkError.h"
#include "network/panelPhrases.h"
#include "testMain.h"
#include "translationsKit.h"

#include <QDirIterator>
#include <QFile>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <iterator>

// Lets the data tables carry a Verdict as a column; the macro has to stand at global scope.
Q_DECLARE_METATYPE(PanelPhrases::Verdict)

// The three dictionaries, the look-up through them and the table that turns
// raw failure texts into keys, on one engine.
class TestTranslationCatalogue : public QObject
{
    Q_OBJECT

    std::unique_ptr<TranslationsUnderTest> singleton;
    // Keys in the order the English dictionary writes them. Filled once in initTestCase and only
    // read afterwards; the order itself is compared with the other dictionaries.
    QStringList enKeys;

    // Names of the singleton's properties, not language codes: the third is zhHant while its code
    // is zh-Hant. eachLanguageShowsItsOwnTexts pairs this list with the codes by index, so the
    // order must stay.
    static constexpr const char* Dictionaries[] = {"en", "zh", "zhHant"};

    // Goes through the same function as a user's choice, so it stores the language in the settings
    // too. The comparison catches a misspelt code, which would end up as English. A failed
    // QCOMPARE here returns from this helper only; the calling test is marked as failed but runs
    // on.
    void useLanguage(const QString& code)
    {
        singleton->call("setLanguagePreference", {code});
        QCOMPARE(singleton->language(), code);
    }

    // Gives the place markers of a text in sorted order, with repeats kept. A translation may
    // therefore swap its markers, "%2 ... %1" yielding {"%1", "%2"} like the English, but may not
    // drop, add or double one.
    static QStringList markers(const QString& text)
    {
        QStringList found;
        // One digit is read after the sign, so "%12" would count as "%1". A percentage such as
        // "15% " has no digit after its sign and is no marker.
        auto it = QRegularExpression(QStringLiteral("%\\d")).globalMatch(text);
        while (it.hasNext())
            found.append(it.next().captured());
        found.sort();
        return found;
    }

    // The keys of every code of a failure.
    static QStringList failureKeys()
    {
        QStringList keys;
        // The list comes from the enum's meta-object, so a code added to Failure is covered by the
        // tests that use it without a change here.
        const QMetaEnum codes = QMetaEnum::fromType<Failure::Code>();
        for (int i = 0; i < codes.keyCount(); ++i) {
            // Uses the enumerator's value and not its index, since the two need not agree. No
            // arguments are given: the key is wanted, not the text.
            const QString key = Failure(Failure::Code(codes.value(i))).key();
            if (!key.isEmpty())
                keys.append(key);
        }
        return keys;
    }

    // The "key": "text" lines of a dictionary in the singleton's source.
    static int keyLinesOf(const QString& dictionary)
    {
        // Reads the source and not the loaded module, because a JavaScript object has already
        // merged repeated keys. Returns -1 when the file or the dictionary is not found; no key
        // count equals that, so the caller's comparison fails.
        QFile file(QStringLiteral(NUVREL_SOURCE_DIR "/qml/Translations.qml"));
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        const QString source = QString::fromUtf8(file.readAll());
        const QString opening = QStringLiteral("property var %1: ({").arg(dictionary);
        const qsizetype start = source.indexOf(opening);
        // The dictionary ends at the first line that starts with exactly four blanks and "})". The
        // source's indentation is therefore part of what this relies on. A start of -1 is accepted
        // by indexOf and turned away by the check that follows.
        const qsizetype end = source.indexOf(QStringLiteral("\n    })"), start);
        if (start < 0 || end < 0)
            return -1;
        // Multiline mode lets ^ match at each line, so keys are counted by line: two keys written
        // on one line would count as one. A continued text is not counted, as no colon follows its
        // closing quote.
        const QRegularExpression keyLine(QStringLiteral("^\\s*\"[a-z_]+\"\\s*:"),
                                         QRegularExpression::MultilineOption);
        int lines = 0;
        // The loop's step takes the next match out of the iterator; without it the loop would not
        // end.
        for (auto it = keyLine.globalMatch(source.mid(start, end - start)); it.hasNext(); it.next())
            ++lines;
        return lines;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The holder gets a function of its own, so that placeholders are filled by the arg of QML
        // strings, as pages do it. Leaving out b stops after the first marker.
        singleton = std::make_unique<TranslationsUnderTest>(
            "function filled(key, a, b) {\n"
            "    var text = Translations.t(key).arg(a)\n"
            "    return b === undefined ? text : text.arg(b)\n"
            "}");
        // When initTestCase fails, Qt Test runs none of the test functions, which matters as they
        // use the singleton without checking it again.
        QVERIFY(singleton->isValid());
        for (const auto& [key, text] : singleton->entries("en"))
            enKeys.append(key);
    }

    // Runs after each test function and each data row, a failed one included. Tests that expect
    // English without asking for it, such as panelWordsAreShown, depend on this.
    void cleanup()
    {
        if (singleton->language() != QLatin1String("en"))
            useLanguage(QStringLiteral("en"));
    }

    void dictionariesShareTheKeySet()
    {
        // Lower-case words joined by single underscores, without digits. keyLinesOf counts only
        // keys of letters and underscores, so a looser form here would make its counts disagree.
        const QRegularExpression keyForm(QStringLiteral("^[a-z]+(_[a-z]+)*$"));
        for (const QString& key : enKeys)
            QVERIFY2(keyForm.match(key).hasMatch(), qPrintable(key));
        // A key written twice in the source would be read once: each
        // dictionary holds as many keys as its source has lines of them.
        QVERIFY(!enKeys.isEmpty());
        // If "ok" stood on two lines, the object would have one key for it and the source two
        // lines, and the numbers would differ by one.
        QCOMPARE(enKeys.size(), keyLinesOf(QStringLiteral("en")));
        for (const char* name : {"zh", "zhHant"}) {
            QStringList keys;
            for (const auto& [key, text] : singleton->entries(name))
                keys.append(key);
            // Comparing lists and not sets makes a key inserted at different places in two
            // dictionaries fail as well.
            QCOMPARE(keys, enKeys); // same keys, same order
            QCOMPARE(keys.size(), keyLinesOf(QLatin1String(name)));
        }
        QCOMPARE(enKeys.first(), QStringLiteral("loading"));
        // Pins the position: 54 keys stand before this one. Adding or removing a key ahead of it
        // means changing the number here, and a key added at the very end means changing the check
        // below.
        QCOMPARE(enKeys.indexOf(QStringLiteral("error_unknown")), 54);
        QCOMPARE(enKeys.last(), QStringLiteral("invite_rewards_example_you"));
    }

    // Qt Test calls the data functions after initTestCase, so enKeys is filled by now and each key
    // becomes a row of its own.
    void everyKeyHasItsText_data()
    {
        QTest::addColumn<QString>("key");
        for (const QString& key : enKeys)
            QTest::newRow(qPrintable(key)) << key;
    }
    void everyKeyHasItsText()
    {
        QFETCH(QString, key);
        // The markers a key must have in the three languages. A new text with a marker needs an
        // entry here, unless it belongs to a failure. Static, so it is built once and not for each
        // row.
        static const QHash<QString, QStringList> placeholders{
            {"resend_in", {"%1"}},
            {"held_ticket_note", {"%1", "%2"}},
            {"held_reply_note", {"%1"}},
            {"held_ticket_not_made_note", {"%1", "%2"}},
            {"held_reply_not_made_note", {"%1"}},
            {"held_claim_note", {"%1"}},
            {"reply_to_ticket_title", {"%1"}},
            {"password_requirement_length", {"%1", "%2"}},
            {"free_plan_claim_wait_hours_only", {"%1"}},
            {"free_plan_claim_wait_hours", {"%1", "%2"}},
            {"free_plan_claim_wait_minutes", {"%1"}},
            {"copyright_template", {"%1", "%2"}},
            {"error_http_status", {"%1"}},
            {"held_order_text", {"%1", "%2", "%3"}},
            {"held_order_text_plain", {"%1", "%2"}},
            {"held_payment_text", {"%1", "%2", "%3"}},
            {"held_payment_text_plain", {"%1", "%2"}},
            {"held_redemption_text", {"%1", "%2", "%3"}},
            {"held_redemption_text_plain", {"%1", "%2"}},
            {"held_redeem_by_order", {"%1"}},
            {"held_purchase_by_redemption", {"%1"}},
        };
        // value() gives an empty list for a key that is not in the table, so a stray marker in any
        // such text fails.
        QStringList expectedMarkers = placeholders.value(key);
        // A failure's text carries the markers of its arguments in each language.
        if (failureKeys().contains(key))
            expectedMarkers = markers(singleton->map("en").property(key).toString());
        for (const char* name : Dictionaries) {
            const QJSValue text = singleton->map(name).property(key);
            // A missing key yields undefined, which toString would turn into the word "undefined";
            // the type has to be checked before the text is.
            QVERIFY2(text.isString(), name);
            const QString value = text.toString();
            QVERIFY2(!value.isEmpty(), name);
            // The look-up returns the key itself when it finds no text, so a text equal to its key
            // could not be told from a missing one.
            QVERIFY2(value != key, name);
            // U+2026 is the one-character ellipsis. The texts write three full stops instead,
            // which is the ending chineseTextsKeepTheirForm looks for.
            QVERIFY2(!value.contains(QLatin1Char('\n')) && !value.contains(QChar(0x2026)), name);
            QCOMPARE(markers(value), expectedMarkers);
        }
    }

    void eachLanguageShowsItsOwnTexts()
    {
        const QString codes[] = {"en", "zh", "zh-Hant"};
        for (int i = 0; i < 3; ++i) {
            // A text taken from a fallback dictionary would show here, since the result is
            // compared with the chosen language's own entry for each key.
            useLanguage(codes[i]);
            const QJSValue dictionary = singleton->map(Dictionaries[i]);
            for (const QString& key : enKeys)
                QCOMPARE(singleton->t(key), dictionary.property(key).toString());
        }
    }

    void chineseTextsKeepTheirForm()
    {
        // The keys whose Chinese text ends in three full stops. The check works both ways, so a
        // text that gains or loses the dots has to be added to or taken off this list.
        const QSet<QString> progressTexts{
            "loading", "logging_in", "sending", "verifying", "creating_account", "resetting_password",
            "fetching", "connecting_status", "awaiting_rights_status", "type_reply", "processing", "invite_code_missing",
            "payment_preparing_message", "payment_opening_message", "payment_success_message",
            "reward_redeem_success_message"};
        // A marker, a number or a Latin word stands one blank apart from Chinese.
        const QRegularExpression unspaced(
            QStringLiteral("[\\x{3400}-\\x{9fff}][A-Za-z0-9%]|[A-Za-z0-9%][\\x{3400}-\\x{9fff}]"));
        // ASCII punctuation only in "...", the markers, "15%" and "--".
        const QRegularExpression asciiPunctuation(QStringLiteral("[!-/:-@\\[-`{-~]"));
        for (const char* name : {"zh", "zhHant"}) {
            for (const auto& [key, value] : singleton->entries(name)) {
                const QString text = value.toString();
                // Carries the dictionary, key and text into each message, since the loop covers
                // all entries in one test function and a bare failure would not say which one it
                // met.
                const QString where = QStringLiteral("%1 %2: %3").arg(QLatin1String(name), key, text);
                QVERIFY2(text.endsWith(QLatin1String("...")) == progressTexts.contains(key), qPrintable(where));
                QVERIFY2(text.trimmed() == text && !text.contains(QLatin1String("  ")), qPrintable(where));
                // Only ideographs from U+3400 to U+9FFF count as Chinese, so full-width
                // punctuation may touch a marker: "：%1" passes, while "在%1" needs a blank in
                // between.
                QVERIFY2(!unspaced.match(text).hasMatch(), qPrintable(where));
                QString rest = text;
                // The permitted ASCII signs are removed from a copy, and whatever punctuation is
                // left fails. The percentage is matched literally, so a text saying 20% would fail
                // until that is allowed here too.
                rest.remove(QLatin1String("...")).remove(QLatin1String("--")).remove(QLatin1String("15%"));
                rest.remove(QRegularExpression(QStringLiteral("%\\d")));
                // Names of programs and versions are written as they are.
                rest.remove(QRegularExpression(QStringLiteral("sing-box|libcap2-bin|\\d+\\.\\d+")));
                // The pattern's ranges cover the ASCII punctuation only. Full-width marks such as
                // "，" and "。" lie outside them and pass.
                QVERIFY2(!asciiPunctuation.match(rest).hasMatch(), qPrintable(where));
            }
        }
    }

    // Wordings that are pinned exactly. Rewording one of these entries in a dictionary means
    // changing it here as well; other texts are held only by the rules on form, markers and keys.
    void quotedTexts_data()
    {
        QTest::addColumn<QString>("dictionary");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        const auto rows = [](const char* dictionary, std::initializer_list<std::pair<const char*, const char*>> list) {
            // The dictionary's name goes into the tag because the same key is quoted for more than
            // one language, as in "en ok" or "zh total".
            for (const auto& [key, text] : list)
                QTest::addRow("%s %s", dictionary, key) << dictionary << key << QString::fromUtf8(text);
        };
        // Texts other parts of the window join, fill or hand to the tray.
        rows("en", {{"ok", "OK"}, {"total", "Total: "}, {"payment", "Payment:"}, {"points_placeholder", "--"},
                    {"copyright_template", "© %1 %2"}, {"resend_in", "Resend in %1s"},
                    {"password_requirement_length", "%1 to %2 characters"},
                    {"free_plan_claim_wait_hours_only", "You can claim again in %1h."},
                    {"free_plan_claim_wait_hours", "You can claim again in %1h %2m."},
                    {"free_plan_claim_wait_minutes", "You can claim again in %1m."},
                    {"open_app", "Open app"}, {"close_behavior", "Close behavior"},
                    {"ask_every_time", "Ask every time"}, {"minimize_to_tray", "Minimize to tray"},
                    {"exit_application", "Exit app"}, {"version_label", "Version"},
                    {"current_version_label", "Current version"}, {"minimum_version_label", "Minimum supported"},
                    {"valid_until", "Valid until"}, {"enter_code_sent_to", "Code sent to"}, {"points_unit", "points"},
                    {"error_unknown", "Something went wrong. Please try again."},
                    {"error_auth_expired_title", "Something went wrong"},
                    {"error_auth_expired", "Please refresh this page and try again."},
                    {"error_login_failed", "Login failed"}, {"coupon_invalid", "Invalid coupon code"},
                    {"logout", "Logout"}, {"points_balance", "Points balance"},
                    {"points_required", "Points required"}, {"connection_failed_title", "Connection failed"},
                    {"disconnect_failed_title", "Disconnect failed"}});
        // The joined Chinese labels end in a full-width colon and no blank, as in "总计：", where the
        // English total ends in a colon and a blank.
        rows("zh", {{"login", "登录"}, {"logging_in", "登录中..."}, {"please_login", "请登录"},
                    {"not_logged_in", "未登录"}, {"logout", "退出"}, {"exit_application", "退出应用"},
                    {"create_account", "创建账号"}, {"no_account", "没有账号？注册"}, {"email", "邮箱"},
                    {"error_invalid_credentials", "邮箱或密码错误"}, {"password", "密码"}, {"new_password", "新密码"},
                    {"verification_code", "验证码"}, {"send_verification_code", "发送验证码"},
                    {"my_invite_code", "我的邀请码"}, {"error_register_failed", "注册失败"},
                    {"creating_account", "创建中..."}, {"reset_password", "重置密码"},
                    {"different_subscription", "不同订阅"}, {"no_valid_subscription", "未检测到有效订阅"},
                    {"available_plans", "可用套餐"}, {"purchase_plan", "购买套餐"}, {"node", "节点"},
                    {"auto_route_subtitle", "自动选取最优线路"}, {"connect", "连接"}, {"connected_status", "已连接"},
                    {"error_connection", "无法连接服务器"}, {"error_server", "服务器错误，请稍后重试"},
                    {"open_app", "打开应用"}, {"minimize_to_tray", "最小化到托盘"}, {"tickets", "客服"},
                    {"admin", "客服"}, {"create_ticket", "发起咨询"}, {"no_tickets", "暂无咨询记录"},
                    {"announcement", "公告"}, {"no_available_announcements", "暂无可用公告"}, {"store", "商店"},
                    {"payment_return_to_store", "返回商店"}, {"error_order_failed", "订单处理失败，请重试"},
                    {"payment_success_title", "支付成功"}, {"enter_coupon", "输入优惠码"},
                    {"coupon_invalid", "优惠码错误"}, {"apply_coupon", "使用优惠券"},
                    {"checkout_coupon_discount", "优惠券抵扣"}, {"points_unit", "积分"}, {"reward_points", "奖励积分"},
                    {"redeem", "兑换"}, {"reward_redeem_failed_title", "兑换失败"},
                    {"no_subscription_info", "无订阅信息"}, {"click_to_login", "点击登录"}, {"tap_connect", "点击连接"},
                    {"resend_in", "%1 秒后重发"}, {"resend_code", "重新发送"},
                    {"password_requirement_length", "%1 到 %2 个字符"},
                    {"free_plan_claim_wait_hours_only", "距离下次领取还有 %1 小时。"},
                    {"free_plan_claim_wait_hours", "距离下次领取还有 %1 小时 %2 分钟。"},
                    {"free_plan_claim_wait_minutes", "距离下次领取还有 %1 分钟。"},
                    {"copyright_template", "© %1 %2"}, {"version_label", "版本"}, {"current_version_label", "当前版本"},
                    {"minimum_version_label", "最低支持版本"}, {"valid_until", "订阅至"},
                    {"enter_code_sent_to", "验证码已发送至"}, {"close_behavior", "关闭行为"},
                    {"ask_every_time", "每次询问"}, {"points_placeholder", "--"}, {"payment", "支付："},
                    {"total", "总计："}, {"error_unknown", "出现未知错误，请重试。"},
                    {"error_auth_expired_title", "出现问题"}, {"error_auth_expired", "请刷新此页面后重试。"},
                    {"payment_preparing_message", "正在准备订单..."}, {"loading", "加载中..."},
                    {"plan_year_card", "一年卡"}, {"disconnect_failed_title", "断开连接失败"},
                    {"invite_rewards_body", "好友使用你的邀请码注册并订阅后，你获得他们消费金额 15% 的抵扣积分，"
                                            "可直接在此页面兑换套餐时间。"}});
        rows("zhHant", {{"resend_in", "%1 秒後重發"}, {"password_requirement_length", "%1 到 %2 個字元"},
                        {"free_plan_claim_wait_hours_only", "距離下次領取還有 %1 小時。"},
                        {"free_plan_claim_wait_hours", "距離下次領取還有 %1 小時 %2 分鐘。"},
                        {"free_plan_claim_wait_minutes", "距離下次領取還有 %1 分鐘。"},
                        {"copyright_template", "© %1 %2"}, {"version_label", "版本"},
                        {"current_version_label", "目前版本"}, {"minimum_version_label", "最低支援版本"},
                        {"valid_until", "訂閱至"}, {"enter_code_sent_to", "驗證碼已發送至"}, {"announcement", "公告"},
                        {"points_unit", "積分"}, {"open_app", "開啟應用"}, {"close_behavior", "關閉行為"},
                        {"ask_every_time", "每次詢問"}, {"minimize_to_tray", "最小化到托盤"},
                        {"exit_application", "退出應用"}, {"points_placeholder", "--"}, {"payment", "支付："},
                        {"total", "總計："}, {"error_unknown", "出現未知錯誤，請重試。"},
                        {"error_auth_expired_title", "出現問題"}, {"error_auth_expired", "請刷新此頁面後重試。"},
                        {"plan_year_card", "一年卡"}, {"plan_two_year_card", "兩年卡"},
                        {"disconnect_failed_title", "斷開連接失敗"},
                        {"invite_rewards_body", "好友使用你的邀請碼註冊並訂閱後，你獲得他們消費金額 15% 的抵扣積分，"
                                                "可直接在此頁面兌換套餐時間。"}});
    }
    void quotedTexts()
    {
        QFETCH(QString, dictionary);
        QFETCH(QString, key);
        QFETCH(QString, text);
        // The byte array made by toLatin1 lives until the end of this statement, so the pointer
        // taken from it stays valid throughout the call of map.
        QCOMPARE(singleton->map(dictionary.toLatin1().constData()).property(key).toString(), text);
    }

    void traditionalTermsDifferFromSimplified_data()
    {
        // Where the two Chinese dictionaries use words of their own.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("term");
        QTest::newRow("sign in") << "login" << "登入";
        QTest::newRow("sign out") << "logout" << "登出";
        QTest::newRow("account") << "create_account" << "建立帳號";
        // Two words that must be kept apart: 連線 for reaching the network or the server, 連接 for
        // connecting the VPN. This row and the five after it hold each text to its side.
        QTest::newRow("network connection") << "error_timeout" << "連線";
        QTest::newRow("reaching the server") << "error_connection" << "連線至伺服器";
        QTest::newRow("connect the VPN") << "connecting_status" << "連接";
        QTest::newRow("failed connection") << "connection_failed_title" << "連接";
        QTest::newRow("failed disconnect") << "disconnect_failed_title" << "連接";
        QTest::newRow("failed node switch") << "node_switch_failed" << "連接";
        QTest::newRow("ticket") << "no_tickets" << "諮詢";
        QTest::newRow("information") << "no_subscription_info" << "資訊";
        QTest::newRow("register") << "error_email_taken" << "註冊";
    }
    void traditionalTermsDifferFromSimplified()
    {
        QFETCH(QString, key);
        QFETCH(QString, term);
        // Asks only that the term occurs in the zhHant text, so the sentence around it may be
        // reworded freely.
        QVERIFY2(singleton->map("zhHant").property(key).toString().contains(term), qPrintable(key));
    }

    void placeholdersAreFilledOnTheTranslatedText_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("first");
        QTest::addColumn<QVariant>("second");
        QTest::addColumn<QString>("expected");
        // An invalid variant arrives in the QML function as undefined, which makes filled stop
        // after its first argument.
        const QVariant none;
        QTest::newRow("en resend") << "en" << "resend_in" << QVariant(42) << none << "Resend in 42s";
        QTest::newRow("zh resend") << "zh" << "resend_in" << QVariant(42) << none << "42 秒后重发";
        QTest::newRow("zh-Hant resend") << "zh-Hant" << "resend_in" << QVariant(42) << none << "42 秒後重發";
        QTest::newRow("en length") << "en" << "password_requirement_length" << QVariant(8) << QVariant(64)
                                   << "8 to 64 characters";
        QTest::newRow("zh length") << "zh" << "password_requirement_length" << QVariant(8) << QVariant(64)
                                   << "8 到 64 个字符";
        QTest::newRow("zh-Hant length") << "zh-Hant" << "password_requirement_length" << QVariant(8)
                                        << QVariant(64) << "8 到 64 個字元";
        // arg replaces the lowest marker left, so filling "%1h %2m" with 2 gives "2h %2m", and 5
        // then completes it to "2h 5m".
        QTest::newRow("en wait") << "en" << "free_plan_claim_wait_hours" << QVariant(2) << QVariant(5)
                                 << "You can claim again in 2h 5m.";
        QTest::newRow("zh wait") << "zh" << "free_plan_claim_wait_hours" << QVariant(2) << QVariant(5)
                                 << "距离下次领取还有 2 小时 5 分钟。";
        QTest::newRow("zh-Hant wait") << "zh-Hant" << "free_plan_claim_wait_hours" << QVariant(2) << QVariant(5)
                                      << "距離下次領取還有 2 小時 5 分鐘。";
        // The second argument is text and the first a number; both take the same way through a
        // QVariant.
        QTest::newRow("zh-Hant copyright") << "zh-Hant" << "copyright_template" << QVariant(2025)
                                           << QVariant("Nuvrel VPN") << "© 2025 Nuvrel VPN";
    }
    void placeholdersAreFilledOnTheTranslatedText()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QVariant, first);
        QFETCH(QVariant, second);
        QFETCH(QString, expected);
        useLanguage(language);
        QVariant result;
        // filled belongs to the holder, and the kit's call reaches only the singleton, hence the
        // direct invocation. Functions written in QML without types take and return QVariant, so
        // the arguments and the result have to be passed as such.
        QVERIFY(QMetaObject::invokeMethod(singleton->holder.get(), "filled", Q_RETURN_ARG(QVariant, result),
                                          Q_ARG(QVariant, key), Q_ARG(QVariant, first), Q_ARG(QVariant, second)));
        QCOMPARE(result.toString(), expected);
    }

    // Walks the chain of fallbacks by taking one text after another away: Traditional Chinese,
    // Simplified Chinese, English and last the key itself.
    void lookUpFallsThroughMissingAndEmptyTexts()
    {
        // These values are handles to the singleton's own objects and not copies, so the changes
        // below act on the live dictionaries that t reads.
        QJSValue en = singleton->map("en");
        QJSValue zh = singleton->map("zh");
        QJSValue zhHant = singleton->map("zhHant");
        const QString key = QStringLiteral("ok");
        // Kept before the first change, as they are the only way back: the singleton is shared
        // with the tests that follow.
        const QJSValue enText = en.property(key), zhText = zh.property(key), hantText = zhHant.property(key);

        for (const QString language : {"en", "zh", "zh-Hant"}) {
            useLanguage(language);
            QCOMPARE(singleton->t(QStringLiteral("no_such_key")), QStringLiteral("no_such_key"));
            // Every plain JavaScript object inherits a member called "constructor", so a look-up
            // that merely asked for a property would find a function here instead of nothing.
            QCOMPARE(singleton->t(QStringLiteral("constructor")), QStringLiteral("constructor"));
        }

        useLanguage(QStringLiteral("zh-Hant"));
        // With the zhHant entry deleted the Simplified text is next, 确定 in place of 確定.
        QVERIFY(zhHant.deleteProperty(key));
        QCOMPARE(singleton->t(key), QStringLiteral("确定"));
        // An empty text counts as missing, just like a deleted one, so the look-up goes on to
        // English.
        zh.setProperty(key, QString());
        QCOMPARE(singleton->t(key), QStringLiteral("OK"));
        // From Simplified Chinese the chain goes straight to English; zhHant, also without the
        // text at this moment, plays no part.
        useLanguage(QStringLiteral("zh"));
        QCOMPARE(singleton->t(key), QStringLiteral("OK"));
        // With no dictionary left to answer, the key comes back, so a page shows a name and not a
        // blank.
        en.setProperty(key, QString());
        QCOMPARE(singleton->t(key), key);

        en.setProperty(key, enText);
        zh.setProperty(key, zhText);
        // A property that was deleted and set again moves to the end of the object's order.
        // dictionariesShareTheKeySet compares that order and therefore has to run before this
        // test, as it does by its place in the class.
        zhHant.setProperty(key, hantText);
        QCOMPARE(singleton->t(key), QStringLiteral("确定"));
    }

    // Pages are written with literal keys; each one must be in the catalogue.
    void everyKeyNamedInTheWindowExists()
    {
        // Finds literal keys only, in group 2 for double quotes and group 3 for single ones. What
        // follows the closing quote is not looked at, so t("plan_" + kind) would be reported as
        // the unknown key plan_. Keys held in variables are not seen.
        const QRegularExpression call(QStringLiteral("Translations\\s*\\.\\s*t\\(\\s*(\"([^\"]*)\"|'([^']*)')"));
        const QSet<QString> known(enKeys.cbegin(), enKeys.cend());
        QDirIterator files(QStringLiteral(NUVREL_SOURCE_DIR "/qml"), {"*.qml", "*.js"}, QDir::Files,
                           QDirIterator::Subdirectories);
        int fileCount = 0;
        QStringList unknown;
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            ++fileCount;
            auto it = call.globalMatch(QString::fromUtf8(file.readAll()));
            while (it.hasNext()) {
                const auto match = it.next();
                // A group that took no part in the match is null, which differs from an empty one:
                // t("") still yields an empty key and is reported.
                const QString key = match.captured(2).isNull() ? match.captured(3) : match.captured(2);
                // Collected and not failed at once, so that one run names all the unknown keys
                // with their files.
                if (!known.contains(key))
                    unknown.append(QFileInfo(file.fileName()).fileName() + QLatin1String(": ") + key);
            }
        }
        // A wrong directory would give no files and no unknown keys, and the test would pass
        // without having read anything.
        QVERIFY(fileCount > 0);
        QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join(QLatin1String(", "))));
    }

    // The panel refuses a password in the words of any language the window
    // shows: each dictionary's text of a refusal is a phrase of its key, so
    // a refusal in it is both translated and known for one by the session.
    void refusalsAreKnownInEveryLanguage()
    {
        for (const char* key : {"error_invalid_credentials", "error_user_not_found"}) {
            for (const char* dictionary : Dictionaries) {
                const QString text = singleton->map(dictionary).property(QLatin1String(key)).toString();
                // Ties the dictionaries to the phrase table: rewording either refusal in any
                // language also needs the new words in PanelPhrases.
                QCOMPARE(PanelPhrases::keyOf(text), QLatin1String(key));
                // Status 200 refuses nothing by itself, so the verdict can only come from the
                // words.
                QVERIFY2(PanelPhrases::verdict(200, text, true) == PanelPhrases::Verdict::Credentials,
                         qPrintable(text));
            }
        }
    }

    // The panel's words as the session and the window know them: matched
    // whole, in their normal form; a wrong password, an unknown or disabled
    // account refuse the credentials, "sign in first" the session, and
    // nothing else refuses anything.
    void panelPhrases_data()
    {
        using Verdict = PanelPhrases::Verdict;
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Verdict>("refuses");
        // An empty key means that the words match no phrase with a translation. The verdict is a
        // column of its own because it does not follow from the key.
        const auto row = [](const char* tag, const QString& words, const char* key, Verdict refuses) {
            QTest::newRow(tag) << words << QString::fromLatin1(key) << refuses;
        };
        const Verdict credentials = Verdict::Credentials;
        const Verdict session = Verdict::Session;
        const Verdict neither = Verdict::Neither;
        row("wrong password", "User password error", "error_invalid_credentials", credentials);
        row("no such account", "User does not exist", "error_user_not_found", credentials);
        row("case, blanks, marks", "  INVALID  Email or PASSWORD !! ", "error_invalid_credentials", credentials);
        row("tab inside", "Wrong\tpassword", "error_invalid_credentials", credentials);
        row("ideographic spaces", QStringLiteral("\u3000User\u3000\u3000not found\u3000"), "error_user_not_found",
            credentials);
        row("no-break space before a mark", QStringLiteral("wrong password\u00A0!"), "error_invalid_credentials",
            credentials);
        row("byte order mark", QStringLiteral("\uFEFFincorrect password"), "error_invalid_credentials", credentials);
        row("zero-width space and joiner", QStringLiteral("Incorrect email or password\u200B\u200D"),
            "error_invalid_credentials", credentials);
        // Invisible characters are dropped and not turned into blanks, so the two halves close up
        // to "password". The row with a zero-width space for a blank shows the other side: it
        // becomes "wrongpassword" and matches nothing.
        row("word joiner inside a word", QStringLiteral("Pass\u2060word error"), "error_invalid_credentials",
            credentials);
        row("ellipsis", QStringLiteral("Email or password is incorrect\u2026"), "error_invalid_credentials",
            credentials);
        row("three full stops", "Wrong password...", "error_invalid_credentials", credentials);
        row("then please try again", "Incorrect email or password, please try again.", "error_invalid_credentials",
            credentials);
        row("then a sentence to try again", "Incorrect password. Please try again!", "error_invalid_credentials",
            credentials);
        row("then please re-enter, in Chinese", QStringLiteral("邮箱或密码错误，请重新输入"),
            "error_invalid_credentials", credentials);
        // Refuses the credentials although it has no key: the session has to react, while the
        // window shows the panel's own sentence.
        row("account disabled, shown as it came", "Account is disabled", "", credentials);
        row("Simplified Chinese refusal", QStringLiteral("用户名或密码错误"), "error_invalid_credentials", credentials);
        row("Traditional Chinese refusal, full-width mark", QStringLiteral("使用者不存在\uFF01"),
            "error_user_not_found", credentials);
        // The reverse case: the words have a translation, yet they refuse neither the credentials
        // nor the session.
        row("trailing full stop", "Login failed.", "error_login_failed", neither);
        row("ideographic full stop", QStringLiteral("Invalid code\u3002"), "error_invalid_code", neither);
        row("mixed trailing marks", QStringLiteral("Invalid code ?!.\uFF1B\uFF1A;"), "error_invalid_code", neither);
        row("sign in first", QStringLiteral("请先登录"), "error_auth_expired", session);
        row("sign in first, other spelling", QStringLiteral("请先登陆\u3002"), "error_auth_expired", session);
        row("invalid access token", "Invalid access token", "error_auth_expired", session);
        // A bare success word says nothing about what failed, so it takes the general text and not
        // the panel's.
        row("success word", "SUCCESS.", "error_unknown", neither);
        row("rate limit", "Too many requests", "error_rate_limited", neither);
        // Phrases are matched whole. This row and the ones after it hold words that also occur in
        // real refusals, and a search inside the sentence would sign the user out or blame the
        // password wrongly.
        row("unknown words", "Too many login attempts, please try again in 60 seconds", "", neither);
        row("the word login inside", "Coupon only valid at first login", "", neither);
        row("the word unauthorized inside", "Payment method unauthorized", "", neither);
        row("a session refusal inside", "Invalid access to this plan", "", neither);
        // An invitation to try again is cut off only behind a refusal of the credentials; behind
        // other words it stays and keeps the whole from matching.
        row("try again after other words", "Server busy, please try again", "", neither);
        row("try again after a session refusal", "Invalid access, please try again", "", neither);
        row("try again alone", "Please try again", "", neither);
        row("maintenance", "The service is under maintenance. Please try again later.", "", neither);
        row("lock-out", "Account temporarily locked", "", neither);
        row("empty", QString(), "", neither);
        row("marks only", "!!!", "", neither);
        // Marks are removed from the end only, so the leading full stops remain and the phrase is
        // not found.
        row("leading marks stay", "..invalid code", "", neither);
        row("more after the phrase", "wrong password for the third time", "", neither);
        row("a zero-width space for a blank", QStringLiteral("wrong\u200Bpassword"), "", neither);
        // U+FF0E is not among the marks that are removed, although U+3002 and the full-width
        // exclamation mark are.
        row("full-width full stop stays", QStringLiteral("Invalid code\uFF0E"), "", neither);
        row("next line is no blank", QStringLiteral("wrong password\u0085"), "", neither);
        row("an object's own name", "__proto__", "", neither);
        // The tag matters: panelPhrases recognises a row without real words by its beginning with
        // "blanks". Another such row needs the same beginning, and no row with words may have it.
        row("blanks and invisible characters", QStringLiteral(" \u00A0\u200B\uFEFF\u3000"), "", neither);
        // Every tail that may follow a refusal, each after another break.
        const char* tails[] = {"please try again", "try again", "please try again later", "please retry",
                               "请重新输入", "请重试", "请重新登录", "請重新輸入", "請重試"};
        const QString breaks = QStringLiteral(",.;!\uFF0C\u3001\u3002\uFF1B\uFF01");
        // Pairs each tail with a break by index: the first gives "Wrong password,please try
        // again", the fifth uses the full-width comma before 请重新输入. There are nine of each, and
        // the remainder keeps the index in range if tails are added.
        for (int i = 0; i < int(std::size(tails)); ++i) {
            const QString words = QStringLiteral("Wrong password") + breaks.at(i % breaks.size())
                + QString::fromUtf8(tails[i]);
            QTest::newRow(qPrintable(QStringLiteral("tail ") + words)) << words << "error_invalid_credentials"
                                                                      << credentials;
        }
        // A tail after the session's refusal or after no phrase refuses nothing.
        row("tail after a session refusal, in Chinese", QStringLiteral("请先登录，请重试"), "", neither);
        row("tail alone after a break", QStringLiteral("，请重新登录"), "", neither);
    }
    void panelPhrases()
    {
        using Verdict = PanelPhrases::Verdict;
        QFETCH(QString, words);
        QFETCH(QString, key);
        QFETCH(Verdict, refuses);
        QCOMPARE(PanelPhrases::keyOf(words), key);
        // Words answering a sign-in can only refuse the credentials; those
        // answering any other call only the session.
        QCOMPARE(PanelPhrases::verdict(200, words, true),
                 refuses == Verdict::Credentials ? Verdict::Credentials : Verdict::Neither);
        QCOMPARE(PanelPhrases::verdict(200, words, false),
                 refuses == Verdict::Session ? Verdict::Session : Verdict::Neither);
        // The same words once more through Failure, which must agree with the phrase table on the
        // key.
        const Failure failure = Failure::fromPanel(words);
        const bool wordless = words.isEmpty() || QByteArray(QTest::currentDataTag()).startsWith("blanks");
        // Without words a failure still needs a text, hence the general key, where keyOf itself
        // returns an empty one for the same input.
        QCOMPARE(failure.key(), wordless ? QStringLiteral("error_unknown") : key);
        // The panel's text is kept exactly as it came, blanks and marks included, even when a key
        // was found; the normal form serves for matching only.
        QCOMPARE(failure.panelText(), wordless ? QString() : words);
    }

    // The status with the words: a 401 or 403 without words refuses a
    // sign-in's credentials; a 401, or a 403 without words, the session of
    // any other call. With words, only the words decide, at any status.
    void verdictByStatus_data()
    {
        using Verdict = PanelPhrases::Verdict;
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("signIn");
        // Whether the answer came from the panel itself or from something in front of it, which
        // may send a 401 or 403 of its own.
        QTest::addColumn<bool>("panelsOwn");
        QTest::addColumn<Verdict>("verdict");
        // Builds the tag from the values, for example call 403 "Invalid email or password", so the
        // rows need no names. panelsOwn comes last and defaults to true since only the final rows
        // differ.
        const auto row = [](int status, const char* words, bool signIn, Verdict verdict, bool panelsOwn = true) {
            QTest::addRow("%s %d \"%s\"%s", signIn ? "sign-in" : "call", status, words,
                          panelsOwn ? "" : " from a front")
                << status << QString::fromUtf8(words) << signIn << panelsOwn << verdict;
        };
        for (const int status : {401, 403})
            row(status, "", true, Verdict::Credentials);
        // The same status as in the rows before, but now with words. They are no refusal of the
        // credentials, and so the status no longer counts.
        row(401, "Unauthorized", true, Verdict::Neither);
        row(403, "Service under maintenance", true, Verdict::Neither);
        row(400, "", true, Verdict::Neither);
        row(404, "", true, Verdict::Neither);
        row(500, "", true, Verdict::Neither);
        // The words decide even where the status means a server error, which by itself refuses
        // nothing.
        row(500, "User password error", true, Verdict::Credentials);
        row(423, "Account temporarily locked", true, Verdict::Neither);
        // "Sign in first" speaks of a session, and a sign-in has none yet to be refused.
        row(401, "请先登录", true, Verdict::Neither);
        for (const int status : {401, 403})
            row(status, "", false, Verdict::Session);
        row(401, "Unauthorized", false, Verdict::Session);
        row(403, "Payment method unauthorized", false, Verdict::Neither);
        row(403, "请先登陆", false, Verdict::Session);
        row(400, "", false, Verdict::Neither);
        row(500, "Invalid access", false, Verdict::Session);
        // Words about a wrong password in answer to an ordinary call leave the session alone,
        // although the status is 403.
        row(403, "Invalid email or password", false, Verdict::Neither);
        // Blanks and invisible characters are no words.
        for (const char* blank : {" ", "\u200B", "\uFEFF", "\u00A0", "\t\u3000\u200D"}) {
            for (const int status : {401, 403}) {
                // Both kinds of call must give the same result as with an empty text, so these
                // rows mirror the ones with no words above.
                row(status, blank, true, Verdict::Credentials);
                row(status, blank, false, Verdict::Session);
            }
        }
        // Not the panel's own answer (a front's page): no credentials refused;
        // the session's refusal is kept as it is.
        for (const int status : {401, 403}) {
            // A 403 page from a front must not read as a wrong password, so this turns from
            // Credentials to Neither, while an ordinary call still loses its session.
            row(status, "", true, Verdict::Neither, false);
            row(status, "", false, Verdict::Session, false);
        }
    }
    void verdictByStatus()
    {
        using Verdict = PanelPhrases::Verdict;
        QFETCH(int, status);
        QFETCH(QString, words);
        QFETCH(bool, signIn);
        QFETCH(bool, panelsOwn);
        QFETCH(Verdict, verdict);
        QCOMPARE(PanelPhrases::verdict(status, words, signIn, panelsOwn), verdict);
    }

    // Whatever key a failure may carry, of a code or of the panel's words,
    // each language has its text.
    void everyFailureKeyExists()
    {
        // Starts from the keys of the panel's phrases and adds those of the codes. A key in both
        // lists is checked twice, which does no harm.
        QStringList keys = PanelPhrases::keys();
        QVERIFY(keys.contains(QStringLiteral("error_invalid_credentials")));
        const QMetaEnum codes = QMetaEnum::fromType<Failure::Code>();
        // Guards the loop below, which would prove nothing over an enum with few or no entries.
        QVERIFY(codes.keyCount() > 20);
        for (int i = 0; i < codes.keyCount(); ++i) {
            const auto code = Failure::Code(codes.value(i));
            const QString key = Failure(code).key();
            // These two codes alone may lack a key. The comparison below works both ways, so a new
            // code without a key fails, and so does a key given to one of these.
            const bool keyless = code == Failure::Code::None || code == Failure::Code::PanelSaid;
            QVERIFY2(key.isEmpty() == keyless, codes.key(i));
            if (!keyless)
                keys.append(key);
        }
        for (const QString& key : std::as_const(keys)) {
            for (const char* dictionary : Dictionaries) {
                // Looks at the dictionaries directly and not through t, whose fallback would hide
                // a text missing from one language.
                const QJSValue text = singleton->map(dictionary).property(key);
                QVERIFY2(text.isString() && !text.toString().isEmpty(),
                         qPrintable(QLatin1String(dictionary) + QLatin1String(": ") + key));
            }
        }
    }

    // A failure is shown by its key's text in the language of the moment,
    // its arguments in the key's markers; the panel's unknown words as they
    // came.
    void failuresFollowTheLanguage()
    {
        for (const QString language : {"en", "zh", "zh-Hant"}) {
            useLanguage(language);
            // Turns the language's code into the name of its dictionary property; they differ only
            // for zh-Hant.
            const QJSValue dictionary =
                singleton->map(language == QLatin1String("en") ? "en" : language == QLatin1String("zh") ? "zh" : "zhHant");
            const auto shown = [this](const Failure& failure) {
                // The failure travels to QML as a value inside a QVariant, as an object with code
                // and arguments and not as a text already put together.
                return singleton->call("translateError", {QVariant::fromValue(failure)}).toString();
            };
            QCOMPARE(shown(Failure(Failure::Code::InvalidCredentials)),
                     dictionary.property("error_invalid_credentials").toString());
            // Recognised words take the same text as the code for that failure, so both ways of
            // learning of a wrong password look alike to the user.
            QCOMPARE(shown(Failure::fromPanel(QStringLiteral("User password error"))),
                     dictionary.property("error_invalid_credentials").toString());
            QCOMPARE(shown(Failure(Failure::Code::HttpStatus, {"404"})),
                     dictionary.property("error_http_status").toString().arg(404));
            // Without a key there is nothing to translate, so the English words are expected
            // unchanged under all three languages.
            QCOMPARE(shown(Failure::fromPanel(QStringLiteral("Account is disabled"))),
                     QStringLiteral("Account is disabled"));
        }
    }

    // The panel's words: matched in their normal form to a phrase, shown as
    // its text, else as they came.
    void panelWordsAreShown_data()
    {
        // A variant and not a string, so that the row "absent" can stand for no failure at all,
        // which differs from a failure with empty words.
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        // For words that match no phrase: they are expected on screen as they came, and they serve
        // as the row's tag as well.
        const auto same = [](const char* raw, const char* key) {
            QTest::newRow(raw) << QVariant(QString::fromUtf8(raw)) << key << QString::fromUtf8(raw);
        };
        // The missing full stop shows that the dictionary's text is displayed and not the panel's.
        // The expected texts are English because cleanup leaves that language set.
        QTest::newRow("trailing full stop") << QVariant("Login failed.") << "error_login_failed" << "Login failed";
        QTest::newRow("case, blanks, marks") << QVariant("  INVALID  Email or PASSWORD !! ") << "error_invalid_credentials"
                                             << "Invalid email or password";
        QTest::newRow("ideographic full stop") << QVariant(QStringLiteral("Invalid code\u3002")) << "error_invalid_code"
                                               << "Invalid verification code";
        QTest::newRow("mixed trailing marks") << QVariant(QStringLiteral("Invalid code ?!.\uFF1B\uFF1A;"))
                                              << "error_invalid_code" << "Invalid verification code";
        QTest::newRow("tab inside") << QVariant("Invalid\tcode") << "error_invalid_code" << "Invalid verification code";
        QTest::newRow("ideographic spaces") << QVariant(QStringLiteral("\u3000Invalid\u3000\u3000code\u3000"))
                                            << "error_invalid_code" << "Invalid verification code";
        QTest::newRow("no-break space before mark") << QVariant(QStringLiteral("invalid code\u00A0!"))
                                                    << "error_invalid_code" << "Invalid verification code";
        QTest::newRow("byte order mark") << QVariant(QStringLiteral("\uFEFFinvalid code")) << "error_invalid_code"
                                         << "Invalid verification code";
        QTest::newRow("sign in first, full-width mark")
            << QVariant(QStringLiteral("\u8BF7\u5148\u767B\u5F55\uFF01")) << "error_auth_expired"
            << "Please refresh this page and try again.";
        QTest::newRow("sign in first, other spelling") << QVariant(QStringLiteral("\u8BF7\u5148\u767B\u9646"))
                                                       << "error_auth_expired"
                                                       << "Please refresh this page and try again.";
        QTest::newRow("success word") << QVariant("SUCCESS.") << "error_unknown"
                                      << "Something went wrong. Please try again.";
        QTest::newRow("empty") << QVariant(QString()) << "error_unknown" << "Something went wrong. Please try again.";
        QTest::newRow("absent") << QVariant() << "error_unknown" << "Something went wrong. Please try again.";
        same("Not logged in", "");
        QTest::newRow("feature not enabled") << QVariant("Feature Not Enabled") << "free_plan_claim_unavailable"
                                             << "Free plan time can only be claimed when you do not have an active plan.";
        QTest::newRow("coupon") << QVariant("Coupon not found.") << "coupon_invalid" << "Invalid coupon code";
        // Blanks and invisible characters alone are no words.
        QTest::newRow("blanks") << QVariant(QStringLiteral("  \u00A0\u200B ")) << "error_unknown"
                                << "Something went wrong. Please try again.";
        same("!!!", "");
        same("..invalid code", "");
        // "Invalid code" alone is a known phrase, but it does not refuse the credentials, so its
        // tail is not cut off and the whole stays as it came.
        same("invalid code, please retry", "");
        same("Failed to fetch tickets", "");
        // This and the next two rows are names that JavaScript objects carry from their prototype;
        // a look-up on the QML side must not take them for entries.
        same("Constructor", "");
        same("__proto__", "");
        same("hasOwnProperty", "");
        QTest::newRow("full-width full stop stays") << QVariant(QStringLiteral("Invalid code\uFF0E")) << ""
                                                    << QStringLiteral("Invalid code\uFF0E");
        QTest::newRow("next line is no blank") << QVariant(QStringLiteral("invalid code\u0085")) << ""
                                               << QStringLiteral("invalid code\u0085");
    }
    void panelWordsAreShown()
    {
        QFETCH(QVariant, raw);
        QFETCH(QString, key);
        QFETCH(QString, shown);
        QVariant failure;
        // For the absent row the variant stays invalid, translateError gets no failure, and the
        // row's key is not compared, only the text shown.
        if (raw.isValid()) {
            failure = QVariant::fromValue(Failure::fromPanel(raw.toString()));
            QCOMPARE(failure.value<Failure>().key(), key);
        }
        QCOMPARE(singleton->call("translateError", {failure}).toString(), shown);
    }

    // Every code of a failure has its key, which every dictionary holds.
    void everyFailureCodeHasItsKey()
    {
        const QStringList keys = failureKeys();
        // Two keys known by name make sure the list holds the connection and rights failures
        // before the loop relies on it.
        QVERIFY(keys.contains(QStringLiteral("core_error_stopped_saying")));
        QVERIFY(keys.contains(QStringLiteral("rights_error_no_setcap")));
        for (const QString& key : keys)
            QVERIFY2(enKeys.contains(key), qPrintable(key));
    }

    // A connection failure reaches the window as its code and arguments
    // (paths, addresses, versions, the system's words), which keep their
    // places in each language's text.
    void connectionFailuresFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("shown");
        using Code = Failure::Code;
        // Shared by the next two rows, which expect the same path inside two different sentences.
        const Failure missing(Code::CoreNotInstalledAnywhere, {QStringLiteral("/usr/bin/sing-box")});
        QTest::newRow("zh missing core") << "zh" << missing
                                         << QStringLiteral("未安装代理核心 sing-box：/usr/bin/sing-box 和 PATH 中都找不到它。");
        QTest::newRow("zh-Hant missing core")
            << "zh-Hant" << missing << QStringLiteral("未安裝代理核心 sing-box：/usr/bin/sing-box 和 PATH 中都找不到它。");
        // The translation puts the two in its own order.
        QTest::newRow("zh start timed out")
            << "zh" << Failure(Code::CoreStartTimeout, {QStringLiteral("127.0.0.1:9090"), QStringLiteral("10")})
            << QStringLiteral("代理核心未在 10 秒内于 127.0.0.1:9090 开放控制 API。");
        // The argument holds a colon and stands between Chinese characters, where the text's own
        // blanks must set it apart on both sides.
        QTest::newRow("zh-Hant port taken")
            << "zh-Hant" << Failure(Code::CorePortTaken, {QStringLiteral("127.0.0.1:9090")})
            << QStringLiteral("另一個程式已在代理核心的控制 API 位址 127.0.0.1:9090 上回應。");
        // The system's words hold colons and blanks of their own and stay in English; only the
        // sentence around them is translated.
        QTest::newRow("zh core exited")
            << "zh" << Failure(Code::CoreStoppedSaying, {QStringLiteral("start service: bind: address already in use")})
            << QStringLiteral("代理核心已停止：start service: bind: address already in use");
        // Two arguments keep their places: the path goes to the first marker and the system's
        // words to the second.
        QTest::newRow("zh two places")
            << "zh" << Failure(Code::CoreNotRunnable, {QStringLiteral("/opt/core/sing-box"), QStringLiteral("Permission denied")})
            << QStringLiteral("无法运行代理核心 /opt/core/sing-box：Permission denied");
        // The path itself holds "%2", which must come through literally and not be taken for a
        // second marker of the text.
        QTest::newRow("zh marker in a path")
            << "zh" << Failure(Code::CoreNotInstalled, {QStringLiteral("/tmp/%2/sing-box")})
            << QStringLiteral("未安装代理核心 sing-box：/tmp/%2/sing-box 处没有可执行文件。");
        QTest::newRow("zh library stop") << "zh" << Failure(Code::CoreStopFailedSaying, {QStringLiteral("service not started")})
                                         << QStringLiteral("代理核心未能停止：service not started");
        QTest::newRow("zh-Hant no nodes") << "zh-Hant" << Failure(Code::NoNodes)
                                          << QStringLiteral("此訂閱沒有可用於連接的節點。");
        QTest::newRow("zh rights") << "zh" << Failure(Code::RightsNoPkexec)
                                   << QStringLiteral("未安装 pkexec（polkit）：无法申请网络权限。");
        QTest::newRow("zh-Hant other core")
            << "zh-Hant" << Failure(Code::RightsOtherCore, {QStringLiteral("/usr/bin/sing-box"), QStringLiteral("/opt/sing-box")})
            << QStringLiteral("網路權限只授予 /usr/bin/sing-box 處的代理核心，而不是 /opt/sing-box。");
    }
    void connectionFailuresFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(Failure, failure);
        QFETCH(QString, shown);
        useLanguage(language);
        // The failure carries only its code and arguments, so the sentence is put together at this
        // call, in the language set just before.
        QCOMPARE(singleton->call("translateError", {QVariant::fromValue(failure)}).toString(), shown);
    }

    // Words that only read like a connection failure are shown as they
    // came: no code is guessed from the English text.
    void connectionWordsAreNotReadBack()
    {
        // Has to come before the switch to Chinese, as t follows the current language and the
        // English sentence is wanted. Its marker is filled with "x" to make it look like a
        // finished message.
        const QString text = singleton->t(QStringLiteral("core_error_stopped_saying"))
                                 .replace(QStringLiteral("%1"), QStringLiteral("x"));
        useLanguage(QStringLiteral("zh"));
        // Under zh a recognised failure would come out in Chinese, so getting the English sentence
        // back shows that it was not matched.
        QCOMPARE(singleton->call("translateError", {QVariant::fromValue(Failure::fromPanel(text))}).toString(), text);
    }

    void networkFailuresAreTranslated_data()
    {
        // The network code travels as an int and is cast back in the test, so the table needs no
        // type registered for it.
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("key");
        QTest::newRow("refused token") << int(QNetworkReply::ContentAccessDenied) << 401 << "error_auth_expired";
        // A cancelled request is reported as a timeout. Its status is 0, as no HTTP answer came.
        QTest::newRow("timeout") << int(QNetworkReply::OperationCanceledError) << 0 << "error_timeout";
        QTest::newRow("no connection") << int(QNetworkReply::ConnectionRefusedError) << 0 << "error_connection";
        // Both the network code and the status say that the server failed, so it gets a text of
        // its own and not the general one with the status.
        QTest::newRow("server") << int(QNetworkReply::InternalServerError) << 502 << "error_server";
    }
    void networkFailuresAreTranslated()
    {
        QFETCH(int, code);
        QFETCH(int, status);
        QFETCH(QString, key);
        // "raw" stands in for the system's message; it must not show up in the text displayed
        // below.
        const NetworkError error(QNetworkReply::NetworkError(code), QStringLiteral("raw"), status);
        QCOMPARE(error.failure().key(), key);
        useLanguage(QStringLiteral("zh-Hant"));
        QCOMPARE(singleton->call("translateError", {QVariant::fromValue(error.failure())}).toString(),
                 singleton->map("zhHant").property(key).toString());
    }

    // A failed reply without the panel's message is named by its status,
    // which each language keeps; the panel's words only like it are shown
    // as they came.
    void replyStatusIsTranslated_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("shown");
        // The message is empty, so the failure falls back on the status, which becomes the
        // argument of the text: 404 ends up in "HTTP 404" in each language.
        const Failure status = NetworkError(QNetworkReply::ContentNotFoundError, QString(), 404).failure();
        QTest::newRow("english") << status << "en" << "The server answered with an error (HTTP 404)";
        QTest::newRow("simplified") << status << "zh" << QStringLiteral("服务器返回了错误（HTTP 404）");
        QTest::newRow("traditional") << status << "zh-Hant" << QStringLiteral("伺服器回傳了錯誤（HTTP 404）");
        const QString words = QStringLiteral("The server answered with an error (HTTP 404)");
        // The same sentence, but as the panel's words. It stays English under zh, since only a
        // failure made from a status is translated this way.
        QTest::newRow("the panel's words") << Failure::fromPanel(words) << "zh" << words;
    }
    void replyStatusIsTranslated()
    {
        QFETCH(Failure, failure);
        QFETCH(QString, language);
        QFETCH(QString, shown);
        useLanguage(language);
        QCOMPARE(singleton->call("translateError", {QVariant::fromValue(failure)}).toString(), shown);
    }

    void chineseLanguageCodes_data()
    {
        // A variant so that a row can leave the code out altogether.
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("traditional") << QVariant("zh-Hant") << "en" << true;
        QTest::newRow("simplified") << QVariant("zh") << "en" << true;
        // A region after a hyphen is accepted, while the next two rows show that neither an
        // underscore nor upper case is.
        QTest::newRow("region code") << QVariant("zh-CN") << "en" << true;
        QTest::newRow("underscore") << QVariant("zh_TW") << "en" << false;
        QTest::newRow("upper case") << QVariant("ZH") << "en" << false;
        QTest::newRow("english") << QVariant("en") << "zh" << false;
        // Without a code the answer is about the language now shown, here zh-Hant and therefore
        // true. The empty text in the next row is read the same way and gives false under English.
        QTest::newRow("absent follows current") << QVariant() << "zh-Hant" << true;
        QTest::newRow("empty follows current") << QVariant("") << "en" << false;
    }
    void chineseLanguageCodes()
    {
        QFETCH(QVariant, code);
        QFETCH(QString, current);
        QFETCH(bool, chinese);
        // Set to the opposite of the code in the rows that name one, so an answer taken from the
        // current language would come out wrong for zh, zh-CN and en.
        useLanguage(current);
        QCOMPARE(singleton->call("isChineseLanguage", {code}).toBool(), chinese);
    }
};

NUVREL_TEST_MAIN(TestTranslationCatalogue)
#include "tst_translationCatalogue.moc"
