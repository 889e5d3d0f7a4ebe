#include "announcementBody.h"

#include "backend/documentScripts.h"
#include "network/resourceFetcher.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPalette>
#include <QPen>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace AnnouncementBody {

namespace {

// What Qt's parser is given at most. Reading costs grow with the length,
// steeply with the number and depth of elements, with the columns that cell
// spans make and with style sheet selectors times elements.
constexpr int SourceLimit = 32768;
constexpr int MarkupLimit = 1600;
constexpr int SpanLimit = 12;
constexpr int SelectorLimit = 64;
constexpr int SelectorPartLimit = 8;
// Qt matches every selector of a sheet at every element, walking up its
// ancestors, and does so again for each of them: a body costs about
// selectors × the sum over its elements of their depth squared (790 nested
// spans under one selector: some 24 s). Past this budget (some 50 ms), and
// past this depth with or without a sheet, the body is shown plain.
constexpr qint64 StyleCostLimit = 100'000;
constexpr int DepthLimit = 256;

// What the dialog lays out at most, on the window's thread: its time grows
// with the length, steeply with blocks, table cells and fonts.
constexpr int LengthLimit = 16384;
constexpr int BlockLimit = 200;
constexpr int CellLimit = 32;
constexpr int TableDepthLimit = 3;
constexpr int FontLimit = 24;
constexpr int OutputLimit = 49152;

// What a body may ask to draw. Text laid out at thousands of pixels takes
// seconds to draw (and crashes the glyph cache), lengths past the card push
// it out of the card.
constexpr int FontPixelLimit = 48;
constexpr qreal PointPixels = 4.0 / 3.0;
constexpr qreal MarginLimit = 48;
constexpr qreal PaddingLimit = 16;
constexpr qreal BorderLimit = 8;
constexpr qreal HeightLimit = 1600;
constexpr int IndentLevelLimit = 4;
constexpr int MarkerAffixLimit = 4;
// Nested lists, quotes, margins and indents take at most this share of the
// width together.
constexpr qreal IndentShare = 0.5;
// Between two lines, a share of the line's height, as the window's other
// texts have; added, not multiplied, so a tall image gets no blank band.
constexpr qreal LineGapShare = 0.25;

// The plain form: how much of the body it reads and shows.
constexpr int PlainSourceLimit = 32768;
constexpr int PlainLengthLimit = 16384;
// How often the images' lines are laid out again to give each its own.
constexpr int SeparationRounds = 4;
// Marks an image as wide as its room while the body is bounded; not written
// out.
constexpr int FillsLine = QTextFormat::UserProperty + 1;
// A run without a space gets a place to wrap every so many characters.
constexpr int RunStep = 24;
const QChar BreakOpportunity(0x200B);
const QChar Ellipsis(0x2026);
// Between two cells of a row, in the plain form.
const QChar CellGap(0x2003);

// Reads nothing from anywhere: no file, no style sheet import, no image.
class ClosedDocument : public QTextDocument
{
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':' || c == u'.';
}

// Whether "<name" (or "</name" when closing) starts at the '<' at i, with
// white space where Qt's parser skips it.
bool isTagAt(const QString& body, qsizetype i, QLatin1StringView name, bool closing)
{
    qsizetype j = i + 1;
    while (j < body.size() && body.at(j).isSpace())
        ++j;
    if (closing) {
        if (j >= body.size() || body.at(j) != u'/')
            return false;
        ++j;
        while (j < body.size() && body.at(j).isSpace())
            ++j;
    }
    if (QStringView(body).mid(j, name.size()).compare(name, Qt::CaseInsensitive) != 0)
        return false;
    j += name.size();
    return j >= body.size() || !isNameCharacter(body.at(j));
}

// Where the next such tag starts, from; -1 when none does.
qsizetype tagAt(const QString& body, qsizetype from, QLatin1StringView name, bool closing)
{
    for (qsizetype i = body.indexOf(u'<', from); i >= 0; i = body.indexOf(u'<', i + 1)) {
        if (isTagAt(body, i, name, closing))
            return i;
    }
    return -1;
}

// Compound selectors of a style sheet, counted as Qt matches them: per rule,
// per selector, per step. Sheets that Qt might read otherwise than counted
// here (references, escapes, comments, at-rules, tags) count as too many.
std::optional<int> selectorsOf(QStringView sheet)
{
    for (QChar c : {u'&', u'\\', u'@', u'<'}) {
        if (sheet.contains(c))
            return std::nullopt;
    }
    if (sheet.contains(u"/*"))
        return std::nullopt;
    int selectors = 0;
    int depth = 0;
    int parts = 0;
    bool inPart = false;
    for (QChar c : sheet) {
        if (c == u'{' || c == u'}') {
            if (c == u'{' && depth++ == 0)
                ++selectors;
            if (c == u'}')
                depth = std::max(0, depth - 1);
            parts = 0;
            inPart = false;
        } else if (depth > 0) {
            continue;
        } else if (c == u',') {
            ++selectors;
            parts = 0;
            inPart = false;
        } else if (c.isSpace() || c == u'>' || c == u'+' || c == u'~') {
            inPart = false;
        } else if (!inPart) {
            inPart = true;
            if (++parts > SelectorPartLimit)
                return std::nullopt;
        }
    }
    return selectors;
}

// Elements that hold nothing in Qt's parser, and those an opening of the
// same one closes when it is the one open.
bool isVoidElement(QStringView name)
{
    for (const char* known : {"br", "img", "hr", "meta"}) {
        if (name.compare(QLatin1StringView(known), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isNotSelfNesting(QStringView name)
{
    return name.compare(QLatin1String("p"), Qt::CaseInsensitive) == 0
           || name.compare(QLatin1String("li"), Qt::CaseInsensitive) == 0;
}

struct Nesting
{
    int depth = 0;
    // The sum of every element's and text run's depth, squared.
    qint64 squares = 0;
};

// How deep the body's elements nest, as Qt's parser would open and close
// them; closing tags that close nothing open are ignored as Qt does. Where it
// cannot tell, it counts deeper, never shallower.
Nesting nestingOf(const QString& body)
{
    Nesting nesting;
    QList<QStringView> open;
    const auto node = [&nesting](qsizetype depth) {
        nesting.depth = std::max(nesting.depth, int(depth));
        nesting.squares += qint64(depth) * depth;
    };
    qsizetype i = 0;
    while (i < body.size()) {
        const qsizetype tag = body.indexOf(u'<', i);
        const qsizetype textEnd = tag < 0 ? body.size() : tag;
        if (!QStringView(body).mid(i, textEnd - i).trimmed().isEmpty())
            node(open.size() + 1);
        if (tag < 0)
            break;
        if (QStringView(body).mid(tag, 4) == u"<!--") {
            const qsizetype end = body.indexOf(QLatin1String("-->"), tag + 4);
            i = end < 0 ? body.size() : end + 3;
            continue;
        }
        const qsizetype end = body.indexOf(u'>', tag);
        const qsizetype tagEnd = end < 0 ? body.size() : end;
        qsizetype j = tag + 1;
        while (j < tagEnd && body.at(j).isSpace())
            ++j;
        const bool closing = j < tagEnd && body.at(j) == u'/';
        if (closing)
            ++j;
        while (j < tagEnd && body.at(j).isSpace())
            ++j;
        qsizetype nameEnd = j;
        while (nameEnd < tagEnd && isNameCharacter(body.at(nameEnd)))
            ++nameEnd;
        const QStringView name = QStringView(body).mid(j, nameEnd - j);
        i = tagEnd + 1;
        if (name.isEmpty())
            continue;
        if (closing) {
            for (qsizetype k = open.size() - 1; k >= 0; --k) {
                if (open.at(k).compare(name, Qt::CaseInsensitive) == 0) {
                    open.resize(k);
                    break;
                }
            }
            continue;
        }
        if (!open.isEmpty() && isNotSelfNesting(name) && open.last().compare(name, Qt::CaseInsensitive) == 0)
            open.removeLast();
        node(open.size() + 1);
        if (!isVoidElement(name))
            open.append(name);
    }
    return nesting;
}

// The body with its style sheets within the selector budget (the rest
// dropped, with what follows an unclosed one); nothing when the body is past
// what Qt may read in a few milliseconds, its sheets matched over its
// nesting included. Counts here bound the cost of
// reading only: what is drawn is bounded on the parsed document.
std::optional<QString> readable(const QString& body)
{
    if (body.size() > SourceLimit || body.count(u'<') > MarkupLimit)
        return std::nullopt;
    // Cell spans, in any spelling Qt reads as a number.
    for (qsizetype i = body.indexOf(QLatin1String("span"), 0, Qt::CaseInsensitive); i >= 0;
         i = body.indexOf(QLatin1String("span"), i + 4, Qt::CaseInsensitive)) {
        qsizetype j = i + 4;
        while (j < body.size() && (body.at(j).isSpace() || QStringView(u"=\"'+").contains(body.at(j))))
            ++j;
        if (j < body.size() && body.at(j) == u'&')
            return std::nullopt;
        qsizetype end = j;
        while (end < body.size() && body.at(end).isDigit())
            ++end;
        const QStringView digits = QStringView(body).mid(j, end - j);
        if (!digits.isEmpty() && (digits.size() > 3 || digits.toInt() > SpanLimit))
            return std::nullopt;
    }
    QString kept;
    int selectors = 0;
    qsizetype from = 0;
    for (qsizetype open = tagAt(body, 0, QLatin1String("style"), false); open >= 0;
         open = tagAt(body, from, QLatin1String("style"), false)) {
        const qsizetype sheetStart = body.indexOf(u'>', open);
        const qsizetype close = sheetStart < 0 ? -1 : tagAt(body, sheetStart, QLatin1String("style"), true);
        const qsizetype closeEnd = close < 0 ? -1 : body.indexOf(u'>', close);
        const qsizetype end = closeEnd < 0 ? body.size() : closeEnd + 1;
        const std::optional<int> count =
            close < 0 ? std::nullopt : selectorsOf(QStringView(body).mid(sheetStart + 1, close - sheetStart - 1));
        const bool keep = count && selectors + *count <= SelectorLimit;
        if (keep)
            selectors += *count;
        kept += QStringView(body).mid(from, (keep ? end : open) - from);
        from = end;
    }
    kept += QStringView(body).mid(from);
    const Nesting nesting = nestingOf(kept);
    if (nesting.depth > DepthLimit || selectors * nesting.squares > StyleCostLimit)
        return std::nullopt;
    return kept;
}

// The next '<' from, when only white space comes before it; the end
// otherwise.
qsizetype nextTag(const QString& text, qsizetype from)
{
    while (from < text.size() && text.at(from).isSpace())
        ++from;
    return from < text.size() && text.at(from) == u'<' ? from : text.size();
}

qreal bounded(qreal value, qreal least, qreal most)
{
    return std::isfinite(value) ? std::clamp(value, least, most) : least;
}

QBrush withoutTexture(const QBrush& brush)
{
    if (brush.style() == Qt::TexturePattern || !brush.textureImage().isNull())
        return QBrush(brush.color());
    return brush;
}

QTextLength boundedLength(const QTextLength& length, qreal most)
{
    switch (length.type()) {
    case QTextLength::FixedLength:
        return QTextLength(QTextLength::FixedLength, bounded(length.rawValue(), 0, most));
    case QTextLength::PercentageLength:
        return QTextLength(QTextLength::PercentageLength, bounded(length.rawValue(), 0, 100));
    default:
        return length;
    }
}

// Every property of any format that sets a length, a brush, a pen or a
// string that is drawn, within its limit; what loads something, dropped.
void boundProperties(QTextFormat& format, qreal width)
{
    const QMap<int, QVariant> properties = format.properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        const int key = it.key();
        const QVariant& value = it.value();
        const auto clampTo = [&](qreal least, qreal most) {
            format.setProperty(key, bounded(value.toReal(), least, most));
        };
        switch (key) {
        case QTextFormat::BackgroundImageUrl:
        case QTextFormat::BlockNonBreakableLines:
        case QTextFormat::TabPositions:
            format.clearProperty(key);
            break;
        case QTextFormat::BackgroundBrush:
        case QTextFormat::ForegroundBrush:
        case QTextFormat::FrameBorderBrush:
        case QTextFormat::TableCellTopBorderBrush:
        case QTextFormat::TableCellBottomBorderBrush:
        case QTextFormat::TableCellLeftBorderBrush:
        case QTextFormat::TableCellRightBorderBrush:
            format.setProperty(key, withoutTexture(value.value<QBrush>()));
            break;
        case QTextFormat::OutlinePen:
        case QTextFormat::TextOutline: {
            QPen pen = value.value<QPen>();
            pen.setBrush(withoutTexture(pen.brush()));
            pen.setWidthF(bounded(pen.widthF(), 0, 2));
            format.setProperty(key, pen);
            break;
        }
        case QTextFormat::BlockTopMargin:
        case QTextFormat::BlockBottomMargin:
        case QTextFormat::BlockLeftMargin:
        case QTextFormat::BlockRightMargin:
        case QTextFormat::TextIndent:
        case QTextFormat::FrameMargin:
        case QTextFormat::FrameTopMargin:
        case QTextFormat::FrameBottomMargin:
        case QTextFormat::FrameLeftMargin:
        case QTextFormat::FrameRightMargin:
            clampTo(0, MarginLimit);
            break;
        case QTextFormat::FramePadding:
        case QTextFormat::TableCellSpacing:
        case QTextFormat::TableCellPadding:
        case QTextFormat::TableCellTopPadding:
        case QTextFormat::TableCellBottomPadding:
        case QTextFormat::TableCellLeftPadding:
        case QTextFormat::TableCellRightPadding:
            clampTo(0, PaddingLimit);
            break;
        case QTextFormat::FrameBorder:
        case QTextFormat::TableCellTopBorder:
        case QTextFormat::TableCellBottomBorder:
        case QTextFormat::TableCellLeftBorder:
        case QTextFormat::TableCellRightBorder:
            clampTo(0, BorderLimit);
            break;
        case QTextFormat::BlockIndent:
        case QTextFormat::ListIndent:
            format.setProperty(key, std::clamp(value.toInt(), 0, IndentLevelLimit));
            break;
        case QTextFormat::FontWordSpacing:
            clampTo(-4, 16);
            break;
        case QTextFormat::FontStretch:
            format.setProperty(key, std::clamp(value.toInt(), 50, 200));
            break;
        case QTextFormat::TextBaselineOffset:
        case QTextFormat::TextSuperScriptBaseline:
        case QTextFormat::TextSubScriptBaseline:
            clampTo(-100, 100);
            break;
        case QTextFormat::ListNumberPrefix:
        case QTextFormat::ListNumberSuffix:
            format.setProperty(key, boundMarks(value.toString()).left(MarkerAffixLimit));
            break;
        case QTextFormat::FrameWidth:
        case QTextFormat::BlockTrailingHorizontalRulerWidth:
            format.setProperty(key, boundedLength(value.value<QTextLength>(), width));
            break;
        case QTextFormat::FrameHeight:
            format.setProperty(key, boundedLength(value.value<QTextLength>(), HeightLimit));
            break;
        case QTextFormat::TableColumnWidthConstraints: {
            QList<QTextLength> lengths = value.value<QList<QTextLength>>();
            for (QTextLength& length : lengths)
                length = boundedLength(length, width);
            format.setProperty(key, QVariant::fromValue(lengths));
            break;
        }
        default:
            break;
        }
    }
    // Spacing and line height read by their kind.
    if (format.hasProperty(QTextFormat::FontLetterSpacing)) {
        const bool absolute = format.intProperty(QTextFormat::FontLetterSpacingType) == QFont::AbsoluteSpacing;
        const qreal spacing = format.doubleProperty(QTextFormat::FontLetterSpacing);
        format.setProperty(QTextFormat::FontLetterSpacing,
                           absolute ? bounded(spacing, -2, 8) : spacing == 0 ? 0 : bounded(spacing, 50, 200));
    }
    if (format.hasProperty(QTextFormat::LineHeight)) {
        const int type = format.intProperty(QTextFormat::LineHeightType);
        const qreal height = format.doubleProperty(QTextFormat::LineHeight);
        format.setProperty(QTextFormat::LineHeight, type == QTextBlockFormat::ProportionalHeight ? bounded(height, 50, 300)
                                                    : type == QTextBlockFormat::LineDistanceHeight ? bounded(height, 0, 48)
                                                                                                   : bounded(height, 0, 96));
    }
}

// A character format within its limits; its size, whatever it was given in
// (pixels, points, a size step), as the pixels it is drawn at.
QTextCharFormat boundedCharFormat(QTextCharFormat format, qreal width)
{
    boundProperties(format, width);
    if (format.hasProperty(QTextFormat::FontPixelSize) || format.hasProperty(QTextFormat::FontPointSize)
        || format.hasProperty(QTextFormat::FontSizeAdjustment)) {
        const QFont font = format.font();
        const qreal pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * PointPixels;
        format.clearProperty(QTextFormat::FontPointSize);
        format.clearProperty(QTextFormat::FontSizeAdjustment);
        format.setProperty(QTextFormat::FontPixelSize, int(std::lround(bounded(pixels, 1, FontPixelLimit))));
    }
    return format;
}

// The combining marks past MarkLimit after a base, as [start, end) ranges.
std::vector<std::pair<qsizetype, qsizetype>> excessMarks(QStringView text)
{
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    int marks = 0;
    qsizetype excessStart = -1;
    for (qsizetype i = 0; i < text.size();) {
        char32_t point = text.at(i).unicode();
        qsizetype length = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            point = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        const bool mark = API::TextRules::extendsCluster(point);
        if (mark && ++marks > MarkLimit) {
            if (excessStart < 0)
                excessStart = i;
        } else if (!mark) {
            marks = 0;
        }
        if (excessStart >= 0 && (!mark || marks <= MarkLimit)) {
            ranges.emplace_back(excessStart, i);
            excessStart = -1;
        }
        i += length;
    }
    if (excessStart >= 0)
        ranges.emplace_back(excessStart, text.size());
    return ranges;
}

bool isWebImage(const QString& address)
{
    return ResourceFetcher::isFetchable(QUrl(address.trimmed()));
}

// The width a table's cell has, as far as it can be told before laying out.
qreal cellRoom(const QTextTable* table, qreal width)
{
    const auto* outer = qobject_cast<const QTextTable*>(table->parentFrame());
    const qreal room = outer ? cellRoom(outer, width) : width;
    const QTextTableFormat format = table->format();
    const int columns = std::max(1, table->columns());
    const qreal gaps = format.leftMargin() + format.rightMargin() + 2 * format.border()
                       + (columns + 1) * format.cellSpacing();
    return std::max<qreal>(1, (room - gaps) / columns - 2 * format.cellPadding() - 2);
}

// A block's own indent, all kinds together.
qreal indentOf(const QTextBlockFormat& format, const QTextList* list, qreal indentWidth)
{
    return format.leftMargin() + format.rightMargin() + std::max<qreal>(0, format.textIndent())
           + (format.indent() + (list ? list->format().indent() : 0)) * indentWidth;
}

// The block's indents, nested ones together, within IndentShare of the
// width: text indent first, then block indent levels, then margins.
void boundIndent(QTextBlockFormat& format, const QTextList* list, qreal width, qreal indentWidth)
{
    qreal excess = indentOf(format, list, indentWidth) - width * IndentShare;
    if (excess <= 0)
        return;
    const qreal textIndent = std::max<qreal>(0, format.textIndent());
    format.setTextIndent(textIndent - std::min(textIndent, excess));
    excess -= std::min(textIndent, excess);
    while (excess > 0 && format.indent() > 0) {
        format.setIndent(format.indent() - 1);
        excess -= indentWidth;
    }
    for (const auto& [get, set] : {std::pair{&QTextBlockFormat::leftMargin, &QTextBlockFormat::setLeftMargin},
                                   std::pair{&QTextBlockFormat::rightMargin, &QTextBlockFormat::setRightMargin}}) {
        if (excess <= 0)
            break;
        const qreal margin = (format.*get)();
        (format.*set)(margin - std::min(margin, excess));
        excess -= std::min(margin, excess);
    }
}

struct ImagePlace
{
    int position;
    QTextImageFormat format;
    QString address;
    qreal room;
};

// The image at the size it is drawn: as asked, else as its own, its aspect
// kept; then scaled down to the room it has and to HeightLimit.
QSizeF imageSize(const QTextImageFormat& format, QSize natural, qreal room)
{
    const qreal askedWidth = format.width() > 0 ? format.width() : 0;
    const qreal askedHeight = format.height() > 0 ? format.height() : 0;
    qreal width = askedWidth > 0 ? askedWidth
                  : askedHeight > 0 ? askedHeight * natural.width() / natural.height() : natural.width();
    qreal height = askedHeight > 0 ? askedHeight
                   : askedWidth > 0 ? askedWidth * natural.height() / natural.width() : natural.height();
    width = bounded(width, 1, 1e6);
    height = bounded(height, 1, 1e6);
    if (width > room) {
        height = height * room / width;
        width = room;
    }
    if (height > HeightLimit) {
        width = width * HeightLimit / height;
        height = HeightLimit;
    }
    return {std::max<qreal>(1, std::round(width)), std::max<qreal>(1, std::round(height))};
}

// Every table's cells (counted as its grid) and depth within the limits.
bool tablesWithin(QTextFrame* frame, int depth, int& cells)
{
    for (QTextFrame* child : frame->childFrames()) {
        int childDepth = depth;
        if (auto* table = qobject_cast<QTextTable*>(child)) {
            cells += table->rows() * table->columns();
            if (++childDepth > TableDepthLimit || cells > CellLimit)
                return false;
        }
        if (!tablesWithin(child, childDepth, cells))
            return false;
    }
    return true;
}

void boundFrames(QTextFrame* frame, qreal width)
{
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child)) {
            QTextTableFormat format = table->format();
            boundProperties(format, width);
            table->setFormat(format);
            for (int row = 0; row < table->rows(); ++row) {
                for (int column = 0; column < table->columns(); ++column) {
                    QTextTableCell cell = table->cellAt(row, column);
                    if (cell.row() != row || cell.column() != column)
                        continue;
                    QTextCharFormat cellFormat = cell.format();
                    boundProperties(cellFormat, width);
                    cell.setFormat(cellFormat);
                }
            }
        } else {
            QTextFrameFormat format = child->frameFormat();
            boundProperties(format, width);
            child->setFrameFormat(format);
        }
        boundFrames(child, width);
    }
}

// The lists' formats, each once.
void boundLists(QTextDocument& document, qreal width)
{
    QSet<QTextList*> seen;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextList* list = block.textList();
        if (!list || seen.contains(list))
            continue;
        seen.insert(list);
        QTextListFormat format = list->format();
        boundProperties(format, width);
        list->setFormat(format);
    }
}

