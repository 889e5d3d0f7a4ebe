// Payment methods as the window shows them: the row maps, the icon address
// built from each form the panel uses, the names by display language, and
// the public site that the version document names.
#include "network/networkHandler.h"
#include "storeTestKit.h"
#include "testMain.h"
#include "testUtils.h"

#include <memory>
#include <optional>

using namespace StoreTest;

namespace {

// The panel's host in these tests, and the asset host beside it.
const QString ApiHost = QStringLiteral("127.0.0.1");
// Must stay "admin." in front of ApiHost: the rows below expect it for paths under assets/ and for
// paths that begin with the site's label.
const QString AssetBase = QStringLiteral("https://admin.127.0.0.1");

// Call this before the store is built. sync() writes both values out at once, so the settings are
// complete when the store next looks at them.
void setDisplayLanguage(const QString& language)
{
    QSettings settings = appSettings();
    settings.setValue(QStringLiteral("Language/language"), language);
    settings.setValue(QStringLiteral("Language/languagePreferenceSaved"), true);
    settings.sync();
}

} // namespace

class TestStorePayment : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;
    // Null from init() until a test builds it, because the list a test serves has to be on the
    // panel before the store loads.
    std::unique_ptr<StoreHandler> m_store;

    // Usable only between init() and cleanup(); outside them the pointer is null.
    DevPanel& panel() { return *m_panel; }

    // Serves the methods and loads them into a fresh store.
    void loadMethods(const QJsonArray& methods)
    {
        // The panel must hold the new list before loadStoreData() asks for it, and the fresh store
        // keeps no rows from an earlier load.
        panel().store().paymentMethodList = methods;
        m_store = std::make_unique<StoreHandler>();
        QVERIFY(loadStoreData(*m_store));
    }

