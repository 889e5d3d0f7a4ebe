// Feeds arbitrary bytes to the reader of a session token's payload, the
// expiry the session renews by: once as a whole token, once as the payload
// of one (base64url between two dots). Nothing may fail, under the
// sanitizers.
//   fuzz_tokenpayload [libFuzzer options] [corpus folders]

#include "account/authHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    static_cast<void>(jwtExpiresAt(QString::fromUtf8(bytes)));
    const QByteArray payload = bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    static_cast<void>(
        jwtExpiresAt(QStringLiteral("eyJhbGciOiJIUzI1NiJ9.%1.c2ln").arg(QString::fromLatin1(payload))));
    return 0;
}
