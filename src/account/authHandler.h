#pragma once

#include "account/codeFlow.h"
#include "api.h"
#include "network/failure.h"
#include "session/session.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class NetworkError;

// The account session: the panel token and its expiry, the signed-in e-mail,
// the saved password that the silent re-login replays, the user facts the
// window shows, and the two e-mailed-code flows (registration and password
// reset). Published to QML as `auth`; the other handlers ask it for the token
// and, after a refused call, whether a fresh token can be had.
//
// The panel calls go out without waiting and settle in continuations bound
// to this object.
class AuthHandler : public QObject, public Session::Renewer
{
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isInitializing READ isInitializing NOTIFY isInitializingChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY userEmailChanged)
    Q_PROPERTY(double userBalance READ userBalance NOTIFY userBalanceChanged)
    Q_PROPERTY(double userGiftAmount READ userGiftAmount NOTIFY userGiftAmountChanged)
    Q_PROPERTY(QString userReferCode READ userReferCode NOTIFY userReferCodeChanged)
    Q_PROPERTY(bool hasUserInfo READ hasUserInfo NOTIFY hasUserInfoChanged)
    Q_PROPERTY(Failure signOutReason READ signOutReason NOTIFY signOutReasonChanged)
    Q_PROPERTY(RegistrationState registrationState READ registrationState
                   NOTIFY registrationStateChanged)
    Q_PROPERTY(PasswordResetState passwordResetState READ passwordResetState
                   NOTIFY passwordResetStateChanged)

public:
    // The states of the two flows of e-mailed codes, numbered as CodeFlow's;
    // the views keep the same numbers as constants: never renumber.
    enum class RegistrationState {
        Idle = CodeFlow::Idle,
        SendingCode = CodeFlow::SendingCode,
        CodeSent = CodeFlow::CodeSent,
        VerifyingCode = CodeFlow::VerifyingCode,
        CodeVerified = CodeFlow::CodeVerified,
        Registering = CodeFlow::Finishing,
        Completed = CodeFlow::Completed,
        // The answer to the registration was lost and a sign-in with its
        // credentials could not tell whether the account exists.
        Unknown = CodeFlow::Unknown,
    };
    Q_ENUM(RegistrationState)

    enum class PasswordResetState {
        Idle = CodeFlow::Idle,
        SendingCode = CodeFlow::SendingCode,
        CodeSent = CodeFlow::CodeSent,
        VerifyingCode = CodeFlow::VerifyingCode,
        CodeVerified = CodeFlow::CodeVerified,
        Resetting = CodeFlow::Finishing,
        Completed = CodeFlow::Completed,
        // The answer to the new password was lost: it may have been changed.
        Unknown = CodeFlow::Unknown,
    };
    Q_ENUM(PasswordResetState)

    // Milliseconds on a monotonic scale.
    using Clock = std::function<qint64()>;

    explicit AuthHandler(QObject* parent = nullptr);
    ~AuthHandler() override;

    static AuthHandler* getInstance();

    // Replaces the clock of the back-off after a failed renewal, so tests
    // can move time; an empty function restores the steady clock.
    void setClock(Clock clock);

    QString authToken() const { return m_token; }
    bool isLoggedIn() const { return !m_token.isEmpty(); }
    bool isLoading() const { return m_loading; }
    bool isInitializing() const { return m_initializing; }
    QString userEmail() const { return m_email; }
    double userBalance() const { return m_balance; }
    double userGiftAmount() const { return m_giftAmount; }
    QString userReferCode() const { return m_referCode; }
    // The user facts of this session have been read: until then the balance
    // and the code are not the account's, only empty.
    bool hasUserInfo() const { return m_hasUserInfo; }
    // Why the user was signed out without asking: the panel refused the
    // saved password, or the session could not be set up at start. None
    // after the user's own sign-out and once someone signs in.
    Failure signOutReason() const { return m_signOutReason; }
    RegistrationState registrationState() const { return RegistrationState(m_registration.state()); }
    PasswordResetState passwordResetState() const { return PasswordResetState(m_reset.state()); }

    // Takes the token and its expiry from the token's payload; emits and
    // saves nothing (the callers do both).
    void setAuthToken(const QString& token);
    bool tokenIsExpired() const;

    void saveCredentials();
    void loadCredentials();
    void clearCredentials();
    // Forgets the signed-in session in memory, and drops the answer of a
    // sign-in under way; the saved password, the flow states and their codes
    // stay.
    void resetSessionState();

    // Asks the panel whether the token works (renewing an expired or refused
    // one, which ends the session when the saved password is refused too);
    // `done` runs once.
    void validateToken(std::function<void(bool valid)> done);
    void refreshUserInfoAsync();
    void handleAsyncUserInfoAuthFailure(const QString& failedToken);
    void applyUserInfo(const API::User& user);
    // The call to this path was refused again after its token was renewed.
    void renewalDidNotHelp(const QString& path) override;
    // For another handler whose panel call was refused with failedToken:
    // `done` runs once, at once or when the silent re-login under way or
    // started now has settled, and says whether the call may be repeated once
    // with authToken(). A refusal of the saved password ends the session. A
    // call that names its path is not renewed once that path refused a
    // renewed token too (renewalDidNotHelp), until the user asks again.
    void renew(const QString& failedToken, const QString& path, Session::RenewalDone done) override;
    // The user asked again (a "Try again", a pull, an action of theirs that
    // needs the session): after a failed renewal, or one whose token was
    // refused as well, the next one needed may send the saved password once
    // more.
    Q_INVOKABLE void allowSilentRenewal();

