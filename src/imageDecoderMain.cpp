// The decoder of the panel's images. The window's process never decodes the
// panel's bytes: it hands them to this program (DecoderRun), which answers
// with one frame (PanelImage::frame) for each image.
//   nuvrel-image-decoder --serve <descriptor>
//     On Linux: started once, when the window first needs it, it serves the
//     window on the control socket it was given (DecoderService::serve): a
//     child forked for each decode, so a decode costs no program start.
//   nuvrel-image-decoder <width> <height>
//     One decode: bytes in on standard input, the frame out on standard
//     output (elsewhere, where the window starts a process per decode).

#include "network/decoderService.h"
#include "network/panelImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>

#include <memory>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif
#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace {

int side(const char* text)
{
    bool ok = false;
    const int value = QByteArray(text).toInt(&ok);
    return ok && value > 0 && value <= PanelImage::BoxSideLimit ? value : 0;
}

// Vector images draw their text with the system's fonts: a GUI application
// without a display. Rasters need no application object at all.
std::unique_ptr<QCoreApplication> vectorApplication(char* program)
{
    static int arguments = 1;
    static char* argv[] = {program, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(arguments, argv);
}

int decodeOnce(QSize box, char* program)
{
#ifdef Q_OS_WIN
    // Bytes as they are, no line ends turned.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
#endif
    const std::optional<QByteArray> bytes = DecoderService::readBytes(0);
    if (!bytes)
        return 2;
    PanelImage::prepareProcess();
    const std::unique_ptr<QCoreApplication> application
        = PanelImage::isVector(*bytes) ? vectorApplication(program) : nullptr;
    return DecoderService::answer(1, *bytes, box);
}

#ifdef Q_OS_LINUX

// Our own images of every kind, decoded once before any of the panel's: the
// readers' plugins are loaded here, not again in each child.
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
    // The smallest GIF: one pixel of a two-colour table.
    static_cast<void>(PanelImage::decode(QByteArray("GIF89a\1\0\1\0\x80\0\0\0\0\0\xff\xff\xff\x2c\0\0\0\0\1\0\1\0\0"
                                                    "\x02\x02\x44\x01\0;",
                                                    35),
                                         QSize(4, 4)));
}

int serveWindow(const char* descriptor, char* program)
{
    bool ok = false;
    const int control = QByteArray(descriptor).toInt(&ok);
    if (!ok || control < 3)
        return 2;
    // Never handed on to a child's program.
    ::fcntl(control, F_SETFD, FD_CLOEXEC);
    PanelImage::prepareProcess();
    readyRasters();
    std::unique_ptr<QCoreApplication> application;
    const auto prepareVectors = [&application, program] {
        // Made once, with the fonts read, before the first vector image: the
        // children that draw one share them.
        application = vectorApplication(program);
        static_cast<void>(PanelImage::decode("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                                             "<text y=\"8\">a</text></svg>",
                                             QSize(8, 8)));
    };
    return DecoderService::serve(
        control, [](int data, QSize box) { return DecoderService::decodeStream(data, data, box); }, prepareVectors);
}

#endif

} // namespace

int main(int argc, char* argv[])
{
#ifdef Q_OS_LINUX
    if (argc == 3 && qstrcmp(argv[1], "--serve") == 0)
        return serveWindow(argv[2], argv[0]);
#endif
    if (argc != 3)
        return 2;
    const QSize box(side(argv[1]), side(argv[2]));
    if (box.isEmpty())
        return 2;
    return decodeOnce(box, argv[0]);
}
