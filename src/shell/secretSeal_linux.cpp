#include "secretSeal.h"

#include "utils.h"

#include <QDebug>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <qt6keychain/keychain.h>

#include <exception>
#include <functional>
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

// Runs a keychain job; `then` hears how it ended, from the event loop and
// at most KeyringTimeoutMs later, unless the context is gone first. A job
// that has not finished by then deletes itself when it does.
void runKeychainJob(QKeychain::Job* job, QObject* context,
                    std::function<void(QKeychain::Error, const QByteArray&)> then)
{
    auto over = std::make_shared<bool>(false);
    const auto finish = [over, then = std::move(then)](QKeychain::Error error, const QByteArray& data) {
        if (*over)
            return;
        *over = true;
        then(error, data);
    };
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, context, [finish](QKeychain::Job* done) {
        const auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(done);
        finish(done->error(), reader ? reader->binaryData() : QByteArray());
    });
    QTimer::singleShot(KeyringTimeoutMs, context, [finish] { finish(QKeychain::OtherError, {}); });
    job->start();
}

struct KeyringKey
{
    bool answered = false; // the Secret Service could be asked
    QByteArray key;        // empty when it holds none and took none
};

// The key kept in the Secret Service; when it holds none, `fresh` is stored
// there and handed on.
void askKeyring(QObject* context, const QByteArray& fresh, std::function<void(const KeyringKey&)> then)
{
    auto* reader = new QKeychain::ReadPasswordJob(KeyringService);
    reader->setKey(KeyringEntry);
    runKeychainJob(reader, context,
                   [context, fresh, then](QKeychain::Error readError, const QByteArray& stored) {
                       if (readError == QKeychain::NoError && stored.size() == KeySize) {
                           then({true, stored});
                           return;
                       }
                       if (readError != QKeychain::NoError && readError != QKeychain::EntryNotFound) {
                           then({});
                           return;
                       }
                       auto* writer = new QKeychain::WritePasswordJob(KeyringService);
                       writer->setKey(KeyringEntry);
                       writer->setBinaryData(fresh);
                       runKeychainJob(writer, context, [fresh, then](QKeychain::Error writeError, const QByteArray&) {
                           then(writeError == QKeychain::NoError ? KeyringKey{true, fresh} : KeyringKey{true, {}});
                       });
                   });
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

// Where the key and the marker live; empty when there is no data folder.
struct Places
{
    QString keyPath;
    QString markerPath;
};

std::optional<Places> places()
{
    QDir folder;
    try {
        folder.setPath(ensureAppDataDir());
    } catch (const std::exception&) {
        qDebug().noquote().nospace() << "[SecretSeal]: no data folder, secrets cannot be sealed";
        return std::nullopt;
    }
    return Places{folder.filePath(KeyFileName), folder.filePath(KeyringMarkerName)};
}

// The key once the Secret Service has answered, or could not be asked.
QByteArray keyAfterKeyring(const Places& at, const KeyringKey& fromKeyring, const QByteArray& fresh)
{
    if (!fromKeyring.key.isEmpty()) {
        markKeyInKeyring(at.markerPath);
        return fromKeyring.key;
    }
    if (!fromKeyring.answered && QFile::exists(at.markerPath)) {
        qDebug().noquote().nospace() << "[SecretSeal]: the key is in the Secret Service, which does not answer";
        return {};
    }
    return createKeyFile(at.keyPath, fresh);
}

// The key when the Secret Service needs no asking (empty when none can be
// had); nothing when it is to be asked, with *fresh the key to offer it.
std::optional<QByteArray> keyWithoutKeyring(const Places& at, QByteArray* fresh)
{
    if (QFile::exists(at.keyPath)) {
        bool unreadable = false;
        const QByteArray key = readKeyFile(at.keyPath, &unreadable);
        if (key.size() == KeySize)
            return key;
        if (unreadable) {
            qDebug().noquote().nospace() << "[SecretSeal]: the key file cannot be read";
            return QByteArray();
        }
        // Not a key at all: nothing sealed with it can be read anyway.
        qDebug().noquote().nospace() << "[SecretSeal]: the key file is damaged, making a new key";
        QFile::remove(at.keyPath);
    }
    *fresh = randomBytes(KeySize);
    if (fresh->isEmpty())
        return QByteArray();
    if (secretServiceAvailable())
        return std::nullopt;
    return keyAfterKeyring(at, {}, *fresh);
}

// Found once per process, on the GUI thread.
struct KeyState
{
    bool found = false;
    bool asking = false; // the Secret Service is being asked
    QByteArray key;
};

KeyState& keyState()
{
    static KeyState state;
    return state;
}

void settleKey(const QByteArray& key)
{
    KeyState& state = keyState();
    state.found = true;
    state.asking = false;
    state.key = key;
}

// The key, found now when no Secret Service needs asking; empty while it is
// being asked (prepare) or has to be.
const QByteArray& key()
{
    KeyState& state = keyState();
    if (state.found || state.asking)
        return state.key;
    const std::optional<Places> at = places();
    if (!at) {
        settleKey({});
        return state.key;
    }
    QByteArray fresh;
    if (const std::optional<QByteArray> found = keyWithoutKeyring(*at, &fresh))
        settleKey(*found);
    else
        qDebug().noquote().nospace() << "[SecretSeal]: the key is to be asked of the Secret Service first";
    return state.key;
}

} // namespace

void SecretSeal::prepare(QObject* context, std::function<void()> ready)
{
    KeyState& state = keyState();
    if (state.found) {
        ready();
        return;
    }
    const std::optional<Places> at = places();
    QByteArray fresh;
    const std::optional<QByteArray> found = at ? keyWithoutKeyring(*at, &fresh) : QByteArray();
    if (found) {
        settleKey(*found);
        ready();
        return;
    }
    state.asking = true;
    askKeyring(context, fresh, [at = *at, fresh, ready = std::move(ready)](const KeyringKey& fromKeyring) {
        settleKey(keyAfterKeyring(at, fromKeyring, fresh));
        ready();
    });
}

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
