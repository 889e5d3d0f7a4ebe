#include "rendererChoice.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qsizetype MaxAnswerBytes = 1024;

void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// The child: the same platform as the program would get, one OpenGL context
// on an offscreen surface, its renderer string down the pipe. It ends
// without tearing anything down.
[[noreturn]] void answerInChild(int fd, int argc, char* argv[])
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    qInstallMessageHandler(dropMessage);
    // llvmpipe answers sooner without its drawing threads, never used here.
    qputenv("LP_NUM_THREADS", "0");
    QGuiApplication application(argc, argv);
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (context.create() && context.makeCurrent(&surface)) {
        if (const auto* name = context.functions()->glGetString(GL_RENDERER)) {
            const QByteArray renderer = QByteArray(reinterpret_cast<const char*>(name)).left(MaxAnswerBytes);
            qsizetype written = 0;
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

std::unique_ptr<Probe> Probe::start(int argc, char* argv[])
{
    if (!userSetting().isEmpty())
        return nullptr;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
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
    return std::unique_ptr<Probe>(new Probe(pid, fds[0]));
}

Probe::~Probe()
{
    finish();
}

QString Probe::renderer(int timeoutMs)
{
    QByteArray answer;
    bool complete = false;
    const QDeadlineTimer deadline(timeoutMs);
    while (m_fd >= 0 && !complete && answer.size() <= MaxAnswerBytes) {
        pollfd ready{m_fd, POLLIN, 0};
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
    return complete ? QString::fromUtf8(answer).trimmed() : QString();
}

// Closes the pipe and ends and reaps the child, which has nothing left to
// do once it has answered or been given up on.
void Probe::finish()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_pid > 0) {
        ::kill(pid_t(m_pid), SIGKILL);
        while (::waitpid(pid_t(m_pid), nullptr, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
}

} // namespace RendererChoice
