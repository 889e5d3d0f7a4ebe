// The back-off after a failed renewal lasts as long as the test: only the
// user's asking again lifts it, however slow the machine.
#include "account/authHandler.h"
#include "qmlEnvironment.h"

namespace {

const bool frozen = QmlEnvironment::addEngineHook([](QQmlEngine&) {
    AuthHandler::getInstance()->setClock([] { return qint64(0); });
});

} // namespace
