// A document written a piece at a time is the document QJsonDocument writes.
#include "engine/jsonPieces.h"
#include "testMain.h"

#include <QJsonArray>
#include <QJsonDocument>

// Feeds one table of documents to JsonPieces twice, once in a single call and once in the smallest
// steps, and holds both texts against the compact output of QJsonDocument, byte for byte.
class TestJsonPieces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void piecesAddUpToTheWhole_data()
    {
        QTest::addColumn<QJsonObject>("object");
        const QJsonObject node{{"server", "203.0.113.5"}, {"server_port", 443}, {"tag", "日本-大阪 03 🇯🇵"},
                               {"tls", QJsonObject{{"enabled", true}, {"alpn", QJsonArray{"h2", "http/1.1"}}}}};
        // Both arrays hold 500 elements. A tag such as US-499 "quoted" takes 19 bytes once its
        // quotes are escaped, 20 with the comma, so one tag list alone is close to 10 KB of text.
        QJsonArray nodes;
        QJsonArray tags;
        for (int i = 0; i < 500; ++i) {
            nodes.append(node);
            tags.append(QStringLiteral("US-%1 \"quoted\"").arg(i));
        }
        QTest::newRow("empty") << QJsonObject();
        QTest::newRow("no arrays") << QJsonObject{{"log", QJsonObject{{"level", "info"}}}, {"n", 1}};
        QTest::newRow("arrays of objects and of values")
            << QJsonObject{{"dns", QJsonObject{{"final", "dns_proxy"}}},
                           {"outbounds", QJsonArray{node, node, QJsonObject{{"tag", "direct"}, {"type", "direct"}}}},
                           {"tags", QJsonArray{"a", "b"}},
                           {"empty", QJsonArray()}};
        QTest::newRow("strings that need escapes")
            << QJsonObject{{"quote\"back\\slash", QJsonArray{"tab\tline\nbell\x07", "/path/", QString(QChar(0x2028))}},
                           {"", "empty key"}};
        // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the row fails if an integer
        // passes through a double on its way to the text.
        QTest::newRow("numbers and the rest")
            << QJsonObject{{"values", QJsonArray{0, -1, 1.5, 0.1, 1e300, qint64(9007199254740993LL), true, false,
                                                  QJsonValue(), QJsonArray{QJsonArray{}}, QJsonObject{}}},
                           {"big", 4294967296.0},
                           {"none", QJsonValue()}};
        // A configuration's shape: many nodes, then groups listing them all.
        QJsonArray outbounds = nodes;
        outbounds.append(QJsonObject{{"outbounds", tags}, {"tag", ""}, {"type", "selector"}});
        outbounds.append(QJsonObject{{"outbounds", tags}, {"tag", "urltest"}, {"nested", QJsonObject{{"list", tags}}}});
        QTest::newRow("long arrays, and objects that hold them")
            << QJsonObject{{"outbounds", outbounds}, {"route", QJsonObject{{"final", ""}}}, {"list", QJsonArray{tags}}};
    }

    void piecesAddUpToTheWhole()
    {
        QFETCH(QJsonObject, object);
        const QByteArray whole = QJsonDocument(object).toJson(QJsonDocument::Compact);

        QByteArray atOnce;
        // With no deadline to meet, a single call must write everything and report that it
        // finished.
        QVERIFY(JsonPieces(object).writeTo(atOnce, QDeadlineTimer(QDeadlineTimer::Forever)));
        QCOMPARE(atOnce, whole);

        // With no time at all: one piece a call, none of them long, and the
        // same text.
        JsonPieces pieces(object);
        QByteArray slowly;
        qsizetype longestPiece = 0;
        for (;;) {
            const qsizetype before = slowly.size();
            const bool finished = pieces.writeTo(slowly, QDeadlineTimer(0));
            // The growth of the buffer during one call is the size of that piece.
            longestPiece = qMax(longestPiece, slowly.size() - before);
            if (finished)
                break;
        }
        QCOMPARE(slowly, whole);
        // A tag list of nearly 10 KB written as one piece would break this bound, so long arrays
        // have to be split, nested ones included.
        QVERIFY2(longestPiece < 2000, QByteArray::number(longestPiece));
        // A finished writer may be called again: it still reports the end and appends nothing,
        // which the second comparison proves.
        QVERIFY(pieces.writeTo(slowly, QDeadlineTimer(0)));
        QCOMPARE(slowly, whole);
    }
};

NUVREL_TEST_MAIN(TestJsonPieces)
#include "tst_jsonPieces.moc"
