/*
 * Seals text with the Windows data-protection calls and opens it again. seal() encrypts the UTF-8
 * form and writes it as base64 behind a version prefix; unseal() checks that prefix and takes the
 * same steps backwards. Both lend their input through blobOf() and collect the output through
 * takeBlob(), and both answer a failure with an empty string.
 */
#include "secretSeal.h"

#include <QByteArray>

#include <windows.h>

#include <dpapi.h>

#pragma comment(lib, "crypt32")

// Windows: the data-protection API, bound to the signed-in user account.
// Sealed text: "sealed:dpapi1:" + base64 of the protected blob.

namespace {

const QLatin1StringView Version("sealed:dpapi1:");

// The blob points into data without a copy, so data must outlive it; the const_cast only satisfies
// the API's type.
DATA_BLOB blobOf(const QByteArray& data)
{
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(data.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(data.constData()));
    return blob;
}

// Copies the output first, then wipes and frees the system's buffer, which the caller has to
// release with LocalFree.
QByteArray takeBlob(DATA_BLOB& blob)
{
    const QByteArray data(reinterpret_cast<const char*>(blob.pbData),
                          static_cast<qsizetype>(blob.cbData));
    SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
    return data;
}

} // namespace

// The account's own protection needs no key of ours.
void SecretSeal::prepare(QObject*, std::function<void()> ready)
{
    ready();
}

QString SecretSeal::seal(const QString& plain)
{
    if (plain.isEmpty())
        return {};
    const QByteArray utf8 = plain.toUtf8();
    DATA_BLOB in = blobOf(utf8);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
        return {};
    return Version + QString::fromLatin1(takeBlob(out).toBase64());
}

QString SecretSeal::unseal(const QString& stored)
{
    // Text that was not sealed comes back unchanged.
    if (!isSealed(stored))
        return stored;
    // Sealed under another prefix, so these calls cannot open it.
    if (!stored.startsWith(Version))
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(stored.sliced(Version.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded->isEmpty())
        return {};
    DATA_BLOB in = blobOf(*decoded);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return {};
    return QString::fromUtf8(takeBlob(out));
}
