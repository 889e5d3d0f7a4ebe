/*
 * Holds the one session's token, account and epoch, and hands renewal to the registered renewer.
 * Both begin and end raise the epoch, and renew drops a result that arrives in a later epoch than
 * it was asked in.
 */
#include "session.h"

#include <QPointer>

Session* Session::instance()
{
    static Session session;
    return &session;
}

void Session::begin(const QString& token, const QString& account)
{
    m_token = token;
    m_account = token.isEmpty() ? QString() : account;
    ++m_epoch;
    emit epochChanged();
}

void Session::end()
{
    m_token.clear();
    m_account.clear();
    ++m_epoch;
    emit epochChanged();
}

void Session::renewToken(const QString& token)
{
    // The epoch stays, so calls already under way keep their answers.
    m_token = token;
}

void Session::renew(const QString& failedToken, const QString& path, QObject* context, RenewalDone done)
{
    const quint64 sentIn = m_epoch;
    const QPointer<QObject> guard(context);
    const auto deliver = [this, sentIn, guard, hadContext = context != nullptr,
                          done = std::move(done)](const Renewal& renewal) {
        if ((hadContext && !guard) || sentIn != m_epoch)
            return;
        done(renewal);
    };
    // With no renewer the failure is delivered at once, before this method returns.
    if (!m_renewer) {
        deliver(Renewal{false, Failure(Failure::Code::AuthRequired)});
        return;
    }
    m_renewer->renew(failedToken, path, deliver);
}

void Session::renewalDidNotHelp(const QString& path)
{
    if (m_renewer)
        m_renewer->renewalDidNotHelp(path);
}
