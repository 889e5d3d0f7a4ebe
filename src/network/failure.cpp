/*
 * Turns a failure code, or words the panel sent, into a value that the window can translate and
 * the log can record. A code gets its dictionary key once, in the constructor, and the key then
 * travels with its arguments. The panel's words take the other path, through fromPanel, which
 * keeps the text beside whatever key the phrase lookup gives. After that nothing is looked up
 * again: outcomeUnknown judges by the code alone, and logText picks between the words and the key
 * by that same code.
 */
#include "failure.h"

#include "panelPhrases.h"

namespace {

// Maps by an explicit table because a key can't be derived from its enumerator's name: Unreachable
// gives "error_connection", NoNodes gives "connection_error_no_nodes". A key changed here must
// change in the window's dictionaries too.
QString keyOf(Failure::Code code)
{
    using Code = Failure::Code;
    // There is no default label, so a compiler that checks switches over enums can point out a
    // code added to the header without a key here.
    switch (code) {
    // Neither has a fixed text: None is no failure, and the key for PanelSaid depends on the
    // words, so fromPanel sets it.
    case Code::None:
    case Code::PanelSaid:
        return QString();
    case Code::Unknown: return QStringLiteral("error_unknown");
    case Code::AuthRequired: return QStringLiteral("error_auth_required");
    case Code::AuthExpired: return QStringLiteral("error_auth_expired");
    case Code::Timeout: return QStringLiteral("error_timeout");
    case Code::Unreachable: return QStringLiteral("error_connection");
    case Code::ServerError: return QStringLiteral("error_server");
    case Code::HttpStatus: return QStringLiteral("error_http_status");
    case Code::ConnectionDropped: return QStringLiteral("error_connection_dropped");
    case Code::NotSent: return QStringLiteral("error_not_sent");
    case Code::OutcomeUnknown: return QStringLiteral("error_outcome_unknown");
    case Code::OrderOutcomeUnknown: return QStringLiteral("error_order_outcome_unknown");
    case Code::PaymentOutcomeUnknown: return QStringLiteral("error_payment_outcome_unknown");
    case Code::OrderNotListedYet: return QStringLiteral("error_order_not_listed_yet");
    case Code::PaymentNotSettledYet: return QStringLiteral("error_payment_not_settled_yet");
    case Code::PaymentPageLost: return QStringLiteral("error_payment_page_lost");
    case Code::OrderKeptUnpaid: return QStringLiteral("error_order_kept_unpaid");
    case Code::AnotherPurchaseUnderWay: return QStringLiteral("error_another_purchase");
    case Code::NotReceived: return QStringLiteral("error_not_received");
    case Code::MessageCheckOutcomeUnknown: return QStringLiteral("error_message_check_outcome_unknown");
    case Code::TicketLookAlikeShown: return QStringLiteral("error_ticket_look_alike_shown");
    case Code::ReplyLookAlikeShown: return QStringLiteral("error_reply_look_alike_shown");
    case Code::TicketNotShown: return QStringLiteral("error_ticket_not_shown");
    case Code::ReplyNotShown: return QStringLiteral("error_reply_not_shown");
    case Code::NotReceivedTextNotKept: return QStringLiteral("error_not_received_text_not_kept");
    case Code::AccountNotCreated: return QStringLiteral("error_account_not_created");
    case Code::FreePlanNotClaimed: return QStringLiteral("error_free_plan_not_claimed");
    case Code::ChangeNotKept: return QStringLiteral("error_change_not_kept");
    case Code::SessionWithoutAccount: return QStringLiteral("error_session_without_account");
    case Code::RecordsHeldElsewhere: return QStringLiteral("error_records_held_elsewhere");
    case Code::TooManyHeldChanges: return QStringLiteral("error_too_many_held_changes");
    case Code::EarlierChangesUnchecked: return QStringLiteral("error_earlier_changes_unchecked");
    case Code::ChangeTooLargeToKeep: return QStringLiteral("error_change_too_large_to_keep");
    case Code::FetchFailed: return QStringLiteral("error_fetch_failed");
    case Code::OrderFailed: return QStringLiteral("error_order_failed");
    case Code::MalformedAmount: return QStringLiteral("error_malformed_amount");
    case Code::CheckoutUrlMissing: return QStringLiteral("error_checkout_url_missing");
    // Some keys, like this one, lack the "error_" prefix, so the prefix can't be used to tell a
    // failure's key from another.
    case Code::BalancePaymentUnavailable: return QStringLiteral("balance_payment_unavailable");
    case Code::TicketFailed: return QStringLiteral("error_ticket_failed");
    case Code::UpdateUrlUnavailable: return QStringLiteral("error_update_url_unavailable");
    case Code::LoginFailed: return QStringLiteral("error_login_failed");
    case Code::RegisterFailed: return QStringLiteral("error_register_failed");
    case Code::SendCodeFailed: return QStringLiteral("error_send_code_failed");
    case Code::ResetPasswordFailed: return QStringLiteral("error_reset_password_failed");
    case Code::VersionDocumentInvalid: return QStringLiteral("error_version_document_invalid");
    case Code::InvalidCredentials: return QStringLiteral("error_invalid_credentials");
    case Code::InvalidCode: return QStringLiteral("error_invalid_code");
    case Code::CouponInvalid: return QStringLiteral("coupon_invalid");
    case Code::FreePlanClaimFailed: return QStringLiteral("free_plan_claim_failed");
    case Code::NoNodes: return QStringLiteral("connection_error_no_nodes");
    case Code::CoreLibraryMissing: return QStringLiteral("core_error_library_missing");
    case Code::CoreLibraryNoResult: return QStringLiteral("core_error_library_no_result");
    case Code::CoreNotInstalledAnywhere: return QStringLiteral("core_error_not_installed_anywhere");
    case Code::CoreNotInstalled: return QStringLiteral("core_error_not_installed");
    case Code::CoreNotRunnable: return QStringLiteral("core_error_not_runnable");
    case Code::CoreVersionSilent: return QStringLiteral("core_error_version_silent");
    case Code::CoreVersionUnreadable: return QStringLiteral("core_error_version_unreadable");
    case Code::CoreVersionUnsupported: return QStringLiteral("core_error_version_unsupported");
    case Code::CoreAlreadyRunning: return QStringLiteral("core_error_already_running");
    case Code::CorePortTaken: return QStringLiteral("core_error_port_taken");
    case Code::CoreStartFailed: return QStringLiteral("core_error_start_failed");
    case Code::CoreStartFailedAt: return QStringLiteral("core_error_start_failed_at");
    case Code::CoreStartTimeout: return QStringLiteral("core_error_start_timeout");
    case Code::CoreStopFailed: return QStringLiteral("core_error_stop_failed");
    case Code::CoreStopFailedSaying: return QStringLiteral("core_error_stop_failed_saying");
    case Code::CoreStoppedSaying: return QStringLiteral("core_error_stopped_saying");
    case Code::CoreStoppedUnexpectedly: return QStringLiteral("core_error_stopped_unexpectedly");
    case Code::CoreExitCode: return QStringLiteral("core_error_exit_code");
    case Code::RightsNotGranted: return QStringLiteral("rights_error_not_granted");
    case Code::RightsGrantFailed: return QStringLiteral("rights_error_grant_failed");
    case Code::RightsNotHeld: return QStringLiteral("rights_error_not_held");
    case Code::RightsCoreInProgram: return QStringLiteral("rights_error_core_in_program");
    case Code::RightsCoreMissing: return QStringLiteral("rights_error_core_missing");
    case Code::RightsOtherCore: return QStringLiteral("rights_error_other_core");
    case Code::RightsNoPkexec: return QStringLiteral("rights_error_no_pkexec");
    case Code::RightsNoSetcap: return QStringLiteral("rights_error_no_setcap");
    }
    // Reached only by a value outside the cases above, such as an integer cast to Code; it still
    // gets a key that has a text.
    return QStringLiteral("error_unknown");
}

} // namespace

