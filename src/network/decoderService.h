#pragma once

#include <QByteArray>
#include <QSize>
#include <QtGlobal>

#include <functional>

// What crosses between the window's process (DecoderRun) and the decoder
// program (src/imageDecoderMain.cpp), which serves one decode after another
// on its standard input and output: a Request and the panel's bytes in;
// BytesTaken once it has them all, the frame (PanelImage::frame) and the
// Usage of the decode out.
namespace DecoderService {

struct Request
{
    char mark[4] = {'N', 'V', 'D', '1'};
    qint32 width = 0;
    qint32 height = 0;
    // Processor time for this decode alone.
    qint32 cpuSeconds = 0;
    qint64 length = 0;
};

constexpr char BytesTaken = 'R';

struct Usage
{
    // The decode's processor time, and the program's peak memory while it
    // ran.
    qint64 cpuMicroseconds = 0;
    qint64 peakKiB = 0;
};

// The frame of the bytes decoded within the box.
using Decode = std::function<QByteArray(const QByteArray& bytes, QSize box)>;

// Serves requests until input ends (0) or one is out of form or past
// ResourceFetcher::ByteLimit (2). Each decode is held to its processor time
// (the program's soft processor limit, moved for it: SIGXCPU ends the
// program past it).
int serve(int input, int output, const Decode& decode);

} // namespace DecoderService
