#include "panelImage.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QList>
#include <QStringView>
#include <QXmlStreamReader>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace PanelImage {

namespace {

// Raster kinds a page may point at; any other kind Qt reads is not read.
bool isWebRaster(const QByteArray& format)
{
    for (const char* known : {"png", "jpeg", "jpg", "gif", "bmp", "ico", "webp"}) {
        if (format == known)
            return true;
    }
    return false;
}

// The size within the box, its aspect kept, and at most this many times its
// own.
QSize fitted(QSize natural, QSize box, int growth)
{
    const QSize bound = box.isValid() && !box.isEmpty() ? box : natural;
    QSize size = natural.scaled(bound, Qt::KeepAspectRatio);
    const QSize most = natural * growth;
    if (size.width() > most.width() || size.height() > most.height())
        size = natural.scaled(most, Qt::KeepAspectRatio);
    return size.expandedTo(QSize(1, 1));
}

bool isGzip(const QByteArray& bytes)
{
    return bytes.size() >= 2 && uchar(bytes.at(0)) == 0x1f && uchar(bytes.at(1)) == 0x8b;
}

// The gzip stream inflated; nothing when it is broken or inflates past the
// bound, whatever it says of its own length.
std::optional<QByteArray> inflated(const QByteArray& bytes, bool& tooLarge)
{
    z_stream stream{};
    // 16 + window bits: a gzip header, not a zlib one.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    QByteArray out(InflatedLimit + 1, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_FINISH);
    const qsizetype produced = qsizetype(stream.total_out);
    inflateEnd(&stream);
    if (produced > InflatedLimit) {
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

QImage scaledWhole(QImage image, QSize size)
{
    // Shrunk first without filtering, in its own format (a bit or a byte a
    // pixel), to twice the size: a full raster of 32-bit pixels is never made.
    if (image.width() > 4 * size.width() && image.height() > 4 * size.height())
        image = image.scaled(size * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
    return image.size() == size ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

Decoded decodeRaster(const QByteArray& bytes, QSize box)
{
    Decoded decoded;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!isWebRaster(reader.format()))
        return decoded;
    decoded.natural = reader.size();
    if (!decoded.natural.isValid() || decoded.natural.isEmpty())
        return decoded;
    if (qint64(decoded.natural.width()) * decoded.natural.height() > PixelLimit) {
        decoded.outcome = Outcome::TooLarge;
        return decoded;
    }
    const QSize size = fitted(decoded.natural, box, 1);
    // Qt's scaled read of one-bit and palette images draws noise: they are
    // read whole (within the pixel bound) and scaled here.
    const QImage::Format format = reader.imageFormat();
    const bool whole = format == QImage::Format_Mono || format == QImage::Format_MonoLSB
                       || format == QImage::Format_Indexed8 || format == QImage::Format_Invalid;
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
    decoded.natural = reader.size();
    if (!decoded.natural.isValid() || decoded.natural.isEmpty())
        return decoded;
    // Drawn sharp on a screen of two device pixels a pixel, no larger.
    const QSize size = fitted(decoded.natural, box, 2);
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
        QString id;
        qint64 costAtStart;
        int usesAtStart;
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
            QString id;
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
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
                if (key == u"id")
                    id = value.toString();
                if (key == u"d" || key == u"points")
                    cost += numbersIn(value);
            }
            if (!within())
                return false;
            open.append({id, before, int(uses.size())});
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.isEmpty()) {
                const Open element = open.takeLast();
                if (!element.id.isEmpty())
                    byId.insert(element.id, {cost - element.costAtStart, uses.size() > element.usesAtStart});
            }
            break;
        case QXmlStreamReader::Characters:
            if (!loadsNothing(xml.text()))
                return false;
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

Decoded decode(const QByteArray& bytes, QSize box)
{
    if (isGzip(bytes)) {
        bool tooLarge = false;
        const std::optional<QByteArray> svg = inflated(bytes, tooLarge);
        if (!svg || !isSvg(*svg)) {
            Decoded decoded;
            if (tooLarge)
                decoded.outcome = Outcome::TooLarge;
            return decoded;
        }
        return decodeVector(*svg, box);
    }
    if (isSvg(bytes))
        return decodeVector(bytes, box);
    return decodeRaster(bytes, box);
}

} // namespace PanelImage
