// The decoder of the panel's images: bytes in on standard input, the image
// drawn within the box given as arguments out on standard output, as one
// frame (PanelImage::frame) and nothing else. The window's process runs it
// as a child with limits on its processor time and memory, and ends it when
// its time is up or the image is no longer wanted (ResourceFetcher).
//   nuvrel-image-decoder <width> <height>

#include "network/panelImage.h"
#include "network/resourceFetcher.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace {

int side(const char* text)
{
    bool ok = false;
    const int value = QByteArray(text).toInt(&ok);
    return ok && value > 0 && value <= PanelImage::BoxSideLimit ? value : 0;
}

bool writeAll(const QByteArray& bytes)
{
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size())
           && std::fflush(stdout) == 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3)
        return 2;
    const QSize box(side(argv[1]), side(argv[2]));
    if (box.isEmpty())
        return 2;

#ifdef Q_OS_WIN
    // Bytes as they are, no line ends turned.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QByteArray bytes;
    char chunk[64 * 1024];
    for (;;) {
        const size_t read = std::fread(chunk, 1, sizeof chunk, stdin);
        bytes.append(chunk, qsizetype(read));
        if (bytes.size() > ResourceFetcher::ByteLimit)
            return 2;
        if (read < sizeof chunk) {
            if (std::ferror(stdin))
                return 2;
            break;
        }
    }

    PanelImage::prepareProcess();
    // Vector images draw their text with the system's fonts: a GUI
    // application without a display. Rasters need none.
    int arguments = 1;
    std::unique_ptr<QCoreApplication> application;
    if (PanelImage::isVector(bytes)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(arguments, argv);
    } else {
        application = std::make_unique<QCoreApplication>(arguments, argv);
    }
    const PanelImage::Decoded decoded = PanelImage::decode(bytes, box);
    return writeAll(PanelImage::frame(decoded)) ? 0 : 1;
}
