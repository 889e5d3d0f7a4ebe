// The native icon tint: what it draws for a request, the sizes it rasterises
// at, and the sources it refuses.
#include "testMain.h"
#include "window/tintedIconProvider.h"

#include <QImage>

namespace {

// Adjacent literals join at compile time, so the source directory must be an absolute path for
// this to form a valid file URL. The tests below rely on the drawing having a filled centre, an
// empty margin and a natural size of 24 by 24.
const QString Square = QStringLiteral("file://" NUVREL_SOURCE_DIR "/tests/qml/components/square.svg");

// Hands the provider a local size to fill in, so callers that only want the image can leave out
// the last argument.
QImage request(TintedIconProvider& provider, const QString& id, const QSize& requested, QSize* size = nullptr)
{
    QSize reported;
    const QImage image = provider.requestImage(id, &reported, requested);
    if (size)
        *size = reported;
    return image;
}

} // namespace

class TestTintedIconProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drawsTheShapeInTheTint()
    {
        TintedIconProvider provider;
        QSize size;
        // An id is the tint in hex, a slash, then the source URL, which has slashes of its own.
        const QImage image = request(provider, QStringLiteral("ff2040/") + Square, {48, 48}, &size);
        QCOMPARE(image.size(), QSize(48, 48));
        QCOMPARE(size, QSize(48, 48));
        // Inside the square: the tint, opaque. Outside: nothing.
        QCOMPARE(image.pixelColor(24, 24), QColor(0xff, 0x20, 0x40));
        QCOMPARE(image.pixelColor(2, 2).alpha(), 0);
    }

    void aTranslucentTintKeepsItsAlpha()
    {
        TintedIconProvider provider;
        // Eight digits put alpha first: 80000000 is black at alpha 0x80, or 128 of 255.
        const QImage image = request(provider, QStringLiteral("80000000/") + Square, {24, 24});
        QCOMPARE(image.pixelColor(12, 12).alpha(), 0x80);
    }

    void resourceIconsAreFound()
    {
        TintedIconProvider provider;
        const QImage image = request(provider, QStringLiteral("000000/qrc:/icons/menu.svg"), {44, 44});
        QCOMPARE(image.size(), QSize(44, 44));
        // Counts nearly opaque pixels instead of checking fixed positions, so the test doesn't
        // depend on the icon's exact shape. A blank 44 by 44 image would count 0 of 1936.
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                inked += image.pixelColor(x, y).alpha() > 200 ? 1 : 0;
        }
        QVERIFY2(inked > 40, qPrintable(QString::number(inked)));
    }

    void sizes_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("drawn");
        QTest::newRow("square") << QSize(36, 36) << QSize(36, 36);
        // The shorter side wins: 80 by 44 gives 44 by 44, not a stretched shape.
        QTest::newRow("wide box keeps the shape square") << QSize(80, 44) << QSize(44, 44);
        QTest::newRow("width only") << QSize(30, 0) << QSize(30, 30);
        QTest::newRow("height only") << QSize(0, 50) << QSize(50, 50);
        // A default QSize is -1 by -1, which is invalid, so the drawing's own size applies.
        QTest::newRow("natural size") << QSize() << QSize(24, 24);
    }
    void sizes()
    {
        QFETCH(QSize, requested);
        QFETCH(QSize, drawn);
        TintedIconProvider provider;
        QCOMPARE(request(provider, QStringLiteral("000000/") + Square, requested).size(), drawn);
    }

    void refusedRequests_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("network") << QStringLiteral("000000/https://nuvrel.com/icon.svg");
        QTest::newRow("no colour") << QStringLiteral("/qrc:/icons/menu.svg");
        QTest::newRow("bad colour") << QStringLiteral("zz00zz/qrc:/icons/menu.svg");
        QTest::newRow("no source") << QStringLiteral("000000");
        QTest::newRow("missing file") << QStringLiteral("000000/qrc:/icons/none.svg");
    }
    void refusedRequests()
    {
        QFETCH(QString, id);
        TintedIconProvider provider;
        // The requested size is a valid one, so a null image comes from the id alone.
        QVERIFY(request(provider, id, {24, 24}).isNull());
    }
};

NUVREL_TEST_MAIN(TestTintedIconProvider)
#include "tst_tintedIconProvider.moc"
