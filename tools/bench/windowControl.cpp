/*
 * Lets another process drive a window by lines on stdin, answering on stdout. A socket notifier
 * wakes readCommands(), which cuts the input into lines; run() looks up the first word among the
 * handlers and prints what the handler returns. The constructor registers the common commands, and
 * a later add() under the same name replaces one.
 */
#include "windowControl.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

WindowControl::WindowControl(QQuickWindow& window)
    : QObject(&window), m_window(window), m_input(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this))
{
    // Having this object as context makes the count run on its thread even when the render thread
    // emits, so a plain int is enough.
    connect(&window, &QQuickWindow::frameSwapped, this, [this] { ++m_frames; });
    connect(m_input, &QSocketNotifier::activated, this, &WindowControl::readCommands);
    add(QStringLiteral("show"), [this](const QStringList&) {
        m_window.showNormal();
        return QStringLiteral("ok");
    });
    add(QStringLiteral("hide"), [this](const QStringList&) {
        m_window.hide();
        return QStringLiteral("ok");
    });
    add(QStringLiteral("minimise"), [this](const QStringList&) {
        m_window.showMinimized();
        return QStringLiteral("ok");
    });
    add(QStringLiteral("frames"), [this](const QStringList&) {
        const int frames = m_frames;
        m_frames = 0;
        return QString::number(frames);
    });
    add(QStringLiteral("quit"), [](const QStringList&) {
        QCoreApplication::quit();
        return QStringLiteral("ok");
    });
}

void WindowControl::add(const QString& command, Handler handler)
{
    m_handlers.insert(command, std::move(handler));
}

void WindowControl::reply(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    // Stdout to a pipe is buffered in blocks; without the flush the asking process would keep
    // waiting.
    std::fflush(stdout);
}

void WindowControl::readCommands()
{
    char chunk[256];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
        // Nothing more will come (stdin closed or /dev/null).
        m_input->setEnabled(false);
        return;
    }
    // A read may end inside a line: "sh" followed by "ow\nhi" runs show and leaves "hi" for the
    // next read.
    m_pending.append(chunk, n);
    // A command may wait in a nested event loop: no other is read meanwhile.
    m_input->setEnabled(false);
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
        m_pending.remove(0, end + 1);
        if (!line.isEmpty())
            run(line);
    }
    m_input->setEnabled(true);
}

void WindowControl::run(const QString& line)
{
    QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // readCommands() passes on only trimmed, non-empty lines, so there is a first word to take.
    const QString command = words.takeFirst();
    const auto handler = m_handlers.constFind(command);
    reply(handler == m_handlers.constEnd() ? QStringLiteral("unknown command ") + command : (*handler)(words));
}
