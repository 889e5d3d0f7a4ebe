#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class QQmlEngine;

// A warning about the window is a fault even when the window goes on: the
// window tests and the gallery fail on every one. Faults are
// - a warning of the QML engine (a TypeError or ReferenceError, a binding
//   loop, a property that cannot be read or assigned, anchors inside a
//   layout, ...), but for an image from the network that could not be
//   fetched;
// - console.warn, console.error (and the like) of any document;
// - any other warning of Qt itself (a polish loop, a layout loop, a
//   connection to a signal that is not there, ...) but the few known
//   benign ones (qmlWarnings.cpp, each with its reason).
// The program's own diagnostics ("[Area] ..." lines: a panel that failed,
// a core that ended, as the tests provoke them) are not.
namespace QmlWarnings {

// What fault the message is, or an empty string.
QString faultOf(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Whether the warning is one of Qt's known benign ones.
bool isBenign(const QString& message);

// From now on, every fault of the process goes to report, on the main
// thread. Replaces the report before.
void watch(std::function<void(const QString&)> report);

// From now on, every fault fails the test function that runs then; one
// that comes between or after them fails the program (see finish).
void failTests();

// failTests(), with the engine's warnings passed on to the message handler.
void failTestsOn(QQmlEngine& engine);

// Call when the test framework has finished (it takes its message handler
// and the watch with it): faults from here on, while the program tears
// down, are kept for finish. Nothing happens unless a watch was started.
void afterTests();

// What the program returns: result, or 1 when faults were kept, which are
// printed.
int finish(int result);

} // namespace QmlWarnings