// Bounds every block and fragment; drops the images that are not shown
// (not yet fetched, failed, or past ImageLimit) and the combining marks past
// the limit. False when the body has too many fonts.
bool boundBlocks(QTextDocument& document, qreal width, const ImageSizes& sizes, const QBrush& linkBrush,
                 Shown& shown, std::vector<ImagePlace>& images)
{
    struct CharEdit
    {
        int position;
        int length;
        QTextCharFormat format;
    };
    std::vector<CharEdit> charEdits;
    std::vector<std::pair<int, int>> removals;
    QSet<QString> fonts;
    int imageCount = 0;
    const qreal indentWidth = document.indentWidth();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        QTextBlockFormat blockFormat = block.blockFormat();
        boundProperties(blockFormat, width);
        const QTextTable* table = cursor.currentTable();
        if (!table)
            boundIndent(blockFormat, block.textList(), width, indentWidth);
        if (blockFormat.lineHeightType() == QTextBlockFormat::SingleHeight)
            blockFormat.setLineHeight(std::round(QFontMetricsF(block.charFormat().font()).lineSpacing() * LineGapShare),
                                      QTextBlockFormat::LineDistanceHeight);
        cursor.setBlockFormat(blockFormat);
        cursor.setBlockCharFormat(boundedCharFormat(block.charFormat(), width));
        const qreal room = table ? cellRoom(table, width)
                                 : std::max<qreal>(1, width - indentOf(blockFormat, block.textList(), indentWidth));

        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = boundedCharFormat(fragment.charFormat(), width);
            if (format.isImageFormat()) {
                const QTextImageFormat image = format.toImageFormat();
                const QString address = image.name().trimmed();
                for (int i = 0; i < fragment.length(); ++i) {
                    const int position = fragment.position() + i;
                    // Past the count, an image is left out, not the body's
                    // others.
                    if (!isWebImage(address) || ++imageCount > ImageLimit) {
                        removals.emplace_back(position, 1);
                        continue;
                    }
                    if (!shown.images.contains(address))
                        shown.images.append(address);
                    const QSize natural = sizes.value(address);
                    if (natural.isEmpty())
                        removals.emplace_back(position, 1);
                    else
                        images.push_back({position, image, address, room});
                }
                continue;
            }
            QTextCharFormat shownFormat = format;
            // Links take the dialog's own colour unless the body gave one.
            if (shownFormat.isAnchor() && shownFormat.foreground() == linkBrush)
                shownFormat.clearForeground();
            fonts.insert(format.font().key());
            if (fonts.size() > FontLimit)
                return false;
            charEdits.push_back({fragment.position(), fragment.length(), shownFormat});
            for (const auto& [start, end] : excessMarks(fragment.text()))
                removals.emplace_back(fragment.position() + int(start), int(end - start));
        }
    }
    QTextCursor cursor(&document);
    for (const CharEdit& edit : charEdits) {
        cursor.setPosition(edit.position);
        cursor.setPosition(edit.position + edit.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(edit.format);
    }
    for (ImagePlace& image : images) {
        const QSizeF size = imageSize(image.format, sizes.value(image.address), image.room);
        image.format.setWidth(size.width());
        image.format.setHeight(size.height());
        image.format.setProperty(FillsLine, size.width() >= image.room - 0.5);
        image.format.setName(ResourceFetcher::imageSource(image.address));
        cursor.setPosition(image.position);
        cursor.setPosition(image.position + 1, QTextCursor::KeepAnchor);
        cursor.setCharFormat(image.format);
    }
    std::sort(removals.begin(), removals.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [position, length] : removals) {
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    return true;
}

// Where a place to wrap goes in a run of text: after every RunStep
// characters without a space, never before a mark or inside a pair.
std::vector<qsizetype> runBreaks(QStringView text)
{
    std::vector<qsizetype> breaks;
    int run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        run = c.isSpace() ? 0 : run + 1;
        if (run > RunStep && !c.isMark() && !c.isLowSurrogate()) {
            breaks.push_back(i);
            run = 1;
        }
    }
    return breaks;
}

