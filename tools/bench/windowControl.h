#pragma once

// How the benches bring a window they started into a state: one command a
// line on stdin, one reply a line on stdout. Every window knows
//   show, hide, minimise   reply "ok" at once
//   frames                 frames drawn since the last ask
//   quit
// and each program adds its own commands.

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QQuickWindow;
class QSocketNotifier;

class WindowControl : public QObject
{
public:
    // The reply to a command, given its words after the command's own.
    using Handler = std::function<QString(const QStringList& arguments)>;

    explicit WindowControl(QQuickWindow& window);

    void add(const QString& command, Handler handler);
    static void reply(const QString& line);

private:
    void readCommands();
    void run(const QString& line);

    QQuickWindow& m_window;
    QSocketNotifier* m_input;
    QByteArray m_pending;
    QHash<QString, Handler> m_handlers;
    int m_frames = 0;
};
