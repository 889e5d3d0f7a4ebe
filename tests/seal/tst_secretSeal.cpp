// Sealing of the settings' secrets with this user's key. The test home has
// no D-Bus session bus, so the key lives in the key file of the data folder.
#include "shell/secretSeal.h"
#include "testMain.h"
#include "shell/utils.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

QString dataPath(const QString& name)
{
    return QDir(ensureAppDataDir()).filePath(name);
}

QString keyFilePath()
{
    return dataPath(u"seal.key"_s);
}

// While this file exists the key counts as kept in the keyring, and a missing key file must not be
// made anew.
QString keyringMarkerPath()
{
    return dataPath(u"seal.keyring"_s);
}

// Permission bits with the set-id and sticky bits. A file that cannot be read for its status gives
// -1, which equals no expected mode.
int modeOf(const QString& path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// A file that does not open reads as empty, so the size checks on the key fail for a missing file
// as well.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check in here marks the test as failed but returns only from this helper; the calling
// test goes on.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(Utils::openPrivateFile(file, QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// Another process of the same user, finding the key afresh.
QString probe(const QString& mode, const QString& text)
{
    // An empty output is a valid answer, meaning the value could not be read, so a failed run
    // returns a text of its own that no test expects.
    QProcess process;
    process.start(QStringLiteral(SEAL_PROBE), {mode, text});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return u"<probe failed>"_s;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The sealed text with one byte of its decoded payload changed.
QString withByteFlipped(const QString& sealed, qsizetype index)
{
    // The search starts behind the first colon: in "sealed:v1:" that one is at 6, the next is
    // found at 9, and the payload starts at 10.
    const qsizetype start = sealed.indexOf(u':', 7) + 1;
    QByteArray payload = QByteArray::fromBase64(sealed.sliced(start).toLatin1());
    // A negative index counts from the end: -1 in a payload of 43 bytes becomes 42, the last byte.
    if (index < 0)
        index += payload.size();
    payload[index] = char(payload[index] ^ 0x01);
    return sealed.first(start) + QString::fromLatin1(payload.toBase64());
}

// Keeps the first bytes and encodes them again, so the text stays valid base64 and only the length
// of the payload is wrong.
QString withPayloadCut(const QString& sealed, qsizetype keep)
{
    const qsizetype start = sealed.indexOf(u':', 7) + 1;
    const QByteArray payload = QByteArray::fromBase64(sealed.sliced(start).toLatin1());
    return sealed.first(start) + QString::fromLatin1(payload.first(keep).toBase64());
}

// Global because a Qt message handler is a plain function and cannot carry state of its own.
QStringList capturedMessages;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    capturedMessages.append(message);
}

// Puts the key file back as it was when a test changes it.
class KeyFileGuard
{
public:
    // Has to be made before the test touches the key file, and counts on one being there already,
    // as the earlier tests leave it.
    KeyFileGuard() : m_key(readFile(keyFilePath())) {}
    ~KeyFileGuard()
    {
        // The marker goes too, or later processes would look for the key in the keyring. Removing
        // the key file before writing it also drops whatever mode the test left on it.
        QFile::remove(keyringMarkerPath());
        QFile::remove(keyFilePath());
        writeFile(keyFilePath(), m_key);
    }
    QByteArray original() const { return m_key; }

private:
    QByteArray m_key;
};

} // namespace

