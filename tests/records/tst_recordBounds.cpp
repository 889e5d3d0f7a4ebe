// What a record may hold, whatever the panel sends: every text bounded by
// its kind, every list by its cap, and an amount of money that cannot be
// right marking its record as malformed. Through the real readers.
#include "api.h"
#include "jsonFixture.h"
#include "scriptSamples.h"
#include "testMain.h"

#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The cut mark as a string, so that it can be appended to expected texts and looked for with
// endsWith.
const QString Ellipsis(API::CutMark);
// The zero-width space put into a body's long words. Unicode classes it as a format character, so
// QChar::isSpace() is false for it and the run count in hostileTexts has to test for it by name.
const QChar BreakPoint(0x200B);

QString repeated(const QString& piece, qsizetype count)
{
    return piece.repeated(count);
}

// Combining marks in a row after one character.
qsizetype longestMarkRun(const QString& text)
{
    // Anything that is not a mark starts the count again, a zero-width joiner included: an e
    // followed by joiner, acute, joiner, acute gives 1 here. Marks held together by joiners are
    // therefore pinned down by a row of their own in textKinds.
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isMark() ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The scripts a text uses, those of digits, punctuation, symbols and marks
// aside.
int scriptCount(const QString& text)
{
    // Counted over whole code points, because half of a surrogate pair has no script of its own.
    // Qt's enum begins with Unknown, Inherited and Common, so the comparison below leaves those
    // three out: "Plan 12 😀" counts 1. Han, Hiragana and Katakana count as three.
    QSet<int> scripts;
    for (const char32_t c : text.toUcs4()) {
        const QChar::Script script = QChar::script(c);
        if (script > QChar::Script_Common)
            scripts.insert(int(script));
    }
    return int(scripts.size());
}

bool hasControl(const QString& text, bool linesAllowed)
{
    // Control characters are Unicode category Cc, which takes in carriage return and U+007F. With
    // linesAllowed only line feed and tab pass, so a carriage return left in a body is still
    // found. Joiners and the break point are format characters and do not count.
    return std::any_of(text.cbegin(), text.cend(), [linesAllowed](QChar c) {
        return c.category() == QChar::Other_Control && !(linesAllowed && (c == u'\n' || c == u'\t'));
    });
}

// A text field of a record, reached from the reply that carries it.
struct Field
{
    // Goes into the name of the test row, so a failure tells which field let a text through.
    const char* name;
    // The kind the real reader is expected to apply to this field. hostileTexts takes its limits
    // from here, so it has to change together with the reader.
    API::TextKind kind;
    // The reply with the text in its place.
    std::function<QJsonObject(const QString&)> reply;
    // The field as the record holds it.
    std::function<QString(const QJsonObject&)> read;
};

// The envelope some replies come in, with the record or the list under "data". Readers of bare
// records, such as Ticket and User, are given their object without it.
QJsonObject inData(const QJsonObject& data)
{
    return QJsonObject{{u"msg"_s, u"success"_s}, {u"data"_s, data}};
}

// A list of exactly one element, which is why the read functions below can take at(0). The element
// carries just the text under test, so a reader has to keep it even without an id.
QJsonObject inList(const char* key, const QJsonObject& element)
{
    return inData(QJsonObject{{QString::fromLatin1(key), QJsonArray{element}}});
}

const std::vector<Field>& fields()
{
    using API::TextKind;
    // Built on the first call and the same from then on. hostileTexts_data stores positions in
    // this vector as its "field" column and hostileTexts looks them up again, so both must see the
    // same order.
    static const std::vector<Field> all{
        {"ticket subject", TextKind::Name, [](const QString& t) { return QJsonObject{{u"title"_s, t}}; },
         [](const QJsonObject& r) { return API::fromJson<API::Ticket>(r).title; }},
        {"ticket message", TextKind::Body, [](const QString& t) { return QJsonObject{{u"description"_s, t}}; },
         [](const QJsonObject& r) { return API::fromJson<API::Ticket>(r).description; }},
        {"ticket reply", TextKind::Body,
         [](const QString& t) { return QJsonObject{{u"follow"_s, QJsonArray{QJsonObject{{u"content"_s, t}}}}}; },
         [](const QJsonObject& r) { return API::fromJson<API::Ticket>(r).follow.at(0).content; }},
        {"announcement title", TextKind::Name, [](const QString& t) { return inList("announcements", {{u"title"_s, t}}); },
         [](const QJsonObject& r) {
             return API::fromJson<API::AnnouncementListResponse>(r).announcements.at(0).title;
         }},
        {"announcement body", TextKind::Rich,
         [](const QString& t) { return inList("announcements", {{u"content"_s, t}}); },
         [](const QJsonObject& r) {
             return API::fromJson<API::AnnouncementListResponse>(r).announcements.at(0).content;
         }},
        {"plan name", TextKind::Name, [](const QString& t) { return inList("list", {{u"name"_s, t}}); },
         [](const QJsonObject& r) { return API::fromJson<API::PortalSubscribeListResponse>(r).list.at(0).name; }},
        {"plan unit", TextKind::Label, [](const QString& t) { return inList("list", {{u"unit_time"_s, t}}); },
         [](const QJsonObject& r) {
             return API::fromJson<API::PortalSubscribeListResponse>(r).list.at(0).unit_time;
         }},
        {"payment method name", TextKind::Name, [](const QString& t) { return inList("list", {{u"name"_s, t}}); },
         [](const QJsonObject& r) {
             // Payment methods come under the same "list" key as plans; the response type alone
             // decides how the element is read.
             return API::fromJson<API::PaymentMethodListResponse>(r).list.at(0).name;
         }},
        {"currency symbol", TextKind::Label,
         [](const QString& t) { return inData({{u"currency"_s, QJsonObject{{u"currency_symbol"_s, t}}}}); },
         [](const QJsonObject& r) { return API::fromJson<API::SiteConfigResponse>(r).data.currency_symbol; }},
        {"subscription name", TextKind::Name,
         [](const QString& t) { return QJsonObject{{u"subscribe"_s, QJsonObject{{u"name"_s, t}}}}; },
         [](const QJsonObject& r) { return API::fromJson<API::UserSubscribeItem>(r).subscribe.name; }},
        {"invite code", TextKind::Code, [](const QString& t) { return QJsonObject{{u"refer_code"_s, t}}; },
         [](const QJsonObject& r) { return API::fromJson<API::User>(r).refer_code; }},
        {"session token", TextKind::Code, [](const QString& t) { return inData({{u"token"_s, t}}); },
         [](const QJsonObject& r) { return API::fromJson<API::LoginResponse>(r).token; }},
        {"checkout address", TextKind::Code, [](const QString& t) { return inData({{u"checkout_url"_s, t}}); },
         [](const QJsonObject& r) {
             return API::fromJson<API::CheckoutResponse>(r).data.checkout_url.value_or(u"(none)"_s);
         }},
        {"order number", TextKind::Code, [](const QString& t) { return QJsonObject{{u"order_no"_s, t}}; },
         [](const QJsonObject& r) { return API::fromJson<API::OrderDetail>(r).order_no; }},
    };
    return all;
}

} // namespace

