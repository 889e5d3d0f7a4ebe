#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <zlib.h>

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

// The bytes as a gzip file: what a server sends with "Content-Encoding:
// gzip", and a compressed vector image.
inline QByteArray gzip(const QByteArray& bytes)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace TestImages
