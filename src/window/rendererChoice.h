#pragma once

#include <QString>

#include <memory>

// Which scene graph draws the window. Where the system's OpenGL is a
// software rasteriser (a virtual machine, a remote session, a desktop
// without a GPU), Qt Quick's own raster scene graph starts faster and takes
// far less memory than OpenGL on the CPU; with a real GPU the default stays.
// A backend the user set in the environment is always kept.
namespace RendererChoice {

// True for the OpenGL renderer strings of drivers that draw on the CPU.
bool isSoftwareRasterizer(const QString& glRenderer);

// "NAME=value" of the first scene graph variable set in the environment
// (QT_QUICK_BACKEND, QMLSCENE_DEVICE, QSG_RHI_BACKEND); empty when none is.
QString userSetting();

struct Choice
{
    bool software = false;
    QString reason;
};

// Whether the machine has a device a GPU driver draws with (DRM nodes,
// NVIDIA's, WSL's). Without one, OpenGL can only draw on the CPU.
bool hasGpuDevice();

// The rule: a user's setting wins; then no GPU device, or a software
// rasteriser, means the software scene graph; an unknown renderer keeps the
// default.
Choice choose(const QString& userSetting, const QString& glRenderer, bool gpuDevice = true);

// Asks the system's OpenGL for its renderer string in a short-lived child
// process, so the driver (and, for a CPU rasteriser, its compiler) never
// loads into the program, and the program starts on meanwhile. The answer
// is remembered under what it depends on (the display, the variables that
// steer OpenGL, the kernel, its GPU drivers and the installed libraries):
// while none of that changes, later starts take it without a child.
class Probe
{
public:
    // Must run before the application object exists (its organization and
    // application names set): the child is forked from a process that has
    // no other threads yet. Null when there is nothing to find out (the
    // user set a backend, or there is no GPU device) or the child could not
    // be started.
    static std::unique_ptr<Probe> start(int argc, char* argv[]);
    ~Probe();

    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // The renderer string; empty when the child failed or gave none in time.
    QString renderer(int timeoutMs);
    // The answer was found on an earlier start.
    bool remembered() const { return m_remembered; }

    // What a remembered answer depends on, as a text that changes with it.
    static QString dependencies();

private:
    Probe(qint64 pid, int fd, QString key) : m_pid(pid), m_fd(fd), m_key(std::move(key)) {}
    explicit Probe(QString answer) : m_answer(std::move(answer)), m_remembered(true) {}
    void finish();

    qint64 m_pid = -1;
    int m_fd = -1;
    QString m_key;
    QString m_answer;
    bool m_remembered = false;
};

// Waits for the probe (when there is one), picks the scene graph before any
// window exists and writes the choice to the debug output, once.
void apply(Probe* probe);

} // namespace RendererChoice
