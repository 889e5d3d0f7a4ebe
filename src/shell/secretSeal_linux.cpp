#include "secretSeal.h"

#include "utils.h"

#include <QDebug>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryFile>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <qt6keychain/keychain.h>

#include <exception>
#include <memory>
#include <optional>

#include <unistd.h>

// Linux: AES-256-GCM with a random key of this user's. The key lives in the
// desktop's Secret Service when one runs, else in a private file in the data
// folder. Sealed text: "sealed:v1:" + base64(nonce | ciphertext | tag).
//
// Where the key is found, so that a key once used is never replaced:
//   1. the key file, whenever it exists;
//   2. else the Secret Service, which is given a new key when it holds none;
//      the marker file then records that the key lives there;
//   3. else, when the marker says the key lives in a Secret Service that does
//      not answer now, no key at all for this run: sealed values read empty
//      and nothing is sealed, rather than starting a key that would hide the
//      real one;
//   4. else a new key file.

namespace {

const QLatin1StringView Version("sealed:v1:");
constexpr int KeySize = 32;
constexpr int NonceSize = 12;
constexpr int TagSize = 16;

const QLatin1StringView KeyFileName("seal.key");
const QLatin1StringView KeyringMarkerName("seal.keyring");

const QLatin1StringView KeyringService("nuvrelworks");
const QLatin1StringView KeyringEntry("settings-seal-key");
const QLatin1StringView SecretServiceName("org.freedesktop.secrets");
constexpr int BusTimeoutMs = 2000;
// Long enough for a locked keyring's unlock prompt, short enough not to
// freeze the window for good.
constexpr int KeyringTimeoutMs = 15000;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), size) != 1)
        return {};
    return bytes;
}

auto bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

auto bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

// nonce | ciphertext | tag; empty on failure. The version text is bound in
// as associated data.
QByteArray encrypt(const QByteArray& key, const QByteArray& plain)
{
    const QByteArray nonce = randomBytes(NonceSize);
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (nonce.isEmpty() || !context)
        return {};
    const QByteArray associated = QByteArray(Version.data(), Version.size());
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    QByteArray tag(TagSize, Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    const bool ok =
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1
        && EVP_EncryptUpdate(context.get(), nullptr, &length, bytes(associated),
                             associated.size()) == 1
        && EVP_EncryptUpdate(context.get(), bytes(cipher), &length, bytes(plain), plain.size())
            == 1
        && EVP_EncryptFinal_ex(context.get(), bytes(cipher) + length, &finalLength) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagSize, bytes(tag)) == 1;
    if (!ok)
        return {};
    return nonce + cipher + tag;
}

// The plain bytes, or nothing when the key is wrong or the data altered.
std::optional<QByteArray> decrypt(const QByteArray& key, const QByteArray& sealed)
{
    if (sealed.size() < NonceSize + TagSize)
        return std::nullopt;
    const QByteArray nonce = sealed.first(NonceSize);
    const QByteArray cipher = sealed.sliced(NonceSize, sealed.size() - NonceSize - TagSize);
    QByteArray tag = sealed.last(TagSize);
    const QByteArray associated = QByteArray(Version.data(), Version.size());
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context)
        return std::nullopt;
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    const bool ok =
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1
        && EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(associated),
                             associated.size()) == 1
        && EVP_DecryptUpdate(context.get(), bytes(plain), &length, bytes(cipher), cipher.size())
            == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize, bytes(tag)) == 1
        && EVP_DecryptFinal_ex(context.get(), bytes(plain) + length, &finalLength) == 1;
    if (!ok)
        return std::nullopt;
    return plain;
}

// --- the Secret Service ----------------------------------------------------

// Asked on the bus with a bounded wait, so that a session without a Secret
// Service (or without a bus) costs nothing and prompts nobody.
bool secretServiceAvailable()
{
    if (!QCoreApplication::instance())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const auto ask = [&bus](const char* method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QLatin1StringView(method));
        call.setArguments(arguments);
        const QDBusMessage answer = bus.call(call, QDBus::Block, BusTimeoutMs);
        return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()
            ? answer.arguments().constFirst()
            : QVariant();
    };
    if (ask("NameHasOwner", {QString(SecretServiceName)}).toBool())
        return true;
    return ask("ListActivatableNames", {}).toStringList().contains(SecretServiceName);
}

// Runs a keychain job in a local event loop, at most KeyringTimeoutMs. A job
// that has not finished by then is left to delete itself when it does.
QKeychain::Error runKeychainJob(QKeychain::Job* job, QByteArray* readData = nullptr)
{
    struct Outcome
    {
        bool finished = false;
        QKeychain::Error error = QKeychain::OtherError;
        QByteArray data;
    };
    const auto outcome = std::make_shared<Outcome>();
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome](QKeychain::Job* done) {
        outcome->finished = true;
        outcome->error = done->error();
        if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(done))
            outcome->data = reader->binaryData();
        done->deleteLater();
    });
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(KeyringTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!outcome->finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!outcome->finished)
        return QKeychain::OtherError;
    if (readData)
        *readData = outcome->data;
    return outcome->error;
}

