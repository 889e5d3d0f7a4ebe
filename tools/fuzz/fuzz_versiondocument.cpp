// Feeds arbitrary bytes to the reader of the version document, as the
// start-up gate reads it. A document is either refused with a reason and
// nothing else, or gives a minimum version that reads as numbers and an
// update page that is an http or https address with a host.
//   fuzz_versiondocument [libFuzzer options] [corpus folders]

#include "backend/versionChecker.h"

#include <QUrl>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto document = VersionChecker::readDocument(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!document.fault.isEmpty()) {
        if (!document.minimumVersion.isEmpty() || !document.updateUrl.isEmpty())
            std::abort();
        return 0;
    }
    QList<int> parts;
    if (!VersionChecker::parseVersion(document.minimumVersion, parts) || parts.isEmpty())
        std::abort();
    const QUrl page(document.updateUrl, QUrl::TolerantMode);
    if ((page.scheme() != QLatin1String("https") && page.scheme() != QLatin1String("http")) || page.host().isEmpty())
        std::abort();
    const int order = VersionChecker::compareVersions(QStringLiteral("1.0.0"), document.minimumVersion);
    if (order < -1 || order > 1)
        std::abort();
    return 0;
}
