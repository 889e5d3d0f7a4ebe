// Announcement bodies through the real conversion: per body, whether it
// stays rich text and what is kept or dropped; and for every body, what the
// dialog's text would read of the result (parsed again, as a fresh rich
// text) draws no font over 48 px, stays within the card's width and keeps
// no more than a few combining marks on a letter.
#include "apiText.h"
#include "backend/announcementBody.h"
#include "network/resourceFetcher.h"
#include "testMain.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QFontMetricsF>
#include <QTextDocument>

namespace {

using AnnouncementBody::ImageSizes;

// The dialog's text: the narrowest and the widest it gets.
constexpr int Widths[] = {284, 320};
// Bodies and ImageSizes must spell this address alike: an image whose address has no size in the
// map is left out of the result.
const QString Image = QStringLiteral("https://nuvrel.com/img/banner.png");

// The same font goes to shape() and to readAsShown(), so the widths a body was shaped for are the
// widths it is read back with.
QFont bodyFont()
{
    QFont font;
    font.setPixelSize(15);
    return font;
}

QString repeated(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// As the dialog's text reads the result.
void readShown(QTextDocument& document, const AnnouncementBody::Shown& shown, int width)
{
    AnnouncementBody::readAsShown(document, shown, bodyFont(), width);
}

// Walks the fragments of every block, so an empty block counts for nothing. A font set in points
// has a pixelSize() of -1 and is converted at 96 dpi: 36 pt counts as 48 px, just the limit
// bounds() allows.
qreal largestFont(const QTextDocument& document)
{
    qreal largest = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QFont font = it.fragment().charFormat().font();
            largest = std::max(largest, font.pixelSize() > 0 ? qreal(font.pixelSize()) : font.pointSizeF() * 4 / 3);
        }
    }
    return largest;
}

// The longest unbroken run of combining marks; any other character sets the run back to zero. A
// letter with two marks followed by one with a single mark gives 2.
int mostMarksOnALetter(const QString& text)
{
    int most = 0;
    int run = 0;
    for (QChar c : text) {
        run = c.isMark() ? run + 1 : 0;
        most = std::max(most, run);
    }
    return most;
}

} // namespace

