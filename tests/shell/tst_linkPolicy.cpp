// Which links the window hands on, and as what: decided on the URL that is
// opened, read strictly.
#include "testMain.h"
#include "window/linkPolicy.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// Each test is paired with a data function of the same name ending in _data: Qt Test runs the test
// once for each row, and QFETCH looks a column up by name and type. A column renamed or retyped in
// one of the two has to change in the other as well.
class TestLinkPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void links_data()
    {
        // Rows fill the columns by position, in the order link, announcement, webPage, readable,
        // misleading, so a new column has to be added to both lambdas below too.
        QTest::addColumn<QString>("link");
        // What opens, from an announcement and from elsewhere; empty when refused.
        QTest::addColumn<QString>("announcement");
        QTest::addColumn<QString>("webPage");
        QTest::addColumn<bool>("readable");
        // Refused from an announcement for what it would mislead into opening.
        QTest::addColumn<bool>("misleading");

        // Rows made here expect misleading to be false even when the link is refused: a refusal
        // for its scheme, a missing host or bad syntax is kept apart from one for deceiving the
        // reader.
        const auto row = [](const char* tag, const QString& link, const QString& announcement, const QString& web,
                            bool readable = true) {
            QTest::newRow(tag) << link << announcement << web << readable << false;
        };
        // These links are well-formed, so readable stays true, yet they are refused from both
        // origins.
        const auto misleading = [](const char* tag, const QString& link) {
            QTest::newRow(tag) << link << QString() << QString() << true << true;
        };
        row("web page", u"https://nuvrel.com/help?a=1#top"_s, u"https://nuvrel.com/help?a=1#top"_s,
            u"https://nuvrel.com/help?a=1#top"_s);
        row("plain http", u"http://nuvrel.com"_s, u"http://nuvrel.com"_s, u"http://nuvrel.com"_s);
        row("scheme in capitals", u"HTTPS://nuvrel.com/x"_s, u"https://nuvrel.com/x"_s, u"https://nuvrel.com/x"_s);
        row("international host", u"https://bücher.example/"_s, u"https://bücher.example/"_s,
            u"https://bücher.example/"_s);
        // Mail opens from an announcement only, hence the empty last column. Of the link just the
        // address is kept: mailto:a@b?attach=/etc/passwd opens as mailto:a@b, so it does not get
        // to name a file or a subject.
        row("mail address", u"mailto:help@nuvrel.com"_s, u"mailto:help@nuvrel.com"_s, QString());
        row("mail with a file to attach", u"mailto:a@b?attach=/etc/passwd"_s, u"mailto:a@b"_s, QString());
        row("mail with subject and fragment", u"mailto:a@b?subject=Hi#x"_s, u"mailto:a@b"_s, QString());
        row("mail in capitals", u"MAILTO:a@nuvrel.com"_s, u"mailto:a@nuvrel.com"_s, QString());

        // An @ after the slash that ends the host belongs to the path or query and names no user.
        row("at sign in the path", u"https://nuvrel.com/@team"_s, u"https://nuvrel.com/@team"_s,
            u"https://nuvrel.com/@team"_s);
        row("at sign in the query", u"https://nuvrel.com/?to=a@b.example"_s, u"https://nuvrel.com/?to=a@b.example"_s,
            u"https://nuvrel.com/?to=a@b.example"_s);
        // Decoded once, %250A is the text %0A and not a line feed. A check that decoded twice
        // would refuse this link.
        row("an encoded percent sign before 0A", u"https://nuvrel.com/?q=%250A"_s,
            u"https://nuvrel.com/?q=%250A"_s, u"https://nuvrel.com/?q=%250A"_s);
        // The encoded break sits in the query, which is dropped before opening, so the link is not
        // misleading. The same break inside the address is, as a row further down shows.
        row("mail with a line break in the query it loses", u"mailto:a@b.example?subject=%0Abcc:e@f.example"_s,
            u"mailto:a@b.example"_s, QString());

        // The text before an @ is what a reader takes for the site.
        misleading("a site's name as the user", u"https://example.com@evil.example/"_s);
        misleading("user and password", u"https://user:pw@nuvrel.com/"_s);
        misleading("an empty user", u"https://@nuvrel.com/"_s);
        misleading("a user in capitals' scheme", u"HTTP://nuvrel.com@evil.example"_s);
        // Line breaks and controls anywhere, as written or encoded.
        misleading("encoded line feed in the path", u"https://nuvrel.com/a%0Ab"_s);
        misleading("encoded carriage return in the query", u"https://nuvrel.com/?q=%0d"_s);
        misleading("encoded NUL", u"https://nuvrel.com/%00"_s);
        misleading("encoded unit separator in the fragment", u"https://nuvrel.com/#%1F"_s);
        misleading("encoded DEL", u"https://nuvrel.com/%7F"_s);
        misleading("encoded tab", u"https://nuvrel.com/?a=%09"_s);
        // C2 85 and E2 80 A8 are the UTF-8 forms of U+0085 and U+2028. None of these bytes lies
        // below 0x20, so looking for low byte values alone would miss both.
        misleading("encoded next line", u"https://nuvrel.com/%C2%85"_s);
        misleading("encoded line separator", u"https://nuvrel.com/%E2%80%A8"_s);
        misleading("mail address with a line break", u"mailto:a@b.example%0Abcc:e@f.example"_s);
        misleading("mail address with a carriage return", u"mailto:a@b.example%0D%0Abcc:e@f.example"_s);

        row("line break in the host", u"https://exa\nmple.com"_s, QString(), QString(), false);
        row("space in the host", u"https://exa mple.com"_s, QString(), QString(), false);
        row("space before", u" https://nuvrel.com"_s, QString(), QString(), false);
        row("bad percent escape", u"https://nuvrel.com/%zz"_s, QString(), QString(), false);
        // The tab stands raw in the address, so the link is refused as a whole; dropping the query
        // does not save it.
        row("tab in a mail address", u"mailto:a@b\t?attach=x"_s, QString(), QString(), false);
        row("empty", QString(), QString(), QString(), false);

        // Well-formed links still need a web scheme with a host, or mailto with an address and no
        // host.
        row("file", u"file:///etc/passwd"_s, QString(), QString());
        row("share", u"smb://nuvrel.com/share"_s, QString(), QString());
        row("script", u"javascript:alert(1)"_s, QString(), QString());
        row("data", u"data:text/html,<b>x</b>"_s, QString(), QString(), false);
        row("custom scheme", u"type:fileselector"_s, QString(), QString());
        row("telephone", u"tel:+123"_s, QString(), QString());
        row("relative", u"help.html"_s, QString(), QString());
        row("web without host", u"https:///etc/passwd"_s, QString(), QString());
        row("web scheme alone", u"http://"_s, QString(), QString());
        row("mail without address", u"mailto:"_s, QString(), QString());
        row("mail with a host", u"mailto://nuvrel.com/x"_s, QString(), QString());
    }

    void links()
    {
        QFETCH(QString, link);
        QFETCH(QString, announcement);
        QFETCH(QString, webPage);
        QFETCH(bool, readable);
        QFETCH(bool, misleading);
        QCOMPARE(LinkPolicy::readable(link), readable);
        // The second argument tells where the link comes from: true for an announcement, false for
        // elsewhere.
        QCOMPARE(LinkPolicy::misleading(link, true), misleading);
        QCOMPARE(LinkPolicy::openable(link, true), announcement.isEmpty() ? QUrl() : QUrl(announcement));
        QCOMPARE(LinkPolicy::openable(link, false), webPage.isEmpty() ? QUrl() : QUrl(webPage));
        // What opens reads back as itself: nothing is read twice differently.
        const QUrl opened = LinkPolicy::openable(link, true);
        if (!opened.isEmpty())
            QCOMPARE(QUrl(opened.toString(QUrl::FullyEncoded), QUrl::StrictMode), opened);
    }

    // The pages the panel gives to pay on are judged by the same rule: a
    // page it names is handed to the window, which opens only what the rule
    // opens, and shows the rest to copy unless it would mislead.
    void pagesToPayOn_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("namesAPage");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("misleading");
        QTest::newRow("a gateway's page") << u"https://pay.example.com/c?order=NV1&sign=ab"_s << true << true << false;
        // Strict parsing refuses the raw space, so the page does not open. It still names a web
        // page and is not misleading, which leaves it to be shown for copying.
        QTest::newRow("a raw space in the query") << u"https://pay.example.com/c?subject=Basic plan"_s << true
                                                  << false << false;
        QTest::newRow("a raw bar in the query") << u"https://pay.example.com/c?items=1|2"_s << true << false << false;
        QTest::newRow("user information") << u"https://pay.example.com@evil.example/c"_s << true << false << true;
        QTest::newRow("an encoded control character") << u"https://pay.example.com/c?x=%0Ay"_s << true << false
                                                      << true;
        QTest::newRow("a script") << u"javascript:alert(1)"_s << false << false << false;
        QTest::newRow("a web scheme without host") << u"https:///pay"_s << false << false << false;
    }

    void pagesToPayOn()
    {
        QFETCH(QString, page);
        QFETCH(bool, namesAPage);
        QFETCH(bool, opens);
        QFETCH(bool, misleading);
        QCOMPARE(LinkRule::namesWebPage(page), namesAPage);
        // Asked with false, as for a link from outside an announcement; user information and
        // encoded control characters count as misleading here too.
        QCOMPARE(!LinkPolicy::openable(page, false).isEmpty(), opens);
        QCOMPARE(LinkPolicy::misleading(page, false), misleading);
    }
};

NUVREL_TEST_MAIN(TestLinkPolicy)
#include "tst_linkPolicy.moc"
