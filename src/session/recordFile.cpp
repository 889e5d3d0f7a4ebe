#include "recordFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QLockFile>
#include <QSaveFile>
#endif

namespace RecordFile {

namespace {

// Names tried for a file moved aside before giving up.
constexpr int AsideNames = 1000;

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

QString numbered(const QString& stem, int number)
{
    return number == 0 ? stem + QStringLiteral(".json") : stem + QStringLiteral("-%1.json").arg(number);
}

#ifdef Q_OS_UNIX

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool exists(const QByteArray& path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 || errno != ENOENT;
}

bool ownPlainFolder(const struct stat& info)
{
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// The folder as it is, never through a link: whether it is this user's own.
bool ownFolder(const QString& folder)
{
    struct stat info {};
    return ::lstat(native(folder).constData(), &info) == 0 && ownPlainFolder(info);
}

// The folder, made when there is none, the user's alone.
bool ensureFolder(const QString& folder)
{
    const QByteArray path = native(folder);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        if (errno != ENOENT || !QDir().mkpath(QFileInfo(folder).absolutePath()))
            return false;
        if ((::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) || ::lstat(path.constData(), &info) != 0)
            return false;
    }
    if (!ownPlainFolder(info))
        return false;
    return (info.st_mode & 077) == 0 || ::chmod(path.constData(), 0700) == 0;
}

// A write's temporary file: hidden, beside the file, named after it.
QString temporaryPrefix(const QString& path)
{
    return QStringLiteral(".%1.").arg(QFileInfo(path).fileName());
}

const QString TemporarySuffix = QStringLiteral(".tmp");

// A rename is lasting only once its folder is synced. A file system that
// cannot sync a folder (EINVAL) leaves nothing more to be done.
bool syncFolder(const QString& folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

#endif

} // namespace

#ifdef Q_OS_UNIX

Contents read(const QString& path, qint64 maxBytes)
{
    // No folder, or a file in its place, holds no records; a link there, or
    // another user's folder, may hold some that are not to be read.
    struct stat folder {};
    if (::lstat(native(folderOf(path)).constData(), &folder) != 0)
        return {errno == ENOENT || errno == ENOTDIR ? Found::Nothing : Found::Unreadable, {}};
    if (!S_ISDIR(folder.st_mode) && !S_ISLNK(folder.st_mode))
        return {Found::Nothing, {}};
    if (!ownPlainFolder(folder))
        return {Found::Unreadable, {}};
    // Not blocking on a pipe put there, nor following a link.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {errno == ENOENT ? Found::Nothing : Found::Unreadable, {}};
    Contents contents{Found::Unreadable, {}};
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_size <= maxBytes) {
        QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
        qsizetype done = 0;
        bool failed = false;
        while (done < bytes.size() && !failed) {
            const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (got < 0 && errno == EINTR)
                continue;
            failed = got <= 0;
            done += failed ? 0 : got;
        }
        if (!failed)
            contents = {Found::Read, bytes};
    }
    ::close(fd);
    return contents;
}

bool write(const QString& path, const QByteArray& bytes)
{
    const QString folder = folderOf(path);
    if (!ensureFolder(folder))
        return false;
    struct stat info {};
    const QByteArray target = native(path);
    if (::lstat(target.constData(), &info) == 0 && !(S_ISREG(info.st_mode) && info.st_uid == ::geteuid()))
        return false;
    const QByteArray temporary = native(QDir(folder).filePath(
        temporaryPrefix(path) + QString::number(QRandomGenerator::global()->generate64(), 16) + TemporarySuffix));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temporary.constData(), target.constData()) == 0)
        return syncFolder(folder);
    ::unlink(temporary.constData());
    return false;
}

void removeLeftovers(const QString& path)
{
    const QString folder = folderOf(path);
    if (!ownFolder(folder))
        return;
    const QDir dir(folder);
    const QStringList names = dir.entryList({temporaryPrefix(path) + QLatin1Char('*') + TemporarySuffix},
                                            QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // Only what a write of ours leaves: a plain file of this user's.
        const QByteArray leftover = native(dir.filePath(name));
        struct stat info {};
        if (::lstat(leftover.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
            ::unlink(leftover.constData());
    }
}

bool remove(const QString& path)
{
    const QByteArray target = native(path);
    struct stat info {};
    if (::lstat(target.constData(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISREG(info.st_mode) || !ownFolder(folderOf(path)))
        return false;
    return ::unlink(target.constData()) == 0;
}

QString moveAside(const QString& path, const QString& stem)
{
    if (!ownFolder(folderOf(path)))
        return {};
    const QByteArray from = native(path);
    for (int number = 0; number < AsideNames; ++number) {
        const QString to = numbered(stem, number);
        if (exists(native(to)))
            continue;
        if (::rename(from.constData(), native(to).constData()) != 0)
            return {};
        syncFolder(folderOf(path));
        return to;
    }
    return {};
}

Lock::Taken Lock::lockFile(const QString& path)
{
    if (!ensureFolder(folderOf(path)))
        return Taken::Unavailable;
    const int fd = ::open(native(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return Taken::Unavailable;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return Taken::Unavailable;
    }
    // Held by the open file: the system lets go of it when the program ends,
    // killed or not.
    int locked = 0;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool elsewhere = errno == EWOULDBLOCK;
        ::close(fd);
        return elsewhere ? Taken::Elsewhere : Taken::Unavailable;
    }
    m_fd = fd;
    return Taken::Yes;
}

void Lock::unlockFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

#else

// Elsewhere the folder's place is the system's own, and links are rare:
// Qt's own files, which replace the file as a whole.
Contents read(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.exists())
        return {Found::Nothing, {}};
    if (file.size() > maxBytes || !file.open(QIODevice::ReadOnly))
        return {Found::Unreadable, {}};
    return {Found::Read, file.read(maxBytes)};
}

bool write(const QString& path, const QByteArray& bytes)
{
    const QString folder = folderOf(path);
    if (!QDir().mkpath(folder))
        return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && file.write(bytes) == bytes.size() && file.commit();
}

bool remove(const QString& path)
{
    return !QFileInfo::exists(path) || QFile::remove(path);
}

QString moveAside(const QString& path, const QString& stem)
{
    for (int number = 0; number < AsideNames; ++number) {
        const QString to = numbered(stem, number);
        if (QFileInfo::exists(to))
            continue;
        return QDir().rename(path, to) ? to : QString();
    }
    return {};
}

// QSaveFile leaves nothing behind a write it did not finish.
void removeLeftovers(const QString&) {}

Lock::Taken Lock::lockFile(const QString& path)
{
    if (!QDir().mkpath(folderOf(path)))
        return Taken::Unavailable;
    auto file = std::make_unique<QLockFile>(path);
    // A lock of a program that has ended is taken over.
    file->setStaleLockTime(0);
    if (!file->tryLock(0))
        return file->error() == QLockFile::LockFailedError ? Taken::Elsewhere : Taken::Unavailable;
    m_file = std::move(file);
    return Taken::Yes;
}

void Lock::unlockFile()
{
    m_file.reset();
}

#endif

Lock::Lock() = default;

Lock::~Lock()
{
    release();
}

Lock::Taken Lock::take(const QString& path)
{
    if (held() && m_path == path)
        return Taken::Yes;
    release();
    const Taken taken = lockFile(path);
    if (taken == Taken::Yes)
        m_path = path;
    return taken;
}

void Lock::release()
{
    unlockFile();
    m_path.clear();
}

} // namespace RecordFile