// QtTest calls a test slot once for each row its _data slot adds. textKinds compares exact results
// of the text rules themselves, while the other tests send whole replies through API::fromJson to
// see that the records apply the rules.
class TestRecordBounds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each kind's rule on texts shaped to show it.
    void textKinds_data()
    {
        QTest::addColumn<API::TextKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        using API::TextKind;
        const QString acute(QChar(0x0301));
        // A cut name is 199 characters and the mark, so the mark is counted within the limit of
        // 200.
        const QString name199(199, u'n');

        QTest::newRow("name as it is") << TextKind::Name << u"Basic plan · 基础版 😀"_s << u"Basic plan · 基础版 😀"_s;
        // Each control character or line separator becomes a space of its own and none are merged:
        // carriage return, line feed and tab give three spaces before "01". The null does not end
        // the text, since a _s literal knows its length.
        QTest::newRow("name on one line") << TextKind::Name << u"Tokyo\nnode\r\n\t01\u2028x\u0000y"_s
                                          << u"Tokyo node   01 x y"_s;
        QTest::newRow("name at its limit") << TextKind::Name << QString(200, u'n') << QString(200, u'n');
        QTest::newRow("name one past") << TextKind::Name << QString(201, u'n') << name199 + Ellipsis;
        QTest::newRow("name of 1 MiB") << TextKind::Name << QString(1 << 20, u'n') << name199 + Ellipsis;
        // 198 letters and two pairs make 202 units. There is room for 199 before the mark, but the
        // 199th is the first half of an emoji, so the cut falls back to 198 and the result is 199
        // long with its mark.
        QTest::newRow("name cut before a pair") << TextKind::Name << QString(198, u'n') + u"😀😀"_s
                                                << QString(198, u'n') + Ellipsis;
        QTest::newRow("two marks stay") << TextKind::Name << u"Vie\u0323\u0302t"_s << u"Vie\u0323\u0302t"_s;
        // The text is 10,002 long, yet it ends in "!" and not in a cut mark: surplus marks are
        // dropped first and the length is judged on what remains.
        QTest::newRow("10,000 marks on a letter") << TextKind::Name << u"e"_s + repeated(acute, 10000) + u"!"_s
                                                  << u"e"_s + repeated(acute, 4) + u"!"_s;
        // Joiners use up the same allowance as marks and do not start a new one. Of 5,000 pairs
        // two stay, which is four characters after the letter.
        QTest::newRow("marks glued by joiners") << TextKind::Name << u"e"_s + repeated(u"\u200d\u0301"_s, 5000)
                                                << u"e\u200d\u0301\u200d\u0301"_s;
        // The most that follows one character here is two, the variation selector and a joiner
        // after the heart, so a real emoji sequence stays within the allowance of four.
        QTest::newRow("emoji sequence stays") << TextKind::Name << u"👩\u200d❤\ufe0f\u200d👨"_s
                                              << u"👩\u200d❤\ufe0f\u200d👨"_s;

        QTest::newRow("label") << TextKind::Label << u"Month"_s << u"Month"_s;
        // Nine letters and the mark: ten is the most a label holds.
        QTest::newRow("label too long") << TextKind::Label << u"Monthly subscription"_s << u"Monthly s"_s + Ellipsis;

        // Carriage return with line feed gives one line break, and so do a lone carriage return
        // and the paragraph separator. The tab stays. The bell becomes a space, which makes two
        // with the one that follows it.
        QTest::newRow("body keeps its lines") << TextKind::Body << u"Hello,\r\n\tthe VPN\rdrops\u2029 at\u0007 night."_s
                                              << u"Hello,\n\tthe VPN\ndrops\n at  night."_s;
        // Longer than 32 characters as a whole, but a space ends the run, so no break point is put
        // in.
        QTest::newRow("body of words") << TextKind::Body << u"All nodes are being upgraded tonight. "_s.repeated(3)
                                       << u"All nodes are being upgraded tonight. "_s.repeated(3);
        // 70 letters are broken after 32 and again after 64, which leaves 6.
        QTest::newRow("body's long word broken") << TextKind::Body << QString(70, u'w')
                                                 << QString(32, u'w') + BreakPoint + QString(32, u'w') + BreakPoint
                                                        + QString(6, u'w');
        // Marks are not counted towards the 32, so the break comes after 32 letters and 64 units,
        // behind the last letter's mark and not between the two.
        QTest::newRow("body's marks belong to their letter")
            << TextKind::Body << repeated(u"e\u0301"_s, 33) << repeated(u"e\u0301"_s, 32) + BreakPoint + u"e\u0301"_s;
        QTest::newRow("body at its limit") << TextKind::Body << u"w "_s.repeated(4096) << u"w "_s.repeated(4096);
        // 4,096 times two is the limit of 8,192 and one more letter passes it. What stays is 8,190
        // and 1 characters and the mark, 8,192 again.
        QTest::newRow("body one past") << TextKind::Body << u"w "_s.repeated(4096) + u"w"_s
                                       << u"w "_s.repeated(4095) + u"w"_s + Ellipsis;

        // A code is compared or sent as it is, so even its line break stays.
        QTest::newRow("code as it is") << TextKind::Code << u"NV2026\n01"_s << u"NV2026\n01"_s;
        QTest::newRow("code at its limit") << TextKind::Code << QString(8192, u'c') << QString(8192, u'c');
        // Emptied and not cut, because a shortened code would be a different code.
        QTest::newRow("code too long goes whole") << TextKind::Code << QString(8193, u'c') << QString();

        QTest::newRow("rich text untouched") << TextKind::Rich << u"<p style='x'>\n\tA&amp;B</p>"_s
                                             << u"<p style='x'>\n\tA&amp;B</p>"_s;
        QTest::newRow("rich text's marks bounded") << TextKind::Rich << u"<b>e"_s + repeated(acute, 10000) + u"</b>"_s
                                                   << u"<b>e"_s + repeated(acute, 4) + u"</b>"_s;
        // 65,535 characters and the mark, 65,536 in all.
        QTest::newRow("rich text cut") << TextKind::Rich << QString(70000, u'x') << QString(65535, u'x') + Ellipsis;

        // Latin, Cyrillic, Greek, Han, Hiragana, Katakana, Hangul, Hebrew.
        const QString eight = u"Plan План πλάνο 计划 ぷらん プラン 플랜 תוכנית"_s;
        const QString replaced(API::ReplacedMark);
        QTest::newRow("eight scripts stay") << TextKind::Name << eight << eight;
        // Each Arabic word turns into one mark whatever its length, while the digits, comma and
        // exclamation mark around it belong to no script and stay.
        QTest::newRow("a ninth replaced a word at a time")
            << TextKind::Name << eight + u" خطة 12, خطة!"_s << eight + u" "_s + replaced + u" 12, "_s + replaced + u"!"_s;
        // The acute belongs to no script of its own, but it goes with the Devanagari word it
        // stands on and does not end up on the replacement.
        QTest::newRow("its marks go with it") << TextKind::Name << eight + u" कित́"_s
                                              << eight + u" "_s + replaced;
        // Places go by first appearance. Arabic comes first and takes one, so Hebrew at the end is
        // now the ninth and is replaced.
        QTest::newRow("the first eight are kept, wherever they come")
            << TextKind::Name << u"خطة "_s + eight << u"خطة Plan План πλάνο 计划 ぷらん プラン 플랜 "_s + replaced;
        QTest::newRow("symbols and emoji are no script") << TextKind::Name << eight + u" ©→∑ 😀 ①"_s
                                                         << eight + u" ©→∑ 😀 ①"_s;
        QTest::newRow("a ninth in a body") << TextKind::Body << eight + u"\nแผน"_s << eight + u"\n"_s + replaced;
        // With no spaces between the scripts only the Thai letter is replaced: a word here is a
        // run in the surplus script, not all that stands between two blanks.
        QTest::newRow("a ninth in a label") << TextKind::Label << u"aБγ中ひカ한אก"_s << u"aБγ中ひカ한א"_s + replaced;
        // Tags are kept as they are. Their Latin letters add no script, as "Plan" has already
        // counted Latin.
        QTest::newRow("a ninth in rich text") << TextKind::Rich << u"<p>"_s + eight + u" <b>แผน</b></p>"_s
                                              << u"<p>"_s + eight + u" <b>"_s + replaced + u"</b></p>"_s;
        QTest::newRow("a code of eight stays") << TextKind::Code << eight << eight;
        // One script too many empties a code, since a code with replaced words would no longer be
        // the one sent.
        QTest::newRow("a code of nine goes whole") << TextKind::Code << eight + u"ก"_s << QString();
    }

    void textKinds()
    {
        QFETCH(API::TextKind, kind);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(API::shownText(text, kind), shown);
    }

    // Every text field of the records a page shows, and the codes the
    // program uses, against what a careless or hostile panel sends.
    void hostileTexts_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        // Sizes are in UTF-16 units. The sentence is 32 long, so 32,768 of them make the same
        // 1,048,576 as the single word: one input calls for break points in a body, the other does
        // not.
        const QList<std::pair<const char*, QString>> inputs{
            {"1 MiB in one word", QString(1 << 20, u'w')},
            {"1 MiB of words", u"All nodes are upgraded tonight. "_s.repeated(32768)},
            {"10,000 line breaks", QString(10000, u'\n')},
            {"10,000 marks on a letter", u"e"_s + QString(10000, QChar(0x0301))},
            {"control characters", u"a\u0000b\u001bc\rd\u007fe"_s},
            {"every block", fromEveryBlock(0, 600).left(200)},
            {"every block, 6.5 KB", fromEveryBlock(0, 6500)},
        };
        // Every field meets every input, in rows named like "plan name, 1 MiB of words". A field
        // added to fields() is covered without a change here.
        for (std::size_t i = 0; i < fields().size(); ++i) {
            for (const auto& [input, text] : inputs)
                QTest::addRow("%s, %s", fields()[i].name, input) << int(i) << text;
        }
    }

    void hostileTexts()
    {
        QFETCH(int, field);
        QFETCH(QString, text);
        const Field& f = fields()[std::size_t(field)];
        // The whole way round: the text is put into a reply, the real reader makes the record, and
        // the field is taken from it.
        const QString held = f.read(f.reply(text));
        // An empty result is accepted only with a reason, too long or too many scripts. The checks
        // further down do not apply to codes, which are not cut, broken or cleaned.
        if (f.kind == API::TextKind::Code) {
            // Used as it came, or not at all.
            QVERIFY(held == text
                    || (held.isEmpty() && (text.size() > API::MaxCodeLength || scriptCount(text) > API::MaxScripts)));
            return;
        }
        QVERIFY2(held.size() <= API::TextRules::limitOf(f.kind), qPrintable(QString::number(held.size())));
        QVERIFY(longestMarkRun(held) <= API::MaxMarksPerBase);
        QVERIFY2(scriptCount(held) <= API::MaxScripts, qPrintable(QString::number(scriptCount(held))));
        // Rich text keeps its control characters and gets no break points, so the remaining checks
        // are not for it. Its cut is covered in textKinds.
        if (f.kind == API::TextKind::Rich)
            return;
        QVERIFY(!hasControl(held, f.kind == API::TextKind::Body));
        if (f.kind == API::TextKind::Body) {
            // Never a run longer than a line without a point to break it,
            // in characters (a pair of surrogates is one).
            qsizetype run = 0;
            // The second half of a surrogate pair leaves the count as it is, so an emoji counts
            // once. Marks do count here, though they do not where the break points are set, hence
            // the allowance of one letter's marks on top of the limit.
            for (const QChar c : held) {
                run = c.isSpace() || c == BreakPoint || c == API::CutMark ? 0 : c.isLowSurrogate() ? run : run + 1;
                QVERIFY(run <= API::MaxUnbrokenRun + API::MaxMarksPerBase);
            }
        }
        // Cut with its mark (dropped marks are no cut).
        if (text.size() > API::TextRules::limitOf(f.kind) && !text.contains(QChar(0x0301)))
            QVERIFY(held.endsWith(Ellipsis));
    }

    // The lists the pages show stop at their caps; a ticket keeps its
    // newest replies. Every other list stops at the common one.
    void listCaps_data()
    {
        QTest::addColumn<int>("sent");
        QTest::newRow("none") << 0;
        QTest::newRow("5,000 of each") << 5000;
    }

    void listCaps()
    {
        QFETCH(int, sent);
        QJsonArray list;
        // Ids run from 1 to sent, so the first and last id of a shortened list tell which end was
        // kept.
        for (int i = 1; i <= sent; ++i)
            list.append(QJsonObject{{u"id"_s, i}});
        // The smaller of cap and number sent, as std::size_t to match the size() of the lists it
        // is compared with.
        const auto countOf = [](qsizetype cap, int sent) { return std::size_t(sent == 0 ? 0 : std::min<qsizetype>(cap, sent)); };

        const auto plans = API::fromJson<API::PortalSubscribeListResponse>(inData({{u"list"_s, list}})).list;
        QCOMPARE(plans.size(), countOf(API::MaxPlans, sent));
        const auto methods = API::fromJson<API::PaymentMethodListResponse>(inData({{u"list"_s, list}})).list;
        QCOMPARE(methods.size(), countOf(API::MaxPaymentMethods, sent));
        const auto notices =
            API::fromJson<API::AnnouncementListResponse>(inData({{u"announcements"_s, list}})).announcements;
        QCOMPARE(notices.size(), countOf(API::MaxAnnouncements, sent));
        const auto ticket = API::fromJson<API::Ticket>(QJsonObject{{u"follow"_s, list}});
        QCOMPARE(ticket.follow.size(), countOf(API::MaxTicketReplies, sent));
        // The flag follows from the number sent, not from the number kept: a ticket with exactly
        // as many replies as the cap has lost none.
        QCOMPARE(ticket.olderRepliesLeftOut, sent > API::MaxTicketReplies);
        // front() and back() of an empty list are undefined, so the row that sends nothing stops
        // at the sizes.
        if (sent > 0) {
            QCOMPARE(plans.front().id, 1);
            // Plans are kept from the start and replies from the end. With a cap of 100, for
            // example, 5,000 replies would leave ids 4,901 to 5,000.
            QCOMPARE(ticket.follow.front().id, sent - int(API::MaxTicketReplies) + 1);
            QCOMPARE(ticket.follow.back().id, sent);
        }
        const auto item = API::fromJson<API::UserSubscribeItem>(QJsonObject{{u"nodes"_s, list}});
        QCOMPARE(item.nodes.size(), countOf(API::MaxListLength, sent));
        const auto plan = API::fromJson<API::Subscribe>(QJsonObject{{u"discount"_s, list}, {u"node_tags"_s, list}});
        QCOMPARE(plan.discount.size(), countOf(API::MaxDiscountSteps, sent));
        // Both sides are brought to one type, as the sizes of the two kinds of list need not have
        // the same one.
        QCOMPARE(qsizetype(plan.node_tags.size()), qsizetype(countOf(API::MaxListLength, sent)));
    }

    // An amount that cannot be right reads as 0 and marks its record; a
    // missing or null one is 0 as any number field. A string is read when
    // it is a plain decimal number, as some panels write their numbers;
    // either way only whole cents are an amount.
    void amounts_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<double>("held");
        QTest::addColumn<bool>("malformed");
        QTest::newRow("cents") << QJsonValue(1999) << 1999.0 << false;
        QTest::newRow("whole cents with a point") << QJsonValue(1999.0) << 1999.0 << false;
        // Not rounded to 100 or 101: a fraction makes the amount malformed.
        QTest::newRow("fraction of a cent") << QJsonValue(100.5) << 0.0 << true;
        QTest::newRow("a hundredth of a cent") << QJsonValue(1999.01) << 0.0 << true;
        QTest::newRow("nothing") << QJsonValue(0) << 0.0 << false;
        QTest::newRow("the largest") << QJsonValue(API::MaxAmountCents) << API::MaxAmountCents << false;
        // An undefined value makes amounts() leave the key out of the record altogether, unlike
        // the null below, which is sent under its key.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0.0 << false;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 0.0 << false;
        QTest::newRow("negative") << QJsonValue(-1) << 0.0 << true;
        // The limit itself is allowed and one more is not. The limit is 10,000,000,000, as the
        // string rows show, far below 2^53, so adding 1 to the double is exact.
        QTest::newRow("a cent past the largest") << QJsonValue(API::MaxAmountCents + 1) << 0.0 << true;
        QTest::newRow("20 digits") << QJsonValue(99999999999999999999.0) << 0.0 << true;
        // JSON text has no infinity or NaN, so these two can only be built in memory. NaN is
        // unequal to everything and fails no "greater than" test, so a range check has to be
        // written with that in mind.
        QTest::newRow("infinite") << QJsonValue(qInf()) << 0.0 << true;
        QTest::newRow("not a number") << QJsonValue(qQNaN()) << 0.0 << true;

        QTest::newRow("string of cents") << QJsonValue(u"1999"_s) << 1999.0 << false;
        // Decimals are accepted as long as they are all zeros.
        QTest::newRow("string of cents and zeros") << QJsonValue(u"1999.00"_s) << 1999.0 << false;
        QTest::newRow("string of zero") << QJsonValue(u"0.00"_s) << 0.0 << false;
        // More than two decimals in currency units: fractions of a cent.
        QTest::newRow("string of half a cent") << QJsonValue(u"0.5"_s) << 0.0 << true;
        QTest::newRow("string with a fraction") << QJsonValue(u"12.5"_s) << 0.0 << true;
        QTest::newRow("string of three decimals") << QJsonValue(u"1234.567"_s) << 0.0 << true;
        QTest::newRow("string with a trailing zero") << QJsonValue(u"12.50"_s) << 0.0 << true;
        // As a double this is exactly 12, so the fraction can only be noticed in the digits of the
        // string, before it is converted.
        QTest::newRow("fraction past a double's precision")
            << QJsonValue(u"12.000000000000000000001"_s) << 0.0 << true;
        // Zero with a minus is still zero and sound, but the amount held must be plain 0, which
        // the sign test in check() makes sure of.
        QTest::newRow("string of minus zero") << QJsonValue(u"-0"_s) << 0.0 << false;
        QTest::newRow("string of the largest") << QJsonValue(u"10000000000"_s) << API::MaxAmountCents << false;
        QTest::newRow("negative string") << QJsonValue(u"-3"_s) << 0.0 << true;
        QTest::newRow("string past the largest") << QJsonValue(u"10000000001"_s) << 0.0 << true;
        QTest::newRow("string of 1,000 digits") << QJsonValue(QString(1000, u'9')) << 0.0 << true;
        QTest::newRow("string NaN") << QJsonValue(u"NaN"_s) << 0.0 << true;
        QTest::newRow("string inf") << QJsonValue(u"inf"_s) << 0.0 << true;
        QTest::newRow("words") << QJsonValue(u"twelve"_s) << 0.0 << true;
        // An empty string was sent and is no number, so it marks the record, where a missing or
        // null amount does not.
        QTest::newRow("empty string") << QJsonValue(u""_s) << 0.0 << true;
        QTest::newRow("blanks around") << QJsonValue(u" 12 "_s) << 0.0 << true;
        QTest::newRow("plus sign") << QJsonValue(u"+12"_s) << 0.0 << true;
        QTest::newRow("exponent") << QJsonValue(u"1e3"_s) << 0.0 << true;
        QTest::newRow("lone point at the end") << QJsonValue(u"12."_s) << 0.0 << true;
        QTest::newRow("lone point in front") << QJsonValue(u".5"_s) << 0.0 << true;
        QTest::newRow("decimal comma") << QJsonValue(u"12,5"_s) << 0.0 << true;
        QTest::newRow("with a currency") << QJsonValue(u"12.5 USD"_s) << 0.0 << true;
        // Digits to Unicode and to QChar::isDigit(), but only 0 to 9 count in an amount.
        QTest::newRow("Arabic-Indic digits") << QJsonValue(u"\u0661\u0662"_s) << 0.0 << true;
        QTest::newRow("true") << QJsonValue(true) << 0.0 << true;
        // Not taken for 0: a boolean marks the record whichever it is.
        QTest::newRow("false") << QJsonValue(false) << 0.0 << true;
        QTest::newRow("object") << QJsonValue(QJsonObject{{u"value"_s, 12}}) << 0.0 << true;
        QTest::newRow("array") << QJsonValue(QJsonArray{12}) << 0.0 << true;
    }

    // Through every amount field of every record.
    void amounts()
    {
        QFETCH(QJsonValue, value);
        QFETCH(double, held);
        QFETCH(bool, malformed);
        // A record with one amount and nothing else. The others are missing, which reads as an
        // unmarked 0, so a mark found on the record can only come from this key.
        const auto with = [&value](const char* key) {
            QJsonObject object;
            if (!value.isUndefined())
                object.insert(QLatin1String(key), value);
            return object;
        };
        // On a failure QVERIFY2 returns from this lambda, not from the test, so the fields after
        // it are still tried, and each failure is reported with its field's name.
        const auto check = [&](double read, bool marked, const char* field) {
            QVERIFY2(marked == malformed, field);
            // -0.0 equals 0.0 in a comparison, so the sign is looked at separately.
            QVERIFY2(read == held && !std::signbit(read), field);
        };

        const auto plan = API::fromJson<API::Subscribe>(with("unit_price"));
        check(plan.unit_price, plan.malformedAmount, "unit_price");
        // Every call reads a new record holding just the named key, so one field's mark cannot be
        // taken for another's.
        const auto user = [&](const char* key) { return API::fromJson<API::User>(with(key)); };
        check(user("balance").balance, user("balance").malformedAmount, "balance");
        check(user("gift_amount").gift_amount, user("gift_amount").malformedAmount, "gift_amount");
        check(user("commission").commission, user("commission").malformedAmount, "commission");
        // The preview is read through its whole response, with the amounts under "data"; orders,
        // users and plans are read as bare records.
        const auto preview = [&](const char* key) {
            return API::fromJson<API::PreOrderResponse>(inData(with(key))).data;
        };
        check(preview("price").price, preview("price").malformedAmount, "preview price");
        check(preview("amount").amount, preview("amount").malformedAmount, "preview amount");
        check(preview("discount").discount, preview("discount").malformedAmount, "preview discount");
        check(preview("coupon_discount").coupon_discount, preview("coupon_discount").malformedAmount,
              "preview coupon_discount");
        check(preview("fee_amount").fee_amount, preview("fee_amount").malformedAmount, "preview fee_amount");
        const auto order = [&](const char* key) { return API::fromJson<API::OrderDetail>(with(key)); };
        check(order("price").price, order("price").malformedAmount, "order price");
        check(order("amount").amount, order("amount").malformedAmount, "order amount");
        check(order("gift_amount").gift_amount, order("gift_amount").malformedAmount, "order gift_amount");
        check(order("discount").discount, order("discount").malformedAmount, "order discount");
        check(order("coupon_discount").coupon_discount, order("coupon_discount").malformedAmount,
              "order coupon_discount");
        check(order("fee_amount").fee_amount, order("fee_amount").malformedAmount, "order fee_amount");
        const auto method = API::fromJson<API::PaymentMethod>(with("fee_amount"));
        check(method.fee_amount, method.malformedAmount, "payment fee_amount");

        // A sound record next to a malformed one stays sound.
        const auto list = API::fromJson<API::PortalSubscribeListResponse>(
            inData({{u"list"_s, QJsonArray{with("unit_price"), QJsonObject{{u"unit_price"_s, 1500}}}}}));
        // The mark belongs to one record, not to the list: whatever the first plan's price is in
        // this row, the second with 1500 must come out unmarked.
        QVERIFY(!list.list.at(1).malformedAmount);
    }
};

// The test class is defined in this source file and has Q_OBJECT, so the code moc generates for it
// has to be included after the class, as the last line does.
NUVREL_TEST_MAIN(TestRecordBounds)
#include "tst_recordBounds.moc"
