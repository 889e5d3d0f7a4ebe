#pragma once

#include "account/authHandler.h"
#include "account/subscribeHandler.h"
#include "devPanel.h"
#include "signInKit.h"
#include "testUtils.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

// Helpers shared by the node-catalogue tests: the stand-in's paths, the demo
// account's subscriptions and waiting for a load to end.
namespace CatalogueTest {

inline const QString Demo = QString::fromLatin1(DevPanel::DemoEmail);
inline const QString DemoPassword = QString::fromLatin1(DevPanel::DemoPassword);

inline const QString LoginPath = QStringLiteral("/v1/auth/login");
inline const QString ListPath = QStringLiteral("/v1/public/user/subscribe");
inline const QString ContentPath = QStringLiteral("/api/subscribe");
inline const QString ClaimFreePath = QStringLiteral("/v1/public/subscribe/claim_free");

// The demo account's two subscriptions in use, as the stand-in seeds them.
inline const QString PremiumToken = QStringLiteral("demo-premium-5b8e1c");
inline const QString BasicToken = QStringLiteral("demo-basic-93d7a0");

inline QString subscriptionUrl(const DevPanel& panel, const QString& token)
{
    return panel.baseUrl() + QStringLiteral("/api/subscribe?token=") + token;
}

inline QStringList tokensOf(const QList<DevRequest>& requests)
{
    QStringList tokens;
    for (const DevRequest& request : requests)
        tokens.append(request.query.queryItemValue(QStringLiteral("token")));
    return tokens;
}

// Replaces an account's subscriptions with one per token, each served with
// one node per tag.
inline void giveSubscriptions(DevPanel& panel, const QString& email,
                              const QList<QPair<QString, QStringList>>& tokensAndTags,
                              qint64 expireTime = 0)
{
    QJsonArray list;
    int id = 1;
    for (const auto& [token, tags] : tokensAndTags) {
        list.append(DevPanel::subscriptionRecord(id++, QStringLiteral("Plan ") + token, token, expireTime));
        panel.setSubscriptionContent(token, DevPanel::shareLinks(tags));
    }
    panel.account(email)->subscriptions = list;
}

// Waits until the running load has ended; false when it did not.
inline bool waitForLoadEnd(SubscribeHandler& handler, int timeoutMs = 10000)
{
    if (!handler.isLoading())
        return true;
    QSignalSpy loading(&handler, &SubscribeHandler::isLoadingChanged);
    QDeadlineTimer deadline(timeoutMs);
    while (handler.isLoading() && !deadline.hasExpired())
        loading.wait(int(qMax<qint64>(1, deadline.remainingTime())));
    return !handler.isLoading();
}

} // namespace CatalogueTest
