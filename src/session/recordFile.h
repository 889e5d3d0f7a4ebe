#pragma once

#include <QByteArray>
#include <QString>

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
// none. False when the folder or the file is not this user's own plain
// one, or the write fails; the file is then as it was.
bool write(const QString& path, const QByteArray& bytes);

// Removes the file when it is a plain one: true when nothing is left there.
bool remove(const QString& path);

// Moves whatever is at `path` (a file, a link, a folder), without
// following it, to `stem` + ".json" in the same folder, or, when that name
// is taken, to `stem` with a number: never over anything. The new path, or
// empty when it could not move.
QString moveAside(const QString& path, const QString& stem);

} // namespace RecordFile
