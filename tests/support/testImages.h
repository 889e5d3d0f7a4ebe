#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// Images the stand-in serves as the panel's, made by the tests and benches.
namespace TestImages {

// The image as the bytes of a PNG file.
inline QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A one-bit palette raster: red on its left half, blue on its right.
inline QImage twoColourBitmap(int width, int height)
{
    QImage bitmap(width, height, QImage::Format_Mono);
    bitmap.setColorTable({qRgb(220, 0, 0), qRgb(0, 0, 220)});
    bitmap.fill(0);
    for (int y = 0; y < height; ++y) {
        for (int x = width / 2; x < width; ++x)
            bitmap.setPixel(x, y, 1);
    }
    return bitmap;
}

} // namespace TestImages
