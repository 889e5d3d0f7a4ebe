#pragma once

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>

// Draws a monochrome icon in one colour, under every scene graph (the
// software one included, where shader effects draw nothing). QML asks for
// "image://tinted/<colour>/<icon url>", the colour as #rrggbb or #aarrggbb
// without the '#', the icon a resource ("qrc:/icons/close.svg") or a local
// file. The icon is rasterised at the requested size with its aspect ratio
// kept, then every drawn pixel takes the colour and keeps its coverage.
class TintedIconProvider : public QQuickImageProvider
{
public:
    static constexpr char ProviderId[] = "tinted";

    TintedIconProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The file an icon URL names, empty for anything but a resource or a
    // local file (the provider never reaches the network).
    static QString iconPath(const QString& url);

private:
    // The untinted raster, made once per file and size.
    QImage raster(const QString& path, const QSize& requestedSize);

    QMutex m_mutex;
    QCache<QString, QImage> m_rasters;
};
