/*
 * Looks up an already decoded image by the address in the id and shrinks it when a narrower one is
 * asked for.
 */
#include "announcementImageProvider.h"

#include "backend/announcementBody.h"
#include "backend/announcementBodyView.h"

AnnouncementImageProvider::AnnouncementImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage AnnouncementImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    QImage image = AnnouncementBodyView::getInstance()->image(AnnouncementBody::imageAddress(id));
    // Only width decides, and nothing is enlarged: 800 wide asked at 400 shrinks, asked at 1000
    // stays.
    if (!image.isNull() && requestedSize.isValid() && requestedSize.width() > 0 && requestedSize.height() > 0
        && requestedSize.width() < image.width())
        image = image.scaled(requestedSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (size)
        *size = image.size();
    return image;
}
