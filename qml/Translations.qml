pragma Singleton
import QtQuick
import Qt.labs.settings

// The interface language and every text of the window. The language is
// settled once at start (stored choice, else the system locale), a choice
// made later is written at once, and t() is what every visible text goes
// through: bindings that call it follow a change of language by themselves.
QtObject {
    id: translations

    property string currentLanguage: "en"
    property bool hasLanguagePreference: false
    property bool _languageInitialized: false

    readonly property url settingsFileLocation:
        (typeof appInfo !== "undefined" && appInfo && appInfo.settingsFileUrl) ? appInfo.settingsFileUrl : ""

    // The settings file the native side reads too. Read and written only
    // through value()/setValue(): a declared property would be written back
    // as its default when the object loads, into stores that must stay as
    // they are. setValue() then sync() reaches the file at once, where a
    // property write would wait for a timer.
    readonly property Settings languageSettings: Settings {
        category: "Language"
        fileName: (typeof appInfo !== "undefined" && appInfo && appInfo.settingsFilePath)
                  ? appInfo.settingsFilePath : ""
    }

    // Where earlier versions kept the choice (the native store). Read once,
    // never written.
    readonly property Settings legacyLanguageSettings: Settings {
        category: "Language"
    }

    readonly property var supportedLanguages: [
        { "code": "en", "label": "English", "nativeLabel": "English" },
        { "code": "zh", "label": "简体中文", "nativeLabel": "简体中文" },
        { "code": "zh-Hant", "label": "繁體中文", "nativeLabel": "繁體中文" }
    ]

    onCurrentLanguageChanged: {
        if (_languageInitialized && hasLanguagePreference)
            persistLanguagePreference(currentLanguage)
    }

    Component.onCompleted: initializeLanguage()

    function t(key) {
        var chain = currentLanguage === "zh" ? [zh, en]
                  : currentLanguage === "zh-Hant" ? [zhHant, zh, en]
                  : [en]
        for (var i = 0; i < chain.length; ++i) {
            var dictionary = chain[i]
            if (!Object.prototype.hasOwnProperty.call(dictionary, key))
                continue
            var text = dictionary[key]
            if (typeof text === "string" && text.length > 0)
                return text
        }
        return key
    }

    function isChineseLanguage(code) {
        var language = (code === undefined || code === null || String(code) === "")
                       ? currentLanguage : String(code)
        return language === "zh" || language.indexOf("zh-") === 0
    }

    function normalizeLanguageCode(code) {
        var text = String(code)
        for (var i = 0; i < supportedLanguages.length; ++i) {
            if (supportedLanguages[i].code === text)
                return text
        }
        return ""
    }

    // The one reading of the stored marker, the same as the native side's:
    // true, 1, or the text "true" (any letter case) or "1".
    function boolSettingValue(value) {
        if (typeof value === "boolean")
            return value
        if (typeof value === "number")
            return value === 1
        if (typeof value === "string") {
            var text = value.toLowerCase()
            return text === "true" || text === "1"
        }
        return false
    }

    function systemLanguageCode() {
        var locale = Qt.locale()
        var name = (locale && locale.name) ? String(locale.name) : ""
        name = name.replace("_", "-").toLowerCase()
        if (name.indexOf("zh") !== 0)
            return "en"
        return /tw|hk|mo|hant/.test(name) ? "zh-Hant" : "zh"
    }

    function initializeLanguage() {
        var language = normalizeLanguageCode(languageSettings.value("language", ""))
        var marked = boolSettingValue(languageSettings.value("languagePreferenceSaved", false))
        var legacyLanguage = normalizeLanguageCode(legacyLanguageSettings.value("language", ""))
        if (language === "" && legacyLanguage !== "") {
            language = legacyLanguage
            marked = boolSettingValue(legacyLanguageSettings.value("languagePreferenceSaved", false))
        }
        // Older versions stored "en" without the marker as a mere default:
        // that one follows the locale, an unmarked Chinese choice stays.
        var preference = language !== "" && (marked || language !== "en")
        hasLanguagePreference = preference
        currentLanguage = preference ? language : systemLanguageCode()
        if (preference)
            persistLanguagePreference(currentLanguage)
        _languageInitialized = true
    }

    function persistLanguagePreference(code) {
        var language = normalizeLanguageCode(code) || "en"
        languageSettings.setValue("language", language)
        languageSettings.setValue("languagePreferenceSaved", true)
        languageSettings.sync()
    }

    function setLanguagePreference(code) {
        var language = normalizeLanguageCode(code) || "en"
        hasLanguagePreference = true
        currentLanguage = language
        // Also when nothing changed: choosing the language shown (taken
        // from the locale) makes it a stored choice.
        persistLanguagePreference(language)
    }

    // A failure (a Failure of the native side): the text of its key with
    // its arguments in the key's %1, %2, filled in one pass so an argument
    // holding "%2" stays as it is; or the panel's own words as they came.
    function translateError(failure) {
        if (failure === undefined || failure === null || !failure.isFailure)
            return t("error_unknown")
        if (failure.key !== "") {
            var args = failure.args
            return t(failure.key).replace(/%([1-9])/g, function(whole, slot) {
                var index = Number(slot) - 1
                return index < args.length ? args[index] : whole
            })
        }
        return failure.panelText !== "" ? failure.panelText : t("error_unknown")
    }

    // English: also the catalogue of keys, and the last stop of every look-up.
    readonly property var en: ({
        // Main
        "loading": "Loading...",
        "ok": "OK",
        "notice": "Notice",
        "open_app": "Open app",
        "close_behavior": "Close behavior",
        "ask_every_time": "Ask every time",
        "minimize_to_tray": "Minimize to tray",
        "exit_application": "Exit app",
        "remember_close_choice": "Remember my choice",
        "update_required_title": "Update Required",
        "update_required_message": "An update is required to continue using the app.",
        "version_check_failed_title": "Version Check Failed",
        "version_check_failed_message": "Unable to verify this app version. Please check your connection and reopen the app.",
        "update_download_link": "Download latest version",
        "current_version_label": "Current version",
        "minimum_version_label": "Minimum supported",
        "link_not_opened_title": "Link not opened",
        "link_not_opened_message": "Nothing on this computer could open this link. Copy it and open it yourself:",
        "link_malformed_message": "This link is malformed, so it was not opened.",
        "link_misleading_message": "This link's address does not show where it leads, so it was not opened.",
        "copy": "Copy",

        // LoginView
        "login": "Login",
        "email": "Email",
        "password": "Password",
        "logging_in": "Logging in...",
        "no_account": "Don't have an account? Register",
        "please_login": "Please log in",
        "not_logged_in": "Not signed in",
        "sign_in_account": "Sign in",
        "click_to_login": "Click to log in",

        // RegisterView
        "create_account": "Create Account",
        "sending": "Sending...",
        "send_verification_code": "Send Verification Code",
        "enter_code_sent_to": "Code sent to",
        "verification_code": "Verification Code",
        "verifying": "Verifying...",
        "confirm": "Confirm",
        "resend_code": "Resend Code",
        "resend_in": "Resend in %1s",
        "confirm_password": "Confirm Password",
        "invite_code_optional": "Invite Code (Optional)",
        "passwords_no_match": "Passwords do not match",
        "password_requirement_length": "%1 to %2 characters",
        "password_requirement_letter": "At least one letter",
        "password_requirement_number": "At least one number",
        "password_invalid_characters": "Spaces, backquotes and non-ASCII characters are not allowed",
        "creating_account": "Creating Account...",
        "have_account": "Already have an account? Login",

        // ResetPasswordView
        "forgot_password": "Forgot Password?",
        "reset_password": "Reset Password",
        "new_password": "New Password",
        "resetting_password": "Resetting...",
        "password_reset_success": "Password reset successfully. You can now log in with your new password.",
        "back_to_login": "Back to Login",

        // Error messages
        "error_unknown": "Something went wrong. Please try again.",
        "error_user_not_found": "User does not exist",
        "error_invalid_credentials": "Invalid email or password",
        "error_email_required": "Email is required",
        "error_password_required": "Password is required",
        "error_code_required": "Verification code is required",
        "error_invalid_code": "Invalid verification code",
        "error_code_expired": "Verification code has expired",
        "error_email_taken": "This email is already registered",
        "error_send_code_failed": "Failed to send verification code",
        "error_reset_password_failed": "Failed to reset password",
        "error_login_failed": "Login failed",
        "error_register_failed": "Registration failed",
        "error_auth_required": "Please log in to continue",
        "error_auth_expired_title": "Something went wrong",
        "error_auth_expired": "Please refresh this page and try again.",
        "error_timeout": "Connection timed out",
        "error_connection": "Unable to connect to server",
        "error_connection_dropped": "The connection dropped before the server acted. Please try again.",
        "error_account_not_created": "The account was not created. Please try again.",
        "error_free_plan_not_claimed": "The free plan was not claimed. Please try again.",
        "free_plan_claim_failed": "The free plan could not be claimed. Please try again.",
        "registration_outcome_unknown": "The answer was lost after the registration was sent, and the account could not be checked: it may have been created. Check again to find out.",
        "password_reset_outcome_unknown": "The answer was lost after the new password was sent: it may have been changed. Try signing in with the new password.",
        "registration_check_again": "Check Again",
        "error_outcome_unknown": "The answer was lost after the request was sent: it may have gone through.",
        "error_not_sent": "Not sent: the server could not be reached. Please try again.",
        "error_not_received": "The support desk did not receive it. Please send it again.",
        "error_message_check_outcome_unknown": "Your message may have arrived, but the ticket could not be read to tell. Press Check Again to look before sending it again.",
        "error_ticket_look_alike_shown": "The support desk shows a ticket of yours with this title in other words, not the one you sent. It is still being checked: press Check Again before sending it again.",
        "error_reply_look_alike_shown": "The ticket shows a reply of yours in other words, not the one you sent. It is still being checked: press Check Again before sending another.",
        "error_ticket_not_shown": "The support desk does not show the ticket you sent, only one of yours in other words: it did not receive it. Your text is kept; send it again if you still need it.",
        "error_reply_not_shown": "The ticket does not show the reply you sent, only one of yours in other words: the support desk did not receive it. Your text is kept; send it again if you still need it.",
        "error_not_received_text_not_kept": "The support desk did not receive it, and the app kept no copy of what you wrote (an earlier version sent it). Please write it again.",
        "held_ticket_not_made_note": "The ticket “%2” sent at %1 did not reach the support desk.",
        "held_reply_not_made_note": "The reply sent at %1 did not reach the support desk.",
        "not_made_text_kept": "Your text is kept: send it again if you still need it.",
        "not_made_text_not_kept": "The app kept no copy of what you wrote: write it again if you still need it.",
        "ticket_check_again": "Check Again",
        "held_ticket_note": "A ticket “%2” sent at %1 may have reached the support desk. Check again before sending it again.",
        "held_reply_note": "A reply sent at %1 may have reached the support desk. Check again before sending another.",
        "reply_to_ticket_title": "Reply to #%1",
        "change_found_title": "Received",
        "ticket_found": "The support desk has your ticket.",
        "reply_found": "The support desk has your message.",
        "held_claim_note": "A free plan claim sent at %1 may have gone through. Check again before claiming again.",
        "claim_check_again": "Check Again",
        "error_change_not_kept": "Not sent: the app could not keep a note of it on this computer, so it could not tell later whether it went through. Make sure the app's data folder can be written, then try again.",
        "error_session_without_account": "Not sent: this session does not name the account it belongs to, so the app could not keep a note of it. Log out and log in again, then try again.",
        "error_records_held_elsewhere": "Not sent: another copy of the app, open in another session of yours, is keeping this account's pending requests. Close it there, or try again later.",
        "error_too_many_held_changes": "Not sent: too many earlier requests are still being checked. Try again once they are settled.",
        "error_change_too_large_to_keep": "Not sent: it is too long for the app to keep a note of it while its outcome is checked. Shorten it, then send it again.",
        "error_earlier_changes_unchecked": "Not sent: earlier requests could not be checked. Read the note at the top of the window first.",
        "held_records_unreadable": "The app's notes of earlier requests could not be read, so it cannot tell whether an order, payment, ticket, reply or free plan claim sent before went through. Look at your orders, tickets and plans before doing any of them again.",
        "held_records_seen": "Continue",
        "error_order_outcome_unknown": "The answer was lost after the order was sent, and the orders could not be read: it may have been placed. Press Check Again to find out; nothing is ordered twice.",
        "error_payment_outcome_unknown": "The answer was lost after the payment was sent, and the order could not be read: it may have gone through. Press Check Again to find out; nothing is paid twice.",
        "error_payment_page_lost": "The payment page did not arrive. The order is kept unpaid: Purchase again pays this same order.",
        "error_order_not_listed_yet": "The order does not show among your orders yet, but the server may still place it. The app checks again by itself shortly; nothing is ordered twice.",
        "error_payment_not_settled_yet": "The order is not paid yet, but the server may still act on the payment. The app checks again by itself shortly; nothing is paid twice.",
        "error_order_kept_unpaid": "The order was placed and is kept unpaid: buying the same plan again pays this same order, never a second one.",
        "error_another_purchase": "Another purchase is under way. Wait for it to end, then try again.",
        "error_order_not_found": "The order does not exist.",
        "outcome_unknown_title": "Outcome unknown",
        "error_server": "Server error, please try again later",
        "error_http_status": "The server answered with an error (HTTP %1)",
        "error_rate_limited": "Too many requests, please try again later",
        "error_fetch_failed": "Failed to load data. Please try again.",
        "error_order_failed": "Order failed. Please try again.",
        "error_malformed_amount": "The server sent an amount that cannot be right, so it is not shown. Please try again later.",
        "error_checkout_url_missing": "Checkout link is unavailable. Please try again.",
        "error_ticket_failed": "Request failed. Please try again.",
        "error_update_url_unavailable": "Update link is unavailable. Please reopen the app.",
        "error_version_document_invalid": "The version information could not be read.",

        // MainView
        "logout": "Logout",
        "language": "Language",
        "appearance": "Appearance",
        "store": "Store",
        "rewards": "Rewards",
        "announcement": "Announcement",
        "no_available_announcements": "No announcements available",
        "announcements_unavailable": "The announcements could not be loaded",

        // SubscriptionsPage
        "fetching": "Fetching...",
        "choose_country": "Country",
        "auto_route": "Auto",
        "auto_route_subtitle": "Auto-select best route",
        "get_free_time": "Claim free plan time",
        "free_plan_claimed_title": "Free plan claimed",
        "free_plan_claimed_message": "Your free plan is ready. Choose a route and connect.",
        "free_plan_claim_unavailable_title": "Free plan unavailable",
        "free_plan_claim_unavailable": "Free plan time can only be claimed when you do not have an active plan.",
        "free_plan_claim_wait_hours_only": "You can claim again in %1h.",
        "free_plan_claim_wait_hours": "You can claim again in %1h %2m.",
        "free_plan_claim_wait_minutes": "You can claim again in %1m.",
        "free_plan_claim_failed_title": "Claim failed",
        "connecting_status": "Connecting...",
        "awaiting_rights_status": "Waiting for authorization...",
        "connected_status": "Connected",
        "version_label": "Version",
        "view_terms": "Terms of Service",
        "view_privacy": "Privacy Policy",
        "copyright_template": "© %1 %2",
        "connect": "Connect",
        "tap_connect": "Click Connect",
        "no_purchased_subscription": "No active plan",
        "different_subscription": "Different Subscription",
        "different_subscription_msg": "This node belongs to a different subscription. Please connect to this subscription first.",
        "node": "Node",
        "admin_privileges_required": "Administrator Privileges Required",
        "enter_password": "Enter your password",
        "auth_failed": "Authentication failed. Please check your password.",
        "submit": "Submit",
        "cancel": "Cancel",
        "privilege_explanation": "This app requires administrator privileges to create a VPN tunnel. Please enter your password to continue.",
        "connection_failed_title": "Connection failed",
        "disconnect_failed_title": "Disconnect failed",
        "node_switch_failed_title": "Node not switched",
        "node_switch_failed": "The connection could not move to the chosen node. Please try again.",
        "connection_busy_title": "Please wait",
        "connection_busy": "The connection is still being set up or taken down. Try again in a moment.",
        "subscriptions_unavailable": "Your plans could not be loaded",
        "try_again": "Try Again",

        // Connection failures: the English texts are the connection service's
        // own wording, which the window recognises them by.
        "connection_error_no_nodes": "This subscription has no nodes to connect through.",
        "core_error_library_missing": "The proxy core %1 is not installed.",
        "core_error_library_no_result": "The proxy core library returned no result.",
        "core_error_not_installed_anywhere": "The proxy core sing-box is not installed: it is neither at %1 nor on PATH.",
        "core_error_not_installed": "The proxy core sing-box is not installed: there is no executable at %1.",
        "core_error_not_runnable": "Could not run the proxy core %1: %2",
        "core_error_version_silent": "The proxy core %1 did not report its version.",
        "core_error_version_unreadable": "The proxy core did not report a sing-box version (it said \"%1\").",
        "core_error_version_unsupported": "sing-box %1 is not supported: this client works with sing-box 1.11 and 1.12.",
        "core_error_already_running": "The proxy core is already running.",
        "core_error_port_taken": "Another program already answers at %1, the proxy core's control API address.",
        "core_error_start_failed": "Could not start the proxy core: %1",
        "core_error_start_failed_at": "Could not start the proxy core %1: %2",
        "core_error_start_timeout": "The proxy core did not open its control API at %1 within %2 s.",
        "core_error_stop_failed": "The proxy core did not stop.",
        "core_error_stop_failed_saying": "The proxy core did not stop: %1",
        "core_error_stopped_saying": "The proxy core stopped: %1",
        "core_error_stopped_unexpectedly": "The proxy core stopped unexpectedly.",
        "core_error_exit_code": "The proxy core stopped with exit code %1.",
        "rights_error_not_granted": "The system did not grant the rights: not authorised, or no authentication agent is running.",
        "rights_error_grant_failed": "Granting the rights to the proxy core failed (exit code %1).",
        "rights_error_not_held": "The rights were granted, but the proxy core at %1 does not hold them.",
        "rights_error_core_in_program": "The proxy core runs inside this program (%1); network rights cannot be granted to it.",
        "rights_error_core_missing": "The proxy core is not installed at %1.",
        "rights_error_other_core": "Network rights are only granted to the proxy core at %1, not to %2.",
        "rights_error_no_pkexec": "pkexec (polkit) is not installed: network rights cannot be asked for.",
        "rights_error_no_setcap": "setcap (libcap2-bin) is not installed: network rights cannot be granted.",

        // TicketPage
        "tickets": "Support",
        "create_ticket": "New",
        "ticket_subject": "Title",
        "ticket_content": "Content",
        "reply": "Reply",
        "type_reply": "Type reply...",
        "admin": "Admin",
        "you": "You",
        "status_pending": "Pending",
        "status_closed": "Closed",
        "status_unknown": "Unknown status",
        "older_replies_not_shown": "Older replies are not shown",
        "no_tickets": "No support requests yet",
        "tickets_unavailable": "Your support requests could not be loaded",
        "ticket_operation_failed_title": "Request failed",

        // StorePage
        "valid_until": "Valid until",
        "no_subscription_info": "No Subscription Info",
        "no_valid_subscription": "No valid subscription detected",
        "subscription_unavailable": "Your subscription could not be loaded",
        "available_plans": "Available Plans",
        "plans_unavailable": "The plans could not be loaded",
        "payment_methods_unavailable": "The payment methods could not be loaded",
        "plan_month_card": "Monthly Pass",
        "plan_quarter_card": "Quarterly Pass",
        "plan_half_year_card": "Half-Year Pass",
        "plan_year_card": "Annual Pass",
        "plan_two_year_card": "Two-Year Pass",
        "payment": "Payment:",
        "enter_coupon": "Enter coupon code",
        "apply_coupon": "Apply Coupon",
        "coupon_invalid": "Invalid coupon code",
        "total": "Total: ",
        "checkout_subtotal": "Subtotal",
        "checkout_coupon_discount": "Coupon discount",
        "processing": "Processing...",
        "purchase_plan": "Purchase Plan",
        "purchase": "Purchase",
        "payment_processing_title": "Payment in progress",
        "payment_order_number": "Order No.",
        "payment_amount": "Amount",
        "payment_preparing_message": "Preparing your order...",
        "payment_opening_message": "Opening the payment page...",
        "payment_waiting_message": "Complete the payment in your browser. We will update this screen automatically.",
        "payment_page_not_opened_message": "The payment page could not be opened. Copy its address into your browser to pay; this screen updates by itself.",
        "payment_page_misleading_message": "The payment page was not opened: its address does not show where it leads. Nothing was paid; this screen updates by itself.",
        "payment_unpaid_title": "Order not paid",
        "purchase_busy_title": "One purchase at a time",
        "redeem_page_not_opened_message": "The payment page could not be opened. Copy its address into your browser to pay:",
        "payment_success_title": "Payment successful",
        "payment_success_message": "Your payment was processed. Refreshing your subscription now...",
        "payment_failed_title": "Payment failed",
        "payment_failed_message": "The payment could not be completed. Please try again.",
        "payment_timeout_title": "Still waiting for payment",
        "payment_timeout_message": "We have not received payment confirmation yet. If you have paid, check again.",
        "payment_check_again": "Check Again",
        "held_order_text": "An order of %1 for %2 placed at %3 may have gone through.",
        "held_order_text_plain": "An order of %1 placed at %2 may have gone through.",
        "held_payment_text": "The payment of the %1 order for %2 sent at %3 may have gone through.",
        "held_payment_text_plain": "The payment of the %1 order sent at %2 may have gone through.",
        "held_redemption_text": "A redemption of %1 for %2 sent at %3 may have gone through.",
        "held_redemption_text_plain": "A redemption of %1 sent at %2 may have gone through.",
        "held_plan_fallback": "a plan",
        "held_redeem_by_order": "Redeem is held while the %1 order is checked.",
        "held_purchase_by_redemption": "Purchase is held while the %1 redemption is checked.",
        "held_check_title": "Checked with the server",
        "held_found_done": "It went through: what it bought is refreshed now.",
        "payment_return_to_store": "Return to Store",

        // RewardPage
        "my_invite_code": "My Invite Code",
        "share_invite_now": "Share Now",
        "copied": "Copied",
        "login_now": "Log In",
        "reward_login_hint": "Log in to view and share your personal invite code.",
        "reward_points_login_hint": "Log in to view your reward points.",
        "invite_code_missing": "Invite code is loading...",
        "invite_code_none": "No invite code",
        "reward_points": "Reward Points",
        "points_unit": "points",
        "points_placeholder": "--",
        "points_balance": "Points balance",
        "points_required": "Points required",
        "points_remaining": "Remaining",
        "redeem": "Redeem",
        "reward_redeem_success_title": "Redeemed",
        "reward_redeem_success_message": "Your subscription was redeemed. Refreshing your plan now...",
        "reward_redeem_failed_title": "Redemption failed",
        "balance_insufficient": "Insufficient balance",
        "balance_payment_unavailable": "Redemption unavailable",
        "rewards_unavailable": "Your rewards could not be loaded",
        "invite_rewards_title": "Invite Rewards",
        "invite_rewards_body": "When a friend signs up and subscribes with your invite code, you earn 15% of their spend as points that can be redeemed for plan time directly on this page.",
        "invite_rewards_example_friend": "They spend",
        "invite_rewards_example_you": "You earn"
    })

    readonly property var zh: ({
        // Main
        "loading": "加载中...",
        "ok": "确定",
        "notice": "提示",
        "open_app": "打开应用",
        "close_behavior": "关闭行为",
        "ask_every_time": "每次询问",
        "minimize_to_tray": "最小化到托盘",
        "exit_application": "退出应用",
        "remember_close_choice": "记住我的选择",
        "update_required_title": "需要更新",
        "update_required_message": "需要更新后才能继续使用本应用。",
        "version_check_failed_title": "版本检查失败",
        "version_check_failed_message": "无法验证当前应用版本，请检查网络连接后重新打开应用。",
        "update_download_link": "下载最新版本",
        "current_version_label": "当前版本",
        "minimum_version_label": "最低支持版本",
        "link_not_opened_title": "链接未能打开",
        "link_not_opened_message": "本机没有程序能打开此链接，请复制后自行打开：",
        "link_malformed_message": "此链接格式有误，未能打开。",
        "link_misleading_message": "此链接的地址与实际去向不符，未予打开。",
        "copy": "复制",

        // LoginView
        "login": "登录",
        "email": "邮箱",
        "password": "密码",
        "logging_in": "登录中...",
        "no_account": "没有账号？注册",
        "please_login": "请登录",
        "not_logged_in": "未登录",
        "sign_in_account": "登录账号",
        "click_to_login": "点击登录",

        // RegisterView
        "create_account": "创建账号",
        "sending": "发送中...",
        "send_verification_code": "发送验证码",
        "enter_code_sent_to": "验证码已发送至",
        "verification_code": "验证码",
        "verifying": "验证中...",
        "confirm": "确认",
        "resend_code": "重新发送",
        "resend_in": "%1 秒后重发",
        "confirm_password": "确认密码",
        "invite_code_optional": "邀请码（选填）",
        "passwords_no_match": "两次输入的密码不一致",
        "password_requirement_length": "%1 到 %2 个字符",
        "password_requirement_letter": "至少包含一个字母",
        "password_requirement_number": "至少包含一个数字",
        "password_invalid_characters": "不能包含空格、反引号或非 ASCII 字符",
        "creating_account": "创建中...",
        "have_account": "已有账号？登录",

        // ResetPasswordView
        "forgot_password": "忘记密码？",
        "reset_password": "重置密码",
        "new_password": "新密码",
        "resetting_password": "重置中...",
        "password_reset_success": "密码重置成功，现在可以使用新密码登录。",
        "back_to_login": "返回登录",

        // Error messages
        "error_unknown": "出现未知错误，请重试。",
        "error_user_not_found": "用户不存在",
        "error_invalid_credentials": "邮箱或密码错误",
        "error_email_required": "请输入邮箱",
        "error_password_required": "请输入密码",
        "error_code_required": "请输入验证码",
        "error_invalid_code": "验证码错误",
        "error_code_expired": "验证码已过期",
        "error_email_taken": "该邮箱已注册",
        "error_send_code_failed": "验证码发送失败",
        "error_reset_password_failed": "密码重置失败",
        "error_login_failed": "登录失败",
        "error_register_failed": "注册失败",
        "error_auth_required": "请登录后继续",
        "error_auth_expired_title": "出现问题",
        "error_auth_expired": "请刷新此页面后重试。",
        "error_timeout": "连接超时",
        "error_connection": "无法连接服务器",
        "error_connection_dropped": "服务器处理前连接已中断，请重试。",
        "error_account_not_created": "账户未创建，请重试。",
        "error_free_plan_not_claimed": "免费套餐未领取，请重试。",
        "free_plan_claim_failed": "免费套餐领取失败，请重试。",
        "registration_outcome_unknown": "注册请求已发出，但答复丢失，且无法确认账户：账户可能已创建。请再次查看。",
        "password_reset_outcome_unknown": "新密码已发出，但答复丢失：密码可能已更改。请尝试用新密码登录。",
        "registration_check_again": "再次查看",
        "error_outcome_unknown": "请求已发出，但答复丢失：可能已经生效。",
        "error_not_sent": "未发送：无法连接到服务器，请重试。",
        "error_not_received": "客服未收到该消息，请重新发送。",
        "error_message_check_outcome_unknown": "消息可能已经送达，但暂时无法读取工单确认。再次发送前，请先点击“再次查看”。",
        "error_ticket_look_alike_shown": "客服显示的是你的另一个同标题、内容不同的工单，而不是你发送的这个。仍在确认中：再次发送前，请先点击“再次查看”。",
        "error_reply_look_alike_shown": "工单中显示的是你的另一条内容不同的回复，而不是你发送的这条。仍在确认中：再次发送前，请先点击“再次查看”。",
        "error_ticket_not_shown": "客服没有显示你发送的工单，只有你的另一个内容不同的工单：客服未收到它。你输入的内容已保留，如仍需要请重新发送。",
        "error_reply_not_shown": "工单中没有显示你发送的回复，只有你的另一条内容不同的回复：客服未收到它。你输入的内容已保留，如仍需要请重新发送。",
        "error_not_received_text_not_kept": "客服未收到该消息，应用也未保留你输入的内容（它由旧版本发出）。请重新填写后发送。",
        "held_ticket_not_made_note": "%1 发出的工单“%2”未送达客服。",
        "held_reply_not_made_note": "%1 发出的回复未送达客服。",
        "not_made_text_kept": "你输入的内容已保留，如仍需要请重新发送。",
        "not_made_text_not_kept": "应用未保留你输入的内容，如仍需要请重新填写。",
        "ticket_check_again": "再次查看",
        "held_ticket_note": "%1 发出的工单“%2”可能已送达客服。再次发送前请先再次查看。",
        "held_reply_note": "%1 发出的回复可能已送达客服。再次发送前请先再次查看。",
        "reply_to_ticket_title": "工单 %1 的回复",
        "change_found_title": "已收到",
        "ticket_found": "客服已收到你的工单。",
        "reply_found": "客服已收到你的消息。",
        "held_claim_note": "%1 发出的免费套餐领取请求可能已生效。再次领取前请先再次查看。",
        "claim_check_again": "再次查看",
        "error_change_not_kept": "未发送：无法在本机记录该请求，之后将无法确认它是否生效。请确认应用的数据文件夹可以写入，然后重试。",
        "error_session_without_account": "未发送：当前登录会话没有注明所属账户，应用无法记录该请求。请退出登录后重新登录，然后重试。",
        "error_records_held_elsewhere": "未发送：你在另一个会话中打开的另一个应用副本正在保管该账户待确认的请求。请在那里关闭它，或稍后再试。",
        "error_too_many_held_changes": "未发送：仍有过多之前的请求在确认中。请等它们确认后再试。",
        "error_change_too_large_to_keep": "未发送：内容过长，应用无法为确认结果而保留它的记录。请缩短后再发送。",
        "error_earlier_changes_unchecked": "未发送：无法确认之前的请求。请先阅读窗口顶部的提示。",
        "held_records_unreadable": "无法读取之前请求的记录，因此无法确认之前发出的订单、支付、工单、回复或免费套餐领取是否已生效。再次操作前，请先查看你的订单、工单和套餐。",
        "held_records_seen": "继续",
        "error_order_outcome_unknown": "订单已发出，但答复丢失，且无法读取订单：订单可能已经创建。请点击“再次查看”确认，不会重复下单。",
        "error_payment_outcome_unknown": "支付请求已发出，但答复丢失，且无法读取订单：可能已经支付成功。请点击“再次查看”确认，不会重复支付。",
        "error_payment_page_lost": "支付页面未能送达。订单保留为未支付：再次购买将支付同一订单。",
        "error_order_not_listed_yet": "订单列表中暂未出现该订单，但服务器仍可能创建它。应用稍后会自动再次查看，不会重复下单。",
        "error_payment_not_settled_yet": "订单尚未支付，但服务器仍可能处理这笔支付。应用稍后会自动再次查看，不会重复支付。",
        "error_order_kept_unpaid": "订单已创建，保留为未支付：再次购买同一套餐将支付这笔订单，不会产生第二笔。",
        "error_another_purchase": "另一笔购买正在进行，请等待其完成后再试。",
        "error_order_not_found": "订单不存在。",
        "outcome_unknown_title": "结果未知",
        "error_server": "服务器错误，请稍后重试",
        "error_http_status": "服务器返回了错误（HTTP %1）",
        "error_rate_limited": "请求过于频繁，请稍后重试",
        "error_fetch_failed": "数据加载失败，请重试。",
        "error_order_failed": "订单处理失败，请重试",
        "error_malformed_amount": "服务器返回的金额有误，已不予显示，请稍后重试。",
        "error_checkout_url_missing": "支付链接不可用，请重试。",
        "error_ticket_failed": "请求失败，请重试。",
        "error_update_url_unavailable": "更新链接不可用，请重新打开应用。",
        "error_version_document_invalid": "无法读取版本信息。",

        // MainView
        "logout": "退出",
        "language": "语言",
        "appearance": "外观",
        "store": "商店",
        "rewards": "奖励",
        "announcement": "公告",
        "no_available_announcements": "暂无可用公告",
        "announcements_unavailable": "无法加载公告",

        // SubscriptionsPage
        "fetching": "获取中...",
        "choose_country": "国家或地区",
        "auto_route": "自动",
        "auto_route_subtitle": "自动选取最优线路",
        "get_free_time": "点击领取免费套餐时间",
        "free_plan_claimed_title": "免费套餐领取成功",
        "free_plan_claimed_message": "你的免费套餐已就绪，请选择线路并连接。",
        "free_plan_claim_unavailable_title": "暂时无法领取免费套餐",
        "free_plan_claim_unavailable": "仅在没有生效中的套餐时才能领取免费套餐时间。",
        "free_plan_claim_wait_hours_only": "距离下次领取还有 %1 小时。",
        "free_plan_claim_wait_hours": "距离下次领取还有 %1 小时 %2 分钟。",
        "free_plan_claim_wait_minutes": "距离下次领取还有 %1 分钟。",
        "free_plan_claim_failed_title": "领取失败",
        "connecting_status": "连接中...",
        "awaiting_rights_status": "等待授权...",
        "connected_status": "已连接",
        "version_label": "版本",
        "view_terms": "服务条款",
        "view_privacy": "隐私政策",
        "copyright_template": "© %1 %2",
        "connect": "连接",
        "tap_connect": "点击连接",
        "no_purchased_subscription": "暂无生效中的套餐",
        "different_subscription": "不同订阅",
        "different_subscription_msg": "该节点属于其他订阅，请先连接该订阅。",
        "node": "节点",
        "admin_privileges_required": "需要管理员权限",
        "enter_password": "输入你的密码",
        "auth_failed": "认证失败，请检查密码。",
        "submit": "提交",
        "cancel": "取消",
        "privilege_explanation": "本应用需要管理员权限来创建 VPN 隧道，请输入密码以继续。",
        "connection_failed_title": "连接失败",
        "disconnect_failed_title": "断开连接失败",
        "node_switch_failed_title": "未能切换节点",
        "node_switch_failed": "连接未能切换到所选节点，请重试。",
        "connection_busy_title": "请稍候",
        "connection_busy": "连接仍在建立或断开中，请稍后再试。",
        "subscriptions_unavailable": "无法加载您的套餐",
        "try_again": "重试",

        "connection_error_no_nodes": "此订阅没有可用于连接的节点。",
        "core_error_library_missing": "未安装代理核心 %1。",
        "core_error_library_no_result": "代理核心库没有返回结果。",
        "core_error_not_installed_anywhere": "未安装代理核心 sing-box：%1 和 PATH 中都找不到它。",
        "core_error_not_installed": "未安装代理核心 sing-box：%1 处没有可执行文件。",
        "core_error_not_runnable": "无法运行代理核心 %1：%2",
        "core_error_version_silent": "代理核心 %1 没有报告其版本。",
        "core_error_version_unreadable": "代理核心没有报告 sing-box 版本（它的输出是“%1”）。",
        "core_error_version_unsupported": "不支持 sing-box %1：本客户端适用于 sing-box 1.11 和 1.12。",
        "core_error_already_running": "代理核心已在运行。",
        "core_error_port_taken": "另一个程序已在代理核心的控制 API 地址 %1 上应答。",
        "core_error_start_failed": "无法启动代理核心：%1",
        "core_error_start_failed_at": "无法启动代理核心 %1：%2",
        "core_error_start_timeout": "代理核心未在 %2 秒内于 %1 开放控制 API。",
        "core_error_stop_failed": "代理核心未能停止。",
        "core_error_stop_failed_saying": "代理核心未能停止：%1",
        "core_error_stopped_saying": "代理核心已停止：%1",
        "core_error_stopped_unexpectedly": "代理核心意外停止。",
        "core_error_exit_code": "代理核心已停止，退出代码为 %1。",
        "rights_error_not_granted": "系统没有授予权限：未获授权，或没有正在运行的认证代理。",
        "rights_error_grant_failed": "向代理核心授予权限失败（退出代码 %1）。",
        "rights_error_not_held": "权限已授予，但 %1 处的代理核心并未获得这些权限。",
        "rights_error_core_in_program": "代理核心运行在本程序内部（%1），无法为其授予网络权限。",
        "rights_error_core_missing": "%1 处未安装代理核心。",
        "rights_error_other_core": "网络权限只授予 %1 处的代理核心，而不是 %2。",
        "rights_error_no_pkexec": "未安装 pkexec（polkit）：无法申请网络权限。",
        "rights_error_no_setcap": "未安装 setcap（libcap2-bin）：无法授予网络权限。",

        // TicketPage
        "tickets": "客服",
        "create_ticket": "发起咨询",
        "ticket_subject": "标题",
        "ticket_content": "内容",
        "reply": "回复",
        "type_reply": "输入回复...",
        "admin": "客服",
        "you": "我",
        "status_pending": "待处理",
        "status_closed": "已关闭",
        "status_unknown": "未知状态",
        "older_replies_not_shown": "较早的回复未显示",
        "no_tickets": "暂无咨询记录",
        "tickets_unavailable": "无法加载您的咨询记录",
        "ticket_operation_failed_title": "请求失败",

        // StorePage
        "valid_until": "订阅至",
        "no_subscription_info": "无订阅信息",
        "no_valid_subscription": "未检测到有效订阅",
        "subscription_unavailable": "无法加载您的订阅信息",
        "available_plans": "可用套餐",
        "plans_unavailable": "无法加载套餐列表",
        "payment_methods_unavailable": "无法加载支付方式",
        "plan_month_card": "月卡",
        "plan_quarter_card": "季卡",
        "plan_half_year_card": "半年卡",
        "plan_year_card": "一年卡",
        "plan_two_year_card": "两年卡",
        "payment": "支付：",
        "enter_coupon": "输入优惠码",
        "apply_coupon": "使用优惠券",
        "coupon_invalid": "优惠码错误",
        "total": "总计：",
        "checkout_subtotal": "小计",
        "checkout_coupon_discount": "优惠券抵扣",
        "processing": "处理中...",
        "purchase_plan": "购买套餐",
        "purchase": "购买",
        "payment_processing_title": "支付处理中",
        "payment_order_number": "订单号",
        "payment_amount": "金额",
        "payment_preparing_message": "正在准备订单...",
        "payment_opening_message": "正在打开支付页面...",
        "payment_waiting_message": "请在浏览器中完成支付，本页面将自动更新。",
        "payment_page_not_opened_message": "支付页面未能打开，请复制地址到浏览器中完成支付，本页面将自动更新。",
        "payment_page_misleading_message": "支付页面未予打开：其地址与实际去向不符。未发生任何支付，本页面将自动更新。",
        "payment_unpaid_title": "订单未支付",
        "purchase_busy_title": "一次只能进行一笔购买",
        "redeem_page_not_opened_message": "支付页面未能打开，请复制地址到浏览器中完成支付：",
        "payment_success_title": "支付成功",
        "payment_success_message": "支付已完成，正在刷新你的订阅...",
        "payment_failed_title": "支付失败",
        "payment_failed_message": "支付未能完成，请重试。",
        "payment_timeout_title": "仍在等待支付结果",
        "payment_timeout_message": "尚未收到支付确认。如果你已经支付，请再次查看。",
        "payment_check_again": "再次查看",
        "held_order_text": "%3 提交的 %1 订单（%2）可能已经成功。",
        "held_order_text_plain": "%2 提交的 %1 订单可能已经成功。",
        "held_payment_text": "%3 发出的 %1 订单支付（%2）可能已经成功。",
        "held_payment_text_plain": "%2 发出的 %1 订单支付可能已经成功。",
        "held_redemption_text": "%3 发出的 %1 兑换（%2）可能已经成功。",
        "held_redemption_text_plain": "%2 发出的 %1 兑换可能已经成功。",
        "held_plan_fallback": "套餐",
        "held_redeem_by_order": "正在确认 %1 订单，兑换暂不可用。",
        "held_purchase_by_redemption": "正在确认 %1 兑换，购买暂不可用。",
        "held_check_title": "已向服务器确认",
        "held_found_done": "已经成功：正在刷新所购内容。",
        "payment_return_to_store": "返回商店",

        // RewardPage
        "my_invite_code": "我的邀请码",
        "share_invite_now": "立即分享",
        "copied": "已复制",
        "login_now": "立即登录",
        "reward_login_hint": "登录后即可查看并分享你的专属邀请码。",
        "reward_points_login_hint": "登录后即可查看你的奖励积分。",
        "invite_code_missing": "邀请码加载中...",
        "invite_code_none": "暂无邀请码",
        "reward_points": "奖励积分",
        "points_unit": "积分",
        "points_placeholder": "--",
        "points_balance": "积分余额",
        "points_required": "所需积分",
        "points_remaining": "剩余积分",
        "redeem": "兑换",
        "reward_redeem_success_title": "兑换成功",
        "reward_redeem_success_message": "订阅已兑换，正在刷新你的套餐...",
        "reward_redeem_failed_title": "兑换失败",
        "balance_insufficient": "积分余额不足",
        "balance_payment_unavailable": "暂时无法兑换",
        "rewards_unavailable": "无法加载您的奖励信息",
        "invite_rewards_title": "邀请奖励",
        "invite_rewards_body": "好友使用你的邀请码注册并订阅后，你获得他们消费金额 15% 的抵扣积分，可直接在此页面兑换套餐时间。",
        "invite_rewards_example_friend": "好友消费",
        "invite_rewards_example_you": "你获得"
    })

    readonly property var zhHant: ({
        // Main
        "loading": "載入中...",
        "ok": "確定",
        "notice": "提示",
        "open_app": "開啟應用",
        "close_behavior": "關閉行為",
        "ask_every_time": "每次詢問",
        "minimize_to_tray": "最小化到托盤",
        "exit_application": "退出應用",
        "remember_close_choice": "記住我的選擇",
        "update_required_title": "需要更新",
        "update_required_message": "需要更新後才能繼續使用本應用。",
        "version_check_failed_title": "版本檢查失敗",
        "version_check_failed_message": "無法驗證目前的應用版本，請檢查網路連線後重新開啟應用。",
        "update_download_link": "下載最新版本",
        "current_version_label": "目前版本",
        "minimum_version_label": "最低支援版本",
        "link_not_opened_title": "連結未能開啟",
        "link_not_opened_message": "本機沒有程式能開啟此連結，請複製後自行開啟：",
        "link_malformed_message": "此連結格式有誤，未能開啟。",
        "link_misleading_message": "此連結的位址與實際去向不符，未予開啟。",
        "copy": "複製",

        // LoginView
        "login": "登入",
        "email": "郵箱",
        "password": "密碼",
        "logging_in": "登入中...",
        "no_account": "沒有帳號？註冊",
        "please_login": "請登入",
        "not_logged_in": "未登入",
        "sign_in_account": "登入帳號",
        "click_to_login": "點擊登入",

        // RegisterView
        "create_account": "建立帳號",
        "sending": "發送中...",
        "send_verification_code": "發送驗證碼",
        "enter_code_sent_to": "驗證碼已發送至",
        "verification_code": "驗證碼",
        "verifying": "驗證中...",
        "confirm": "確認",
        "resend_code": "重新發送",
        "resend_in": "%1 秒後重發",
        "confirm_password": "確認密碼",
        "invite_code_optional": "邀請碼（選填）",
        "passwords_no_match": "兩次輸入的密碼不一致",
        "password_requirement_length": "%1 到 %2 個字元",
        "password_requirement_letter": "至少包含一個字母",
        "password_requirement_number": "至少包含一個數字",
        "password_invalid_characters": "不能包含空格、反引號或非 ASCII 字元",
        "creating_account": "建立中...",
        "have_account": "已有帳號？登入",

        // ResetPasswordView
        "forgot_password": "忘記密碼？",
        "reset_password": "重置密碼",
        "new_password": "新密碼",
        "resetting_password": "重置中...",
        "password_reset_success": "密碼重置成功，現在可以使用新密碼登入。",
        "back_to_login": "返回登入",

        // Error messages
        "error_unknown": "出現未知錯誤，請重試。",
        "error_user_not_found": "使用者不存在",
        "error_invalid_credentials": "郵箱或密碼錯誤",
        "error_email_required": "請輸入郵箱",
        "error_password_required": "請輸入密碼",
        "error_code_required": "請輸入驗證碼",
        "error_invalid_code": "驗證碼錯誤",
        "error_code_expired": "驗證碼已過期",
        "error_email_taken": "該郵箱已註冊",
        "error_send_code_failed": "驗證碼發送失敗",
        "error_reset_password_failed": "密碼重置失敗",
        "error_login_failed": "登入失敗",
        "error_register_failed": "註冊失敗",
        "error_auth_required": "請登入後繼續",
        "error_auth_expired_title": "出現問題",
        "error_auth_expired": "請刷新此頁面後重試。",
        "error_timeout": "連線逾時",
        "error_connection": "無法連線至伺服器",
        "error_connection_dropped": "伺服器處理前連線已中斷，請重試。",
        "error_account_not_created": "帳戶未建立，請重試。",
        "error_free_plan_not_claimed": "免費套餐未領取，請重試。",
        "free_plan_claim_failed": "免費套餐領取失敗，請重試。",
        "registration_outcome_unknown": "註冊請求已送出，但回覆遺失，且無法確認帳戶：帳戶可能已建立。請再次查看。",
        "password_reset_outcome_unknown": "新密碼已送出，但回覆遺失：密碼可能已更改。請嘗試用新密碼登入。",
        "registration_check_again": "再次查看",
        "error_outcome_unknown": "請求已送出，但回覆遺失：可能已經生效。",
        "error_not_sent": "未傳送：無法連線到伺服器，請重試。",
        "error_not_received": "客服未收到該訊息，請重新傳送。",
        "error_message_check_outcome_unknown": "訊息可能已經送達，但暫時無法讀取工單確認。再次傳送前，請先點擊「再次查看」。",
        "error_ticket_look_alike_shown": "客服顯示的是你的另一個同標題、內容不同的工單，而不是你送出的這個。仍在確認中：再次傳送前，請先點擊「再次查看」。",
        "error_reply_look_alike_shown": "工單中顯示的是你的另一則內容不同的回覆，而不是你送出的這則。仍在確認中：再次傳送前，請先點擊「再次查看」。",
        "error_ticket_not_shown": "客服沒有顯示你送出的工單，只有你的另一個內容不同的工單：客服未收到它。你輸入的內容已保留，如仍需要請重新傳送。",
        "error_reply_not_shown": "工單中沒有顯示你送出的回覆，只有你的另一則內容不同的回覆：客服未收到它。你輸入的內容已保留，如仍需要請重新傳送。",
        "error_not_received_text_not_kept": "客服未收到該訊息，應用也未保留你輸入的內容（它由舊版本送出）。請重新填寫後傳送。",
        "held_ticket_not_made_note": "%1 送出的工單「%2」未送達客服。",
        "held_reply_not_made_note": "%1 送出的回覆未送達客服。",
        "not_made_text_kept": "你輸入的內容已保留，如仍需要請重新傳送。",
        "not_made_text_not_kept": "應用未保留你輸入的內容，如仍需要請重新填寫。",
        "ticket_check_again": "再次查看",
        "held_ticket_note": "%1 送出的工單「%2」可能已送達客服。再次傳送前請先再次查看。",
        "held_reply_note": "%1 送出的回覆可能已送達客服。再次傳送前請先再次查看。",
        "reply_to_ticket_title": "工單 %1 的回覆",
        "change_found_title": "已收到",
        "ticket_found": "客服已收到你的工單。",
        "reply_found": "客服已收到你的訊息。",
        "held_claim_note": "%1 送出的免費套餐領取請求可能已生效。再次領取前請先再次查看。",
        "claim_check_again": "再次查看",
        "error_change_not_kept": "未傳送：無法在本機記錄該請求，之後將無法確認它是否生效。請確認應用的資料夾可以寫入，然後重試。",
        "error_session_without_account": "未傳送：目前的登入工作階段沒有註明所屬帳戶，應用無法記錄該請求。請登出後重新登入，然後重試。",
        "error_records_held_elsewhere": "未傳送：你在另一個工作階段中開啟的另一個應用副本正在保管此帳戶待確認的請求。請在那裡關閉它，或稍後再試。",
        "error_too_many_held_changes": "未傳送：仍有過多先前的請求在確認中。請等它們確認後再試。",
        "error_change_too_large_to_keep": "未傳送：內容過長，應用無法為確認結果而保留它的記錄。請縮短後再傳送。",
        "error_earlier_changes_unchecked": "未傳送：無法確認先前的請求。請先閱讀視窗頂部的提示。",
        "held_records_unreadable": "無法讀取先前請求的紀錄，因此無法確認先前送出的訂單、支付、工單、回覆或免費套餐領取是否已生效。再次操作前，請先查看你的訂單、工單和套餐。",
        "held_records_seen": "繼續",
        "error_order_outcome_unknown": "訂單已送出，但回覆遺失，且無法讀取訂單：訂單可能已經建立。請點擊「再次查看」確認，不會重複下單。",
        "error_payment_outcome_unknown": "支付請求已送出，但回覆遺失，且無法讀取訂單：可能已經支付成功。請點擊「再次查看」確認，不會重複支付。",
        "error_payment_page_lost": "支付頁面未能送達。訂單保留為未支付：再次購買將支付同一訂單。",
        "error_order_not_listed_yet": "訂單列表中暫未出現該訂單，但伺服器仍可能建立它。應用稍後會自動再次查看，不會重複下單。",
        "error_payment_not_settled_yet": "訂單尚未支付，但伺服器仍可能處理這筆支付。應用稍後會自動再次查看，不會重複支付。",
        "error_order_kept_unpaid": "訂單已建立，保留為未支付：再次購買同一方案將支付這筆訂單，不會產生第二筆。",
        "error_another_purchase": "另一筆購買正在進行，請等待其完成後再試。",
        "error_order_not_found": "訂單不存在。",
        "outcome_unknown_title": "結果未知",
        "error_server": "伺服器錯誤，請稍後重試",
        "error_http_status": "伺服器回傳了錯誤（HTTP %1）",
        "error_rate_limited": "請求過於頻繁，請稍後重試",
        "error_fetch_failed": "資料載入失敗，請重試。",
        "error_order_failed": "訂單處理失敗，請重試",
        "error_malformed_amount": "伺服器返回的金額有誤，已不予顯示，請稍後重試。",
        "error_checkout_url_missing": "支付連結無法使用，請重試。",
        "error_ticket_failed": "請求失敗，請重試。",
        "error_update_url_unavailable": "更新連結無法使用，請重新開啟應用。",
        "error_version_document_invalid": "無法讀取版本資訊。",

        // MainView
        "logout": "登出",
        "language": "語言",
        "appearance": "外觀",
        "store": "商店",
        "rewards": "獎勵",
        "announcement": "公告",
        "no_available_announcements": "暫無可用公告",
        "announcements_unavailable": "無法載入公告",

        // SubscriptionsPage
        "fetching": "取得中...",
        "choose_country": "國家或地區",
        "auto_route": "自動",
        "auto_route_subtitle": "自動選取最佳線路",
        "get_free_time": "點擊領取免費套餐時間",
        "free_plan_claimed_title": "免費套餐領取成功",
        "free_plan_claimed_message": "你的免費套餐已就緒，請選擇線路並連接。",
        "free_plan_claim_unavailable_title": "暫時無法領取免費套餐",
        "free_plan_claim_unavailable": "僅在沒有生效中的套餐時才能領取免費套餐時間。",
        "free_plan_claim_wait_hours_only": "距離下次領取還有 %1 小時。",
        "free_plan_claim_wait_hours": "距離下次領取還有 %1 小時 %2 分鐘。",
        "free_plan_claim_wait_minutes": "距離下次領取還有 %1 分鐘。",
        "free_plan_claim_failed_title": "領取失敗",
        "connecting_status": "連接中...",
        "awaiting_rights_status": "等待授權...",
        "connected_status": "已連接",
        "version_label": "版本",
        "view_terms": "服務條款",
        "view_privacy": "隱私權政策",
        "copyright_template": "© %1 %2",
        "connect": "連接",
        "tap_connect": "點擊連接",
        "no_purchased_subscription": "暫無生效中的套餐",
        "different_subscription": "不同訂閱",
        "different_subscription_msg": "該節點屬於其他訂閱，請先連接該訂閱。",
        "node": "節點",
        "admin_privileges_required": "需要管理員權限",
        "enter_password": "輸入你的密碼",
        "auth_failed": "認證失敗，請檢查密碼。",
        "submit": "提交",
        "cancel": "取消",
        "privilege_explanation": "本應用需要管理員權限來建立 VPN 通道，請輸入密碼以繼續。",
        "connection_failed_title": "連接失敗",
        "disconnect_failed_title": "斷開連接失敗",
        "node_switch_failed_title": "未能切換節點",
        "node_switch_failed": "連接未能切換到所選節點，請重試。",
        "connection_busy_title": "請稍候",
        "connection_busy": "連接仍在建立或斷開中，請稍後再試。",
        "subscriptions_unavailable": "無法載入您的套餐",
        "try_again": "重試",

        "connection_error_no_nodes": "此訂閱沒有可用於連接的節點。",
        "core_error_library_missing": "未安裝代理核心 %1。",
        "core_error_library_no_result": "代理核心函式庫沒有傳回結果。",
        "core_error_not_installed_anywhere": "未安裝代理核心 sing-box：%1 和 PATH 中都找不到它。",
        "core_error_not_installed": "未安裝代理核心 sing-box：%1 處沒有可執行檔。",
        "core_error_not_runnable": "無法執行代理核心 %1：%2",
        "core_error_version_silent": "代理核心 %1 沒有回報其版本。",
        "core_error_version_unreadable": "代理核心沒有回報 sing-box 版本（它的輸出是「%1」）。",
        "core_error_version_unsupported": "不支援 sing-box %1：本用戶端適用於 sing-box 1.11 和 1.12。",
        "core_error_already_running": "代理核心已在執行。",
        "core_error_port_taken": "另一個程式已在代理核心的控制 API 位址 %1 上回應。",
        "core_error_start_failed": "無法啟動代理核心：%1",
        "core_error_start_failed_at": "無法啟動代理核心 %1：%2",
        "core_error_start_timeout": "代理核心未在 %2 秒內於 %1 開放控制 API。",
        "core_error_stop_failed": "代理核心未能停止。",
        "core_error_stop_failed_saying": "代理核心未能停止：%1",
        "core_error_stopped_saying": "代理核心已停止：%1",
        "core_error_stopped_unexpectedly": "代理核心意外停止。",
        "core_error_exit_code": "代理核心已停止，結束代碼為 %1。",
        "rights_error_not_granted": "系統沒有授予權限：未獲授權，或沒有正在執行的驗證代理程式。",
        "rights_error_grant_failed": "向代理核心授予權限失敗（結束代碼 %1）。",
        "rights_error_not_held": "權限已授予，但 %1 處的代理核心並未取得這些權限。",
        "rights_error_core_in_program": "代理核心執行於本程式內部（%1），無法為其授予網路權限。",
        "rights_error_core_missing": "%1 處未安裝代理核心。",
        "rights_error_other_core": "網路權限只授予 %1 處的代理核心，而不是 %2。",
        "rights_error_no_pkexec": "未安裝 pkexec（polkit）：無法申請網路權限。",
        "rights_error_no_setcap": "未安裝 setcap（libcap2-bin）：無法授予網路權限。",

        // TicketPage
        "tickets": "客服",
        "create_ticket": "發起諮詢",
        "ticket_subject": "標題",
        "ticket_content": "內容",
        "reply": "回覆",
        "type_reply": "輸入回覆...",
        "admin": "客服",
        "you": "我",
        "status_pending": "待處理",
        "status_closed": "已關閉",
        "status_unknown": "未知狀態",
        "older_replies_not_shown": "較早的回覆未顯示",
        "no_tickets": "暫無諮詢記錄",
        "tickets_unavailable": "無法載入您的諮詢記錄",
        "ticket_operation_failed_title": "請求失敗",

        // StorePage
        "valid_until": "訂閱至",
        "no_subscription_info": "無訂閱資訊",
        "no_valid_subscription": "未偵測到有效訂閱",
        "subscription_unavailable": "無法載入您的訂閱資訊",
        "available_plans": "可用套餐",
        "plans_unavailable": "無法載入套餐列表",
        "payment_methods_unavailable": "無法載入支付方式",
        "plan_month_card": "月卡",
        "plan_quarter_card": "季卡",
        "plan_half_year_card": "半年卡",
        "plan_year_card": "一年卡",
        "plan_two_year_card": "兩年卡",
        "payment": "支付：",
        "enter_coupon": "輸入優惠碼",
        "apply_coupon": "使用優惠券",
        "coupon_invalid": "優惠碼錯誤",
        "total": "總計：",
        "checkout_subtotal": "小計",
        "checkout_coupon_discount": "優惠券抵扣",
        "processing": "處理中...",
        "purchase_plan": "購買套餐",
        "purchase": "購買",
        "payment_processing_title": "支付處理中",
        "payment_order_number": "訂單編號",
        "payment_amount": "金額",
        "payment_preparing_message": "正在準備訂單...",
        "payment_opening_message": "正在開啟支付頁面...",
        "payment_waiting_message": "請在瀏覽器中完成支付，本頁面將自動更新。",
        "payment_page_not_opened_message": "支付頁面未能開啟，請複製網址到瀏覽器中完成支付，本頁面將自動更新。",
        "payment_page_misleading_message": "支付頁面未予開啟：其網址與實際去向不符。未發生任何支付，本頁面將自動更新。",
        "payment_unpaid_title": "訂單未支付",
        "purchase_busy_title": "一次只能進行一筆購買",
        "redeem_page_not_opened_message": "支付頁面未能開啟，請複製網址到瀏覽器中完成支付：",
        "payment_success_title": "支付成功",
        "payment_success_message": "支付已完成，正在刷新你的訂閱...",
        "payment_failed_title": "支付失敗",
        "payment_failed_message": "支付未能完成，請重試。",
        "payment_timeout_title": "仍在等待支付結果",
        "payment_timeout_message": "尚未收到支付確認。如果你已經支付，請再次查看。",
        "payment_check_again": "再次查看",
        "held_order_text": "%3 提交的 %1 訂單（%2）可能已經成功。",
        "held_order_text_plain": "%2 提交的 %1 訂單可能已經成功。",
        "held_payment_text": "%3 送出的 %1 訂單支付（%2）可能已經成功。",
        "held_payment_text_plain": "%2 送出的 %1 訂單支付可能已經成功。",
        "held_redemption_text": "%3 送出的 %1 兌換（%2）可能已經成功。",
        "held_redemption_text_plain": "%2 送出的 %1 兌換可能已經成功。",
        "held_plan_fallback": "方案",
        "held_redeem_by_order": "正在確認 %1 訂單，兌換暫不可用。",
        "held_purchase_by_redemption": "正在確認 %1 兌換，購買暫不可用。",
        "held_check_title": "已向伺服器確認",
        "held_found_done": "已經成功：正在重新整理所購內容。",
        "payment_return_to_store": "返回商店",

        // RewardPage
        "my_invite_code": "我的邀請碼",
        "share_invite_now": "立即分享",
        "copied": "已複製",
        "login_now": "立即登入",
        "reward_login_hint": "登入後即可查看並分享你的專屬邀請碼。",
        "reward_points_login_hint": "登入後即可查看你的獎勵積分。",
        "invite_code_missing": "邀請碼載入中...",
        "invite_code_none": "暫無邀請碼",
        "reward_points": "獎勵積分",
        "points_unit": "積分",
        "points_placeholder": "--",
        "points_balance": "積分餘額",
        "points_required": "所需積分",
        "points_remaining": "剩餘積分",
        "redeem": "兌換",
        "reward_redeem_success_title": "兌換成功",
        "reward_redeem_success_message": "訂閱已兌換，正在刷新你的套餐...",
        "reward_redeem_failed_title": "兌換失敗",
        "balance_insufficient": "積分餘額不足",
        "balance_payment_unavailable": "暫時無法兌換",
        "rewards_unavailable": "無法載入您的獎勵資訊",
        "invite_rewards_title": "邀請獎勵",
        "invite_rewards_body": "好友使用你的邀請碼註冊並訂閱後，你獲得他們消費金額 15% 的抵扣積分，可直接在此頁面兌換套餐時間。",
        "invite_rewards_example_friend": "好友消費",
        "invite_rewards_example_you": "你獲得"
    })
}
