#include "panelImage.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <QStringView>
#include <QXmlStreamReader>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace PanelImage {

namespace {

// The raster kinds the panel has need of, told by their first bytes: no
// other reader of Qt's ever sees the bytes.
QByteArray rasterFormat(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (bytes.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "gif";
    if (bytes.startsWith("BM"))
        return "bmp";
    if (bytes.startsWith(QByteArrayView("\0\0\1\0", 4)))
        return "ico";
    return {};
}

quint32 littleEndian(QByteArrayView bytes, qsizetype at, int length)
{
    quint32 value = 0;
    for (int i = length - 1; i >= 0; --i)
        value = (value << 8) | uchar(bytes.at(at + i));
    return value;
}

quint32 bigEndian(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | uchar(bytes.at(at + i));
    return value;
}

// Whether every entry of an icon holds at most IconSideLimit a side, read
// from the image it holds (a PNG's header, a bitmap's), not its directory.
bool iconEntriesWithin(const QByteArray& bytes)
{
    if (bytes.size() < 6)
        return true;
    const quint32 count = littleEndian(bytes, 4, 2);
    for (quint32 entry = 0; entry < count; ++entry) {
        const qsizetype at = 6 + qsizetype(entry) * 16;
        if (at + 16 > bytes.size())
            break;
        const qint64 offset = littleEndian(bytes, at + 12, 4);
        if (offset + 24 > bytes.size())
            continue;
        quint32 width = 0;
        quint32 height = 0;
        if (bytes.mid(offset, 8) == "\x89PNG\r\n\x1a\n") {
            width = bigEndian(bytes, offset + 16);
            height = bigEndian(bytes, offset + 20);
        } else {
            // A bitmap's header: its height counts the mask's rows too.
            width = quint32(std::abs(qint64(qint32(littleEndian(bytes, offset + 4, 4)))));
            height = quint32(std::abs(qint64(qint32(littleEndian(bytes, offset + 8, 4))))) / 2;
        }
        if (width > quint32(IconSideLimit) || height > quint32(IconSideLimit))
            return false;
    }
    return true;
}

// Whether the screen a GIF is drawn on, and every frame placed on it, hold
// at most PixelLimit: Qt allocates the screen, or the frame when that is
// larger. The screen is its size, whatever Qt's reading of the header says.
bool gifWithin(const QByteArray& bytes, QSize& screen)
{
    if (bytes.size() < 13)
        return true;
    const auto within = [](qint64 width, qint64 height) { return width * height <= PixelLimit; };
    screen = QSize(int(littleEndian(bytes, 6, 2)), int(littleEndian(bytes, 8, 2)));
    if (!within(screen.width(), screen.height()))
        return false;
    qsizetype at = 13;
    const auto skipTable = [&at](uchar flags) {
        if (flags & 0x80)
            at += 3 * (qsizetype(1) << ((flags & 7) + 1));
    };
    const auto skipBlocks = [&at, &bytes] {
        while (at < bytes.size()) {
            const int length = uchar(bytes.at(at++));
            if (length == 0)
                return;
            at += length;
        }
    };
    skipTable(uchar(bytes.at(10)));
    while (at < bytes.size()) {
        const uchar kind = uchar(bytes.at(at++));
        if (kind == 0x21) {
            ++at;
            skipBlocks();
        } else if (kind == 0x2c) {
            if (at + 9 > bytes.size())
                return true;
            const qint64 right = qint64(littleEndian(bytes, at, 2)) + littleEndian(bytes, at + 4, 2);
            const qint64 bottom = qint64(littleEndian(bytes, at + 2, 2)) + littleEndian(bytes, at + 6, 2);
            if (!within(right, bottom))
                return false;
            const uchar flags = uchar(bytes.at(at + 8));
            at += 9;
            skipTable(flags);
            ++at;
            skipBlocks();
        } else {
            return true;
        }
    }
    return true;
}

} // namespace

QSize fitted(QSize natural, QSize box, int growth)
{
    const qint64 width = std::max(1, natural.width());
    const qint64 height = std::max(1, natural.height());
    const bool boxed = box.isValid() && !box.isEmpty();
    qint64 w = boxed ? box.width() : width;
    qint64 h = boxed ? box.height() : height;
    // Within the box, its aspect kept, in 64 bits: no side of either passes
    // 31 bits, no product 62.
    if (h * width / height <= w)
        w = h * width / height;
    else
        h = w * height / width;
    if (w > width * growth || h > height * growth) {
        w = width * growth;
        h = height * growth;
    }
    const auto side = [](qint64 value) { return int(std::clamp<qint64>(value, 1, std::numeric_limits<int>::max())); };
    return {side(w), side(h)};
}

namespace {

bool isGzip(const QByteArray& bytes)
{
    return bytes.size() >= 2 && uchar(bytes.at(0)) == 0x1f && uchar(bytes.at(1)) == 0x8b;
}

// Whether a deflate stream starts with a zlib header: deflate's method, a
// window zlib knows, and the check that the two bytes make a multiple of 31.
bool isZlib(const QByteArray& bytes)
{
    if (bytes.size() < 2)
        return false;
    const uint method = uchar(bytes.at(0));
    return (method & 0x0f) == 8 && (method >> 4) <= 7 && (method * 256 + uchar(bytes.at(1))) % 31 == 0;
}

// The stream inflated (gzip, else deflate zlib-wrapped or raw); nothing when
// it is broken or inflates past the bound, whatever it says of its own
// length.
std::optional<QByteArray> inflated(const QByteArray& bytes, qsizetype limit, bool& tooLarge)
{
    z_stream stream{};
    // 16 + window bits: a gzip header; the bits alone a zlib one; negative,
    // none (raw deflate, which some servers send as "deflate").
    const int windowBits = isGzip(bytes) ? 16 + MAX_WBITS : isZlib(bytes) ? MAX_WBITS : -MAX_WBITS;
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return std::nullopt;
    QByteArray out(limit + 1, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_FINISH);
    const qsizetype produced = qsizetype(stream.total_out);
    inflateEnd(&stream);
    if (produced > limit) {
        tooLarge = true;
        return std::nullopt;
    }
    if (result != Z_STREAM_END)
        return std::nullopt;
    out.truncate(produced);
    return out;
}

// Whether the text of a value or a style sheet loads nothing: every url()
// names a part of the same document, and nothing is imported.
bool loadsNothing(QStringView text)
{
    if (text.contains(u"@import", Qt::CaseInsensitive))
        return false;
    for (qsizetype at = text.indexOf(u"url(", 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(u"url(", at + 4, Qt::CaseInsensitive)) {
        qsizetype i = at + 4;
        while (i < text.size() && (text.at(i).isSpace() || text.at(i) == u'"' || text.at(i) == u'\''))
            ++i;
        if (i >= text.size() || text.at(i) != u'#')
            return false;
    }
    return true;
}

// Numbers a path or shape draws, counted as runs of digits (a decimal
// counts twice: never fewer than there are).
qint64 numbersIn(QStringView text)
{
    qint64 runs = 0;
    bool inRun = false;
    for (QChar c : text) {
        const bool digit = c.isDigit();
        if (digit && !inRun)
            ++runs;
        inRun = digit;
    }
    return runs;
}

// Characters of text that cost as much as an element.
constexpr qsizetype TextRunLength = 16;

bool isSvg(const QByteArray& bytes)
{
    const QByteArray head = bytes.left(256).trimmed();
    return head.startsWith('<') || head.startsWith("\xef\xbb\xbf<");
}

// The ids an element is known by: Qt names it by its id, or its xml:id
// when it has none; both are kept.
QStringList idsOf(const QXmlStreamAttributes& attributes)
{
    QStringList ids;
    for (const QXmlStreamAttribute& attribute : attributes) {
        const QStringView key = attribute.qualifiedName();
        if ((key == u"id" || key == u"xml:id") && !attribute.value().isEmpty())
            ids.append(attribute.value().toString());
    }
    return ids;
}

// The steps of a style sheet's selectors: each compound between the commas
// and combinators of every rule's prelude.
qint64 stepsIn(QStringView sheet)
{
    qint64 steps = 0;
    bool inBlock = false;
    bool inStep = false;
    bool inComment = false;
    for (qsizetype i = 0; i < sheet.size(); ++i) {
        const QChar c = sheet.at(i);
        if (inComment) {
            if (c == u'*' && i + 1 < sheet.size() && sheet.at(i + 1) == u'/') {
                inComment = false;
                ++i;
            }
            continue;
        }
        if (c == u'/' && i + 1 < sheet.size() && sheet.at(i + 1) == u'*') {
            inComment = true;
            ++i;
            continue;
        }
        if (c == u'{') {
            inBlock = true;
            inStep = false;
        } else if (c == u'}') {
            inBlock = false;
        } else if (!inBlock) {
            const bool separator = c.isSpace() || c == u',' || c == u'>' || c == u'+' || c == u'~';
            if (!separator && !inStep)
                ++steps;
            inStep = !separator;
        }
    }
    return steps;
}

// A side as declared: its number before any unit.
std::optional<double> declaredSide(QStringView value)
{
    qsizetype end = 0;
    const QStringView text = value.trimmed();
    while (end < text.size()
           && (text.at(end).isDigit() || text.at(end) == u'.' || text.at(end) == u'-' || text.at(end) == u'+'
               || ((text.at(end) == u'e' || text.at(end) == u'E') && end > 0)))
        ++end;
    if (end == 0)
        return std::nullopt;
    bool ok = false;
    const double side = text.left(end).toDouble(&ok);
    // A number out of range reads as none at all.
    return ok ? side : std::numeric_limits<double>::infinity();
}

// Whether the document's own size and view box are finite and within
// VectorSideLimit: Qt turns them into whole pixels.
bool declaredWithin(const QXmlStreamAttributes& attributes)
{
    const auto sane = [](double side) { return std::isfinite(side) && std::abs(side) <= VectorSideLimit; };
    for (const char* key : {"width", "height"}) {
        const std::optional<double> side = declaredSide(attributes.value(QLatin1StringView(key)));
        if (side && !sane(*side))
            return false;
    }
    const QString box = attributes.value(QLatin1StringView("viewBox")).toString();
    for (const QString& part : box.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts)) {
        const std::optional<double> number = declaredSide(part);
        if (number && !sane(*number))
            return false;
    }
    return true;
}

// Bytes a pixel of the format takes; four when the reader does not say
// (it then makes 32-bit pixels).
qint64 bytesPerPixel(QImage::Format format)
{
    if (format == QImage::Format_Invalid)
        return 4;
    return std::max(1, QImage::toPixelFormat(format).bitsPerPixel() / 8);
}

// Whether Qt scales an image of the format as it is: 32 bits a pixel. Any
// other it first makes 32 or 64 bits a pixel at its full size.
bool scaledAsItIs(QImage::Format format)
{
    return format != QImage::Format_Invalid && QImage::toPixelFormat(format).bitsPerPixel() == 32;
}

QImage scaledWhole(QImage image, QSize size)
{
    // Shrunk first without filtering, in its own format (a bit, a byte, two
    // or eight bytes a pixel), to twice the size: no copy of its full size
    // in 32 or 64-bit pixels is ever made.
    if (image.width() > 2 * size.width() && image.height() > 2 * size.height())
        image = image.scaled(size * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
    return image.size() == size ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

Decoded decodeRaster(const QByteArray& bytes, QSize box)
{
    Decoded decoded;
    const QByteArray kind = rasterFormat(bytes);
    if (kind.isEmpty())
        return decoded;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, kind);
    reader.setAutoDetectImageFormat(false);
    decoded.natural = reader.size();
    QSize screen;
    const bool containerWithin = kind == "ico" ? iconEntriesWithin(bytes) : kind == "gif" ? gifWithin(bytes, screen) : true;
    if (!screen.isEmpty())
        decoded.natural = screen;
    if (!decoded.natural.isValid() || decoded.natural.isEmpty())
        return decoded;
    const qint64 pixels = qint64(decoded.natural.width()) * decoded.natural.height();
    // What the reader allocates for the whole image, at the bytes a pixel of
    // its format (a 16-bit one takes two or eight): past the bound it is
    // refused here, as Qt would refuse the read.
    const QImage::Format format = reader.imageFormat();
    if (pixels > PixelLimit || !containerWithin
        || pixels * bytesPerPixel(format) > qint64(AllocationLimitMiB) * 1024 * 1024) {
        decoded.outcome = Outcome::TooLarge;
        return decoded;
    }
    const QSize size = fitted(decoded.natural, box, 1);
    // Read at the size drawn where the reader does it within the image's own
    // bytes: a JPEG scales as it decodes, a 32-bit image as it is. Any other
    // is read whole and shrunk in its own format first (Qt's scaled read of
    // one-bit and palette images also draws noise).
    const bool whole = kind != "jpeg" && !scaledAsItIs(format);
    if (!whole && size != decoded.natural)
        reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull())
        return decoded;
    // Whatever the reader made of the size asked for.
    if (image.size() != size || whole)
        image = scaledWhole(std::move(image), size);
    decoded.image = std::move(image);
    decoded.outcome = Outcome::Decoded;
    return decoded;
}

Decoded decodeVector(const QByteArray& svg, QSize box)
{
    Decoded decoded;
    if (!vectorWithin(svg)) {
        decoded.outcome = Outcome::Refused;
        return decoded;
    }
    QBuffer buffer;
    buffer.setData(svg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "svg");
    reader.setAutoDetectImageFormat(false);
    decoded.natural = reader.size();
    if (!decoded.natural.isValid() || decoded.natural.isEmpty())
        return decoded;
    // Drawn sharp on a screen of two device pixels a pixel, no larger.
    const QSize size = fitted(decoded.natural, box, 2);
    if (qint64(size.width()) * size.height() > PixelLimit) {
        decoded.outcome = Outcome::TooLarge;
        return decoded;
    }
    reader.setScaledSize(size);
    decoded.image = reader.read();
    if (!decoded.image.isNull())
        decoded.outcome = Outcome::Decoded;
    return decoded;
}

} // namespace

bool vectorWithin(QByteArrayView svg)
{
    QXmlStreamReader xml(svg.toByteArray());
    struct Open
    {
        QStringList ids;
        qint64 costAtStart;
        int usesAtStart;
        bool style;
    };
    struct Subtree
    {
        qint64 cost;
        bool hasUse;
    };
    QList<Open> open;
    QHash<QString, Subtree> byId;
    QList<QString> uses;
    qint64 cost = 0;
    qint64 selectorSteps = 0;
    qint64 depthsSquared = 0;
    const auto within = [&cost] { return cost <= VectorCostLimit; };
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::ProcessingInstruction:
            return false;
        case QXmlStreamReader::StartElement: {
            const QStringView name = xml.name();
            if (name.compare(u"image", Qt::CaseInsensitive) == 0)
                return false;
            const qint64 before = cost;
            ++cost;
            const qint64 depth = open.size() + 1;
            depthsSquared += depth * depth;
            const QXmlStreamAttributes attributes = xml.attributes();
            if (open.isEmpty() && !declaredWithin(attributes))
                return false;
            for (const QXmlStreamAttribute& attribute : attributes) {
                const QStringView key = attribute.name();
                const QStringView value = attribute.value();
                if (key.compare(u"href", Qt::CaseInsensitive) == 0) {
                    if (!value.trimmed().startsWith(u'#'))
                        return false;
                    if (name == u"use")
                        uses.append(value.trimmed().mid(1).toString());
                }
                if (!loadsNothing(value))
                    return false;
                if (key == u"d" || key == u"points")
                    cost += numbersIn(value);
            }
            if (!within())
                return false;
            open.append({idsOf(attributes), before, int(uses.size()), name == u"style"});
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.isEmpty()) {
                const Open element = open.takeLast();
                // Named by whichever id Qt picks (id, else xml:id), and a
                // later element of the same id may win: each counts at its
                // worst under every id it carries.
                for (const QString& id : element.ids) {
                    Subtree& subtree = byId[id];
                    subtree.cost = std::max(subtree.cost, cost - element.costAtStart);
                    subtree.hasUse = subtree.hasUse || uses.size() > element.usesAtStart;
                }
            }
            break;
        case QXmlStreamReader::Characters:
            if (!loadsNothing(xml.text()))
                return false;
            if (!open.isEmpty() && open.constLast().style)
                selectorSteps += stepsIn(xml.text());
            // Text is laid out, a run of it costing as an element.
            cost += xml.text().size() / TextRunLength;
            if (!within())
                return false;
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        return false;
    if (selectorSteps > 0 && (depthsSquared > StyleCostLimit || selectorSteps * depthsSquared > StyleCostLimit))
        return false;
    // Each <use> draws what it names again; what it names may not use more.
    for (const QString& target : std::as_const(uses)) {
        const auto it = byId.constFind(target);
        if (it == byId.cend())
            continue;
        if (it->hasUse)
            return false;
        cost += it->cost;
        if (!within())
            return false;
    }
    return true;
}

void prepareProcess()
{
    QImageReader::setAllocationLimit(AllocationLimitMiB);
    // The JPEG library's own bound on what it keeps (a progressive image's
    // coefficients): past it the read fails rather than allocate.
    qputenv("JPEGMEM", QByteArray::number(AllocationLimitMiB) + 'M');
}

namespace {

constexpr char FrameMark[] = "NVI1";

void appendNumber(QByteArray& bytes, qint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes.append(char((quint32(value) >> (8 * i)) & 0xff));
}

qint32 numberAt(QByteArrayView bytes, qsizetype at)
{
    return qint32(littleEndian(bytes, at, 4));
}

} // namespace

QByteArray frame(const Decoded& decoded)
{
    const QImage image = decoded.image.isNull()
                             ? QImage()
                             : decoded.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QByteArray bytes(FrameMark, 4);
    appendNumber(bytes, qint32(image.isNull() && decoded.outcome == Outcome::Decoded ? Outcome::Unreadable
                                                                                      : decoded.outcome));
    appendNumber(bytes, decoded.natural.width());
    appendNumber(bytes, decoded.natural.height());
    appendNumber(bytes, image.width());
    appendNumber(bytes, image.height());
    for (int y = 0; y < image.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(image.width()) * 4);
    return bytes;
}

qint64 frameLength(QByteArrayView header, QSize box)
{
    if (header.size() < FrameHeader || !header.startsWith(QByteArrayView(FrameMark, 4)))
        return -1;
    const qint32 outcome = numberAt(header, 4);
    if (outcome < qint32(Outcome::Decoded) || outcome > qint32(Outcome::Stopped))
        return -1;
    const qint32 width = numberAt(header, 16);
    const qint32 height = numberAt(header, 20);
    if (Outcome(outcome) != Outcome::Decoded)
        return width == 0 && height == 0 ? FrameHeader : -1;
    // Each side checked before they are multiplied: within the box, and the
    // box within its bound, the product is small.
    if (width < 1 || height < 1 || width > std::min(box.width(), BoxSideLimit)
        || height > std::min(box.height(), BoxSideLimit))
        return -1;
    return FrameHeader + qint64(width) * height * 4;
}

std::optional<Decoded> unframe(const QByteArray& bytes, QSize box)
{
    if (frameLength(bytes, box) != bytes.size())
        return std::nullopt;
    Decoded decoded;
    decoded.outcome = Outcome(numberAt(bytes, 4));
    const qint32 naturalWidth = numberAt(bytes, 8);
    const qint32 naturalHeight = numberAt(bytes, 12);
    if (naturalWidth >= 0 && naturalHeight >= 0)
        decoded.natural = QSize(naturalWidth, naturalHeight);
    if (decoded.outcome != Outcome::Decoded)
        return decoded;
    const qint32 width = numberAt(bytes, 16);
    const qint32 height = numberAt(bytes, 20);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), bytes.constData() + FrameHeader + qsizetype(y) * width * 4,
                    size_t(width) * 4);
    decoded.image = std::move(image);
    return decoded;
}

bool isVector(const QByteArray& bytes, Encoding encoding)
{
    return encoding == Encoding::Deflate || isGzip(bytes) || isSvg(bytes);
}

Decoded decode(const QByteArray& bytes, QSize box, Encoding encoding)
{
    if (encoding == Encoding::Deflate || isGzip(bytes)) {
        // A compressed vector image, or a body whose server compressed it
        // anyway: inflated here, where its cost is bounded, not in the window.
        bool tooLarge = false;
        const std::optional<QByteArray> inner = inflated(bytes, InflatedBodyLimit, tooLarge);
        Decoded refused;
        if (!inner || isGzip(*inner)) {
            if (tooLarge)
                refused.outcome = Outcome::TooLarge;
            return refused;
        }
        if (!isSvg(*inner))
            return decodeRaster(*inner, box);
        if (inner->size() > InflatedLimit) {
            refused.outcome = Outcome::TooLarge;
            return refused;
        }
        return decodeVector(*inner, box);
    }
    if (isSvg(bytes))
        return decodeVector(bytes, box);
    return decodeRaster(bytes, box);
}

} // namespace PanelImage
