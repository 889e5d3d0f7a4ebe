#pragma once

#include "account/authHandler.h"
#include "backend/storeHandler.h"
#include "backend/versionChecker.h"
#include "devPanel.h"
#include "failureKit.h"
#include "session/unsettledChanges.h"
#include "signInKit.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// Helpers shared by the store tests: the stand-in's store paths, signing in,
// the public site named by the version document, and a clock tests move.
namespace StoreTest {

inline const QString Demo = QString::fromLatin1(DevPanel::DemoEmail);
inline const QString DemoPassword = QString::fromLatin1(DevPanel::DemoPassword);
inline const QString Other = QStringLiteral("other@nuvrel.dev");
inline const QString OtherPassword = QStringLiteral("other-password");

inline const QString SiteConfigPath = QStringLiteral("/v1/common/site/config");
inline const QString CataloguePath = QStringLiteral("/v1/public/subscribe/list");
inline const QString PaymentMethodPath = QStringLiteral("/v1/public/portal/payment-method");
inline const QString PrePath = QStringLiteral("/v1/public/order/pre");
inline const QString PurchasePath = QStringLiteral("/v1/public/order/purchase");
inline const QString RenewalPath = QStringLiteral("/v1/public/order/renewal");
inline const QString CheckoutPath = QStringLiteral("/v1/public/portal/order/checkout");
inline const QString DetailPath = QStringLiteral("/v1/public/order/detail");
inline const QString UserSubscribePath = QStringLiteral("/v1/public/user/subscribe");
inline const QString OrderListPath = QStringLiteral("/v1/public/order/list");

// The public site the version document names.
inline const QString PublicSite = QStringLiteral("https://nuvrel.com/download");
// Cents: Basic, one month, as the stand-in prices it; the demo balance.
constexpr qint64 PlanPrice = 1500;
constexpr qint64 Balance = 12800;

inline AuthHandler* auth()
{
    return AuthHandler::getInstance();
}

// Signs in through the session, as the window does, and waits for the
// answer; every sign-in is a sign-in change for the store.
inline bool signIn(const QString& email = Demo, const QString& password = DemoPassword)
{
    return SignInKit::signsIn(*auth(), email, password);
}

inline void signOut()
{
    if (auth()->isLoggedIn())
        auth()->logout();
}

// The records of one plan among the user's subscriptions on the stand-in.
inline QJsonArray subscriptionsOfPlan(DevPanel& panel, const QString& email, int planId)
{
    QJsonArray found;
    for (const QJsonValue& item : panel.account(email)->subscriptions) {
        if (item.toObject().value(QStringLiteral("subscribe_id")).toInt() == planId)
            found.append(item);
    }
    return found;
}

// One period of the first plan, ordered by the demo account and held unpaid
// by the stand-in (placed earlier, or elsewhere): its number.
inline QString unpaidOrder(DevPanel& panel, int method)
{
    const QJsonObject price = panel.store().price(1, 1, method, QString(), nullptr);
    return panel.store().addOrder(Demo.toLower(), 1, 1, method, QString(), 0, price).orderNo;
}

// A user's balance on the stand-in, in cents.
inline qint64 balanceOf(DevPanel& panel, const QString& email)
{
    return qint64(panel.account(email)->user.value(QStringLiteral("balance")).toDouble());
}

// The first argument of the first signal caught, as text.
inline QString firstArgument(const QSignalSpy& spy)
{
    return spy.isEmpty() ? QStringLiteral("<none>") : spy.first().at(0).toString();
}

// How far the clock of the held changes runs ahead of the system's.
inline qint64& heldClockOffset()
{
    static qint64 offset = 0;
    return offset;
}

// No change held from an earlier test: the records of changes whose outcome
// is not known go to a fresh folder, on the system's clock.
inline QString freshRecords()
{
    static std::unique_ptr<QTemporaryDir> folder;
    folder = std::make_unique<QTemporaryDir>();
    heldClockOffset() = 0;
    UnsettledChanges::instance()->setClock({});
    UnsettledChanges::instance()->setFolder(folder->path());
    return folder->path();
}

// Moves the clock of the held changes ahead, past the time the panel could
// still act on a request of the request layer's own limit (30 s): the records
// fall due, and a read from then on settles them.
inline void passChangeTimeLimit(qint64 ms = 61000)
{
    heldClockOffset() += ms;
    const qint64 offset = heldClockOffset();
    UnsettledChanges::instance()->setClock([offset] { return QDateTime::currentMSecsSinceEpoch() + offset; });
}

// A fresh stand-in on the test's port, with a second account, and no change
// held from before it.
inline bool startPanel(std::unique_ptr<DevPanel>& panel)
{
    freshRecords();
    panel = std::make_unique<DevPanel>();
    if (!panel->listenForEnvironment())
        return false;
    panel->addAccount(Other, OtherPassword);
    return true;
}

// Points the version document at an update page and runs the gate's check;
// true when the gate accepted it.
inline bool setUpdatePage(DevPanel& panel, const QString& updateUrl)
{
    panel.setVersionDocument(
        QJsonDocument(QJsonObject{{QStringLiteral("min_version"), QStringLiteral("1.0.0")},
                                  {QStringLiteral("update_url"), updateUrl}})
            .toJson(QJsonDocument::Compact));
    VersionChecker* checker = VersionChecker::getInstance();
    checker->checkMinimumSupportedVersion();
    if (!QTest::qWaitFor([checker] { return !checker->isChecking(); }, 5000))
        return false;
    return !checker->updateUrl().isEmpty();
}

// Starts a load and waits for its end.
inline bool loadStoreData(StoreHandler& store, bool force = false)
{
    QSignalSpy done(&store, &StoreHandler::storeDataChanged);
    if (!(force ? store.refreshStoreData() : store.ensureStoreData()))
        return false;
    return !done.isEmpty() || done.wait(5000);
}

// Waits until the store's call (and what it started) has ended.
inline bool settles(StoreHandler& store)
{
    return QTest::qWaitFor([&store] { return !store.isLoading(); }, 5000);
}

// A clock that stands still until a test moves it.
struct ManualClock
{
    qint64 now = QDateTime::currentMSecsSinceEpoch();

    StoreHandler::Clock function()
    {
        return [this] { return now; };
    }
};

// Runs fn from the event loop after ms, for calls that must happen while a
// blocking store call waits.
inline void later(int ms, std::function<void()> fn)
{
    QTimer::singleShot(ms, std::move(fn));
}

inline QJsonObject json(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

inline QJsonObject paymentMethod(int id, const QString& name, const QString& platform,
                                 const QString& icon = QString())
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("platform"), platform},
                       {QStringLiteral("icon"), icon}};
}

} // namespace StoreTest

Q_DECLARE_METATYPE(DevResponse)
