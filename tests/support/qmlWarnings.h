#pragma once

#include <QString>

#include <functional>

class QQmlEngine;

// A warning the QML engine reports about the window's documents (a
// TypeError or ReferenceError, a binding loop, a property that cannot be
// read or assigned, anchors inside a layout, ...) is a fault even when the
// window goes on: the window tests and the gallery fail on every one, but
// for an image from the network that could not be fetched.
namespace QmlWarnings {

// Calls report with the text of each warning the engine reports from now on.
void watch(QQmlEngine& engine, std::function<void(const QString&)> report);

// Each warning the engine reports fails the test function that runs then.
void failTestsOn(QQmlEngine& engine);

// Qt Quick Layouts' loop warnings, which bypass the engine.
bool isLayoutLoop(const QString& message);

} // namespace QmlWarnings
