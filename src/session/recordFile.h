#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QLockFile;

// A file of the program's own in a folder of its own (0600 in 0700), read
// and written without following a link at either place: a link, a
// directory or another user's file where the file or the folder should be
// is never read through nor written through. A write replaces the file as
// a whole (a new file renamed over it), so a crash leaves the old one or
// the new one, never half of either.
namespace RecordFile {

enum class Found {
    // Nothing at the path, nor a folder for it.
    Nothing,
    Read,
    // Something is there that cannot be taken as the file: too large, not
    // a plain file of this user's, not readable.
    Unreadable,
};

struct Contents
{
    Found found = Found::Nothing;
    QByteArray bytes;
};

// Reads the file; past maxBytes it is unreadable.
Contents read(const QString& path, qint64 maxBytes);

// Writes the bytes as the file, making its folder (0700) when there is
// none, and syncs the folder once the new file is in place. False when the
// folder or the file is not this user's own plain one, or the write fails
// (nothing of it is left then: the file is as it was, or, when only the
// folder's sync failed, the new one not yet sure to outlive a crash).
bool write(const QString& path, const QByteArray& bytes);

// Removes what writes of the file left when the program was killed in the
// middle of one: their temporary files. Only for whoever holds the file's
// lock (Lock), as no write of another can be under way then.
void removeLeftovers(const QString& path);

// Removes the file when it is a plain one: true when nothing is left there.
bool remove(const QString& path);

// Moves whatever is at `path` (a file, a link, a folder), without
// following it, to `stem` + ".json" in the same folder, or, when that name
// is taken, to `stem` with a number: never over anything. The new path, or
// empty when it could not move.
QString moveAside(const QString& path, const QString& stem);

// A lock held by one program at a time, on a file of its own (made 0600,
// never through a link, never removed): it lasts until released or until the
// program ends, however it ends.
class Lock
{
public:
    enum class Taken {
        Yes,
        // Another program holds it.
        Elsewhere,
        // The lock's file cannot be had: its folder or the file is not this
        // user's own plain one.
        Unavailable,
    };

    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // Takes the lock of `path`, without waiting; one of another path held
    // before is released first. Already held, it stays.
    Taken take(const QString& path);
    void release();
    bool held() const { return !m_path.isEmpty(); }

private:
    // The platform's own lock of the file, and its end.
    Taken lockFile(const QString& path);
    void unlockFile();

    QString m_path;
#ifdef Q_OS_UNIX
    int m_fd = -1;
#else
    std::unique_ptr<QLockFile> m_file;
#endif
};

} // namespace RecordFile
