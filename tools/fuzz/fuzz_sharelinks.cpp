// Feeds arbitrary bytes to the share-link reader the subscription import and
// the connection service use: once as one link, once as a base64 body of
// links. Every accepted link must leave one outbound and one matching,
// non-empty tag that is none of the configuration's own, with an ASCII
// server and a port above 0.
//   fuzz_sharelinks [libFuzzer options] [corpus folders]

#include "engine/config.h"
#include "engine/decoder.h"
#include "engine/parser.h"

#include <QJsonObject>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

void readLine(const QString& line)
{
    QJsonArray outbounds;
    QList<QString> tags;
    const bool accepted = parseShareLine(line, outbounds, tags);
    const qsizetype expected = accepted ? 1 : 0;
    if (outbounds.size() != expected || tags.size() != expected)
        std::abort();
    if (!accepted)
        return;
    const QJsonObject outbound = outbounds.first().toObject();
    if (tags.first().isEmpty() || outbound.value(QLatin1String("tag")).toString() != tags.first()
        || ReservedOutboundTags.contains(tags.first()))
        std::abort();
    const QString server = outbound.value(QLatin1String("server")).toString();
    const bool asciiServer =
        std::all_of(server.cbegin(), server.cend(), [](QChar c) { return c.unicode() < 0x80; });
    const int port = outbound.value(QLatin1String("server_port")).toInt();
    if (server.isEmpty() || !asciiServer || port <= 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    readLine(QString::fromUtf8(input.data(), static_cast<qsizetype>(input.size())));

    const std::string decoded = base64_decode(input);
    const auto lines = QString::fromStdString(decoded).split(QLatin1Char('\n'));
    for (const QString& line : lines)
        readLine(line);
    return 0;
}