struct KeyringKey
{
    bool answered = false; // the Secret Service could be asked
    QByteArray key;        // empty when it holds none and took none
};

// The key kept in the Secret Service; when it holds none, `fresh` is stored
// there and returned.
KeyringKey keyringKey(const QByteArray& fresh)
{
    if (!secretServiceAvailable())
        return {};
    QByteArray stored;
    auto* reader = new QKeychain::ReadPasswordJob(KeyringService);
    reader->setKey(KeyringEntry);
    const QKeychain::Error readError = runKeychainJob(reader, &stored);
    if (readError == QKeychain::NoError && stored.size() == KeySize)
        return {true, stored};
    if (readError != QKeychain::NoError && readError != QKeychain::EntryNotFound)
        return {};
    auto* writer = new QKeychain::WritePasswordJob(KeyringService);
    writer->setKey(KeyringEntry);
    writer->setBinaryData(fresh);
    if (runKeychainJob(writer) == QKeychain::NoError)
        return {true, fresh};
    return {true, {}};
}

// --- the key file ------------------------------------------------------------

QByteArray readKeyFile(const QString& path, bool* unreadable)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *unreadable = true;
        return {};
    }
    *unreadable = false;
    return file.read(KeySize + 1);
}

// Written under a temporary name and moved in place only when no key file
// exists, so two processes starting at once end up with the same key.
QByteArray createKeyFile(const QString& path, const QByteArray& key)
{
    QTemporaryFile temporary(path + QLatin1StringView(".XXXXXX")); // created 0600
    if (!temporary.open() || temporary.write(key) != key.size() || !temporary.flush()
        || ::fsync(temporary.handle()) != 0)
        return {};
    temporary.close();
    if (temporary.rename(path)) {
        temporary.setAutoRemove(false);
        return key;
    }
    bool unreadable = false;
    const QByteArray existing = readKeyFile(path, &unreadable);
    return existing.size() == KeySize ? existing : QByteArray();
}

void markKeyInKeyring(const QString& markerPath)
{
    if (QFile::exists(markerPath))
        return;
    QFile marker(markerPath);
    if (Utils::openPrivateFile(marker, QIODevice::WriteOnly))
        marker.write("The key that seals the settings' secrets is in the Secret Service.\n");
}

QByteArray loadKey()
{
    QDir folder;
    try {
        folder.setPath(ensureAppDataDir());
    } catch (const std::exception&) {
        qDebug().noquote().nospace() << "[SecretSeal]: no data folder, secrets cannot be sealed";
        return {};
    }
    const QString keyPath = folder.filePath(KeyFileName);
    const QString markerPath = folder.filePath(KeyringMarkerName);

    if (QFile::exists(keyPath)) {
        bool unreadable = false;
        const QByteArray key = readKeyFile(keyPath, &unreadable);
        if (key.size() == KeySize)
            return key;
        if (unreadable) {
            qDebug().noquote().nospace() << "[SecretSeal]: the key file cannot be read";
            return {};
        }
        // Not a key at all: nothing sealed with it can be read anyway.
        qDebug().noquote().nospace() << "[SecretSeal]: the key file is damaged, making a new key";
        QFile::remove(keyPath);
    }

    const QByteArray fresh = randomBytes(KeySize);
    if (fresh.isEmpty())
        return {};
    const KeyringKey fromKeyring = keyringKey(fresh);
    if (!fromKeyring.key.isEmpty()) {
        markKeyInKeyring(markerPath);
        return fromKeyring.key;
    }
    if (!fromKeyring.answered && QFile::exists(markerPath)) {
        qDebug().noquote().nospace() << "[SecretSeal]: the key is in the Secret Service, which does not answer";
        return {};
    }
    return createKeyFile(keyPath, fresh);
}

// Found once per process.
const QByteArray& key()
{
    static const QByteArray theKey = loadKey();
    return theKey;
}

} // namespace

QString SecretSeal::seal(const QString& plain)
{
    if (plain.isEmpty() || key().size() != KeySize)
        return {};
    const QByteArray sealed = encrypt(key(), plain.toUtf8());
    if (sealed.isEmpty())
        return {};
    return Version + QString::fromLatin1(sealed.toBase64());
}

QString SecretSeal::unseal(const QString& stored)
{
    if (!isSealed(stored))
        return stored;
    if (!stored.startsWith(Version) || key().size() != KeySize)
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(stored.sliced(Version.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    const std::optional<QByteArray> plain = decrypt(key(), *decoded);
    return plain ? QString::fromUtf8(*plain) : QString();
}
