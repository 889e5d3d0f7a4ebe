#pragma once

#include "backend/announcementBody.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QVariantList>

// The announcement dialog's body, shaped off the window's thread
// (AnnouncementBody::shape): the dialog hands over the content, its text's
// width and font, and shows the text once it is ready. The body's web images
// are fetched here, within a byte cap, and decoded at most at the size the
// card can show; the body is then shaped again with their sizes, and the
// image provider serves them. Published to QML as `announcementBody`.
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
    // The widest text the dialog has, and the largest body image fetched.
    static constexpr int TextWidthLimit = 320;
    static constexpr qint64 ImageByteLimit = 8 * 1024 * 1024;

    explicit AnnouncementBodyView(QObject* parent = nullptr);
    ~AnnouncementBodyView() override;

    static AnnouncementBodyView* getInstance();

    QString text() const { return m_text; }
    bool rich() const { return m_rich; }
    bool pending() const { return m_pending; }
    QVariantList links() const { return m_links; }

    // A fetched image of the current body, decoded; null when there is none.
    // Any thread.
    QImage image(const QString& address) const;

public Q_SLOTS:
    void show(const QString& content, int width, const QFont& font);

Q_SIGNALS:
    void shownChanged();

private:
    struct Request
    {
        QString content;
        int width = 0;
        QFont font;
        AnnouncementBody::ImageSizes images;
    };

    void shapeLatest();
    void shaped(const Request& request, const AnnouncementBody::Shown& shown);
    void fetchImages(const QStringList& addresses);
    void imageDecoded(const QString& address, const QImage& image, QSize natural);

    QThreadPool m_pool;
    Request m_request;
    bool m_shaping = false;
    bool m_stale = false;
    QString m_text;
    bool m_rich = false;
    bool m_pending = false;
    QVariantList m_links;
    QSet<QString> m_fetched;
    qreal m_pixelRatio = 1;

    mutable QMutex m_imagesMutex;
    QHash<QString, QImage> m_images;
};
