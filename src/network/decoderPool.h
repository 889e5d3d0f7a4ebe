#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QProcess;

// The decoder programs of one owner (the door) and program: started when a
// decode needs one and none is idle, kept between decodes (at most
// KeptIdle), ended with the owner, and with this process however it ends
// (their parent-death signal). Each holds its address space and no core from
// its start; a run holding one ends it when its decode passes a limit, and
// it never comes back.
class DecoderPool : public QObject
{
    Q_OBJECT
public:
    static constexpr int KeptIdle = 2;

    static DecoderPool* of(QObject* owner, const QString& program);
    ~DecoderPool() override;

    // Ends the program now, whatever it is doing; deleted later when asked
    // from one of its own signals.
    static void end(QProcess* process, bool later);

    // A program for one decode: an idle one, or one started now within the
    // address space (0: none). The caller holds it until it gives it back or
    // ends it; it stays this pool's child, so it ends with the pool.
    QProcess* take(qint64 addressSpace);
    // A program whose decode answered in form: kept for the next decode.
    void giveBack(QProcess* process);
    // Programs started now, idle, so that this many are running (at most
    // KeptIdle): their start is then no decode's wait.
    void startAhead(int count, qint64 addressSpace);

    // Every decoder program of this process now, idle or decoding.
    static QList<qint64> processes();

private:
    DecoderPool(const QString& program, QObject* parent);
    QProcess* start(qint64 addressSpace);
    void keepIdle(QProcess* process);

    QString m_program;
    QList<QProcess*> m_idle;
};
