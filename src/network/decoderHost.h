#pragma once

#include <QtGlobal>

#ifdef Q_OS_LINUX

#include <QHash>
#include <QObject>
#include <QSize>
#include <QString>

class DecoderRun;
class QProcess;
class QSocketNotifier;

// The window's side of the decoder program serving it (DecoderService): the
// program started when a decode first needs it, and again after it ended;
// each decode handed over with its data socket, its child killed on its own
// (End), and what the program reports passed to the run it is about. The
// program ends with this object (killed), and with this process however it
// ends (its parent-death signal, and its control socket closing). One for
// each owner and program: a door's decodes end with the door.
class DecoderHost : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        int cpuSeconds;
        qint64 addressSpace;
    };

    static DecoderHost* of(QObject* owner, const QString& program);
    ~DecoderHost() override;

    // Hands the decode over, the data socket's end with it (closed here
    // whatever happens): its id, or 0 when the program could not be asked.
    quint64 start(DecoderRun* run, int data, QSize box, Limits limits, bool vector);
    // Kills the decode's child; its run hears nothing more.
    void end(quint64 id);

private:
    DecoderHost(const QString& program, QObject* parent);

    bool running();
    void read();
    // The program ended or never started: every run waiting is answered.
    void lost();

    QString m_program;
    QProcess* m_process = nullptr;
    int m_control = -1;
    QSocketNotifier* m_reports = nullptr;
    QHash<quint64, DecoderRun*> m_runs;
    quint64 m_nextId = 1;
    qint64 m_serviceCpu = 0;
};

#endif
