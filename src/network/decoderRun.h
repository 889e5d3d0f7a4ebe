#pragma once

#include "panelImage.h"

#include <QByteArray>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

class QProcess;
class QTimer;

// One decode of the panel's bytes in the decoder program, a child process
// held to limits: its processor time and address space (set in the child
// before it runs), its time in all (here) and the length of its answer.
// Deleting the run ends the child at once, whatever it is doing; so does
// the end of this process.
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

    // Starts the decode; done runs once, later, unless the run is deleted
    // first: with the image, or Stopped past a limit, or Unreadable when the
    // program failed or answered out of form.
    DecoderRun(const QString& program, const QByteArray& bytes, QSize box, Limits limits, Done done,
               QObject* parent = nullptr);
    ~DecoderRun() override;

    // The child's process id while it runs (tests).
    qint64 processId() const;

private:
    void received();
    void ended(bool crashed, int exitCode);
    void answer(const PanelImage::Decoded& decoded);

    QProcess* m_process;
    QTimer* m_timer;
    QSize m_box;
    QByteArray m_output;
    Done m_done;
};
