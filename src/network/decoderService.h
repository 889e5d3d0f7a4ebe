#pragma once

#include "panelImage.h"

#include <QByteArray>
#include <QSize>
#include <QtGlobal>

#include <functional>

// What crosses between the window's process (DecoderRun) and the decoder
// program (src/imageDecoderMain.cpp), which serves one decode after another
// on its standard input and output: a Request and the panel's bytes in;
// Taken once it has them all, then an Answer and the frame
// (PanelImage::frame) out. Each request has a number, which both words of
// its answer name: the window takes nothing for a request that is not the
// one whose turn it is.
namespace DecoderService {

struct Request
{
    char mark[4] = {'N', 'V', 'D', '3'};
    qint32 width = 0;
    qint32 height = 0;
    // Processor time for this decode alone.
    qint32 cpuMs = 0;
    // When above 0: the processor time this decode shares with the one
    // before it in the same program (a page's images one behind the other),
    // less what that one took; never below floorMs nor above cpuMs.
    qint32 sharedMs = 0;
    qint32 floorMs = 0;
    // How the server encoded the bytes (PanelImage::Encoding).
    qint32 encoding = 0;
    qint32 spare = 0;
    quint64 number = 0;
    qint64 length = 0;
};

// Said once the program has all of a request's bytes.
struct Taken
{
    char mark[4] = {'N', 'V', 'T', '2'};
    // The program's processor time in all so far, its start included, in
    // ms (0: not told): before its decode, so that a decode ended at a limit
    // is charged the start it made.
    qint32 processMs = 0;
    quint64 number = 0;
};

// Leads the frame of a request's decode.
struct Answer
{
    char mark[4] = {'N', 'V', 'A', '2'};
    // The program's processor time in all so far, its start included, in
    // ms (0: not told).
    qint32 processMs = 0;
    quint64 number = 0;
    // The decode's processor time, and the program's peak memory while it
    // ran.
    qint64 cpuMicroseconds = 0;
    qint64 peakKiB = 0;
};

// Whether the word is the one of that request.
bool names(const Taken& taken, quint64 number);
bool names(const Answer& answer, quint64 number);

// The processor time the request's decode is held to, after a decode of
// that processor time in the same program.
int cpuLimitMs(const Request& request, qint64 previousMicroseconds);

// The frame of the bytes decoded within the box.
using Decode = std::function<QByteArray(const QByteArray& bytes, QSize box, PanelImage::Encoding encoding)>;
// Called before a decode is timed, with its bytes: what the program needs
// for them once (not the decode's own cost).
using Prepare = std::function<void(const QByteArray& bytes, PanelImage::Encoding encoding)>;

// Serves requests until input ends (0) or one is out of form or past
// ResourceFetcher::ByteLimit (2). Each decode is held to its processor time
// (a profiling timer, and the program's soft processor limit behind it:
// SIGPROF or SIGXCPU ends the program past it).
int serve(int input, int output, const Decode& decode, const Prepare& prepare = {});

} // namespace DecoderService
