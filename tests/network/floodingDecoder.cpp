// A decoder program that answers past any box: it takes its bytes, says so,
// then says it is sending an image of 10000 by 10000 and sends without end.
// The window's side must end it by the box's bound alone.

#include "network/decoderService.h"

#include <QByteArray>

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

void appendNumber(QByteArray& bytes, qint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes.append(char((quint32(value) >> (8 * i)) & 0xff));
}

} // namespace

int main()
{
    DecoderService::Request request;
    if (!readExactly(reinterpret_cast<char*>(&request), sizeof request))
        return 2;
    QByteArray bytes(qsizetype(request.length), '\0');
    if (!readExactly(bytes.data(), bytes.size()))
        return 2;
    // Taken; decoded, natural and drawn size 10000 by 10000.
    QByteArray answer = QByteArray(1, DecoderService::BytesTaken) + "NVI1";
    for (qint32 number : {0, 10000, 10000, 10000, 10000})
        appendNumber(answer, number);
    answer += QByteArray(64 * 1024 - answer.size(), '\0');
    while (::write(1, answer.constData(), size_t(answer.size())) > 0)
        answer.fill('\0');
    return 1;
}
