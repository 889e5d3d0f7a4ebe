#pragma once

#include <QApplication>

#include <memory>

// The program's end once its event loop is done, as quick whatever still
// runs: the panel's images decode in child processes, ended with the door
// (ResourceFetcher), which goes first so that nothing starts while Qt is
// torn down; an announcement being shaped on its thread needs Qt's fonts
// to its end, so Qt is not torn down under it and it is not waited for:
// the process leaves as it is. The caller ends first what must be saved or
// stopped (the proxy core).
namespace Quitting {

// The result, once the application object is gone; or the process ends
// with it.
int endApplication(std::unique_ptr<QApplication> app, int result);

} // namespace Quitting
