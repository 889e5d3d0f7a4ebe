/*
 * Finds the name of the system's OpenGL renderer by asking a forked child and reading its answer
 * from a pipe. A Probe is in one of two states: it has its answer and holds neither child nor
 * pipe, or it owns a running child and the read end of the pipe. start decides which, by looking
 * for an answer remembered under the text from dependencies. renderer moves a probe from the
 * second state to the first, and finish releases the child and the pipe on that way or from the
 * destructor.
 */
#include "rendererChoice.h"

#include "shell/rememberedValue.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Cuts the child's string, ends the parent's reading once passed, and bounds the NVIDIA version
// text taken into the key.
constexpr qsizetype MaxAnswerBytes = 1024;
constexpr char RendererFact[] = "opengl-renderer";

// The variables that choose the display, the OpenGL library or its driver.
constexpr const char* SteeringVariables[] = {
    "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM", "QT_XCB_GL_INTEGRATION",
    "QT_OPENGL", "LIBGL_ALWAYS_SOFTWARE", "LIBGL_ALWAYS_INDIRECT", "GALLIUM_DRIVER",
    "MESA_LOADER_DRIVER_OVERRIDE", "__GLX_VENDOR_LIBRARY_NAME", "__EGL_VENDOR_LIBRARY_FILENAMES",
    "LIBGL_DRIVERS_PATH", "LD_LIBRARY_PATH"};

void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// The child: the same platform as the program would get, one OpenGL context
// on an offscreen surface, its renderer string down the pipe. It ends
// without tearing anything down.
[[noreturn]] void answerInChild(int fd, int argc, char* argv[])
{
    // The kernel kills the child when the thread that forked it ends, so a driver that hangs does
    // not outlive the program.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    qInstallMessageHandler(dropMessage);
    // llvmpipe answers sooner without its drawing threads, never used here.
    qputenv("LP_NUM_THREADS", "0");
    QGuiApplication application(argc, argv);
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    // A failure here writes nothing: the child's exit closes the pipe, and the parent reads an end
    // of file after zero bytes, which gives an empty answer.
    if (context.create() && context.makeCurrent(&surface)) {
        if (const auto* name = context.functions()->glGetString(GL_RENDERER)) {
            const QByteArray renderer = QByteArray(reinterpret_cast<const char*>(name)).left(MaxAnswerBytes);
            qsizetype written = 0;
            // write may take only part of the bytes, so each round goes on from what was already
            // written.
            while (written < renderer.size()) {
                const ssize_t n = ::write(fd, renderer.constData() + written, size_t(renderer.size() - written));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                written += n;
            }
        }
    }
    ::_exit(0);
}

} // namespace

namespace RendererChoice {

// Device nodes are neither plain files nor folders to QDir, so they are listed only with
// QDir::System. The pattern nvidia[0-9]* takes nvidia0 but leaves out nvidiactl, which is no card.
bool hasGpuDevice()
{
    const QDir devices(QStringLiteral("/dev"));
    if (!QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("card*"), QStringLiteral("renderD*")}, QDir::System).isEmpty())
        return true;
    return !devices.entryList({QStringLiteral("nvidia[0-9]*"), QStringLiteral("dxg")}, QDir::System).isEmpty();
}

