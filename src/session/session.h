#pragma once

#include "network/failure.h"

#include <QObject>
#include <QString>

#include <functional>

// The panel session as the panel calls see it: the token they send, the
// epoch that tells one session from the next, and the silent renewal of a
// refused token. The account layer signs in and out and does the renewal;
// everything below it asks here.
class Session : public QObject
{
    Q_OBJECT
public:
    // What a renewal a call asked for came to: a fresh token, or the
    // failure the call fails with.
    struct Renewal
    {
        bool renewed = false;
        Failure failure;
    };
    using RenewalDone = std::function<void(const Renewal&)>;

    // Who renews a refused token: signs in again with what it saved, or
    // says why not. `done` runs once, later or at once.
    class Renewer
    {
    public:
        virtual ~Renewer() = default;
        virtual void renew(const QString& failedToken, const QString& path, RenewalDone done) = 0;
        // The call to this path was refused again after its token was renewed.
        virtual void renewalDidNotHelp(const QString& path) = 0;
    };

    static Session* instance();

    QString token() const { return m_token; }
    // Whose session it is (the account's e-mail as signed in with); empty
    // when signed out.
    QString account() const { return m_account; }
    // Changes at every sign-in and sign-out: an answer to a call sent in an
    // older epoch belongs to someone else's session.
    quint64 epoch() const { return m_epoch; }

    // A new session (sign-in, registration, a restored session) of an
    // account, or none (sign-out): a new epoch.
    void begin(const QString& token, const QString& account);
    void end();
    // The same session with a renewed token.
    void renewToken(const QString& token);

    void setRenewer(Renewer* renewer) { m_renewer = renewer; }
    // Asks the renewer; `done` runs on the context's thread unless the
    // context is gone or the session changed meanwhile.
    void renew(const QString& failedToken, const QString& path, QObject* context, RenewalDone done);
    void renewalDidNotHelp(const QString& path);

Q_SIGNALS:
    void epochChanged();

private:
    QString m_token;
    QString m_account;
    quint64 m_epoch = 0;
    Renewer* m_renewer = nullptr;
};