public Q_SLOTS:
    // Returns at once; loginSucceeded or loginFailed tells the outcome, and
    // isLoading is up meanwhile. Ignored while a sign-in is under way; a
    // sign-out meanwhile drops its answer.
    void login(const QString& email, const QString& password);
    void logout();

    void sendVerificationCode(const QString& email);
    void verifyCode(const QString& email, const QString& code);
    void registerAccount(const QString& email, const QString& password,
                         const QString& inviteCode = QString());
    // After RegistrationState::Unknown: reads again whether the account
    // exists, by signing in with what the registration sent.
    void checkRegistration();
    void resetRegistrationState();

    void sendPasswordResetCode(const QString& email);
    void verifyPasswordResetCode(const QString& email, const QString& code);
    void resetPassword(const QString& email, const QString& password);
    void resetPasswordResetState();

    void initializeSession();
    void refreshUserInfo();

Q_SIGNALS:
    void isLoggedInChanged();
    void isLoadingChanged();
    void isInitializingChanged();
    void userEmailChanged();
    void registrationStateChanged();
    void loginFailed(const Failure& failure);
    void loginSucceeded();
    void verificationCodeSent();
    void verificationCodeFailed(const Failure& failure);
    void codeVerified();
    void codeVerificationFailed(const Failure& failure);
    void registrationSucceeded();
    void registrationFailed(const Failure& failure);
    void registrationOutcomeUnknown();
    void sessionRestored();
    void sessionExpired();
    void tokenValidationFailed(const Failure& failure);
    // A user-facts request (refreshUserInfo) ended without the facts; the
    // session stays. Failures of renewals other calls asked for are not told.
    void userInfoFailed(const Failure& failure);
    void userBalanceChanged();
    void userGiftAmountChanged();
    void userReferCodeChanged();
    void hasUserInfoChanged();
    void signOutReasonChanged();
    void passwordResetStateChanged();
    void passwordResetCodeSent();
    void passwordResetCodeFailed(const Failure& failure);
    void passwordResetCodeVerified();
    void passwordResetCodeVerificationFailed(const Failure& failure);
    void passwordResetSucceeded();
    void passwordResetFailed(const Failure& failure);
    void passwordResetOutcomeUnknown();

