// A decoder program that stands in for the real one, speaking its protocol
// (DecoderService) as a faulty or taken-over decoder would. Each image's
// bytes say what it does with them:
//   plain RRGGBB    answers a 4 by 4 image of that colour, as a decoder does
//   burn MS RRGGBB  takes MS ms of processor time first, held to the
//                   request's limit as a decoder is (SIGPROF ends it)
//   twice RRGGBB    answers, then answers again
//   swap RRGGBB     answers the request written behind this one first
//   after RRGGBB    answers, then says more
//   huge            names a frame of 2^31 - 1 by 2^31 - 1 pixels
//   flood           names a frame of 10000 by 10000 and sends without end
//   end RRGGBB      answers, then ends
//   leave RRGGBB    answers, then ends at the next request, not taking it
//   broken RRGGBB   answers that its readers could not read the bytes
//   sleep MS RRGGBB sleeps MS ms first, taking no processor time (a decoder
//                   held back by a busy or suspended machine)
//   abort           ends by a signal once it has the bytes (as past its
//                   memory: an allocation failed)
// With STAND_IN_START_MS set, it takes that much processor time at its
// start. With STAND_IN_NOTES naming a folder, it writes a file there named by its
// process id: a line "limit MS" for each request's processor limit, and
// "odd" once it has done what a decoder would not.

#include "network/decoderService.h"
#include "network/panelImage.h"

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <sys/time.h>
#include <unistd.h>

namespace {

bool readExactly(char* into, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t read = ::read(0, into + done, size_t(size - done));
        if (read <= 0)
            return false;
        done += read;
    }
    return true;
}

void writeAll(const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(1, bytes.constData() + done, size_t(bytes.size() - done));
        if (written <= 0)
            std::_Exit(1);
        done += written;
    }
}

template<typename Word>
QByteArray bytesOf(const Word& word)
{
    return QByteArray(reinterpret_cast<const char*>(&word), sizeof word);
}

qint64 cpuMicroseconds();

QByteArray taken(quint64 number)
{
    DecoderService::Taken word;
    word.number = number;
    // All it took so far, its start included, as the decoder tells it.
    word.processMs = qint32(cpuMicroseconds() / 1000);
    return bytesOf(word);
}

QByteArray answer(quint64 number, qint64 spent, const QByteArray& frame)
{
    DecoderService::Answer word;
    word.number = number;
    word.cpuMicroseconds = spent;
    // All it took, its start included, as the decoder tells it.
    word.processMs = qint32(cpuMicroseconds() / 1000);
    return bytesOf(word) + frame;
}

QByteArray header(qint32 width, qint32 height)
{
    QByteArray bytes = "NVI1";
    for (const qint32 number : {0, width, height, width, height}) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((quint32(number) >> (8 * i)) & 0xff));
    }
    return bytes;
}

void note(const QByteArray& line)
{
    const QByteArray folder = qgetenv("STAND_IN_NOTES");
    if (folder.isEmpty())
        return;
    if (FILE* file = std::fopen((folder + '/' + QByteArray::number(::getpid())).constData(), "a")) {
        std::fputs((line + '\n').constData(), file);
        std::fclose(file);
    }
}

qint64 cpuMicroseconds()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return qint64(used.tv_sec) * 1000000 + used.tv_nsec / 1000;
}

// Processor time until that much is spent, held to the limit as the
// decoder's own decodes are.
void burn(int ms, int limitMs)
{
    std::signal(SIGPROF, SIG_DFL);
    itimerval timer{};
    timer.it_value.tv_sec = limitMs / 1000;
    timer.it_value.tv_usec = limitMs % 1000 * 1000;
    ::setitimer(ITIMER_PROF, &timer, nullptr);
    const qint64 until = cpuMicroseconds() + qint64(ms) * 1000;
    volatile quint64 spin = 0;
    while (cpuMicroseconds() < until)
        spin = spin + 1;
    timer = {};
    ::setitimer(ITIMER_PROF, &timer, nullptr);
}

} // namespace

int main()
{
    // A start as costly as asked, before it reads a request.
    if (const int startMs = qEnvironmentVariableIntValue("STAND_IN_START_MS"); startMs > 0)
        burn(startMs, 60000);
    qint64 previousMicroseconds = 0;
    bool leaving = false;
    for (;;) {
        DecoderService::Request request;
        if (!readExactly(reinterpret_cast<char*>(&request), sizeof request))
            return 0;
        if (leaving)
            return 0;
        QByteArray bytes(qsizetype(request.length), '\0');
        if (!readExactly(bytes.data(), bytes.size()))
            return 2;
        const int limitMs = DecoderService::cpuLimitMs(request, previousMicroseconds);
        note("limit " + QByteArray::number(limitMs));
        const QList<QByteArray> words = bytes.split(' ');
        const QByteArray mode = words.value(0);
        QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(QLatin1Char('#') + QLatin1String(words.constLast())));
        const QByteArray frame = mode == "broken" ? PanelImage::frame({PanelImage::Outcome::Unreadable, {}, {}})
                                                  : PanelImage::frame({PanelImage::Outcome::Decoded, image, image.size()});
        writeAll(taken(request.number));
        const qint64 before = cpuMicroseconds();
        if (mode == "burn")
            burn(words.value(1).toInt(), limitMs);
        else if (mode == "sleep")
            std::this_thread::sleep_for(std::chrono::milliseconds(words.value(1).toInt()));
        else if (mode == "abort")
            std::abort();
        const qint64 spent = cpuMicroseconds() - before;
        if (mode == "huge" || mode == "flood") {
            note("odd");
            const qint32 side = mode == "huge" ? 0x7fffffff : 10000;
            writeAll(answer(request.number, spent, header(side, side)));
            QByteArray zeros(64 * 1024, '\0');
            while (mode == "flood")
                writeAll(zeros);
        } else if (mode == "swap") {
            note("odd");
            DecoderService::Request behind;
            if (!readExactly(reinterpret_cast<char*>(&behind), sizeof behind))
                return 2;
            QByteArray behindBytes(qsizetype(behind.length), '\0');
            if (!readExactly(behindBytes.data(), behindBytes.size()))
                return 2;
            QImage behindImage(4, 4, QImage::Format_ARGB32_Premultiplied);
            behindImage.fill(QColor(QLatin1Char('#') + QLatin1String(behindBytes.split(' ').constLast())));
            writeAll(answer(behind.number, spent,
                            PanelImage::frame({PanelImage::Outcome::Decoded, behindImage, behindImage.size()})));
            writeAll(taken(behind.number));
            writeAll(answer(request.number, spent, frame));
        } else {
            writeAll(answer(request.number, spent, frame));
        }
        if (mode == "twice") {
            note("odd");
            writeAll(answer(request.number, spent, frame));
        } else if (mode == "after") {
            note("odd");
            writeAll("said after the answer");
        } else if (mode == "end") {
            return 0;
        }
        leaving = mode == "leave";
        previousMicroseconds = spent;
    }
}
