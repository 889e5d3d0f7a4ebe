#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The application program run as a child, with its output collected. Its
// warnings are marked in the output ("[warning] ", "[critical] "); one that
// its test does not expect fails the test function when the program ends
// (a QML warning, a qWarning of the program or of Qt), but for Qt's few
// benign ones (qmlWarnings.cpp, each with its reason).
class AppProcess
{
public:
    AppProcess();
    ~AppProcess();

    static QString executable();
    // The program's own settings file (it does not run in test mode).
    static QString settingsFile();

    void start(const QStringList& arguments = {});
    // Waits until the output holds the text; false on time-out or exit.
    bool waitForOutput(const QString& text, int timeoutMs = 15000);
    bool waitForExit(int timeoutMs = 15000);
    // Ends the program as a user does, by closing its window, so that it
    // runs its exit (and the sanitizer build's leak check); a program that
    // goes on running (hidden in a tray) or has no window is then
    // terminated.
    void stop();
    // Closes the window; true once the program has ended through it.
    bool quit();

    QString output();
    // A warning the test provokes: lines that hold the text are let pass.
    void expectWarning(const QString& text) { m_expected.append(text); }
    // The warning lines of the output that are faults.
    QStringList unexpectedWarnings();
    int exitCode() const { return m_process.exitCode(); }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
    QStringList m_expected;
};
