// The failure texts the window knows, in their normal form, each with the
// key of its message in the dictionaries, for the pages that still get
// texts. The session judges the panel's refusal of a password by its own
// phrases (src/network/panelPhrases.cpp).

// Normal form of a raw failure text -> key. The native fixed texts are
// matched by their exact wording: a native text changed without its row
// here is shown untranslated.
var errorPhrases = {
    "user does not exist": "error_user_not_found",
    "user not found": "error_user_not_found",
    "user not exist": "error_user_not_found",
    "user does not found": "error_user_not_found",
    "invalid email or password": "error_invalid_credentials",
    "invalid credentials": "error_invalid_credentials",
    "user password error": "error_invalid_credentials",
    "password error": "error_invalid_credentials",
    "wrong password": "error_invalid_credentials",
    "incorrect password": "error_invalid_credentials",
    "email or password error": "error_invalid_credentials",
    "account or password error": "error_invalid_credentials",
    "username or password error": "error_invalid_credentials",
    "user email error": "error_invalid_credentials",
    // The same refusals as the Chinese dictionaries word them.
    "用户不存在": "error_user_not_found",
    "使用者不存在": "error_user_not_found",
    "邮箱或密码错误": "error_invalid_credentials",
    "郵箱或密碼錯誤": "error_invalid_credentials",
    "email is a required field": "error_email_required",
    "password is a required field": "error_password_required",
    "code is a required field": "error_code_required",
    "invalid code": "error_invalid_code",
    "invalid verification code": "error_invalid_code",
    "verification code is invalid": "error_invalid_code",
    "verification code expired": "error_code_expired",
    "code expired": "error_code_expired",
    "email already exists": "error_email_taken",
    "email already registered": "error_email_taken",
    "user already exists": "error_email_taken",
    "failed to send code": "error_send_code_failed",
    "failed to send verification code": "error_send_code_failed",
    "failed to reset password": "error_reset_password_failed",
    "login failed": "error_login_failed",
    "registration failed": "error_register_failed",
    "authentication required": "error_auth_required",
    "not logged in": "error_auth_required",
    "authentication expired, please log in again": "error_auth_expired",
    "connection timed out": "error_timeout",
    "unable to connect to server": "error_connection",
    "connection closed": "error_connection",
    // A change whose connection dropped after it went out.
    "the connection dropped before the server acted": "error_connection_dropped",
    "the request was not sent. please try again": "error_not_sent",
    "the account was not created. please try again": "error_account_not_created",
    "the free plan was not claimed. please try again": "error_free_plan_not_claimed",
    "the connection dropped after the request was sent: it may have gone through": "error_outcome_unknown",
    "the connection dropped after your message was sent: it may have arrived": "error_message_outcome_unknown",
    "the connection dropped after the order was sent: it may have been placed": "error_order_outcome_unknown",
    "the connection dropped after the payment was sent: it may have gone through": "error_payment_outcome_unknown",
    "the payment page did not arrive: the order is kept unpaid": "error_payment_page_lost",
    // A ticket or reply: never sent, not received, or not known yet.
    "not sent: the server could not be reached": "error_not_sent",
    "the support desk did not receive it": "error_not_received",
    "your message may have arrived: the ticket could not be read to tell": "error_message_check_outcome_unknown",
    "server error, please try again later": "error_server",
    "too many requests": "error_rate_limited",
    "failed to fetch current subscriptions": "error_fetch_failed",
    "failed to fetch site config": "error_fetch_failed",
    "failed to fetch subscriptions": "error_fetch_failed",
    "failed to fetch payment methods": "error_fetch_failed",
    "failed to fetch ticket detail": "error_fetch_failed",
    "failed to fetch subscription config": "error_fetch_failed",
    "failed to calculate order": "error_order_failed",
    "malformed amount from the server": "error_malformed_amount",
    "failed to create order": "error_order_failed",
    "failed to checkout": "error_order_failed",
    "missing order number": "error_order_failed",
    "no checkout url in response": "error_checkout_url_missing",
    "failed to create ticket": "error_ticket_failed",
    "failed to create reply": "error_ticket_failed",
    "failed to close ticket": "error_ticket_failed",
    "app update url is unavailable": "error_update_url_unavailable",
    "feature not enabled": "free_plan_claim_unavailable",
    "invalid access": "error_auth_expired",
    // The panel's "sign in first", in both of its spellings.
    "请先登录": "error_auth_expired",
    "请先登陆": "error_auth_expired",
    "coupon does not exist": "coupon_invalid",
    "coupon not found": "coupon_invalid",
    "invalid coupon": "coupon_invalid",
    "balance payment method is unavailable": "balance_payment_unavailable",
    // A failure that carries the success word is still a failure.
    "success": "error_unknown"
}

// Raw failure texts (the panel's "msg", the native side's fixed English
// texts) are matched by their normal form: trimmed, lower case, single
// blanks, no trailing full stop, exclamation or question mark, semicolon
// or colon (ASCII or full width). The white-space set is spelled out, as
// String.trim() also strips U+0085.
function normalizedErrorPhrase(raw) {
    var edges = /^[\u0009-\u000D\u0020\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF]+|[\u0009-\u000D\u0020\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF]+$/g
    var runs = /[\u0009-\u000D\u0020\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF]+/g
    var trailingMarks = ".!?;:\u3002\uFF01\uFF1F\uFF1B\uFF1A"
    var text = String(raw).replace(edges, "").toLowerCase().replace(runs, " ")
    while (text.length > 0 && trailingMarks.indexOf(text.charAt(text.length - 1)) >= 0)
        text = text.slice(0, -1).replace(edges, "")
    return text
}

// The key of a raw failure text's row; "" without one.
function phraseKey(raw) {
    var phrase = normalizedErrorPhrase(raw)
    return Object.prototype.hasOwnProperty.call(errorPhrases, phrase) ? errorPhrases[phrase] : ""
}