// The arguments are stored as given, neither counted nor checked against the code, so the caller
// must pass them in the order of the text's %1 and %2. Passing PanelSaid here would leave both the
// key and the words empty; fromPanel is the way to make that one.
Failure::Failure(Code code, QStringList args)
    : m_code(code),
      m_key(keyOf(code)),
      m_args(std::move(args))
{
}

Failure Failure::fromPanel(const QString& words)
{
    // Without this, blank words would become a PanelSaid failure with nothing to show; Unknown
    // brings a key of its own, and the blanks are dropped.
    if (!PanelPhrases::hasWords(words))
        return Failure(Code::Unknown);
    // Filled field by field, since the public constructor takes no panel text and would look the
    // key up by code. The arguments stay empty.
    Failure failure;
    failure.m_code = Code::PanelSaid;
    failure.m_key = PanelPhrases::keyOf(words);
    // Kept as received even when a key was found, because logText writes these words and not the
    // key.
    failure.m_panelText = words;
    return failure;
}

// Judged by the code alone, so a change whose answer was lost must be given one of the codes
// listed here: Timeout or ConnectionDropped answers false, even if the request had gone out.
bool Failure::outcomeUnknown() const
{
    switch (m_code) {
    case Code::OutcomeUnknown:
    case Code::OrderOutcomeUnknown:
    case Code::PaymentOutcomeUnknown:
    case Code::OrderNotListedYet:
    case Code::PaymentNotSettledYet:
    case Code::MessageCheckOutcomeUnknown:
    case Code::TicketLookAlikeShown:
    case Code::ReplyLookAlikeShown:
        return true;
    // A new code lands here unnoticed, as the default silences switch warnings; one that leaves a
    // change in doubt has to be added above.
    default:
        return false;
    }
}

QString Failure::logText() const
{
    // Tested before the key, which for these failures names at most a known phrase, while the log
    // should hold what the panel said.
    if (m_code == Code::PanelSaid)
        return m_panelText;
    // HttpStatus with the argument "404" gives "error_http_status 404". Arguments are joined by
    // bare spaces, so one that itself holds spaces, such as a path, can't be split out again. A
    // default Failure gives an empty string.
    return m_args.isEmpty() ? m_key : m_key + QLatin1Char(' ') + m_args.join(QLatin1Char(' '));
}
