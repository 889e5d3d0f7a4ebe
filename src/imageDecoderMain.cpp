// The decoder of the panel's images. The window's process never decodes the
// panel's bytes: it hands them to this program (DecoderRun), started when
// first needed and then kept, which decodes one image after another, each
// answered with one frame (PanelImage::frame) that names its request, each
// within its own processor time; the window ends it when a decode passes
// another limit, or when it says anything out of turn, and starts another
// for the next.
//   nuvrel-image-decoder --serve
// Requests and bytes on standard input, answers on standard output
// (DecoderService).

#include "network/decoderService.h"
#include "network/panelImage.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include <memory>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace {

// A buffer past this is mapped for itself and given back whole.
constexpr int KeptMemory = 16 * 1024 * 1024;
// Free memory kept for the next image: what an image as tall as the card
// at a pixel ratio of 2 (640 by 3,200) leaves free after its decode, more
// than 16 MiB, none of it one buffer past the above. Given back after each
// decode, its pages were touched anew by the next: ten times what the
// decode itself took here.
constexpr int KeptFree = 32 * 1024 * 1024;
// What the pipes to and from the window hold (the most a user may ask for
// by default): a photo's bytes, and its frame at the card's size, go
// through in one piece, where 64 KiB made a round of the window's event
// loop for each 64 KiB, the decoder waiting on it.
constexpr int PipeBytes = 1024 * 1024;

// Our own images of every kind, decoded once before any of the panel's:
// the readers' plugins are loaded before the first decode is timed.
void readyRasters()
{
    QImage sample(4, 4, QImage::Format_RGB32);
    sample.fill(Qt::red);
    for (const char* format : {"png", "jpeg", "bmp", "ico"}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        sample.save(&buffer, format);
        static_cast<void>(PanelImage::decode(bytes, QSize(4, 4)));
    }
    // A photo as the cards show them, scaled by the reader and then
    // smoothly: those paths and the heap a photo takes are ready before the
    // first photo is timed.
    QImage photo(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = qRgb((x * 7 + y) & 0xff, (y * 5) & 0xff, (x ^ y) & 0xff);
    }
    QByteArray photoBytes;
    QBuffer photoBuffer(&photoBytes);
    photoBuffer.open(QIODevice::WriteOnly);
    photo.save(&photoBuffer, "jpeg");
    photo = QImage();
    static_cast<void>(PanelImage::decode(photoBytes, QSize(320, 1600)));
    // The smallest GIF: one pixel of a two-colour table.
    static_cast<void>(PanelImage::decode(QByteArray("GIF89a\1\0\1\0\x80\0\0\0\0\0\xff\xff\xff\x2c\0\0\0\0\1\0\1\0\0"
                                                    "\x02\x02\x44\x01\0;",
                                                    35),
                                         QSize(4, 4)));
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2 || qstrcmp(argv[1], "--serve") != 0)
        return 2;
#ifdef Q_OS_WIN
    // Bytes as they are, no line ends turned.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
#endif
#ifdef __GLIBC__
    // What ordinary images take is kept for the next (touching new memory
    // is what a decode would mostly cost).
    mallopt(M_MMAP_THRESHOLD, KeptMemory);
    mallopt(M_TRIM_THRESHOLD, KeptFree);
#endif
#ifdef Q_OS_LINUX
    // Best effort: past the user's allowance the pipes stay as they are.
    fcntl(0, F_SETPIPE_SZ, PipeBytes);
    fcntl(1, F_SETPIPE_SZ, PipeBytes);
#endif
    PanelImage::prepareProcess();
    // Rasters need no application object at all.
    readyRasters();
    std::unique_ptr<QGuiApplication> application;
    int arguments = 1;
    // Vector images draw their text with the system's fonts: a GUI
    // application without a display, made before the first of them is
    // timed (its cost is the program's, not the image's), its fonts read
    // once for all.
    const auto prepare = [&](const QByteArray& bytes, PanelImage::Encoding encoding) {
        if (application || !PanelImage::isVector(bytes, encoding))
            return;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(arguments, argv);
        static_cast<void>(PanelImage::decode("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                                             "<text y=\"8\">a</text></svg>",
                                             QSize(8, 8)));
    };
    const auto decode = [](const QByteArray& bytes, QSize box, PanelImage::Encoding encoding) {
        return PanelImage::frame(PanelImage::decode(bytes, box, encoding));
    };
    return DecoderService::serve(0, 1, decode, prepare);
}
