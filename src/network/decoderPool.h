#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QProcess;

// The decoder programs of one owner (the door) and program: started when a
// decode needs one and none is idle, kept between decodes (at most
// KeptIdle), ended with the owner, and with this process however it ends
// (their parent-death signal). Each holds its address space and no core from
// its start; a run holding one ends it when its decode passes a limit, or
// when it says anything out of turn, and it never comes back. An ended one
// is killed and let go once it has finished, never waited for on this
// thread while the owner lives.
class DecoderPool : public QObject
{
    Q_OBJECT
public:
    static constexpr int KeptIdle = 2;

    static DecoderPool* of(QObject* owner, const QString& program);
    ~DecoderPool() override;

    // Ends the program now, whatever it is doing: killed, and deleted once
    // it has finished (a timer looks again should its end not be told),
    // never while it runs. Safe from one of its own signals.
    static void end(QProcess* process);

    // A program for one decode: an idle one known to be alive and to have
    // said nothing since its last answer, or one started now within the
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
    // The processor time the program took so far, where the system tells
    // it (Linux, while it runs); else nothing.
    static std::optional<qint64> processorMicroseconds(const QProcess* process);

private:
    DecoderPool(const QString& program, QObject* parent);
    QProcess* start(qint64 addressSpace);
    static bool usable(QProcess* process);
    void keepIdle(QProcess* process);

    QString m_program;
    QList<QProcess*> m_idle;
};
