#pragma once

#include <QString>

class QQuickWindow;

// Saves what a window shows as <name>.png under test-grabs/ in the build
// tree (or $NUVREL_GRAB_DIR), for tests to check and for people to look at.
// Returns the file path, empty when the grab failed.
QString saveWindowGrab(QQuickWindow* window, const QString& name);
