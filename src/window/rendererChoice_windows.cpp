#include "rendererChoice.h"

// Qt Quick draws with Direct3D on Windows, whose adapter choice (WARP
// included) is its own: there is no OpenGL renderer to ask about.
namespace RendererChoice {

bool hasGpuDevice()
{
    return true;
}

std::unique_ptr<Probe> Probe::start(int, char*[])
{
    return nullptr;
}

Probe::~Probe() = default;

QString Probe::renderer(int)
{
    return {};
}

void Probe::finish() {}

QString Probe::dependencies()
{
    return {};
}

} // namespace RendererChoice
