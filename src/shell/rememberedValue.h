#pragma once

#include <QString>

// A fact that is slow to find out (which OpenGL renderer the machine has,
// what a core executable reports), kept between runs under a key that names
// what it depends on: it is read back only under the same key. One small
// file per fact in the program's cache folder; a fact that is missing,
// unreadable or kept under another key reads as empty.
namespace RememberedValue {

QString read(const QString& name, const QString& key);
// False when it could not be kept; nothing else depends on it.
bool write(const QString& name, const QString& key, const QString& value);
void forget(const QString& name);

} // namespace RememberedValue
