#pragma once

#include <QByteArray>
#include <QSize>
#include <QtGlobal>

#include <functional>
#include <optional>

// The decoder program's side (src/imageDecoderMain.cpp): one decode over a
// pair of descriptors, and on Linux the service that forks a child for each
// decode the window's process asks for (DecoderHost is the other side).
namespace DecoderService {

// Written once the decode has read all its bytes, before its frame: from
// then on the window's process holds none of them.
constexpr char BytesTaken = 'R';

// The panel's bytes read from input to its end; nothing on a read error or
// past ResourceFetcher::ByteLimit.
std::optional<QByteArray> readBytes(int input);
// BytesTaken, then the frame of the bytes decoded within the box, written to
// output: the exit code.
int answer(int output, const QByteArray& bytes, QSize box);
// One decode: the panel's bytes read from input to its end (at most
// ResourceFetcher::ByteLimit), BytesTaken and the frame written to output.
// The exit code of the process it ran in: 0 once the frame is written.
int decodeStream(int input, int output, QSize box);

#ifdef Q_OS_LINUX

} // namespace DecoderService

#include <sys/socket.h>

namespace DecoderService {

// What crosses the control socket (a sequenced-packet pair), one message a
// packet.
struct Request
{
    enum Kind : quint32 { Start = 1, End = 2 };
    quint32 kind = Start;
    // Start: the bytes begin as a vector image, which draws with fonts.
    quint32 vector = 0;
    quint64 id = 0;
    qint32 width = 0;
    qint32 height = 0;
    qint32 cpuSeconds = 0;
    qint32 unused = 0;
    // 0: not limited (the sanitizers' shadow memory would not fit).
    qint64 addressSpace = 0;
};

struct Report
{
    enum Kind : quint32 { Started = 1, Ended = 2 };
    quint32 kind = Started;
    // Ended: as waitpid gives it; NotStarted when no child was made.
    qint32 status = 0;
    quint64 id = 0;
    qint64 processId = 0;
    // Ended: what the child used.
    qint64 cpuMicroseconds = 0;
    qint64 peakKiB = 0;
    // The service's own processor time so far.
    qint64 serviceCpuMicroseconds = 0;
};

constexpr qint32 NotStarted = -1;

// A request as sendmsg and recvmsg take it, with room for the descriptors
// passed along.
struct Packet
{
    explicit Packet(Request& request) : part{&request, sizeof request}
    {
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = space;
        message.msg_controllen = sizeof space;
    }
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;

    iovec part;
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int) * 4)] = {};
    msghdr message{};
};

// The decode a child runs on its end of the data socket.
using Decode = std::function<int(int data, QSize box)>;

// Serves the window's process on the control socket until it closes: each
// Start (with its data socket passed along) is decoded in a child of its own,
// forked here, held to the request's processor time and address space,
// without a core, and ended with this process; End kills it. Before the
// first vector image, prepareVectors readies what every later one shares
// (fonts). Returns once the window's process is gone, its children killed.
int serve(int control, const Decode& decode, const std::function<void()>& prepareVectors);

#endif

} // namespace DecoderService
