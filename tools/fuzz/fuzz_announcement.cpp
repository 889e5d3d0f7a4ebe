// Feeds arbitrary bytes, read as UTF-8, to the announcement body's
// conversion at the dialog's narrowest and widest text, first with no image
// known, then with every web image it names known at 4000 by 3000. What the
// dialog's text would read of the result (parsed again as a fresh rich text,
// or plain) may draw no font over 48 px, run no wider than the text, keep no
// more than a few combining marks on a letter, and must be converted and
// laid out within TimeBoundMs of this thread's processor time (not of the
// clock: a busy machine would stop it on inputs that cost little).
//   fuzz_announcement [libFuzzer options] [corpus folders]

#include "backend/announcementBody.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Per conversion and layout, instrumented for the sanitizers: some twenty
// times slower than the program, where a body near the limits takes about
// a tenth of a second.
constexpr qint64 TimeBoundMs = 5000;
constexpr int Widths[] = {284, 320};

// This thread's processor time, in ms.
double threadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

QFont bodyFont()
{
    QFont font;
    font.setPixelSize(15);
    return font;
}

void fail(const char* what, double value)
{
    std::fprintf(stderr, "fuzz_announcement: %s (%g)\n", what, value);
    std::abort();
}

void check(const AnnouncementBody::Shown& shown, int width)
{
    QTextDocument document;
    AnnouncementBody::readAsShown(document, shown, bodyFont(), width);
    const qreal used = document.documentLayout()->documentSize().width();
    if (used > width + 0.5)
        fail("wider than the text", used);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        int marks = 0;
        for (QChar c : block.text()) {
            marks = c.isMark() ? marks + 1 : 0;
            if (marks > AnnouncementBody::MarkLimit)
                fail("combining marks on a letter", marks);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QFont font = it.fragment().charFormat().font();
            const qreal pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4 / 3;
            if (pixels > 48)
                fail("font over 48 px", pixels);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit it would outlive what it needs.
    new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const int width : Widths) {
        AnnouncementBody::ImageSizes images;
        for (int pass = 0; pass < 2; ++pass) {
            const double start = threadMs();
            const AnnouncementBody::Shown shown = AnnouncementBody::shape(body, width, bodyFont(), images, QGuiApplication::palette());
            check(shown, width);
            const double spent = threadMs() - start;
            if (spent > TimeBoundMs)
                fail("conversion and layout took ms of processor time", spent);
            for (const QString& address : shown.images)
                images.insert(address, QSize(4000, 3000));
        }
    }
    return 0;
}
