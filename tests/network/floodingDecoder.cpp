// A decoder program that answers past any box: it takes its bytes, says so,
// and writes without end. The window's side must end it by the length of
// its answer alone.

#include "network/decoderService.h"

#include <QByteArray>

#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc != 3)
        return 2;
    const auto flood = [](int data, QSize) {
        static_cast<void>(DecoderService::readBytes(data));
        const QByteArray bytes(64 * 1024, DecoderService::BytesTaken);
        while (::write(data, bytes.constData(), size_t(bytes.size())) > 0) {
        }
        return 1;
    };
    return DecoderService::serve(QByteArray(argv[2]).toInt(), flood, [] {});
}
