#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

// Why something failed, as the window tells it: a failure of this program by
// its code, which the window shows as the text of the code's key with the
// arguments in its %1, %2; or the panel's own words, which carry the key of
// the phrase they are when the window knows it. Nothing is told apart by its
// English wording.
class Failure
{
    Q_GADGET
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QStringList args READ args CONSTANT)
    Q_PROPERTY(QString panelText READ panelText CONSTANT)
    Q_PROPERTY(bool isFailure READ isFailure CONSTANT)
    Q_PROPERTY(bool outcomeUnknown READ outcomeUnknown CONSTANT)
public:
    // Each code's key is in failure.cpp; the window's dictionaries hold it.
    enum class Code {
        None,
        PanelSaid,
        Unknown,
        // The session and the connection to the panel.
        AuthRequired,
        AuthExpired,
        Timeout,
        Unreachable,
        ServerError,
        HttpStatus, // %1 the status
        // Changes: not made, not sent, or not known.
        ConnectionDropped,
        NotSent,
        OutcomeUnknown,
        OrderOutcomeUnknown,
        PaymentOutcomeUnknown,
        // Read too soon to tell: the panel may still act on the request.
        OrderNotListedYet,
        PaymentNotSettledYet,
        PaymentPageLost,
        OrderKeptUnpaid,
        // One purchase at a time: the press started nothing.
        AnotherPurchaseUnderWay,
        NotReceived,
        MessageCheckOutcomeUnknown,
        // A read of a held ticket or reply showed only one of the user's own
        // in other words: still being checked while the panel may act on the
        // request, not made once it can no longer.
        TicketLookAlikeShown,
        ReplyLookAlikeShown,
        TicketNotShown,
        ReplyNotShown,
        // Not made, and nothing of its text kept to give back (a record of
        // an earlier version): to be written again.
        NotReceivedTextNotKept,
        AccountNotCreated,
        FreePlanNotClaimed,
        // A change not sent because its record could not be kept: it could
        // not be written (ChangeNotKept), the session names no account to
        // keep it for, another program of the user's holds the account's
        // records, the account holds as many as it may, or earlier records
        // could not be read and the user has not acknowledged it.
        ChangeNotKept,
        SessionWithoutAccount,
        RecordsHeldElsewhere,
        TooManyHeldChanges,
        EarlierChangesUnchecked,
        ChangeTooLargeToKeep,
        // What a page asked for and did not get.
        FetchFailed,
        OrderFailed,
        MalformedAmount,
        CheckoutUrlMissing,
        BalancePaymentUnavailable,
        TicketFailed,
        UpdateUrlUnavailable,
        LoginFailed,
        RegisterFailed,
        SendCodeFailed,
        ResetPasswordFailed,
        InvalidCredentials,
        InvalidCode,
        FreePlanClaimFailed,
        CouponInvalid,
        // The version gate's document could not be read.
        VersionDocumentInvalid,
        // The connection: the proxy core and the rights for TUN mode. Their
        // arguments are paths, addresses, versions or the system's own words.
        NoNodes,
        CoreLibraryMissing, // %1 the library
        CoreLibraryNoResult,
        CoreNotInstalledAnywhere, // %1 the fixed path
        CoreNotInstalled, // %1 the fixed path
        CoreNotRunnable, // %1 the executable, %2 the system's words
        CoreVersionSilent, // %1 the executable
        CoreVersionUnreadable, // %1 what it said
        CoreVersionUnsupported, // %1 the version
        CoreAlreadyRunning,
        CorePortTaken, // %1 the control API's address
        CoreStartFailed, // %1 the system's or the core's words
        CoreStartFailedAt, // %1 the executable, %2 the system's words
        CoreStartTimeout, // %1 the control API's address, %2 seconds
        CoreStopFailed,
        CoreStopFailedSaying, // %1 the core's words
        CoreStoppedSaying, // %1 the core's last error
        CoreStoppedUnexpectedly,
        CoreExitCode, // %1 the exit code
        RightsNotGranted,
        RightsGrantFailed, // %1 the exit code
        RightsNotHeld, // %1 the core
        RightsCoreInProgram, // %1 the library
        RightsCoreMissing, // %1 the fixed path
        RightsOtherCore, // %1 the fixed path, %2 the core found
        RightsNoPkexec,
        RightsNoSetcap,
    };
    Q_ENUM(Code)

    Failure() = default;
    explicit Failure(Code code, QStringList args = {});
    // The panel's words (already bounded); none, or blanks alone, stand for
    // an unknown failure.
    static Failure fromPanel(const QString& words);

    Code code() const { return m_code; }
    bool isFailure() const { return m_code != Code::None; }
    QString key() const { return m_key; }
    QStringList args() const { return m_args; }
    QString panelText() const { return m_panelText; }
    // A change whose answer was lost: never to be titled a failure.
    bool outcomeUnknown() const;
    // For the log: the key and its arguments, or the panel's words.
    QString logText() const;

    bool operator==(const Failure& other) const = default;

private:
    Code m_code = Code::None;
    QString m_key;
    QStringList m_args;
    QString m_panelText;
};

Q_DECLARE_METATYPE(Failure)