// Long runs get places to wrap: laid out anywhere, a run of thousands of
// characters takes the layout hundreds of milliseconds.
void breakRuns(QTextDocument& document)
{
    std::vector<int> positions;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (const qsizetype at : runBreaks(block.text()))
            positions.push_back(block.position() + int(at));
    }
    QTextCursor cursor(&document);
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        cursor.setPosition(*it);
        cursor.insertText(QString(BreakOpportunity));
    }
}

// Qt lays a line out as high as an image that wrapped off it (a blank band
// above and below its text, as tall as the image), and does not wrap text
// off an image that fills its line (the body would not fit): an image that
// fills its line, or that did not fit after the text before it, takes a
// line of its own. Each round lays the document out; a break a round adds
// can move an image of a later line.
void separateImages(QTextDocument& document, qreal width)
{
    const auto isBreak = [](const QString& text, int at) {
        return at < 0 || at >= text.size() || text.at(at) == QChar::LineSeparator;
    };
    for (int round = 0; round < SeparationRounds; ++round) {
        document.setTextWidth(width);
        std::vector<std::pair<int, QTextCharFormat>> breaks;
        const auto breakAt = [&breaks](const QTextBlock& block, int at) {
            // The block's own format: the one before may be the image's.
            if (breaks.empty() || breaks.back().first != block.position() + at)
                breaks.emplace_back(block.position() + at, block.charFormat());
        };
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const QString text = block.text();
            if (!text.contains(QChar::ObjectReplacementCharacter))
                continue;
            document.documentLayout()->blockBoundingRect(block);
            const QTextLayout* layout = block.layout();
            for (int i = 1; layout && i < layout->lineCount(); ++i) {
                const int start = layout->lineAt(i).textStart();
                if (text.at(start) == QChar::ObjectReplacementCharacter && !isBreak(text, start - 1))
                    breakAt(block, start);
            }
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.charFormat().boolProperty(FillsLine))
                    continue;
                const int first = fragment.position() - block.position();
                const int last = first + fragment.length() - 1;
                for (int at = first; at <= last; ++at) {
                    if (!isBreak(text, at - 1))
                        breakAt(block, at);
                }
                if (!isBreak(text, last + 1))
                    breakAt(block, last + 1);
            }
        }
        if (breaks.empty())
            return;
        std::sort(breaks.begin(), breaks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        breaks.erase(std::unique(breaks.begin(), breaks.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     breaks.end());
        QTextCursor cursor(&document);
        for (const auto& [position, format] : breaks) {
            cursor.setPosition(position);
            cursor.insertText(QString(QChar::LineSeparator), format);
        }
    }
}

