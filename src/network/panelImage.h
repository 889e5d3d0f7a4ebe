#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>

// Bytes the panel pointed at, read as an image at the size it is drawn.
// Whatever the bytes claim to be, nothing else is read: no file, no other
// address, whatever the image names. Safe on any thread.
namespace PanelImage {

// A raster is read only when its header gives at most this many pixels.
constexpr qint64 PixelLimit = 25'000'000;
// A gzip-compressed vector image is inflated to at most this many bytes.
constexpr qsizetype InflatedLimit = 1024 * 1024;
// What a vector image may hold: elements, numbers of its paths and shapes,
// its text in runs of 16 characters, and what each <use> repeats again.
constexpr qint64 VectorCostLimit = 20'000;

enum class Outcome {
    Decoded,
    // Refused by the scheme rule, failed, or past the byte cap or the time
    // limit: never decoded.
    NotFetched,
    // Not an image of a known kind, or broken.
    Unreadable,
    // Over the pixel bound, or inflated past its bound.
    TooLarge,
    // A vector image that would load something or cost past its budget.
    Refused,
};

struct Decoded
{
    Outcome outcome = Outcome::Unreadable;
    // Within the box asked for, its aspect kept; null unless decoded.
    QImage image;
    // The size the image gives itself.
    QSize natural;
};

// The image at most as large as the box, never larger than its own size (a
// raster) or twice that (a vector image, drawn at that size).
Decoded decode(const QByteArray& bytes, QSize box);

// Whether an SVG document holds nothing that loads (no <image>, no reference
// to outside it, no document type) and costs within VectorCostLimit.
bool vectorWithin(QByteArrayView svg);

} // namespace PanelImage
