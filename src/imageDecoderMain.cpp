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

#include <unistd.h>

namespace {

constexpr int BoxSideLimit = 16384;

int side(const char* text)
{
    bool ok = false;
    const int value = QByteArray(text).toInt(&ok);
    return ok && value > 0 && value <= BoxSideLimit ? value : 0;
}

bool writeAll(const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(STDOUT_FILENO, bytes.constData() + written, size_t(bytes.size() - written));
        if (step <= 0)
            return false;
        written += step;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3)
        return 2;
    const QSize box(side(argv[1]), side(argv[2]));
    if (box.isEmpty())
        return 2;

    QByteArray bytes;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t read = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (read < 0)
            return 2;
        if (read == 0)
            break;
        bytes.append(chunk, read);
        if (bytes.size() > ResourceFetcher::ByteLimit)
            return 2;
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
