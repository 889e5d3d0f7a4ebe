#include "window/connectionLinks.h"

#include "account/authHandler.h"
#include "account/subscribeHandler.h"
#include "engine/service.h"

void ConnectionLinks::attach(service& connection, AuthHandler& auth, SubscribeHandler& catalogue)
{
    SubscribeHandler* nodes = &catalogue;
    connection.setNodeMemory({
        [nodes](const QString& subscription, const QString& tag, bool automatic) {
            if (automatic)
                nodes->rememberAutoSelection(subscription);
            else
                nodes->rememberTagSelection(subscription, tag);
        },
        [nodes](const QString& subscription, const QList<QString>& tags, bool* usedAuto) {
            return nodes->chooseDefaultTagForSubscription(subscription, tags, usedAuto);
        },
    });
    connection.takeSignIn(auth.isLoggedIn(), auth.userEmail());
    // Direct: a start of the core under way must know of every end, also one
    // that a new sign-in follows before the start is over.
    AuthHandler* session = &auth;
    QObject::connect(session, &AuthHandler::isLoggedInChanged, &connection, [session, &connection] {
        connection.onSignInChanged(session->isLoggedIn(), session->userEmail());
    });
}

void ConnectionLinks::attach(service& connection)
{
    attach(connection, *AuthHandler::getInstance(), *SubscribeHandler::getInstance());
}
