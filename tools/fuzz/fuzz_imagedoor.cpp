// Feeds arbitrary bytes to the panel's image door's decode step at an
// announcement card's size and at a payment icon's: as they come (any kind
// the door reads by their content, gzip vector images too: see the seeds),
// as a body its server said it sent deflate-encoded, and inside an SVG
// document. No decoded image may be larger than the box asked
// for or over the pixel bound, nothing may be read from disk but fonts, and
// each decode must end within TimeBoundMs.
//   fuzz_imagedoor [libFuzzer options] [corpus folders]

#include "network/panelImage.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>

#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A raster read whole at the pixel bound (a GIF of 25 megapixels) takes
// about a second in the program, some ten times that instrumented for the
// sanitizers on a busy machine.
constexpr qint64 TimeBoundMs = 20000;
const QSize Boxes[] = {{320, 1600}, {32, 32}};

// Set while a decode runs: a file opened then fails the run, unless it is
// the font library's.
std::atomic<bool> watching{false};

void fail(const char* what, const char* detail)
{
    std::fprintf(stderr, "fuzz_imagedoor: %s (%s)\n", what, detail);
    std::abort();
}

void checkPath(const char* path)
{
    if (!watching.load() || !path)
        return;
    for (const char* allowed : {"/usr/share/fonts/", "/usr/local/share/fonts/", "/etc/fonts/", "/var/cache/fontconfig/"}) {
        if (std::strncmp(path, allowed, std::strlen(allowed)) == 0)
            return;
    }
    if (std::strstr(path, "/.cache/fontconfig/") || std::strstr(path, "/.fonts"))
        return;
    fail("a file read while decoding", path);
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void decodeChecked(const QByteArray& bytes, PanelImage::Encoding encoding = PanelImage::Encoding::AsIs)
{
    for (const QSize box : Boxes) {
        QElapsedTimer clock;
        clock.start();
        watching = true;
        const PanelImage::Decoded decoded = PanelImage::decode(bytes, box, encoding);
        watching = false;
        if (clock.elapsed() > TimeBoundMs)
            fail("decode took too long", QByteArray::number(clock.elapsed()).constData());
        const QSize size = decoded.image.size();
        if (!decoded.image.isNull()
            && (size.width() > box.width() || size.height() > box.height()
                || qint64(size.width()) * size.height() > PanelImage::PixelLimit))
            fail("decoded past its box", QByteArray::number(size.width()).constData());
        if (decoded.outcome == PanelImage::Outcome::Decoded && decoded.image.isNull())
            fail("decoded without an image", "");
    }
}

} // namespace

// Every way the decode could open a file, checked before libc's.
extern "C" {
int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    checkPath(path);
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    checkPath(path);
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    checkPath(path);
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(folder, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode)
{
    checkPath(path);
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    checkPath(path);
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
    return real(path, mode);
}
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit it would outlive what it needs.
    new QGuiApplication(*argc, *argv);
    // Held as the decoder program is.
    PanelImage::prepareProcess();
    // The image plugins are found and loaded before any decode is watched.
    QImage sample(4, 4, QImage::Format_RGB32);
    sample.fill(Qt::red);
    for (const char* format : {"png", "jpeg", "gif", "bmp", "ico"}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        sample.save(&buffer, format);
        static_cast<void>(PanelImage::decode(bytes, QSize(32, 32)));
    }
    static_cast<void>(PanelImage::decode(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><text>a</text></svg>", QSize(32, 32)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    decodeChecked(bytes);
    decodeChecked(bytes, PanelImage::Encoding::Deflate);
    decodeChecked("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"64\" "
                  "height=\"64\">"
                  + bytes + "</svg>");
    return 0;
}
