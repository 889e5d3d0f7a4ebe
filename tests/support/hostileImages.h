#pragma once

#include "testImages.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

// Images whose cost is not their size, as a hostile panel serves them: the
// tests, the benches and the fuzz seeds make them.
namespace HostileImages {

// A progressive JPEG of side by side pixels whose last scan comes again and
// again: each pass goes over every block, and the bytes stay few.
inline QByteArray repeatedScansJpeg(int side, int repeats)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    // The last start of scan, to the end of image.
    const qsizetype scan = bytes.lastIndexOf("\xff\xda");
    const qsizetype end = bytes.lastIndexOf("\xff\xd9");
    if (scan < 0 || end < scan)
        return bytes;
    const QByteArray last = bytes.mid(scan, end - scan);
    return bytes.left(end) + last.repeated(repeats) + "\xff\xd9";
}

// Uses of uses, fan wide, levels deep, each group named by both an id and
// an xml:id: Qt names it by its id.
inline QByteArray hiddenFanOutSvg(int levels, int fan)
{
    QByteArray inside = "<defs><rect id=\"l0\" xml:id=\"x0\" width=\"1\" height=\"1\"/>";
    for (int level = 1; level < levels; ++level) {
        const QByteArray n = QByteArray::number(level);
        inside += "<g id=\"l" + n + "\" xml:id=\"x" + n + "\">";
        for (int i = 0; i < fan; ++i)
            inside += "<use xlink:href=\"#l" + QByteArray::number(level - 1) + "\"/>";
        inside += "</g>";
    }
    inside += "</defs><use xlink:href=\"#l" + QByteArray::number(levels - 1) + "\"/>";
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"24\" "
           "height=\"24\">"
           + inside + "</svg>";
}

// A style sheet over groups nested depth deep.
inline QByteArray styleOverNestingSvg(int depth)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\"><style>g rect{fill:#36c}</style>"
           + QByteArray("<g>").repeated(depth) + "<rect width=\"24\" height=\"24\"/>" + QByteArray("</g>").repeated(depth)
           + "</svg>";
}

// An icon whose one entry says 256 by 256 and holds a PNG of side by side.
inline QByteArray largeEntryIco(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QByteArray png = TestImages::png(image);
    QByteArray bytes("\0\0\1\0\1\0", 6);
    const auto append = [&bytes](quint32 value, int length) {
        for (int i = 0; i < length; ++i)
            bytes.append(char((value >> (8 * i)) & 0xff));
    };
    // 0 by 0 for 256, no palette, one plane, 32 bits, its length and place.
    append(0, 1);
    append(0, 1);
    append(0, 2);
    append(1, 2);
    append(32, 2);
    append(quint32(png.size()), 4);
    append(6 + 16, 4);
    return bytes + png;
}

// A GIF of a few bytes: a screen of the size, and one frame of the size
// given at its corner (the pixel in it is all its data).
inline QByteArray smallGif(QSize screen, QSize frame)
{
    QByteArray bytes("GIF89a");
    const auto append = [&bytes](quint32 value, int length) {
        for (int i = 0; i < length; ++i)
            bytes.append(char((value >> (8 * i)) & 0xff));
    };
    append(quint32(screen.width()), 2);
    append(quint32(screen.height()), 2);
    // A global table of two colours.
    bytes.append("\x80\0\0", 3);
    bytes.append("\0\0\0\xff\xff\xff", 6);
    bytes.append("\x2c\0\0\0\0", 5);
    append(quint32(frame.width()), 2);
    append(quint32(frame.height()), 2);
    bytes.append('\0');
    bytes.append("\x02\x02\x44\x01\0", 5);
    bytes.append(';');
    return bytes;
}

// A GIF whose screen is width by height, of one pixel.
inline QByteArray wideScreenGif(int width, int height)
{
    return smallGif(QSize(width, height), QSize(1, 1));
}

// A vector image that declares a side of two billion pixels.
inline QByteArray hugeDeclaredSvg()
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000000000\" height=\"2\"><rect width=\"9\" "
           "height=\"9\"/></svg>";
}

} // namespace HostileImages
