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

// The bytes compressed with zlib's window bits: 16 + MAX_WBITS a gzip file,
// MAX_WBITS a zlib stream, -MAX_WBITS a raw deflate one.
inline QByteArray compressed(const QByteArray& bytes, int windowBits)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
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

// The bytes as a gzip file: what a server sends with "Content-Encoding:
// gzip", and a compressed vector image.
inline QByteArray gzip(const QByteArray& bytes)
{
    return compressed(bytes, 16 + MAX_WBITS);
}

// What a server sends with "Content-Encoding: deflate": a zlib stream, or by
// some servers a raw deflate one.
inline QByteArray deflated(const QByteArray& bytes, bool raw)
{
    return compressed(bytes, raw ? -MAX_WBITS : MAX_WBITS);
}

// A PNG of one colour, of the bit depth and colour type given (grey 0,
// colour 2, palette 3, grey and alpha 4, colour and alpha 6), made a row at a
// time: the test never holds its pixels.
inline QByteArray uniformPng(int width, int height, int depth, int colourType)
{
    const auto chunk = [](const QByteArray& type, const QByteArray& data) {
        QByteArray bytes;
        for (int i = 3; i >= 0; --i)
            bytes.append(char((quint32(data.size()) >> (8 * i)) & 0xff));
        const QByteArray body = type + data;
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
        bytes += body;
        for (int i = 3; i >= 0; --i)
            bytes.append(char((crc >> (8 * i)) & 0xff));
        return bytes;
    };
    const auto bigEndian = [](quint32 value) {
        QByteArray bytes;
        for (int i = 3; i >= 0; --i)
            bytes.append(char((value >> (8 * i)) & 0xff));
        return bytes;
    };
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    QByteArray header = bigEndian(quint32(width)) + bigEndian(quint32(height));
    header.append(char(depth));
    header.append(char(colourType));
    header.append(QByteArray(3, '\0'));
    QByteArray bytes = QByteArray("\x89PNG\r\n\x1a\n") + chunk("IHDR", header);
    if (colourType == 3)
        bytes += chunk("PLTE", QByteArray("\x20\x60\xa0\xff\xff\xff", 6));
    // Each row: no filter, then a mid-grey (or the palette's first colour).
    const QByteArray row = '\0' + QByteArray(qsizetype(width) * channels * depth / 8, colourType == 3 ? '\0' : '\x80');
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    QByteArray compressed;
    QByteArray out(64 * 1024, Qt::Uninitialized);
    for (int y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        stream.avail_in = last ? 0 : uInt(row.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(out.constData(), out.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return bytes + chunk("IDAT", compressed) + chunk("IEND", {});
}

} // namespace TestImages