// Laid out at the width, nothing runs past it: no line, table or image.
bool fitsWidth(QTextDocument& document, qreal width)
{
    document.setTextWidth(width);
    return document.documentLayout()->documentSize().width() <= width + 0.5;
}

// The lists whose markers run before the text's left edge (after its right
// one, right to left), in the document as laid out.
QSet<QTextList*> listsPastEdge(QTextDocument& document, qreal width)
{
    QSet<QTextList*> lists;
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextList* list = block.textList();
        const QTextLayout* lines = block.layout();
        if (!list || lists.contains(list) || !lines || lines->lineCount() == 0)
            continue;
        const QFontMetricsF metrics(block.charFormat().font());
        const QString marker = list->itemText(block);
        const qreal markerWidth = (marker.isEmpty() ? metrics.height() / 2 : metrics.horizontalAdvance(marker))
                                  + metrics.horizontalAdvance(u' ');
        const QRectF box = layout->blockBoundingRect(block);
        const QTextLine line = lines->lineAt(0);
        const bool rightToLeft = block.textDirection() == Qt::RightToLeft;
        if (rightToLeft ? box.x() + line.x() + line.width() + markerWidth > width + 0.5
                        : box.x() + line.x() - markerWidth < -0.5)
            lists.insert(list);
    }
    return lists;
}

