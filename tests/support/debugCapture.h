/*
 * Stands in as Qt's message handler for the object's lifetime, storing each message's text and
 * passing it on to the handler before it. The handler is a plain function, so it reaches the
 * object's list through static pointers, which serve one capture at a time.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Keeps every debug line of the test program, and still prints them.
class DebugCapture
{
public:
    DebugCapture()
    {
        s_lines = &m_lines;
        s_previous = qInstallMessageHandler(&DebugCapture::handle);
    }
    ~DebugCapture()
    {
        // The earlier handler returns before the list pointer is cleared.
        qInstallMessageHandler(s_previous);
        s_lines = nullptr;
    }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    QString text() const { return m_lines.join(QLatin1Char('\n')); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (s_lines)
            s_lines->append(message);
        if (s_previous)
            s_previous(type, context, message);
    }

    QStringList m_lines;
    static inline QStringList* s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};
