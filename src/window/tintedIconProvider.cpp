/*
 * Answers an id of the form colour/url in two stages: raster decodes the file at the fitted size,
 * and requestImage paints the colour over a copy of the result. The cache holds untinted rasters,
 * so one icon shown in several colours shares an entry. The mutex guards the cache alone; decoding
 * and painting run outside it, so a slow file does not hold up other requests.
 */
#include "tintedIconProvider.h"

#include <QColor>
#include <QImageReader>
#include <QMutexLocker>
#include <QPainter>
#include <QUrl>

#include <cmath>

namespace {

// Rasters kept, counted in kilobytes.
constexpr int RasterCacheKb = 4096;

// The natural size fitted into the requested one; a missing side follows the
// other, as an Image's sourceSize does.
QSize fittedSize(const QSize& natural, const QSize& requested)
{
    if (natural.isEmpty())
        return requested;
    const int w = requested.width();
    const int h = requested.height();
    if (w > 0 && h > 0)
        return natural.scaled(requested, Qt::KeepAspectRatio);
    // For a 100x1 image asked for at width 10 the height rounds to 0; the lower bound of 1 keeps
    // the size from being empty.
    if (w > 0)
        return {w, std::max(1, int(std::lround(double(natural.height()) * w / natural.width())))};
    if (h > 0)
        return {std::max(1, int(std::lround(double(natural.width()) * h / natural.height()))), h};
    return natural;
}

} // namespace

TintedIconProvider::TintedIconProvider()
    : QQuickImageProvider(QQuickImageProvider::Image), m_rasters(RasterCacheKb)
{
}

// For example, "qrc:/icons/close.svg" becomes ":/icons/close.svg", the form file classes read
// resources by.
QString TintedIconProvider::iconPath(const QString& url)
{
    const QUrl parsed(url);
    if (parsed.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + parsed.path();
    if (parsed.isLocalFile())
        return parsed.toLocalFile();
    if (url.startsWith(QLatin1String(":/")))
        return url;
    return {};
}

QImage TintedIconProvider::raster(const QString& path, const QSize& requestedSize)
{
    const QString key = path + QLatin1Char('@') + QString::number(requestedSize.width())
                        + QLatin1Char('x') + QString::number(requestedSize.height());
    QMutexLocker lock(&m_mutex);
    // Copied while the lock is held: the cache owns the object, and another thread's insert may
    // delete it.
    if (const QImage* cached = m_rasters.object(key))
        return *cached;
    // Two threads may now decode the same icon at once; the later insert simply replaces the
    // earlier entry.
    lock.unlock();

    QImageReader reader(path);
    reader.setScaledSize(fittedSize(reader.size(), requestedSize));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    lock.relock();
    // The cost is at least 1, so that tiny rasters count too: 8x8 pixels are 256 bytes, which
    // would divide to 0. A raster above the whole limit is dropped by the cache at once, which is
    // why the local image is returned.
    m_rasters.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    return image;
}

QImage TintedIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // Only the first slash separates: "ff0000/qrc:/icons/close.svg" gives #ff0000 and the full
    // URL. Without a slash the path stays empty and the request ends in a null image.
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const QColor tint(QLatin1Char('#') + id.left(slash));
    const QString path = slash > 0 ? iconPath(id.mid(slash + 1)) : QString();
    if (!tint.isValid() || path.isEmpty())
        return {};

    // Shares its pixels with the cached raster until the painter opens on it and detaches a copy,
    // so the cache stays untinted.
    QImage image = raster(path, requestedSize);
    if (image.isNull())
        return {};
    // The shape's coverage stays; its colour becomes the tint.
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    painter.end();

    if (size)
        *size = image.size();
    return image;
}
