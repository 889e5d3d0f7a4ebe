// The announcement dialog's body view: its work never holds anything else.
// A new body is shaped while the last one's images still wait to decode, and
// their work is dropped; a closed dialog keeps nothing of its body.

#include "backend/announcementBodyView.h"
#include "devHttpServer.h"
#include "network/resourceFetcher.h"
#include "testImages.h"
#include "testMain.h"

#include <QImage>
#include <QTest>

namespace {

QByteArray largePng()
{
    QImage image(3000, 2000, QImage::Format_RGB32);
    image.fill(QColor(60, 120, 200));
    return TestImages::png(image);
}

QFont bodyFont()
{
    QFont font;
    font.setPixelSize(15);
    return font;
}

} // namespace

class TestAnnouncementBodyView : public QObject
{
    Q_OBJECT

    DevHttpServer* m_server = nullptr;

    QString images(int count) const
    {
        QString body;
        for (int i = 0; i < count; ++i)
            body += QStringLiteral("<img src=\"%1/large.png?%2\">").arg(m_server->baseUrl()).arg(i);
        return body;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QByteArray png = largePng();
        m_server = new DevHttpServer([png](const DevRequest&) { return DevResponse::text(png, 200, "image/png"); },
                                     this);
        QVERIFY(m_server->listenLocal());
    }

    // The second body is shaped while all 32 images of the first wait to
    // decode; none of them decodes after the change.
    void newBodyDoesNotWaitForImages()
    {
        ResourceFetcher* door = ResourceFetcher::getInstance();
        AnnouncementBodyView view;
        door->holdDecodes(true);
        view.show(QStringLiteral("<p>first</p>") + images(32), 320, bodyFont());
        QTRY_VERIFY(!view.pending());
        QTRY_COMPARE(door->decodesPending(), 32);
        const qint64 decodes = ResourceFetcher::decodesFinished();

        view.show(QStringLiteral("<p>second</p>"), 320, bodyFont());
        QTRY_VERIFY(!view.pending());
        QVERIFY(view.text().contains(QLatin1String("second")));
        door->holdDecodes(false);
        QTRY_VERIFY(door->idle());
        QCOMPARE(ResourceFetcher::decodesFinished() - decodes, 0);
        QCOMPARE(view.imageCount(), 0);
    }

    // Closed, the dialog's body lets go of its text, its images and their
    // work; opened again, the same body is shaped again.
    void closedBodyHoldsNothing()
    {
        ResourceFetcher* door = ResourceFetcher::getInstance();
        AnnouncementBodyView view;
        const QString body = QStringLiteral("<p>shown</p>") + images(2);
        view.show(body, 320, bodyFont());
        QTRY_COMPARE(view.imageCount(), 2);
        QTRY_VERIFY(view.text().contains(QLatin1String("<img")));

        view.clear();
        QCOMPARE(view.imageCount(), 0);
        QVERIFY(view.text().isEmpty());
        QVERIFY(!view.pending());
        QTRY_VERIFY(door->idle());

        // Its work is dropped too, while it is under way.
        door->holdDecodes(true);
        view.show(QStringLiteral("<p>again</p>") + images(8), 320, bodyFont());
        QTRY_COMPARE(door->decodesPending(), 8);
        const qint64 decodes = ResourceFetcher::decodesFinished();
        view.clear();
        door->holdDecodes(false);
        QTRY_VERIFY(door->idle());
        QCOMPARE(ResourceFetcher::decodesFinished() - decodes, 0);
        QCOMPARE(view.imageCount(), 0);

        view.show(body, 320, bodyFont());
        QTRY_COMPARE(view.imageCount(), 2);
    }
};

NUVREL_TEST_MAIN(TestAnnouncementBodyView)
#include "tst_announcementBodyView.moc"
