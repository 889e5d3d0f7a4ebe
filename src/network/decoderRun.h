#pragma once

#include "decoderService.h"
#include "panelImage.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

class DecoderPool;
class QProcess;
class QTimer;

// One decode of the panel's bytes in a decoder program (DecoderPool) held to
// limits: its processor time (the program's, moved for this decode) and
// address space (the program's, from its start), its time in all (here) and
// the length of its answer. The program serves one decode after another;
// one whose decode passes a limit, or whose run is deleted first, is ended
// at once, whatever it is doing, and a new one serves the next.
//
// Each run's request has a number of its own, and the program's words for
// it (that it took the bytes, its answer) name it: a word that names
// another, or bytes where none are due, end the program, so that no answer
// is ever taken for another run's. The run keeps its bytes until the
// program says it took them: when the program ends (or is ended) before
// that, which its bytes cannot have caused, they are tried once more in
// another program.
//
// A run may instead follow another (one at most): its bytes are written
// behind that run's, so that the program goes on to them the moment it has
// answered, without waiting for this process to read the answer and hand it
// more. Its time in all counts from its turn. When the program ends before
// its turn, the run hands its bytes back (turnLost), not decoded, for
// another program.
class DecoderRun : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        int cpuMs;
        int timeMs;
        qint64 addressSpace;
        // For a run that follows another: when above 0, its processor time
        // is what the run ahead leaves of that run's own and of
        // sharedExtraMs more (a page's share going on in the same
        // program), at least this, at most cpuMs.
        int sharedFloorMs = 0;
        int sharedExtraMs = 0;
    };
    using Done = std::function<void(const PanelImage::Decoded&)>;
    using InProcess =
        std::function<PanelImage::Decoded(const QByteArray& bytes, QSize box, PanelImage::Encoding encoding)>;

    // Starts the decode of the bytes, encoded so by their server; done runs
    // once, later, unless the run is deleted first: with the image, or
    // Stopped past a limit, or Unreadable when the program failed or
    // answered out of form.
    DecoderRun(const QString& program, const QByteArray& bytes, PanelImage::Encoding encoding, QSize box,
               Limits limits, Done done, QObject* parent = nullptr);
    DecoderRun(const QString& program, const QByteArray& bytes, QSize box, Limits limits, Done done,
               QObject* parent = nullptr);
    // Follows the run ahead (which canBeFollowed()), in its program.
    DecoderRun(DecoderRun* ahead, const QByteArray& bytes, PanelImage::Encoding encoding, QSize box, Limits limits,
               Done done, QObject* parent = nullptr);
    DecoderRun(DecoderRun* ahead, const QByteArray& bytes, QSize box, Limits limits, Done done,
               QObject* parent = nullptr);
    ~DecoderRun() override;

    // Benches only, set before the door's first use: every run decodes with
    // this on a worker thread of this process instead of in a decoder
    // program, unbounded, as the window did before it had one. It exists for
    // the baseline the decoder's cost is measured against (the same window,
    // bodies and batching); the app and the tests never set it, so their
    // process never decodes the panel's bytes.
    static void decodeInProcessForBenches(InProcess decode);
    // Starts so many of the owner's decoder programs ahead of the decodes
    // that will need them (DecoderPool::startAhead).
    static void startAhead(const QString& program, QObject* owner, int count, qint64 addressSpace);

    // Whether a run may follow this one now: it holds a running program and
    // no run follows it yet.
    bool canBeFollowed() const;
    // Whether this run waits for its turn behind another.
    bool waiting() const { return !m_ahead.isNull(); }

    // The decoder program's process id while it decodes (tests).
    qint64 processId() const;
    // Whether the decoder has taken all the bytes (it is decoding, or done).
    bool decoding() const { return m_stage != Stage::Taken; }
    // Once answered: the decode's processor time and the program's peak
    // memory meanwhile (0 when it did not answer in form).
    qint64 cpuMicroseconds() const { return m_cpuMicroseconds; }
    qint64 peakKiB() const { return m_peakKiB; }
    // The processor time its decode may still take: its limit, known once
    // its turn came for a run that shares the one ahead's; while it waits
    // on such a share, what it may take past the run ahead's own; once
    // ended, what it will be charged.
    qint64 cpuReservedMs() const;
    // Once done, the processor time its decode counts for: what the program
    // said it took (within its limit), the whole limit when it was ended
    // after it took the bytes, none when it never took them; and besides,
    // the start of each program started for it (startMicroseconds).
    qint64 cpuChargedMicroseconds() const;
    // What the programs this run started took before its decode (their
    // start, and the setup of their readers): told by the program once it
    // has the bytes and with its answer; for one ended before it told, its
    // processor time read as it is ended where the system tells it (Linux),
    // else what the last start told took (none before any told).
    qint64 startMicroseconds() const { return m_startMicroseconds; }
    // Once done: whether its outcome came from its bytes, so that the same
    // bytes would end so again: Stopped past its processor time or memory
    // (its program ended by a signal once it had them), or Unreadable as its
    // program answered. Not when its time in all passed (a program held
    // back by a busy or suspended machine), nor when its program failed,
    // answered out of form or ended before it had them.
    bool endedByItsBytes() const { return m_endedByItsBytes; }

