#pragma once

#include "account/authHandler.h"
#include "devPanel.h"
#include "failureKit.h"
#include "network/networkHandler.h"
#include "signInKit.h"
#include "testUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTest>

#include <functional>
#include <memory>

// What the ticket and announcement tests share: two users on the stand-in,
// signing in through the one session, and waiting for the network to settle.
namespace HelpDeskTest {

inline const QString Ana = QStringLiteral("ana@nuvrel.dev");
inline const QString AnaPassword = QStringLiteral("pw-ana-1");
inline const QString Ben = QStringLiteral("ben@nuvrel.dev");
inline const QString BenPassword = QStringLiteral("pw-ben-2");

inline AuthHandler* auth()
{
    return AuthHandler::getInstance();
}

// A stand-in on the environment's port with Ana and Ben, and a clean session.
inline std::unique_ptr<DevPanel> startPanel()
{
    auth()->logout();
    QSettings settings = appSettings();
    settings.clear();
    auto panel = std::make_unique<DevPanel>();
    if (!panel->listenForEnvironment())
        return nullptr;
    panel->addAccount(Ana, AnaPassword);
    panel->addAccount(Ben, BenPassword);
    return panel;
}

inline QString authorizationOf(const DevRequest& request)
{
    return QString::fromUtf8(request.header("Authorization"));
}

inline QJsonObject queryOf(const DevRequest& request)
{
    QJsonObject items;
    for (const auto& [key, value] : request.query.queryItems())
        items.insert(key, value);
    return items;
}

inline QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Every reply of the shared network manager has been handled and deleted.
inline bool networkIdle()
{
    return NetworkHandler::getDirectInstance()->findChildren<QNetworkReply*>().isEmpty();
}

// Runs action once, inside the handler's next change to loading: a call made
// while the handler's own request holds the flag.
template <typename Handler>
void whileLoading(Handler* handler, std::function<void()> action)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(handler, &Handler::isLoadingChanged, handler,
                                   [handler, connection, action] {
                                       if (!handler->isLoading())
                                           return;
                                       QObject::disconnect(*connection);
                                       action();
                                   });
}

// A reply held back until the test releases the stand-in's held answers.
inline DevResponse held(DevResponse response)
{
    response.held = true;
    return response;
}

} // namespace HelpDeskTest

Q_DECLARE_METATYPE(DevResponse)