// Fits the width, the lists whose markers need more room indented a level
// further each round, up to the indent limit.
bool fits(QTextDocument& document, qreal width)
{
    for (;;) {
        if (!fitsWidth(document, width))
            return false;
        const QSet<QTextList*> lists = listsPastEdge(document, width);
        if (lists.isEmpty())
            return true;
        for (QTextList* list : lists) {
            QTextListFormat format = list->format();
            if (format.indent() >= IndentLevelLimit)
                return false;
            format.setIndent(format.indent() + 1);
            list->setFormat(format);
        }
    }
}

// The rich text written out still fits, read again as the dialog's text
// reads it: writing out and reading again need not give back the same
// layout to the pixel.
bool fitsAsShown(const QString& text, qreal width, const QFont& font)
{
    ClosedDocument document;
    document.setUndoRedoEnabled(false);
    setUpAsShown(document, font);
    document.setHtml(text);
    return fitsWidth(document, width) && listsPastEdge(document, width).isEmpty();
}

// The links of a body as laid out, each once however many fragments and
// lines it spans: the place of its first line's part.
QList<Link> linksAsShown(const QString& text, int width, const QFont& font)
{
    ClosedDocument document;
    document.setUndoRedoEnabled(false);
    readAsShown(document, {text, true, {}, {}}, font, width);
    // The dialog's text sets its own line height (single) on every block, as
    // a Text item does with rich text.
    QTextBlockFormat single;
    single.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        QTextCursor(block).mergeBlockFormat(single);
    QList<Link> links;
    int linkEnd = -1;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const QPointF origin = document.documentLayout()->blockBoundingRect(block).topLeft();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor() || format.anchorHref().isEmpty())
                continue;
            const bool continues = !links.isEmpty() && links.last().href == format.anchorHref()
                                   && linkEnd == fragment.position();
            linkEnd = fragment.position() + fragment.length();
            if (continues)
                continue;
            const int start = fragment.position() - block.position();
            const QTextLine line = layout ? layout->lineForTextPosition(start) : QTextLine();
            if (!line.isValid())
                continue;
            const int end = std::min(start + fragment.length(), line.textStart() + line.textLength());
            const qreal left = line.cursorToX(start);
            const qreal right = line.cursorToX(end);
            links.append({format.anchorHref(), QRectF(origin.x() + std::min(left, right), origin.y() + line.y(),
                                                      std::abs(right - left), line.height())});
            if (links.size() >= LinkLimit)
                return links;
        }
    }
    return links;
}

} // namespace

