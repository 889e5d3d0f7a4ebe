// Compiled into every program that links the test support, and into the
// benches that show the panel's images: they decode in this build's decoder
// program, whatever folder the program itself runs from.

#include "network/resourceFetcher.h"

#include <QCoreApplication>

namespace {

void useBuildDecoder()
{
    ResourceFetcher::setDecoderProgram(QStringLiteral(NUVREL_IMAGE_DECODER));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(useBuildDecoder)