private Q_SLOTS:
    // Qt Test runs this before every data row as well as before every plain test, so each case
    // starts with a new panel and a new sign-in.
    void init()
    {
        QVERIFY(startPanel(m_panel));
        QVERIFY(signIn());
    }

    void cleanup()
    {
        // Reverse order of use: the store goes first, then the session, and the panel that served
        // them both goes last.
        m_store.reset();
        signOut();
        m_panel.reset();
    }

    void rowMapsAsReceived()
    {
        QJsonObject card = paymentMethod(3, QStringLiteral(R"({"en-US":"Card"})"), QStringLiteral("Stripe"),
                                         QStringLiteral("  https://cdn.example.com/card.png "));
        // fee_mode and description are sent only to show that they do not reach the row map.
        card.insert(QStringLiteral("fee_percent"), 2.5);
        card.insert(QStringLiteral("fee_amount"), 30);
        card.insert(QStringLiteral("fee_mode"), 1);
        card.insert(QStringLiteral("description"), QStringLiteral("not published"));
        loadMethods(QJsonArray{card, paymentMethod(4, QStringLiteral("Cash"), QStringLiteral("cash"))});

        const QVariantMap row = m_store->getPaymentMethod(0);
        // A QVariantMap gives its keys sorted, hence the alphabetical list. Comparing the whole
        // list makes the test fail on a missing key and on an extra one.
        QCOMPARE(row.keys(),
                 QStringList({QStringLiteral("fee_amount"), QStringLiteral("fee_percent"),
                              QStringLiteral("icon"), QStringLiteral("icon_url"), QStringLiteral("id"),
                              QStringLiteral("name"), QStringLiteral("platform")}));
        QCOMPARE(row.value(QStringLiteral("id")).toInt(), 3);
        QCOMPARE(row.value(QStringLiteral("name")).toString(), QStringLiteral(R"({"en-US":"Card"})"));
        QCOMPARE(row.value(QStringLiteral("platform")).toString(), QStringLiteral("Stripe"));
        // The raw icon keeps the spaces it came with; only the completed icon_url is trimmed.
        QCOMPARE(row.value(QStringLiteral("icon")).toString(),
                 QStringLiteral("  https://cdn.example.com/card.png "));
        QCOMPARE(row.value(QStringLiteral("icon_url")).toString(),
                 QStringLiteral("https://cdn.example.com/card.png"));
        // Fees pass in cents, as the panel sent them.
        QCOMPARE(row.value(QStringLiteral("fee_percent")).toDouble(), 2.5);
        // 30 stays 30.0: a division by 100 on the way would show here as 0.3.
        QCOMPARE(row.value(QStringLiteral("fee_amount")).toDouble(), 30.0);

        QCOMPARE(m_store->getPaymentMethod(1).value(QStringLiteral("id")).toInt(), 4);
        // With two rows loaded, -1 and 2 are the nearest indexes outside the list. Both give an
        // empty map.
        QVERIFY(m_store->getPaymentMethod(-1).isEmpty());
        QVERIFY(m_store->getPaymentMethod(2).isEmpty());
    }

    // Each row is an update page, the icon as the panel sends it, and the address expected. Rows
    // using `none` show which forms are completed without a public site and which end up empty.
    void iconAddress_data()
    {
        QTest::addColumn<QString>("updatePage");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("iconUrl");

        const QString site = QStringLiteral("https://www.nuvrel.com/download/");
        const QString none = QStringLiteral("nuvrel.com/download"); // refused by the gate
        QTest::newRow("empty") << site << QString() << QString();
        QTest::newRow("white space only") << site << QStringLiteral(" \t ") << QString();
        // Only the scheme is added. The "a/../" part stays, so the path is not normalized on the
        // way.
        QTest::newRow("protocol-relative, as is") << site << QStringLiteral("//cdn.example.com/a/../b.png")
                                                  << QStringLiteral("https://cdn.example.com/a/../b.png");
        // The host comes back in lower case here, unlike the asset host row below, where the
        // capital letter is kept.
        QTest::newRow("absolute https") << site << QStringLiteral("https://CDN.example.com/x.png")
                                        << QStringLiteral("https://cdn.example.com/x.png");
        QTest::newRow("absolute http, any host") << none << QStringLiteral("http://203.0.113.9:8080/x.png")
                                                 << QStringLiteral("http://203.0.113.9:8080/x.png");
        QTest::newRow("data") << site << QStringLiteral("data:image/png;base64,iVBO")
                              << QStringLiteral("data:image/png;base64,iVBO");
        QTest::newRow("assets folder")
            << none << QStringLiteral("assets/pay.png") << AssetBase + QStringLiteral("/assets/pay.png");
        // The match on "assets/" minds case. "Assets/" counts as an ordinary relative path and
        // lands under the site's /download/ instead of on the asset host.
        QTest::newRow("Assets with a capital falls through")
            << site << QStringLiteral("Assets/pay.png")
            << QStringLiteral("https://www.nuvrel.com/download/Assets/pay.png");
        QTest::newRow("site label, any case")
            << site << QStringLiteral("NUVREL/icons/pay.png") << AssetBase + QStringLiteral("/icons/pay.png");
        QTest::newRow("asset host") << none << QStringLiteral("Admin.127.0.0.1/pay.png")
                                    << QStringLiteral("https://Admin.127.0.0.1/pay.png");
        QTest::newRow("/assets folder")
            << none << QStringLiteral("/assets/pay.png") << AssetBase + QStringLiteral("/assets/pay.png");
        // The path is appended to the public base, not resolved against the host as a browser
        // would do it: /download stays in front of /img/pay.png, with a single slash at the join.
        QTest::newRow("root path on the site")
            << site << QStringLiteral("/img/pay.png")
            << QStringLiteral("https://www.nuvrel.com/download/img/pay.png");
        QTest::newRow("root path without a site") << none << QStringLiteral("/img/pay.png") << QString();
        // A value that already begins with the site's host only gains a scheme, so /download is
        // not put in.
        QTest::newRow("site host") << site << QStringLiteral("www.nuvrel.com/img/pay.png")
                                   << QStringLiteral("https://www.nuvrel.com/img/pay.png");
        QTest::newRow("panel host") << none << ApiHost + QStringLiteral("/img/pay.png")
                                    << QStringLiteral("https://127.0.0.1/img/pay.png");
        QTest::newRow("relative on the site")
            << site << QStringLiteral("img/pay.png")
            << QStringLiteral("https://www.nuvrel.com/download/img/pay.png");
        QTest::newRow("relative without a site") << none << QStringLiteral("img/pay.png") << QString();
        // Without "www" the label is the first part of the host: shop.example.org gives "shop", so
        // shop/x.png becomes /x.png on the asset host.
        QTest::newRow("label of a host without www")
            << QStringLiteral("https://shop.example.org") << QStringLiteral("shop/x.png")
            << AssetBase + QStringLiteral("/x.png");
    }

    void iconAddress()
    {
        QFETCH(QString, updatePage);
        QFETCH(QString, icon);
        QFETCH(QString, iconUrl);
        // Only the page without a scheme is refused. The literal has to equal `none` in the data
        // function, or the expected result flips for those rows.
        QCOMPARE(setUpdatePage(panel(), updatePage), updatePage != QLatin1String("nuvrel.com/download"));
        loadMethods(QJsonArray{paymentMethod(1, QStringLiteral("Pay"), QStringLiteral("x"), icon)});
        QCOMPARE(m_store->getPaymentMethod(0).value(QStringLiteral("icon_url")).toString(), iconUrl);
    }

    // The stand-in's own methods: every icon, completed as the client does,
    // is served where it points.
    void demoIconsLoad()
    {
        // The site is the panel itself, so icons completed against the public site are fetched
        // from the local server.
        QVERIFY(setUpdatePage(panel(), panel().baseUrl() + QStringLiteral("/download")));
        // loadMethods() is not used here because it would replace the panel's own list, which is
        // what this test is about.
        m_store = std::make_unique<StoreHandler>();
        QVERIFY(loadStoreData(*m_store));
        QCOMPARE(m_store->paymentMethodNames().size(), 5);
        for (int i = 0; i < 5; ++i) {
            const QString url = m_store->getPaymentMethod(i).value(QStringLiteral("icon_url")).toString();
            QObject context;
            // The optional tells "no reply yet" from "an empty body", which an empty QByteArray
            // could not do.
            std::optional<QByteArray> png;
            QString failure;
            NetworkHandler::getDirectInstance()->request().url(QUrl(url)).getRawAsync(
                &context, [&png](const QByteArray& body) { png = body; },
                [&png, &failure](const NetworkError& error) {
                    failure = error.message();
                    // An error also fills the optional, so the wait ends at once and the message
                    // is reported instead of a ten-second timeout.
                    png = QByteArray();
                });
            QVERIFY(QTest::qWaitFor([&png] { return png.has_value(); }, 10000));
            QVERIFY2(failure.isEmpty(), qPrintable(url + QStringLiteral(": ") + failure));
            // These are the first four bytes of every PNG file; an error page served with a
            // success status would not pass.
            QVERIFY2(png->startsWith("\x89PNG"), qPrintable(url));
        }
    }

    // The nine names stand in the order of the raw list in namesByLanguage(), so a change to one
    // list needs the same change in the others.
    void namesByLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("names");
        // Each name of an object longer than a name may be is cut on its own.
        const QString longEnglish = QString(199, u'B') + QChar(0x2026);
        // The third name is empty because its zh-CN entry is a number: an entry that is there but
        // is no string does not fall back to English. The second has neither zh-CN nor en-US and
        // shows "Zahlung", whose key sorts first in a QJsonObject.
        QTest::newRow("zh") << QStringLiteral("zh")
                            << QStringList({QStringLiteral("支付宝"), QStringLiteral("Zahlung"), QString(),
                                            QStringLiteral("{}"), QStringLiteral("Card"),
                                            QStringLiteral("[\"a\"]"), QStringLiteral("PayPal"), QString(),
                                            QStringLiteral("银行卡")});
        // The same list as for "zh": both languages take the zh-CN entry.
        QTest::newRow("zh-Hant") << QStringLiteral("zh-Hant")
                                 << QStringList({QStringLiteral("支付宝"), QStringLiteral("Zahlung"),
                                                 QString(), QStringLiteral("{}"), QStringLiteral("Card"),
                                                 QStringLiteral("[\"a\"]"), QStringLiteral("PayPal"),
                                                 QString(), QStringLiteral("银行卡")});
        // The last name has 300 letters and is cut to 199 plus the ellipsis, 200 in all. Its short
        // zh-CN neighbour comes through whole in the rows above.
        QTest::newRow("en") << QStringLiteral("en")
                            << QStringList({QStringLiteral("Alipay"), QStringLiteral("Zahlung"),
                                            QStringLiteral("Five"), QStringLiteral("{}"),
                                            QStringLiteral("Card"), QStringLiteral("[\"a\"]"),
                                            QStringLiteral("PayPal"), QString(), longEnglish});
    }

    void namesByLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, names);
        // Set before the store is built and loaded, so no name in it was picked under the language
        // of the previous row.
        setDisplayLanguage(language);
        const QStringList raw = {
            QStringLiteral(R"({"zh-CN":"支付宝","en-US":"Alipay"})"),
            QStringLiteral(R"({"ja-JP":"ペイ","de-DE":"Zahlung"})"),
            QStringLiteral(R"({"zh-CN":5,"en-US":"Five"})"),
            QStringLiteral("{}"),
            QStringLiteral("Card"),
            QStringLiteral("[\"a\"]"),
            QStringLiteral(R"({"en-US":"PayPal"})"),
            QString(),
            QStringLiteral(R"({"zh-CN":"银行卡","en-US":"%1"})").arg(QString(300, u'B')),
        };
        // Ids count from 1 while the names are compared by position, so the test also shows that
        // the panel's order is kept.
        QJsonArray methods;
        for (qsizetype i = 0; i < raw.size(); ++i)
            methods.append(paymentMethod(int(i) + 1, raw.at(i), QStringLiteral("x")));
        loadMethods(methods);
        QCOMPARE(m_store->paymentMethodNames(), names);
    }

    // The checkout's return address is the public base.
    void publicBase_data()
    {
        QTest::addColumn<QString>("updatePage");
        QTest::addColumn<QString>("returnUrl");
        // The query and the fragment go, and so do both trailing slashes, not just one.
        QTest::newRow("query, fragment, two slashes")
            << QStringLiteral("https://nuvrel.com/download//?ref=app#top")
            << QStringLiteral("https://nuvrel.com/download");
        QTest::newRow("host only") << QStringLiteral("https://nuvrel.com")
                                   << QStringLiteral("https://nuvrel.com");
        QTest::newRow("port and path")
            << QStringLiteral("http://nuvrel.com:8080/a/") << QStringLiteral("http://nuvrel.com:8080/a");
        // An empty returnUrl marks the rows where checkout has to fail before it sends anything.
        QTest::newRow("no scheme") << QStringLiteral("nuvrel.com/download") << QString();
        QTest::newRow("no host") << QStringLiteral("https:///download") << QString();
    }

    void publicBase()
    {
        QFETCH(QString, updatePage);
        QFETCH(QString, returnUrl);
        // The result is not checked, because some rows are pages that are meant to be refused.
        setUpdatePage(panel(), updatePage);
        // A fresh store with nothing loaded: checkout needs only the order number and the public
        // base.
        StoreHandler store;
        // The spy is attached before the call, so a failure told from inside checkoutOrder() is
        // counted too.
        QSignalSpy failed(&store, &StoreHandler::operationFailed);
        store.checkoutOrder(QStringLiteral("NV1"));
        QVERIFY(settles(store));
        const QList<DevRequest> sent = panel().requestsTo(CheckoutPath);
        if (returnUrl.isEmpty()) {
            QVERIFY(sent.isEmpty());
            QCOMPARE(failureOf(failed), Failure(Failure::Code::UpdateUrlUnavailable));
            return;
        }
        QCOMPARE(sent.size(), 1);
        // The body is compared whole, so an extra field fails as surely as a wrong return address.
        QCOMPARE(sent.first().jsonBody(),
                 (QJsonObject{{QStringLiteral("orderNo"), QStringLiteral("NV1")},
                              {QStringLiteral("returnUrl"), returnUrl}}));
    }
};

// The .moc file is included below because the Q_OBJECT class is declared in a .cpp file and the
// linker needs its meta-object code.
NUVREL_TEST_MAIN(TestStorePayment)
#include "tst_storePayment.moc"