Shown shape(const QString& body, int width, const QFont& font, const ImageSizes& images, const QPalette& palette)
{
    Shown shown;
    const std::optional<QString> source = readable(body);
    const qreal textWidth = std::max(1, width);
    if (source) {
        ClosedDocument document;
        document.setUndoRedoEnabled(false);
        setUpAsShown(document, font);
        document.setHtml(*source);
        int cells = 0;
        std::vector<ImagePlace> places;
        bool within = document.characterCount() <= LengthLimit && document.blockCount() <= BlockLimit
                      && tablesWithin(document.rootFrame(), 0, cells);
        if (within) {
            QTextFrameFormat root = document.rootFrame()->frameFormat();
            boundProperties(root, textWidth);
            document.rootFrame()->setFrameFormat(root);
            boundFrames(document.rootFrame(), textWidth);
            boundLists(document, textWidth);
            within = boundBlocks(document, textWidth, images, palette.link(), shown, places);
            if (within) {
                DocumentScripts::replaceExcess(document);
                breakRuns(document);
                if (!places.empty())
                    separateImages(document, textWidth);
                within = fits(document, textWidth);
            }
        }
        if (within) {
            // Without the fragment's markers: a document read with them
            // keeps its links in the parser's colour, over any style sheet
            // of the dialog's.
            shown.text = QTextDocumentFragment(&document).toHtml();
            shown.text.remove(QLatin1String("<!--StartFragment-->")).remove(QLatin1String("<!--EndFragment-->"));
            shown.rich = shown.text.size() <= OutputLimit && fitsAsShown(shown.text, textWidth, font);
            if (shown.rich) {
                shown.links = linksAsShown(shown.text, int(textWidth), font);
                return shown;
            }
        }
        shown.images.clear();
    }
    shown.text = plainText(body);
    return shown;
}

