#pragma once

#include <QQuickImageProvider>

// The announcement body's web images, as AnnouncementBodyView fetched and
// decoded them: "image://announcement/<address, percent-encoded>". It never
// reaches the network itself; an image not fetched is an empty one.
class AnnouncementImageProvider : public QQuickImageProvider
{
public:
    AnnouncementImageProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};
