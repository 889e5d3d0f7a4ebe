// Compiled into every program that links the test support: the panel's
// images decode in this build's decoder program, whatever folder the
// program itself runs from.

#include "network/resourceFetcher.h"

#include <QCoreApplication>

namespace {

void useBuildDecoder()
{
    ResourceFetcher::setDecoderProgram(QStringLiteral(NUVREL_IMAGE_DECODER));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(useBuildDecoder)
