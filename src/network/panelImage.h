#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>

#include <optional>

// Bytes the panel pointed at, read as an image at the size it is drawn.
// Whatever the bytes claim to be, nothing else is read: no file, no other
// address, whatever the image names. Only the decoder program calls decode
// (ResourceFetcher runs it as a child with limits); never in the window's
// process.
namespace PanelImage {

// A raster is read only when its header, and the size of what the decoder
// allocates (an icon's entry, a GIF's screen), give at most this many pixels.
constexpr qint64 PixelLimit = 25'000'000;
// What a decode may allocate for pixels (Qt's reader) and for a JPEG's
// coefficients (a progressive one keeps them all): the pixel bound at four
// bytes a pixel. A raster whose format takes more whole (16 bits a channel)
// is refused; below it, nothing of its full size is made again.
constexpr int AllocationLimitMiB = 96;
// An icon's entry is at most this large on a side; one holding more is
// refused, whatever its directory says.
constexpr int IconSideLimit = 256;
// A box to draw in is at most this large on a side.
constexpr int BoxSideLimit = 16384;
// A vector image may declare at most this size on a side.
constexpr double VectorSideLimit = 100'000;
// A gzip-compressed vector image is inflated to at most this many bytes.
constexpr qsizetype InflatedLimit = 1024 * 1024;
// A body its server sent compressed though it was asked for as it is, to at
// most this many (the door's cap on a body).
constexpr qsizetype InflatedBodyLimit = 8 * 1024 * 1024;

// How the server says it encoded a body (its Content-Encoding), as the
// decoder must undo it. A gzip stream is told by its first bytes whatever
// the server says (a compressed vector image comes so without one); a
// deflate stream, zlib-wrapped or raw, only by the server's word.
enum class Encoding : qint32 {
    AsIs = 0,
    Deflate = 1,
};
// What a vector image may hold: elements, numbers of its paths and shapes,
// its text in runs of 16 characters, and what each <use> repeats again.
constexpr qint64 VectorCostLimit = 20'000;
// Its style sheets: Qt matches each selector's steps at every element and up
// its ancestors, so the steps times the sum of the elements' depths squared.
constexpr qint64 StyleCostLimit = 4'000'000;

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
    // Its decode passed its time or memory and was ended; or its page had
    // spent its budget, or it was stopped so before in this session: not
    // decoded.
    Stopped,
};

struct Decoded
{
    Outcome outcome = Outcome::Unreadable;
    // Within the box asked for, its aspect kept; null unless decoded.
    QImage image;
    // The size the image gives itself.
    QSize natural;
};

// Sets what every decode of this process is held to (the decoder program
// calls it first).
void prepareProcess();

// The image at most as large as the box, never larger than its own size (a
// raster) or twice that (a vector image, drawn at that size); a body sent
// compressed is inflated first, to at most InflatedBodyLimit.
Decoded decode(const QByteArray& bytes, QSize box, Encoding encoding = Encoding::AsIs);

// The size within the box, its aspect kept, and at most growth times its
// own; at least one pixel a side. Exact for any sizes (no overflow).
QSize fitted(QSize natural, QSize box, int growth);

// What the decoder program writes for the window's process, and all that
// crosses: a mark, the outcome, the natural size and the image's, then its
// pixels (premultiplied ARGB, four bytes each).
QByteArray frame(const Decoded& decoded);
// The decoded image a frame holds, drawn within the box; nothing when it is
// not a whole, well-formed frame of that.
std::optional<Decoded> unframe(const QByteArray& bytes, QSize box);
// A frame's header: the mark, the outcome, the natural size and the image's.
constexpr qsizetype FrameHeader = 4 + 5 * 4;
// The whole length of the frame this header starts, or -1 when it starts
// none drawn within the box (a side past it or past BoxSideLimit, or not a
// header).
qint64 frameLength(QByteArrayView header, QSize box);

// Whether the bytes may be a vector image (SVG, or compressed): it needs
// fonts to draw.
bool isVector(const QByteArray& bytes, Encoding encoding = Encoding::AsIs);

// Whether an SVG document holds nothing that loads (no <image>, no reference
// to outside it, no document type) and costs within VectorCostLimit.
bool vectorWithin(QByteArrayView svg);

} // namespace PanelImage
