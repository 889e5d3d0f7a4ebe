#pragma once

#include "backend/announcementBody.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPalette>
#include <QSet>
#include <QString>
#include <QVariantList>

class QThreadPool;
class QTimer;

// The announcement dialog's body, shaped off the window's thread
// (AnnouncementBody::shape): the dialog hands over the content, its text's
// width and font, and shows the text once it is ready. The body's web images
// come through the panel's one door (ResourceFetcher), decoded in its
// decoders at most at the size the card can show (at the screen's pixel
// ratio); the body is then shaped
// again with their sizes, and the image provider serves them. Images that
// come close together are taken in one shaping (and so one layout of the
// dialog's text): the first at once, then each time as many more have come
// as are shown, when the last has come, or GatherMs after one came. The
// decoded pixels a body keeps are bounded: each image may keep its share of
// KeptByteLimit, a larger one only while the body's images stay within it;
// one past that shows as not loaded. A new body drops the work of the last
// one, and a closed dialog's body and images are let go (clear). Published
// to QML as `announcementBody`.
class AnnouncementBodyView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY shownChanged)
    Q_PROPERTY(bool rich READ rich NOTIFY shownChanged)
    // A new content is being shaped: nothing of it is shown yet.
    Q_PROPERTY(bool pending READ pending NOTIFY shownChanged)
    // The links of a rich body, in reading order: each its `href` and the
    // place of its first line in the text (`x`, `y`, `width`, `height`).
    Q_PROPERTY(QVariantList links READ links NOTIFY shownChanged)

public:
    // The widest text the dialog has.
    static constexpr int TextWidthLimit = 320;
    // The tallest image the body shows.
    static constexpr int ImageHeightLimit = 1600;
    // Decoded pixels a body keeps, at the screen's pixel ratio.
    static constexpr qint64 KeptByteLimit = 64 * 1024 * 1024;
    // What each image may keep whatever the others hold, at a ratio of 2
    // (an ordinary photo); at other ratios by the pixels they hold.
    static constexpr qint64 ImageShareBytes = KeptByteLimit / AnnouncementBody::ImageLimit;
    // The longest an image that came waits for the others to be shown.
    static constexpr int GatherMs = 250;

    explicit AnnouncementBodyView(QObject* parent = nullptr);
    ~AnnouncementBodyView() override;

    static AnnouncementBodyView* getInstance();
    // Whether a shaping runs now, in any view: it needs Qt's fonts until it
    // ends. Any thread.
    static bool shapingUnderWay();
    // Bodies that may be opened soon (a list of them arrived): the decoders
    // their images need start now, so that the first one opened does not
    // wait on their start.
    static void prepareFor(const QStringList& contents);

    QString text() const { return m_text; }
    bool rich() const { return m_rich; }
    bool pending() const { return m_pending; }
    QVariantList links() const { return m_links; }

    // A fetched image of the current body, decoded; null when there is none.
    // Any thread.
    QImage image(const QString& address) const;
    // How many images of the body are held (tests).
    int imageCount() const;
    // Whether every image asked for has come and what came is shown: no
    // image waits to be taken into a shaping, none runs or is due (tests).
    bool settled() const;

public Q_SLOTS:
    void show(const QString& content, int width, const QFont& font);
    // The dialog closed: nothing of the body is kept.
    void clear();

Q_SIGNALS:
    void shownChanged();

private:
    struct Request
    {
        QString content;
        int width = 0;
        QFont font;
        QPalette palette;
        AnnouncementBody::ImageSizes images;
    };

    void shapeLatest();
    void shaped(const Request& request, const AnnouncementBody::Shown& shown);
    void fetchImages(const QStringList& addresses);
    void imageDecoded(const QString& address, const QImage& image, QSize natural);
    bool keeps(const QImage& image) const;
    void takeImages();
    void dropImages();

    QThreadPool* m_pool;
    // The context of the body's image work: deleting it drops that work.
    QObject* m_imageWork = nullptr;
    Request m_request;
    bool m_shaping = false;
    bool m_stale = false;
    QString m_text;
    bool m_rich = false;
    bool m_pending = false;
    QVariantList m_links;
    QSet<QString> m_fetched;
    qreal m_pixelRatio = 1;
    QTimer* m_gather;
    // Images kept that were taken into a shaping, and that came since.
    int m_taken = 0;
    int m_untaken = 0;
    qint64 m_keptBytes = 0;

    mutable QMutex m_imagesMutex;
    QHash<QString, QImage> m_images;
};