void setUpAsShown(QTextDocument& document, const QFont& font)
{
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
}

void readAsShown(QTextDocument& document, const Shown& shown, const QFont& font, int width)
{
    setUpAsShown(document, font);
    if (shown.rich)
        document.setHtml(shown.text);
    else
        document.setPlainText(shown.text);
    document.setTextWidth(width);
}

QString plainText(const QString& body)
{
    QString text = body.left(PlainSourceLimit);
    const bool cutShort = text.size() < body.size();
    // Script and style contents are not text.
    for (const char* name : {"script", "style"}) {
        const QLatin1StringView tag(name);
        for (qsizetype open = tagAt(text, 0, tag, false); open >= 0; open = tagAt(text, open, tag, false)) {
            const qsizetype close = tagAt(text, open, tag, true);
            const qsizetype closeEnd = close < 0 ? -1 : text.indexOf(u'>', close);
            text.remove(open, (closeEnd < 0 ? text.size() : closeEnd + 1) - open);
        }
    }
    static const QRegularExpression blockEnd(
        QStringLiteral("^(br|/p|/div|/li|/tr|/h[1-6]|/table|/ul|/ol|/blockquote|/pre)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cellEnd(QStringLiteral("^/t[dh]\\b"), QRegularExpression::CaseInsensitiveOption);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c == u'<') {
            const qsizetype end = text.indexOf(u'>', i);
            const QStringView tag = QStringView(text).mid(i + 1, (end < 0 ? text.size() : end) - i - 1).trimmed();
            if (blockEnd.match(tag).hasMatch())
                out += u'\n';
            i = end < 0 ? text.size() : end + 1;
            // Cells apart, but nothing at the end of a row. Not a tab: one
            // at a line's end would draw past it.
            if (cellEnd.match(tag).hasMatch() && !isTagAt(text, nextTag(text, i), QLatin1String("tr"), true))
                out += CellGap;
        } else if (c == u'&') {
            const qsizetype end = text.indexOf(u';', i);
            const QStringView name = end < 0 || end - i > 10 ? QStringView() : QStringView(text).mid(i + 1, end - i - 1);
            static const QHash<QString, QChar> named{{QStringLiteral("amp"), u'&'},  {QStringLiteral("lt"), u'<'},
                                                     {QStringLiteral("gt"), u'>'},   {QStringLiteral("quot"), u'"'},
                                                     {QStringLiteral("apos"), u'\''}, {QStringLiteral("nbsp"), u' '}};
            char32_t code = 0;
            bool ok = false;
            if (name.startsWith(u'#')) {
                const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
                code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
                ok = ok && code > 0 && code <= 0x10FFFF && !QChar::isSurrogate(code);
            }
            if (ok) {
                out += QString::fromUcs4(&code, 1);
                i = end + 1;
            } else if (!name.isEmpty() && named.contains(name.toString().toLower())) {
                out += named.value(name.toString().toLower());
                i = end + 1;
            } else {
                out += c;
                ++i;
            }
        } else {
            // Control characters draw nothing but boxes.
            if (c == u'\t')
                out += u' ';
            else if (c == u'\n' || c.category() != QChar::Other_Control)
                out += c;
            ++i;
        }
    }
    // No blank lines of spaces, at most one empty line in a row.
    static const QRegularExpression spacedLines(QStringLiteral("\\n[ \\t\\r\\f\\v]*(?=\\n)"));
    static const QRegularExpression manyLines(QStringLiteral("\\n{3,}"));
    out.replace(spacedLines, QStringLiteral("\n"));
    out.replace(manyLines, QStringLiteral("\n\n"));
    out = boundMarks(out.trimmed());
    if (out.size() > PlainLengthLimit)
        out = out.left(PlainLengthLimit) + Ellipsis;
    else if (cutShort)
        out += Ellipsis;
    const std::vector<qsizetype> breaks = runBreaks(out);
    for (auto it = breaks.rbegin(); it != breaks.rend(); ++it)
        out.insert(*it, BreakOpportunity);
    return out;
}

QString boundMarks(const QString& text)
{
    return API::shownText(text, API::TextKind::Rich);
}

} // namespace AnnouncementBody