private:
    struct Renewal;
    // The user's own sign-in under way.
    struct SignIn
    {
        QString email;
        QString password;
    };

    std::shared_ptr<Renewal> startRenewal();
    // The silent re-login under way for the saved credentials, or a new one;
    // none (and `failure` says why) when none may be sent.
    std::shared_ptr<Renewal> joinOrStartRenewal(Failure* failure);
    void reauthenticate(std::function<void(const Renewal&)> done);
    void settleLogin(const QString& email, const QString& password, const QJsonObject& reply,
                     const NetworkError* error);
    void dropSignIn();
    void finishInitializing();
    void validateCurrentToken(std::function<void(bool valid, bool authFailed)> done);
    // A sign-in of the user or a registration: a new session.
    void beginSession(const QString& email, const QString& password, const QString& token);
    void endOrReportUserInfo(const QString& sentToken, const Failure& failure);
    void settleRegistration(int step);
    // The flows' first two steps: the code e-mailed, then the one typed
    // checked. Back where the step started on failure, told by `failed`.
    void sendCode(CodeFlow& flow, const QString& email, int type, void (AuthHandler::*sent)(),
                  void (AuthHandler::*failed)(const Failure&));
    void checkCode(CodeFlow& flow, const QString& email, const QString& code, int type,
                   void (AuthHandler::*verified)(), void (AuthHandler::*failed)(const Failure&));
    void setFlowBusy(bool busy);
    void failRegistration(const Failure& failure);
    void completeRegistration(const QString& email, const QString& password, const QString& token);
    void renewOrEndRefusedAsync(std::function<void(bool renewed, const Failure& failure)> done);
    // The session layer's view of this account, for the shared instance.
    Session* session() const;
    void settleRenewal(Renewal& renewal, const QJsonObject& reply, const NetworkError* error);
    void setLoading(bool loading);
    void setSignOutReason(const Failure& reason);
    // Ends the session, once: with no session left it does nothing.
    void dropSession(const Failure& reason);
    void reportUserInfoFailure(const QString& sentToken, const Failure& failure);
    void emitSignedOutFacts();
    qint64 now() const;
    bool holdingBackRenewals() const;
    // No silent renewal before the back-off has passed, or before the user
    // asks again (`untilAsked`).
    void holdBackRenewals(const Failure& failure, bool untilAsked);
    void liftBackOff();

    QString m_token;
    QString m_email;
    QString m_savedPassword;
    qint64 m_tokenExpiresAt = 0;
    bool m_loading = false;
    bool m_initializing = false;
    bool m_userInfoInFlight = false;
    QString m_userInfoToken;
    double m_balance = 0.0;
    double m_giftAmount = 0.0;
    QString m_referCode;
    bool m_hasUserInfo = false;
    Failure m_signOutReason;
    CodeFlow m_registration;
    CodeFlow m_reset;
    // The e-mail and password of a registration whose outcome is not known.
    std::pair<QString, QString> m_unsettledRegistration;
    // The token the last recovery of a refused user-info request produced,
    // until a reply accepts it: a refusal of that one too ends the recovery
    // instead of looping.
    QString m_userInfoRecoveredToken;
    std::shared_ptr<SignIn> m_signIn;
    // The silent re-login under way, if any: one at a time.
    std::shared_ptr<Renewal> m_renewal;
    // After a failed renewal no other is sent before m_backOffUntil, and the
    // calls that need one fail with m_backOffFailure. m_backOffMs is the
    // length of the last wait, doubled by each further failure; 0 when none
    // failed since the last success or the user's own asking.
    // The paths of calls refused again with the token a renewal gave them,
    // until the user asks again or the session changes: their refusals are
    // not renewed once more.
    QSet<QString> m_unhelpedPaths;
    bool m_holdingBack = false;
    qint64 m_backOffUntil = 0;
    qint64 m_backOffMs = 0;
    Failure m_backOffFailure;
    Clock m_clock;
};

// Expiry in seconds since the epoch from the payload's "exp" of a JSON Web
// Token (the signature is not checked); 0 when unknown.
qint64 jwtExpiresAt(const QString& token);

// Empties the "Auth" group of the settings file an older build kept under
// another organisation name, when that file exists.
void clearLegacyAuthCredentialCopies();
