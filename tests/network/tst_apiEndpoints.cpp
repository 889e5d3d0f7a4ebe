/*
 * Compares each endpoint constant with a path written out by hand, and the base URL with the panel
 * setting. The table in all() feeds the test that joins base and path; another test compares the
 * constants' addresses with those that a second translation unit reports.
 */
#include "apiEndpoints.h"
#include "apiEndpointsOtherUnit.h"
#include "testMain.h"

#include <QSet>

// The panel URLs, built from the panel base URL before main runs.
class TestApiEndpoints : public QObject
{
    Q_OBJECT

    struct Endpoint
    {
        // Refers to the constant itself, which lives as long as the program, so the list can be
        // returned by value.
        const QString& url;
        const char* path;
    };

    // A new endpoint needs a row here and a higher count in everyEndpointIsBasePlusPath(); a
    // constant without a row goes unchecked.
    static QList<Endpoint> all()
    {
        using namespace ApiEndpoints;
        return {
            {Auth::Login, "/v1/auth/login"},
            {Auth::Register, "/v1/auth/register"},
            {Auth::ResetPassword, "/v1/auth/reset"},
            {Auth::Check, "/v1/auth/check"},
            {Auth::Config, "/v1/auth/config"},
            {Common::SiteConfig, "/v1/common/site/config"},
            {Common::SendCode, "/v1/common/send_code"},
            {Common::CheckCode, "/v1/common/check_verification_code"},
            {Common::Heartbeat, "/v1/common/heartbeat"},
            {User::Info, "/v1/public/user/info"},
            {User::Subscribe, "/v1/public/user/subscribe"},
            {Portal::Subscribe, "/v1/public/portal/subscribe"},
            {Portal::PaymentMethod, "/v1/public/portal/payment-method"},
            {Portal::Purchase, "/v1/public/portal/purchase"},
            {Portal::PrePurchase, "/v1/public/portal/pre"},
            {Portal::OrderCheckout, "/v1/public/portal/order/checkout"},
            {Portal::OrderStatus, "/v1/public/portal/order/status"},
            {Order::Pre, "/v1/public/order/pre"},
            {Order::Purchase, "/v1/public/order/purchase"},
            {Order::Renewal, "/v1/public/order/renewal"},
            {Order::List, "/v1/public/order/list"},
            {Order::Detail, "/v1/public/order/detail"},
            {Order::Close, "/v1/public/order/close"},
            {Subscribe::List, "/v1/public/subscribe/list"},
            {Subscribe::NodeList, "/v1/public/subscribe/node/list"},
            {Subscribe::ClaimFree, "/v1/public/subscribe/claim_free"},
            {Subscribe::Config, "/api/subscribe"},
            {Announcement::List, "/v1/public/announcement/list"},
            {Ticket::Create, "/v1/public/ticket/"},
            {Ticket::Update, "/v1/public/ticket/"},
            {Ticket::List, "/v1/public/ticket/list"},
            {Ticket::Detail, "/v1/public/ticket/detail"},
            {Ticket::Follow, "/v1/public/ticket/follow"},
        };
    }

private Q_SLOTS:
    void baseUrlIsThePanelSetting()
    {
        // isolate.sh set the override before the program started.
        QVERIFY(ApiEndpoints::BaseURL.startsWith(QLatin1String("http://127.0.0.1:")));
        // The constant was filled before main and the function is asked now, so this also shows
        // that the setting has not changed since.
        QCOMPARE(ApiEndpoints::BaseURL, App::panelBaseUrl());
        // The paths begin with a slash, so a base that ended in one would double it.
        QVERIFY(!ApiEndpoints::BaseURL.endsWith(QLatin1Char('/')));
    }

    void everyEndpointIsBasePlusPath()
    {
        const QList<Endpoint> endpoints = all();
        QCOMPARE(endpoints.size(), 33);
        QSet<QString> distinct;
        for (const Endpoint& endpoint : endpoints) {
            QCOMPARE(endpoint.url, ApiEndpoints::BaseURL + QLatin1String(endpoint.path));
            QVERIFY(!endpoint.url.section(QLatin1String("://"), 1).contains(QLatin1String("//")));
            distinct.insert(endpoint.url);
        }
        QCOMPARE(distinct.size(), 32); // ticket create and update share a URL
        QCOMPARE(ApiEndpoints::Ticket::Create, ApiEndpoints::Ticket::Update);
        // The closing slash belongs to this path and must not be trimmed as a leftover.
        QVERIFY(ApiEndpoints::Ticket::Create.endsWith(QLatin1Char('/')));
    }

    void oneDefinitionAcrossUnits()
    {
        const QList<const QString*> other = endpointsSeenByOtherUnit();
        // Compares addresses, not texts: if each unit had its own copy of the constants, the texts
        // would match and the pointers would not.
        QCOMPARE(other, (QList<const QString*>{&ApiEndpoints::BaseURL, &ApiEndpoints::Auth::Login,
                                               &ApiEndpoints::Subscribe::Config, &ApiEndpoints::Ticket::Follow}));
        // Index 2 is Subscribe::Config, the one path in the table that does not start with /v1.
        QCOMPARE(*other[2], ApiEndpoints::BaseURL + QLatin1String("/api/subscribe"));
    }
};

NUVREL_TEST_MAIN(TestApiEndpoints)
#include "tst_apiEndpoints.moc"