Q_SIGNALS:
    // The program this run followed ended before its turn: the bytes, not
    // decoded, for another run. Done never runs then.
    void turnLost(const QByteArray& bytes);

private:
    // What of the answer is read next: the word that the bytes were taken,
    // the answer's word with the frame's header, the frame's pixels.
    enum class Stage { Taken, Answer, Pixels };

    void listen();
    // The run ahead answered in form, after that processor time: the
    // program is this one's now.
    void takeTurn(QProcess* process, qint64 previousMicroseconds);
    // The run ahead ended its program, or went.
    void loseTurn();
    // The program this run held, ended or given on.
    void letGo();
    void write();
    qint64 wanted() const;
    void readAnswer();
    void take(QByteArrayView chunk);
    void finish();
    // The program ended, or was ended, before the bytes were taken: tried
    // once more in another, else answered so.
    void lost(PanelImage::Outcome outcome);
    // Past a limit, or its program gone: ended, and answered so.
    void stop(PanelImage::Outcome outcome);
    void answer(const PanelImage::Decoded& decoded);
    // The program told its processor time in all (ms, 0: not told), this
    // decode's share of it aside: what it took besides the decodes charged
    // so far is this run's start.
    void chargeProgram(qint64 processMs, qint64 decodeMicroseconds);

    QTimer* m_timer;
    int m_timeMs;
    qint64 m_addressSpace = 0;
    QSize m_box;
    Done m_done;
    QPointer<DecoderPool> m_pool;
    QPointer<QProcess> m_process;
    QPointer<DecoderRun> m_ahead;
    QPointer<DecoderRun> m_next;
    // A run that followed this one went before its turn: its answer comes
    // next, for nobody, so the program is not used again.
    bool m_nextWent = false;
    DecoderService::Request m_request;
    // The processor time its decode is held to (for a run that shares the
    // one ahead's, the most it may be until its turn).
    qint64 m_cpuLimitMs = 0;
    // What a share adds to the run ahead's limit.
    int m_sharedExtraMs = 0;
    int m_triesLeft = 1;
    QByteArray m_bytes;
    Stage m_stage = Stage::Taken;
    QByteArray m_output;
    // The frame's whole length once its header is in.
    qint64 m_frameLength = -1;
    bool m_answered = false;
    qint64 m_cpuMicroseconds = 0;
    qint64 m_peakKiB = 0;
    // What the program said it took in all, in ms (0: not told).
    qint64 m_processMs = 0;
    qint64 m_startMicroseconds = 0;
    bool m_endedByItsBytes = false;
};