// Builds the key as one line per fact in a fixed order, so that equal circumstances give equal
// text. An unset variable counts the same as an empty one: both give "NAME=".
QString Probe::dependencies()
{
    QStringList parts{QStringLiteral(QT_VERSION_STR)};
    for (const char* name : SteeringVariables)
        parts.append(QLatin1String(name) + QLatin1Char('=') + qEnvironmentVariable(name));
    utsname system{};
    if (::uname(&system) == 0)
        parts.append(QString::fromLocal8Bit(system.release));
    // The GPUs and their kernel drivers.
    const QDir drm(QStringLiteral("/sys/class/drm"));
    for (const QString& device : drm.entryList({QStringLiteral("card*"), QStringLiteral("renderD*")}, QDir::AllEntries)) {
        // Names with a hyphen are a card's connectors, such as card0-HDMI-A-1. Only card0 itself
        // counts, so the set of connectors does not change the key.
        if (!device.contains(QLatin1Char('-')))
            parts.append(device + QLatin1Char(':')
                         + QFileInfo(drm.filePath(device + QStringLiteral("/device/driver"))).symLinkTarget());
    }
    QFile nvidia(QStringLiteral("/proc/driver/nvidia/version"));
    if (nvidia.open(QIODevice::ReadOnly))
        parts.append(QString::fromLocal8Bit(nvidia.read(MaxAnswerBytes)));
    // ldconfig writes its cache anew whenever a package with libraries (an
    // OpenGL driver among them) is installed, upgraded or removed.
    const QFileInfo libraries(QStringLiteral("/etc/ld.so.cache"));
    parts.append(QString::number(libraries.lastModified().toMSecsSinceEpoch()));
    return parts.join(QLatin1Char('\n'));
}

std::unique_ptr<Probe> Probe::start(int argc, char* argv[])
{
    if (!userSetting().isEmpty() || !hasGpuDevice())
        return nullptr;
    // Taken before the fork and kept in the probe, so the answer is stored under the circumstances
    // in which the child was started.
    QString key = dependencies();
    if (QString answer = RememberedValue::read(QLatin1String(RendererFact), key); !answer.isEmpty())
        return std::unique_ptr<Probe>(new Probe(std::move(answer)));
    int fds[2];
    // Close-on-exec keeps both ends out of programs started later. A write end left open in one of
    // them would hold back the end of file that renderer waits for.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    // Both processes hold both ends after the fork. The parent must close its write end, or read
    // would not report the end of file when the child exits.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        answerInChild(fds[1], argc, argv);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return nullptr;
    }
    return std::unique_ptr<Probe>(new Probe(pid, fds[0], std::move(key)));
}

// Covers a probe that was dropped without being asked; after renderer, or with a remembered
// answer, there is nothing left to release.
Probe::~Probe()
{
    finish();
}

// Collects bytes until the child closes the pipe, the time runs out, reading fails or the answer
// grows too long. Only the first counts as complete, so a string cut short is not taken for a
// renderer's name. A second call finds the pipe closed and returns the stored answer.
QString Probe::renderer(int timeoutMs)
{
    if (m_remembered || m_fd < 0)
        return m_answer;
    QByteArray answer;
    bool complete = false;
    const QDeadlineTimer deadline(timeoutMs);
    // The limit itself is still allowed: after exactly 1024 bytes one more round is needed to read
    // the end of file.
    while (m_fd >= 0 && !complete && answer.size() <= MaxAnswerBytes) {
        pollfd ready{m_fd, POLLIN, 0};
        // The wait shrinks with each round, so all rounds share one timeout: of 3000 ms, a first
        // piece after 2000 leaves at most 1000 for the rest.
        const int polled = ::poll(&ready, 1, int(deadline.remainingTime()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        char chunk[256];
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        complete = n == 0;
        answer.append(chunk, n);
    }
    finish();
    // An empty answer is not remembered, so the next start asks again.
    m_answer = complete ? QString::fromUtf8(answer).trimmed() : QString();
    if (!m_answer.isEmpty())
        RememberedValue::write(QLatin1String(RendererFact), m_key, m_answer);
    return m_answer;
}

// Closes the pipe and ends and reaps the child, which has nothing left to
// do once it has answered or been given up on.
void Probe::finish()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // Both members go back to -1 so that a second call neither closes a descriptor nor signals
        // a process whose number the system has since given to another.
        m_fd = -1;
    }
    if (m_pid > 0) {
        ::kill(pid_t(m_pid), SIGKILL);
        // Without the wait the killed child would stay in the process table as a zombie; a signal
        // arriving meanwhile only repeats it.
        while (::waitpid(pid_t(m_pid), nullptr, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
}

} // namespace RendererChoice