// Bodies go through AnnouncementBody, and shaped ones are mostly read back into a QTextDocument,
// because the limits are about what gets laid out and not about the markup. A test with a _data
// twin runs once per row, and its QFETCH names and types must match the columns there.
// testArguments() counts the private void slots without parameters, so adding or moving a test
// changes which part of a shared run holds the others.
class TestAnnouncementBody : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A row that names nothing in has or lacks is still a full test: bounds() holds the font size,
    // the width and the marks of every row to their limits.
    void bounds_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<ImageSizes>("images");
        QTest::addColumn<bool>("rich");
        QTest::addColumn<QStringList>("has");
        QTest::addColumn<QStringList>("lacks");

        const QString paragraph = QStringLiteral(
            "<p>Service notes with <b>bold</b> words and a <a href=\"https://nuvrel.com\">link</a>.</p>");
        const QString cells = QStringLiteral("<tr><td>Tokyo 01</td><td>Japan</td><td>1 Gbit/s</td><td>online</td></tr>");
        const QString image = QStringLiteral("<img src=\"%1\">").arg(Image);
        // The photo is wider than both text widths and has to be scaled down; the small image fits
        // in either and keeps its 200 by 100.
        const ImageSizes photo{{Image, QSize(4000, 3000)}};
        const ImageSizes small{{Image, QSize(200, 100)}};
        // The images come last here so that most rows can leave them out, but they are the second
        // column: the values must be streamed in the order of the addColumn() calls.
        const auto row = [](const char* tag, const QString& body, bool rich, const QStringList& has = {},
                            const QStringList& lacks = {}, const ImageSizes& images = {}) {
            QTest::newRow(tag) << body << images << rich << has << lacks;
        };

        // Ordinary announcements keep their look.
        row("headings, bold, links, lists, a small table, an image",
            QStringLiteral("<h2>Maintenance</h2>") + paragraph + QStringLiteral("<ul><li>one</li><li>two</li></ul><table>")
                + repeated(cells, 3) + QStringLiteral("</table>") + image,
            true,
            {QStringLiteral("<h2"), QStringLiteral("font-weight:700;\">bold"), QStringLiteral("<a href=\"https://nuvrel.com\">"),
             QStringLiteral("<li"), QStringLiteral(">Japan<"),
             QStringLiteral("<img src=\"image://panel/https%3A%2F%2Fnuvrel.com%2Fimg%2Fbanner.png\" width=\"200\" height=\"100\"")},
            {}, small);
        // The pieces looked for have no blank after the colon although the body has one: the
        // result is written anew, not passed through.
        row("inline styles within their limits",
            QStringLiteral("<p style=\"font-size: 18px; color: #cc0000; margin-left: 12px; word-spacing: 2px\">x</p>"), true,
            {QStringLiteral("font-size:18px"), QStringLiteral("color:#cc0000"), QStringLiteral("margin-left:12px"),
             QStringLiteral("word-spacing:2px")});

        // Sizes in any spelling Qt reads: the crash body first.
        row("font 3e4pt", QStringLiteral("<p style='font:3e4pt serif'>W</p>"), true, {QStringLiteral("font-size:48px")},
            {QStringLiteral("pt")});
        // 2e4pt is 20000 points, about 26667 px at 96 dpi, and has to come out as the 48 px cap.
        row("font-size 2e4pt", QStringLiteral("<p style='font-size:2e4pt'>W</p>"), true, {QStringLiteral("font-size:48px")});
        // &#48; is the digit 0, so the first size reads 20000px once the reference is resolved and
        // the comment dropped. No text is looked for; the font check on the document that was read
        // back decides.
        row("font-size behind a reference, comment and !important",
            QStringLiteral("<p style='font-size:/**/2&#48;000px !important'>W</p><h1 style='font-size:20000px'>H</h1>"
                           "<font size=+100>F</font>"),
            true);
        // The colour must survive while the sizes go: the sheet as a whole is kept and only its
        // excessive lengths are cut. 1e4px is 10000 px, hence the digits that must be missing.
        row("a style sheet's sizes and margins",
            QStringLiteral("<style>p { font-size: 20000px; margin-left: 1e4px; color: red }</style><p>W</p>"), true,
            {QStringLiteral("color:#ff0000")}, {QStringLiteral("20000"), QStringLiteral("10000")});
        // 1e5 is 100000, the digits that may not appear in the result. A length that got through
        // in some other form would still push the document past the width checked in bounds().
        row("exponent lengths",
            QStringLiteral("<p style='letter-spacing:1e4px; word-spacing:1e5px; line-height:1e5px; margin:1e5px; "
                           "text-indent:1e5px; -qt-block-indent:100000'>Spaced out</p>"
                           "<table style='border:1e5px solid red' cellpadding=1e5 cellspacing=1e5 width=1e5>"
                           "<tr><td style='padding:1e5px' width=100000 height=100000>cell</td><td>next</td></tr></table>"
                           "<hr width=100000>"),
            true, {}, {QStringLiteral("100000")});
        // At a font of 15 px, 100em is 1500 px on each side, against a text at most 320 px wide.
        row("margins in em", QStringLiteral("<p style='margin-left:100em; margin-right:100em'>w</p>"), true);

        // Style sheets past the budget are dropped before Qt reads them.
        row("2900 selectors over 700 elements",
            QStringLiteral("<style>") + repeated(QStringLiteral("b,"), 2900) + QStringLiteral("i { color: red }</style>")
                + repeated(QStringLiteral("<b>w</b>"), 700),
            true, {}, {QStringLiteral("color:")});
        // 150 rules of 30 steps each make 4500 steps, tried on text that sits 30 levels deep. The
        // body stays rich and loses only its colour, so a sheet that is dropped does not cost the
        // announcement its other formatting.
        row("150 deep universal rules over 30 levels",
            QStringLiteral("<style>") + repeated(repeated(QStringLiteral("* "), 30) + QStringLiteral("{ color: red }\n"), 150)
                + QStringLiteral("</style>") + repeated(QStringLiteral("<div>"), 30) + QStringLiteral("x")
                + repeated(QStringLiteral("</div>"), 30),
            true, {}, {QStringLiteral("color:")});
        // Qt matches a sheet over every element and its ancestors: the cost
        // grows with selectors times depth, not with length.
        row("a selector of 8 steps over 790 nested spans",
            QStringLiteral("<style>q * * * * * * span { color: red }</style>") + repeated(QStringLiteral("<span>x"), 790)
                + repeated(QStringLiteral("</span>"), 790),
            false);
        // Within the depth limit, only the budget refuses: one selector over
        // 250 nested spans costs some 5 million matches; the same spans
        // without a sheet show as rich text.
        row("a selector of 8 steps over 250 nested spans",
            QStringLiteral("<style>q * * * * * * span { color: red }</style>") + repeated(QStringLiteral("<span>x"), 250)
                + repeated(QStringLiteral("</span>"), 250),
            false);
        // The counterpart of the row above: the same depth passes without the sheet, so it is the
        // sheet's cost that refuses that one.
        row("250 nested spans without a sheet",
            repeated(QStringLiteral("<span>x"), 250) + repeated(QStringLiteral("</span>"), 250), true);
        // Four elements in each of 40 paragraphs make 160, at most three deep, under two
        // selectors: cheap enough for the sheet to be kept.
        row("a sheet over paragraphs a few levels deep",
            QStringLiteral("<style>p span, b { color: red }</style>")
                + repeated(QStringLiteral("<p><b><span>x</span></b> <i>y</i></p>"), 40),
            true, {QStringLiteral("color:#ff0000")});
        // A new <p> or <li> ends the one before it, so these are 60 siblings and not 60 levels. A
        // depth count that waited for closing tags would overrate the cost and lose the colour.
        row("unclosed paragraphs and items under a sheet",
            QStringLiteral("<style>li { color: red }</style>") + repeated(QStringLiteral("<p>para"), 60)
                + QStringLiteral("<ul>") + repeated(QStringLiteral("<li>item"), 60) + QStringLiteral("</ul>"),
            true, {QStringLiteral("color:#ff0000")});
        // Refused for depth alone, as there is no sheet. With the 250 spans accepted above, the
        // deepest nesting allowed lies between 250 and 299.
        row("300 nested spans", repeated(QStringLiteral("<span>x"), 300) + repeated(QStringLiteral("</span>"), 300), false);
        // The harmless rule for p goes along with the import: the whole sheet is dropped, while
        // the body itself stays rich.
        row("a sheet that imports", QStringLiteral("<style>@import url(file:///etc/big.css); p { color: red }</style>W"), true,
            {}, {QStringLiteral("import"), QStringLiteral("file:"), QStringLiteral("color:")});
        // Two runs of 12000 blanks keep the body under 32 KiB, so its length does not refuse it
        // and the blanks really have to be read through.
        row("12000 spaces in a tag and a style value",
            QStringLiteral("<p") + QString(12000, u' ') + QStringLiteral("style='color:") + QString(12000, u' ')
                + QStringLiteral("red'>spaced</p>"),
            true, {QStringLiteral("spaced")});

        // Text that costs too much to shape.
        row("10000 combining marks on a letter", QStringLiteral("a") + QString(10000, QChar(0x0301)), true);
        // 1 << 20 marks are 1048576 characters, far past the 32 KiB a body may have. The 10000 in
        // the row above fit and stay rich, with the marks on the letter cut to MarkLimit.
        row("1 MiB of combining marks", QStringLiteral("a") + QString(1 << 20, QChar(0x0301)), false);
        // The word has no blank to wrap at, so it passes the width check only if it can be broken
        // inside.
        row("a 12000 character word", QString(12000, u'w'), true);

        // Lists and indents stay in the card.
        row("a list marker prefix of 190 characters",
            QStringLiteral("<ol style='-qt-list-number-prefix:\"%1\"'><li>x</li><li>y</li></ol>").arg(QString(190, u'A')), true,
            {}, {QString(5, u'A')});
        // One list level takes 40 px, as the image in a list shows further down (280 px of 320).
        // Without a cap, 32 levels would indent by 1280 px.
        row("32 nested lists", repeated(QStringLiteral("<ul><li>level"), 32) + repeated(QStringLiteral("</ul>"), 32), true);
        row("12 nested quotes",
            repeated(QStringLiteral("<blockquote>"), 12) + QStringLiteral("quote") + repeated(QStringLiteral("</blockquote>"), 12),
            true);
        // Both forms forbid wrapping. 200 times "pre " is a line of 800 characters, so the width
        // check holds only if the result wraps them all the same.
        row("white-space pre and nowrap",
            QStringLiteral("<pre>") + repeated(QStringLiteral("pre "), 200) + QStringLiteral("</pre><p style='white-space:nowrap'>")
                + repeated(QStringLiteral("word "), 500) + QStringLiteral("</p>"),
            true);

        // Images: from the web only, sized to their room, aspect kept; none
        // until their size is known; no backgrounds.
        row("an image of 4000 by 3000", image, true, {QStringLiteral("width=\"320\" height=\"240\"")}, {}, photo);
        // The attributes decide the shape here, not the photo: a square was asked for, so it
        // becomes 320 by 320. Without them the photo's own ratio holds, 320 * 3000 / 4000 = 240 in
        // the row above.
        row("an image of 100000 by 100000 asked", QStringLiteral("<img width=100000 height=100000 src=\"%1\">").arg(Image), true,
            {QStringLiteral("width=\"320\" height=\"320\"")}, {}, photo);
        // The list's indent leaves 280 of the 320 px, and 280 * 3000 / 4000 gives the height of
        // 210.
        row("an image in a list", QStringLiteral("<ul><li>%1</li></ul>").arg(image), true,
            {QStringLiteral("width=\"280\" height=\"210\"")}, {}, photo);
        row("an image not fetched yet", QStringLiteral("<p>a</p>") + image, true, {}, {QStringLiteral("<img")});
        // An entry with an invalid size stands for a failed image, where the row above has no
        // entry at all. Neither leaves an <img> behind.
        row("an image that failed", image, true, {}, {QStringLiteral("<img")}, {{Image, QSize()}});
        // Each image brings its own width and height, so a missing size cannot be the reason it is
        // dropped: the kind of address is.
        row("images from a file, data and a relative address",
            QStringLiteral("<img src=\"file:///dev/zero\" width=9 height=9><img src=\"data:image/png;base64,AA\" width=9 "
                           "height=9><img src=\"banner.png\" width=9 height=9><link rel=stylesheet href=\"file:///etc/x.css\">"),
            true, {}, {QStringLiteral("<img"), QStringLiteral("file:"), QStringLiteral("data:"), QStringLiteral("link")});
        // The address itself is looked for too, so it may not survive under any attribute or
        // property.
        row("background images",
            QStringLiteral("<table background=\"%1\" style=\"background-image: url(%1)\"><tr><td background=\"%1\">x</td></tr>"
                           "</table><p style=\"background-image: url(%1)\">y</p>").arg(Image),
            true, {}, {QStringLiteral("background"), Image});

        // Past a budget: plain.
        row("201 paragraphs", repeated(QStringLiteral("<p>w</p>"), 201), false);
        // One piece of cells is a row of four: nine make 36 and are refused, eight make 32 and
        // stay rich.
        row("36 cells", QStringLiteral("<table>") + repeated(cells, 9) + QStringLiteral("</table>"), false);
        row("32 cells", QStringLiteral("<table>") + repeated(cells, 8) + QStringLiteral("</table>"), true);
        // A single cell is written, but its spans claim 50000 * 50000 places in the grid. Counting
        // the tags alone would let it through.
        row("colspan 50000", QStringLiteral("<table><tr><td colspan=50000 rowspan=50000>x</td></tr></table>"), false);
        row("a table of 40 columns", QStringLiteral("<table><tr>") + repeated(QStringLiteral("<td>column</td>"), 40)
                                         + QStringLiteral("</tr></table>"), false);
        // The sizes run from 10 to 34 px, each of them below the 48 px cap, so it is the number of
        // different fonts that refuses this body.
        row("25 fonts", [] {
            QString body;
            for (int i = 0; i < 25; ++i)
                body += QStringLiteral("<span style='font-size:%1px'>w</span>").arg(10 + i);
            return body;
        }(), false);
        row("3000 nested divs", repeated(QStringLiteral("<div>x"), 3000) + repeated(QStringLiteral("</div>"), 3000), false);
        // 16385 pieces of two characters are 32770, two more than 32 KiB.
        row("over 32 KiB", repeated(QStringLiteral("w "), 16385), false);
    }

    // Each row is shaped and read back at both widths, and whether it stays rich may not depend on
    // the width. The checks after the read-back hold for the plain form too.
    void bounds()
    {
        QFETCH(QString, body);
        QFETCH(ImageSizes, images);
        QFETCH(bool, rich);
        QFETCH(QStringList, has);
        QFETCH(QStringList, lacks);

        for (const int width : Widths) {
            const AnnouncementBody::Shown shown = AnnouncementBody::shape(body, width, bodyFont(), images, QGuiApplication::palette());
            QCOMPARE(shown.rich, rich);
            // The image rows name sizes worked out for 320 px. At 284 the photo would be 213 px
            // high instead of 240, so the pieces are compared at one width only.
            if (width == 320) {
                for (const QString& piece : has)
                    QVERIFY2(shown.text.contains(piece), qPrintable(piece + " in " + shown.text.left(3000)));
                for (const QString& piece : lacks)
                    QVERIFY2(!shown.text.contains(piece), qPrintable(piece + " in " + shown.text.left(3000)));
            }
            QTextDocument document;
            readShown(document, shown, width);
            QVERIFY2(largestFont(document) <= 48, qPrintable(QString::number(largestFont(document))));
            // A word, table or image that does not fit makes the document wider than the width it
            // was laid out for, which is how overflow shows here. The half pixel leaves room for
            // rounding.
            QVERIFY2(document.documentLayout()->documentSize().width() <= width + 0.5,
                     qPrintable(QStringLiteral("%1 in %2").arg(document.documentLayout()->documentSize().width()).arg(width)));
            QVERIFY(mostMarksOnALetter(document.toPlainText()) <= AnnouncementBody::MarkLimit);
        }
    }

    // The plain form: the text of the blocks and cells, character references
    // read, no script or style, cut.
    void plainText_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("text");
        // Blocks and <br> become line breaks, and the cells of a row are parted by an em space
        // (U+2003). Nothing trails after the last block.
        QTest::newRow("blocks and cells") << QStringLiteral("<p>one</p><p>two<br>three</p><table><tr><td>a</td><td>b</td>"
                                                           "</tr></table>")
                                          << QStringLiteral("one\ntwo\nthree\na\u2003b");
        // Decimal 20320 is hexadecimal 4f60, so both number forms are read. An unknown name and
        // the reference to character 0 stay as they were written.
        QTest::newRow("references") << QStringLiteral("5 &lt; 6 &amp;&amp; &#20320;&#x597d; &nbsp;&bogus; &#0;")
                                    << QStringLiteral("5 < 6 && \u4f60\u597d  &bogus; &#0;");
        // QStringLiteral takes its length from the literal, so the null character is part of the
        // body and does not end it. The tab turns into a blank, the other two control characters
        // vanish and the line break stays.
        QTest::newRow("control characters") << QStringLiteral("a\tb\u0000c\u0001\nd") << QStringLiteral("a bc\nd");
        // Tag names match in either case, a blank before the closing bracket still ends the style,
        // and a style that is never closed swallows the rest of the body.
        QTest::newRow("script and style") << QStringLiteral("a<script>x()</script>b<STYLE>p{}</style >c<style>unclosed")
                                          << QStringLiteral("abc");
        // A zero width space after the 24th character gives the line a place to break; the
        // remaining six need none.
        QTest::newRow("a long word") << QString(30, u'w')
                                     << QString(24, u'w') + QChar(0x200B) + QString(6, u'w');
        // The mark belongs to the 24th letter, so the break goes after it. Placed before, it would
        // part the accent from its letter.
        QTest::newRow("a long word with marks") << QString(24, u'w') + QStringLiteral("\u0301w")
                                                << QString(24, u'w') + QStringLiteral("\u0301\u200bw");
    }

    void plainText()
    {
        QFETCH(QString, body);
        QFETCH(QString, text);
        QCOMPARE(AnnouncementBody::plainText(body), text);
    }

    // Text of more scripts than a person writes in one message, spelled as
    // characters or as references, in the rich and in the plain form: the
    // first eight stay, each run of any other is one replacement mark.
    void scriptsPastEightAreReplaced_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("rich");
        // Latin, Cyrillic, Greek, Han, Hiragana, Katakana, Hangul and Hebrew, in that order. The
        // Thai and Arabic words the rows add are the ninth and tenth scripts.
        const QString eight = QStringLiteral("Plan План πλάνο 计划 ぷらん プラン 플랜 תוכנית");
        QTest::newRow("characters") << QStringLiteral("<p>%1 <b>ไทย</b> خطة</p>").arg(eight) << true;
        // The same Thai and Arabic letters as numbers: scripts have to be counted after the
        // references are read, or these would pass as plain ASCII.
        QTest::newRow("references") << QStringLiteral("<p>%1 <i>&#x0e44;&#x0e17;&#x0e22;</i> &#1582;&#1591;&#1577;</p>")
                                           .arg(eight)
                                    << true;
        // The 250 extra paragraphs are there to exceed the paragraph budget (201 are already
        // refused), which forces the plain form.
        QTest::newRow("plain") << QStringLiteral("<p>%1 ไทย خطة</p>").arg(eight) + QStringLiteral("<p>x</p>").repeated(250)
                               << false;
    }

    void scriptsPastEightAreReplaced()
    {
        QFETCH(QString, body);
        QFETCH(bool, rich);
        const AnnouncementBody::Shown shown = AnnouncementBody::shape(body, 320, bodyFont(), {}, QGuiApplication::palette());
        QCOMPARE(shown.rich, rich);
        QTextDocument document;
        readShown(document, shown, 320);
        const QString text = document.toPlainText();
        // One mark for each foreign word, not for each letter, with the blank between the two
        // words kept.
        QVERIFY2(text.contains(QStringLiteral("תוכנית \ufffd \ufffd")), qPrintable(text.left(200)));
        QSet<int> scripts;
        for (const char32_t c : text.toUcs4()) {
            // The values up to Script_Common are the unknown, inherited and common ones, so
            // blanks, punctuation and the replacement mark itself do not count as a script.
            if (QChar::script(c) > QChar::Script_Common)
                scripts.insert(int(QChar::script(c)));
        }
        // Equality works both ways: a ninth script that slipped through fails, and so does one of
        // the first eight that got lost.
        QCOMPARE(scripts.size(), API::MaxScripts);
    }

    void plainTextIsCut()
    {
        const QString text = AnnouncementBody::plainText(repeated(QStringLiteral("w "), 40000));
        QVERIFY(text.endsWith(QChar(0x2026)));
        // 16384 characters of the 80000 are kept, and the ellipsis is one more.
        QCOMPARE(text.size(), 16385);
    }

    // Qt lays a line out as high as an image that wrapped off it, and wraps
    // no text off an image that fills its line: each such image gets a line
    // of its own, no text line is higher than text, and a small image stays
    // in its sentence.
    void imagesOnTheirOwnLines_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("images");
        QTest::addColumn<int>("lines");
        // The file names must be among the sizes in imagesOnTheirOwnLines(); an image without a
        // size would be left out and the image count would fail.
        const auto image = [](const char* name) {
            return QStringLiteral("<img src=\"https://nuvrel.com/img/%1\">").arg(QLatin1String(name));
        };
        // Five lines: caption, banner, caption, photo, caption.
        QTest::newRow("a photo after a banner, each after a caption")
            << QStringLiteral("<p>Release notes:</p>%1<p>The banner's caption</p>%2<p>The photo's caption</p>")
                   .arg(image("banner.jpg"), image("photo.jpg"))
            << 2 << 5;
        QTest::newRow("text right after a photo") << QStringLiteral("<p>%1tail</p>").arg(image("photo.jpg")) << 1 << 2;
        QTest::newRow("a photo between words")
            << QStringLiteral("<p>before%1after</p>").arg(image("photo.jpg")) << 1 << 3;
        // The image is 160 px wide and leaves at least 124 px beside it, so the words after it may
        // share its line: two lines, where the photo between words needs three.
        QTest::newRow("an image that wraps after text")
            << QStringLiteral("<p>a fairly long line of text%1 after</p>").arg(image("half.jpg")) << 1 << 2;
        QTest::newRow("two photos side by side") << image("photo.jpg") + image("banner.jpg") << 2 << 2;
        QTest::newRow("an icon in a sentence")
            << QStringLiteral("<p>An icon %1 inline</p>").arg(image("icon.png")) << 1 << 1;
    }
    void imagesOnTheirOwnLines()
    {
        QFETCH(QString, body);
        QFETCH(int, images);
        QFETCH(int, lines);
        // Banner and photo are wider than both text widths and fill a line once scaled. The half
        // image leaves room beside it, and the icon is about as high as the text.
        const ImageSizes sizes{{QStringLiteral("https://nuvrel.com/img/banner.jpg"), QSize(1200, 300)},
                               {QStringLiteral("https://nuvrel.com/img/photo.jpg"), QSize(4000, 3000)},
                               {QStringLiteral("https://nuvrel.com/img/half.jpg"), QSize(160, 100)},
                               {QStringLiteral("https://nuvrel.com/img/icon.png"), QSize(16, 16)}};
        for (const int width : Widths) {
            const AnnouncementBody::Shown shown =
                AnnouncementBody::shape(body, width, bodyFont(), sizes, QGuiApplication::palette());
            QVERIFY(shown.rich);
            QCOMPARE(shown.text.count(QLatin1String("<img")), images);
            QTextDocument document;
            readShown(document, shown, width);
            // Called for its effect, not its value: asking for the size makes Qt finish the
            // layout, without which the blocks below might have no lines yet.
            document.documentLayout()->documentSize();
            const qreal textLine = QFontMetricsF(bodyFont()).lineSpacing();
            int count = 0;
            for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
                const QTextLayout* layout = block.layout();
                for (int i = 0; i < layout->lineCount(); ++i, ++count) {
                    const QTextLine line = layout->lineAt(i);
                    qreal tallest = 0;
                    // An image is a single U+FFFC in the block's text. Positions in a line count
                    // from the start of the block, so block.position() is added before the
                    // document's cursor is set.
                    for (int at = line.textStart(); at < line.textStart() + line.textLength(); ++at) {
                        if (block.text().at(at) != QChar::ObjectReplacementCharacter)
                            continue;
                        QTextCursor cursor(&document);
                        // charFormat() describes the character before the cursor, hence the + 1 to
                        // stand just behind the image.
                        cursor.setPosition(block.position() + at + 1);
                        tallest = std::max(tallest, cursor.charFormat().toImageFormat().height());
                    }
                    const QString where = QStringLiteral("line %1 of %2 px at %3").arg(count).arg(line.height()).arg(width);
                    // An image's line is as high as the image (and the
                    // descent of a break after it); a text line as text.
                    if (tallest > 0)
                        QVERIFY2(line.height() >= tallest && line.height() <= tallest + textLine / 2, qPrintable(where));
                    else
                        QVERIFY2(line.height() <= textLine * 1.5, qPrintable(where));
                }
            }
            QCOMPARE(count, lines);
        }
    }

    // A body over the image count shows its first images and its text; the
    // images after them are left out, whether known or not, and never
    // fetched. The same image twice counts twice: each is laid out.
    void imagesPastTheCount_data()
    {
        QTest::addColumn<bool>("sizesKnown");
        QTest::newRow("all sizes known") << true;
        QTest::newRow("none known yet") << false;
    }
    void imagesPastTheCount()
    {
        QFETCH(bool, sizesKnown);
        const auto address = [](int i) { return QStringLiteral("https://nuvrel.com/img/%1.png").arg(i); };
        QString body = QStringLiteral("<p>Gallery</p><img src=\"%1\"><img src=\"%1\">").arg(address(0));
        ImageSizes sizes{{address(0), QSize(64, 48)}};
        QStringList first{address(0)};
        // The first address is already in the body twice and takes two places, so only ImageLimit
        // - 1 different ones fit. With a limit of 8, the body would have 12 images: 0 twice and 1
        // to 10. Shown would be 0 twice and 1 to 6, and first would hold 0 to 6.
        for (int i = 1; i < AnnouncementBody::ImageLimit + 3; ++i) {
            body += QStringLiteral("<img src=\"%1\">").arg(address(i));
            sizes.insert(address(i), QSize(64, 48));
            if (i < AnnouncementBody::ImageLimit - 1)
                first.append(address(i));
        }
        body += QStringLiteral("<p>the end</p>");
        const AnnouncementBody::Shown shown = AnnouncementBody::shape(body, Widths[1], bodyFont(),
                                                                      sizesKnown ? sizes : ImageSizes{},
                                                                      QGuiApplication::palette());
        QVERIFY(shown.rich);
        // The list of images is the same whether or not the sizes are known, with the doubled
        // address in it once; only the <img> tags wait for the sizes.
        QCOMPARE(shown.images, first);
        QCOMPARE(shown.text.count(QLatin1String("<img")), sizesKnown ? AnnouncementBody::ImageLimit : 0);
        QVERIFY(shown.text.contains(QLatin1String("the end")));
        // ImageLimit - 2 is the last address that still fits and appears once its size is known;
        // the next one may not appear in either row.
        QCOMPARE(shown.text.contains(ResourceFetcher::imageSource(address(AnnouncementBody::ImageLimit - 2))), sizesKnown);
        QVERIFY(!shown.text.contains(ResourceFetcher::imageSource(address(AnnouncementBody::ImageLimit - 1))));
    }

    // The links the keys reach: each once in reading order, however many
    // pieces it is written in, within the text's width, and no more than
    // the limit.
    void links()
    {
        // The first link is written in three pieces because of its bold word but counts as one,
        // while the same address further down is a link of its own: three in all.
        const QString page = QStringLiteral("https://nuvrel.com/p");
        const AnnouncementBody::Shown shown = AnnouncementBody::shape(
            QStringLiteral("<p><a href=\"%1\">one <b>bold</b> link</a> and <a href=\"mailto:a@b.c\">mail</a></p>"
                           "<p>text</p><p><a href=\"%1\">again</a></p>").arg(page),
            Widths[0], bodyFont(), {}, QGuiApplication::palette());
        QVERIFY(shown.rich);
        QCOMPARE(shown.links.size(), 3);
        QCOMPARE(shown.links[0].href, page);
        QCOMPARE(shown.links[1].href, QStringLiteral("mailto:a@b.c"));
        QCOMPARE(shown.links[2].href, page);
        // The first two links stand side by side on one line and the third lies below them, so
        // their places must follow the reading order.
        QVERIFY(shown.links[0].place.right() <= shown.links[1].place.left());
        QVERIFY(shown.links[1].place.bottom() <= shown.links[2].place.top());
        for (const AnnouncementBody::Link& link : shown.links)
            QVERIFY(link.place.width() > 0 && link.place.right() <= Widths[0]);

        // Twice LinkLimit links, with neighbours pointing to different addresses so that they
        // cannot be taken for one link in pieces.
        const QString many = repeated(
            QStringLiteral("<a href=\"https://nuvrel.com/\">x</a> <a href=\"https://nuvrel.com/y\">y</a> "),
            AnnouncementBody::LinkLimit);
        QCOMPARE(AnnouncementBody::shape(many, Widths[1], bodyFont(), {}, QGuiApplication::palette()).links.size(), AnnouncementBody::LinkLimit);
    }
};

// Expands to main(), which builds the application before the test object because fonts and the
// palette need it. The .moc file has to be included here since the Q_OBJECT class is declared in a
// .cpp file.
NUVREL_TEST_MAIN(TestAnnouncementBody)
#include "tst_announcementBody.moc"