// The tests share one data folder and one key file, and run in the order they are declared: the
// first needs the folder without a key, later ones use the key made since. Tests that change the
// key file put it back through KeyFileGuard and ask the probe program, which has to find the key
// anew.
class TestSecretSeal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs first: nothing so far needed the key.
    void emptyAndPlainValuesNeedNoKey()
    {
        QCOMPARE(SecretSeal::seal(QString()), QString());
        QCOMPARE(SecretSeal::unseal(QString()), QString());
        QCOMPARE(SecretSeal::unseal(u"hunter2"_s), u"hunter2"_s);
        // A key file here would mean that one of the three calls had asked for a key.
        QVERIFY(!QFile::exists(keyFilePath()));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("token") << u"eyJhbGciOiJIUzI1NiJ9.eyJleHAiOjE3MDAwMDAwMDB9.c2ln"_s;
        QTest::newRow("password") << u"pässwörd 密码 🔑"_s;
        QTest::newRow("control secret") << QString(64, u'a');
        QTest::newRow("subscription url")
            << u"https://api.nuvrel.com/api/subscribe?token=abc123"_s;
        QTest::newRow("one character") << u"x"_s;
        // A secret that itself begins with the marker must be sealed like any other, not taken for
        // a sealed value and handed back.
        QTest::newRow("looks sealed") << u"sealed:v1:AAAA"_s;
        QTest::newRow("long") << QString(100000, u'z');
    }

    void roundTrip()
    {
        QFETCH(QString, plain);
        const QString sealed = SecretSeal::seal(plain);
        QVERIFY(sealed.startsWith(u"sealed:v1:"_s));
        QVERIFY(SecretSeal::isSealed(sealed));
        // A short text such as "x" can turn up in the base64 by chance, so only longer ones are
        // looked for.
        if (plain.size() >= 8)
            QVERIFY(!sealed.contains(plain));
        QCOMPARE(SecretSeal::unseal(sealed), plain);
        // A fresh nonce each time: equal secrets do not show as equal texts.
        QVERIFY(SecretSeal::seal(plain) != sealed);
    }

    // Values from a settings file written before sealing read unchanged.
    void plainValuePassesThrough_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("url") << u"https://api.nuvrel.com/api/subscribe?token=abc123"_s;
        QTest::newRow("hex secret") << u"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"_s;
        QTest::newRow("password") << u"correct horse"_s;
        // The last three rows come close to the marker but lack its colon, its lower case or its
        // place at the very start.
        QTest::newRow("word sealed") << u"sealed"_s;
        QTest::newRow("other case") << u"Sealed:v1:abc"_s;
        QTest::newRow("space first") << u" sealed:v1:abc"_s;
    }

    void plainValuePassesThrough()
    {
        QFETCH(QString, stored);
        QVERIFY(!SecretSeal::isSealed(stored));
        QCOMPARE(SecretSeal::unseal(stored), stored);
    }

    void unreadableValueReadsEmpty_data()
    {
        QTest::addColumn<QString>("stored");
        // The plain text has 15 bytes, so the payload is a nonce of 12, a ciphertext of 15 and a
        // tag of 16, 43 in all. Byte 0 is in the nonce, 13 in the ciphertext and -1 in the tag.
        // Keeping 42 loses one byte; keeping 28 still has room for nonce and tag, so the length
        // alone does not give it away; 20 is too short for both.
        const QString sealed = SecretSeal::seal(u"the secret text"_s);
        QTest::newRow("nonce changed") << withByteFlipped(sealed, 0);
        QTest::newRow("ciphertext changed") << withByteFlipped(sealed, 13);
        QTest::newRow("tag changed") << withByteFlipped(sealed, -1);
        QTest::newRow("last byte cut") << withPayloadCut(sealed, 12 + 15 + 15);
        QTest::newRow("ciphertext cut") << withPayloadCut(sealed, 12 + 16);
        QTest::newRow("shorter than nonce and tag") << withPayloadCut(sealed, 20);
        QTest::newRow("base64 text cut") << sealed.chopped(3);
        QTest::newRow("garbage base64") << u"sealed:v1:!!not*base64**"_s;
        QTest::newRow("non-latin payload") << u"sealed:v1:密码密码"_s;
        QTest::newRow("empty payload") << u"sealed:v1:"_s;
        QTest::newRow("marker only") << u"sealed:"_s;
        // Drops the ten characters of "sealed:v1:" and keeps a good payload, so the version alone
        // has to be the reason for refusing it.
        QTest::newRow("unknown version") << u"sealed:v2:"_s + sealed.sliced(10);
        QTest::newRow("other platform") << u"sealed:dpapi1:AQAAANCMnd8BFdERjHoAwE"_s;
    }

    void unreadableValueReadsEmpty()
    {
        QFETCH(QString, stored);
        capturedMessages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        const QString read = SecretSeal::unseal(stored);
        // Restored before the checks, since a failing one leaves the function and the handler
        // would stay installed.
        qInstallMessageHandler(previous);
        QVERIFY(SecretSeal::isSealed(stored));
        QCOMPARE(read, QString());
        // Skips the ten characters of the marker; "sealed:" has only seven, hence the smaller of
        // the two. The payload is then empty, and as every message contains an empty text, that
        // case is let through below.
        const QString payload = stored.sliced(qMin<qsizetype>(10, stored.size()));
        for (const QString& message : std::as_const(capturedMessages))
            QVERIFY2(payload.isEmpty() || !message.contains(payload), qPrintable(message));
    }

    void keyFileIsPrivate()
    {
        // Sealing first makes sure that a key exists by now.
        QVERIFY(!SecretSeal::seal(u"x"_s).isEmpty());
        QCOMPARE(readFile(keyFilePath()).size(), 32);
        QCOMPARE(modeOf(keyFilePath()), 0600);
        QVERIFY(!QFile::exists(keyringMarkerPath()));
    }

    void anotherProcessFindsTheSameKey()
    {
        const QString sealedHere = SecretSeal::seal(u"token-from-here"_s);
        QCOMPARE(probe(u"unseal"_s, sealedHere), u"token-from-here"_s);
        const QString sealedThere = probe(u"seal"_s, u"token-from-there"_s);
        QVERIFY(sealedThere.startsWith(u"sealed:v1:"_s));
        QCOMPARE(SecretSeal::unseal(sealedThere), u"token-from-there"_s);
    }

    void keyMadeByOneProcessIsFoundByTheNext()
    {
        KeyFileGuard guard;
        QVERIFY(QFile::remove(keyFilePath()));
        const QString sealed = probe(u"seal"_s, u"pässwörd"_s);
        QVERIFY(sealed.startsWith(u"sealed:v1:"_s));
        QCOMPARE(modeOf(keyFilePath()), 0600);
        // Different bytes show that the probe made a new key. A second probe then has to find that
        // one.
        QVERIFY(readFile(keyFilePath()) != guard.original());
        QCOMPARE(probe(u"unseal"_s, sealed), u"pässwörd"_s);
    }

    void otherKeyReadsEmpty()
    {
        KeyFileGuard guard;
        const QString sealedHere = SecretSeal::seal(u"old secret"_s);
        QByteArray otherKey(32, Qt::Uninitialized);
        // Eight numbers of four bytes fill the 32 bytes of a key.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(otherKey.data()), 8);
        writeFile(keyFilePath(), otherKey);
        QCOMPARE(probe(u"unseal"_s, sealedHere), QString());
        // The other key still seals and unseals its own values.
        QCOMPARE(probe(u"unseal"_s, probe(u"seal"_s, u"new secret"_s)), u"new secret"_s);
        // Failing to read a value is no reason to replace a key file of the right size.
        QCOMPARE(readFile(keyFilePath()), otherKey);
    }

    // A key file too short or too long to be a key holds nothing readable:
    // a new key takes its place.
    void damagedKeyFileIsReplaced()
    {
        KeyFileGuard guard;
        writeFile(keyFilePath(), "short");
        const QString sealed = probe(u"seal"_s, u"after repair"_s);
        QVERIFY(sealed.startsWith(u"sealed:v1:"_s));
        QCOMPARE(readFile(keyFilePath()).size(), 32);
        QCOMPARE(modeOf(keyFilePath()), 0600);
        QCOMPARE(probe(u"unseal"_s, sealed), u"after repair"_s);
    }

    // When the key was kept in a Secret Service that does not answer now, no
    // key file may take its place: that would leave the keyring's values
    // unreadable for good. Nothing is sealed and nothing unsealed instead.
    void keyringKeyIsNeverReplacedByAKeyFile()
    {
        KeyFileGuard guard;
        // Sealed while the key file is still there, so the empty answer below comes from the key
        // being out of reach, not from a bad value.
        const QString sealedHere = SecretSeal::seal(u"kept"_s);
        QVERIFY(QFile::remove(keyFilePath()));
        writeFile(keyringMarkerPath(), "key in keyring\n");
        QCOMPARE(probe(u"seal"_s, u"secret"_s), QString());
        QCOMPARE(probe(u"unseal"_s, sealedHere), QString());
        // Plain values need no key and still pass through.
        QCOMPARE(probe(u"unseal"_s, u"plain value"_s), u"plain value"_s);
        QVERIFY(!QFile::exists(keyFilePath()));
    }
};

NUVREL_TEST_MAIN(TestSecretSeal)
#include "tst_secretSeal.moc"
