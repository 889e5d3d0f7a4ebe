// Claiming free plan time: granted (then a load), not available yet (with the
// waiting time), or failed.
#include "catalogueTestKit.h"
#include "failureKit.h"
#include "shell/databaseHandler.h"
#include "signalRecorder.h"
#include "session/unsettledChanges.h"
#include "testMain.h"

#include <QTemporaryDir>

using namespace CatalogueTest;

Q_DECLARE_METATYPE(DevResponse)

namespace {

const QString Fresh = QStringLiteral("fresh@nuvrel.dev");
const QString FreshPassword = QStringLiteral("fresh-password");
const QString Other = QStringLiteral("other@nuvrel.dev");
const QString OtherPassword = QStringLiteral("other-password");
const QString OrderListPath = QStringLiteral("/v1/public/order/list");
// The claim's own time limit here: a slow front outlasts it.
constexpr int ClaimTimeLimitMs = 400;

using Code = Failure::Code;

QVariant told(const Failure& failure)
{
    return QVariant::fromValue(failure);
}

QVariant said(const char* words)
{
    return told(Failure::fromPanel(QString::fromUtf8(words)));
}

} // namespace

class TestFreePlanClaim : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;
    std::unique_ptr<SubscribeHandler> m_handler;
    std::unique_ptr<QTemporaryDir> m_records;
    qint64 m_now = 0;

    AuthHandler* auth() { return AuthHandler::getInstance(); }
    UnsettledChanges* records() { return UnsettledChanges::instance(); }

    // Claims once: the result, and the one claim signal it emitted with its
    // argument.
    struct Outcome
    {
        bool granted = false;
        QString signal;
        QVariant argument;
    };

    Outcome claim()
    {
        SignalRecorder recorder(m_handler.get());
        QSignalSpy unavailable(m_handler.get(), &SubscribeHandler::freeSubscriptionClaimUnavailable);
        QSignalSpy failed(m_handler.get(), &SubscribeHandler::freeSubscriptionClaimFailed);
        Outcome outcome;
        const QStringList told = {"freeSubscriptionClaimed", "freeSubscriptionClaimUnavailable",
                                  "freeSubscriptionClaimFailed"};
        if (m_handler->claimFreeSubscription())
            (void)QTest::qWaitFor([&] { return !recorder.only(told).isEmpty(); }, scaledMs(10000));
        const QStringList claims = recorder.only(told);
        outcome.granted = claims == QStringList{"freeSubscriptionClaimed"};
        outcome.signal = claims.join(',');
        if (!unavailable.isEmpty())
            outcome.argument = unavailable.at(0).at(0);
        if (!failed.isEmpty())
            outcome.argument = failed.at(0).at(0);
        return outcome;
    }

    // The time from which the panel can no longer act on the claims kept:
    // reads start then, and the handler is told to read by itself.
    void passTheTimeLimit()
    {
        m_now += 10 * ClaimTimeLimitMs;
        records()->reconsider();
    }

    // Waits for the next claim signal after `action`.
    Outcome toldAfter(const std::function<void()>& action)
    {
        SignalRecorder recorder(m_handler.get());
        QSignalSpy failed(m_handler.get(), &SubscribeHandler::freeSubscriptionClaimFailed);
        const QStringList told = {"freeSubscriptionClaimed", "freeSubscriptionClaimUnavailable",
                                  "freeSubscriptionClaimFailed"};
        action();
        Outcome outcome;
        if (!QTest::qWaitFor([&] { return !recorder.only(told).isEmpty(); }, scaledMs(10000)))
            return outcome;
        outcome.signal = recorder.only(told).join(',');
        outcome.granted = outcome.signal == QStringLiteral("freeSubscriptionClaimed");
        if (!failed.isEmpty())
            outcome.argument = failed.at(0).at(0);
        return outcome;
    }

    int plansOf(const QString& email) { return int(m_panel->account(email)->subscriptions.size()); }

    // An order of the store's first plan (from the balance, or renewing a
    // subscription, when asked), and its payment.
    QString placeOrder(int paymentId, int renewalOf = 0)
    {
        QString error;
        const QJsonObject amounts = m_panel->store().price(1, 1, paymentId, QString(), &error);
        return m_panel->store().addOrder(Fresh, 1, 1, paymentId, QString(), renewalOf, amounts).orderNo;
    }
    void payForPlan(const QString& orderNo) { m_panel->setOrderStatus(orderNo, DevStore::Paid); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(DatabaseHandler::getInstance()->initializeDatabase()); }

    void init()
    {
        m_records = std::make_unique<QTemporaryDir>();
        records()->setFolder(m_records->path());
        m_now = QDateTime::currentMSecsSinceEpoch();
        records()->setClock([this] { return m_now; });
        m_panel = std::make_unique<DevPanel>();
        QVERIFY(m_panel->listenForEnvironment());
        m_panel->addAccount(Fresh, FreshPassword);
        m_panel->addAccount(Other, OtherPassword);
        m_handler = std::make_unique<SubscribeHandler>();
        m_handler->setChangeTimeout(ClaimTimeLimitMs);
        QVERIFY(SignInKit::signsIn(*auth(), Fresh, FreshPassword));
        m_panel->clearRequests();
    }

    void cleanup()
    {
        auth()->logout();
        m_handler.reset();
        m_panel.reset();
        records()->setClock({});
        m_records.reset();
    }

    void grantLoadsTheNewPlan()
    {
        SignalRecorder recorder(m_handler.get());
        const Outcome outcome = claim();
        QVERIFY(outcome.granted);
        QCOMPARE(outcome.signal, QStringLiteral("freeSubscriptionClaimed"));
        // The load starts after the grant is told.
        QCOMPARE(recorder.only({"freeSubscriptionClaimed", "isLoadingChanged"}).mid(0, 2),
                 (QStringList{"freeSubscriptionClaimed", "isLoadingChanged"}));
        QVERIFY(m_handler->isLoading());

        const auto claims = m_panel->requestsTo(ClaimFreePath);
        QCOMPARE(claims.size(), 1);
        QCOMPARE(claims.at(0).method, QByteArray("POST"));
        QCOMPARE(QString::fromUtf8(claims.at(0).header("Authorization")), auth()->authToken());
        QVERIFY(claims.at(0).body.isEmpty());

        QVERIFY(waitForLoadEnd(*m_handler));
        QCOMPARE(m_handler->subscriptionCount(), 1);
        QCOMPARE(m_handler->getSubscription(0).value("name").toString(), QStringLiteral("Free"));
        QCOMPARE(m_handler->getSubscription(0).value("node_count").toInt(), 3);

        // The stand-in's waiting time, as a number.
        const Outcome again = claim();
        QVERIFY(!again.granted);
        QCOMPARE(again.signal, QStringLiteral("freeSubscriptionClaimUnavailable"));
        QVERIFY(again.argument.toLongLong() > DevPanel::FreePlanSeconds - 60);
        QVERIFY(again.argument.toLongLong() <= DevPanel::FreePlanSeconds);
    }

    void activePlanRefusesWithTheMessage()
    {
        auth()->logout();
        QVERIFY(SignInKit::signsIn(*auth(), Demo, DemoPassword));
        const Outcome outcome = claim();
        QVERIFY(!outcome.granted);
        QCOMPARE(outcome.signal, QStringLiteral("freeSubscriptionClaimFailed"));
        QCOMPARE(failureOf(outcome.argument),
                 Failure::fromPanel("The free plan is not available while a plan is active"));
        QVERIFY(!m_handler->isLoading());
    }

    void replies_data()
    {
        QTest::addColumn<DevResponse>("reply");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QVariant>("argument");

        const QString unavailable = "freeSubscriptionClaimUnavailable";
        const QString failed = "freeSubscriptionClaimFailed";
        const auto refused = [](const QJsonValue& remaining) {
            QJsonObject data{{"success", false}};
            if (!remaining.isUndefined())
                data.insert("remaining_time", remaining);
            return DevResponse::success(data);
        };

        QTest::newRow("refused, no waiting time") << refused(0) << unavailable << QVariant(qlonglong(0));
        QTest::newRow("refused, time missing") << refused(QJsonValue::Undefined) << unavailable << QVariant(qlonglong(0));
        QTest::newRow("refused, time as a string") << refused("300") << unavailable << QVariant(qlonglong(300));
        QTest::newRow("'success' not a Boolean")
            << DevResponse::success(QJsonObject{{"success", "true"}}) << unavailable << QVariant(qlonglong(0));
        QTest::newRow("error with a waiting time")
            << DevResponse::envelope("Already claimed today", QJsonObject{{"remaining_time", 86400}})
            << unavailable << QVariant(qlonglong(86400));
        QTest::newRow("seconds named in the message")
            << DevResponse::envelope("Please wait 120 seconds") << unavailable << QVariant(qlonglong(120));
        QTest::newRow("one SECOND, any case")
            << DevResponse::envelope("wait 1 SECOND") << unavailable << QVariant(qlonglong(1));
        QTest::newRow("message wins over an unreadable time")
            << DevResponse::envelope("Please try again in 3600 seconds", QJsonObject{{"remaining_time", "soon"}})
            << unavailable << QVariant(qlonglong(3600));
        QTest::newRow("first number only")
            << DevResponse::envelope("Retry in 30 seconds, not 60 seconds") << unavailable
            << QVariant(qlonglong(30));
        QTest::newRow("zero seconds is no waiting time")
            << DevResponse::envelope("0 seconds left") << failed << said("0 seconds left");
        QTest::newRow("no blank before 'seconds'")
            << DevResponse::envelope("3600seconds") << failed << said("3600seconds");
        QTest::newRow("'secs' is not 'seconds'")
            << DevResponse::envelope("3600 secs") << failed << said("3600 secs");
        QTest::newRow("number beyond 64 bits")
            << DevResponse::envelope("wait 99999999999999999999 seconds") << failed
            << said("wait 99999999999999999999 seconds");
        QTest::newRow("plain message") << DevResponse::envelope("Claim closed") << failed << said("Claim closed");
        // Answers that tell nothing leave the claim unknown until a read of
        // the plans, once the panel can no longer act on it, finds none new.
        const QVariant notClaimed = told(Failure(Code::OutcomeUnknown));
        QTest::newRow("empty message") << DevResponse::envelope("") << failed << notClaimed;
        QTest::newRow("no envelope") << DevResponse::json(QJsonObject{}) << failed << notClaimed;
        QTest::newRow("HTTP 401") << DevResponse::envelope("Invalid access token", {}, 401) << failed
                                  << told(Failure(Code::AuthExpired));
        // Not the panel's envelope: a front's answer, which tells nothing.
        QTest::newRow("HTTP 403") << DevResponse::text("forbidden", 403) << failed << notClaimed;
        QTest::newRow("HTTP 500") << DevResponse::text("oops", 500) << failed << notClaimed;
        QTest::newRow("HTTP 500 in the panel's words")
            << DevResponse::envelope("database error", {}, 500) << failed << said("database error");
    }

    void replies()
    {
        QFETCH(DevResponse, reply);
        QFETCH(QString, signal);
        QFETCH(QVariant, argument);
        m_panel->injectFault(ClaimFreePath, reply);

        const Outcome outcome = claim();
        QVERIFY(!outcome.granted);
        QCOMPARE(outcome.signal, signal);
        if (argument.metaType() == QMetaType::fromType<Failure>())
            QCOMPARE(failureOf(outcome.argument), failureOf(argument));
        else
            QCOMPARE(outcome.argument.toLongLong(), argument.toLongLong());
        // Only a token the panel refused is renewed and the claim asked
        // once more; no load starts.
        const bool refused = failureOf(argument) == Failure(Code::AuthExpired);
        QCOMPARE(m_panel->requestsTo(ClaimFreePath).size(), refused ? 2 : 1);
        QCOMPARE(m_panel->requestsTo(LoginPath).size(), refused ? 1 : 0);
        if (failureOf(argument) == Failure(Code::OutcomeUnknown)) {
            QCOMPARE(m_handler->freeClaim().value("state").toString(), QStringLiteral("held"));
            const Outcome settled = toldAfter([this] { passTheTimeLimit(); });
            QCOMPARE(failureOf(settled.argument), Failure(Code::FreePlanNotClaimed));
            QVERIFY(m_handler->freeClaim().isEmpty());
            QCOMPARE(m_panel->requestsTo(ClaimFreePath).size(), 1);
        }
        QVERIFY(!m_handler->isLoading());
    }

    // A claim whose answer is lost after the panel granted it is settled by
    // reading the plans for one that was not there before; while that read
    // fails too, the claim is not known, and claiming again only reads again.
    void lostAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("readWorks");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<Failure>("told");
        const QString claimed = QStringLiteral("freeSubscriptionClaimed");
        const QString failed = QStringLiteral("freeSubscriptionClaimFailed");
        const Failure mayBe(Code::OutcomeUnknown);
        QTest::newRow("read") << "read" << true << claimed << Failure();
        QTest::newRow("refused") << "refused" << true << failed << Failure::fromPanel("Claim closed");
        QTest::newRow("not sent") << "not sent" << true << failed << Failure(Code::Unreachable);
        for (const char* lost :
             {"dropped after acting", "cut 2xx", "gateway 502", "gateway 504", "front 401 page", "front 403 JSON",
              "front 401 coded JSON", "front 403 coded JSON"}) {
            QTest::addRow("%s, read works", lost) << lost << true << claimed << Failure();
            QTest::addRow("%s, read fails", lost) << lost << false << failed << mayBe;
        }
    }

    void lostAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, readWorks);
        QFETCH(QString, signal);
        QFETCH(Failure, told);
        DevResponse cut;
        cut.cutAt = 10;
        if (answer == "refused")
            m_panel->injectFault(ClaimFreePath, DevResponse::envelope("Claim closed"));
        else if (answer == "dropped after acting")
            m_panel->dropAfterActing(ClaimFreePath);
        else if (answer == "cut 2xx")
            m_panel->loseAnswerAfterActing(ClaimFreePath, cut);
        else if (answer.startsWith("gateway"))
            m_panel->loseAnswerAfterActing(
                ClaimFreePath, DevResponse::text("<html>gateway</html>", answer.endsWith("502") ? 502 : 504, "text/html"));
        else if (answer.startsWith("front"))
            m_panel->loseAnswerAfterActing(ClaimFreePath,
                                           answer.endsWith("JSON")
                                               ? DevResponse::frontJson(answer.section(u' ', 1, 1).toInt(),
                                                                        answer.contains("coded"))
                                               : DevResponse::frontPage(401));
        // The plans are read before the claim goes out; later reads fail.
        int reads = 0;
        if (!readWorks)
            m_panel->reshapeAnswers(ListPath, [&reads](const DevResponse& answer) {
                return ++reads == 1 ? answer : DevResponse::text("<html>bad gateway</html>", 502, "text/html");
            });
        if (answer == "not sent")
            m_panel.reset();

        const Outcome outcome = claim();
        QCOMPARE(outcome.signal, signal);
        QCOMPARE(outcome.granted, signal == "freeSubscriptionClaimed");
        if (told.isFailure())
            QCOMPARE(failureOf(outcome.argument), told);
        if (!m_panel)
            return;
        const bool acted = answer != "refused";
        QCOMPARE(m_panel->account(Fresh)->subscriptions.size(), acted ? 1 : 0);
        QCOMPARE(m_panel->requestsTo(ClaimFreePath).size(), 1);
        if (outcome.granted || readWorks)
            return;
        // Pressing "Claim" again looks for the plan; it never claims twice.
        m_panel->clearFaults();
        const Outcome again = claim();
        QCOMPARE(again.signal, QStringLiteral("freeSubscriptionClaimed"));
        QCOMPARE(m_panel->requestsTo(ClaimFreePath).size(), 1);
        QCOMPARE(m_panel->account(Fresh)->subscriptions.size(), 1);
    }

    // A claim of unknown outcome across what may happen meanwhile (nothing,
    // a sign-out and in, another account, a quit and start) and how the
    // panel then answers: it holds the claim at most once, and the window
    // claims again only once a read that began after the claim's time limit
    // shows none. A plan that an order paid since the claim accounts for
    // (bought in the store, redeemed, an order placed before and paid
    // since) is not the claimed one: when that is all that is new, the
    // claim ends as not made once the panel can no longer act on it; the
    // claimed plan is found beside it.
    void unsettledClaims_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("made");
        QTest::addColumn<bool>("settles");
        for (const char* between : {"nothing", "sign-out and in", "another account", "quit and start"}) {
            QTest::addRow("%s, acts after the limit", between) << between << "acts after the limit" << "" << true << true;
            QTest::addRow("%s, re-read lags once", between) << between << "re-read lags once" << "" << true << true;
            QTest::addRow("%s, expired and live plans before", between)
                << between << "expired and live plans before" << "" << false << true;
            QTest::addRow("%s, re-read fails", between) << between << "re-read fails" << "" << true << true;
        }
        // Sessions begun with the saved password alone (no token stored)
        // keep the claim, and the next such start reads it.
        QTest::addRow("token-less starts, acts after the limit")
            << "token-less starts" << "acts after the limit" << "" << true << true;
        for (const char* between : {"nothing", "sign-out and in", "quit and start"}) {
            for (const char* meanwhile : {"a plan bought", "a plan redeemed"}) {
                QTest::addRow("%s, dropped before acting, %s meanwhile", between, meanwhile)
                    << between << "dropped before acting" << meanwhile << false << true;
            }
        }
        QTest::addRow("nothing, dropped before acting, an order placed before paid meanwhile")
            << "nothing" << "dropped before acting" << "an order placed before paid" << false << true;
        for (const char* meanwhile : {"a plan bought", "a plan redeemed", "the expired plan renewed"}) {
            QTest::addRow("nothing, acts after the limit, %s meanwhile", meanwhile)
                << "nothing" << "acts after the limit" << meanwhile << true << true;
        }
        // A redemption the panel marks finished is paid; an order that names
        // no plan (a deposit to the balance) brought no subscription; an
        // order of the free plan's own id paid before the claim is no order
        // paid since; and a read whose orders cannot be had tells nothing.
        QTest::addRow("nothing, dropped before acting, a redemption finished meanwhile")
            << "nothing" << "dropped before acting" << "a redemption finished" << false << true;
        for (const char* meanwhile : {"a redemption finished", "a deposit paid", "an earlier order of the free plan"}) {
            QTest::addRow("nothing, acts after the limit, %s meanwhile", meanwhile)
                << "nothing" << "acts after the limit" << meanwhile << true << true;
        }
        QTest::addRow("nothing, dropped before acting, a plan bought meanwhile, the orders unreadable")
            << "nothing" << "dropped before acting" << "a plan bought, the orders unreadable" << false << false;
        // Some panels name an order's plan in its subscription alone.
        QTest::addRow("nothing, dropped before acting, a plan bought meanwhile, its order's plan nested")
            << "nothing" << "dropped before acting" << "a plan bought, its order's plan nested" << false << true;
    }

    void unsettledClaims()
    {
        QFETCH(QString, between);
        QFETCH(QString, panel);
        QFETCH(QString, meanwhile);
        QFETCH(bool, made);
        QFETCH(bool, settles);
        constexpr int Card = 3;
        constexpr int Balance = 6;
        const bool renews = meanwhile == "the expired plan renewed";
        const int plansBefore = panel == "expired and live plans before" ? 2 : renews ? 1 : 0;
        // Orders listed beside the store's: a deposit (no plan) or one of
        // the free plan's id (the stand-in's first claim grants plan 911).
        const bool deposit = meanwhile == "a deposit paid";
        const bool earlierFreePlan = meanwhile == "an earlier order of the free plan";
        // A plan added by an order paid meanwhile.
        const int bought = meanwhile.isEmpty() || renews || deposit || earlierFreePlan ? 0 : 1;
        QJsonArray listedOrders;
        int orderReads = 0;
        if (earlierFreePlan)
            listedOrders.append(QJsonObject{{"order_no", "EARLIER911"}, {"type", 1}, {"status", 2},
                                            {"subscribe_id", 911}, {"quantity", 1}, {"amount", 0}});
        if (deposit || earlierFreePlan) {
            m_panel->reshapeAnswers(OrderListPath, [&listedOrders](const DevResponse& answer) {
                QJsonObject envelope = QJsonDocument::fromJson(answer.body).object();
                QJsonObject data = envelope.value("data").toObject();
                QJsonArray list = data.value("list").toArray();
                for (const QJsonValue& order : std::as_const(listedOrders))
                    list.prepend(order);
                data.insert("list", list);
                envelope.insert("data", data);
                return DevResponse::json(envelope);
            });
        } else if (meanwhile.endsWith("its order's plan nested")) {
            m_panel->reshapeAnswers(OrderListPath, [](const DevResponse& answer) {
                QJsonObject envelope = QJsonDocument::fromJson(answer.body).object();
                QJsonObject data = envelope.value("data").toObject();
                QJsonArray list;
                for (const QJsonValue& value : data.value("list").toArray()) {
                    QJsonObject order = value.toObject();
                    order.insert("subscribe", QJsonObject{{"id", order.take("subscribe_id")}});
                    list.append(order);
                }
                data.insert("list", list);
                envelope.insert("data", data);
                return DevResponse::json(envelope);
            });
        } else if (meanwhile.endsWith("the orders unreadable")) {
            // The note reads them; every later read of them fails.
            m_panel->reshapeAnswers(OrderListPath, [&orderReads](const DevResponse& answer) {
                return ++orderReads == 1 ? answer : DevResponse::text("<html>bad gateway</html>", 502, "text/html");
            });
        }
        const bool lags = panel == "re-read lags once";
        const bool tokenless = between == "token-less starts";
        if (tokenless)
            QVERIFY(SignInKit::startsWithSavedPassword(*auth(), Fresh, FreshPassword));
        const QString placedBefore = meanwhile == "an order placed before paid" ? placeOrder(Card) : QString();
        int reads = 0;
        if (plansBefore) {
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            m_panel->account(Fresh)->subscriptions = QJsonArray{
                DevPanel::subscriptionRecord(301, "Old", "old-token", now - 86400),
                DevPanel::subscriptionRecord(302, "Live", "live-token", now + 86400)};
            if (renews)
                m_panel->account(Fresh)->subscriptions.removeLast();
        }
        if ((plansBefore && !renews) || panel == "dropped before acting") {
            // Its connection drops before the panel takes it.
            DevResponse drop;
            drop.dropConnection = true;
            m_panel->injectFault(ClaimFreePath, drop, 1);
        } else if (panel == "acts after the limit") {
            m_panel->actLater(ClaimFreePath, 1);
        } else {
            m_panel->dropAfterActing(ClaimFreePath, 1);
        }
        if (panel == "re-read lags once") {
            // The note before the claim reads the list once: the next read lags.
            m_panel->reshapeAnswers(ListPath, [&reads](const DevResponse& answer) {
                if (++reads != 2)
                    return answer;
                QJsonObject envelope = QJsonDocument::fromJson(answer.body).object();
                QJsonObject data = envelope.value("data").toObject();
                QJsonArray list = data.value("list").toArray();
                if (!list.isEmpty())
                    list.removeLast();
                data.insert("list", list);
                envelope.insert("data", data);
                return DevResponse::json(envelope);
            });
        }
        if (panel == "re-read fails") {
            // The note is read; every later read fails until cleared.
            m_panel->reshapeAnswers(ListPath, [&reads](const DevResponse& answer) {
                return ++reads == 1 ? answer : DevResponse::text("<html>bad gateway</html>", 502, "text/html");
            });
        }

        const Outcome first = claim();
        QCOMPARE(failureOf(first.argument), Failure(Code::OutcomeUnknown));
        QCOMPARE(m_handler->freeClaim().value("state").toString(), QStringLiteral("held"));
        // Claim pressed again only reads; before the claim's time limit has
        // passed, only finding it settles it.
        if (!lags)
            QCOMPARE(failureOf(claim().argument), Failure(Code::OutcomeUnknown));
        if (panel == "acts after the limit")
            QCOMPARE(m_panel->actOnWaitingRequests(), 1);
        if (!placedBefore.isEmpty()) {
            payForPlan(placedBefore);
        } else if (deposit) {
            listedOrders.append(QJsonObject{{"order_no", "DEPOSIT1"}, {"type", 4}, {"status", 2}, {"subscribe_id", 0},
                                            {"quantity", 1}, {"amount", 5000}});
        } else if (meanwhile == "a redemption finished") {
            m_panel->setOrderStatus(placeOrder(Balance), DevStore::Finished);
        } else if (!meanwhile.isEmpty() && !earlierFreePlan) {
            payForPlan(placeOrder(meanwhile == "a plan redeemed" ? Balance : Card, renews ? 301 : 0));
        }
        QCOMPARE(plansOf(Fresh), plansBefore + bought + (made ? 1 : 0));

        if (between == "sign-out and in" || between == "quit and start" || tokenless) {
            auth()->logout();
            QVERIFY(m_handler->freeClaim().isEmpty());
            if (between != "sign-out and in") {
                m_handler = std::make_unique<SubscribeHandler>();
                m_handler->setChangeTimeout(ClaimTimeLimitMs);
                records()->setFolder(m_records->path());
            }
            // The sign-in reads it before Claim is offered: found, or still
            // too early to tell it was not made.
            const Outcome read = toldAfter([this, tokenless] {
                QVERIFY(tokenless ? SignInKit::startsWithSavedPassword(*auth(), Fresh, FreshPassword)
                                  : SignInKit::signsIn(*auth(), Fresh, FreshPassword));
            });
            const bool found = lags || (panel == "acts after the limit" && made);
            QCOMPARE(read.granted, found);
            if (!found)
                QCOMPARE(failureOf(read.argument), Failure(Code::OutcomeUnknown));
        } else if (between == "another account") {
            auth()->logout();
            QVERIFY(SignInKit::signsIn(*auth(), Other, OtherPassword));
            QVERIFY(m_handler->freeClaim().isEmpty());
            QVERIFY(records()->changes().empty());
            auth()->logout();
            const Outcome read = toldAfter([this] { QVERIFY(SignInKit::signsIn(*auth(), Fresh, FreshPassword)); });
            QVERIFY(!read.signal.isEmpty());
        }
        if (panel == "re-read fails")
            m_panel->clearFaults();

        // Once the panel can no longer act on it, a read settles it, unless
        // the read tells nothing (its orders cannot be had).
        if (!m_handler->freeClaim().isEmpty()) {
            const Outcome settled = toldAfter([this] { passTheTimeLimit(); });
            if (made)
                QVERIFY(settled.granted);
            else
                QCOMPARE(failureOf(settled.argument),
                         Failure(settles ? Code::FreePlanNotClaimed : Code::OutcomeUnknown));
        }
        if (!settles) {
            // Claim pressed again still only reads, and tells it unknown.
            const Outcome again = claim();
            QVERIFY(!again.granted);
            QCOMPARE(failureOf(again.argument), Failure(Code::OutcomeUnknown));
            QCOMPARE(m_handler->freeClaim().value("state").toString(), QStringLiteral("held"));
            QCOMPARE(m_panel->requestsTo(ClaimFreePath).size(), 1);
            QCOMPARE(plansOf(Fresh), plansBefore + bought);
            return;
        }
        QVERIFY(m_handler->freeClaim().isEmpty());
        QCOMPARE(m_panel->requestsTo(ClaimFreePath).size(), 1);
        QCOMPARE(plansOf(Fresh), plansBefore + bought + (made ? 1 : 0));
        if (made)
            return;
        // Claim is offered again and goes out: the panel's own word answers.
        const Outcome again = claim();
        QCOMPARE(failureOf(again.argument), Failure::fromPanel("The free plan is not available while a plan is active"));
        QCOMPARE(m_panel->requestsTo(ClaimFreePath).size(), 2);
        QCOMPARE(plansOf(Fresh), plansBefore + bought);
    }

    // Signed out, or in a session that names no account (nowhere to keep
    // the claim's record): no claim goes out, and the page is told why.
    void whereNothingCanBeKeptNothingIsSent_data()
    {
        QTest::addColumn<bool>("withoutAccount");
        QTest::newRow("signed out") << false;
        QTest::newRow("a session without an account") << true;
    }

    void whereNothingCanBeKeptNothingIsSent()
    {
        QFETCH(bool, withoutAccount);
        if (withoutAccount)
            QVERIFY(SignInKit::startsWithoutAccount(*auth()));
        else
            auth()->logout();
        m_panel->clearRequests();
        const Outcome outcome = claim();
        QVERIFY(!outcome.granted);
        QCOMPARE(outcome.signal, QStringLiteral("freeSubscriptionClaimFailed"));
        QCOMPARE(failureOf(outcome.argument),
                 Failure(withoutAccount ? Code::SessionWithoutAccount : Code::AuthRequired));
        if (withoutAccount)
            QVERIFY(m_panel->requestsTo(ClaimFreePath).isEmpty());
        else
            QVERIFY(m_panel->requests().isEmpty());
    }
};

NUVREL_TEST_MAIN(TestFreePlanClaim)
#include "tst_freePlanClaim.moc"
