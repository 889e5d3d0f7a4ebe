#pragma once

#include "panelImage.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

class DecoderHost;
class QProcess;
class QSocketNotifier;
class QTimer;

// One decode of the panel's bytes in the decoder program, held to limits:
// its processor time and address space (set in its process before it
// decodes), its time in all (here) and the length of its answer. On Linux
// the decode is a child forked by the program serving this process
// (DecoderHost), elsewhere a process of its own. Its bytes are let go as
// soon as the decoder has them. Deleting the run ends its decode at once,
// whatever it is doing; so does the end of this process.
class DecoderRun : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        int cpuSeconds;
        int timeMs;
        qint64 addressSpace;
    };
    using Done = std::function<void(const PanelImage::Decoded&)>;

    // What the decodes of this process have used so far: their processor
    // time and the decoder program's own, and the largest peak of one.
    struct Usage
    {
        qint64 decodes = 0;
        qint64 cpuMicroseconds = 0;
        qint64 largestPeakKiB = 0;
    };

    // Starts the decode; done runs once, later, unless the run is deleted
    // first: with the image, or Stopped past a limit, or Unreadable when the
    // program failed or answered out of form.
    DecoderRun(const QString& program, const QByteArray& bytes, QSize box, Limits limits, Done done,
               QObject* parent = nullptr);
    ~DecoderRun() override;

    // The decode's process id while it runs (tests).
    qint64 processId() const;
    // Whether the decoder has taken all the bytes (it is decoding, or done).
    bool decoding() const { return m_decoding; }
    // Once it ended: its processor time and peak memory (0 when unknown).
    qint64 cpuMicroseconds() const { return m_cpuMicroseconds; }
    qint64 peakKiB() const { return m_peakKiB; }

    static Usage usage();

private:
    friend class DecoderHost;

    // From the host.
    void started(qint64 processId);
    void ended(bool crashed, int exitCode, qint64 cpuMicroseconds, qint64 peakKiB);
    // What an ended child used (decode), or the program's own time since.
    static void addUsage(qint64 cpuMicroseconds, qint64 peakKiB, bool decode);

    void startProcess(const QString& program, const QByteArray& bytes, Limits limits);
    void writeBytes();
    void readAnswer();
    void take(const char* bytes, qint64 length);
    void finish();
    // Past a limit: its decode ended, and answered so.
    void stop(PanelImage::Outcome outcome);
    void answer(const PanelImage::Decoded& decoded);
    void release();

    QTimer* m_timer;
    QSize m_box;
    Done m_done;
    QByteArray m_bytes;
    qint64 m_written = 0;
    QByteArray m_output;
    bool m_decoding = false;
    // Both known before the answer: the child's end and its last byte.
    bool m_ended = false;
    bool m_outputEnded = false;
    bool m_crashed = false;
    int m_exitCode = 0;
    qint64 m_processId = 0;
    qint64 m_cpuMicroseconds = 0;
    qint64 m_peakKiB = 0;
#ifdef Q_OS_LINUX
    QPointer<DecoderHost> m_host;
    quint64 m_id = 0;
    int m_data = -1;
    QSocketNotifier* m_readable = nullptr;
    QSocketNotifier* m_writable = nullptr;
#else
    QProcess* m_process = nullptr;
#endif
};
