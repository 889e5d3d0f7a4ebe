#include "rendererChoice.h"

#include <QDebug>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGRendererInterface>

namespace {

// Long enough for a loaded machine to bring up its OpenGL driver; a child
// still silent then is left behind and the default stays.
constexpr int ProbeTimeoutMs = 3000;

} // namespace

namespace RendererChoice {

bool isSoftwareRasterizer(const QString& glRenderer)
{
    // Mesa's llvmpipe, softpipe, swrast ("Software Rasterizer") and OpenSWR
    // (zink over llvmpipe names it in brackets), Windows' GDI and WARP
    // renderers, Apple's software renderer, SwiftShader.
    static const QRegularExpression software(
        QStringLiteral("llvmpipe|softpipe|swrast|software rasteri[sz]er|\\bswr\\b|gdi generic"
                       "|microsoft basic render|apple software renderer|swiftshader"),
        QRegularExpression::CaseInsensitiveOption);
    return software.match(glRenderer).hasMatch();
}

QString userSetting()
{
    for (const char* name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return QLatin1String(name) + QLatin1Char('=') + qEnvironmentVariable(name);
    }
    return {};
}

Choice choose(const QString& userSetting, const QString& glRenderer, bool gpuDevice)
{
    if (!userSetting.isEmpty())
        return {false, QStringLiteral("as set by ") + userSetting};
    if (!gpuDevice)
        return {true, QStringLiteral("software scene graph, no GPU device: OpenGL would draw on the CPU")};
    if (glRenderer.isEmpty())
        return {false, QStringLiteral("default, OpenGL renderer unknown")};
    if (isSoftwareRasterizer(glRenderer))
        return {true, QStringLiteral("software scene graph, OpenGL is a software rasteriser: ") + glRenderer};
    return {false, QStringLiteral("default, OpenGL renderer: ") + glRenderer};
}

void apply(Probe* probe)
{
    Choice choice = choose(userSetting(), probe ? probe->renderer(ProbeTimeoutMs) : QString(), hasGpuDevice());
    if (probe && probe->remembered())
        choice.reason += QStringLiteral(" (as found on an earlier start)");
    if (choice.software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    qDebug().noquote() << "[Main] Renderer:" << choice.reason;
}

} // namespace RendererChoice
