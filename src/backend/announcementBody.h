#pragma once

#include "apiText.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QPalette>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

class QTextDocument;

// What the announcement dialog shows of a body the panel wrote as rich text.
// The body is read by Qt's own rich-text parser, and what it asks to draw is
// then bounded on the parsed document, whatever spelling asked for it: font
// sizes, spacing, line heights, margins, indents, borders, paddings, widths
// and heights, list markers, images. The document is laid out at the card's
// width and must fit it; it is then written out again as rich text. A body
// that would cost too much to read or lay out, or that does not fit, is
// shown as its text alone, plain and cut. Safe on any thread: it touches no
// shared document.
namespace AnnouncementBody {

// Images of one body that are fetched and shown at most: the first ones;
// those after them are left out.
constexpr int ImageLimit = 32;
// Links of one body that the keys reach at most.
constexpr int LinkLimit = 64;

// Per web image of a body, its size once fetched and decoded; an empty size
// when it failed. An image shows once its size is known.
using ImageSizes = QHash<QString, QSize>;

// A link of a rich body: its address and where its first line lies in the
// laid-out text, for the keys to reach it.
struct Link
{
    QString href;
    QRectF place;
};

struct Shown
{
    QString text;
    bool rich = false;
    // The body's web images (http and https only), each once, in order.
    QStringList images;
    // Its links in reading order, at most LinkLimit.
    QList<Link> links;
};

// The body as the dialog's text shows it at this width (in pixels), in this
// font (the text's own) and with this palette (the window's, read on its
// thread: the application's is not to be read from another).
Shown shape(const QString& body, int width, const QFont& font, const ImageSizes& images, const QPalette& palette);

// Sets a document up as the dialog's text lays out: this font, no margin,
// wrapping at words and anywhere in a run too long for a line.
void setUpAsShown(QTextDocument& document, const QFont& font);
// A shaped body read into a document as the dialog's text reads it, laid
// out at this width.
void readAsShown(QTextDocument& document, const Shown& shown, const QFont& font, int width);

// The body's text: line breaks where blocks end, no tags, the common
// character references read, cut; runs without a space get places to wrap.
QString plainText(const QString& body);

// At most MarkLimit combining marks after each base character: the rule of
// every other panel text.
QString boundMarks(const QString& text);
constexpr int MarkLimit = API::MaxMarksPerBase;

} // namespace AnnouncementBody
