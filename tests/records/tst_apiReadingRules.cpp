// The rules by which every panel reply is read: the success test and the
// conversion of each field type, checked through real records.
#include "api.h"
#include "jsonFixture.h"
#include "network/networkError.h"
#include "testMain.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// An empty optional becomes an invalid QVariant, which is not equal to a QVariant holding false, 0
// or an empty string. One table column can therefore say both "nothing held" and "held, but at the
// default".
template <typename T>
QVariant held(const std::optional<T>& field)
{
    return field ? QVariant::fromValue(*field) : QVariant();
}

// Puts the payload under "data", where SendCodeResponse looks for its fields. The outer braces are
// the list of pairs, the inner ones its single key and value.
QJsonObject inData(const QJsonObject& payload)
{
    return QJsonObject{{u"data"_s, payload}};
}

} // namespace

// Qt Test runs these private slots as tests. A slot whose name ends in _data is not run by itself:
// it fills the table for the slot it is named after, which then runs once per row. The name and
// type in each QFETCH must match a column added there, or the test aborts at run time. The
// QByteArray columns hold raw JSON text, so the inner quotes decide the type: "\"7\"" is a JSON
// string and "7" a number.
class TestApiReadingRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void success_data()
    {
        QTest::addColumn<QByteArray>("msg");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("exact") << QByteArray("\"success\"") << true;
        // The comparison is exact: a change of case or one space at either end turns the reply
        // into a failure.
        QTest::newRow("capitalised") << QByteArray("\"Success\"") << false;
        QTest::newRow("upper case") << QByteArray("\"SUCCESS\"") << false;
        QTest::newRow("leading space") << QByteArray("\" success\"") << false;
        QTest::newRow("trailing space") << QByteArray("\"success \"") << false;
        QTest::newRow("error text") << QByteArray("\"Invalid access\"") << false;
        QTest::newRow("empty") << QByteArray("\"\"") << false;
        // A status-like number or a JSON true in "msg" does not count as success; the word has to
        // arrive as a string.
        QTest::newRow("number") << QByteArray("200") << false;
        QTest::newRow("true") << QByteArray("true") << false;
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("missing") << QByteArray() << false;
    }

    void success()
    {
        QFETCH(QByteArray, msg);
        QFETCH(bool, succeeded);
        const auto reply = API::fromJson<API::LoginResponse>(withValue("msg", msg));
        // The outcome of the comparison is checked, not the text itself, so one line serves the
        // row that must match and the rows that must not.
        QCOMPARE(reply.msg == API::SuccessMsg, succeeded);
    }

    void successMsgIsTheSevenLetterWord()
    {
        // The size is checked apart from the text because a constant that counted a terminating
        // null would have size 8 and equal no reply.
        QCOMPARE(API::SuccessMsg.size(), 7);
        QCOMPARE(QString(API::SuccessMsg), u"success"_s);
    }

    // The limit counts UTF-16 units and includes the ellipsis. In the emoji row the text is 298 +
    // 2 + 10 = 310 units long. Keeping 299 would leave the first half of the surrogate pair, so
    // 298 are kept and the result is 299 units, one below the limit.
    void longMessagesAreClipped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString ellipsis(QChar(0x2026));
        QTest::newRow("short") << u"Invalid plan"_s << u"Invalid plan"_s;
        QTest::newRow("empty") << QString() << QString();
        // Exactly 300 units pass unchanged; the ellipsis appears only when something was dropped.
        QTest::newRow("exactly the limit") << QString(300, u'x') << QString(300, u'x');
        // From 301 units 299 are kept, and the ellipsis brings the result to 300 again.
        QTest::newRow("one over") << QString(301, u'x') << QString(299, u'x') + ellipsis;
        // This character is one UTF-16 unit but three bytes in UTF-8, so a limit counted in bytes
        // would cut far earlier than 299 characters.
        QTest::newRow("Chinese") << QString(400, QChar(0x8BF7)) << QString(299, QChar(0x8BF7)) + ellipsis;
        // The cut would fall inside an emoji: the whole pair goes.
        QTest::newRow("surrogate pair at the cut") << QString(298, u'a') + u"😀"_s + QString(10, u'b')
                                                   << QString(298, u'a') + ellipsis;
    }

    // One limit for the panel's "msg" and for the text of a network error,
    // the two ways a panel's words reach the window.
    void longMessagesAreClipped()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // The row lengths 298 to 301 are written for a limit of 300. Checking the constant here
        // makes a changed limit fail by name, not just through odd lengths.
        QCOMPARE(API::MaxMessageLength, 300);
        QCOMPARE(API::clippedMessage(text), shown);
        // Going through whole records shows that the clipping happens while "msg" is read, so code
        // that shows reply.msg gets the short form without clipping it again.
        QCOMPARE(API::fromJson<API::LoginResponse>(QJsonObject{{u"msg"_s, text}}).msg, shown);
        QCOMPARE(API::fromJson<API::AnnouncementListResponse>(QJsonObject{{u"msg"_s, text}}).msg, shown);
        QCOMPARE(NetworkError(QNetworkReply::ProtocolInvalidOperationError, text, 400).message(), shown);
    }

    // A body that is not JSON gives an empty object: a failure without text,
    // so the handler falls back to its own message.
    void bodyThatIsNotJson_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("html") << QByteArray("<html>502 Bad Gateway</html>");
        QTest::newRow("empty") << QByteArray();
        // This one is valid JSON, but its top level is an array. The object inside it is not
        // looked at, even though its "msg" says success.
        QTest::newRow("array") << QByteArray("[{\"msg\":\"success\"}]");
        // The parser gives no partial result: the "msg" that was complete before the break is lost
        // with the rest, so a truncated reply cannot pass as a success.
        QTest::newRow("cut off") << QByteArray("{\"msg\":\"success\",\"data\":{\"tok");
    }

    void bodyThatIsNotJson()
    {
        QFETCH(QByteArray, body);
        // For a failed parse fromJson returns a null document, and object() on that, or on an
        // array document, returns an empty object. The records can thus be read without a check
        // for a parse error.
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        const auto reply = API::fromJson<API::LoginResponse>(object);
        QVERIFY(reply.msg != API::SuccessMsg);
        QVERIFY(reply.msg.isEmpty());
        QVERIFY(reply.token.isEmpty());
    }

    // An int field takes a JSON number that is whole and fits in 32 bits. Everything else in the
    // table gives 0; nothing is rounded, wrapped or clamped. A 0 in such a field can therefore
    // mean "sent as 0", "not sent" or "not usable".
    void intRule_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("whole") << QByteArray("7") << 7;
        QTest::newRow("negative") << QByteArray("-3") << -3;
        // JSON has one number type, so it is the value that counts and not the spelling: 4.0 and
        // 1e3 are whole.
        QTest::newRow("whole written as fraction") << QByteArray("4.0") << 4;
        QTest::newRow("exponent") << QByteArray("1e3") << 1000;
        QTest::newRow("int max") << QByteArray("2147483647") << 2147483647;
        // The LL suffix makes the literal 64 bits wide before the minus is applied, since
        // 2147483648 alone does not fit an int. The cast back is exact.
        QTest::newRow("int min") << QByteArray("-2147483648") << int(-2147483648LL);
        // One above the int maximum. Wrapping would give -2147483648 and clamping 2147483647; the
        // rule gives 0.
        QTest::newRow("above 32 bits") << QByteArray("2147483648") << 0;
        QTest::newRow("below 32 bits") << QByteArray("-2147483649") << 0;
        QTest::newRow("millisecond stamp") << QByteArray("1700000000123") << 0;
        QTest::newRow("huge") << QByteArray("1e300") << 0;
        QTest::newRow("fraction") << QByteArray("2.5") << 0;
        // Digits in quotes are not converted here, unlike in a 64-bit field, where int64Rule
        // accepts them.
        QTest::newRow("numeric string") << QByteArray("\"7\"") << 0;
        QTest::newRow("true") << QByteArray("true") << 0;
        QTest::newRow("null") << QByteArray("null") << 0;
        QTest::newRow("object") << QByteArray("{\"a\":1}") << 0;
        QTest::newRow("array") << QByteArray("[7]") << 0;
        QTest::newRow("missing") << QByteArray() << 0;
    }

    void intRule()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        QCOMPARE(API::fromJson<API::UserSubscribeItem>(withValue("status", value)).status,
                 expected);
    }

    // A double field takes any JSON number in the table as it is, with fractions and values past
    // 32 bits, and gives 0.0 for every other type. A numeric string is not converted under this
    // rule, while unit_price in tst_apiRecords.cpp does accept one.
    void doubleRule_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("whole cents") << QByteArray("1999") << 1999.0;
        QTest::newRow("fraction") << QByteArray("12.5") << 12.5;
        QTest::newRow("negative") << QByteArray("-40") << -40.0;
        QTest::newRow("beyond 32 bits") << QByteArray("10000000000") << 1e10;
        QTest::newRow("numeric string") << QByteArray("\"12.5\"") << 0.0;
        QTest::newRow("true") << QByteArray("true") << 0.0;
        QTest::newRow("null") << QByteArray("null") << 0.0;
        QTest::newRow("object") << QByteArray("{}") << 0.0;
        QTest::newRow("missing") << QByteArray() << 0.0;
    }

    // QCOMPARE allows doubles a tiny relative difference, but against an expected 0.0 only a real
    // zero passes, so the default rows are strict.
    void doubleRule()
    {
        QFETCH(QByteArray, value);
        QFETCH(double, expected);
        // Not an amount of money, which readAmount bounds (tst_recordBounds).
        QCOMPARE(API::fromJson<API::User>(withValue("referral_percentage", value)).referral_percentage, expected);
    }

    // Only the JSON literal true gives true. A panel that sent 1 or "true" would have the flag
    // read as off, with no sign of the mismatch.
    void boolRule_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("one") << QByteArray("1") << false;
        QTest::newRow("string true") << QByteArray("\"true\"") << false;
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("object") << QByteArray("{}") << false;
        QTest::newRow("missing") << QByteArray() << false;
    }

    void boolRule()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, expected);
        QCOMPARE(API::fromJson<API::Announcement>(withValue("show", value)).show, expected);
    }

    // A string field takes JSON strings alone. Numbers and booleans are not turned into text, so 5
    // gives an empty string and not "5".
    void stringRule_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QByteArray("\"Hello\"") << u"Hello"_s;
        // The doubled backslashes leave the escapes in the JSON text, so it is the JSON parser
        // that decodes them, not the C++ compiler.
        QTest::newRow("unicode") << QByteArray("\"\\u4f60\\u597d\"") << u"你好"_s;
        // QString treats null and empty as equal, so QString() is the right expectation whichever
        // of the two the reader returns.
        QTest::newRow("empty") << QByteArray("\"\"") << QString();
        QTest::newRow("number") << QByteArray("5") << QString();
        QTest::newRow("true") << QByteArray("true") << QString();
        QTest::newRow("null") << QByteArray("null") << QString();
        QTest::newRow("array") << QByteArray("[\"a\"]") << QString();
        QTest::newRow("missing") << QByteArray() << QString();
    }

    void stringRule()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        QCOMPARE(API::fromJson<API::TicketFollow>(withValue("content", value)).content,
                 expected);
    }

    // The widest rule: 64-bit fields take whole numbers, decimal strings and booleans, because
    // time stamps may come as numbers or as text. Words, empty strings, null, objects and arrays
    // give 0.
    void int64Rule_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("seconds") << QByteArray("1700000000") << qint64(1700000000);
        QTest::newRow("milliseconds") << QByteArray("1700000000123") << qint64(1700000000123);
        // This is 2^53 + 1, the first whole number a double cannot hold. Read through a double it
        // would come back as 9007199254740992, so the row fails if the value takes that path.
        QTest::newRow("beyond double precision")
            << QByteArray("9007199254740993") << qint64(9007199254740993);
        QTest::newRow("int64 max")
            << QByteArray("9223372036854775807") << std::numeric_limits<qint64>::max();
        QTest::newRow("negative") << QByteArray("-5") << qint64(-5);
        QTest::newRow("whole written as fraction") << QByteArray("12.0") << qint64(12);
        QTest::newRow("decimal string") << QByteArray("\"1700000000123\"") << qint64(1700000000123);
        QTest::newRow("negative string") << QByteArray("\"-42\"") << qint64(-42);
        QTest::newRow("word") << QByteArray("\"never\"") << qint64(0);
        QTest::newRow("empty string") << QByteArray("\"\"") << qint64(0);
        // True becomes 1 here, while intRule gives 0 for it. The two integer rules differ for
        // booleans as well as for strings.
        QTest::newRow("true") << QByteArray("true") << qint64(1);
        QTest::newRow("false") << QByteArray("false") << qint64(0);
        QTest::newRow("null") << QByteArray("null") << qint64(0);
        QTest::newRow("object") << QByteArray("{\"s\":5}") << qint64(0);
        QTest::newRow("array") << QByteArray("[5]") << qint64(0);
        QTest::newRow("missing") << QByteArray() << qint64(0);
    }

    void int64Rule()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, expected);
        QCOMPARE(API::fromJson<API::UserSubscribeItem>(withValue("expire_time", value)).expire_time,
                 expected);
    }

    // Missing and null leave an optional empty; any other value engages it,
    // with the inner type's default when the type is wrong.
    void optionalRule_data()
    {
        // One JSON value is read into four optionals with different inner types: bool, 64-bit
        // integer, double and string. Each column says what its optional must hold for that value.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QVariant>("isAdmin");
        QTest::addColumn<QVariant>("deletedAt");
        QTest::addColumn<QVariant>("commission");
        QTest::addColumn<QVariant>("code");
        // The invalid QVariant that held() returns for an empty optional. Only the first two rows
        // expect it.
        const QVariant none;
        QTest::newRow("missing") << QByteArray() << none << none << none << none;
        QTest::newRow("null") << QByteArray("null") << none << none << none << none;
        // A value of the wrong type still counts as sent: false leaves the string optional engaged
        // with an empty text, not disengaged.
        QTest::newRow("false") << QByteArray("false") << QVariant(false) << QVariant(qint64(0))
                               << QVariant(0.0) << QVariant(QString());
        QTest::newRow("true") << QByteArray("true") << QVariant(true) << QVariant(qint64(1))
                              << QVariant(0.0) << QVariant(QString());
        QTest::newRow("zero") << QByteArray("0") << QVariant(false) << QVariant(qint64(0))
                              << QVariant(0.0) << QVariant(QString());
        QTest::newRow("number") << QByteArray("1700000000123") << QVariant(false)
                                << QVariant(qint64(1700000000123)) << QVariant(1700000000123.0)
                                << QVariant(QString());
        // Quoted digits reach the 64-bit and the string field in full, but the double field falls
        // back to 0.0.
        QTest::newRow("digits") << QByteArray("\"123456\"") << QVariant(false)
                                << QVariant(qint64(123456)) << QVariant(0.0)
                                << QVariant(u"123456"_s);
        // An empty string engages the optional too. Code that needs a usable text has to test the
        // content as well as has_value().
        QTest::newRow("empty string") << QByteArray("\"\"") << QVariant(false)
                                      << QVariant(qint64(0)) << QVariant(0.0)
                                      << QVariant(QString());
        QTest::newRow("object") << QByteArray("{}") << QVariant(false) << QVariant(qint64(0))
                                << QVariant(0.0) << QVariant(QString());
    }

    void optionalRule()
    {
        QFETCH(QByteArray, value);
        QFETCH(QVariant, isAdmin);
        QFETCH(QVariant, deletedAt);
        QFETCH(QVariant, commission);
        QFETCH(QVariant, code);

        // Each call builds a new User from an object holding the one key, so a value placed under
        // "is_admin" cannot influence what is read for "deleted_at".
        const auto userWith = [&](const char* key) {
            return API::fromJson<API::User>(withValue(key, value));
        };
        QCOMPARE(held(userWith("is_admin").is_admin), isAdmin);
        QCOMPARE(held(userWith("deleted_at").deleted_at), deletedAt);
        QCOMPARE(held(API::fromJson<API::OrderDetail>(withValue("commission", value)).commission),
                 commission);
        QCOMPARE(held(API::fromJson<API::SendCodeResponse>(inData(withValue("code", value))).code),
                 code);
    }

    // A nested record read from anything but an object has every field at
    // its default.
    void nestedRecord_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("id");
        QTest::newRow("object") << QByteArray("{\"id\": 4, \"name\": \"Card\"}") << 4;
        QTest::newRow("empty object") << QByteArray("{}") << 0;
        QTest::newRow("string") << QByteArray("\"alipay\"") << 0;
        // An array is not unwrapped, even when its only element is an object of the right shape.
        QTest::newRow("array") << QByteArray("[{\"id\": 4}]") << 0;
        QTest::newRow("number") << QByteArray("4") << 0;
        QTest::newRow("null") << QByteArray("null") << 0;
        QTest::newRow("missing") << QByteArray() << 0;
    }

    void nestedRecord()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, id);
        const API::PaymentMethod payment =
            API::fromJson<API::OrderDetail>(withValue("payment", value)).payment;
        QCOMPARE(payment.id, id);
        // An expected id of 0 doubles as the mark for "nothing was read", and then the whole
        // record is compared. A new row that sets other fields needs an id other than 0.
        if (id == 0)
            QVERIFY(payment == API::PaymentMethod{});
    }

    void recordArrayKeepsOneRecordPerElement()
    {
        // The fixture helper returns an object, so the array is wrapped under "a" and taken out
        // again.
        const QJsonArray array = jsonObject(R"({"a": [
            {"id": 1, "title": "First", "show": true},
            5,
            {"id": 3, "title": "Third", "popup": true},
            null,
            "text"
        ]})")["a"_L1].toArray();
        const auto announcements = API::arrayFromJson<API::Announcement>(array);
        QCOMPARE(announcements.size(), std::size_t(5));
        QCOMPARE(announcements[0].id, 1);
        QCOMPARE(announcements[0].title, u"First"_s);
        // The bare 5 is not skipped but becomes a default record, which keeps "Third" at index 2.
        // Code walking such a list has to expect entries with id 0.
        QVERIFY(announcements[1] == API::Announcement{});
        QCOMPARE(announcements[2].id, 3);
        QVERIFY(announcements[2].popup);
        QVERIFY(announcements[3] == API::Announcement{});
        QVERIFY(announcements[4] == API::Announcement{});
        QVERIFY(API::arrayFromJson<API::Announcement>(QJsonArray()).empty());
    }

    // A list field holding anything but an array is an empty list.
    void recordListFieldThatIsNotAnArray_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("object") << QByteArray("{\"id\": 1}");
        // The brackets are inside a string; its text is not parsed as a second layer of JSON.
        QTest::newRow("string") << QByteArray("\"[]\"");
        QTest::newRow("number") << QByteArray("3");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("missing") << QByteArray();
    }

    void recordListFieldThatIsNotAnArray()
    {
        QFETCH(QByteArray, value);
        // Three lists with different elements are tried with the same value: records in "list",
        // strings in "rules" and integers in "nodes". The first sits under "data" of a successful
        // reply, so an empty list does not by itself mean that the request failed.
        const QJsonObject reply = {{u"msg"_s, u"success"_s}, {u"data"_s, withValue("list", value)}};
        QVERIFY(API::fromJson<API::PaymentMethodListResponse>(reply).list.empty());
        QVERIFY(API::fromJson<API::User>(withValue("rules", value)).rules.isEmpty());
        QVERIFY(API::fromJson<API::Subscribe>(withValue("nodes", value)).nodes.empty());
    }

    void stringArray_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("strings") << QByteArray(R"(["a", "b"])") << QStringList{u"a"_s, u"b"_s};
        // An element that is no string leaves an empty string in its place, so "c" stays at index
        // 2 and the length matches the array that was sent.
        QTest::newRow("number in the middle")
            << QByteArray(R"(["a", 1, "c"])") << QStringList{u"a"_s, QString(), u"c"_s};
        QTest::newRow("no strings") << QByteArray(R"([null, true, {}, []])")
                                    << QStringList{QString(), QString(), QString(), QString()};
        QTest::newRow("empty strings kept") << QByteArray(R"(["", ""])")
                                            << QStringList{QString(), QString()};
        QTest::newRow("empty") << QByteArray("[]") << QStringList();
    }

    void stringArray()
    {
        QFETCH(QByteArray, value);
        QFETCH(QStringList, expected);
        QCOMPARE(API::strArrayFromJson(withValue("a", value)["a"_L1].toArray(), API::TextKind::Name), expected);
    }
};

// The Q_OBJECT class is declared in this .cpp, so the moc output has to be included here, after
// the full declaration.
NUVREL_TEST_MAIN(TestApiReadingRules)
#include "tst_apiReadingRules.moc"
